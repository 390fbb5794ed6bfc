#include <selvarant/calibrator/guardedhelper.hpp>
#include <selvarant/calibrator/calibrationengines.hpp>
#include <selvarant/utilities/interruption.hpp>
#include <ql/utilities/dataformatters.hpp>
#include <cmath>
#include <exception>

namespace QuantLib {

    namespace detail {

        Real GuardedHelper::calibrationError() {
            Interruption::check();
            if (pricing_->holds(number_ - 1) || pricing_->recall(model_.params()))
                return pricing_->error(number_ - 1);
            Real error;
            try {
                error = helper_->calibrationError();
            } catch (std::exception& e) {
                // named by its number in the calibration, not by the engine's naming of its swaption
                QL_FAIL("helper " << number_ << " cannot be priced at " << model_.params() << ": " << reasonOf(e));
            }
            QL_REQUIRE(std::isfinite(error), "the calibration cost is not finite: helper "
                                                 << number_ << " errs by " << error << " at " << model_.params());
            return error;
        }

    }

}
