/*
 * Tests the bootstrap that turns deposit, swap and bond quotes into a yield curve, mainly by
 * rebuilding a pricing helper for each quote and asking the finished curve to reproduce it.
 * Further tests cover resampling the curve on other tenors, the order and wording of refusals, and
 * the agreement of the text, record and factory entry points. A market convention object travels
 * with the quotes and must suit their kinds: swaps and bonds each need their own class, while cash
 * quotes need only the common fields. Bootstrapping also moves QuantLib's global evaluation date,
 * which the refusal test resets between cases.
 */
#include <selvarant/factories/curve_factory.hpp>
#include <selvarant/marketconvension.hpp>
#include <selvarant/time/scheduleext.hpp>
#include "../failure.hpp"
#include <gtest/gtest.h>
#include <ql/currencies/asia.hpp>
#include <ql/errors.hpp>
#include <ql/quotes/simplequote.hpp>
#include <ql/settings.hpp>
#include <ql/termstructures/yield/bondhelpers.hpp>
#include <ql/termstructures/yield/ratehelpers.hpp>
#include <ql/time/calendars/nullcalendar.hpp>
#include <ql/time/daycounters/actual365fixed.hpp>
#include <boost/make_shared.hpp>
#include <functional>

using namespace QuantLib;
using selvarant_test::failure;

namespace {

    const Date today(15, January, 2021);

    // swaps settle at once on a calendar without holidays, so pillars fall on the tenors
    boost::shared_ptr<MarketConvension> swapConvention() {
        // Zero fixing days together with the null calendar make the floating leg start on the
        // evaluation date, in line with the settlement lag of 0 given to the convention below.
        const auto index = boost::make_shared<IborIndexExt>(
            "Test", 3 * Months, 0, KRWCurrency(), NullCalendar(), ModifiedFollowing, false,
            Actual365Fixed(), RelinkableHandle<YieldTermStructure>());
        return marketConvension::getMarketConvension_vanillaswap(
            NullCalendar(), Actual365Fixed(), ModifiedFollowing, 0, 3 * Months, index, "null");
    }

    boost::shared_ptr<MarketConvension> bondConvention() {
        // Bonds settle one day after the evaluation date, unlike the swaps above. The bond helper
        // in repricingError reads this lag and the coupon tenor back from the convention, so it
        // follows a change made here.
        return marketConvension::getMarketConvension_fixedbond(
            NullCalendar(), Actual365Fixed(), ModifiedFollowing, 1, 6 * Months, Compounded, "null");
    }

    // For a bond quote the rate is the annual coupon of a bond priced at par, not a yield or a
    // price.
    struct MarketQuote { Period tenor; Real rate; MarketCurveRate::Type type; };

    // the implied quote less the quote (for bonds the clean price less par, per unit of par),
    // for a helper built as the bootstrap builds it
    Real repricingError(const MarketQuote& q, const MarketConvension& c, const boost::shared_ptr<YieldTermStructure>& curve) {
        // The helper is local and prices against the finished curve, so the result does not depend
        // on state left over from the bootstrap.
        boost::shared_ptr<RateHelper> helper;
        if (q.type == MarketCurveRate::Cash) {
            helper = boost::make_shared<DepositRateHelper>(q.rate, q.tenor, 0, c.calendar,
                                                           c.businessDayConvention, false, c.dayCounter);
        } else if (q.type == MarketCurveRate::Swap) {
            // The reference cast throws std::bad_cast when a swap quote comes with another kind of
            // convention, so a wrongly paired set fails loudly. The bond branch relies on the same
            // behaviour.
            const auto& s = dynamic_cast<const MarketConvension_VanillaSwap&>(c);
            helper = boost::make_shared<SwapRateHelper>(q.rate, q.tenor, s.calendar, Quarterly,
                                                        s.businessDayConvention, s.dayCounter,
                                                        s.iborIndex);
        } else {
            const auto& b = dynamic_cast<const MarketConvension_FixedBond&>(c);
            // Coupon dates are generated backward from maturity, so an uneven period would fall at
            // the start. The tenors used here are whole years with six-month coupons, which divide
            // evenly.
            const Schedule schedule(today, c.calendar.advance(today, q.tenor, c.businessDayConvention),
                                    b.couponTenor, c.calendar, c.businessDayConvention,
                                    c.businessDayConvention, DateGeneration::Backward, false);
            helper = boost::make_shared<FixedRateBondHelper>(
                Handle<Quote>(boost::make_shared<SimpleQuote>(100.0)), b.settlementDays,
                100.0, schedule, std::vector<Rate>{q.rate}, c.dayCounter, c.businessDayConvention,
                100.0, today);
            // The helper receives a raw pointer and does not own the curve; the caller's shared
            // pointer keeps the curve alive during the call.
            helper->setTermStructure(curve.get());
            // Dividing by par puts bond errors on a scale like that of the rate errors: a clean
            // price of 100.00000001 gives 1e-10, the limit of the tolerance used below.
            return helper->impliedQuote() / 100.0 - 1.0;
        }
        helper->setTermStructure(curve.get());
        return helper->impliedQuote() - q.rate;
    }

