/*
 * Checks the calculations that turn a short-rate path into rates, bond prices, discount factors
 * and swap rates, and those that read a yield curve or price a fixed-rate bond. Expected values
 * come from closed forms, from QuantLib's own G2 model, or from a second way through the same
 * calculation. The cached route needs set_array on the grid before calculate_path fills an array;
 * the direct route, calculatePath, takes plain vectors. QuantLib's evaluation date is global
 * state, so tests that depend on it set it before building indexes or swaps and put it back or
 * clear it at the end.
 */
#include "../processes/modelfixtures.hpp"
#include "calcfixtures.hpp"
#include <selvarant/calculations/additionalcalc/bondpositioncalc.hpp>
#include <selvarant/calculations/additionalcalc/ratescalc.hpp>
#include <selvarant/calculations/additionalcalc/termstructurecalc.hpp>
#include <selvarant/processes/model/equitymodels.hpp>
#include <selvarant/processes/model/bk1fmodel.hpp>
#include <selvarant/processes/model/g2extmodel.hpp>
#include <selvarant/processes/model/vasicek1fmodel.hpp>
#include <ql/currencies/europe.hpp>
#include <ql/indexes/ibor/euribor.hpp>
#include <ql/indexes/swap/euriborswap.hpp>
#include <ql/models/shortrate/twofactormodels/g2.hpp>
#include <ql/settings.hpp>
#include <ql/time/calendars/target.hpp>
#include <ql/time/daycounters/actual360.hpp>
#include <ql/time/daycounters/actualactual.hpp>
#include <ql/time/daycounters/thirty360.hpp>

using namespace QuantLib;
using namespace selvarant_test;

namespace {

    boost::shared_ptr<Vasicek1F_Model> vasicek() {
        return boost::make_shared<Vasicek1F_Model>("V", 0.02, 0.3, 0.04, 0.01);
    }

    //! a short-rate path that moves, as the direct route's input
    std::vector<Real> rates(Size n) {
        std::vector<Real> r(n);
        // Starts at exactly 0.02, since sin(0) is 0, and stays between 0.01 and 0.03, so
        // neighbouring nodes differ and a value read from the wrong node shows up.
        for (Size i = 0; i < n; ++i)
            r[i] = 0.02 + 0.01 * std::sin(Real(i));
        return r;
    }

    // Sets the global evaluation date for the life of the object. The old date is read in the
    // initialiser, before the body overwrites it, and the destructor restores it even when an
    // ASSERT leaves the test early.
    struct EvaluationDate {
        explicit EvaluationDate(const Date& d) : saved(Settings::instance().evaluationDate()) {
            Settings::instance().evaluationDate() = d;
        }
        ~EvaluationDate() { Settings::instance().evaluationDate() = saved; }
        Date saved;
    };

    boost::shared_ptr<G2Ext_Model> g2(Real a, Real sigma, Real b, Real eta, Real rho) {
        return boost::make_shared<G2Ext_Model>("G2", zeroCurve(), a, sigma, b, eta, rho);
    }

}

TEST(RateCalc, ConvertRate) {
    // e is the growth over half a year, exp(0.02) or about 1.0202. Continuous compounding gives
    // back 0.04, while simple compounding gives 0.0202 / 0.5, about 0.0404.
    const Real r = 0.04, e = std::exp(r * 0.5);
    EXPECT_NEAR(convert_rate(e, Continuous, 0.5), r, 1e-15);
    EXPECT_NEAR(convert_rate(e, Simple, 0.5), (e - 1.0) / 0.5, 1e-15);
    EXPECT_NEAR(convert_rate(std::exp(r), Compounded, 1.0), std::exp(r) - 1.0, 1e-15);
    EXPECT_NEAR(convert_rate(std::exp(r), SimpleThenCompounded, 1.0), std::exp(r) - 1.0, 1e-15);
    // Beyond one year the mixed convention compounds: growth exp(0.05) over 1.25 years is raised
    // to 1 / 1.25, which gives exp(0.04) - 1. A simple rate would be (exp(0.05) - 1) / 1.25, a
    // different number.
    EXPECT_NEAR(convert_rate(std::exp(1.25 * r), SimpleThenCompounded, 1.25), std::exp(r) - 1.0, 1e-15);
    EXPECT_EQ(failure([] { convert_rate(1.1, CompoundedThenSimple, 1.0); }), "unknown compounding convention (4)");
}

