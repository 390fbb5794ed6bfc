/*
 * Pins down how the curve option enumerations turn into text and back, since callers may pick
 * interpolators, extrapolators and quote kinds by name. Tables of name and number are run in both
 * directions, so renumbering or respelling an option breaks a test. A refusal table then fixes the
 * exact wording of the errors, and a last test checks that a quote record copies by value. The
 * tests share no changing state and can run in any order.
 */
#include <selvarant/termstructures/interpolator1d.hpp>
#include "../failure.hpp"
#include <gtest/gtest.h>
#include <ql/errors.hpp>
#include <functional>
#include <sstream>

using namespace QuantLib;
using selvarant_test::failure;

namespace {

    // Goes through the type's stream operator, which throws for numbers outside the enumeration;
    // the refusal cases call it for that throw and drop the string.
    template <class T>
    std::string printed(T value) {
        std::ostringstream out;
        out << value;
        return out.str();
    }

    // The tail of the parser's message lists the keys in lower case and in enumeration order, so a
    // new interpolator has to be added here too.
    const std::string interpolatorList =
        "available - backwardflat, forwardflat, linear, loglinear, cubicnaturalspline, "
        "logcubicnaturalspline, monotoniccubicnaturalspline, monotoniclogcubicnaturalspline, "
        "krugercubic, krugerlogcubic, fritschbutlandcubic, fritschbutlandlogcubic, parabolic, "
        "logparabolic, monotonicparabolic, monotoniclogparabolic";

}

TEST(CurveOptionKinds, InterpolatorKeysAndNames) {
    const std::pair<std::string, int> named[] = {
        {"BackwardFlat", 1}, {"ForwardFlat", 2}, {"Linear", 3}, {"LogLinear", 4},
        {"CubicNaturalSpline", 5}, {"LogcubicNaturalSpline", 6},
        {"MonotonicCubicNaturalSpline", 7}, {"MonotonicLogCubicNaturalSpline", 8},
        {"KrugerCubic", 9}, {"KrugerlogCubic", 10}, {"FritschButlandCubic", 11},
        {"FritschButlandlogCubic", 12}, {"Parabolic", 13}, {"LogParabolic", 14},
        {"MonotonicParabolic", 15}, {"MonotonicLogParabolic", 16}};
    for (const auto& n : named) {
        EXPECT_EQ(printed(Interpolator1D::Type(n.second)), n.first);
        EXPECT_EQ(Interpolator1D::parse(n.first), n.second);
    }
    for (const char* key : {"linear", "LINEAR"})
        EXPECT_EQ(Interpolator1D::parse(key), Interpolator1D::Linear);
}

TEST(CurveOptionKinds, ExtrapolatorAndQuoteKeys) {
    const std::pair<std::string, int> extrapolators[] = {
        {"FlatForward", 1}, {"FlatSpot", 2}, {"SmithWilson", 3}};
    for (const auto& n : extrapolators) {
        EXPECT_EQ(printed(Extrapolator1D::Type(n.second)), n.first);
        EXPECT_EQ(Extrapolator1D::parse(n.first), n.second);
    }
    EXPECT_EQ(Extrapolator1D::parse("smithwilson"), Extrapolator1D::SmithWilson);
    // Quote kinds count from 0 while interpolators and extrapolators count from 1, so 0 is a
    // refused number only for the latter two.
    const std::pair<std::string, int> quotes[] = {{"cash", 0}, {"Swap", 1}, {"Bond", 2}};
    for (const auto& q : quotes)
        EXPECT_EQ(MarketCurveRate::parse(q.first), q.second);
}

TEST(CurveOptionKinds, Refusals) {
    // Only letter case is forgiven: blanks and hyphens are kept and echoed, so " linear" gives two
    // spaces after the colon. The numbers tried for printing lie just outside each range: 0 and 17
    // for interpolators, 0 and 4 for extrapolators.
    const std::pair<std::function<void()>, std::string> cases[] = {
        {[] { Interpolator1D::parse(" linear"); },
         "unknown Interpolator1D type :  linear\n" + interpolatorList},
        {[] { Interpolator1D::parse("cubic natural spline"); },
         "unknown Interpolator1D type : cubic natural spline\n" + interpolatorList},
        {[] { Interpolator1D::parse(""); }, "unknown Interpolator1D type : \n" + interpolatorList},
        {[] { Extrapolator1D::parse("smith-wilson"); },
         "unknown Extrapolator1D type : smith-wilson\navailable - flatforward, flatspot, smithwilson"},
        {[] { Extrapolator1D::parse(""); },
         "unknown Extrapolator1D type : \navailable - flatforward, flatspot, smithwilson"},
        {[] { MarketCurveRate::parse("deposit"); }, "unknown type : deposit"},
        {[] { MarketCurveRate::parse(""); }, "unknown type : "},
        {[] { printed(Interpolator1D::Type(0)); }, "unknown Interpolator1D (0)"},
        {[] { printed(Interpolator1D::Type(17)); }, "unknown Interpolator1D (17)"},
        {[] { printed(Extrapolator1D::Type(4)); }, "unknown Extrapolator1D (4)"},
        {[] { printed(Extrapolator1D::Type(0)); }, "unknown Extrapolator1D (0)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failure(c.first), c.second);
}

TEST(CurveOptionKinds, MarketCurveRateRecord) {
    MarketCurveRate r("3M", 0.02, MarketCurveRate::Swap);
    const MarketCurveRate copy = r;
    // Changing the source after the copy shows that the tenor text is not shared.
    r.tenor = "1Y";
    EXPECT_EQ(copy.tenor, "3M");
    EXPECT_EQ(copy.rate, 0.02);
    EXPECT_EQ(copy.rateType, MarketCurveRate::Swap);
}
