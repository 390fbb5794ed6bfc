#include <selvarant/calibrator/modelcalibrator.hpp>
#include <selvarant/engines/affineswaptionengine.hpp>
#include <selvarant/models/shortrate/twofactoraffinemodel.hpp>
#include <selvarant/engines/twofactorswaptionengine.hpp>
#include <selvarant/processes/ir_processmodel.hpp>
#include <selvarant/processes/model/bk1fmodel.hpp>
#include <selvarant/processes/model/constantshortratemodel.hpp>
#include <selvarant/utilities/finiteness.hpp>
#include <selvarant/utilities/interruption.hpp>
#include <selvarant/utilities/singlethreaded.hpp>
#include <ql/indexes/iborindex.hpp>
#include <ql/models/model.hpp>
#include <ql/models/shortrate/calibrationhelpers/swaptionhelper.hpp>
#include <ql/models/shortrate/onefactormodel.hpp>
#include <ql/pricingengines/swap/discountingswapengine.hpp>
#include <ql/pricingengines/swaption/treeswaptionengine.hpp>
#include <ql/utilities/dataformatters.hpp>
#include <boost/make_shared.hpp>
#include <algorithm>
#include <cmath>
#include <exception>
#include <functional>

namespace QuantLib {

    namespace {

        //! QuantLib's tree engine, stepping its lattice back on the calling thread alone
        class OneThreadTreeSwaptionEngine : public TreeSwaptionEngine {
          public:
            using TreeSwaptionEngine::TreeSwaptionEngine;
            void calculate() const override {
                const SingleThreaded oneThread;
                TreeSwaptionEngine::calculate();
            }
        };

        //! a price for every swaption: a helper's error at that model price
        class FixedPriceEngine : public GenericEngine<Swaption::arguments, Instrument::results> {
          public:
            explicit FixedPriceEngine(Real price) : price_(price) {}
            void calculate() const override { results_.value = price_; }

          private:
            Real price_;
        };

        //! the engine a helper or an instrument prices with, which QuantLib keeps to its class
        template <class Holder>
        struct EngineOf : Holder {
            static boost::shared_ptr<PricingEngine> get(const Holder& holder) {
                return holder.*(&EngineOf::engine_);
            }
        };

        /*! The curves a swaption helper reads: the curve its swap is
            discounted on, from whose date its swaption is dated, and its
            index's forwarding curve, which sets its strike. */
        ProcessValue::Curves curvesOf(const SwaptionHelper& helper) {
            const auto swap = helper.underlyingSwap();
            const auto discounting =
                boost::dynamic_pointer_cast<DiscountingSwapEngine>(EngineOf<Instrument>::get(*swap));
            const std::pair<std::string, Handle<YieldTermStructure> > read[] = {
                {"discount curve", discounting ? discounting->discountCurve() : Handle<YieldTermStructure>()},
                {"forwarding curve", swap->iborIndex()->forwardingTermStructure()}};
            ProcessValue::Curves curves;
            for (const auto& curve : read)
                if (!curve.second.empty())
                    curves.emplace_back(curve.first, curve.second.currentLink());
            return curves;
        }

        /* The model prices a helper's dates by time from its curve's date and
           the market from the helper's curves': the dates must agree. */
        void requireHelpersDatedAsModel(const ProcessValue& processModel,
                                        const std::vector<boost::shared_ptr<CalibrationHelper> >& helpers) {
            const auto* rates = dynamic_cast<const IR_ProcessModel*>(&processModel);
            if (rates == nullptr)
                return;
            const Date dated = rates->model_yieldcurve()->referenceDate();
            for (Size i = 0; i < helpers.size(); ++i) {
                const auto swaption = boost::dynamic_pointer_cast<SwaptionHelper>(helpers[i]);
                if (!swaption)
                    continue;
                for (const auto& curve : curvesOf(*swaption)) {
                    const Date read = curve.second->referenceDate();
                    QL_REQUIRE(read == dated, "helper " << i + 1 << " reads a " << curve.first << " dated "
                                                        << io::iso_date(read) << " and " << processModel.name
                                                        << " its curve dated " << io::iso_date(dated)
                                                        << ": a helper's curves must be dated as the model's");
                }
            }
        }

        /* Where a helper's error stops moving with its model price: at a
           price of 0 and, for an implied-volatility error, beyond the cap
           where QuantLib clips the volatility (it clips at 0.1% and 1000%
           lognormal, 0.5 bp and 50% normal). A helper at one of them prices
           nothing the optimiser can follow. */
        class Clips {
          public:
            explicit Clips(const std::vector<boost::shared_ptr<CalibrationHelper> >& helpers) {
                for (const auto& h : helpers) {
                    const auto black = boost::dynamic_pointer_cast<BlackCalibrationHelper>(h);
                    const auto engine = EngineOf<BlackCalibrationHelper>::get(*black);
                    const auto errorAt = [&black](Real price) {
                        black->setPricingEngine(boost::make_shared<FixedPriceEngine>(price));
                        return black->calibrationError();
                    };
                    Real floor = Null<Real>(), cap = Null<Real>();
                    try {
                        const Real atZero = errorAt(0.0), beyond = errorAt(1e100);
                        floor = atZero;
                        cap = beyond == errorAt(1e200) ? beyond : Null<Real>();
                    } catch (std::exception&) {
                        // a helper of another instrument: no clip known
                    }
                    black->setPricingEngine(engine);
                    floor_.push_back(floor);
                    cap_.push_back(cap);
                }
            }
            //! whether the error is the helper's at its cap or within 1e-10 of its error at 0
            bool holds(Size i, Real error) const {
                return (floor_[i] != Null<Real>() &&
                        std::fabs(error - floor_[i]) <= 1e-10 * std::fabs(floor_[i])) ||
                       (cap_[i] != Null<Real>() && error == cap_[i]);
            }
            //! the least cost of pricing every helper at one of its clips
            Real nothingCost(const std::vector<Real>& weights) const {
                Real sum = 0.0;
                for (Size i = 0; i < floor_.size(); ++i) {
                    if (floor_[i] == Null<Real>())
                        return QL_MAX_REAL;
                    const Real cap = cap_[i] == Null<Real>() ? QL_MAX_REAL : cap_[i] * cap_[i];
                    sum += (weights.empty() ? 1.0 : weights[i]) * std::min(floor_[i] * floor_[i], cap);
                }
                return sum;
            }