TEST(RateCalc, CachedAndPlainRoutesAgreeWithTheModel) {
    const auto model = vasicek();
    const TimeGridExt grid = datedGrid(30);
    model->set_timeGrid(grid);
    const auto euribor = boost::make_shared<Euribor6M>();
    // The date is fixed before the calculations are built, because swap payment dates are counted
    // from it.
    Settings::instance().evaluationDate() = today();
    const auto swapIndex = boost::make_shared<EuriborSwapIsdaFixA>(5 * Years);
    // The checks after the loop pick entries by position: 0 is the half-year spot, 5 the discount
    // factor, 7 the Libor with a given first value and 8 the swap. Add new cases at the end, or
    // adjust those indices.
    std::vector<boost::shared_ptr<RateCalc> > calcs = {
        boost::make_shared<SpotRateCalc>("s", model, Period(6, Months), Simple),
        boost::make_shared<SpotRateCalc>("s", model, 2.0, SimpleThenCompounded),
        boost::make_shared<ForwardRateCalc>("f", model, Period(1, Years), Period(0, Months), Compounded),
        boost::make_shared<ForwardRateCalc>("f", model, 0.5, 1.5, Continuous),
        boost::make_shared<DiscountBondCalc>("b", model, Period(18, Months)),
        boost::make_shared<DiscountFactorCalc>("d", model),
        boost::make_shared<LiborCalc>("l", model, euribor),
        boost::make_shared<LiborCalc>("l", model, euribor, 0.03),
        boost::make_shared<SwapRateCalc>("w", model, swapIndex),
    };
    const std::vector<Real> r = rates(grid.size());
    for (const auto& calc : calcs) {
        SCOPED_TRACE(calc->type());
        // The cached route runs first and its result serves as the expected path for the direct
        // route, so this loop proves agreement between the two; the closed-form checks further
        // down prove the values.
        calc->set_array(grid);
        Array cached(grid.size(), 0.0);
        calc->calculate_path(Array(r.begin(), r.end()), grid, cached);
        expect_path(calc->calculatePath(r, grid), std::vector<Real>(cached.begin(), cached.end()), 1e-13);
        // a shorter path gives its own length; a longer one the grid's
        expect_path(calc->calculatePath(std::vector<Real>(r.begin(), r.begin() + 4), grid),
                    std::vector<Real>(cached.begin(), cached.begin() + 4), 1e-13);
        EXPECT_EQ(calc->calculatePath(std::vector<Real>(r.size() + 3, 0.02), grid).size(), grid.size());
        // A single value is refused, whereas four values are accepted above: the lower limit is
        // two nodes.
        EXPECT_EQ(failure([&] { calc->calculatePath(std::vector<Real>{0.02}, grid); }),
                  calc->name + " (" + calc->type()
                      + ") needs given paths of at least 2 values (the grid's first nodes): path 0 holds 1");
        EXPECT_EQ(failure([&] {
                      calc->calculatePath(std::vector<std::vector<Real> >{{0.02, 0.02}, {0.02, 0.02}}, grid);
                  }),
                  calc->name + " (" + calc->type() + ") takes 1 path, 2 were given");
        EXPECT_EQ(calc->model_type(), model->model_type());
        EXPECT_EQ(calc->source_name(), "V");
    }
    // spot of maturity m: the model's closed form, then simple compounding
    for (Size i = 0; i < grid.size(); ++i) {
        // The model returns a continuously compounded rate for half a year, so exp(0.5 * spot) is
        // the growth that simple compounding then turns into (growth - 1) / 0.5.
        const Real spot = model->onefactor_spot(grid[i], 0.5, r[i]);
        EXPECT_NEAR(calcs[0]->calculatePath(r, grid)[i], (std::exp(0.5 * spot) - 1.0) / 0.5, 1e-13);
    }
    Real sum = 0.0;
    const Array df = calcs[5]->calculatePath(r, grid);
    for (Size i = 1; i < grid.size(); ++i) {
        // The integral of the short rate is a sum that takes each step at the rate of its starting
        // node. The factor at node 1 is exp(-0.02 * dt(0)), and r[i] itself first counts at node i
        // + 1.
        sum += r[i - 1] * grid.dt(i - 1);
        EXPECT_NEAR(df[i], std::exp(-sum), 1e-15);
    }
    // The extra 0.03 in this constructor is the value at node 0, even though the given path starts
    // at 0.02.
    EXPECT_EQ(calcs[7]->calculatePath(r, grid)[0], 0.03);
    // a forward tenor of length 0 stands for the start plus 0.0001 years
    EXPECT_EQ(ForwardRateCalc("f", model, Period(1, Years), Period(0, Days), Continuous).calculatePath(r, grid),
              ForwardRateCalc("f", model, 1.0, 1.0001, Continuous).calculatePath(r, grid));
    // Five years with yearly coupons make five payments. The cast is needed because the list holds
    // base pointers and paymentTimes belongs to the swap calculation.
    const auto* swap = dynamic_cast<const SwapRateCalc*>(calcs[8].get());
    EXPECT_EQ(swap->paymentTimes().size(), 5U);
    // An empty Date makes QuantLib's settings follow today's date again, so the fixed date does
    // not leak into later tests.
    Settings::instance().evaluationDate() = Date();
}

