/*
 * Checks the CCP swap curve bootstrap from the outside: curves are built from parallel lists of
 * tenors, kinds and quotes, and their discount factors are put back into the par swap equation to
 * recover the quotes. Further tests cover extrapolation past the last node, how a record's
 * position decides its role, and which message a refused input gives. The tests share constant
 * market data, but each builds its own curves.
 */
#include <selvarant/factories/curve_factory.hpp>
#include "../failure.hpp"
#include <gtest/gtest.h>
#include <ql/errors.hpp>
#include <ql/time/calendars/southkorea.hpp>
#include <ql/time/daycounters/actual365fixed.hpp>
#include <boost/make_shared.hpp>
#include <cmath>
#include <functional>

using namespace QuantLib;
using selvarant_test::failure;

namespace {

    // A Friday, so the next business day is Monday 18 January and curves with and without
    // settlement start three days apart.
    const Date friday(15, January, 2021);
    const std::vector<std::string> tenors = {"1D", "3M", "6M", "9M", "1Y", "2Y", "3Y", "5Y"};
    // The first two records are cash and the rest swaps, which the k < 2 tests below rely on. The
    // mixed case must make no difference.
    const std::vector<std::string> kinds = {"CASH", "cash", "SWAP", "SWAP", "SWAP", "SWAP", "SWAP", "swap"};
    const std::vector<Real> quotes = {0.0100, 0.0110, 0.0118, 0.0123, 0.0127, 0.0140, 0.0150, 0.0162};

    boost::shared_ptr<BootstrapYieldCurveCCPExt>
    ccp(bool forSettlement, const boost::shared_ptr<Extrapolation>& e =
                                boost::make_shared<FlatForwardExtrapolation>()) {
        return YieldCurveFactory::bootstrapping_ccp(friday, tenors, kinds, quotes,
                                                    Interpolator1D::Linear, e, "IRSKRW_KRCCP",
                                                    forSettlement);
    }

}

TEST(CcpBootstrap, CurveRepricesItsParRates) {
    const SouthKorea krx(SouthKorea::KRX);
    const Actual365Fixed dc;
    for (bool forSettlement : {false, true}) {
        const auto curve = ccp(forSettlement);
        const Date s = forSettlement ? Date(18, January, 2021) : friday;
        EXPECT_EQ(curve->referenceDate(), s);
        // Nodes are quarterly: 5 years give 20 quarters, plus node 0 for the first record. The
        // assertion stops the test before periods()[20] could be read out of range.
        ASSERT_EQ(curve->periods().size(), 21u);
        EXPECT_EQ(curve->periods()[20], 60 * Months);
        EXPECT_EQ(curve->data()[0], 0.0100);
        EXPECT_EQ(curve->compounding(), Continuous);

        // record times: cash from the trade date, swaps from settlement
        const Period recordPeriods[] = {1 * Days, 3 * Months, 6 * Months, 9 * Months,
                                        1 * Years, 2 * Years, 3 * Years, 5 * Years};
        std::vector<Time> x;
        for (Size k = 0; k < tenors.size(); ++k) {
            const Date from = k < 2 ? friday : s;
            x.push_back(dc.yearFraction(from, krx.advance(from, recordPeriods[k], ModifiedFollowing)));
        }
        // Takes the segment ending at the first record time not before t, or the last segment if
        // there is none, and interpolates the quotes linearly. At 27 months, a quarter of the way
        // from 2Y to 3Y, the rate is about 0.0140 + 0.25 * 0.0010 = 0.01425.
        const auto parRate = [&](Time t) {
            Size k = 1;
            while (k + 1 < x.size() && x[k] < t)
                ++k;
            return quotes[k - 1] + (quotes[k] - quotes[k - 1]) * (t - x[k - 1]) / (x[k] - x[k - 1]);
        };
        Real annuity = 0.0;
        Time previous = 0.0;
        for (Integer j = 1; j <= 20; ++j) {
            const Date d = krx.advance(s, 3 * j * Months, ModifiedFollowing);
            const Time t = dc.yearFraction(s, d);
            const DiscountFactor P = curve->discount(d);
            // Comes before the check because the par equation S * annuity = 1 - P counts the
            // current quarter's payment too.
            annuity += P * (t - previous);
            previous = t;
            // The first quarter takes the second quote directly. With settlement, t runs from
            // Monday but x[1] from Friday, so interpolating could give a slightly different rate.
            const Rate S = j == 1 ? quotes[1] : parRate(t);
            EXPECT_NEAR((1.0 - P) / annuity, S, 1e-10) << j << " " << forSettlement;
        }
    }
}

