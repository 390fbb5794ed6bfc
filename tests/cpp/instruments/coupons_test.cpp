#include "../evolver/samplefile.hpp"
#include "../failure.hpp"
#include <selvarant/evolver/scenarioresultreader.hpp>
#include <selvarant/indexes/indexmc.hpp>
#include <selvarant/instruments/items/accrualcoupons.hpp>
#include <selvarant/instruments/items/compositecoupons.hpp>
#include <selvarant/instruments/items/fixingcoupons.hpp>
#include <selvarant/instruments/items/locationhelper.hpp>
#include <selvarant/instruments/items/mathexpressioncouponmc.hpp>
#include <selvarant/instruments/items/payoffmc.hpp>
#include <selvarant/time/timedategrid.hpp>
#include <gtest/gtest.h>
#include <ql/indexes/indexmanager.hpp>
#include <ql/settings.hpp>
#include <ql/time/calendars/nullcalendar.hpp>
#include <ql/time/calendars/target.hpp>
#include <ql/time/daycounters/actual360.hpp>
#include <ql/time/daycounters/actual365fixed.hpp>
#include <ql/time/daycounters/actualactual.hpp>
#include <ql/time/daycounters/thirty360.hpp>
#include <cmath>
#include <sstream>

using namespace selvarant_test;

namespace {

    const Date ref(15, January, 2024);
    const TimeDateGrid_Equal grid(ref, 1, 4);
    const DayCounter isda = ActualActual(ActualActual::ISDA);

    //! holds while the payoff is above a level
    class Above : public ConditionMC {
      public:
        Above(boost::shared_ptr<PayoffMC> payoff, Real level) : payoff_(std::move(payoff)), level_(level) {}
        void setLocation(const LocationHelper& location) const override { payoff_->setLocation(location); }
        std::vector<std::string> index_names() const override { return {}; }
        std::vector<std::string> model_names() const override { return {}; }
        std::string name() const override { return "above"; }
        bool check(const ScenarioPath& path) const override { return store(payoff_->calc_payoff(path) > level_); }
        bool check(const Date& date) const override { return store(payoff_->calc_payoff(date) > level_); }

      private:
        boost::shared_ptr<PayoffMC> payoff_;
        Real level_;
    };

    //! the accumulating coupon leaves its accrued rate to the coupons built on it
    class Accumulate : public AccumulateCouponMC {
      public:
        using AccumulateCouponMC::AccumulateCouponMC;
        Real accruedRate() const override { return 0.0; }
    };

    class Compound : public CompoundCouponMC {
      public:
        using CompoundCouponMC::CompoundCouponMC;
        Real accruedRate() const override { return 0.0; }
    };

    class Coupons : public ::testing::Test {
      protected:
        void SetUp() override { Settings::instance().evaluationDate() = ref; }
        void TearDown() override { IndexManager::instance().clearHistories(); }

        //! scenario s bound to the file, with the coupon bound the same way
        ScenarioPath bound(const CouponMC& coupon, Size s) const {
            coupon.setLocation(LocationHelper(reader.location_map(), reader.timeGrid(), NullCalendar()));
            return ScenarioPath(s, reader.assetNum(), reader.multiPath_ptr(s), reader.timeGrid());
        }
        //! the stored value of an asset at a date, linear in Actual/Actual (ISDA) years between node dates
        static Real stored(Size s, Size asset, const Date& d) {
            const std::vector<Date>& dates = grid.dates();
            if (d >= dates.back())
                return SampleFile::value(s, asset, grid.size() - 1);
            Size k = 0;
            while (dates[k + 1] <= d)
                ++k;
            const Real w = isda.yearFraction(dates[k], d) / isda.yearFraction(dates[k], dates[k + 1]);
            return (1 - w) * SampleFile::value(s, asset, k) + w * SampleFile::value(s, asset, k + 1);
        }

        SavedSettings saved;
        ScratchDir dir;
        const std::string file = dir.file("result.npz");
        const ScenarioResultReader reader = (SampleFile().write(file, grid), ScenarioResultReader(file));
        const boost::shared_ptr<IndexPayoffMC> asset = boost::make_shared<IndexPayoffMC>("ASSET1");
        const boost::shared_ptr<IndexPayoffMC> hw = boost::make_shared<IndexPayoffMC>("hw");
    };

    //! a return coupon without dates of its own: the base's behaviour
    boost::shared_ptr<ReturnCouponMC> plain(const Date& payment, const boost::shared_ptr<PayoffMC>& payoff) {
        return boost::make_shared<ReturnCouponMC>(payment, 1.0, payment, payoff, NullCalendar(), Actual365Fixed());
    }

}

TEST_F(Coupons, ResultsOfTheBase) {
    const auto c = plain(ref + 100, asset);
    EXPECT_EQ(c->resultNames(), (std::vector<std::string>{"calculated_value", "amount", "npv", "discount"}));
    for (const char* name : {"calculated_value", "amount", "pv", "NPV", "discount"})
        EXPECT_EQ(c->get_result_value(name), 0.0) << name;
    EXPECT_EQ(c->get_result_value("price"), Null<Real>());
    EXPECT_TRUE(c->get_result_arr("pv").empty());

    c->accumulate_results(2.0, 0.5);
    EXPECT_EQ(c->amount(), 2.0);
    EXPECT_EQ(c->pv(), 1.0);
    EXPECT_EQ(c->get_result_value("discount"), 0.5);
    c->accumulate_results(4.0, 0.25);
    c->calculate_results();
    EXPECT_EQ(c->amount(), 3.0);
    EXPECT_EQ(c->pv(), 1.0);
    EXPECT_EQ(c->accumulate_amounts(), (std::vector<Real>{2.0, 4.0}));
    EXPECT_EQ(c->accumulate_discounts(), (std::vector<Real>{0.5, 0.25}));
    c->clear_results();
    EXPECT_EQ(c->pv(), 1.0);
    c->calculate_results();
    EXPECT_TRUE(std::isnan(c->amount()) && std::isnan(c->pv()));

    EXPECT_NEAR(plain(ref - 30, asset)->fraction_from_evaluationDate(), isda.yearFraction(ref, ref - 30), 1e-15);
    EXPECT_LT(plain(ref - 30, asset)->fraction_from_evaluationDate(), 0.0);
}

