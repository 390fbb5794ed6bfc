#include <selvarant/models/shortrate/decayintegrals.hpp>
#include <ql/math/integrals/gaussianquadratures.hpp>
#include <gtest/gtest.h>
#include <cmath>

using namespace QuantLib;

namespace {

    // B_a(u) straight from its definition, exact for a u not subnormal
    Real decay(Real a, Time u) { return a == 0.0 ? u : -std::expm1(-a * u) / a; }

    // the integral of f over [0, h]: 20-point Gauss-Legendre on each of 64 panels, on which the
    // integrands are polynomials to far below a double's precision
    template <class F>
    Real integral(const F& f, Time h) {
        const GaussLegendreIntegration rule(20);
        const Size panels = 64;
        const Time w = h / panels;
        Real sum = 0.0;
        for (Size i = 0; i < panels; ++i) {
            const Time mid = (i + 0.5) * w;
            sum += 0.5 * w * rule([&](Real x) { return f(mid + 0.5 * w * x); });
        }
        return sum;
    }

}

// each integral against a quadrature of its integrand, over speeds from none to many times 1 / h
TEST(DecayIntegrals, EqualQuadraturesOfTheirDefinitions) {
    const Real speeds[] = {0.0, 1e-12, 1e-6, 0.01, 0.07, 0.3, 1.0, 4.0};
    for (Time h : {0.5, 10.0, 30.0}) {
        for (Real a : speeds) {
            const Real b = decayIntegral(a, h), area = decayIntegralArea(a, h);
            EXPECT_NEAR(b, integral([&](Time u) { return std::exp(-a * u); }, h), 1e-12 * b) << a << " " << h;
            EXPECT_NEAR(area, integral([&](Time u) { return decay(a, u); }, h), 1e-12 * area)
                << a << " " << h;
            for (Real c : speeds) {
                const Real product = decayIntegralProduct(a, c, h);
                const Real decayed = decayedDecayIntegral(a, c, h);
                EXPECT_NEAR(product, integral([&](Time u) { return decay(a, u) * decay(c, u); }, h), 1e-12 * product)
                    << "product " << a << " " << c << " " << h;
                EXPECT_NEAR(decayed, integral([&](Time u) { return std::exp(-a * u) * decay(c, u); }, h),
                            1e-12 * decayed)
                    << "decayed " << a << " " << c << " " << h;
            }
        }
    }
    // the Brownian limits, exactly
    EXPECT_DOUBLE_EQ(decayIntegral(0.0, 3.0), 3.0);
    EXPECT_DOUBLE_EQ(decayIntegralArea(0.0, 3.0), 4.5);
    EXPECT_DOUBLE_EQ(decayIntegralProduct(0.0, 0.0, 3.0), 9.0);
    EXPECT_DOUBLE_EQ(decayedDecayIntegral(0.0, 0.0, 3.0), 4.5);
}