TEST(RateCalc, Refusals) {
    const auto equity = boost::make_shared<GBMConst_Model>("EQ", 100.0, 0.03, 0.0, 0.2);
    const boost::shared_ptr<ProcessValue> none;
    // A source of the wrong model type and a null source are refused by the same check; the end of
    // the message tells them apart.
    for (const auto& source : {boost::static_pointer_cast<ProcessValue>(equity), none})
        EXPECT_EQ(failure([&] { SpotRateCalc("s", source, 1.0, Continuous); }),
                  std::string("s: pv must be a short-rate model (HullWhite1F, BK1F, Vasicek1F, CIR1F, G2EXT), ")
                      + (source ? "EQ is GBMCONST" : "none was given"));
    // Maturity is checked in the constructor for both forms, as a number of years and as a Period,
    // and zero is already refused.
    EXPECT_EQ(failure([] { SpotRateCalc("s", vasicek(), 0.0, Continuous); }), "maturity_t must be positive: 0");
    EXPECT_EQ(failure([] { SpotRateCalc("s", vasicek(), Period(0, Months), Simple); }),
              "maturity_t must be positive: 0");
    EXPECT_EQ(failure([] { SwapRateCalc("w", vasicek(), boost::shared_ptr<SwapIndex>()); }),
              "Boost assertion failed: px != 0");
    // The index pays its fixed leg yearly, so a six-month swap would end before its first coupon.
    const auto shortSwap = boost::make_shared<EuriborSwapIsdaFixA>(6 * Months);
    EXPECT_EQ(failure([&] { SwapRateCalc("w", vasicek(), shortSwap); }),
              "couponPeriod is longer than maturityPeriod");
    // Construction sits outside failure() because it succeeds with a null index; the pointer is
    // first followed in set_array. The swap calculation above follows its index while being
    // constructed.
    LiborCalc noIndex("l", vasicek(), boost::shared_ptr<IborIndex>());
    EXPECT_EQ(failure([&] { noIndex.set_array(datedGrid(3)); }), "Boost assertion failed: px != 0");
    // a model that prices no bond returns none
    const auto bk = boost::make_shared<BK1F_Model>("BK", zeroCurve(), ConstantParameter(0.1, NoConstraint()),
                                                   ConstantParameter(0.2, NoConstraint()), false);
    // Neither maturity mode gets round the refusal. The object can be constructed, and the model's
    // message appears once set_array asks for bond prices.
    for (bool constantMaturity : {false, true}) {
        DiscountBondReturnCalc returns("r", bk, 2.0, constantMaturity);
        EXPECT_EQ(failure([&] { returns.set_array(datedGrid(3)); }),
                  "BK1F BK: Black-Karasinski has no closed-form bond price: model_discountBond, model_spot, "
                  "model_forward and the rate calculations that price bonds are not offered");
    }
    // The compounding convention is not checked on construction; it fails when the first rate is
    // converted.
    SpotRateCalc odd("s", vasicek(), 1.0, CompoundedThenSimple);
    EXPECT_EQ(failure([&] { odd.calculatePath(rates(4), datedGrid(3)); }), "unknown compounding convention (4)");
}

