/*
 * Tests legs of scenario coupons, their exercise schedules and the engines that discount and sum
 * them. Construction checks come first; the engine tests then write a scenario file, read back its
 * grid and column locations, and compare engine results with values recomputed by hand from path
 * nodes. Coupons are shared objects that collect amounts and discounts per scenario, so a leg, an
 * engine and the test all see the same stored results. The order of calls matters: an engine needs
 * its time grid before discounting, and coupons need locations before they can read a path.
 */
#include "../evolver/samplefile.hpp"
#include "../failure.hpp"
#include <selvarant/calculations/additionalcalc/ratescalc.hpp>
#include <selvarant/evolver/scenarioresultreader.hpp>
#include <selvarant/factories/evolverfactory.hpp>
#include <selvarant/factories/rsgfactory.hpp>
#include <selvarant/indexes/indexmc.hpp>
#include <selvarant/instruments/items/compositecoupons.hpp>
#include <selvarant/instruments/items/conditionmc.hpp>
#include <selvarant/instruments/items/fixingcoupons.hpp>
#include <selvarant/instruments/items/payoffmc.hpp>
#include <selvarant/instruments/items/locationhelper.hpp>
#include <selvarant/instruments/structuredinstrument.hpp>
#include <selvarant/processes/model/equitymodels.hpp>
#include <selvarant/processes/model/hullwhite1fmodel.hpp>
#include <selvarant/time/timedategrid.hpp>
#include <gtest/gtest.h>
#include <ql/cashflows/simplecashflow.hpp>
#include <ql/currencies/america.hpp>
#include <ql/models/parameter.hpp>
#include <ql/settings.hpp>
#include <ql/termstructures/yield/flatforward.hpp>
#include <ql/time/calendars/nullcalendar.hpp>
#include <ql/time/daycounters/actual365fixed.hpp>
#include <ql/time/daycounters/actualactual.hpp>
#include <cmath>

using namespace selvarant_test;

namespace {

    const Date ref(15, January, 2024);
    // One year in four equal steps gives five nodes, 0.25 apart, which is why the hand-made
    // columns below hold five values.
    const TimeDateGrid_Equal grid(ref, 1, 4);

    // Passes the same date for both date arguments, so a coupon is read from the path and paid on
    // one day. The nominal is what tells coupons apart in the sums below.
    boost::shared_ptr<CouponMC> coupon(const Date& paid, Real nominal = 1.0) {
        return boost::make_shared<ReturnCouponMC>(paid, nominal, paid, boost::make_shared<IndexPayoffMC>("asset1"),
                                                  NullCalendar(), Actual365Fixed());
    }

    //! the compound coupon, which accrues nothing of its own here
    class Compound : public CompoundCouponMC {
      public:
        using CompoundCouponMC::CompoundCouponMC;
        Real accruedRate() const override { return 0.0; }
    };

    //! opens the abstract engine for tests
    class Engine : public MCStructuredInstrumentEngine {
      public:
        // The tests call discount and legAmt directly, so the overall calculation has nothing to
        // do here.
        void calculate() const override {}
    };

}