TEST_F(Coupons, PaymentPlacementCountsFromTheGridStart) {
    // an evaluation date after the grid's start must not shift the payment onto another node: a payment on node
    // k's date is at node k's time
    Settings::instance().evaluationDate() = ref + 20;
    for (Size k = 1; k < grid.size(); ++k) {
        const auto c = plain(grid.date_at(k), asset);
        bound(*c, 0);
        EXPECT_EQ(c->dateMCHelper().date, grid.date_at(k));
        EXPECT_EQ(c->dateMCHelper().time, grid[k]);
    }
    const auto early = plain(ref - 10, asset);
    bound(*early, 0);
    EXPECT_EQ(early->dateMCHelper().time, isda.yearFraction(ref, ref - 10));
}

TEST_F(Coupons, RefusedBeforeBinding) {
    const ScenarioPath path(0, reader.assetNum(), reader.multiPath_ptr(0), reader.timeGrid());
    const auto c = plain(ref + 10, asset);
    EXPECT_EQ(failure([&] { c->calculate_path(path); }),
              "coupon paying on 2024-01-25 is evaluated before it is bound to a scenario file");
    // a failed binding leaves the coupon unbound
    const auto missing = plain(ref + 10, boost::make_shared<IndexPayoffMC>("cd91"));
    EXPECT_EQ(failure([&] { bound(*missing, 0); }), "index does not exist in scenario - cd91");
    EXPECT_NE(failure([&] { missing->calculate_path(path); }), "no failure");
}

TEST_F(Coupons, FloatingRateOnThePath) {
    const Calendar cal = TARGET();
    const DayCounter dc = Actual360();
    struct Case {
        Date start, end;
        Natural fixingDays;
        bool inArrears;
        Real gearing, spread;
    };
    const Date monday(5, February, 2024);
    for (const Case& k : {Case{monday, monday + 91, 2, false, 1.0, 0.0},
                          Case{monday, monday + 91, 2, true, 0.5, 0.01},
                          Case{grid.date_at(2), grid.date_at(3), 0, false, -1.0, 0.002},
                          Case{Date(10, October, 2024), Date(10, January, 2025), 1, true, 2.0, 0.0}}) {
        const FloatingRateCouponMC c(k.end, 1e6, k.fixingDays, asset, k.start, k.end, cal, dc, k.gearing, k.spread,
                                     k.inArrears);
        const Date fixing = cal.advance(k.inArrears ? k.end : k.start, -Integer(k.fixingDays), Days, Preceding);
        EXPECT_EQ(c.fixingDate(), fixing);
        for (Size s = 0; s < 3; ++s) {
            const ScenarioPath path = bound(c, s);
            const Real expected = 1e6 * dc.yearFraction(k.start, k.end) * (k.gearing * stored(s, 1, fixing) + k.spread);
            EXPECT_NEAR(c.calculate_path(path), expected, 1e-12 * std::fabs(expected)) << fixing;
            EXPECT_EQ(c.get_result_value("calculated_value"), c.calculate_path(path));
        }
    }
    // fixed after the grid's last node: no node holds the fixing
    const FloatingRateCouponMC late(Date(10, March, 2025), 1e6, 1, asset, Date(10, December, 2024),
                                    Date(10, March, 2025), cal, dc, 2.0, 0.0, true);
    EXPECT_EQ(failure([&] { late.calculate_path(bound(late, 0)); }),
              "date 2025-03-07 is past the grid's last date (2025-01-15)");
    // two business days before a Monday is the Thursday before
    const FloatingRateCouponMC thursday(monday + 91, 100.0, 2, asset, monday, monday + 91, cal, dc);
    EXPECT_EQ(thursday.fixingDate(), Date(1, February, 2024));
    EXPECT_EQ(thursday.index_names(), std::vector<std::string>{"ASSET1"});
}

TEST_F(Coupons, FloatingRateFixingFromHistoryReadAgainAfterEveryBinding) {
    const boost::shared_ptr<IndexPayoffMC> cd = boost::make_shared<IndexPayoffMC>("Asset1");
    const Date start(8, January, 2024), end(8, April, 2024);
    const FloatingRateCouponMC c(end, 100.0, 1, cd, start, end, TARGET(), Actual365Fixed(), 1.0, 0.001);
    const Date fixing(5, January, 2024);
    const std::string missing =
        "the floating-rate coupon paying on 2024-04-08, read from the history: Missing Asset1 fixing for 2024-01-05";
    EXPECT_EQ(failure([&] { c.calculate_path(bound(c, 0)); }), missing);

    const Time tau = Actual365Fixed().yearFraction(start, end);
    cd->indexMC->addFixing(fixing, 0.031);
    EXPECT_NEAR(c.calculate_path(bound(c, 1)), 100.0 * tau * (0.031 + 0.001), 1e-13);
    // a fixing changed in the history is read by the next binding
    cd->indexMC->addFixing(fixing, 0.029, true);
    EXPECT_NEAR(c.calculate_path(bound(c, 1)), 100.0 * tau * (0.029 + 0.001), 1e-13);
    // a binding that lacks the fixing refuses the coupon's value instead of reusing the last one
    IndexManager::instance().clearHistories();
    EXPECT_EQ(failure([&] { c.calculate_path(bound(c, 1)); }), missing);
    // paid by the evaluation date, the coupon is bound without its fixing; valued, it amounts to what the fixing
    // gives, never to a missing fixing taken as 0
    for (const Date& evaluation : {end, end + 1, end + 400}) {
        Settings::instance().evaluationDate() = evaluation;
        EXPECT_EQ(failure([&] { bound(c, 1); }), "no failure") << evaluation;
        EXPECT_EQ(failure([&] { c.calculate_path(bound(c, 1)); }), missing);
    }
    cd->indexMC->addFixing(fixing, 0.031);
    EXPECT_NEAR(c.calculate_path(bound(c, 1)), 100.0 * tau * (0.031 + 0.001), 1e-13);
    // on the fixing date, the fixing is the history's where it holds that day, else the file's, which does not
    // hold that date; before it, the file's
    Settings::instance().evaluationDate() = fixing;
    EXPECT_NEAR(c.calculate_path(bound(c, 1)), 100.0 * tau * (0.031 + 0.001), 1e-13);
    IndexManager::instance().clearHistories();
    EXPECT_EQ(failure([&] { bound(c, 1); }), "date 2024-01-05 is before the grid's first date (2024-01-15)");
    cd->indexMC->addFixing(fixing, 0.031);
    Settings::instance().evaluationDate() = fixing - 1;
    EXPECT_EQ(failure([&] { bound(c, 1); }), "date 2024-01-05 is before the grid's first date (2024-01-15)");
}