TEST(RateCalc, TwoFactorSourcesAreRefusedOnTheDirectRoute) {
    // a model that evaluates factors of its own beside the path it is given
    struct TwoFactors : Vasicek1F_Model {
        TwoFactors() : Vasicek1F_Model("G", 0.02, 0.3, 0.04, 0.01) {}
        // The model type still reads Vasicek1F in the refusal below, so what triggers it is this
        // count of factors and not the name of the model.
        Size factors() const override { return 2; }
    };
    const auto model = boost::make_shared<TwoFactors>();
    const TimeGridExt grid = datedGrid(6);
    const std::vector<boost::shared_ptr<RateCalc> > calcs = {
        boost::make_shared<SpotRateCalc>("s", model, 1.0, Continuous),
        boost::make_shared<DiscountBondCalc>("b", model, 1.0),
    };
    for (const auto& calc : calcs)
        EXPECT_EQ(failure([&] { calc->calculatePath(rates(7), grid); }),
                  "not support - Vasicek1F model G evaluates its own factors, not a given path");
    // the discount factor reads the path alone
    EXPECT_EQ(DiscountFactorCalc("d", model).calculatePath(rates(7), grid).size(), 7U);
}

TEST(YieldCurveValueCalc, KindsOfAFlatCurve) {
    const Real r = 0.03;
    const TimeGridExt grid = unevenGrid();
    struct Case { std::string kind; Compounding c; std::function<Real(Time)> value; };
    // Kinds are matched without regard to case. Discount ignores its compounding argument. Spot at
    // time 0 has no period to earn over, so 0.0001 years are used: (exp(0.000003) - 1) / 0.0001,
    // about 0.030000045.
    for (const Case& k : {Case{"Forward_1y", Continuous, [r](Time) { return r; }},
                          Case{"discount", Simple, [r](Time t) { return std::exp(-r * t); }},
                          Case{"SPOT", Simple, [r](Time t) { const Time s = t > 0.0 ? t : 0.0001; return (std::exp(r * s) - 1.0) / s; }}}) {
        YieldCurveValueCalc calc("y", flatCurve(r), k.kind, k.c);
        SCOPED_TRACE(k.kind);
        const Array path = scenario(calc, grid);
        for (Size i = 0; i < grid.size(); ++i)
            EXPECT_NEAR(path[i], k.value(grid[i]), 1e-12);
        EXPECT_EQ(calc.analytic_path(grid), path);
        // The given values of 9.0 have no effect on the result, which depends on the grid times;
        // the path handed in just sets the length, here the first three nodes.
        EXPECT_EQ(calc.calculatePath({9.0, 9.0, 9.0}, grid), Array(path.begin(), path.begin() + 3));
        EXPECT_EQ(calc.type(), k.kind);
    }
    // The kind is checked in set_array and not in the constructor, so a misspelt kind goes
    // unnoticed until the grid is set.
    YieldCurveValueCalc plural("y", flatCurve(r), "spots", Continuous);
    EXPECT_EQ(failure([&] { plural.set_array(grid); }),
              "unknown return type : spots\navailable - spot, forward_(1Y, 3M, ... , ex - forward_3m), discount");
    // A forward needs its tenor in the name, as in forward_3m. The wording of this failure is left
    // open; the test asks just that there is one.
    YieldCurveValueCalc bare("y", flatCurve(r), "forward", Continuous);
    EXPECT_NE(failure([&] { bare.set_array(grid); }), "no failure");
}