TEST(CcpBootstrap, ExtrapolationAndNodeCounts) {
    const auto sw = boost::make_shared<SmithWilsonExtrapolation>(0.1, 0.04);
    const auto curve = ccp(false, sw);
    EXPECT_EQ(curve->smithwilson_alpha(), 0.1);
    // the caller's object is not calibrated by the curve
    EXPECT_EQ(sw->nodeCount(), 0u);
    EXPECT_GT(curve->discount(curve->maxDate() + 5 * Years), 0.0);
    curve->set_smithwilson_parameter(0.2, 0.04);
    EXPECT_EQ(curve->smithwilson_alpha(), 0.2);
    EXPECT_EQ(sw->alpha(), 0.1);

    std::vector<MarketCurveRate> records;
    for (Size k = 0; k < tenors.size(); ++k)
        records.emplace_back(tenors[k], quotes[k], k < 2 ? MarketCurveRate::Cash : MarketCurveRate::Swap);
    const auto bare = BootstrapYieldCurveCCPExt::bootstrapping_ccp(
        friday, records, Interpolator1D::Linear, Extrapolator1D::FlatForward, "IRSKRW_KRCCP", false);
    // This curve got its extrapolation only as an enum value and must refuse a date past its end,
    // unlike the curve above. Any text but "no failure" passes.
    EXPECT_NE(failure([&] { bare->discount(bare->maxDate() + 5 * Years); }), "no failure");

    // a last tenor of 0Y cannot mature after the records before it
    records.erase(records.begin() + 3, records.end());
    records[2].tenor = "0Y";
    EXPECT_EQ(failure([&] {
                  BootstrapYieldCurveCCPExt::bootstrapping_ccp(
                      friday, records, Interpolator1D::Linear, Extrapolator1D::FlatForward,
                      "IRSKRW_KRCCP", false);
              }),
              "market curve rates must be in increasing maturity: 0Y (rate 3) does not mature after 3M");
}

TEST(CcpBootstrap, RecordRoles) {
    // the first quarter takes the second record's rate whatever its tenor;
    // the last record's number of years gives the number of quarters
    struct Case { std::vector<std::string> tenors; Size nodes; };
    // 10Y gives 10 * 4 + 1 = 41 nodes and 5Y gives 5 * 4 + 1 = 21. The first row has no 3M record,
    // so its 6M rate serves the first quarter.
    const Case cases[] = {
        {{"1D", "6M", "1Y", "2Y", "10Y"}, 41},
        {{"1D", "3M", "6M", "1Y", "5Y"}, 21},
    };
    const std::vector<std::string> types = {"CASH", "CASH", "SWAP", "SWAP", "SWAP"};
    const std::vector<Real> rates = {0.0100, 0.0130, 0.0140, 0.0150, 0.0170};
    const SouthKorea krx(SouthKorea::KRX);
    for (const auto& c : cases) {
        const auto curve = YieldCurveFactory::bootstrapping_ccp(
            friday, c.tenors, types, rates, Interpolator1D::Linear,
            boost::make_shared<FlatForwardExtrapolation>(), "IRSKRW_KRCCP", false);
        ASSERT_EQ(curve->periods().size(), c.nodes) << c.tenors.back();
        EXPECT_EQ(curve->data()[0], rates[0]);
        const Date first = krx.advance(friday, 3 * Months, ModifiedFollowing);
        // 15 January to 15 April is 90 days, so tau = 90 / 365 = 0.24658 and the discount factor
        // is 1 / (1 + 0.24658 * 0.0130), about 0.99680.
        const Time tau = Actual365Fixed().yearFraction(friday, first);
        EXPECT_NEAR(curve->discount(first), 1.0 / (1.0 + tau * rates[1]), 1e-15) << c.tenors.back();
    }
}

