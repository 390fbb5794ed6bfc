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

        /* (S(u) - S(v)) / (u - v) for S(u) = sinh(sqrt u)^2 / u = sum over m >= 0 of c_m u^m,
           c_m = 2 4^m / (2m + 2)!: the sum over m >= 1 of c_m (u^(m-1) + u^(m-2) v + ... + v^(m-1)),
           whose terms are all positive */
        Real sinhcSquaredSlope(Real u, Real v) {
            Real c = 1.0, powers = 0.0, uPower = 1.0, sum = 0.0;
            for (Size m = 1; m < maxTerms; ++m) {
                c *= 4.0 / ((2.0 * m + 1.0) * (2.0 * m + 2.0));
                powers = powers * v + uPower;
                uPower *= u;
                const Real term = c * powers;
                sum += term;
                if (negligible(term, sum))
                    break;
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

    /* With x = (a + b) h and y = (b - a) h, B_2a B_2b - B_{a+b}^2 is
       h^2 y^2 e^-x (S(x^2 / 4) - S(y^2 / 4)) / (x^2 - y^2), S as above: a
       divided difference of S, summed term by term where x is small, else
       written through e^(-x/2) sinh(z) / z at z = x / 2 and y / 2, which are
       B_{a+b}(h) / h and e^(-a h) B_{b-a}(h) / h. It serves where q is near 1;
       below q^2 = 1/2, 1 - q * q does not cancel. */
    DecayCorrelation decayCorrelation(Real a, Real b, Time h) {
        if (a > b)
            std::swap(a, b);
        const Real x = (a + b) * h, y = (b - a) * h;
        const Real product = relativeDecay(2.0 * a * h) * relativeDecay(2.0 * b * h);
        const Real q = relativeDecay(x) / std::sqrt(product);
        if (q * q < 0.5)
            return {q, 1.0 - q * q};
        Real gap;
        if (x < 4.0) { // the terms fall at least as 4^m / (2m)!
            gap = 0.25 * y * y * std::exp(-x) * sinhcSquaredSlope(0.25 * x * x, 0.25 * y * y);
        } else {
            const Real p = relativeDecay(x), r = std::exp(-a * h) * relativeDecay(y);
            gap = y * y * (p - r) * (p + r) / (4.0 * a * b * h * h);
        }
        const Real defect = gap / product;
        return {std::sqrt(1.0 - defect), defect};
    }

}
