/*
 * Checks curve extrapolation in flat-forward, flat-spot and Smith-Wilson form against values
 * worked out apart from the library. An extrapolation answers discount() and zeroYield() as soon
 * as it is constructed, and initialize() then fits it to rates or nodes. The Smith-Wilson fit is
 * compared with a local wilson() and a two-node system solved by hand. The other tests pin down
 * the refusals: rates and alphas out of range fail in the constructor, fits that do not work out
 * fail in initialize().
 */
#include <selvarant/math/interpolations/extrapolations.hpp>
#include "../failure.hpp"
#include <gtest/gtest.h>
#include <ql/errors.hpp>
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

using namespace QuantLib;
using selvarant_test::failure;

namespace {

    // Wilson function written out from its definition
    Real wilson(Real alpha, Real omega, Time t, Time u) {
        // The function is symmetric in t and u because only their minimum, maximum and sum enter.
        // With either time at 0, m is 0 and so is the whole value, which is why a node at time 0
        // cannot be solved for further down.
        const Real m = std::min(t, u), M = std::max(t, u);
        return std::exp(-omega * (t + u)) * (alpha * m - std::exp(-alpha * M) * std::sinh(alpha * m));
    }

    const Array times2 = {5.0, 10.0};
    const Array dfs2 = {0.88, 0.75};

}

TEST(Extrapolations, FlatKinds) {
    FlatForwardExtrapolation forward;
    EXPECT_EQ(forward.type(), Extrapolator1D::FlatForward);
    for (Time t : {0.5, 10.0, 2000.0}) {
        EXPECT_EQ(forward.discount(t), 1.0);
        EXPECT_EQ(forward.zeroYield(t), 0.0);
    }
    // Beyond time 10 the discount decays from 0.7 at the forward rate 0.03, so at 20 it is 0.7 *
    // exp(-0.3), and the zero yield spreads all of it over 20 years: (0.3567 + 0.3) / 20, about
    // 0.0328.
    forward.initialize(10.0, 0.7, 0.03);
    EXPECT_DOUBLE_EQ(forward.discount(10.0), 0.7);
    EXPECT_DOUBLE_EQ(forward.discount(11.0), 0.7 * std::exp(-0.03));
    EXPECT_DOUBLE_EQ(forward.zeroYield(20.0), -std::log(0.7 * std::exp(-0.3)) / 20.0);
    EXPECT_EQ(forward.instFwdMax(), 0.03);

    FlatSpotExtrapolation spot;
    EXPECT_EQ(spot.type(), Extrapolator1D::FlatSpot);
    EXPECT_EQ(spot.discount(3.0), 1.0);
    EXPECT_EQ(spot.zeroYield(3.0), 0.0);
    spot.initialize(0.025);
    EXPECT_EQ(spot.zeroYield(7.0), 0.025);
    EXPECT_DOUBLE_EQ(spot.discount(2.0), std::exp(-0.05));
}

TEST(Extrapolations, CloneGivesTheConstructedState) {
    FlatForwardExtrapolation forward;
    forward.initialize(10.0, 0.7, 0.03);
    // clone() drops the fit: the copy gives 1.0 at time 12, where the fitted original gives 0.7 *
    // exp(-0.06).
    EXPECT_EQ(forward.clone()->discount(12.0), 1.0);
    FlatSpotExtrapolation spot;
    spot.initialize(0.025);
    EXPECT_EQ(spot.clone()->zeroYield(1.0), 0.0);

    SmithWilsonExtrapolation sw(0.2, 0.03);
    sw.initialize(times2, dfs2);
    const auto fresh = sw.clone();
    // The pointer is borrowed from fresh, which has to outlive it. alpha and ufr come along with
    // the copy but the two nodes do not, so its discount is the long-term one alone, 1.03 to the
    // power -4.
    auto* swClone = dynamic_cast<SmithWilsonExtrapolation*>(fresh.get());
    ASSERT_NE(swClone, nullptr);
    EXPECT_EQ(swClone->alpha(), 0.2);
    EXPECT_EQ(swClone->ufr(), 0.03);
    EXPECT_EQ(swClone->nodeCount(), 0u);
    EXPECT_DOUBLE_EQ(swClone->discount(4.0), std::exp(-std::log(1.03) * 4.0));
}

