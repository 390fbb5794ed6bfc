/*
 Starts off the drift's valley: a Vasicek or CIR speed near 0 set to
 0.01, 0.1 and 1, the level at r0 or at the product over the speed; and
 the volatility moved a decade.
*/

#ifndef selvarant_offvalley_hpp
#define selvarant_offvalley_hpp

#include <ql/math/array.hpp>
#include <vector>

namespace QuantLib {

    namespace detail {

        /* At a speed near 0 the helpers see speed and level only by their
           product, and the valley the optimiser follows along it can run
           off to a speed of 1e-10 and a level of 1e9 while the fit lies at
           a speed the curve's slope asks for (a lowest cost a hundred times
           lower). No point scaled along the valley leaves it, and none
           ranks above the valley's floor by its first pricing: the points,
           the speed at 0.01, 0.1 and 1 with the level at r0 or at the
           product over the speed, are fitted from whatever they price.
           Along the valley the drift and the volatility trade against the
           curve's convexity, and the cost has valleys at volatilities
           apart (a Vasicek fit on a humped curve crawled along it at a
           volatility of 0.0507, where a second call found one at 0.167,
           0.8% lower; on swaptions of 1 to 12 months the rounds passed through
           it, and the volatility ten times higher led to a fit 42% lower):
           the volatility ten times and a tenth, the speed and level kept,
           fitted from too. */
        std::vector<Array> offValley(const Array& fit, const std::vector<bool>& fixed);

    }

}

#endif