TEST_F(Coupons, FloatingRateAccruedRate) {
    const boost::shared_ptr<IndexPayoffMC> cd = boost::make_shared<IndexPayoffMC>("cd");
    const Date start(15, January, 2024), end(15, April, 2024), pay(17, April, 2024);
    const DayCounter dc = Thirty360(Thirty360::BondBasis);
    const FloatingRateCouponMC c(pay, 50.0, 0, cd, start, end, NullCalendar(), dc);
    EXPECT_EQ(c.accruedRate(), 0.0);  // evaluation date on the accrual start
    cd->indexMC->addFixing(start, 0.04);
    Settings::instance().evaluationDate() = Date(1, March, 2024);
    EXPECT_NEAR(c.accruedRate(), 0.04 * dc.yearFraction(start, Date(1, March, 2024)), 1e-15);
    EXPECT_NEAR(c.accruedAmount(), 50.0 * c.accruedRate(), 1e-15);
    Settings::instance().evaluationDate() = pay;
    EXPECT_NEAR(c.accruedRate(), 0.04 * dc.yearFraction(start, end), 1e-15);
    Settings::instance().evaluationDate() = pay + 1;
    EXPECT_EQ(c.accruedRate(), 0.0);
    EXPECT_NEAR(c.fixingDate_t(), dc.yearFraction(pay + 1, start), 1e-15);
}

TEST_F(Coupons, ReturnSimpleAndRateCoupons) {
    const Date fixing = ref + 50, pay = ref + 60, start = ref + 20;
    const DayCounter dc = Actual360();
    const ReturnCouponMC ret(pay, 3.0, fixing, asset, NullCalendar(), dc);
    const SimpleCouponMC simple(pay, fixing, asset, NullCalendar());
    const RateCouponMC rate(pay, 100.0, fixing, asset, start, fixing, NullCalendar(), dc);
    for (Size s = 0; s < 3; ++s) {
        const Real x = stored(s, 1, fixing);
        EXPECT_NEAR(ret.calculate_path(bound(ret, s)), 3.0 * x, 1e-12 * x);
        EXPECT_NEAR(simple.calculate_path(bound(simple, s)), x, 1e-12 * x);
        EXPECT_NEAR(rate.calculate_path(bound(rate, s)), 100.0 * x * dc.yearFraction(start, fixing), 1e-12 * x);
    }
    EXPECT_EQ(ret.accrualPeriod(), 0.0);
    EXPECT_EQ(ret.accrualDays(), 0);
    EXPECT_EQ(ret.accruedAmount(), 0.0);
    EXPECT_EQ(ret.accrualStartDate(), pay);
    EXPECT_EQ(simple.notional(), 1.0);
    EXPECT_EQ(simple.accrualStartDate(), fixing);
    EXPECT_EQ(simple.dayCounter(), Actual365Fixed());
    EXPECT_EQ(ret.index_names(), std::vector<std::string>{"ASSET1"});

    // a fixing before the grid is the payoff's value from history
    const boost::shared_ptr<IndexPayoffMC> cd = boost::make_shared<IndexPayoffMC>("asset1");
    cd->indexMC->addFixing(ref - 5, 0.02);
    const RateCouponMC past(ref + 90, 100.0, ref - 5, cd, ref - 5, ref + 85, NullCalendar(), dc);
    EXPECT_NEAR(past.calculate_path(bound(past, 2)), 100.0 * 0.02 * 90.0 / 360.0, 1e-13);
    Settings::instance().evaluationDate() = ref + 30;
    EXPECT_NEAR(past.accruedRate(), 0.02 * 35.0 / 360.0, 1e-15);
}

TEST_F(Coupons, ConstructorRefusals) {
    const boost::shared_ptr<PayoffMC> none;
    const boost::shared_ptr<IndexPayoffMC> noIndex;
    const DayCounter dc = Actual365Fixed();
    const Calendar cal = NullCalendar();
    const Date a = ref + 10, b = ref + 20, c = ref + 30;
    const std::vector<std::pair<std::function<void()>, std::string>> cases = {
        {[&] { FloatingRateCouponMC(c, 1.0, 2, noIndex, a, b, cal, dc); }, "Boost assertion failed: px != 0"},
        {[&] { FloatingRateCouponMC(c, 1.0, 2, asset, a, b, cal, dc, 0.0); }, "Null gearing not allowed - 0"},
        {[&] { FloatingRateCouponMC(c, -1.5, 2, asset, a, b, cal, dc); }, "negative notional is not allowed - -1.5"},
        {[&] { FloatingRateCouponMC(c, 1.0, 2, asset, b, a, cal, dc); },
         "the floating-rate coupon paying on 2024-02-14 starts accruing on 2024-02-04, after its accrual end "
         "2024-01-25"},
        {[&] { ReturnCouponMC(c, 1.0, a, none, cal, dc); }, "payoffMC is null"},
        {[&] { ReturnCouponMC(c, -2.0, a, asset, cal, dc); }, "negative notional is not allowed - -2"},
        {[&] { SimpleCouponMC(a, b, asset, cal); },
         "the simple coupon paying on 2024-01-25 is fixed on 2024-02-04, after it is paid"},
        {[&] { RateCouponMC(c, 1.0, a, asset, b, a, cal, dc); },
         "the rate coupon paying on 2024-02-14 starts accruing on 2024-02-04, after its accrual end 2024-01-25"},
        {[&] { ReturnAccrualCouponMC(c, 1.0, none, a, b, cal, dc); }, "payoffMC is null"},
        {[&] { AutoCallableCouponMC(a, boost::shared_ptr<ConditionMC>(), boost::shared_ptr<CouponMC>()); },
         "Boost assertion failed: px != 0"},
        {[&] { Accumulate(c, {}); }, "coupons is empty"},
        {[&] { Accumulate(c, {plain(a, asset), nullptr}); }, "Boost assertion failed: px != 0"},
        {[&] { Compound(c, a, asset, boost::shared_ptr<CouponMC>()); }, "Boost assertion failed: px != 0"},
    };
    for (Size i = 0; i < cases.size(); ++i)
        EXPECT_EQ(failure(cases[i].first), cases[i].second) << "case " << i;
    // a zero nominal is no negative one; a negative one passes the accrual coupons
    EXPECT_EQ(failure([&] { FloatingRateCouponMC(c, 0.0, 2, asset, a, b, cal, dc); }), "no failure");
    EXPECT_EQ(failure([&] { ReturnAccrualCouponMC(c, -1.0, asset, a, b, cal, dc); }), "no failure");
}