    // Splits the quotes into the three parallel lists the bootstrap expects, which keeps their
    // lengths equal. An empty output list leaves the curve on its input tenors.
    boost::shared_ptr<YieldCurveExt> bootstrap(const std::vector<MarketQuote>& quotes,
                                               const boost::shared_ptr<MarketConvension>& c,
                                               Interpolator1D::Type i,
                                               std::vector<Period> output = {}) {
        std::vector<Period> periods;
        std::vector<Real> data;
        std::vector<MarketCurveRate::Type> types;
        for (const auto& q : quotes) {
            periods.push_back(q.tenor);
            data.push_back(q.rate);
            types.push_back(q.type);
        }
        return YieldCurveExt::bootstrapping(today, periods, data, types, i,
                                            Extrapolator1D::FlatForward, c, output);
    }

    // Shared short end of the curves: the swap and bond sets append their longer quotes to a copy
    // of this list. On its own it ends at six months, which sets the limit met in the sampling
    // test.
    const std::vector<MarketQuote> cash = {{1 * Months, 0.010, MarketCurveRate::Cash},
                                     {3 * Months, 0.012, MarketCurveRate::Cash},
                                     {6 * Months, 0.014, MarketCurveRate::Cash}};

}

TEST(Bootstrapping, CurvesRepriceTheirQuotes) {
    std::vector<MarketQuote> swaps = cash;
    // Rates rise with maturity, from 0.017 at one year to 0.035 at ten, so the bootstrap has to
    // solve for a sloped curve; a flat one could hide errors in the interpolation.
    for (Integer y : {1, 2, 3, 5, 7, 10})
        swaps.push_back({y * Years, 0.015 + 0.002 * y, MarketCurveRate::Swap});
    std::vector<MarketQuote> bonds = cash;
    for (Integer y : {1, 2, 3, 5})
        bonds.push_back({y * Years, 0.02 + 0.003 * y, MarketCurveRate::Bond});
    // Each quote set is paired with the convention class its longest quotes need. The plain index
    // convention is enough for the cash set, since deposits read only the calendar, roll rule and
    // day counter.
    const std::pair<std::vector<MarketQuote>, boost::shared_ptr<MarketConvension>> sets[] = {
        {cash, marketConvension::getMarketConvension_index("KTB", Handle<YieldTermStructure>())},
        {swaps, swapConvention()},
        {bonds, bondConvention()},
    };
    for (const auto& set : sets) {
        // One step interpolator, one linear and two cubics are tried. With a cubic, a later node
        // can change the curve between earlier nodes, so repricing the whole set after the build
        // is a stronger check than testing each quote as it is added.
        for (auto i : {Interpolator1D::Linear, Interpolator1D::BackwardFlat,
                       Interpolator1D::MonotonicCubicNaturalSpline, Interpolator1D::KrugerCubic}) {
            const auto curve = bootstrap(set.first, set.second, i);
            EXPECT_EQ(curve->compounding(), Compounded);
            EXPECT_EQ(curve->interpolator1DType(), i);
            for (const auto& q : set.first)
                EXPECT_NEAR(repricingError(q, *set.second, curve), 0.0, 1e-10)
                    << i << " " << q.tenor << " " << q.type;
        }
    }
}