TEST(CcpBootstrap, Refusals) {
    const auto flat = boost::make_shared<FlatForwardExtrapolation>();
    const auto call = [&](std::vector<std::string> t, std::vector<std::string> k, std::vector<Real> q,
                          boost::shared_ptr<Extrapolation> e = boost::make_shared<FlatForwardExtrapolation>()) {
        // Captures by copy, since the closure runs after call has returned and its parameters are
        // gone.
        return [=] {
            YieldCurveFactory::bootstrapping_ccp(friday, t, k, q, Interpolator1D::Linear, e,
                                                 "IRSKRW_KRCCP", false);
        };
    };
    // Some rows hold two errors to pin which one is reported first. In the row with quotes 0.3 and
    // 0.9, the 2Y rate times the annuity of the first seven quarters exceeds 1, so 1 - S * annuity
    // turns negative at node 2 * 4 = 8; 15 January 2023 is a Sunday, which moves that date to the
    // 16th. The last row is the accepted control.
    const std::pair<std::function<void()>, std::string> cases[] = {
        {call({"1D", "3M"}, {"CASH"}, {0.01, 0.01}), "tenors num is not equal to rateTypes num"},
        {call({"1D", "3M", "1Y"}, {"CASH", "CASH", "SWAP"}, {0.01, 0.01}),
         "rateTypes num is not equal to quotes num"},
        {call({"1D", "3M"}, {"CASH", "deposit"}, {0.01, 0.01}), "unknown type : deposit"},
        // kinds are read before any tenor, and the last tenor before the others
        {call({"1D", "3X"}, {"CASH", "deposit"}, {0.01, 0.01}), "unknown type : deposit"},
        {call({"1D", "2X", "1X"}, {"CASH", "CASH", "SWAP"}, {0.01, 0.01, 0.01}), "unknown '1X' unit"},
        {call({}, {}, {}), "no market curve rates given"},
        {call({"1Y"}, {"SWAP"}, {0.01}), "not enough points to interpolate: at least 2 required, 1 provided"},
        {call({"1D", "3M", "1Y", "6M", "2Y"}, {"CASH", "CASH", "SWAP", "SWAP", "SWAP"},
              {0.01, 0.01, 0.012, 0.011, 0.013}),
         "market curve rates must be in increasing maturity: 6M (rate 4) does not mature after 1Y"},
        {call({"1D", "3M", "1Y", "2Y"}, {"CASH", "CASH", "SWAP", "SWAP"}, {0.01, 0.01, 0.3, 0.9}),
         "discount factor at node 8 (2023-01-16) is not positive: "},
        {call({"1D", "3M", "1Y"}, {"CASH", "CASH", "SWAP"}, {0.01, 0.01, 0.012},
              boost::shared_ptr<Extrapolation>()),
         "Boost assertion failed: px != 0"},
        {call({"1D", "3M", "18M"}, {"CASH", "CASH", "SWAP"}, {0.01, 0.01, 0.012}),
         "interpolation range is ["},
        {call({"1D", "3M", "1Y"}, {"CASH", "CASH", "SWAP"}, {0.01, 0.01, 0.012}) , "no failure"},
    };
    for (const auto& c : cases) {
        const std::string message = failure(c.first);
        // Compares only the start, since some messages go on with computed numbers. A message
        // shorter than the expected text still fails.
        EXPECT_EQ(message.substr(0, c.second.size()), c.second) << message;
    }
}
