/* The interval arithmetic of the proofs: compiled inside
   exprtkexpression.cpp with the rest of the validator. */

#ifndef selvarant_expression_ranges_ipp
#define selvarant_expression_ranges_ipp

#include <selvarant/math/expressions/expressionvalidator.hpp>
#include <algorithm>
#include <cmath>
#include <limits>

namespace QuantLib {

    namespace {

        /* Interval arithmetic over what an index reads, so that an index
           proven within its vector needs no check. exprtk regroups sums and
           products as it compiles ((v + 1) + 2 as v + (1 + 2), (v * 2) * 3 as
           v * (2 * 3), c * a + c * b as c * (a + b)), so a rounded result
           may differ from the one written. The proof therefore knows a sum,
           difference or product only of whole numbers whose terms, each taken
           at its largest size (and at least 1), add and multiply to less than
           2^53: every partial result of any grouping is then a whole number a
           double holds, every operation exact, and the value the one written.
           Comparisons, min, max, abs, clamp, ?: and fmod pick or compute
           their value exactly; a division or another function is unknown. */
        const Real maxWhole = 9007199254740992.0;  // 2^53

        bool whole(Real x) { return x == std::floor(x) && std::fabs(x) < maxWhole; }

        struct Range : ValueRange {
            Range() = default;
            // a value read as it is: a number, a name, or a result exprtk does not regroup
            Range(const ValueRange& r) : ValueRange(r), terms(largest()) {}
            Real largest() const { return std::max({1.0, std::fabs(low), std::fabs(high)}); }
            //! the sizes of the terms, summed and multiplied as the value does
            Real terms = std::numeric_limits<Real>::infinity();
        };

        Range exactly(Real x) {
            ValueRange r;
            r.known = std::isfinite(x);
            r.low = r.high = x;
            r.whole = whole(x);
            return r;
        }

        Range within(Real low, Real high, bool wholes) {
            ValueRange r;
            r.known = std::isfinite(low) && std::isfinite(high);
            r.low = low;
            r.high = high;
            r.whole = wholes && std::fabs(low) < maxWhole && std::fabs(high) < maxWhole;
            return r;
        }

        Range join(const Range& a, const Range& b) {
            ValueRange r;
            r.known = a.known && b.known;
            r.low = std::min(a.low, b.low);
            r.high = std::max(a.high, b.high);
            r.whole = a.whole && b.whole;
            return r;
        }

        // a sum, difference or product of x and y within [low, high], known where exact
        Range exact(const Range& x, const Range& y, Real low, Real high, Real terms) {
            if (!(x.known && y.known && x.whole && y.whole && terms < maxWhole))
                return Range();
            Range r = within(low, high, true);
            r.terms = terms;
            return r;
        }

        Range product(const Range& x, const Range& y) {
            const Real p[] = {x.low * y.low, x.low * y.high, x.high * y.low, x.high * y.high};
            return exact(x, y, *std::min_element(p, p + 4), *std::max_element(p, p + 4), x.terms * y.terms);
        }

        // exprtk's % is fmod, which is exact: the sign of x, less than |y| in size and no larger than x
        Range remainder(const Range& x, const Range& y) {
            if (!x.known || !y.known || y.low != y.high || y.low == 0.0)
                return Range();
            const bool wholes = x.whole && y.whole;
            const Real m = std::fabs(y.low), most = wholes ? m - 1.0 : std::nextafter(m, 0.0);
            ValueRange r;
            r.known = true;
            r.low = x.low >= 0.0 ? 0.0 : std::max(-most, x.low);
            r.high = x.high <= 0.0 ? 0.0 : std::min(most, x.high);
            r.whole = wholes;
            return r;
        }

    }

}

#endif