TEST(FixedRateCMBondPositionCalc, PricesOnTheShiftedCurve) {
    const auto curve = zeroCurve();
    const Value source = given("r", {0.02, 0.025, 0.01});
    FixedRateCMBondPositionCalc bond("b", source, 100.0, 0.04, Period(6, Months), Period(5, Years), curve);
    const Array path = scenario(bond, nodes(3));
    for (Size k = 0; k < 3; ++k) {
        // The curve moves in parallel by the change of the source since node 0: 0.025 - 0.02 =
        // 0.005 and 0.01 - 0.02 = -0.01. At node 0 the shift is zero, so the bond is priced on the
        // curve as it stands.
        const Real shift = std::vector<Real>{0.0, 0.005, -0.01}[k];
        Real expected = 0.0;
        for (Size j = 1; j <= 10; ++j) {
            const Time t = 0.5 * j;
            const Real z = curve->zeroRate(t, Continuous, Annual).rate();
            // A coupon is 100 * 0.04 * 0.5 = 2, paid ten times over five years, and the last
            // payment adds the notional to make 102. The shift is added to the continuous zero
            // rate of each payment time.
            expected += (j == 10 ? 102.0 : 2.0) * std::exp(-t * (shift + z));
        }
        EXPECT_NEAR(path[k], expected, 1e-12 * expected);
    }
    EXPECT_EQ(bond.type(), "fixedratecmbond");
    EXPECT_EQ(bond.get_output_map("Convexity"), 2);
    EXPECT_EQ(failure([&] { bond.get_output_map("delta"); }), "unknown output : delta\navailable - duration, convexity");
    // The three refusals come from the constructor: a maturity shorter than one coupon period,
    // then a coupon tenor and a maturity of zero length.
    EXPECT_EQ(failure([&] { FixedRateCMBondPositionCalc("b", source, 1, 0.04, Period(1, Years), Period(6, Months), curve); }),
              "b (bond position): maturity 6M is shorter than couponTenor 1Y: the bond pays no coupon");
    EXPECT_EQ(failure([&] { FixedRateCMBondPositionCalc("b", source, 1, 0.04, Period(0, Months), Period(6, Months), curve); }),
              "b (bond position): couponTenor 0M is not positive");
    EXPECT_EQ(failure([&] { FixedRateCMBondPositionCalc("b", source, 1, 0.04, Period(1, Years), Period(0, Years), curve); }),
              "b (bond position): maturity 0Y is not positive");
}

TEST(FixedRateCMBondPositionCalc, NamedOutputsLeaveTheirArrayAlone) {
    const Value source = given("r", {0.02, 0.025, 0.01});
    FixedRateCMBondPositionCalc bond("b", source, 100.0, 0.04, Period(6, Months), Period(5, Years), zeroCurve());
    const TimeGridExt grid = nodes(3);
    // The starting values are uneven and nonzero, so writing zeros, rates or prices into the array
    // would be noticed.
    const Array rates = {0.02, 0.025, 0.01}, before = {7.0, -1.0, 3.5};
    // Two operations call the calculation directly and two go through the number looked up by
    // name. All four must return with the array as it was.
    const std::function<void(Array&)> operations[] = {
        [&](Array& out) { bond.calc_duration(rates, grid, out); },
        [&](Array& out) { bond.calc_convexity(rates, grid, out); },
        [&](Array& out) { bond.output_calc(bond.get_output_map("duration"), rates, grid, out); },
        [&](Array& out) { bond.output_calc(bond.get_output_map("CONVEXITY"), rates, grid, out); }};
    for (const auto& operation : operations) {
        // A fresh copy for each operation keeps one that writes from spoiling the check of the
        // next.
        Array out = before;
        operation(out);
        EXPECT_EQ(out, before);
    }
}