TEST(Legs, OrderAndRefusals) {
    // The first two coupons share a payment date: equal dates are accepted, and only a step
    // backwards is refused.
    const Leg two = {coupon(ref + 10), coupon(ref + 10), coupon(ref + 20)};
    const VanillaLegInfo leg(two, USDCurrency());
    EXPECT_EQ(leg.coupons(), two);
    EXPECT_EQ(leg.currency(), USDCurrency());
    EXPECT_TRUE(leg.resultNames().empty());
    // The message shows the requested name in lower case.
    EXPECT_EQ(failure([&] { leg.get_result_value("NPV"); }), "npv not provided");
    EXPECT_EQ(failure([&] { leg.get_result_arr("Cash"); }), "cash not provided");

    // Both leg classes must give the same messages. Positions count from zero, and the ordering
    // message names the later coupon first, followed by the one before it.
    const std::vector<std::pair<Leg, std::string>> refused = {
        {{}, "coupons is empty"},
        {{coupon(ref + 10), coupon(ref + 9)},
         "coupons must be pre-ordered by paymentDate: coupon 1 pays on 2024-01-24, before coupon 0 on 2024-01-25"},
        {{coupon(ref + 10), nullptr},
         "every cash flow of the leg must be a coupon evaluated on scenarios: cash flow 1 is not"},
        // a cash flow with no value on a scenario, refused when the leg is built
        {{coupon(ref + 1, 7.0), boost::make_shared<SimpleCashFlow>(100.0, ref + 2)},
         "every cash flow of the leg must be a coupon evaluated on scenarios: cash flow 1 is not"},
    };
    for (const auto& r : refused) {
        EXPECT_EQ(failure([&] { StructuredLegInfo(r.first, USDCurrency()); }), r.second);
        EXPECT_EQ(failure([&] { VanillaLegInfo(r.first, USDCurrency()); }), r.second);
    }

    const Leg mixed = {coupon(ref + 1, 7.0)};
    const VanillaLegInfo first({mixed[0]}, USDCurrency());
    // The leg was built before this call, yet its rows show the new results because it holds the
    // same coupon object.
    boost::dynamic_pointer_cast<CouponMC>(mixed[0])->accumulate_results(2.0, 0.5);
    const auto rows = first.get_calculated_cashflows();
    ASSERT_EQ(rows.size(), 1u);
    const DayCounter isda = ActualActual(ActualActual::ISDA);
    // The test sets no evaluation date, so both year fractions are computed from whatever date the
    // settings hold rather than written as constants. The third entry equals 2.0 * 0.5 from the
    // accumulated pair.
    EXPECT_EQ(rows[0], (std::vector<Real>{Actual365Fixed().yearFraction(Settings::instance().evaluationDate(), ref + 1),
                                          7.0, 1.0, 0.5,
                                          isda.yearFraction(Settings::instance().evaluationDate(), ref + 1)}));
}

TEST(Legs, ExerciseOptions) {
    // These are 2024-01-25, 2024-02-04 and 2024-02-14, the dates that appear in the messages
    // below.
    const Date a = ref + 10, b = ref + 20, c = ref + 30;
    const StructuredLegExerciseOption one({a}, {b});
    // Leaving out the amounts gives a zero for the exercise instead of an empty list.
    EXPECT_EQ(one.amounts(), std::vector<Real>{0.0});
    // Settling on the exercise day itself is allowed; only an earlier settlement is refused.
    EXPECT_EQ(StructuredLegExerciseOption({b, c}, {b, c}, {1.0, 2.0}).dates(), (std::vector<Date>{b, c}));
    // Both date lists must rise strictly, so a repeated date is refused too. When both are out of
    // order, as in {b, a} with {c, c}, the exercise dates are reported. An empty amounts list is
    // accepted, but a non-empty one must match the number of exercises.
    const std::vector<std::tuple<std::vector<Date>, std::vector<Date>, std::vector<Real>, std::string>> refused = {
        {{a, b, c}, {a, b}, {}, "exerciseDates size must be same to settlementDates size"},
        {{}, {}, {}, "exerciseDates is empty"},
        {{a, a}, {b, c}, {}, "exerciseDates must be increasing: 2024-01-25 then 2024-01-25"},
        {{a, b}, {c, c}, {}, "settlementDates must be increasing: 2024-02-14 then 2024-02-14"},
        {{b, a}, {c, c}, {}, "exerciseDates must be increasing: 2024-02-04 then 2024-01-25"},
        // settled before it is exercised
        {{b, c}, {a, c}, {}, "exercise 0 on 2024-02-04 settles on 2024-01-25, before it is exercised"},
        {{a, c}, {b, b + 1}, {}, "exercise 1 on 2024-02-14 settles on 2024-02-05, before it is exercised"},
        {{a, b, c}, {a, b, c}, {1.0, 2.0}, "exerciseDates size must be same to amounts size"},
    };
    for (const auto& r : refused)
        EXPECT_EQ(failure([&] { StructuredLegExerciseOption(std::get<0>(r), std::get<1>(r), std::get<2>(r)); }),
                  std::get<3>(r));
    const auto option = boost::make_shared<StructuredLegExerciseOption>(std::vector<Date>{a}, std::vector<Date>{b});
    // The leg hands back the very pointer it was given, and a null one when built without an
    // option.
    EXPECT_EQ(StructuredLegInfo({coupon(a)}, USDCurrency(), option).exerciseOption(), option);
    EXPECT_FALSE(StructuredLegInfo({coupon(a)}, USDCurrency()).exerciseOption());
}