TEST(Bootstrapping, SamplingTenors) {
    const auto c = marketConvension::getMarketConvension_index("null", Handle<YieldTermStructure>());
    const auto asInput = bootstrap(cash, c, Interpolator1D::Linear);
    // An output list with a single tenor has no effect: the curve keeps its input tenors and
    // values. Resampling shows from two tenors on.
    const auto oneOutput = bootstrap(cash, c, Interpolator1D::Linear, {2 * Months});
    EXPECT_EQ(oneOutput->periods(), asInput->periods());
    EXPECT_EQ(oneOutput->data(), asInput->data());
    const auto twoOutputs = bootstrap(cash, c, Interpolator1D::Linear, {2 * Months, 5 * Months});
    // A zero-length tenor is put in front of the requested ones, so the five-month value sits at
    // index 2 of the data below.
    EXPECT_EQ(twoOutputs->periods(), (std::vector<Period>{0 * Days, 2 * Months, 5 * Months}));
    // nodes follow the sampling list: out of order they fail in the curve's date check
    EXPECT_EQ(failure([&] { bootstrap(cash, c, Interpolator1D::Linear, {5 * Months, 2 * Months}); }),
              "dates not sorted: March 15th, 2021 passed after June 15th, 2021");
    EXPECT_EQ(twoOutputs->familyname(), "null");
    // Resampled nodes hold continuously compounded Actual/365 zero rates read off the curve on the
    // input tenors, although the curve reports annual compounding.
    EXPECT_NEAR(twoOutputs->data()[2], asInput->zeroRate(today + 5 * Months, Actual365Fixed(), Continuous).rate(), 1e-14);
    // sampling does not extrapolate
    EXPECT_EQ(failure([&] { bootstrap(cash, c, Interpolator1D::Linear, {1 * Months, 1 * Years}); }),
              "time (1) is past max curve time (0.49589)");
}

TEST(Bootstrapping, Refusals) {
    const auto index = marketConvension::getMarketConvension_index("null", Handle<YieldTermStructure>());
    const std::vector<Period> p = {3 * Months};
    const std::vector<Real> d = {0.01};
    const std::vector<MarketCurveRate::Type> t = {MarketCurveRate::Cash};
    // Returns a closure to be run later by the case loop. The inner lambda copies the arguments
    // because they are gone once this call returns.
    const auto call = [&](std::vector<Period> periods, std::vector<Real> data,
                          std::vector<MarketCurveRate::Type> types, int interpolation,
                          const boost::shared_ptr<MarketConvension>& c) {
        return [=] {
            // The reference date differs from today on purpose, so the end of the test can tell
            // which of the two dates the bootstrap left in the settings.
            YieldCurveExt::bootstrapping(Date(2, January, 2024), periods, data, types,
                                         Interpolator1D::Type(interpolation),
                                         Extrapolator1D::FlatForward, c, {});
        };
    };
    // Only the third kind is invalid, and the case using it also passes interpolator 0. The
    // expected message names the rate type, so kinds are checked before the interpolator.
    const auto badType = std::vector<MarketCurveRate::Type>{MarketCurveRate::Cash, MarketCurveRate::Cash,
                                                            MarketCurveRate::Type(5)};
    // Several cases break more than one rule, which fixes the order of the checks: an empty list
    // is reported as empty, not as a size mismatch.
    const std::pair<std::function<void()>, std::string> cases[] = {
        {call({}, d, t, 3, index), "periods is empty"},
        {call(p, d, {}, 3, index), "rateType is empty"},
        {call(p, {}, t, 3, index), "data is empty"},
        {call({3 * Months, 6 * Months}, d, t, 3, index), "peoriods, rateTypes, data must be same size"},
        {call(p, d, {MarketCurveRate::Cash, MarketCurveRate::Cash}, 3, index),
         "peoriods, rateTypes, data must be same size"},
        {call(p, d, {MarketCurveRate::Swap}, 3, index), "MarketConvension_VanillaSwap is required"},
        {call(p, d, {MarketCurveRate::Bond}, 3, swapConvention()), "MarketConvension_FixedBond is required"},
        {call({1 * Months, 3 * Months, 6 * Months}, {0.01, 0.01, 0.01}, badType, 0, index),
         "unknown rateType : 5"},
        {call(p, d, t, 0, index), "unknown Interpolator1D (0)"},
        {call(p, d, t, 17, index), "unknown Interpolator1D (17)"},
        {[] {
             // The deposit at 3M suits the convention found for "ktb", so the refusal comes from
             // the swap quote at 6M. The kind is tested per quote, not once for the list.
             YieldCurveExt::bootstrapping(today, {"3M", "6M"}, {0.01, 0.02},
                                          {MarketCurveRate::Cash, MarketCurveRate::Swap},
                                          Interpolator1D::Linear, Extrapolator1D::FlatForward,
                                          "ktb", {});
         },
         "MarketConvension_VanillaSwap is required"},
        {[] {
             YieldCurveExt::bootstrapping(today,
                                          {{"3M", 0.01, MarketCurveRate::Cash},
                                           {"1Y", 0.02, MarketCurveRate::Bond}},
                                          Interpolator1D::Linear, Extrapolator1D::FlatForward,
                                          "ktb", {});
         },
         "MarketConvension_FixedBond is required"},
        {[] {
             // The factory compares tenors with kinds first and kinds with quotes second. Here one
             // kind meets two tenors and two quotes, and the first comparison is the one reported.
             YieldCurveFactory::bootstrapping_generic(
                 today, {"3M", "6M"}, {"cash"}, {0.01, 0.02}, Interpolator1D::Linear,
                 boost::make_shared<FlatSpotExtrapolation>(), bondConvention());
         },
         "tenors num is not equal to rateTypes num"},
        {[] {
             YieldCurveFactory::bootstrapping_generic(
                 today, {"3M", "6M"}, {"cash", "cash"}, {0.01}, Interpolator1D::Linear,
                 boost::make_shared<FlatSpotExtrapolation>(), bondConvention());
         },
         "rateTypes num is not equal to quotes num"},
        {[] {
             YieldCurveFactory::bootstrapping_generic(
                 today, {"3M"}, {"depo"}, {0.01}, Interpolator1D::Linear,
                 boost::make_shared<FlatSpotExtrapolation>(), bondConvention());
         },
         "unknown type : depo"},
        // each tenor is read before its kind
        {[] {
             YieldCurveFactory::bootstrapping_generic(
                 today, {"3X"}, {"depo"}, {0.01}, Interpolator1D::Linear,
                 boost::make_shared<FlatSpotExtrapolation>(), bondConvention());
         },
         "unknown '3X' unit"},
    };
    for (const auto& c : cases) {
        // The setting is global and keeps whatever the previous case left, such as 2 January 2024
        // from the closures built by call, so it is reset before each case.
        Settings::instance().evaluationDate() = today;
        EXPECT_EQ(failure(c.first), c.second);
    }
    // the evaluation date is set before any check and left there
    EXPECT_EQ(Settings::instance().evaluationDate(), today);
    Settings::instance().evaluationDate() = today;
    // The message is ignored; the call is made for its side effect. It fails on empty data, yet
    // the evaluation date has already moved.
    failure(call(p, {}, t, 3, index));
    EXPECT_EQ(Settings::instance().evaluationDate(), Date(2, January, 2024));
}

