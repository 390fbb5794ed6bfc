/*
 Restarts along a bound that moves with the other parameters (CIR's
 Feller bound on sigma, which alpha and longterm set): Gauss-Newton on
 the others, the held parameter kept on the bound.
*/

#ifndef selvarant_movingbound_hpp
#define selvarant_movingbound_hpp

#include <ql/math/array.hpp>
#include <functional>
#include <vector>

namespace QuantLib {

    namespace detail {

        /* Where a parameter is held by a bound that moves with the others,
           alongBounds' step with it kept leaves the bound, and the optimiser
           stops on it again a little further: CIR (r0 held) on swaptions
           expiring in 1M to 1Y stopped on sigma^2 = 2 alpha longterm at
           costs of 0.0537 to 0.126 from three starts, where along it each
           reaches 0.0535. A parameter is held so where a thousandth of it
           one way leaves the feasible set and the cost falls that way (on
           the bound itself, where heldByBounds finds no room to fall). On
           the bound the fit is a smaller problem, the held parameter a
           function of the others: Gauss-Newton on the others, its slopes
           each other parameter moved by 1e-4 of itself with the held one
           taken back to the bound, re-linearised at each step, each step cut
           back by the cost's parabola along it until it lowers the cost by a
           part of what it promised, until a step promises or gains less than
           gain of the cost. One step along a curving bound overshoots, and
           fixed parts of it crawl: CIR on co-terminal swaptions 1x9 to 9x1 at
           35% stopped on it at 0.0437, where the step cost 0.736, its eighth
           0.0453 and its sixteenth 0.0421, the cost along the bound falling
           to 0.0141. The points: the lowest found, on the bound, and a
           hundredth of the held parameter's way back inside. */
        std::vector<Array> alongMovingBound(const Array& fit, const Array& errors, const std::vector<Array>& columns,
                                            const std::vector<bool>& fixed,
                                            const std::function<bool(const Array&)>& feasible,
                                            const std::function<bool(const Array&, Array&)>& errorsAt, Real gain);

    }

}

#endif
