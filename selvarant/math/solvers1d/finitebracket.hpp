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
#include <ql/math/comparison.hpp>
#include <ql/math/solvers1d/brent.hpp>
#include <algorithm>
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

        /* QuantLib's Brent from a bracket whose ends are already valued: its
           own bracketed solve values them again, two more evaluations of f
           for each root. */
        class BracketedBrent : public Brent {
          public:
            BracketedBrent() { setMaxEvaluations(10000); }
            template <class F>
            Real solve(const F& f, Real accuracy, Real guess, Real xMin, Real fxMin, Real xMax,
                       Real fxMax) const {
                xMin_ = xMin;
                fxMin_ = fxMin;
                xMax_ = xMax;
                fxMax_ = fxMax;
                root_ = guess;
                evaluationNumber_ = 2;
                return solveImpl(f, std::max(accuracy, QL_EPSILON));
            }
        };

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
        if (close(fLower, 0.0))
            return lower;
        if (close(fUpper, 0.0))
            return upper;
        const detail::BracketedBrent solver;
        return solver.solve(f, accuracy, lower < guess && guess < upper ? guess : 0.5 * (lower + upper),
                            lower, fLower, upper, fUpper);
    }

}

#endif