TEST_F(Coupons, EveryKindRefusesAValueUsedBeforeItIsKnownAndTakesTheConventions) {
    const DayCounter dc = Actual365Fixed();
    const Calendar cal = NullCalendar();
    const Date a = ref + 10, b = ref + 20;
    const auto above = boost::make_shared<Above>(asset, 1.0);
    /* each kind with one date moved from a to b: refused where a value would be used before it is known (a
       fixing after its payment, a coupon held fixed after its holder is paid) or an accrual would start after
       its end; accepted, as the market's conventions, where the accrual ends after the payment (month-end
       schedules paid on an adjusted date, interest paid in advance). All dates equal are in order. */
    const std::vector<std::pair<std::function<void(const Date&)>, std::string>> kinds = {
        {[&](const Date& d) { FloatingRateCouponMC(a, 1.0, 0, asset, a, d, cal, dc); }, "no failure"},
        {[&](const Date& d) { FloatingRateCouponMC(a, 1.0, 0, asset, d, a, cal, dc); },
         "the floating-rate coupon paying on 2024-01-25 starts accruing on 2024-02-04, after its accrual end "
         "2024-01-25"},
        {[&](const Date& d) { FloatingRateCouponMC(a, 1.0, 0, asset, a, d, cal, dc, 1.0, 0.0, true); },
         "the floating-rate coupon paying on 2024-01-25 is fixed on 2024-02-04, after it is paid"},
        {[&](const Date& d) { ReturnCouponMC(a, 1.0, d, asset, cal, dc); },
         "the return coupon paying on 2024-01-25 is fixed on 2024-02-04, after it is paid"},
        {[&](const Date& d) { SimpleCouponMC(a, d, asset, cal); },
         "the simple coupon paying on 2024-01-25 is fixed on 2024-02-04, after it is paid"},
        {[&](const Date& d) { RateCouponMC(a, 1.0, d, asset, a, a, cal, dc); },
         "the rate coupon paying on 2024-01-25 is fixed on 2024-02-04, after it is paid"},
        {[&](const Date& d) { RateCouponMC(a, 1.0, a, asset, a, d, cal, dc); }, "no failure"},
        {[&](const Date& d) { ReturnAccrualCouponMC(a, 1.0, asset, d, a, cal, dc); },
         "the return accrual coupon paying on 2024-01-25 starts accruing on 2024-02-04, after its accrual end "
         "2024-01-25"},
        // its days are observed until the day before its end: ten days after it is paid
        {[&](const Date& d) { RateAccrualCouponMC(a, 1.0, asset, a, d, cal, dc); },
         "the rate accrual coupon paying on 2024-01-25 observes its accrual until 2024-02-03, after it is paid"},
        {[&](const Date& d) { MathExpressionCouponMC(a, 1.0, d, asset, a, a, "1", cal, dc); },
         "the math-expression coupon paying on 2024-01-25 is fixed on 2024-02-04, after it is paid"},
        {[&](const Date& d) { MathExpressionCouponMC(a, 1.0, a, asset, a, d, "1", cal, dc); }, "no failure"},
        // a call fixed after its own payment would cancel coupons paid before it is seen
        {[&](const Date& d) { AutoCallableCouponMC(d, above, plain(a, asset)); },
         "the auto-callable coupon paying on 2024-01-25 is fixed on 2024-02-04, after it is paid"},
        {[&](const Date& d) { Accumulate(a, {plain(a, asset), plain(d, asset)}); },
         "the accumulate coupon paying on 2024-01-25 is paid before what it holds is fixed: the return coupon "
         "paying on 2024-02-04 is fixed on 2024-02-04"},
        // a component paid after its holder but fixed before it is known when the holder pays
        {[&](const Date& d) {
             Accumulate(a, {boost::make_shared<ReturnCouponMC>(d, 1.0, a, asset, cal, dc)});
         },
         "no failure"},
        {[&](const Date& d) { Compound(a, d, asset, plain(a, asset)); },
         "the compound coupon paying on 2024-01-25 is fixed on 2024-02-04, after it is paid"},
        {[&](const Date& d) { Compound(a, a, asset, plain(d, asset)); },
         "the compound coupon paying on 2024-01-25 is paid before what it holds is fixed: the return coupon "
         "paying on 2024-02-04 is fixed on 2024-02-04"},
        // what the held coupon holds counts too
        {[&](const Date& d) {
             Accumulate(a, {boost::make_shared<Accumulate>(b, std::vector<boost::shared_ptr<CouponMC>>{plain(d, asset)})});
         },
         "the accumulate coupon paying on 2024-01-25 is paid before what it holds is fixed: the accumulate coupon "
         "paying on 2024-02-04 is fixed on 2024-02-04"},
    };
    for (Size i = 0; i < kinds.size(); ++i) {
        EXPECT_EQ(failure([&] { kinds[i].first(b); }), kinds[i].second) << "kind " << i;
        EXPECT_EQ(failure([&] { kinds[i].first(a); }), "no failure") << "kind " << i;
    }
    // a month-end accrual ending on a Saturday, paid on the Friday before: its last day observed is that Friday
    const Date start(31, July, 2025), end(31, January, 2026), paid(30, January, 2026);
    EXPECT_EQ(failure([&] { RateAccrualCouponMC(paid, 1.0, asset, start, end, TARGET(), dc); }), "no failure");
    EXPECT_EQ(failure([&] { ReturnAccrualCouponMC(paid - 1, 1.0, asset, start, end, TARGET(), dc); }),
              "the return accrual coupon paying on 2026-01-29 observes its accrual until 2026-01-30, after it is paid");
    EXPECT_EQ(failure([&] { Accumulate(paid, {boost::make_shared<RateAccrualCouponMC>(paid, 1.0, asset, start, end,
                                                                                       TARGET(), dc)}); }),
              "no failure");
}

