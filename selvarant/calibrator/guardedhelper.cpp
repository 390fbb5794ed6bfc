/*
 * Gives the optimiser a helper's error, from the shared trial pricing where that can supply it and
 * otherwise from the helper itself, and turns a failed pricing into an error carrying the helper's
 * number and the model's parameters.
 */
#include <selvarant/calibrator/guardedhelper.hpp>
#include <selvarant/calibrator/calibrationengines.hpp>
#include <selvarant/utilities/interruption.hpp>
#include <ql/utilities/dataformatters.hpp>
#include <cmath>
#include <exception>

namespace QuantLib {

    namespace detail {

        void failPricing(Size number, const CalibratedModel& model, const std::exception& e) {
            // named by its number in the calibration, not by the engine's naming of its swaption
            QL_FAIL("helper " << number << " cannot be priced at " << model.params() << ": " << reasonOf(e));
        }

        Real GuardedHelper::calibrationError() {
            Interruption::check();
            // Helpers are numbered from 1 and the shared pricing is indexed from 0. recall is
            // asked only when holds says no, and a yes from either skips the helper's own pricing
            // and the finiteness test below.
            if (pricing_->holds(number_ - 1) || pricing_->recall(model_.params()))
                return pricing_->error(number_ - 1);
            const Real error = pricedOrNamed([this]() { return helper_->calibrationError(); }, number_, model_);
            QL_REQUIRE(std::isfinite(error), "the calibration cost is not finite: helper "
                                                 << number_ << " errs by " << error << " at " << model_.params());
            return error;
        }

    }

}
