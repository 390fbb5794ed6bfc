/*
 Starts a decade off a settled fit back towards the calibration's start,
 the others' Gauss-Newton step from there.
*/

#ifndef selvarant_offdecades_hpp
#define selvarant_offdecades_hpp

#include <ql/math/array.hpp>
#include <cmath>
#include <functional>
#include <vector>

namespace QuantLib {

    namespace detail {

        //! the decades between two positive values of a parameter; 0 where either is not positive
        inline Real decadesBetween(Real x, Real y) { return x > 0.0 && y > 0.0 ? std::fabs(std::log10(x / y)) : 0.0; }

        /* A fit stationary in every parameter may lie in the higher of two
           valleys: Hull-White from a speed of 1.1e-5 on co-terminal
           swaptions on an upward curve settled at a speed of 0.184 (cost
           0.0643), where the valley of a speed near 0, towards its start,
           reaches 0.0614, and no own step leaves a point whose slope is 0.
           A decade back towards the start, the others refitted, already
           prices lower (a speed of 0.0184, sigma refitted: 0.0630). The
           points: each positive free parameter the fit moved by more than a
           decade from its start, a decade back towards it, with the others'
           Gauss-Newton step on their slopes there (differences of 1e-4 of
           each): n + 1 pricings a point of n free parameters. */
        std::vector<Array> offDecades(const Array& fit, const Array& start, const std::vector<bool>& fixed,
                                      const std::function<bool(const Array&)>& feasible,
                                      const std::function<bool(const Array&, Array&)>& errorsAt);

    }

}

#endif