TEST_F(Coupons, AccrualMeansOverNodes) {
    const DayCounter dc = Actual365Fixed();
    // dates on nodes 1 and 4, nodes 2 and 2, and between nodes
    struct Case {
        Date start, end;
        Size k0, k1;
    };
    for (const Case& k : {Case{grid.date_at(1), grid.date_at(4), 1, 4}, Case{grid.date_at(2), grid.date_at(2), 2, 2},
                          Case{grid.date_at(1) + 3, grid.date_at(3) - 2, 1, 3}}) {
        const ReturnAccrualCouponMC ret(k.end + 2, 10.0, asset, k.start, k.end, NullCalendar(), dc);
        const RateAccrualCouponMC rate(k.end + 2, 10.0, asset, k.start, k.end, NullCalendar(), dc, 0.7);
        for (Size s = 0; s < 3; ++s) {
            Real sum = 0.0;
            for (Size i = k.k0; i <= k.k1; ++i)
                sum += SampleFile::value(s, 1, i);
            const Real mean = sum / Real(k.k1 - k.k0 + 1);
            EXPECT_NEAR(ret.calculate_path(bound(ret, s)), 10.0 * mean, 1e-12 * mean);
            EXPECT_NEAR(rate.calculate_path(bound(rate, s)), 10.0 * mean * dc.yearFraction(k.start, k.end),
                        1e-12 * mean);
        }
        EXPECT_EQ(ret.accruedRate(), 0.0);
    }
    // a period ending after the grid's last node: no node holds its last days
    const ReturnAccrualCouponMC late(grid.date_at(4) + 42, 10.0, asset, grid.date_at(4) - 10, grid.date_at(4) + 40,
                                     NullCalendar(), dc);
    EXPECT_EQ(failure([&] { late.calculate_path(bound(late, 0)); }),
              "date 2025-02-24 is past the grid's last date (2025-01-15)");
}

TEST_F(Coupons, AccrualInProgress) {
    const DayCounter dc = Actual365Fixed();
    const boost::shared_ptr<IndexPayoffMC> a1 = boost::make_shared<IndexPayoffMC>("asset1");
    const Date start = ref - 10, end = grid.date_at(1), pay = end + 5;
    // history for every business day of the elapsed part
    const Calendar cal = TARGET();
    Real history = 0.0;
    for (Date d = start; d < ref; ++d) {
        if (cal.isBusinessDay(d))
            a1->indexMC->addFixing(d, 0.01 * (d - start + 1));
        history += 0.01 * (cal.adjust(d, Preceding) - start + 1);
    }
    const Real days = end - start;
    const ReturnAccrualCouponMC given(pay, 100.0, a1, start, end, cal, dc, 0.25);
    const ReturnAccrualCouponMC computed(pay, 100.0, a1, start, end, cal, dc);
    EXPECT_NEAR(computed.accruedRate(), history / days, 1e-15);
    EXPECT_EQ(given.accruedRate(), 0.25);
    const Real remaining = dc.yearFraction(ref, end) / dc.yearFraction(start, end);
    for (Size s = 0; s < 3; ++s) {
        const Real mean = (SampleFile::value(s, 1, 0) + SampleFile::value(s, 1, 1)) / 2.0;
        EXPECT_NEAR(given.calculate_path(bound(given, s)), 100.0 * (remaining * mean + 0.25), 1e-10);
        EXPECT_NEAR(computed.calculate_path(bound(computed, s)), 100.0 * (remaining * mean + history / days), 1e-10);
    }
    // the past and future parts are split at the binding's evaluation date, whatever it was at construction; that
    // date, a Sunday, reads the Friday before it, which is history
    Settings::instance().evaluationDate() = ref + 20;
    a1->indexMC->clearFixings();
    for (Date d = start; d < ref + 20; ++d)
        if (cal.isBusinessDay(d))
            a1->indexMC->addFixing(d, 0.01 * (d - start + 1));
    history = 0.0;
    for (Date d = start; d <= ref + 20; ++d)
        history += 0.01 * (cal.adjust(d, Preceding) - start + 1);
    const Real share = Real(end - (ref + 21)) / days;
    // the path covers the nodes on or after the evaluation date: node 0 is a day whose value is history
    EXPECT_NEAR(computed.calculate_path(bound(computed, 2)),
                100.0 * (share * SampleFile::value(2, 1, 1) + history / days), 1e-10);
    // between accrual end and payment the path share is gone
    Settings::instance().evaluationDate() = end + 1;
    EXPECT_NEAR(given.calculate_path(bound(given, 1)), 25.0, 1e-12);
    // a period of no days that has passed counts its one day from history
    const ReturnAccrualCouponMC point(pay, 100.0, a1, start, start, cal, dc);
    Settings::instance().evaluationDate() = start + 1;
    EXPECT_NEAR(point.calculate_path(bound(point, 0)), 100.0 * 0.01, 1e-12);
    // after payment the coupon no longer accrues, and amounts to the mean of its history
    Settings::instance().evaluationDate() = pay + 1;
    const ReturnAccrualCouponMC late(pay, 100.0, a1, start, end, cal, dc);
    EXPECT_EQ(late.accruedRate(), 0.0);
    // the history above ends on 3 February, a Saturday: the Monday after is the first day missing
    EXPECT_EQ(failure([&] { late.calculate_path(bound(late, 0)); }),
              "the return accrual coupon paying on 2024-04-20, read from the history: Missing asset1 fixing for "
              "2024-02-05");
}