TEST(RateCalc, TwoFactorModelTakesNoGivenPathButForTheDiscountFactor) {
    const EvaluationDate evaluation(today());
    const auto model = g2(0.1, 0.01, 0.3, 0.008, -0.75);
    const TimeGridExt grid = datedGrid(6);
    const std::string ownFactors = "not support - G2EXT model G2 evaluates its own factors, not a given path";
    // Libor and swap rates refuse the model with a message of their own, naming their calculation;
    // the other four give the model's general message about its own factors. Both kinds surface on
    // calculatePath, after construction has succeeded.
    const std::pair<boost::shared_ptr<RateCalc>, std::string> cases[] = {
        {boost::make_shared<LiborCalc>("l", model, boost::make_shared<Euribor6M>()),
         "not support from this model( libor_calc ) : G2EXT"},
        {boost::make_shared<SwapRateCalc>("w", model, boost::make_shared<EuriborSwapIsdaFixA>(2 * Years)),
         "not support from this model( swap_calc ) : G2EXT"},
        {boost::make_shared<SpotRateCalc>("s", model, 1.0, Continuous), ownFactors},
        {boost::make_shared<ForwardRateCalc>("f", model, 0.5, 1.0, Simple), ownFactors},
        {boost::make_shared<DiscountBondCalc>("b", model, 2.0), ownFactors},
        {boost::make_shared<DiscountBondReturnCalc>("r", model, 2.0, true), ownFactors},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failure([&] { c.first->calculatePath(rates(7), grid); }), c.second) << c.first->type();
    EXPECT_EQ(DiscountFactorCalc("d", model).calculatePath(rates(7), grid).size(), 7U);
}

TEST(RateCalc, ConventionConstructorsEqualTheIndexForms) {
    const EvaluationDate evaluation(today());
    const auto model = vasicek();
    const TimeGridExt grid = datedGrid(30);
    const std::vector<Real> r = rates(grid.size());
    // The left of each pair takes its conventions from a QuantLib index, the right spells the same
    // ones out: two settlement days, TARGET, modified following, end of month for Libor but not
    // for the swap, and the day counter. Changing one side alone breaks the pair.
    const std::pair<boost::shared_ptr<RateCalc>, boost::shared_ptr<RateCalc> > pairs[] = {
        {boost::make_shared<LiborCalc>("l", model, boost::make_shared<Euribor3M>()),
         boost::make_shared<LiborCalc>("l", model, 3 * Months, 2, EURCurrency(), TARGET(), ModifiedFollowing, true,
                                       Actual360())},
        {boost::make_shared<LiborCalc>("l", model, boost::make_shared<Euribor1Y>(), 0.02),
         boost::make_shared<LiborCalc>("l", model, 1 * Years, 2, EURCurrency(), TARGET(), ModifiedFollowing, true,
                                       Actual360(), 0.02)},
        {boost::make_shared<SwapRateCalc>("w", model, boost::make_shared<EuriborSwapIsdaFixA>(5 * Years)),
         boost::make_shared<SwapRateCalc>("w", model, 5 * Years, 1 * Years, 2, EURCurrency(), TARGET(),
                                          ModifiedFollowing, false, Thirty360(Thirty360::BondBasis))},
    };
    for (const auto& p : pairs) {
        SCOPED_TRACE(p.first->type());
        // Compared without a tolerance: both constructors must lead to the same terms and so to
        // identical arithmetic.
        EXPECT_EQ(p.first->calculatePath(r, grid), p.second->calculatePath(r, grid));
    }
    EXPECT_EQ(failure([&] {
                  SwapRateCalc("w", model, 6 * Months, 1 * Years, 2, EURCurrency(), TARGET(), ModifiedFollowing,
                               false, Actual360());
              }),
              "couponPeriod is longer than maturityPeriod");
}

