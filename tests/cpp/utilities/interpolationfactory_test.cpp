/*
 * Checks that a factory turns a name and two vectors into the right one-dimensional interpolation.
 * Simple kinds are compared with values worked out by hand, cubic kinds with QuantLib objects
 * built directly from the same data, and bad input with the exact error text. A new kind therefore
 * needs a row here and an entry in the list of names that the error prints.
 */
#include <selvarant/utilities/interpolationfactory.hpp>
#include "../failure.hpp"
#include <gtest/gtest.h>
#include <ql/errors.hpp>
#include <ql/math/interpolations/cubicinterpolation.hpp>
#include <ql/math/interpolations/loginterpolation.hpp>
#include <functional>

using namespace QuantLib;
using selvarant_test::failure;

// At 1.5, halfway between the values 1 and 4, each kind gives a different number: linear 2.5,
// backward flat the right-hand 4, forward flat the left-hand 1, and log-linear the geometric mean,
// sqrt(1 * 4) = 2. A mix-up between kinds cannot go unnoticed.
TEST(InterpolationFactory, SimpleKinds) {
    const std::vector<Real> x = {1.0, 2.0, 3.0}, y = {1.0, 4.0, 9.0};
    for (const char* name : {"linear", "Linear", "LINEAR"})
        EXPECT_DOUBLE_EQ(Factory::interpolation1D(name, x, y)(1.5), 2.5) << name;
    EXPECT_DOUBLE_EQ(Factory::interpolation1D("BACKWARDFLAT", x, y)(1.5), 4.0);
    EXPECT_DOUBLE_EQ(Factory::interpolation1D("forwardflat", x, y)(1.5), 1.0);
    EXPECT_DOUBLE_EQ(Factory::interpolation1D("loglinear", x, y)(1.5), 2.0);
}

TEST(InterpolationFactory, CubicKindsFollowTheTable) {
    // non-monotonic data, so that the monotonicity filter shows
    const std::vector<Real> x = {1.0, 2.0, 3.0, 4.0, 5.0}, y = {1.0, 3.0, 2.0, 5.0, 4.0};
    using CI = CubicInterpolation;
    struct Case { const char* name; bool log; CI::DerivativeApprox da; bool monotonic; };
    // The monotonic flag cannot be read off the name: KrugerLogCubic and FritschButlandLogCubic
    // have it on, while their versions without the logarithm have it off.
    const Case cases[] = {
        {"CubicNaturalSpline", false, CI::Spline, false},
        {"LogcubicNaturalSpline", true, CI::Spline, false},
        {"MonotonicCubicNaturalSpline", false, CI::Spline, true},
        {"MonotonicLogCubicNaturalSpline", true, CI::Spline, true},
        {"KrugerCubic", false, CI::Kruger, false},
        {"KrugerLogCubic", true, CI::Kruger, true},
        {"FritschButlandCubic", false, CI::FritschButland, false},
        {"FritschButlandLogCubic", true, CI::FritschButland, true},
        {"Parabolic", false, CI::Parabolic, false},
        {"LogParabolic", true, CI::Parabolic, false},
        {"MonotonicParabolic", false, CI::Parabolic, true},
        {"MonotonicLogParabolic", true, CI::Parabolic, true},
    };
    for (const auto& c : cases) {
        // A second derivative of 0 at both ends is the natural boundary condition. These objects
        // keep iterators into x and y, so both vectors must outlive them.
        const Interpolation expected =
            c.log ? Interpolation(LogCubicInterpolation(x.begin(), x.end(), y.begin(), c.da,
                                                        c.monotonic, CI::SecondDerivative, 0.0,
                                                        CI::SecondDerivative, 0.0))
                  : Interpolation(CubicInterpolation(x.begin(), x.end(), y.begin(), c.da,
                                                     c.monotonic, CI::SecondDerivative, 0.0,
                                                     CI::SecondDerivative, 0.0));
        const Interpolation made = Factory::interpolation1D(c.name, x, y);
        // One point inside each interval, away from the nodes, where all kinds would return the
        // same y.
        for (Real at : {1.3, 2.5, 3.7, 4.9})
            EXPECT_DOUBLE_EQ(made(at), expected(at)) << c.name << " at " << at;
    }
}

TEST(InterpolationFactory, Refusals) {
    const std::vector<Real> x = {1.0, 2.0}, y = {1.0, 2.0}, one = {1.0}, three = {1.0, 2.0, 3.0};
    const std::string list =
        "available - backwardflat, forwardflat, linear, loglinear, cubicnaturalspline, "
        "logcubicnaturalspline, monotoniccubicnaturalspline, monotoniclogcubicnaturalspline, "
        "krugercubic, krugerlogcubic, fritschbutlandcubic, fritschbutlandlogcubic, parabolic, "
        "logparabolic, monotonicparabolic, monotoniclogparabolic";
    // The cases fix the order of the checks as well as their wording. The message repeats the name
    // as the caller typed it, although matching ignores case. The lambdas capture the local
    // vectors by reference, so they must be run within this test.
    const std::pair<std::function<void()>, std::string> cases[] = {
        {[&] { Factory::interpolation1D("spline", x, y); },
         "unknown Interpolator1D type : spline\n" + list},
        // the name is judged before the data
        {[&] { Factory::interpolation1D("Spline", three, y); },
         "unknown Interpolator1D type : Spline\n" + list},
        {[&] { Factory::interpolation1D("linear", one, one); },
         "not enough points to interpolate: at least 2 required, 1 provided"},
        // fewer y than x values would be read past their end
        {[&] { Factory::interpolation1D("linear", three, y); }, "x size (3) is not same y size (2)"},
        {[&] { Factory::interpolation1D("cubicnaturalspline", x, three); },
         "x size (2) is not same y size (3)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failure(c.first), c.second);
}