TEST_F(Coupons, ARateAccrualAccruesAsARateCouponOnItsDayCounter) {
    // a constant rate on every day: whatever the day counter, the elapsed part accrues the rate over the day
    // counter's fraction from the start to the evaluation date, as a rate coupon on the same dates does
    const boost::shared_ptr<IndexPayoffMC> a1 = boost::make_shared<IndexPayoffMC>("asset1");
    const Date start(1, December, 2024), end(1, May, 2025), evaluation(20, February, 2025);
    for (Date d = start; d < evaluation; ++d)
        a1->indexMC->addFixing(d, 0.05);
    Settings::instance().evaluationDate() = evaluation;
    for (const DayCounter& dc : {DayCounter(Thirty360(Thirty360::BondBasis)), DayCounter(Actual360()),
                                 DayCounter(ActualActual(ActualActual::ISDA))}) {
        const RateAccrualCouponMC accrual(end, 100.0, a1, start, end, NullCalendar(), dc);
        const RateCouponMC rate(end, 100.0, start, a1, start, end, NullCalendar(), dc);
        EXPECT_NEAR(accrual.accruedAmount(), 100.0 * 0.05 * dc.yearFraction(start, evaluation), 1e-13) << dc.name();
        EXPECT_NEAR(accrual.accruedAmount(), rate.accruedAmount(), 1e-13) << dc.name();
    }
}

TEST_F(Coupons, FixedRuleOfTheAccrualCoupon) {
    const ReturnAccrualCouponMC c(grid.date_at(1), 2.0, asset, ref, grid.date_at(1), NullCalendar(), Actual365Fixed());
    const ScenarioPath path = bound(c, 0);
    const Real before = c.calculate_path(path);
    // columns 1 to 3 of a two-column file do not exist
    EXPECT_EQ(failure([&] { c.calculate_path2(path); }), "the fixed rule reads asset columns 1 to 3, the path has 2 columns");
    EXPECT_EQ(c.get_result_value("calculated_value"), before);
    std::vector<boost::shared_array<Real>> columns;
    for (Real v : {9.0, 0.03, 0.0, 1.0})
        columns.emplace_back(new Real[grid.size()]), std::fill_n(columns.back().get(), grid.size(), v);
    const ScenarioPath four(0, 4, columns, grid);
    four.set_current_underlyings(Size(0));
    EXPECT_EQ(c.calc_payoff_compiled(four), 0.0356);
    EXPECT_NEAR(c.calculate_path2(four), 2.0 * 0.0356, 1e-15);
    four.current_underlyings[2] = -0.025;
    EXPECT_EQ(c.calc_payoff_compiled(four), 0.0);
}

TEST_F(Coupons, AutoCallablePaysItsInnerCoupon) {
    const auto inner = boost::make_shared<RateCouponMC>(grid.date_at(2) + 3, 100.0, grid.date_at(2), asset,
                                                        grid.date_at(1), grid.date_at(2), NullCalendar(), Actual360());
    const auto above = boost::make_shared<Above>(asset, 1100.0);
    const AutoCallableCouponMC c(grid.date_at(1), above, inner);
    EXPECT_EQ(c.date(), inner->date());
    EXPECT_EQ(c.accrualStartDate(), inner->accrualStartDate());
    EXPECT_EQ(c.notional(), 100.0);
    EXPECT_EQ(c.fixingDate(), grid.date_at(1));
    EXPECT_EQ(c.child_coupons(), std::vector<boost::shared_ptr<CouponMC>>{inner});
    for (Size s = 0; s < 3; ++s) {
        const ScenarioPath path = bound(c, s);
        EXPECT_EQ(c.calculate_path(path), inner->calculate_path(path));
        EXPECT_EQ(c.isAutoCalled(path), SampleFile::value(s, 1, 1) > 1100.0);
    }
    EXPECT_EQ(c.accruedAmount(), 0.0);

    const boost::shared_ptr<IndexPayoffMC> a1 = boost::make_shared<IndexPayoffMC>("asset1");
    a1->indexMC->addFixing(ref - 3, 2000.0);
    const AutoCallableCouponMC early(ref - 3, boost::make_shared<Above>(a1, 1100.0), inner);
    EXPECT_TRUE(early.isAutoCalled(bound(early, 0)));
}

TEST_F(Coupons, AccumulateCountsEveryComponentOnce) {
    const boost::shared_ptr<IndexPayoffMC> a1 = boost::make_shared<IndexPayoffMC>("asset1");
    a1->indexMC->addFixing(ref - 40, 0.03);
    const auto paid = boost::make_shared<RateCouponMC>(ref - 20, 100.0, ref - 40, a1, ref - 40, ref - 20,
                                                       NullCalendar(), Actual360());
    const auto soon =
        boost::make_shared<ReturnCouponMC>(grid.date_at(1), 2.0, grid.date_at(1), asset, NullCalendar(), Actual360());
    const auto late = boost::make_shared<ReturnCouponMC>(ref + 200, 3.0, grid.date_at(2), asset, NullCalendar(), Actual360());
    const Accumulate c(ref + 300, {paid, soon, late});
    EXPECT_EQ(c.notional(), 3.0);
    EXPECT_EQ(c.accrualEndDate(), ref + 200);
    EXPECT_EQ(c.child_coupons().size(), 3u);
    // the component already paid keeps what its fixing from history amounts to
    const Real paidAmount = 100.0 * 0.03 * 20.0 / 360.0;
    for (Size s = 0; s < 3; ++s) {
        const Real expected = paidAmount + 2.0 * SampleFile::value(s, 1, 1) + 3.0 * SampleFile::value(s, 1, 2);
        EXPECT_NEAR(c.calculate_path(bound(c, s)), expected, 1e-12 * expected);
    }
    // the concrete coupon accrues what its components accrue, per unit of its notional
    const AccumulatingCouponMC accumulating(ref + 300, {paid, soon, late});
    Settings::instance().evaluationDate() = ref - 30;
    EXPECT_NEAR(accumulating.accruedRate(), paid->accruedAmount() / 3.0, 1e-15);
    EXPECT_GT(accumulating.accruedRate(), 0.0);
    Settings::instance().evaluationDate() = ref;
    // a component paid on the evaluation date of a later binding is counted once, as it was fixed: on the file at
    // that date; one fixed a day before it is history, and refused without it
    Settings::instance().evaluationDate() = grid.date_at(1);
    for (int twice = 0; twice < 2; ++twice) {
        const Real amount = c.calculate_path(bound(c, 1));
        EXPECT_NEAR(amount, paidAmount + 2.0 * SampleFile::value(1, 1, 1) + 3.0 * SampleFile::value(1, 1, 2), 1e-9);
    }
    Settings::instance().evaluationDate() = grid.date_at(1) + 1;
    EXPECT_EQ(failure([&] { c.calculate_path(bound(c, 1)); }),
              "the return coupon paying on 2024-04-15, read from the history: Missing ASSET1 fixing for 2024-04-15");
}

