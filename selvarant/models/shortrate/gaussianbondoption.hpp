/*
 An option on a zero-coupon bond whose logarithm is normal at the option's
 expiry: Black's formula on the forwards of the bond and of the strike.
*/

#ifndef selvarant_gaussianbondoption_hpp
#define selvarant_gaussianbondoption_hpp

#include <ql/option.hpp>
#include <ql/pricingengines/blackformula.hpp>
#include <algorithm>

namespace QuantLib {

    /*! Black's value, or its limit, the forward's intrinsic value, where the deviation is below
        1e-14 (4e-15 of the bond at most): there Black's terms round to a value below 0, which
        QuantLib's formula refuses (a Vasicek speed of 1e9 at the money) */
    inline Real gaussianBondOption(Option::Type type, Real strike, Real forward, Real stdDev) {
        if (stdDev < 1e-14)
            return std::max(type == Option::Call ? forward - strike : strike - forward, 0.0);
        return blackFormula(type, strike, forward, stdDev, 1.0, 0.0);
    }

}

#endif