TEST(RateCalc, SwapPaymentsRollWithTheGivenConventionAndEndOfMonth) {
    // quarterly from a month end: the end-of-month rule keeps the payments on month ends
    const Date reference(28, February, 2022);
    // The schedule starts at the evaluation date, so this guard has to exist before the swaps are
    // built.
    const EvaluationDate evaluation(reference);
    struct Case { bool endOfMonth; std::vector<Date> paid; };
    // 28 February 2022 is a month end, so the rule moves the payments to 31 May, 31 August and 30
    // November. Without it they fall on the 28th: 28 May is a Saturday and rolls to Monday the
    // 30th, 28 August is a Sunday and rolls to the 29th, and 28 November is a Monday and stays.
    const Case cases[] = {
        {true, {Date(31, May, 2022), Date(31, August, 2022), Date(30, November, 2022), Date(28, February, 2023)}},
        {false, {Date(30, May, 2022), Date(29, August, 2022), Date(28, November, 2022), Date(28, February, 2023)}},
    };
    // 30/360 fractions from the reference do not add up to the periods' own
    const DayCounter dayCounters[] = {Actual360(), Thirty360(Thirty360::BondBasis)};
    const ActualActual isda(ActualActual::ISDA);
    for (const Case& c : cases) {
        for (const DayCounter& dc : dayCounters) {
            // With zero settlement days the first period begins on the reference date itself.
            SwapRateCalc swap("w", vasicek(), 1 * Years, 3 * Months, 0, EURCurrency(), TARGET(), ModifiedFollowing,
                              c.endOfMonth, dc);
            // This has to stop the test on a mismatch, since the loop below indexes the swap's
            // vectors by the expected count.
            ASSERT_EQ(swap.paymentTimes().size(), c.paid.size());
            Date previous = reference;
            for (Size k = 0; k < c.paid.size(); ++k) {
                // accruals from the day counter, payment times on the grids' axis
                EXPECT_NEAR(swap.accruals()[k], dc.yearFraction(previous, c.paid[k]), 1e-15) << dc.name() << k;
                // The first period to 31 May has 92 days: its payment time is 92 / 365, while
                // Actual/360 accrues 92 / 360. Mixing the two up would fail here.
                EXPECT_NEAR(swap.paymentTimes()[k], isda.yearFraction(reference, c.paid[k]), 1e-15) << k;
                // Each accrual starts where the last one ended, on the rolled date and not on the
                // unadjusted one.
                previous = c.paid[k];
            }
        }
    }
}

TEST(RateCalc, TwoFactorBondReturnsAreRealisedLogReturnsOfQuantLibsBonds) {
    const TimeGridExt grid = unevenGrid();
    const Size steps = grid.size() - 1;
    const Handle<YieldTermStructure> curve(zeroCurve());
    struct Params { Real a, sigma, b, eta, rho; };
    for (const Params& p : {Params{0.1, 0.01, 0.3, 0.008, -0.75}, Params{0.05, 0.015, 0.8, 0.02, 0.4}}) {
        const auto model = g2(p.a, p.sigma, p.b, p.eta, p.rho);
        const G2 reference(curve, p.a, p.sigma, p.b, p.eta, p.rho);
        model->set_timeGrid(grid);
        model->set_array(grid);
        // Two factors need two normal draws per step. The evolution also fills the factor paths
        // read below, so it must come before the bond calculation runs.
        const Array path = evolveOnce(*model, grid, normals(2 * steps, 5));
        const Array &x = model->factor1_path_arr, &y = model->factor2_path_arr;
        // a bond maturing inside the grid, and one of two years to maturity at every node
        struct Case { Real maturity; bool constant; };
        for (const Case& c : {Case{3.5, false}, Case{2.0, true}}) {
            DiscountBondReturnCalc calc("r", model, c.maturity, c.constant);
            calc.set_array(grid);
            // Filled with 1.0 so that a node the calculation fails to write differs from the
            // expected zero.
            Array out(grid.size(), 1.0);
            calc.calculate_path(path, grid, out);
            // Zero stays at node 0, which has no earlier node to measure a return from, and at
            // nodes past the bond's maturity.
            std::vector<Real> expected(grid.size(), 0.0);
            for (Size i = 1; i < grid.size(); ++i) {
                // T is one maturity date for both prices of a step, so the return follows a single
                // bond. With a constant maturity of two years, the bond has two years left at node
                // i and had two years plus the step at node i - 1.
                const Time T = c.constant ? grid[i] + c.maturity : c.maturity;
                if (grid[i] <= T)
                    expected[i] = std::log(reference.discountBond(grid[i], T, x[i], y[i]) /
                                           reference.discountBond(grid[i - 1], T, x[i - 1], y[i - 1]));
            }
            SCOPED_TRACE(c.constant);
            expect_path(out, expected, 1e-12);
        }
    }
}