TEST(Extrapolations, SmithWilsonMatchesClosedForm) {
    // from a slow to a fast convergence, to zero, negative and high long-term rates
    const std::pair<Real, Real> parameters[] = {{0.14, 0.042}, {0.05, 0.042}, {0.5, 0.0}, {2.0, 0.1}, {0.14, -0.01}};
    for (const auto& p : parameters) {
        const Real alpha = p.first, ufr = p.second, omega = std::log(1.0 + ufr);
        SmithWilsonExtrapolation sw(alpha, ufr);
        EXPECT_EQ(sw.type(), Extrapolator1D::SmithWilson);
        EXPECT_DOUBLE_EQ(sw.omega(), omega);
        EXPECT_DOUBLE_EQ(sw.discount(3.0), std::exp(-omega * 3.0));
        sw.initialize(times2, dfs2);

        // the 2x2 system solved by Cramer's rule
        const Real w11 = wilson(alpha, omega, 5, 5), w12 = wilson(alpha, omega, 5, 10),
                   w22 = wilson(alpha, omega, 10, 10);
        // The Wilson terms only have to explain what exp(-omega t) leaves over at the nodes, so
        // the right-hand side is the node's discount less that factor.
        const Real r1 = 0.88 - std::exp(-omega * 5), r2 = 0.75 - std::exp(-omega * 10);
        const Real det = w11 * w22 - w12 * w12;
        const Real z1 = (r1 * w22 - w12 * r2) / det, z2 = (w11 * r2 - w12 * r1) / det;
        for (Time t : {1.0, 5.0, 7.5, 10.0, 30.0, 120.0}) {
            const Real expected = std::exp(-omega * t) + z1 * wilson(alpha, omega, t, 5) +
                                  z2 * wilson(alpha, omega, t, 10);
            EXPECT_NEAR(sw.discount(t), expected, 1e-14) << alpha << " " << t;
            EXPECT_NEAR(sw.zeroYield(t), -std::log(expected) / t, 1e-13) << alpha << " " << t;
        }
        EXPECT_NEAR(sw.discount(5.0), 0.88, 1e-14) << alpha;
        EXPECT_NEAR(sw.discount(10.0), 0.75, 1e-14) << alpha;
        // the forward rate converges to omega, as exp(-alpha t)
        const Time far = std::max(200.0, 30.0 / alpha);
        // The log of the ratio over one year is the forward rate for that year. far is at least 30
        // / alpha, so what remains of the fit is of the order of exp(-30), well within the
        // tolerance even for alpha 0.05, where far is 600.
        const Real fwd = std::log(sw.discount(far) / sw.discount(far + 1.0));
        EXPECT_NEAR(fwd, omega, 1e-6) << alpha;

        // a curve with a single node fits on no point at all
        sw.initialize(Array(), Array());
        EXPECT_EQ(sw.nodeCount(), 0u);
        EXPECT_DOUBLE_EQ(sw.discount(7.0), std::exp(-omega * 7.0));
    }
}

TEST(Extrapolations, WilsonMatrix) {
    const SmithWilsonExtrapolation sw(0.1, 0.03);
    // Rows follow the first array and columns the second, so w[1][2] pairs time 2.0 with time 4.0.
    // An empty first array gives no rows rather than an error.
    const Matrix w = sw.wilson(Array{1.0, 2.0}, Array{0.5, 3.0, 4.0});
    ASSERT_EQ(w.rows(), 2u);
    ASSERT_EQ(w.columns(), 3u);
    EXPECT_DOUBLE_EQ(w[1][2], wilson(0.1, std::log(1.03), 2.0, 4.0));
    EXPECT_EQ(sw.wilson_value(2.0, 3.0), sw.wilson_value(3.0, 2.0));
    EXPECT_EQ(sw.wilson(Array(), Array{1.0}).rows(), 0u);
}

TEST(Extrapolations, FailedCalibrationKeepsThePreviousFit) {
    SmithWilsonExtrapolation sw(0.14, 0.042);
    sw.initialize(times2, dfs2);
    // Compared exactly below: a failed initialize() may not change the discount even in its last
    // digit.
    const Real before = sw.discount(20.0);
    const std::pair<std::function<void()>, std::string> cases[] = {
        {[&] { sw.initialize(Array{1.0, 2.0, 3.0}, Array{0.9, 0.8}); },
         "times size and dfs size must be same"},
        // a node at time 0 gives a zero Wilson matrix
        {[&] { sw.initialize(Array{0.0}, Array{1.0}); },
         "Smith-Wilson alpha 0.14 and ufr 0.042 give no finite fit of the curve's nodes: singular matrix given"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failure(c.first), c.second);
        EXPECT_EQ(sw.nodeCount(), 2u);
        EXPECT_EQ(sw.discount(20.0), before);
    }
}

