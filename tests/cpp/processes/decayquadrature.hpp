// Quadratures of the decay integrals' definitions: references for their closed forms.

#ifndef selvarant_tests_decayquadrature_hpp
#define selvarant_tests_decayquadrature_hpp

#include <ql/math/integrals/gaussianquadratures.hpp>
#include <algorithm>
#include <cmath>

namespace selvarant_test {

    using namespace QuantLib;

    // B_a(u) straight from its definition, exact for a u not subnormal
    inline Real decay(Real a, Time u) { return a == 0.0 ? u : -std::expm1(-a * u) / a; }

    // the integral of f over [0, h]: 20-point Gauss-Legendre on each panel, on which the
    // integrands are polynomials to far below a double's precision
    template <class F>
    Real integral(const F& f, Time h, Size panels = 64) {
        static const GaussLegendreIntegration rule(20);
        const Time w = h / panels;
        Real sum = 0.0;
        for (Size i = 0; i < panels; ++i) {
            const Time mid = (i + 0.5) * w;
            sum += 0.5 * w * rule([&](Real x) { return f(mid + 0.5 * w * x); });
        }
        return sum;
    }

    /* 1 - q^2 for the correlation q of the integrals of exp(-a u) dW and exp(-b u) dW over
       [0, h]: (B_2a B_2b - B_{a+b}^2) / (B_2a B_2b), the difference being the double integral of
       (e^(-a u - b v) - e^(-a v - b u))^2 / 2, written without cancellation; panels keep the
       decay across each one below e^-2 */
    inline Real decorrelation(Real a, Real b, Time h) {
        const Size panels = 2 + static_cast<Size>(std::max(a, b) * h);
        const Real gap = integral(
            [&](Time u) {
                return integral(
                    [&](Time v) {
                        const Real d = std::exp(-a * u - b * v) * std::expm1((b - a) * (v - u));
                        return 0.5 * d * d;
                    },
                    h, panels);
            },
            h, panels);
        return gap / (decay(2.0 * a, h) * decay(2.0 * b, h));
    }

}

#endif