TEST(Bootstrapping, TextAndRecordFormsAndTheFactory) {
    // The lower-case "3m" shows that tenor units are read without regard to case.
    const std::vector<MarketCurveRate> records = {{"1M", 0.010, MarketCurveRate::Cash},
                                                  {"3m", 0.012, MarketCurveRate::Cash},
                                                  {"6M", 0.014, MarketCurveRate::Cash}};
    const auto fromRecords = YieldCurveExt::bootstrapping(
        today, records, Interpolator1D::Linear, Extrapolator1D::SmithWilson, "KTB", {});
    const auto fromPeriods = bootstrap(
        cash, marketConvension::getMarketConvension_index("KTB", Handle<YieldTermStructure>()),
        Interpolator1D::Linear);
    // The two curves use different extrapolators, so exact equality also shows that the
    // extrapolator has no influence on the bootstrapped node values.
    EXPECT_EQ(fromRecords->data(), fromPeriods->data());
    EXPECT_EQ(fromRecords->smithwilson_alpha(), 0.14);

    // The factory takes an extrapolation object instead of a kind, so the curve must derive both
    // its reported kind and its parameters from that object.
    const auto sw = boost::make_shared<SmithWilsonExtrapolation>(0.2, 0.03);
    const auto generic = YieldCurveFactory::bootstrapping_generic(
        today, {"1M", "3M", "6M"}, {"CASH", "Cash", "cash"}, {0.010, 0.012, 0.014},
        Interpolator1D::Linear, sw, swapConvention());
    EXPECT_EQ(generic->smithwilson_alpha(), 0.2);
    EXPECT_EQ(generic->smithwilson_ufr(), 0.03);
    EXPECT_EQ(generic->extrapolator1DType(), Extrapolator1D::SmithWilson);
    // The last quote is at six months, so this date lies deep in the extrapolated part.
    EXPECT_GT(generic->discount(today + 30 * Years), 0.0);
}