TEST_F(Coupons, CompoundAppliesTheRateToTheInnerAmount) {
    const auto inner = boost::make_shared<ReturnCouponMC>(grid.date_at(1), 5.0, grid.date_at(1), hw,
                                                          NullCalendar(), Actual365Fixed());
    const Compound c(grid.date_at(3), grid.date_at(2), asset, inner);
    EXPECT_EQ(c.accrualStartDate(), grid.date_at(1));
    const Time tau = Actual365Fixed().yearFraction(grid.date_at(1), grid.date_at(3));
    for (Size s = 0; s < 3; ++s) {
        const Real expected = SampleFile::value(s, 1, 2) * 5.0 * SampleFile::value(s, 0, 1) * tau;
        EXPECT_NEAR(c.calculate_path(bound(c, s)), expected, 1e-12 * std::fabs(expected) + 1e-15);
    }
    const boost::shared_ptr<IndexPayoffMC> a1 = boost::make_shared<IndexPayoffMC>("asset1");
    a1->indexMC->addFixing(ref - 1, 0.02);
    const Compound past(grid.date_at(3), ref - 1, a1, inner);
    const Real expected = 0.02 * 5.0 * SampleFile::value(2, 0, 1) * tau;
    EXPECT_NEAR(past.calculate_path(bound(past, 2)), expected, 1e-12 * std::fabs(expected) + 1e-15);
    // fixed on the evaluation date: the history's rate where it holds that day, the file's node 0 where it does not
    const Compound today(grid.date_at(3), ref, a1, inner);
    for (const bool held : {true, false}) {
        IndexManager::instance().clearHistories();
        if (held)
            a1->indexMC->addFixing(ref, 0.03);
        const Real rate = held ? 0.03 : SampleFile::value(2, 1, 0);
        const Real amount = rate * 5.0 * SampleFile::value(2, 0, 1) * tau;
        EXPECT_NEAR(today.calculate_path(bound(today, 2)), amount, 1e-12 * std::fabs(amount) + 1e-15) << held;
    }
}

TEST_F(Coupons, ARateThatIsAColumnMustHoldARate) {
    // the sample file records its columns as models of no short-rate type: none holds a rate
    const LocationHelper recorded(reader, NullCalendar());
    const Date start = grid.date_at(1), end = grid.date_at(2);
    const DayCounter dc = Actual365Fixed();
    const auto inner = plain(start, asset);
    const std::vector<std::pair<boost::shared_ptr<CouponMC>, std::string>> cases = {
        {boost::make_shared<FloatingRateCouponMC>(end, 1.0, 0, asset, start, end, NullCalendar(), dc),
         "floating-rate coupon"},
        {boost::make_shared<RateCouponMC>(end, 1.0, start, asset, start, end, NullCalendar(), dc), "rate coupon"},
        {boost::make_shared<RateAccrualCouponMC>(end, 1.0, asset, start, end, NullCalendar(), dc),
         "rate accrual coupon"},
        {boost::make_shared<Compound>(end, start, asset, inner), "compound coupon"},
    };
    std::ostringstream paid;
    paid << io::iso_date(end);
    for (const auto& c : cases) {
        EXPECT_EQ(failure([&] { c.first->setLocation(recorded); }),
                  "the " + c.second + " paying on " + paid.str()
                      + " takes ASSET1 as its rate, but ASSET1 is a Type1 model's column, which holds no rate");
        EXPECT_EQ(failure([&] { c.first->calculate_path(bound(*c.first, 0)); }), "no failure")
            << "a bare column map records no roles";
    }
    // a rate computed from the column, and a return coupon's payoff, have no role to check
    const RateCouponMC computed(end, 1.0, start, boost::make_shared<LinearPayoffMC>(asset, 0.01, 0.0), start, end,
                                NullCalendar(), dc);
    EXPECT_EQ(failure([&] { computed.setLocation(recorded); }), "no failure");
    EXPECT_EQ(failure([&] { inner->setLocation(recorded); }), "no failure");
}

