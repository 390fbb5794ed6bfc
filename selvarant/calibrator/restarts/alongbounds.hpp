/*
 Restarts where the optimiser stopped on a bound: which parameters a
 bound holds, and the others' joint Gauss-Newton step with those kept.
*/

#ifndef selvarant_alongbounds_hpp
#define selvarant_alongbounds_hpp

#include <ql/math/array.hpp>
#include <functional>
#include <vector>

namespace QuantLib {

    namespace detail {

        /* The parameters the optimiser may move that it ended on a bound of:
           a step of a thousandth (of the parameter, where it is above 1) one
           way leaves the feasible set, and the cost falls half way from the
           parameter to where the set ends. A small value well inside, which
           such a step would carry past 0, is no bound: the cost rises towards
           0 there. */
        std::vector<bool> heldByBounds(const Array& params, const std::function<bool(const Array&)>& feasible,
                                       const std::vector<bool>& fixed,
                                       const std::function<Real(const Array&)>& costAt);

        /* An optimiser such as Levenberg-Marquardt meets a bound only as
           infeasible trial points: where its step points out of the feasible
           set it shrinks the step until it stops on the bound, the other
           parameters unfitted (Black-Karasinski's speed at 0 with its
           volatility where it was). Where some are held so, the points: the
           others' joint Gauss-Newton step, the held ones kept, whole and
           halved up to six times: with G2's b vanished on its bound the
           whole step overshoots, and rounds from its eighth crawled 14
           rounds down to the fit a sixty-fourth reaches in two. The held
           ones may also be parameters that have vanished, whose columns
           are noise that stops the optimiser as a bound does. */
        std::vector<Array> alongBounds(const Array& fit, const Array& errors, const std::vector<Array>& columns,
                                       const std::vector<bool>& held);

    }

}

#endif
