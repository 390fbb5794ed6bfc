/*
 Restarts along a bound that moves with the other parameters (CIR's
 Feller bound on sigma, which alpha and longterm set): the held parameter
 kept on the bound as the others take their joint Gauss-Newton step.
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
           the bound itself, where heldByBounds finds no room to fall). Each
           other free parameter moved
           by a thousandth, the held one taken back to the bound, gives the
           errors' slope along the bound; the points: the others' joint
           Gauss-Newton step along it, whole and halved up to six times,
           each with the held parameter on the bound and then a hundredth of
           its way back inside. Where the bound curves the step overshoots:
           CIR on co-terminal swaptions 1x9 to 9x1 at 35% stopped on it at
           0.0437, where the step cost 0.736, its eighth 0.0453 and its
           sixteenth 0.0421, the cost along the bound falling to 0.0141. */
        std::vector<Array> alongMovingBound(const Array& fit, const Array& errors, const std::vector<Array>& columns,
                                            const std::vector<bool>& fixed,
                                            const std::function<bool(const Array&)>& feasible,
                                            const std::function<bool(const Array&, Array&)>& errorsAt);

    }

}

#endif