TEST(StructuredInstrumentEngine, DiscountAndLegAmounts) {
    // The evaluation date is global, so it is saved before being changed and put back when the
    // test ends, keeping other tests unaffected.
    SavedSettings saved;
    Settings::instance().evaluationDate() = ref;
    ScratchDir dir;
    SampleFile().write(dir.file("r.npz"), grid);
    const ScenarioResultReader reader(dir.file("r.npz"));
    // column 0 as a rate would overflow: a file of small rates and factors
    std::vector<boost::shared_array<Real>> columns;
    const Real rates[] = {0.01, 0.02, 0.03, 0.04, 0.05}, factors[] = {1.0, 0.99, 0.97, 0.95, 0.93};
    // The comma operator appends a new five-value array and then fills it in one statement. Column
    // 0 holds the rates and column 1 the discount factors, matching the 0 and 1 passed to the
    // engine below.
    columns.emplace_back(new Real[5]), std::copy(rates, rates + 5, columns.back().get());
    columns.emplace_back(new Real[5]), std::copy(factors, factors + 5, columns.back().get());
    const ScenarioPath path(0, 2, columns, grid);

    Engine engine;
    // This has to run before setTimeGrid, since the refusal depends on the engine still having no
    // grid.
    EXPECT_EQ(failure([&] { engine.discount(path, 0, DayCounter(), 1, DateMCHelper(), DateMCHelper()); }),
              "the engine has no time grid");
    engine.setTimeGrid(grid);
    DateMCHelper from, to;
    from.time = 0.5;
    to.time = 0.5;
    // Equal start and end times give exactly 1.0, with no rounding left over from dividing two
    // factors.
    EXPECT_EQ(engine.discount(path, 0, DayCounter(), 1, from, to), 1.0);
    // The result is the factor at 0.9 divided by the factor at 0.5. Time 0.9 is carried from node
    // 3 with rate 0.04: exp(-0.04 * 0.15) * 0.95 = 0.9443. Time 0.5 uses rate 0.02 from node 1:
    // exp(-0.02 * 0.25) * 0.99 = 0.9851. The ratio is about 0.9586.
    to.time = 0.9;
    // 0.5 sits on node 2 but is carried from node 1, strictly before it
    EXPECT_NEAR(engine.discount(path, 0, DayCounter(), 1, from, to),
                std::exp(-0.04 * (0.9 - grid[3])) * 0.95 / (std::exp(-0.02 * (0.5 - grid[1])) * 0.99), 1e-15);
    // The path has two items, so valid columns are 0 and 1, and column 2 is the first one refused.
    EXPECT_EQ(failure([&] { engine.discount(path, 2, DayCounter(), 1, from, to); }),
              "rate column 2 or discount column 1 is beyond the scenario's 2 items");

    const std::vector<boost::shared_ptr<CouponMC>> coupons = {coupon(ref), coupon(grid.date_at(1), 2.0),
                                                              coupon(grid.date_at(3), 3.0)};
    const LocationHelper location(reader.location_map(), reader.timeGrid(), NullCalendar());
    // A coupon finds its column and nodes through the location, so this must come before any
    // legAmt call that computes amounts.
    for (const auto& c : coupons)
        c->setLocation(location);
    const DateMCHelper valuation(ref, grid);
    const ScenarioPath stored(1, 2, reader.multiPath_ptr(1), reader.timeGrid());
    // Starting at position 3, one past the last coupon, leaves nothing to sum. It also stores
    // nothing, which the next check relies on.
    EXPECT_EQ(engine.legAmt(coupons, 3, path, 0, DayCounter(), 1, valuation, ref + 1000, true), 0.0);
    // With the last argument false, legAmt uses stored amounts instead of computing them, and none
    // exist yet. The coupon named is the second one, since the first pays on the valuation date
    // and is skipped. Moving this below the computing call would remove the failure.
    EXPECT_EQ(failure([&] { engine.legAmt(coupons, 0, path, 0, DayCounter(), 1, valuation, ref + 1000, false); }),
              "coupon paying on 2024-04-15 holds no amount for scenario 0");
    // the coupon paid on the valuation date is skipped, the one paid on until is counted
    const Real total = engine.legAmt(coupons, 0, path, 0, DayCounter(), 1, valuation, grid.date_at(3), true);
    Real expected = 0.0;
    // Recomputes the two counted coupons by hand. Coupon 0 is left out because it pays on the
    // valuation date.
    for (Size k : {1, 2}) {
        const DateMCHelper paid(coupons[k]->date(), grid);
        // the coupon reads column 1 at its fixing, linear in time between nodes
        const Size i = grid.closestIndex(paid.time, -1);
        // The weight is the share of the interval already passed: 0 would take the lower node's
        // value and 1 the upper node's.
        const Real w = (paid.time - grid[i]) / (grid[i + 1] - grid[i]);
        const Real amount = coupons[k]->notional() * ((1 - w) * factors[i] + w * factors[i + 1]);
        // Unlike the amount, the discount factor is not interpolated. It starts from the lower
        // node's factor and is carried forward at that node's rate.
        const Real df = std::exp(-rates[i] * (paid.time - grid[i])) * factors[i];
        expected += amount * df;
        EXPECT_NEAR(coupons[k]->accumulate_discounts()[0], df, 1e-15);
        EXPECT_NEAR(coupons[k]->accumulate_amounts()[0], amount, 1e-15);
    }
    EXPECT_NEAR(total, expected, 1e-12 * std::fabs(expected));
    // A skipped coupon receives no entry at all, not even a zero.
    EXPECT_TRUE(coupons[0]->accumulate_amounts().empty());
    // The amounts stored by the computing call are now reused, and the sum must match it exactly.
    EXPECT_EQ(engine.legAmt(coupons, 0, path, 0, DayCounter(), 1, valuation, grid.date_at(3), false), total);

    // Matching is case-sensitive, so "npv" passes over "NPV" and is found at position 1. A missing
    // name gives -1.
    EXPECT_EQ(engine.get_index("npv", {"NPV", "npv"}), 1);
    EXPECT_EQ(engine.get_index("", {}), -1);
    EXPECT_TRUE(engine.in_array("", {"a", ""}));
    EXPECT_FALSE(engine.in_array("NPV", {"npv"}));
}

