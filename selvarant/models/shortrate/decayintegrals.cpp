#include <selvarant/models/shortrate/decayintegrals.hpp>
#include <cmath>
#include <utility>

namespace QuantLib {

    /* Below a combined size of the dimensionless speeds x = a h, y = b h
       of 2 the integrals are summed as power series, whose terms fall
       at least as 2^k / k!; above it the closed forms lose at most a
       digit, each written in the form that does not cancel. */

    namespace {

        const Real seriesLimit = 2.0;
        const Size maxTerms = 60;

        bool negligible(Real term, Real sum) {
            return std::fabs(term) <= 1e-18 * std::fabs(sum);
        }

        // (1 - exp(-x)) / x, exact for every x down to subnormal ones
        Real relativeDecay(Real x) { return x == 0.0 ? 1.0 : -std::expm1(-x) / x; }

        // (x - 1 + exp(-x)) / x^2 = sum over k >= 0 of (-x)^k / (k + 2)!
        Real relativeArea(Real x) {
            if (std::fabs(x) >= 0.5)
                return (x + std::expm1(-x)) / (x * x);
            Real term = 0.5, sum = 0.5;
            for (Size k = 0; k < maxTerms && !negligible(term, sum); ++k) {
                term *= -x / (k + 3.0);
                sum += term;
            }
            return sum;
        }

    }

    Real decayIntegral(Real a, Time h) { return h * relativeDecay(a * h); }

    Real decayIntegralArea(Real a, Time h) { return h * h * relativeArea(a * h); }

    Real decayIntegralProduct(Real a, Real b, Time h) {
        if (std::fabs(a) > std::fabs(b))
            std::swap(a, b);
        const Real x = a * h, y = b * h;
        if (std::fabs(x) + std::fabs(y) < seriesLimit) {
            /* 1 - e^-x - e^-y + e^-(x+y) = sum over k >= 2 of (-1)^k q_k x y / k!, with
               q_k = ((x+y)^k - x^k - y^k) / (x y): q_2 = 2, q_(k+1) = (x+y) q_k + x^(k-1) + y^(k-1) */
            Real q = 2.0, px = x, py = y, factorial = 6.0, sign = 1.0;
            Real term = q / factorial, sum = term;
            for (Size k = 2; k < maxTerms && !negligible(term, sum); ++k) {
                q = (x + y) * q + px + py;
                px *= x;
                py *= y;
                factorial *= k + 2.0;
                sign = -sign;
                term = sign * q / factorial;
                sum += term;
            }
            return h * h * h * sum;
        }
        // a small beside b: B_a B_b = (1 - e^-bu) B_a / b, with only b divided by
        if (std::fabs(x) < 0.5)
            return (decayIntegralArea(a, h) - decayedDecayIntegral(b, a, h)) / b;
        return h * h * h *
               (1.0 - relativeDecay(x) - relativeDecay(y) + relativeDecay(x + y)) / (x * y);
    }

    Real decayedDecayIntegral(Real c, Real d, Time h) {
        const Real x = c * h, y = d * h;
        if (std::fabs(x) + std::fabs(y) < seriesLimit) {
            /* e^-cu B_d(u) = sum over k >= 1 of (-1)^(k+1) r_k u^k / k!, in units of h, with
               r_k = ((x+y)^k - x^k) / y: r_1 = 1, r_(k+1) = (x+y) r_k + x^k */
            Real r = 1.0, px = x, factorial = 2.0, sign = 1.0;
            Real term = r / factorial, sum = term;
            for (Size k = 1; k < maxTerms && !negligible(term, sum); ++k) {
                r = (x + y) * r + px;
                px *= x;
                factorial *= k + 2.0;
                sign = -sign;
                term = sign * r / factorial;
                sum += term;
            }
            return h * h * sum;
        }
        if (std::fabs(x) >= 0.5)
            return h * h * (-std::expm1(-x) - x * std::exp(-x) * relativeDecay(y)) / (x * (x + y));
        return h * h * (relativeDecay(x) - relativeDecay(x + y)) / y;
    }

}
