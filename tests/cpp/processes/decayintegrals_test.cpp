#include <selvarant/models/shortrate/decayintegrals.hpp>
#include "decayquadrature.hpp"
#include <gtest/gtest.h>
#include <cmath>
#include <random>

using namespace QuantLib;
using namespace selvarant_test;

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

// the correlation of two decays' stochastic integrals against quadratures of its defect, from equal
// speeds (q = 1) through nearly equal ones, where 1 - q * q would be all rounding, to far apart
TEST(DecayIntegrals, CorrelationOfTwoDecaysEqualsItsQuadrature) {
    const Real speeds[] = {0.0, 1e-9, 0.01, 0.3, 1.0, 4.0};
    const Real gaps[] = {0.0, 1e-12, 1e-9, 1e-6, 1e-3, 0.1, 1.0};
    for (Time h : {0.25, 4.0}) {
        for (Real a : speeds) {
            for (Real g : gaps) {
                const Real b = a + g * std::max(a, 1e-3);
                const DecayCorrelation q = decayCorrelation(a, b, h);
                const Real expected = decorrelation(a, b, h);
                EXPECT_NEAR(q.defect, expected, 1e-12 * expected) << a << " " << b << " " << h;
                EXPECT_NEAR(q.value, std::sqrt(1.0 - expected), 1e-15) << a << " " << b << " " << h;
                const DecayCorrelation swapped = decayCorrelation(b, a, h);
                EXPECT_EQ(swapped.value, q.value);
                EXPECT_EQ(swapped.defect, q.defect);
            }
        }
    }
    EXPECT_EQ(decayCorrelation(0.2, 0.2, 3.0).value, 1.0);
    EXPECT_EQ(decayCorrelation(0.2, 0.2, 3.0).defect, 0.0);
    EXPECT_EQ(decayCorrelation(0.2, 0.5, 0.0).value, 1.0);
}

// by Cauchy-Schwarz q is at most 1; written as a ratio it rounds above 1 as the speeds meet
TEST(DecayIntegrals, CorrelationOfTwoDecaysIsNeverAboveOne) {
    std::mt19937 rng(34);
    std::uniform_real_distribution<Real> unit(0.0, 1.0);
    for (Size i = 0; i < 20000; ++i) {
        const Real a = std::pow(10.0, -4.0 + 6.0 * unit(rng));
        const Real b = a * (1.0 + std::pow(10.0, -16.0 + 15.0 * unit(rng)));
        const Time h = std::pow(10.0, -3.0 + 5.0 * unit(rng));
        const DecayCorrelation q = decayCorrelation(a, b, h);
        ASSERT_LE(q.value, 1.0) << a << " " << b << " " << h;
        ASSERT_GE(q.defect, 0.0) << a << " " << b << " " << h;
        ASSERT_LE(q.defect, 1.0) << a << " " << b << " " << h;
    }
}