TEST(Extrapolations, SmithWilsonRefusesParametersWithoutAFiniteFit) {
    const std::string noFit = " give no finite fit of the curve's nodes";
    const struct {
        Real alpha, ufr;
        std::string message;
    } cases[] = {
        // exp(alpha * 10) overflows: the Wilson functions and the weights are NaN
        {1e300, 0.042, "Smith-Wilson alpha 1e+300 and ufr 0.042" + noFit},
        {71.0, 0.042, "Smith-Wilson alpha 71 and ufr 0.042" + noFit},
    };
    for (const auto& c : cases) {
        SmithWilsonExtrapolation sw(c.alpha, c.ufr);
        EXPECT_EQ(failure([&] { sw.initialize(times2, dfs2); }), c.message);
        EXPECT_EQ(sw.nodeCount(), 0u);
    }
    // the largest alpha whose Wilson functions stay finite on these nodes fits
    SmithWilsonExtrapolation edge(70.0, 0.042);
    // At the 10-year node 70 * 10 = 700 stays below about 709.78, past which exp() of a double
    // overflows, while 71 * 10 = 710 lies above it.
    edge.initialize(times2, dfs2);
    EXPECT_NEAR(edge.discount(10.0), 0.75, 1e-14);
    EXPECT_TRUE(std::isfinite(edge.discount(50.0)));
}

TEST(Extrapolations, UfrIsADecimalRate) {
    // one of 100% or more is taken for a rate in percent, refused before any fit is tried
    for (Real ufr : {3.45, 1.0, 1e300})
        EXPECT_NE(failure([&] { SmithWilsonExtrapolation(0.1, ufr); })
                      .find("is not an annually compounded rate as a decimal below 1 (0.0345 for 3.45%)"),
                  std::string::npos)
            << ufr;
    // omega is log(1 + ufr), which is minus infinity at -1 and undefined below it.
    for (Real ufr : {-1.0, -2.0})
        EXPECT_EQ(failure([&] { SmithWilsonExtrapolation(0.1, ufr); }), "ufr must be above -1") << ufr;
    // the ultimate rate's discount is kept out of the solve: a curve's nodes out to 50 years fit
    const Array times{1.0, 2.0, 3.0, 5.0, 7.0, 10.0, 15.0, 20.0, 30.0, 50.0};
    Array dfs(times.size());
    for (Size i = 0; i < times.size(); ++i)
        dfs[i] = std::exp(-0.03 * times[i]);
    for (Real ufr : {-0.02, 0.0, 0.0345, 0.1}) {
        SmithWilsonExtrapolation sw(0.1, ufr);
        sw.initialize(times, dfs);
        for (Size i = 0; i < times.size(); ++i)
            EXPECT_NEAR(sw.discount(times[i]) / dfs[i], 1.0, 1e-9) << ufr << " at " << times[i];
        // the forward rate converges to the ultimate one, annually compounded
        EXPECT_NEAR(sw.discount(300.0) / sw.discount(301.0), 1.0 + ufr, 1e-6) << ufr;
    }
    // a rate so far from the curve's that the weights cancel to few digits misses the nodes: refused, not used
    SmithWilsonExtrapolation far(0.1, 0.99);
    // omega is log(1.99) here, about 0.69, against the curve's 0.03. This object never had a fit,
    // so after the failure it holds no nodes.
    EXPECT_NE(failure([&] { far.initialize(times, dfs); }).find("miss the curve's node"), std::string::npos);
    EXPECT_EQ(far.nodeCount(), 0u);
}

TEST(Extrapolations, AlphaMustBePositive) {
    // NaN is tried as well because it fails every ordering comparison: a check written as alpha <=
    // 0 would let it through.
    for (Real alpha : {0.0, -0.1, std::numeric_limits<Real>::quiet_NaN()})
        EXPECT_EQ(failure([&] { SmithWilsonExtrapolation(alpha, 0.042); }),
                  "alpha must be positive");
}
