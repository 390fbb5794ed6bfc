/*
 A calibration helper as the calibrator's optimiser sees it.
*/

#ifndef selvarant_guardedhelper_hpp
#define selvarant_guardedhelper_hpp

#include <selvarant/calibrator/trialpricing.hpp>
#include <ql/models/calibrationhelper.hpp>
#include <ql/models/model.hpp>
#include <boost/shared_ptr.hpp>
#include <exception>

namespace QuantLib {

    namespace detail {

        //! a helper's pricing that failed at the model's parameters, refused naming the helper by its number
        [[noreturn]] void failPricing(Size number, const CalibratedModel& model, const std::exception& e);

        /*! a helper's value or error read where no optimiser guards it (the fit's checks and costs), its
            failure named as the optimiser's are */
        template <class Read>
        Real pricedOrNamed(const Read& read, Size number, const CalibratedModel& model) {
            try {
                return read();
            } catch (std::exception& e) {
                failPricing(number, model, e);
            }
        }

        /* A helper as the optimiser sees it: priced after a look for Ctrl-C,
           and refused when its error is not finite (an optimiser would take
           the cost for a stationary one) or its pricing fails, naming it. */
        class GuardedHelper : public CalibrationHelper {
          public:
            GuardedHelper(boost::shared_ptr<CalibrationHelper> helper, Size number,
                          const CalibratedModel& model, boost::shared_ptr<TrialPricing> pricing)
            : helper_(std::move(helper)), number_(number), model_(model), pricing_(std::move(pricing)) {}
            Real calibrationError() override;

          private:
            boost::shared_ptr<CalibrationHelper> helper_;
            Size number_;
            const CalibratedModel& model_;
            boost::shared_ptr<TrialPricing> pricing_;
        };

    }

}

#endif