TEST(ColumnRecords, WhatTheFileSaysAColumnHolds) {
    const struct {
        ColumnRecord column;
        bool shortRate, noRate;
        std::string kind;
    } cases[] = {
        {{"HullWhite1F", "model", "HW"}, true, false, "a HullWhite1F model's column"},
        {{"G2EXT", "model", "G2"}, true, false, "a G2EXT model's column"},
        {{"GBMCONST", "model", "EQ"}, false, true, "a GBMCONST model's column"},
        // an identity of a model, under another name
        {{"GBMCONST", "", ""}, false, true, "a GBMCONST model's column"},
        {{"HullWhite1F", "", ""}, true, false, "a HullWhite1F model's column"},
        {{"HullWhite1F", "discountfactor", "HW"}, false, true, "a discountfactor calculation on HW"},
        {{"HullWhite1F", "discountbond", "HW"}, false, true, "a discountbond calculation on HW"},
        {{"HullWhite1F", "discountbondreturn", "HW"}, false, true, "a discountbondreturn calculation on HW"},
        {{"yieldcurve", "DISCOUNT", ""}, false, true, "a DISCOUNT calculation on "},
        {{"HullWhite1F", "fixedratecmbond", "HW"}, false, true, "a fixedratecmbond calculation on HW"},
        {{"HullWhite1F", "libor", "HW"}, false, false, "a libor calculation on HW"},
        {{"HullWhite1F", "swaprate", "HW"}, false, false, "a swaprate calculation on HW"},
        {{"yieldcurve", "Forward_3M", ""}, false, false, "a Forward_3M calculation on "},
        // arithmetic records no role: the column may hold a rate
        {{"HullWhite1F, HullWhite1F", "mathexprfunction_[x1 - x2]", "SWAP, HW"}, false, false,
         "a mathexprfunction_[x1 - x2] calculation on SWAP, HW"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.column.isShortRate(), c.shortRate) << c.kind;
        EXPECT_EQ(c.column.holdsNoRate(), c.noRate) << c.kind;
        EXPECT_EQ(c.column.kind(), c.kind);
    }
}

TEST_F(Coupons, MathExpressionCoupon) {
    const Date fixing = grid.date_at(1) + 20, start = ref, end = ref + 182;
    const DayCounter dc = Actual365Fixed();
    const auto coupon = [&](const std::string& text, const Date& fixingDate = Date()) {
        return MathExpressionCouponMC(end + 3, 100.0, fixingDate == Date() ? fixing : fixingDate, asset, start, end,
                                      text, NullCalendar(), dc);
    };
    const MathExpressionCouponMC rate = coupon("notional_ * accrual_period_ * payoff_");
    const MathExpressionCouponMC items = coupon("max(asset1 - hw, 0) / 100 + notional_");
    for (Size s = 0; s < 3; ++s) {
        const Real x = stored(s, 1, fixing), h = stored(s, 0, fixing);
        EXPECT_NEAR(rate.calculate_path(bound(rate, s)), 100.0 * dc.yearFraction(start, end) * x, 1e-12 * x);
        EXPECT_NEAR(items.calculate_path(bound(items, s)), std::max(x - h, 0.0) / 100.0 + 100.0, 1e-12 * x);
        EXPECT_EQ(items.get_result_value("calculated_value"), items.calculate_path(bound(items, s)));
    }
    // global entries are bound by address from the record's dictionary
    const MathExpressionCouponMC global = coupon("payoff_ * g");
    const auto dictionary = boost::make_shared<MathExpressionGlobalDictionary>();
    dictionary->add("G", 2.5);
    dictionary->make_location_map();
    global.setLocation(LocationHelper(reader.location_map(), reader.timeGrid(), NullCalendar(), dictionary));
    const ScenarioPath path(1, reader.assetNum(), reader.multiPath_ptr(1), reader.timeGrid());
    EXPECT_NEAR(global.calculate_path(path), 2.5 * stored(1, 1, fixing), 1e-12);
    // an entry changed after the binding: refused by name until bound again, then read as it stands
    dictionary->add("G", 4.0);
    const MathExpressionCouponMC other = coupon("payoff_ + g");
    other.setLocation(LocationHelper(reader.location_map(), reader.timeGrid(), NullCalendar(), dictionary));
    EXPECT_EQ(failure([&] { global.calculate_path(path); }),
              "the coupon paying on 2024-07-18, payoff_ * g, was bound to the global entries before they were laid "
              "out again: bind it again to read them as they stand");
    global.setLocation(LocationHelper(reader.location_map(), reader.timeGrid(), NullCalendar(), dictionary));
    EXPECT_NEAR(global.calculate_path(path), 4.0 * stored(1, 1, fixing), 1e-12);

    const MathExpressionCouponMC unknown = coupon("payoff_ * nowhere");
    EXPECT_EQ(failure([&] { bound(unknown, 0); }).rfind("Coupon(2024-07-18) : payoff_ * nowhere -> ", 0), 0u);
    EXPECT_NE(failure([&] { unknown.calculate_path(path); }), "no failure");
    EXPECT_EQ(failure([&] { coupon("1").calculate_path(path); }),
              "coupon paying on 2024-07-18 is evaluated before it is bound to a scenario file");

    // fixed before the evaluation date, the text is read on the history of the payoff and of the items it names
    const boost::shared_ptr<IndexPayoffMC> a1 = boost::make_shared<IndexPayoffMC>("asset1");
    a1->indexMC->addFixing(ref - 2, 0.05);
    const MathExpressionCouponMC past(end + 3, 100.0, ref - 2, a1, start, end, "payoff_ * 1000", NullCalendar(), dc);
    EXPECT_NEAR(past.calculate_path(bound(past, 0)), 50.0, 1e-13);
    const MathExpressionCouponMC named(end + 3, 100.0, ref - 2, a1, start, end, "notional_ * min(asset1, hw)",
                                       NullCalendar(), dc);
    EXPECT_EQ(failure([&] { named.calculate_path(bound(named, 0)); }),
              "the math-expression coupon paying on 2024-07-18, read from the history: Missing HW fixing for "
              "2024-01-13");
    hw->indexMC->addFixing(ref - 2, 0.02);
    EXPECT_NEAR(named.calculate_path(bound(named, 0)), 2.0, 1e-13);
    EXPECT_EQ(past.accruedAmount(), 0.0);
    EXPECT_EQ(past.fixingDate(), ref - 2);
    EXPECT_EQ(failure([&] {
                  MathExpressionCouponMC(end, 1.0, fixing, boost::shared_ptr<PayoffMC>(), start, end, "1", NullCalendar(), dc);
              }),
              "payoffMC is null");
    EXPECT_EQ(failure([&] { MathExpressionCouponMC(end, -1.0, fixing, asset, start, end, "1", NullCalendar(), dc); }),
              "negative notional is not allowed - -1");
}
