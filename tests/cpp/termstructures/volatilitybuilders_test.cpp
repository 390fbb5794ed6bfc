/*
 * Checks the builders that turn volatilities plus a market family name, or explicit conventions,
 * into QuantLib volatility structures. One variance curve is built from tenor texts, from periods
 * and from dates, and the variances must agree exactly, which ties the builder's tenor rolling to
 * the family's calendar. Refusals run through a local helper that turns an exception into its
 * message.
 */
#include <selvarant/termstructures/volatilitybuilders.hpp>
#include <gtest/gtest.h>
#include <ql/errors.hpp>
#include <ql/time/calendars/southkorea.hpp>
#include <ql/time/calendars/target.hpp>
#include <ql/time/daycounters/actual365fixed.hpp>
#include <functional>

using namespace QuantLib;

namespace {

    // Returns the exception's text, or a fixed phrase when nothing is thrown, so a missing refusal
    // shows up as a wrong message. Anything not derived from std::exception passes through.
    std::string failure(const std::function<void()>& f) {
        try {
            f();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "no failure";
    }

    const Date today(15, January, 2021);
    const std::vector<Volatility> vols = {0.20, 0.22};

}

TEST(VolatilityBuilders, ConstantVol) {
    const auto byFamily = MakeBlackConstantVol(today, 0.2, "ktb");
    EXPECT_EQ(byFamily->calendar(), SouthKorea(SouthKorea::KRX));
    EXPECT_EQ(byFamily->dayCounter(), Actual365Fixed());
    EXPECT_EQ(MakeBlackConstantVol(today, 0.2, TARGET(), Actual365Fixed())->blackVol(1.0, 100.0), 0.2);
}

TEST(VolatilityBuilders, VarianceCurveFromTenorsTextsAndDates) {
    const SouthKorea krx(SouthKorea::KRX);
    // Repeats by hand the roll expected for the KTB family, so the curve built from dates has the
    // same nodes as the two built from tenors.
    const std::vector<Date> dates = {krx.advance(today, 1 * Years, ModifiedFollowing),
                                     krx.advance(today, 2 * Years, ModifiedFollowing)};
    // The three curves name different interpolators, yet the exact comparison below demands equal
    // variances, so the choice must not alter the result here.
    const auto fromTexts = MakeBlackVarianceCurve(today, std::vector<std::string>{"1Y", "2Y"}, vols,
                                                  Interpolator1D::BackwardFlat, "KTB", false);
    const auto fromPeriods = MakeBlackVarianceCurve(today, std::vector<Period>{1 * Years, 2 * Years},
                                                    vols, Interpolator1D::MonotonicLogParabolic,
                                                    "KTB", false);
    const auto fromDates = MakeBlackVarianceCurve(today, dates, vols, Interpolator1D::Linear,
                                                  Actual365Fixed(), false);
    EXPECT_EQ(fromTexts->maxDate(), dates.back());
    // The times fall before the first node, between the nodes and just inside the last one: 15
    // January 2023 is a Sunday, so the two-year node rolls forward and 2.0 needs no extrapolation.
    for (Time t : {0.5, 1.5, 2.0})
        for (const auto& other : {fromPeriods, fromDates})
            EXPECT_EQ(fromTexts->blackVariance(t, 100.0), other->blackVariance(t, 100.0));
}

TEST(VolatilityBuilders, Surface) {
    const Matrix m(2, 2, 0.2);
    const auto surface = MakeBlackVarianceSurface(today, std::vector<std::string>{"6M", "1Y"},
                                                  {90.0, 110.0}, m, "null");
    // With one volatility everywhere, variance grows linearly in time, so interpolating it gives
    // 0.04 * 0.75 = 0.03 and the volatility comes back as 0.2 up to rounding.
    EXPECT_NEAR(surface->blackVol(0.75, 100.0), 0.2, 1e-15);
    const auto byDates = MakeBlackVarianceSurface(today, {today + 6 * Months, today + 1 * Years},
                                                  {90.0, 110.0}, m, Actual365Fixed());
    // The overload taking dates is given no calendar, so the surface holds an empty one and asking
    // for its name throws.
    EXPECT_EQ(failure([&] { byDates->calendar().name(); }), "no calendar implementation provided");
}

TEST(VolatilityBuilders, Refusals) {
    const std::pair<std::function<void()>, std::string> cases[] = {
        {[] { MakeBlackVarianceCurve(today, std::vector<Period>{1 * Years, 2 * Years}, vols,
                                     Interpolator1D::Type(17), "KTB", false); },
         "unknown Interpolator1D (17)"},
        {[] { MakeBlackConstantVol(today, 0.2, "KRW"); },
         "unknown familyname :KRW\n available - irskrw_krccp, irsusd(testing)"},
        {[] { MakeBlackVarianceCurve(today, std::vector<std::string>{"1Y", "2X"}, vols,
                                     Interpolator1D::Linear, "KTB", false); },
         "unknown '2X' unit"},
        {[] { MakeBlackVarianceSurface(today, std::vector<Period>{1 * Years}, {90.0, 110.0},
                                       Matrix(2, 2, 0.2), "null"); },
         "mismatch between date vector and vol matrix colums"},
    };
    for (const auto& c : cases) {
        const std::string message = failure(c.first);
        // Only the start of the message has to match, so text after the expected part is accepted;
        // the full message is printed when the check fails.
        EXPECT_EQ(message.substr(0, c.second.size()), c.second) << message;
    }
}
