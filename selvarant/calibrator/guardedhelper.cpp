#include <selvarant/calibrator/guardedhelper.hpp>
#include <selvarant/utilities/interruption.hpp>
#include <ql/utilities/dataformatters.hpp>
#include <cmath>

namespace QuantLib {

    namespace detail {

        Real GuardedHelper::calibrationError() {
            Interruption::check();
            if (pricing_->holds(number_ - 1) || pricing_->recall(model_.params()))
                return pricing_->error(number_ - 1);
            const Real error = helper_->calibrationError();
            QL_REQUIRE(std::isfinite(error), "the calibration cost is not finite: helper "
                                                 << number_ << " errs by " << error << " at " << model_.params());
            return error;
        }

    }

}