// the compound coupon, a holder Python does not build: its call ends the leg at its payment
TEST(StructuredInstrumentEngine, ACallHeldByACompoundCouponEndsTheLeg) {
    SavedSettings saved;
    Settings::instance().evaluationDate() = ref;
    ScratchDir dir;
    // Monthly steps put the fixing, payment and later coupon on separate nodes: 3, 4 and 9.
    const TimeDateGrid_Equal monthly(ref, 1, 12);
    const auto hw = boost::make_shared<HullWhite1Factor_Model>(
        "HW", boost::make_shared<FlatForward>(ref, 0.03, Actual365Fixed(), Continuous),
        ConstantParameter(0.1, NoConstraint()), ConstantParameter(0.01, NoConstraint()));
    const auto equity = boost::make_shared<GBMConst_Model>("EQ", 100.0, 0.03, 0.01, 0.25);
    const Size scenarios = 40;
    Matrix corr(2, 2, 0.0);
    // Ones on the diagonal only, so the rate and the equity move independently.
    corr[0][0] = corr[1][1] = 1.0;
    // The generator needs one random number per model and time step: two models over 12 steps make
    // 2 * (13 - 1) = 24. The file must be generated before the reader below opens it.
    EvolverFactory::scenario_generator2({hw, equity}, {boost::make_shared<DiscountFactorCalc>("DF", hw)}, corr,
                                        monthly,
                                        RsgFactory::rsg(long(scenarios), long(2 * (monthly.size() - 1)), 7, 0, false,
                                                        "pseudo", "mersennetwister", "invnormal"),
                                        dir.file("held.npz"), false)
        ->generate();
    const ScenarioResultReader reader(dir.file("held.npz"));

    const Date fixing = monthly.date_at(3), paid = monthly.date_at(4), later = monthly.date_at(9);
    const auto eq = boost::make_shared<IndexPayoffMC>("EQ");
    // The call is triggered when the equity at the fixing is at least 100, its starting level, so
    // that some scenarios call and others do not.
    const auto call = boost::make_shared<AutoCallableCouponMC>(
        fixing, eq >= 100.0, boost::make_shared<SimpleCouponMC>(fixing, fixing, eq, NullCalendar()));
    const auto after = boost::make_shared<SimpleCouponMC>(later, later, eq, NullCalendar());
    const auto rate = boost::make_shared<ConstantPayoffMC>(0.5);
    // The call is not a leg entry of its own; it sits inside the compound coupon at position 0.
    // The engine has to look into the holder to find it.
    const Leg leg = {boost::make_shared<Compound>(paid, fixing, rate, call), after};
    MCLegEngine engine;
    engine.legAmounts(reader, VanillaLegInfo(leg, USDCurrency()), "HW", "DF", later);

    // The model is named "EQ", but the location map is keyed by the lower-case name.
    const Size column = reader.location_map().at("eq");
    Size calls = 0;
    for (Size s = 0; s < scenarios; ++s) {
        const auto path = reader.multiPath_ptr(s);
        // Repeats the call condition from the raw path at node 3, independently of the coupon
        // classes.
        const bool called = path[column][3] >= 100.0;
        calls += called ? 1 : 0;
        // A called scenario reports position 0, the leg entry that holds the call. Null<Size>()
        // marks a scenario that ran to the end, since 0 is a valid position.
        EXPECT_EQ(engine.calledCoupons()[s], called ? 0 : Null<Size>()) << s;
        // After a call the later coupon still gets an entry, but it is zero. Otherwise it pays the
        // equity level at node 9.
        EXPECT_EQ(after->accumulate_amounts()[s], called ? 0.0 : path[column][9]) << s;
    }
    // Both outcomes must occur; if all 40 scenarios went the same way, the loop would have checked
    // only one branch.
    EXPECT_GT(calls, 0u);
    EXPECT_LT(calls, scenarios);
}

TEST(StructuredInstrumentEngine, Instrument) {
    class Note : public StructuredInstrument {
        bool isExpired() const override { return false; }
    } note;
    // Without its own override, the instrument returns 0.0 for a scenario calculation.
    EXPECT_EQ(note.scenario_calculate(7), 0.0);
    // A null pointer fails the type check just as a foreign arguments object would, while the
    // instrument's own arguments type is accepted. The text "no failure" below is what the helper
    // returns when nothing was thrown.
    EXPECT_EQ(failure([&] { note.setupArguments(nullptr); }), "wrong argument type");
    StructuredInstrument::arguments args;
    EXPECT_EQ(failure([&] { note.setupArguments(&args); }), "no failure");
}
