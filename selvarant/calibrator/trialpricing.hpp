/*
 The helpers' errors at a trial point, priced once for the constraint
 that admits the point and for the helpers the optimiser reads.
*/

#ifndef selvarant_trialpricing_hpp
#define selvarant_trialpricing_hpp

#include <selvarant/calibrator/clips.hpp>
#include <selvarant/calibrator/directpricing.hpp>
#include <ql/math/optimization/constraint.hpp>
#include <ql/models/model.hpp>
#include <boost/make_shared.hpp>
#include <utility>
#include <vector>

namespace QuantLib {

    namespace detail {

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
                         const Clips& clips);

            //! prices every helper at the point; false where the point cannot be priced
            bool price(const Array& params);
            /* takes the errors at a point priced lately, where the optimiser
               asks for it again (QuantLib's calibration values its end twice
               after the last differences) */
            bool recall(const Array& params);
            /* the i-th coordinate of the latest point priced that differs from
               params in it alone (the optimiser's difference along it), or Null */
            Real neighbour(const Array& params, Size i) const;
            bool admits(const Array& params) { return price(params) && !(refuseFlat_ && flat()); }
            void refuseFlat() { refuseFlat_ = true; }
            //! whether every helper's error at the last priced point is at one of its clips
            bool flat() const;
            //! the weighted cost at the last priced point
            Real cost(const std::vector<Real>& weights) const;
            //! the i-th error where the model stands at the last priced point
            bool holds(Size i) const { return i < errors_.size() && model_.params() == params_; }
            Real error(Size i) const { return errors_[i]; }

          private:
            // the last points priced: a Jacobian's differences and the point they were taken at
            void remember();
            CalibratedModel& model_;
            std::vector<boost::shared_ptr<CalibrationHelper> > helpers_;
            // the helpers priced on their own arguments, null where through the helper
            std::vector<boost::shared_ptr<DirectPricing> > direct_;
            const Clips& clips_;
            Array params_;
            std::vector<Real> errors_;
            std::vector<std::pair<Array, std::vector<Real> > > history_;
            Size next_ = 0;
            bool refuseFlat_ = false;
        };

        //! the constraint that admits a point where its trial pricing does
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

    }

}

#endif