          private:
            std::vector<Real> floor_, cap_;
        };

        /* The helpers' errors at one point of the parameters, priced once for
           the constraint that admits the point and the helpers the optimiser
           then reads. A point is admitted where the model takes it, every
           helper's error is finite and, once the calibration refuses flat
           points, some helper's error is off its clips: where every one is
           at a clip the cost is flat, and an optimiser would take the plateau
           for a fit. */
        class TrialPricing {
          public:
            TrialPricing(CalibratedModel& model, std::vector<boost::shared_ptr<CalibrationHelper> > helpers,
                         const Clips& clips)
            : model_(model), helpers_(std::move(helpers)), clips_(clips) {}

            //! prices every helper at the point; false where the point cannot be priced
            bool price(const Array& params) {
                Interruption::check();
                if (!errors_.empty() && params == params_ && model_.params() == params_)
                    return true;
                if (recall(params)) {
                    model_.setParams(params);
                    return true;
                }
                params_ = params;
                errors_.clear();
                try {
                    model_.setParams(params);
                    for (const auto& h : helpers_) {
                        const Real error = h->calibrationError();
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
            /* takes the errors at a point priced lately, where the optimiser
               asks for it again (QuantLib's calibration values its end twice
               after the last differences) */
            bool recall(const Array& params) {
                for (const auto& [point, errors] : history_)
                    if (point == params) {
                        params_ = point;
                        errors_ = errors;
                        return true;
                    }
                return false;
            }
            /* the i-th coordinate of the latest point priced that differs from
               params in it alone (the optimiser's difference along it), or Null */
            Real neighbour(const Array& params, Size i) const {
                for (Size k = history_.size(); k-- > 0;) {
                    const Array& point = history_[(next_ + k) % history_.size()].first;
                    bool others = point[i] != params[i];
                    for (Size j = 0; others && j < point.size(); ++j)
                        others = j == i || point[j] == params[j];
                    if (others)
                        return point[i];
                }
                return Null<Real>();
            }
            bool admits(const Array& params) { return price(params) && !(refuseFlat_ && flat()); }
            void refuseFlat() { refuseFlat_ = true; }
            //! whether every helper's error at the last priced point is at one of its clips
            bool flat() const {
                for (Size i = 0; i < errors_.size(); ++i)
                    if (!clips_.holds(i, errors_[i]))
                        return false;
                return true;
            }
            //! the weighted cost at the last priced point
            Real cost(const std::vector<Real>& weights) const {
                Real sum = 0.0;
                for (Size i = 0; i < errors_.size(); ++i)
                    sum += (weights.empty() ? 1.0 : weights[i]) * errors_[i] * errors_[i];
                return sum;
            }
            //! the i-th error where the model stands at the last priced point
            bool holds(Size i) const { return i < errors_.size() && model_.params() == params_; }
            Real error(Size i) const { return errors_[i]; }

          private:
            // the last points priced: a Jacobian's differences and the point they were taken at
            void remember() {
                const Size size = 2 * (params_.size() + 1);
                if (history_.size() < size)
                    history_.emplace_back(params_, errors_);
                else
                    history_[next_] = {params_, errors_};
                next_ = (next_ + 1) % size;
            }
            CalibratedModel& model_;
            std::vector<boost::shared_ptr<CalibrationHelper> > helpers_;
            const Clips& clips_;
            Array params_;
            std::vector<Real> errors_;
            std::vector<std::pair<Array, std::vector<Real> > > history_;
            Size next_ = 0;
            bool refuseFlat_ = false;
        };

        class TrialConstraint : public Constraint {
            class Impl : public Constraint::Impl {
              public:
                explicit Impl(boost::shared_ptr<TrialPricing> pricing) : pricing_(std::move(pricing)) {}
                bool test(const Array& params) const override { return pricing_->admits(params); }

              private:
                boost::shared_ptr<TrialPricing> pricing_;
            };

          public:
            explicit TrialConstraint(boost::shared_ptr<TrialPricing> pricing)
            : Constraint(boost::make_shared<Impl>(std::move(pricing))) {}
        };

        /* A helper as the optimiser sees it: priced after a look for Ctrl-C,
           and refused when its error is not finite (an optimiser would take
           the cost for a stationary one). */
        class GuardedHelper : public CalibrationHelper {
          public:
            GuardedHelper(boost::shared_ptr<CalibrationHelper> helper, Size number,
                          const CalibratedModel& model, boost::shared_ptr<TrialPricing> pricing)
            : helper_(std::move(helper)), number_(number), model_(model), pricing_(std::move(pricing)) {}
            Real calibrationError() override {
                Interruption::check();
                if (pricing_->holds(number_ - 1) || pricing_->recall(model_.params()))
                    return pricing_->error(number_ - 1);
                const Real error = helper_->calibrationError();
                QL_REQUIRE(std::isfinite(error), "the calibration cost is not finite: helper "
                                                     << number_ << " errs by " << error << " at "
                                                     << model_.params());
                return error;
            }

          private:
            boost::shared_ptr<CalibrationHelper> helper_;
            Size number_;
            const CalibratedModel& model_;
            boost::shared_ptr<TrialPricing> pricing_;
        };

        // the weighted sum of squared errors at the model's last calibration
        Real calibrationCost(const CalibratedModel& model) {
            const Array& errors = model.problemValues();
            return DotProduct(errors, errors);
        }

        /* From a start where every helper is at a clip the optimiser has no
           slope to follow (a volatility of 1e-6 on a model whose own curve
           leaves the swaptions out of the money, or so large that every
           implied volatility is at its cap): the model moves to the first
           point whose cost is lower by more than 0.1%, changing one free
           parameter at a time by a decade, then two, up to six, either way;
           a point barely off the plateau would leave the optimiser as flat.
           False, the model at its start, where none is. */
        bool leavePlateau(CalibratedModel& model, TrialPricing& pricing, const Constraint& constraint,
                          const std::vector<bool>& fixed, const std::vector<Real>& weights) {
            const Array start = model.params();
            const Real flatCost = pricing.cost(weights);
            for (int decades = 1; decades <= 6; ++decades) {
                for (Size i = 0; i < start.size(); ++i) {
                    if (!fixed.empty() && fixed[i])
                        continue;
                    for (Real factor : {std::pow(10.0, decades), std::pow(10.0, -decades)}) {
                        Array x = start;
                        x[i] *= factor;
                        if (x[i] != start[i] && model.constraint()->test(x) &&
                            (constraint.empty() || constraint.test(x)) && pricing.price(x) &&
                            pricing.cost(weights) < (1.0 - 1e-3) * flatCost)
                            return true;
                    }
                }
            }
            model.setParams(start);
            return false;
        }

        /* The parameters the optimiser may move that it ended on a bound of:
           a relative step of 1e-6 one way leaves the feasible set, and the
           cost falls half way from the parameter to where the set ends. A
           small value well inside, which a step of 1e-6 would carry past 0,
           is no bound: the cost rises towards 0 there. */
        std::vector<bool> heldByBounds(CalibratedModel& model, const Constraint& constraint,
                                       const std::vector<bool>& fixed,
                                       const std::function<Real(const Array&)>& costAt) {
            const Array params = model.params();
            const auto feasible = [&](const Array& x) {
                return model.constraint()->test(x) && (constraint.empty() || constraint.test(x));
            };
            const Real cost = costAt(params);
            std::vector<bool> held(params.size(), false);
            for (Size i = 0; i < params.size(); ++i) {
                if (!fixed.empty() && fixed[i])
                    continue;
                Array step = params;
                for (Real side : {-1.0, 1.0}) {
                    step[i] = params[i] + side * 1e-6 * std::max(1.0, std::fabs(params[i]));
                    if (feasible(step))
                        continue;
                    Real inside = params[i], outside = step[i];
                    for (Size k = 0; k < 60; ++k) {
                        step[i] = 0.5 * (inside + outside);
                        (feasible(step) ? inside : outside) = step[i];
                    }
                    step[i] = 0.5 * (params[i] + inside);
                    held[i] = held[i] || (step[i] != params[i] && costAt(step) < cost);
                }
                step[i] = params[i];
            }
            model.setParams(params);
            return held;
        }

        //! the helper whose two values part by most, relative to its market value, and that part
        std::pair<Size, Real> widestGap(const std::vector<boost::shared_ptr<CalibrationHelper> >& helpers,
                                        const std::vector<Real>& fitted, const std::vector<Real>& other) {
            std::pair<Size, Real> worst(0, 0.0);
            for (Size i = 0; i < helpers.size(); ++i) {
                const Real gap = std::fabs(other[i] - fitted[i]) /
                                 boost::dynamic_pointer_cast<BlackCalibrationHelper>(helpers[i])->marketValue();
                if (!(gap <= worst.second))
                    worst = {i, gap};
            }
            return worst;
        }

        /* QuantLib's tree converges at about 1/steps, so the calibrator's
           value V_N is off by about 2 (V_N - V_2N), twice its gap to a tree
           of twice the steps (Richardson). Where that estimate passes 1% of
           a helper's market value the fit fails naming it: the steps are the
           caller's, and a finer tree costs the square. Where twice the steps
           would pass the most a tree may take, the check takes a tree of
           half the steps instead, whose gap V_N/2 - V_N is itself about the
           calibrator's error (near the limit there is no finer tree). Each
           pricing looks for Ctrl-C first; the helpers keep the calibrator's
           engine. */
        void checkOnFinerTree(const boost::shared_ptr<OneFactorModel>& model,
                              const std::vector<boost::shared_ptr<CalibrationHelper> >& helpers,
                              Size steps) {
            const bool finer = 2 * steps <= BK1F_Model::maxTreeSteps;
            const Size other = finer ? 2 * steps : steps / 2;
            const auto engine = boost::make_shared<OneThreadTreeSwaptionEngine>(model, other);
            std::vector<Real> fitted, checked;
            for (const auto& h : helpers) {
                const auto black = boost::dynamic_pointer_cast<BlackCalibrationHelper>(h);
                const auto own = EngineOf<BlackCalibrationHelper>::get(*black);
                Interruption::check();
                fitted.push_back(black->modelValue());
                Interruption::check();
                black->setPricingEngine(engine);
                try {
                    checked.push_back(black->modelValue());
                } catch (...) {
                    black->setPricingEngine(own);
                    throw;
                }
                black->setPricingEngine(own);
            }
            const std::pair<Size, Real> worst = widestGap(helpers, fitted, checked);
            const Real error = (finer ? 2.0 : 1.0) * worst.second;
            QL_REQUIRE(error <= 0.01,
                       "no fit: helper " << worst.first + 1 << " prices " << fitted[worst.first]
                                         << " on the calibrator's tree of " << steps << " steps and "
                                         << checked[worst.first] << " on a tree of " << other << " steps at "
                                         << boost::dynamic_pointer_cast<CalibratedModel>(model)->params()
                                         << ": its value on " << steps << " steps is off by about "
                                         << 100.0 * error << "% of its market value ("
                                         << (finer ? "twice the gap" : "the gap")
                                         << ", the tree converging at about 1/steps); the tree of " << steps
                                         << " steps is too coarse for that helper; calibrate with more steps (at most "
                                         << BK1F_Model::maxTreeSteps << ")");
        }

        /* The two-factor engine integrates over 3 deviations of x in 20
           intervals, which misses the value of a swaption whose integrand
           lies far out (a large volatility, a factor that vanishes): the fit
           is checked against the model's accurate pricing. Where a helper's
           two values part by more than 1% of its market value, the fit goes
           on from there with the accurate pricing (refit), or fails naming
           that helper. The one-factor affine engines are exact; a fit on a
           tree of treeSteps is checked on a finer tree. */
        void checkAccurately(const boost::shared_ptr<ProcessValue>& processModel,
                             const std::vector<boost::shared_ptr<CalibrationHelper> >& helpers,
                             Size treeSteps,
                             const std::function<void()>& refit) {
            const auto twoFactor = boost::dynamic_pointer_cast<TwoFactorAffineModel>(processModel);
            if (!twoFactor) {
                // a one-factor model without closed forms was calibrated on the tree
                const auto affine = boost::dynamic_pointer_cast<OneFactorAffineModelExt>(processModel);
                const auto oneFactor = boost::dynamic_pointer_cast<OneFactorModel>(processModel);
                if (oneFactor && !(affine && affine->affine()))
                    checkOnFinerTree(oneFactor, helpers, treeSteps);
                return;
            }
            const Handle<YieldTermStructure> curve(
                boost::dynamic_pointer_cast<IR_ProcessModel>(processModel)->model_yieldcurve());
            std::vector<boost::shared_ptr<PricingEngine> > engines;
            std::vector<Real> fitted, accurate;
            const auto params = boost::dynamic_pointer_cast<CalibratedModel>(processModel)->params();
            for (const auto& h : helpers) {
                const auto black = boost::dynamic_pointer_cast<BlackCalibrationHelper>(h);
                engines.push_back(EngineOf<BlackCalibrationHelper>::get(*black));
                fitted.push_back(black->modelValue());
                black->setPricingEngine(boost::make_shared<TwoFactorSwaptionEngine>(twoFactor, curve));
                try {
                    accurate.push_back(black->modelValue());
                } catch (std::exception& e) {
                    // a fit out where the integrand overflows (volatilities of hundreds of percent)
                    QL_FAIL("no fit: helper " << accurate.size() + 1 << " prices " << fitted.back()
                                              << " by the calibrator's integral (3 deviations, 20 intervals) at "
                                              << params << ", and its accurate pricing fails: " << e.what());
                }
            }
            const std::pair<Size, Real> widest = widestGap(helpers, fitted, accurate);
            const Size worst = widest.first;
            if (widest.second <= 0.01) {
                for (Size i = 0; i < helpers.size(); ++i)
                    boost::dynamic_pointer_cast<BlackCalibrationHelper>(helpers[i])->setPricingEngine(engines[i]);
                return;
            }
            try {
                refit();
            } catch (std::exception& e) {
                QL_FAIL("no fit: helper " << worst + 1 << " prices " << accurate[worst]
                                          << " by the model's accurate integral and " << fitted[worst]
                                          << " by the calibrator's (3 deviations, 20 intervals) at " << params
                                          << ", and the fit from there with the accurate pricing failed: "
                                          << e.what());
            }
        }

        //! a free parameter's own Gauss-Newton step
        struct SingleStep {
            Real gain;       // what the step takes off the cost, to first order
            Size parameter;
            Real step;
            bool operator<(const SingleStep& other) const { return gain < other.gain; }
        };

        /* Each free parameter's own Gauss-Newton step at the model's point,
           largest gain first, for the parameters whose step points into the
           feasible set. Its column of the errors' Jacobian is the optimiser's
           last difference along it where that was priced (Levenberg-Marquardt
           stops after taking them at its end), or one of 1e-4 of it, forward
           or backward. */
        std::vector<SingleStep> singleSteps(
            CalibratedModel& model, const Constraint& constraint, const std::vector<bool>& fixed,
            const std::function<bool(const Array&, Array&)>& errorsAt,
            const std::function<Real(const Array&, Size)>& neighbour) {
            const Array params = model.params();
            std::vector<SingleStep> steps;
            Array errors, moved;
            if (!errorsAt(params, errors))
                return steps;
            const auto feasible = [&](const Array& x) {
                return model.constraint()->test(x) && (constraint.empty() || constraint.test(x));
            };
            for (Size i = 0; i < params.size(); ++i) {
                if (!fixed.empty() && fixed[i])
                    continue;
                Array x = params;
                const Real h = params[i] != 0.0 ? 1e-4 * std::fabs(params[i]) : 1e-8;
                const Real taken = neighbour(params, i);
                bool priced = false;
                for (Real to : {taken, params[i] + h, params[i] - h}) {
                    x[i] = to;
                    if (to != Null<Real>() && (priced = feasible(x) && errorsAt(x, moved)))
                        break;
                }
                if (!priced)
                    continue;
                const Real difference = x[i] - params[i];
                const Array column = (moved - errors) / difference;
                const Real size = DotProduct(column, column), slope = DotProduct(column, errors);
                if (!(size > 0.0))
                    continue;
                // the step's way is priced already where it is the difference's
                x[i] = params[i] - difference;
                if (slope * difference < 0.0 || feasible(x))
                    steps.push_back({slope * slope / size, i, -slope / size});
            }
            model.setParams(params);
            std::sort(steps.rbegin(), steps.rend());
            return steps;
        }

        /* A parameter of little effect near 0 may have to move by decades, which
           Levenberg-Marquardt's trust region, grown from the parameter's own
           size, does not reach before its steps stop lowering the cost: the
           model moves to the lowest cost among its Gauss-Newton step and the
           parameter moved 1 to 8 decades its way, where one is lower. */
        void alongDecades(CalibratedModel& model, const Constraint& constraint, const SingleStep& step,
                          const std::function<bool(const Array&, Array&)>& errorsAt) {
            Array best = model.params(), x = best, errors;
            if (!errorsAt(best, errors))
                return;
            Real lowest = DotProduct(errors, errors);
            const Real from = best[step.parameter];
            const auto tryAt = [&](Real value) {
                x[step.parameter] = value;
                if (model.constraint()->test(x) && (constraint.empty() || constraint.test(x)) && errorsAt(x, errors) &&
                    DotProduct(errors, errors) < lowest) {
                    lowest = DotProduct(errors, errors);
                    best = x;
                }
            };
            tryAt(from + step.step);
            // a positive parameter by factors of ten its way, another by multiples of its step
            for (Real scale = 10.0; scale <= 1e8; scale *= 10.0)
                tryAt(from <= 0.0 ? from + scale * step.step : step.step > 0.0 ? from * scale : from / scale);
            model.setParams(best);
        }

        //! the model's rule out of its constraint for a scope
        class RuleSuspension {
          public:
            explicit RuleSuspension(CrossableRule& model) : model_(model) { model_.suspendRule(true); }
            ~RuleSuspension() { model_.suspendRule(false); }
            RuleSuspension(const RuleSuspension&) = delete;
            RuleSuspension& operator=(const RuleSuspension&) = delete;

          private:
            CrossableRule& model_;
        };

        /* A model whose rule an optimiser may cross is fitted first with the
           rule suspended, as QuantLib's own model of the kind is (an optimiser
           held to a bound that moves with the parameters, as CIR's Feller
           bound does, stops on it). Where that fit breaks the rule, the model
           is fitted under the rule from the start and from the last point
           keeping it on the line to that fit, the lower cost kept; where both
           fail, the start's failure is thrown. */
        void fitAcrossRule(CalibratedModel& model, CrossableRule* crossable, const std::function<void()>& fit,
                           const std::function<Real()>& cost) {
            if (!crossable) {
                fit();
                return;
            }
            const Array start = model.params();
            Array crossed;
            {
                const RuleSuspension suspended(*crossable);
                try {
                    fit();
                    crossed = model.params();
                } catch (std::exception&) {
                    // the fits under the rule decide
                }
            }
            const auto keeps = [&](const Array& x) { return model.constraint()->test(x); };
            if (!crossed.empty() && keeps(crossed))
                return;
            std::vector<Array> froms{start};
            if (!crossed.empty()) {
                Real inside = 0.0, outside = 1.0;
                for (Size k = 0; k < 50; ++k) {
                    const Real t = 0.5 * (inside + outside);
                    (keeps(start + t * (crossed - start)) ? inside : outside) = t;
                }
                if (inside > 0.0)
                    froms.push_back(start + inside * (crossed - start));
            }
            Array best;
            Real lowest = QL_MAX_REAL;
            std::exception_ptr failure;
            for (const Array& from : froms) {
                try {
                    model.setParams(from);
                    fit();
                    const Real c = cost();
                    if (best.empty() || c < lowest) {
                        lowest = c;
                        best = model.params();
                    }
                } catch (std::exception&) {
                    if (!failure)
                        failure = std::current_exception();
                }
            }
            if (best.empty())
                std::rethrow_exception(failure);
            model.setParams(best);
        }

        /* Where only the product of two parameters matters (a speed near 0
           and the long-term level it multiplies: the drift alpha longterm),
           the cost lies in a curved valley along which Levenberg-Marquardt's
           steps, scaled by each parameter alone, crawl until its evaluations
           run out, and where they stop need not be near the valley's floor.
           The starts: the two scaled 1 to 6 decades against each other,
           their product kept, the nearest first. */
        std::vector<Array> alongProduct(const Array& fit, Size i, Size j, const std::vector<bool>& fixed) {
            std::vector<Array> starts;
            if ((!fixed.empty() && (fixed[i] || fixed[j])) || !(fit[i] > 0.0 && fit[j] > 0.0))
                return starts;
            for (Real factor = 10.0; factor <= 1e6; factor *= 10.0)
                for (Real scale : {factor, 1.0 / factor}) {
                    Array x = fit;
                    x[i] *= scale;
                    x[j] /= scale;
                    starts.push_back(x);
                }
            return starts;
        }

        /* A positive parameter run to 0 where it moves no price leaves the
           optimiser no slope to climb back by, its steps scaled by its own
           size: a speed of 4e-28, whose drift alpha (longterm - r) vanishes
           and the level's every effect with it (the curve asked for 0.24
           and half the level); a volatility of 1e-8, where every swaption
           is worth its intrinsic value; G2's second speed of 1e-9, where
           the fit with the factors' roles swapped is lower. For each free
           parameter below 1e-3 that, doubled, moves the errors by less than
           a thousandth of their size, the starts: that parameter at 1e-3,
           1e-2, 0.1 and 1, the others kept. */
        std::vector<Array> fromVanished(CalibratedModel& model, const Constraint& constraint,
                                        const std::vector<bool>& fixed,
                                        const std::function<bool(const Array&, Array&)>& errorsAt) {
            const Array fit = model.params();
            std::vector<Array> starts;
            Array errors, moved;
            if (!errorsAt(fit, errors))
                return starts;
            for (Size i = 0; i < fit.size(); ++i) {
                if ((!fixed.empty() && fixed[i]) || !(fit[i] > 0.0 && fit[i] < 1e-3))
                    continue;
                Array x = fit;
                x[i] *= 2.0;
                if (!model.constraint()->test(x) || !(constraint.empty() || constraint.test(x)) ||
                    !errorsAt(x, moved) || !(Norm2(moved - errors) < 1e-3 * Norm2(errors)))
                    continue;
                for (Real from : {1e-3, 1e-2, 0.1, 1.0}) {
                    x[i] = from;
                    starts.push_back(x);
                }
            }
            model.setParams(fit);
            return starts;
        }

    }

    ModelCalibrator::ModelCalibrator(Size treeSteps) : treeSteps_(treeSteps) {
        QL_REQUIRE(treeSteps > 0, "the tree needs at least one time step");
    }

    void ModelCalibrator::attach_any_engines(
        const boost::shared_ptr<ProcessValue>& processModel,
        const std::vector<boost::shared_ptr<CalibrationHelper> >& helpers) const {
        requireHelpersDatedAsModel(*processModel, helpers);
        if (attach_engines(processModel, helpers))
            return;
        const auto oneFactor = boost::dynamic_pointer_cast<OneFactorModel>(processModel);
        if (!oneFactor)
            return;
        // refused before any tree is built: its memory grows with the square of the steps
        if (const auto bk = boost::dynamic_pointer_cast<BK1F_Model>(processModel))
            bk->requireTreeSteps(treeSteps_);
        // one engine serves all helpers: it prices each on the model's tree over its own dates
        const auto engine = boost::make_shared<OneThreadTreeSwaptionEngine>(oneFactor, treeSteps_);
        for (const auto& h : helpers)
            boost::dynamic_pointer_cast<BlackCalibrationHelper>(h)->setPricingEngine(engine);
    }

    bool ModelCalibrator::attach_engines(
        const boost::shared_ptr<ProcessValue>& processModel,
        const std::vector<boost::shared_ptr<CalibrationHelper> >& helpers) {
        const auto oneFactor = boost::dynamic_pointer_cast<OneFactorAffineModelExt>(processModel);
        const auto twoFactor = boost::dynamic_pointer_cast<TwoFactorAffineModel>(processModel);
        const bool analytic = (oneFactor && oneFactor->affine()) || twoFactor;
        // some models build their curve on each request: one serves all helpers
        Handle<YieldTermStructure> curve;
        for (const auto& h : helpers) {
            const auto helper = boost::dynamic_pointer_cast<BlackCalibrationHelper>(h);
            QL_REQUIRE(helper, "BlackCalibrationHelper type is required");
            if (!analytic)
                continue;
            if (curve.empty()) {
                const auto rates = boost::dynamic_pointer_cast<IR_ProcessModel>(processModel);
                QL_REQUIRE(rates, "short-rate model is required");
                curve = Handle<YieldTermStructure>(rates->model_yieldcurve());
            }
            if (twoFactor)
                helper->setPricingEngine(
                    boost::make_shared<TwoFactorSwaptionEngine>(twoFactor, curve, 3.0, 20));
            else
                helper->setPricingEngine(boost::make_shared<AffineSwaptionEngine>(oneFactor, curve));
        }
        return analytic;
    }

    std::vector<Real> ModelCalibrator::calibrate_model(
        const boost::shared_ptr<ProcessValue>& processModel,
        const std::vector<boost::shared_ptr<CalibrationHelper> >& helpers,
        OptimizationMethod& method,
        const EndCriteria& criteria,
        const Constraint& constraint,
        const std::vector<Real>& weights,
        const std::vector<bool>& fixParameters) const {
        const auto model = boost::dynamic_pointer_cast<CalibratedModel>(processModel);
        QL_REQUIRE(model, "CalibratedModel type is required");
        requireFinite(weights, "weights");
        // checked before anything reads them by helper or by parameter, with QuantLib's words
        QL_REQUIRE(weights.empty() || weights.size() == helpers.size(),
                   "mismatch between number of instruments (" << helpers.size() << ") and weights ("
                                                              << weights.size() << ")");
        QL_REQUIRE(fixParameters.empty() || fixParameters.size() == model->params().size(),
                   "mismatch between number of parameters (" << model->params().size()
                                                             << ") and fixed-parameter specs ("
                                                             << fixParameters.size() << ")");
        attach_any_engines(processModel, helpers);
        const bool drift = boost::dynamic_pointer_cast<ConstantShortRateModel>(processModel) != nullptr;
        // a failed calibration leaves the model as it was, not at the optimizer's last trial
        const Array saved = model->params();
        /* The optimiser's fit from where the model stands, checked to price
           better than nothing. A point where every error is at a clip, or
           whose cost is within 0.1% of pricing nothing, gives the optimiser
           no slope: the fit starts off it, and a fit that ends no better than
           pricing nothing starts off its end once more. */
        const auto fit = [&](const Clips& clips) {
            const Real nothing = clips.nothingCost(weights);
            const auto pricing = boost::make_shared<TrialPricing>(*model, helpers, clips);
            for (Size round = 0;; ++round) {
                if (pricing->price(model->params())) {
                    const bool flat = pricing->flat();
                    const Real cost = pricing->cost(weights);
                    // where some error still moves, the optimiser may find its way off a start no point a
                    // decade away improves, and the fit's own cost decides
                    if (flat || std::fabs(cost - nothing) <= 1e-3 * nothing)
                        QL_REQUIRE(leavePlateau(*model, *pricing, constraint, fixParameters, weights) || !flat,
                                   "no fit: every helper's error is at a clip (a model price of 0, or an implied "
                                   "volatility at QuantLib's floor or cap) at "
                                       << model->params()
                                       << ", and no point with one parameter 1 to 6 decades away lowers the cost");
                }
                pricing->refuseFlat();
                std::vector<boost::shared_ptr<CalibrationHelper> > guarded;
                for (Size i = 0; i < helpers.size(); ++i)
                    guarded.push_back(boost::make_shared<GuardedHelper>(helpers[i], i + 1, *model, pricing));
                const Constraint trial =
                    constraint.empty() ? Constraint(TrialConstraint(pricing))
                                       : Constraint(CompositeConstraint(constraint, TrialConstraint(pricing)));
                const Array start = model->params();
                model->calibrate(guarded, method, criteria, trial, weights, fixParameters);
                // the weighted cost at a point, infinite where the point is not admitted
                const auto costAt = [&](const Array& x) {
                    return pricing->admits(x) ? pricing->cost(weights) : QL_MAX_REAL;
                };
                followBounds(*model, guarded, method, criteria, constraint, trial, costAt, weights,
                             fixParameters);
                // the weighted errors at a point, where it is admitted
                const auto errorsAt = [&](const Array& x, Array& errors) {
                    if (!pricing->admits(x))
                        return false;
                    errors = Array(helpers.size());
                    for (Size i = 0; i < helpers.size(); ++i)
                        errors[i] = std::sqrt(weights.empty() ? 1.0 : weights[i]) * pricing->error(i);
                    return true;
                };
                const auto neighbour = [&](const Array& x, Size i) { return pricing->neighbour(x, i); };
                const bool exhausted = model->endCriteria() == EndCriteria::MaxIterations;
                leaveStall(*model, guarded, method, criteria, constraint, trial, start, errorsAt, neighbour,
                           fixParameters, weights);
                if (drift && (exhausted || model->endCriteria() == EndCriteria::MaxIterations))
                    refitFromFirst(*model, guarded, method, criteria, constraint, trial,
                                   alongProduct(model->params(), ConstantShortRateModel::speedArgument,
                                                ConstantShortRateModel::levelArgument, fixParameters),
                                   errorsAt, fixParameters, weights);
                refitFromFirst(*model, guarded, method, criteria, constraint, trial,
                               fromVanished(*model, constraint, fixParameters, errorsAt), errorsAt, fixParameters,
                               weights);
                requireFinite(model->params(), "calibrated parameters");
                const Real cost = pricing->price(model->params()) ? pricing->cost(weights) : QL_MAX_REAL;
                if (cost < (1.0 - 1e-3) * nothing)
                    return;
                QL_REQUIRE(round == 0, "no fit: the cost " << cost << " at " << model->params()
                                                           << " is no lower than that of pricing every helper "
                                                              "at 0 or at its volatility cap, "
                                                           << nothing);
            }
        };
        try {
            const Clips clips(helpers);
            // the weighted cost where the model stands
            const auto cost = [&]() {
                Real sum = 0.0;
                for (Size i = 0; i < helpers.size(); ++i)
                    sum += (weights.empty() ? 1.0 : weights[i]) * std::pow(helpers[i]->calibrationError(), 2);
                return sum;
            };
            fitAcrossRule(*model, dynamic_cast<CrossableRule*>(processModel.get()), [&]() { fit(clips); }, cost);
            checkAccurately(processModel, helpers, treeSteps_, [&]() { fit(clips); });
        } catch (...) {
            model->setParams(saved);
            throw;
        }
        const Array params = model->params();
        return {params.begin(), params.end()};
    }

    /* An optimiser such as Levenberg-Marquardt meets a bound only as
       infeasible trial points: where its step points out of the feasible set
       it shrinks the step until it stops on the bound, the other parameters
       unfitted (Black-Karasinski's speed at 0 with its volatility where it
       was). Each parameter held there is fixed while the others are fitted,
       then all are freed again; a stage is kept only where it lowers the
       cost. */
    void ModelCalibrator::followBounds(CalibratedModel& model,
                                       const std::vector<boost::shared_ptr<CalibrationHelper> >& helpers,
                                       OptimizationMethod& method,
                                       const EndCriteria& criteria,
                                       const Constraint& constraint,
                                       const Constraint& trial,
                                       const std::function<Real(const Array&)>& costAt,
                                       const std::vector<Real>& weights,
                                       const std::vector<bool>& fixParameters) {
        Real cost = calibrationCost(model);
        for (Size round = 0; round < 2; ++round) {
            std::vector<bool> fixed = heldByBounds(model, constraint, fixParameters, costAt);
            if (std::find(fixed.begin(), fixed.end(), true) == fixed.end())
                return;
            for (Size i = 0; i < fixParameters.size(); ++i)
                fixed[i] = fixed[i] || fixParameters[i];
            if (std::find(fixed.begin(), fixed.end(), false) == fixed.end())
                return;
            const Array before = model.params();
            Real after = cost;
            try {
                model.calibrate(helpers, method, criteria, trial, weights, fixed);
                model.calibrate(helpers, method, criteria, trial, weights, fixParameters);
                after = calibrationCost(model);
            } catch (std::exception&) {
                // a refit that fails keeps the fit it started from
            }
            if (!(after < cost)) {
                model.setParams(before);
                return;
            }
            cost = after;
        }
    }

    /* Levenberg-Marquardt scales its steps by each parameter's effect on the
       errors: beside a parameter of little effect (a speed near 0, and the
       long-term level that speed multiplies) its steps are refused or go
       nowhere, the trust region shrinks, and it stops with the others
       unfitted (sigma at its start). A fit is stationary where no
       parameter's own Gauss-Newton step that stays feasible would take more
       than a thousandth off the cost. Where one would, that parameter is
       moved along its way by decades (alongDecades), fitted alone and then
       all of them again, from the fit and from the start, the steepest first
       until one lowers the cost; the lowest cost is kept, for at most two
       rounds. */
    void ModelCalibrator::leaveStall(CalibratedModel& model,
                                     const std::vector<boost::shared_ptr<CalibrationHelper> >& helpers,
                                     OptimizationMethod& method,
                                     const EndCriteria& criteria,
                                     const Constraint& constraint,
                                     const Constraint& trial,
                                     const Array& start,
                                     const std::function<bool(const Array&, Array&)>& errorsAt,
                                     const std::function<Real(const Array&, Size)>& neighbour,
                                     const std::vector<bool>& fixParameters,
                                     const std::vector<Real>& weights) {
        for (Size round = 0; round < 2; ++round) {
            const Array fit = model.params();
            Array errors;
            if (!errorsAt(fit, errors))
                return;
            Real cost = DotProduct(errors, errors);
            const auto unfitted = [&]() {
                auto steps = singleSteps(model, constraint, fixParameters, errorsAt, neighbour);
                steps.erase(std::find_if(steps.begin(), steps.end(),
                                         [&](const SingleStep& s) { return !(s.gain > 1e-3 * cost); }),
                            steps.end());
                return steps;
            };
            if (unfitted().empty())
                return;
            Array best = fit;
            for (const Array& from : round == 0 ? std::vector<Array>{fit, start} : std::vector<Array>{fit}) {
                model.setParams(from);
                for (const auto& step : unfitted()) {
                    try {
                        alongDecades(model, constraint, step, errorsAt);
                        std::vector<bool> others(from.size(), true);
                        others[step.parameter] = false;
                        model.calibrate(helpers, method, criteria, trial, weights, others);
                        model.calibrate(helpers, method, criteria, trial, weights, fixParameters);
                        if (errorsAt(model.params(), errors) && DotProduct(errors, errors) < cost) {
                            cost = DotProduct(errors, errors);
                            best = model.params();
                            break;
                        }
                    } catch (std::exception&) {
                        // a refit that fails leaves the best fit so far
                    }
                    model.setParams(from);
                }
            }
            model.setParams(best);
            if (best == fit)
                return;
        }
    }

    void ModelCalibrator::refitFromFirst(CalibratedModel& model,
                                         const std::vector<boost::shared_ptr<CalibrationHelper> >& helpers,
                                         OptimizationMethod& method,
                                         const EndCriteria& criteria,
                                         const Constraint& constraint,
                                         const Constraint& trial,
                                         const std::vector<Array>& starts,
                                         const std::function<bool(const Array&, Array&)>& errorsAt,
                                         const std::vector<bool>& fixParameters,
                                         const std::vector<Real>& weights) {
        const Array fit = model.params();
        Array errors;
        if (starts.empty() || !errorsAt(fit, errors))
            return;
        const Real cost = DotProduct(errors, errors);
        for (const Array& x : starts) {
            if (!model.constraint()->test(x) || !(constraint.empty() || constraint.test(x)) || !errorsAt(x, errors))
                continue;
            try {
                model.setParams(x);
                model.calibrate(helpers, method, criteria, trial, weights, fixParameters);
                if (errorsAt(model.params(), errors) && DotProduct(errors, errors) < (1.0 - 1e-3) * cost)
                    return;
            } catch (std::exception&) {
                // a refit that fails leaves the fit as it was
            }
        }
        model.setParams(fit);
    }

}
