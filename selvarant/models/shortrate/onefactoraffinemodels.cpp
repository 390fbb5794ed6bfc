/*
 * Refuses discount by default, and bondToday with it unless either is overridden.
 */
#include <selvarant/models/shortrate/onefactoraffinemodels.hpp>

namespace QuantLib {

    DiscountFactor OneFactorAffineModelExt::discount(Time) const {
        QL_FAIL("not support");
    }

}
