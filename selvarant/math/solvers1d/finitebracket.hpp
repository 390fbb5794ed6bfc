/*
 A bracket for the root of a rising function whose values overflow far
 from it (bond prices at extreme rates): each side is pushed outwards by
 doubling its distance from the other until the function has the side's
 sign, and where a point gives no finite value the side is drawn back
 between the last finite point and it. The root is then found only where
 the function is finite on both sides of it.
*/

#ifndef selvarant_finitebracket_hpp
#define selvarant_finitebracket_hpp

#include <ql/errors.hpp>
#include <ql/math/solvers1d/brent.hpp>
#include <cmath>
#include <utility>

namespace QuantLib {

    namespace detail {

        /* Moves x away from inner until sign * f(x) >= 0 at a finite value;
           false where no such point is found. */
        template <class F>
        bool widenFinite(const F& f, Real inner, Real& x, Real& fx, Real sign) {
            Real finite = inner, beyond = Null<Real>();
            for (Size k = 0; k < 400; ++k) {
                fx = f(x);
                if (std::isfinite(fx)) {
                    if (sign * fx >= 0.0)
                        return true;
                    finite = x;
                } else {
                    beyond = x;
                }
                const Real next = beyond == Null<Real>() ? inner + 2.0 * (x - inner)
                                                         : 0.5 * (finite + beyond);
                if (!std::isfinite(next) || next == finite || next == beyond)
                    return false;
                x = next;
            }
            return false;
        }

    }

    /*! The root of a rising f, searched from [lower, upper] outwards
        through finite values and from the guess within them; fails naming
        the widest bracket tried. */
    template <class F>
    Real finiteBracketRoot(const F& f, Real accuracy, Real guess, Real lower, Real upper) {
        QL_REQUIRE(lower < upper, "empty bracket [" << lower << ", " << upper << "]");
        const Real from = lower, to = upper;
        Real fLower, fUpper;
        const bool below = detail::widenFinite(f, to, lower, fLower, -1.0);
        const bool above = below && detail::widenFinite(f, lower, upper, fUpper, 1.0);
        QL_REQUIRE(above, "no root where the function is finite, searched out from ["
                              << from << ", " << to << "]: the search ended at f(" << (below ? upper : lower)
                              << ") = " << (below ? fUpper : fLower));
        if (fLower == 0.0)
            return lower;
        if (fUpper == 0.0)
            return upper;
        Brent solver;
        solver.setMaxEvaluations(10000);
        return solver.solve(f, accuracy, lower < guess && guess < upper ? guess : 0.5 * (lower + upper),
                            lower, upper);
    }

}

#endif
