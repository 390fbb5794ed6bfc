/*
 Starts off the drift's valley: a Vasicek or CIR speed near 0 set to
 0.01, 0.1 and 1, the level at r0 or at the product over the speed.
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
           product over the speed, are fitted from whatever they price. */
        std::vector<Array> offValley(const Array& fit, const std::vector<bool>& fixed);

    }

}

#endif
