/*
 * Prices the helpers at a trial point, keeping the model, params_ and errors_ in step and a ring
 * of recent points to answer repeats without pricing. flat, cost and error read what the last
 * price call left, so they mean something only after it returned true: a failed one leaves errors_
 * empty.
 */
#include <selvarant/calibrator/trialpricing.hpp>
#include <selvarant/calibrator/calibrationengines.hpp>
#include <selvarant/utilities/interruption.hpp>
#include <algorithm>
#include <cmath>
#include <exception>

namespace QuantLib {

    namespace detail {

        TrialPricing::TrialPricing(CalibratedModel& model, std::vector<boost::shared_ptr<CalibrationHelper> > helpers,
                                   const Clips& clips)
        : model_(model), helpers_(std::move(helpers)), clips_(clips) {
            std::vector<boost::shared_ptr<PricingEngine> > engines;
            for (const auto& h : helpers_) {
                const auto black = boost::dynamic_pointer_cast<BlackCalibrationHelper>(h);
                engines.push_back(black ? EngineOf<BlackCalibrationHelper>::get(*black)
                                        : boost::shared_ptr<PricingEngine>());
            }
            for (Size i = 0; i < helpers_.size(); ++i) {
                // A null engine is not counted, or helpers without one would pass as sharing it.
                const bool shared = engines[i] && std::count(engines.begin(), engines.end(), engines[i]) > 1;
                direct_.push_back(DirectPricing::of(helpers_[i], shared, clips_.floor(i)));
            }
        }

        bool TrialPricing::price(const Array& params) {
            Interruption::check();
            // The model is compared too, as others may have moved it since the last pricing.
            if (!errors_.empty() && params == params_ && model_.params() == params_)
                return true;
            // recall restores the errors alone, so the model still has to be moved to the point.
            if (recall(params)) {
                model_.setParams(params);
                return true;
            }
            // Failed points never enter the ring, so asking for one again prices it again.
            params_ = params;
            errors_.clear();
            try {
                model_.setParams(params);
                for (Size i = 0; i < helpers_.size(); ++i) {
                    const Real error = direct_[i] ? direct_[i]->error() : helpers_[i]->calibrationError();
                    if (!std::isfinite(error)) {
                        errors_.clear();
                        return false;
                    }
                    errors_.push_back(error);
                }
            } catch (std::exception&) {
                // a point the engines cannot price is infeasible, as a refused one is
                errors_.clear();
                return false;
            }
            remember();
            return true;
        }

        bool TrialPricing::recall(const Array& params) {
            for (const auto& [point, errors] : history_)
                if (point == params) {
                    params_ = point;
                    errors_ = errors;
                    return true;
                }
            return false;
        }

        Real TrialPricing::neighbour(const Array& params, Size i) const {
            for (Size k = history_.size(); k-- > 0;) {
                // next_ + k counted down goes from the newest slot to the oldest: with 6 slots
                // full and next_ at 2, k = 5 gives slot 1, the last written.
                const Array& point = history_[(next_ + k) % history_.size()].first;
                bool others = point[i] != params[i];
                for (Size j = 0; others && j < point.size(); ++j)
                    others = j == i || point[j] == params[j];
                if (others)
                    return point[i];
            }
            return Null<Real>();
        }

        // With no errors held this is true, so price must have succeeded first.
        bool TrialPricing::flat() const {
            for (Size i = 0; i < errors_.size(); ++i)
                if (!clips_.holds(i, errors_[i]))
                    return false;
            return true;
        }

        // Empty weights count as 1 each: errors 0.1 and 0.2 cost 0.05, and 0.06 under weights 2
        // and 1.
        Real TrialPricing::cost(const std::vector<Real>& weights) const {
            Real sum = 0.0;
            for (Size i = 0; i < errors_.size(); ++i)
                sum += (weights.empty() ? 1.0 : weights[i]) * errors_[i] * errors_[i];
            return sum;
        }

        void TrialPricing::remember() {
            // Two slots for each parameter and two over, 6 for 2 parameters; once full, the oldest
            // is overwritten.
            const Size size = 2 * (params_.size() + 1);
            if (history_.size() < size)
                history_.emplace_back(params_, errors_);
            else
                history_[next_] = {params_, errors_};
            next_ = (next_ + 1) % size;
        }

    }

}
