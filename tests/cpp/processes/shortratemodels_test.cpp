/*
 * Checks the constant-parameter Vasicek and Cox-Ingersoll-Ross short-rate models, and the
 * Ornstein-Uhlenbeck and Hull-White processes whose parameters may jump, against independent
 * references. Closed forms are compared with QuantLib's models, with tabulated high-precision
 * values or with the limit at vanishing speed or volatility, and need only a constructed model.
 * Path tests first hand the model a time grid through setUp, then let evolveOnce turn a list of
 * normals into a path that is compared step by step. Refusals are compared by the full text that
 * failure() returns, so the wording of an error message is part of what is pinned here. One test
 * changes QuantLib's global evaluation date and resets it at its end.
 */
#include "modelfixtures.hpp"
#include <selvarant/processes/model/cir1fmodel.hpp>
#include <selvarant/processes/model/vasicek1fmodel.hpp>
#include <selvarant/processes/hullwhite1fprocess.hpp>
#include <selvarant/processes/ornsteinuhlenbeckprocess2.hpp>
#include <selvarant/models/shortrate/piecewiseconstantparameter2.hpp>
#include <ql/models/parameter.hpp>
#include <ql/models/shortrate/onefactormodels/coxingersollross.hpp>
#include <ql/models/shortrate/onefactormodels/vasicek.hpp>
#include <ql/processes/eulerdiscretization.hpp>
#include <ql/processes/ornsteinuhlenbeckprocess.hpp>
#include <ql/processes/squarerootprocess.hpp>
#include <ql/pricingengines/blackformula.hpp>
#include <ql/settings.hpp>

using namespace QuantLib;
using namespace selvarant_test;

namespace {

    // Both calls take the same grid, so that a path and the model's per-node arrays such as
    // analytic_arr can be compared index by index. The model must still hold its process at this
    // point: set_timeGrid fails without one, as the Accessors test shows.
    void setUp(ProcessModel& model, const TimeGridExt& grid) {
        model.set_timeGrid(grid);
        model.set_array(grid);
    }

    // The rate r is the short rate seen at time now, not the model's r0. The last row is a bond at
    // its own maturity, where tau is 0 and the price must come out as 1 whatever the rate.
    struct BondCase { Time now, maturity; Rate r; };
    const BondCase bondCases[] = {{0.0, 5.0, 0.03}, {1.0, 3.0, 0.01}, {2.5, 30.0, 0.05}, {4.0, 4.0, 0.02}};

    // The option expires at maturity and the bond it is written on pays at bond, both counted from
    // time 0. The last row expires at once, so its deviation is zero and only intrinsic value is
    // left: with the Vasicek parameters used below, 0.97 - 0.9686, about 0.0014.
    struct OptionCase { Option::Type type; Real strike; Time maturity, bond; };
    const OptionCase optionCases[] = {{Option::Call, 0.95, 1.0, 2.0}, {Option::Put, 0.9, 2.0, 7.0},
                                      {Option::Call, 0.6, 5.0, 20.0}, {Option::Put, 0.97, 0.0, 1.0}};

    //! bond prices and bond options of a model against QuantLib's model of the same parameters
    template <class Model, class QuantLibModel>
    void expectClosedFormsEqual(const Model& model, const QuantLibModel& ql, Real optionTolerance = 1e-14) {
        // The tolerances are absolute, which suits bond prices of order 1. Options get their own
        // tolerance because their reference may be less exact than the bonds'.
        for (const auto& c : bondCases)
            EXPECT_NEAR(model.discountBond(c.now, c.maturity, c.r), ql.discountBond(c.now, c.maturity, c.r), 1e-14)
                << model.name << " now=" << c.now << " T=" << c.maturity;
        for (const auto& o : optionCases)
            EXPECT_NEAR(model.discountBondOption(o.type, o.strike, o.maturity, o.bond),
                        ql.discountBondOption(o.type, o.strike, o.maturity, o.bond), optionTolerance)
                << model.name << " T=" << o.maturity;
    }

}

// At equal times A is exactly 1 and B exactly 0, so a maturing bond is worth 1 with no rounding;
// these two checks are therefore equalities.
TEST(Vasicek1FModel, ClosedFormsEqualQuantLib) {
    const Vasicek1F_Model model("V", 0.03, 0.2, 0.05, 0.01);
    // QuantLib's Vasicek takes r0, speed, long-term level and volatility, the same order as the
    // model.
    const Vasicek ql(0.03, 0.2, 0.05, 0.01);
    expectClosedFormsEqual(model, ql);
    EXPECT_EQ(model.A(3.0, 3.0), 1.0);
    EXPECT_EQ(model.B(3.0, 3.0), 0.0);
}

TEST(Vasicek1FModel, StepEqualsQuantLibProcessEvolve) {
    const Vasicek1F_Model model("V", 0.03, 0.2, 0.05, 0.01);
    // The process orders its arguments differently from the model: speed, volatility, start,
    // level. Swapping the last two would leave the test running but against another process.
    const OrnsteinUhlenbeckProcess ql(0.2, 0.01, 0.03, 0.05);
    const TimeGridExt grid = unevenGrid();
    setUp(const_cast<Vasicek1F_Model&>(model), grid);
    // One normal per step. The loop below reads rnd[i] for each step, so this list must be at
    // least as long as the grid has steps.
    const std::vector<Real> rnd = {0.3, -1.2, 2.0, 0.0, -0.7, 1.1, 0.4, -2.5};
    const Array path = evolveOnce(model, grid, rnd);
    EXPECT_EQ(path[0], 0.03);
    // QuantLib restarts from path[i] at each step, so a deviation shows at the step that causes it
    // and does not build up. Both sides use the exact conditional mean and variance, which is why
    // the tight tolerance holds on uneven steps.
    for (Size i = 0; i + 1 < grid.size(); ++i)
        EXPECT_NEAR(path[i + 1], ql.evolve(grid[i], path[i], grid.dt(i), rnd[i]), 1e-14) << "step " << i;
}

TEST(Vasicek1FModel, ZeroNormalsAndSampleMean) {
    Vasicek1F_Model model("V", 0.01, 0.3, 0.05, 0.02);
    const TimeGridExt grid = unevenGrid();
    setUp(model, grid);
    const Array path = evolveOnce(model, grid, std::vector<Real>(grid.size() - 1, 0.0));
    // With zero normals each step moves to its conditional mean, and the decays multiply up to
    // exp(-0.3 t) however the grid is cut. At t = 1 the path would be 0.05 - 0.04 * 0.7408 =
    // 0.0204. The same path is held against the model's stored analytic values and against the
    // formula written out.
    for (Size i = 0; i < grid.size(); ++i) {
        EXPECT_NEAR(path[i], model.analytic_arr[i], 1e-15) << "node " << i;
        EXPECT_NEAR(path[i], 0.05 + (0.01 - 0.05) * std::exp(-0.3 * grid[i]), 1e-15);
    }
    expectMeanNearAnalytic(model, grid);
}

// the first value refused in the order r0, alpha, sigma, longterm, then CIR's Feller bound, named with its model
TEST(ConstantShortRateModels, RefusedParameters) {
    const std::string positive = ": invalid value (must be positive)";
    struct Case { std::function<void()> build; std::string message; };
    // Rows with two bad values pin the order of the checks: with longterm -0.5 and sigma -0.25 the
    // message names sigma. Values that are not finite have a message of their own, which also wins
    // over Feller's bound for an infinite sigma. The bound itself is excluded: 2 * 0.1 * 0.05 =
    // 0.01 has the root 0.1, and a sigma of 0.1 is refused.
    const Case cases[] = {
        {[] { Vasicek1F_Model("V", 0.0, 0.1, 0.05, 0.01); }, "Vasicek1F r0: 0: invalid value (must be positive)"},
        {[] { Vasicek1F_Model("V", -0.01, 0.1, 0.05, 0.01); }, "Vasicek1F r0: -0.01: invalid value (must be positive)"},
        {[] { Vasicek1F_Model("V", 0.01, 0.0, 0.05, 0.01); },
         "Vasicek1F alpha (speed): 0: invalid value (must be positive)"},
        {[] { Vasicek1F_Model("V", 0.01, -1e-3, 0.05, 0.01); },
         "Vasicek1F alpha (speed): -0.001: invalid value (must be positive)"},
        {[] { Vasicek1F_Model("V", 0.01, 0.1, 0.0, 0.01); }, "Vasicek1F longterm: 0: invalid value (must be positive)"},
        {[] { Vasicek1F_Model("V", 0.01, 0.1, -0.5, -0.25); }, "Vasicek1F sigma: -0.25: invalid value (must be positive)"},
        {[] { Vasicek1F_Model("V", 0.01, std::nan(""), 0.05, 0.01); }, "Vasicek1F V: alpha must be finite"},
        {[] { CIR1F_Model("C", 0.03, 0.1, 0.05, HUGE_VAL); }, "CIR1F C: sigma must be finite"},
        {[] { CIR1F_Model("C", 0.03, 0.1, 0.05, 0.1); },
         "CIR1F sigma: 0.1: invalid value (must be below sqrt(2 alpha longterm) = 0.1)"},
        {[] { CIR1F_Model("C", 0.03, 0.02, 0.05, 0.1); },
         "CIR1F sigma: 0.1: invalid value (must be below sqrt(2 alpha longterm) = 0.0447214)"},
        {[] { CIR1F_Model("C", 0.03, 0.1, -0.05, 0.05); }, "CIR1F longterm: -0.05" + positive},
        {[] { CIR1F_Model("C", 0.03, 0.1, 0.05, 0.0); }, "CIR1F sigma: 0" + positive},
        {[] { CIR1F_Model("C", 0.03, 0.1, -0.05, 0.0); }, "CIR1F sigma: 0" + positive},
        {[] { CIR1F_Model("C", 0.03, 0.0, 0.05, 0.01); }, "CIR1F alpha (speed): 0: invalid value (must be positive)"},
        {[] { CIR1F_Model("C", 0.03, -0.1, 0.05, 0.01); },
         "CIR1F alpha (speed): -0.1: invalid value (must be positive)"},
        {[] { CIR1F_Model("C", 0.0, 0.1, 0.05, 0.01); }, "CIR1F r0: 0: invalid value (must be positive)"},
        {[] { CIR1F_Model("C", 0.03, 0.1, 0.0, 0.01); }, "CIR1F longterm: 0" + positive},
        {[] { CIR1F_Model("C", 0.03, -0.1, -0.05, 0.01); }, "CIR1F alpha (speed): -0.1" + positive},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failure(c.build), c.message);
    // Just inside the bound of 0.1, so the model must be built.
    EXPECT_NO_THROW(CIR1F_Model("C", 0.03, 0.1, 0.05, 0.09));
}

TEST(ConstantShortRateModels, Accessors) {
    const Vasicek1F_Model v("V", 0.02, 0.1, 0.03, 0.01);
    const CIR1F_Model c("C", 0.02, 0.1, 0.03, 0.01);
    EXPECT_EQ(v.params(), (std::vector<Real>{0.02, 0.1, 0.03, 0.01}));
    EXPECT_EQ(c.params(), (std::vector<Real>{0.02, 0.1, 0.03, 0.01}));
    EXPECT_EQ(v.model_type(), "Vasicek1F");
    EXPECT_EQ(c.model_type(), "CIR1F");
    // Read through the base class, so both models must give the same refusal, differing only in
    // the type and name at its start.
    for (const ProcessModel* m : {static_cast<const ProcessModel*>(&v), static_cast<const ProcessModel*>(&c)})
        EXPECT_EQ(failure([&] { m->model_discount(1.0); }),
                  m->model_type() + " " + m->name + ": model_discount reads the curve a model is fitted to, and this "
                  "one has none: model_discountBond(0, t, r) gives its discount at the short rate r");
    EXPECT_EQ(failure([&] { v.dynamics(); }), "not implemented");
    // A model of its own that is not const, because the end of the test takes its process away.
    Vasicek1F_Model model("V", 0.02, 0.1, 0.03, 0.01);
    std::vector<boost::shared_ptr<StochasticProcess> > processes;
    model.process_list(processes, 1, 2);
    EXPECT_EQ(processes.size(), 1u);
    EXPECT_EQ(processes[0], model.process);
    // Must follow the comparison above, which needs the process still in place. Without it
    // set_timeGrid has to fail with a message and not go on with a null pointer.
    model.process.reset();
    EXPECT_EQ(failure([&] { model.set_timeGrid(unevenGrid()); }), "OrnsteinUhlenbeckProcess is required");
}

TEST(ConstantShortRateModels, ModelYieldCurve) {
    // The curve is anchored at the global evaluation date, so the date must be set before the
    // curve is built.
    Settings::instance().evaluationDate() = today();
    const Vasicek1F_Model model("V", 0.02, 0.1, 0.03, 0.01);
    const auto curve = model.model_yieldcurve();
    EXPECT_EQ(curve->referenceDate(), today());
    // The closed form is read at exactly 0.25, so the curve's day count has to make three months a
    // quarter. A count such as 91 / 365 = 0.2493 would shift the discount by about 1e-5, far over
    // the tolerance.
    EXPECT_NEAR(curve->discount(today() + 3 * Months), model.A(0, 0.25) * std::exp(-model.B(0, 0.25) * 0.02), 1e-15);
    EXPECT_NEAR(curve->discount(today() + 100 * Years), model.A(0, 100) * std::exp(-model.B(0, 100) * 0.02), 1e-15);
    // The curve ends after 100 years, which the line above still reads; one year further must
    // throw and not extrapolate.
    EXPECT_THROW(curve->discount(today() + 101 * Years), Error);
    // Each call builds a new curve. The first is still held here, so its address cannot be reused
    // and the pointers do differ.
    EXPECT_NE(model.model_yieldcurve(), curve);
    // A null date makes QuantLib follow the system date again, so later tests do not inherit this
    // one.
    Settings::instance().evaluationDate() = Date();
}

TEST(Vasicek1FModel, VanishingMeanReversion) {
    // At this speed exp(-a tau) rounds to 1, so (1 - exp(-a tau)) / a evaluated as written would
    // give 0 instead of the limit tau = 10.
    const Vasicek1F_Model model("V", 0.02, 1e-300, 0.03, 0.01);
    const Real tau = 10.0;
    EXPECT_DOUBLE_EQ(model.B(0.0, tau), tau);
    // The limit in numbers: the exponent is -0.2 + 1e-4 * 1000 / 6 = -0.1833, a price of about
    // 0.8325.
    EXPECT_NEAR(model.discountBond(0.0, tau, 0.02), std::exp(-0.02 * tau + 0.01 * 0.01 * tau * tau * tau / 6.0), 1e-15);
    EXPECT_NEAR(model.discountBondOption(Option::Call, 0.8, 1.0, 5.0),
                Vasicek1F_Model("V", 0.02, 1e-5, 0.03, 0.01).discountBondOption(Option::Call, 0.8, 1.0, 5.0), 1e-5);
}

// without reversion the rate is a Brownian motion: P(t, T) = exp(-r tau + s^2 tau^3 / 6), and the
// option's deviation is s (T_bond - T) sqrt(T); at a speed a the two differ by a relative O(a T^2)
TEST(Vasicek1FModel, BondOptionsReachTheBrownianLimit) {
    const Real r0 = 0.02, s = 0.01;
    const auto brownian = [&](Time T) { return std::exp(-r0 * T + s * s * T * T * T / 6.0); };
    // The speeds step down through the range where 1 - exp(-a tau) loses digits: at 1e-11 and one
    // year the difference keeps only about five of them, far too few for the tolerance below.
    for (Real a : {1e-7, 3e-8, 1e-11, 1e-13, 1e-300}) {
        const Vasicek1F_Model model("V", r0, a, 0.03, s);
        for (const auto& o : optionCases) {
            const Real v = s * (o.bond - o.maturity) * std::sqrt(o.maturity);
            // The strike is already multiplied by the discount to expiry and the bond price stands
            // as the forward, so blackFormula needs no further discount factor.
            const Real expected = blackFormula(o.type, o.strike * brownian(o.maturity), brownian(o.bond), v);
            // The term 1e3 * a covers the real difference between the two models, of the order of
            // 20 * 20 * a for the longest bond. For the option expiring at 0 the deviation is 0
            // and the put is out of the money, 0.97 against 0.9802, so expected and tolerance are
            // both 0 and the model must return exactly 0.
            EXPECT_NEAR(model.discountBondOption(o.type, o.strike, o.maturity, o.bond), expected,
                        (1e-9 + 1e3 * a) * expected)
                << "a=" << a << " T=" << o.maturity;
        }
    }
}

TEST(CIR1FModel, ClosedFormsEqualQuantLib) {
    const CIR1F_Model model("C", 0.03, 0.2, 0.05, 0.1);
    // QuantLib takes the long-term level before the speed here, the reverse of the model's order.
    const CoxIngersollRoss ql(0.03, 0.05, 0.2, 0.1);
    // QuantLib's non-central chi-square distribution is good to about 1e-9 here
    expectClosedFormsEqual(model, ql, 1e-12);
    // Comparing with QuantLib alone would also pass if both gave 0. This far out-of-the-money call
    // is worth about 1.17e-4.
    EXPECT_GT(model.discountBondOption(Option::Call, 0.6, 5.0, 20.0), 0.0);
    EXPECT_NEAR(model.A(2.0, 2.0), 1.0, 1e-15);
    EXPECT_EQ(model.B(2.0, 2.0), 0.0);
}

/* Bonds where exp(h tau) overflows (h tau > 709), where e (h + k) does just below, at a speed of
   1000, and at volatilities down to 1e-10, where the textbook A divides a difference of two terms of
   size k tau by sigma^2: against that formula in 120-digit arithmetic (tests/python/closedforms.py,
   cir_bond), theta = 0.03. */
TEST(CIR1FModel, BondsAtLongHorizonsAndSmallVolatilities) {
    // k is the speed and tau the life of the bond; theta stays at 0.03. Expected prices are
    // absolute, but compared by relative error.
    struct Case { Real k, sigma; Time tau; Rate r; Real expected; };
    // With h = sqrt(k^2 + 2 sigma^2), the first row has h tau of about 1003, so exp overflows
    // outright. In the second h tau is 709.04: exp is still finite, but times h + k = 20 it is
    // not. For k = 0.5 and sigma = 1e-8 the exponent 2 k theta / sigma^2 is 3e14, which would blow
    // a rounding error of 1e-16 up to about 3 percent of the price.
    const Case cases[] = {
        {10.0, 0.548, 100.0, 0.03, 0.05001083296312472},    {10.0, 0.0775, 70.9, 0.03, 0.11920193842913332},
        {1000.0, 0.1, 1.0, 0.03, 0.9704455336938567},       {0.5, 1e-8, 30.0, 0.03, 0.40656965974059917},
        {0.5, 1e-3, 30.0, 0.03, 0.40657031838160435},       {0.5, 1e-6, 30.0, 0.03, 0.40656965974125775},
        {1000.0, 1e-10, 100.0, 0.2, 0.049778605285623785},  {0.001, 1e-10, 100.0, 0.03, 0.04978706836786395},
        {1000.0, 7.7, 100.0, 0.0, 0.04979298977175092},
    };
    for (const Case& c : cases) {
        const CIR1F_Model model("C", 0.03, c.k, 0.03, c.sigma);
        // The rate is passed in and need not be r0: two rows price at 0.2 and at 0 while the model
        // starts at 0.03.
        EXPECT_NEAR(model.discountBond(0.0, c.tau, c.r), c.expected, 1e-13 * c.expected)
            << c.k << " " << c.sigma << " " << c.tau;
    }
}

/* Bond options against the textbook formula (Cox, Ingersoll and Ross) in 80-digit arithmetic, its
   non-central chi-square distribution summed as the Poisson mixture of incomplete gamma functions
   (tests/python/closedforms.py, cir_bond_option). At k = 10 QuantLib's terms exp(h t) overflow
   past 70 years and its distribution gives 0 far in the right tail; at moderate parameters its
   options differ from these by up to 6e-10 of their value. */
TEST(CIR1FModel, BondOptionsEqualTheClosedFormInHighPrecision) {
    struct Case { Option::Type type; Real strike; Time maturity, bond; Real k, theta, sigma, expected; };
    // The first three rows repeat optionCases with the parameters compared with QuantLib above,
    // tying this table to that test. The others use speeds of 10 and 1000, with bonds out to 300
    // years.
    const Case cases[] = {
        {Option::Call, 0.95, 1.0, 2.0, 0.2, 0.05, 0.1, 0.016492869222428663},
        {Option::Put, 0.9, 2.0, 7.0, 0.2, 0.05, 0.1, 0.07616075082842641},
        {Option::Call, 0.6, 5.0, 20.0, 0.2, 0.05, 0.1, 0.00011709766397120138},
        {Option::Call, 0.16, 1.0, 60.0, 10.0, 0.03, 0.548, 0.010466582231285548},
        {Option::Put, 0.17, 1.0, 60.0, 10.0, 0.03, 0.548, 1.0883083229861556e-05},
        {Option::Call, 0.05, 1.0, 100.0, 10.0, 0.03, 0.548, 0.0014867031716068947},
        {Option::Call, 0.1, 80.0, 100.0, 10.0, 0.03, 0.548, 0.04090644645182102},
        {Option::Put, 0.8, 80.0, 100.0, 10.0, 0.03, 0.548, 0.022824259127304868},
        {Option::Call, 1e-4, 1.0, 300.0, 10.0, 0.03, 0.548, 2.8034686585303513e-05},
        {Option::Call, 0.97, 0.5, 1.5, 1000.0, 0.03, 0.1, 0.00043890056156159235},
        {Option::Put, 0.98, 0.5, 1.5, 1000.0, 0.03, 0.1, 0.00941221883520566},
        {Option::Call, 0.15, 10.0, 70.9, 10.0, 0.03, 0.0775, 0.008078219251846134},
        {Option::Put, 0.2, 10.0, 70.9, 10.0, 0.03, 0.0775, 0.028963020473916273},
    };
    for (const Case& c : cases) {
        const CIR1F_Model model("C", 0.03, c.k, c.theta, c.sigma);
        // The absolute part takes over for the cheapest options: at 1.09e-5 the relative part
        // allows only 1.1e-17, less than the rounding of the bond prices the option is a
        // difference of. At 0.04 the relative part leads with 4e-14.
        EXPECT_NEAR(model.discountBondOption(c.type, c.strike, c.maturity, c.bond), c.expected,
                    1e-12 * c.expected + 1e-16)
            << c.k << " " << c.sigma << " " << c.maturity << " " << c.bond << " " << c.strike;
    }
}

/* Options at small volatilities, where df = 4 k theta / s^2 and the non-centrality reach 1e8 to 1e20,
   at strikes -2, 0 and 1 deviations of the bond at t from its forward, against the closed form in
   50-digit arithmetic with the distribution by inversion of its characteristic function
   (tests/python/closedforms.py, cir_bond_option_by_inversion). Boost's series stop on their
   iteration limits here, and the closed form's difference of two probabilities near 1/2 loses
   the digits of an option worth 1e-10. */
TEST(CIR1FModel, BondOptionsAtSmallVolatilities) {
    struct Case { Option::Type type; Real strike; Time maturity, bond; Real k, theta, sigma, expected; };
    // Each strike appears as a call and a put, and each parameter set has three strikes. At the
    // middle strike, the forward, the two are almost equal, as parity requires: 9.5529e-07 and
    // 9.5528e-07 in the first set. For sigma = 1e-10 the degrees of freedom are 4 * 0.2 * 0.04 /
    // 1e-20 = 3.2e18.
    const Case cases[] = {
        {Option::Call, 0.9677477521339393, 1.0, 2.0, 0.1, 0.05, 1.6e-05, 4.847010792291658e-06},
        {Option::Put, 0.9677477521339393, 1.0, 2.0, 0.1, 0.05, 1.6e-05, 1.9478741601741042e-08},
        {Option::Call, 0.9677527314904223, 1.0, 2.0, 0.1, 0.05, 1.6e-05, 9.552920333148335e-07},
        {Option::Put, 0.9677527314904223, 1.0, 2.0, 0.1, 0.05, 1.6e-05, 9.552814335937513e-07},
        {Option::Call, 0.9677552211782715, 1.0, 2.0, 0.1, 0.05, 1.6e-05, 1.9646160760528186e-07},
        {Option::Put, 0.9677552211782715, 1.0, 2.0, 0.1, 0.05, 1.6e-05, 2.6102210481053715e-06},
        {Option::Call, 0.8168701129289828, 5.0, 10.0, 0.1, 0.05, 2e-06, 3.7435746200388787e-06},
        {Option::Put, 0.8168701129289828, 5.0, 10.0, 0.1, 0.05, 2e-06, 1.2492242183426546e-08},
        {Option::Call, 0.8168745300687893, 5.0, 10.0, 0.1, 0.05, 2e-06, 7.223136693204804e-07},
        {Option::Put, 0.8168745300687893, 5.0, 10.0, 0.1, 0.05, 2e-06, 7.129525012572711e-07},
        {Option::Call, 0.8168767386476495, 5.0, 10.0, 0.1, 0.05, 2e-06, 1.4169246468842435e-07},
        {Option::Put, 0.8168767386476495, 5.0, 10.0, 0.1, 0.05, 2e-06, 1.9931994483650093e-06},
        {Option::Call, 0.7408174997227135, 30.0, 40.0, 0.5, 0.03, 1e-06, 2.9319191161659874e-07},
        {Option::Put, 0.7408174997227135, 30.0, 40.0, 0.5, 0.03, 1e-06, 7.167380041364133e-11},
        {Option::Call, 0.7408182206821624, 30.0, 40.0, 0.5, 0.03, 1e-06, 4.1343872654261836e-08},
        {Option::Put, 0.7408182206821624, 30.0, 40.0, 0.5, 0.03, 1e-06, 4.134387267224287e-08},
        {Option::Call, 0.7408185811621499, 30.0, 40.0, 0.5, 0.03, 1e-06, 3.682619417690426e-09},
        {Option::Put, 0.7408185811621499, 30.0, 40.0, 0.5, 0.03, 1e-06, 1.5024284530795574e-07},
        {Option::Call, 0.6742535727714121, 10.0, 20.0, 0.2, 0.04, 1e-10, 1.4714406524287931e-10},
        {Option::Put, 0.6742535727714121, 10.0, 20.0, 0.2, 0.04, 1e-10, 1.8420477909296282e-13},
        {Option::Call, 0.674253572981374, 10.0, 20.0, 0.2, 0.04, 1e-10, 2.4731538280794712e-11},
        {Option::Put, 0.674253572981374, 10.0, 20.0, 0.2, 0.04, 1e-10, 2.4731539018254834e-11},
        {Option::Call, 0.6742535730863549, 10.0, 20.0, 0.2, 0.04, 1e-10, 3.5841339609036907e-12},
        {Option::Put, 0.6742535730863549, 10.0, 20.0, 0.2, 0.04, 1e-10, 7.706402644474896e-11},
        {Option::Call, 0.9139311824738645, 2.0, 5.0, 1.0, 0.03, 1e-08, 2.63567771144597e-09},
        {Option::Put, 0.9139311824738645, 2.0, 5.0, 1.0, 0.03, 1e-08, 1.2198084296730918e-12},
        {Option::Call, 0.9139311852712282, 2.0, 5.0, 1.0, 0.03, 1e-08, 3.9592999077855253e-10},
        {Option::Put, 0.9139311852712282, 2.0, 5.0, 1.0, 0.03, 1e-08, 3.9592998350455577e-10},
        {Option::Call, 0.9139311866699099, 2.0, 5.0, 1.0, 0.03, 1e-08, 4.26286518205803e-11},
        {Option::Put, 0.9139311866699099, 2.0, 5.0, 1.0, 0.03, 1e-08, 1.3598574878608668e-09},
        {Option::Call, 0.27125237777586303, 1.0, 30.0, 0.05, 0.06, 0.0003, 0.00041539025405647596},
        {Option::Put, 0.27125237777586303, 1.0, 30.0, 0.05, 0.06, 0.0003, 1.7653094531791726e-06},
        {Option::Call, 0.2716789139956281, 1.0, 30.0, 0.05, 0.06, 0.0003, 8.25705076338024e-05},
        {Option::Put, 0.2716789139956281, 1.0, 30.0, 0.05, 0.06, 0.0003, 8.257050763379714e-05},
        {Option::Call, 0.2718924335579066, 1.0, 30.0, 0.05, 0.06, 0.0003, 1.7229568074687592e-05},
        {Option::Put, 0.2718924335579066, 1.0, 30.0, 0.05, 0.06, 0.0003, 0.0002242858812942386},
    };
    for (const Case& c : cases) {
        const CIR1F_Model model("C", 0.03, c.k, c.theta, c.sigma);
        // Purely relative, since the smallest value here is 1.8e-13: an absolute tolerance like
        // those above would leave far fewer digits checked, or accept a price of 0.
        EXPECT_NEAR(model.discountBondOption(c.type, c.strike, c.maturity, c.bond), c.expected, 1e-6 * c.expected)
            << c.k << " " << c.sigma << " " << c.maturity << " " << c.bond << " " << c.strike;
    }
}

// as sigma vanishes the rate is certain (r0 = theta here): away from the money an option is its
// intrinsic value P(0, T) - K P(0, t), also where the chi-square's non-centrality passes 1e9
TEST(CIR1FModel, BondOptionsReachTheCertainLimit) {
    for (Real sigma : {1e-5, 1e-6, 1e-8, 1e-10}) {
        const CIR1F_Model model("C", 0.03, 0.5, 0.03, sigma);
        // The bond is close to exp(-0.3) = 0.7408 and the cash to exp(-0.06) = 0.9418, so the
        // forward bond price is about 0.7866, between the two strikes.
        const Real bond = model.discountBond(0.0, 10.0, 0.03), cash = model.discountBond(0.0, 2.0, 0.03);
        for (Real strike : {0.7, 0.85}) {
            // At strike 0.7 this is about 0.0816, all of it the call's; at 0.85 it is about
            // -0.0597, the put's. The other option of each pair must vanish to within 1e-15.
            const Real forward = bond - strike * cash;
            EXPECT_NEAR(model.discountBondOption(Option::Call, strike, 2.0, 10.0), std::max(forward, 0.0), 1e-15)
                << sigma << " " << strike;
            EXPECT_NEAR(model.discountBondOption(Option::Put, strike, 2.0, 10.0), std::max(-forward, 0.0), 1e-15)
                << sigma << " " << strike;
        }
    }
}

// an optimiser drawing starts across the parameters' bounds (differential evolution from 0 to the
// largest double) prices points whose bond terms overflow: refused, where the option's quadrature ran
// its panel count from a quantile that is not a number, about 1e19 panels, deaf to Ctrl-C
TEST(CIR1FModel, BondOptionsBeyondFloatingPointAreRefused) {
    CIR1F_Model model("C", 0.03, 0.5, 0.03, 0.05);
    // Needed before setParams, because the second set lies outside Feller's bound: sqrt(2 * 1e200
    // * 1e-200) is 1.41 against a sigma of 1e300.
    model.suspendRule(true);
    // Arrays are in the order r0, alpha, longterm, sigma. The text beside each is how the message
    // prints its last three, so the refusal must report the values set and not those of the
    // constructor. In both sets sigma squared alone passes the largest double.
    const std::pair<Array, std::string> cases[] = {
        {Array{0.03, 1e307, 1e307, 1e306}, "1e+307, longterm 1e+307 and sigma 1e+306"},
        {Array{0.03, 1e200, 1e-200, 1e300}, "1e+200, longterm 1e-200 and sigma 1e+300"}};
    for (const auto& c : cases) {
        model.setParams(c.first);
        for (Option::Type type : {Option::Call, Option::Put})
            EXPECT_EQ(failure([&] { model.discountBondOption(type, 0.9, 1.0, 2.0); }),
                      "CIR1F C: no bond option at alpha " + c.second +
                          ": its chi-square terms are beyond floating point");
    }
}

TEST(CIR1FModel, EulerSteps) {
    CIR1F_Model model("C", 0.03, 0.2, 0.05, 0.1);
    // QuantLib's order is level, speed, volatility, start. The Euler scheme is named explicitly so
    // that both sides step by the same formula.
    const SquareRootProcess ql(0.05, 0.2, 0.1, 0.03, boost::make_shared<EulerDiscretization>());
    const TimeGridExt grid = unevenGrid();
    setUp(model, grid);
    const std::vector<Real> rnd = {0.3, -1.2, 2.0, 0.0, -0.7, 1.1, 0.4, -1.5};
    const Array path = evolveOnce(model, grid, rnd);
    // Equality, not closeness: the model has to reproduce QuantLib's Euler step to the last bit,
    // so even regrouping its terms can fail this test.
    for (Size i = 0; i + 1 < grid.size(); ++i)
        EXPECT_EQ(path[i + 1], ql.evolve(grid[i], path[i], grid.dt(i), rnd[i])) << "step " << i;

    const Array flat = evolveOnce(model, grid, std::vector<Real>(grid.size() - 1, 0.0));
    // Under Euler the distance to the long-term level shrinks by 1 - 0.2 dt a step, not by
    // exp(-0.2 dt): for dt = 0.5 that is 0.9 against 0.9048. The expected mean is therefore a
    // running product over the steps.
    Real product = 1.0;
    for (Size i = 0; i < grid.size(); ++i) {
        EXPECT_NEAR(flat[i], 0.05 + (0.03 - 0.05) * product, 1e-15) << "node " << i;
        // The last node starts no step, so there is no dt to read for it.
        if (i + 1 < grid.size())
            product *= 1.0 - 0.2 * grid.dt(i);
    }
}

TEST(CIR1FModel, PathStaysFiniteBelowZero) {
    CIR1F_Model model("C", 0.001, 0.1, 0.02, 0.06);
    const TimeGridExt grid(2.0, 4);
    setUp(model, grid);
    // The first normal drives the rate below zero although sigma is inside Feller's bound of
    // 0.0632: 0.001 + 0.00095 - 4 * 0.06 * sqrt(0.001 * 0.5) = -0.0034. The square root of that
    // rate would be NaN and would spoil each later node.
    const Array path = evolveOnce(model, grid, {-4.0, 0.5, 0.5, 0.5});
    // An assertion that ends the test, since the check below on a step without diffusion has no
    // meaning from a positive rate.
    ASSERT_LT(path[1], 0.0);
    // from a negative rate only the drift moves the path
    EXPECT_DOUBLE_EQ(path[2], path[1] + 0.1 * (0.02 - path[1]) * 0.5);
    for (Real r : path)
        EXPECT_TRUE(std::isfinite(r));
}

TEST(CIR1FModel, SampleMeanMatchesAnalyticPath) {
    CIR1F_Model model("C", 0.03, 0.2, 0.05, 0.1);
    // Short steps keep the mean of the Euler scheme near the continuous one: a month shrinks the
    // distance to the level by 0.98333 against exp(-0.2 / 12) = 0.98347, which over 36 months adds
    // up to about 5.5e-5 in the rate.
    const std::vector<Time> monthly = [] {
        std::vector<Time> t;
        for (Size i = 0; i <= 36; ++i)
            t.push_back(i / 12.0);
        return t;
    }();
    expectMeanNearAnalytic(model, TimeGridExt(monthly.begin(), monthly.end()));
}

TEST(OrnsteinUhlenbeckProcess2, ParametersAndMoments) {
    // A piecewise speed may be negative on one of its pieces, here the first, while the constant
    // speed of -0.1 below is refused.
    PiecewiseConstantParameter2 speed({100.0, 300.0});
    speed.setParam(0, -0.1);
    speed.setParam(1, 0.1);
    EXPECT_NO_THROW(OrnsteinUhlenbeckProcess2(speed, ConstantParameter(0.01, NoConstraint())));
    struct Case { Real speed, vol; std::string message; };
    // NoConstraint lets the parameter objects hold the negative values, so the refusal comes from
    // the process.
    for (const Case& c : {Case{-0.1, 0.01, "negative speed given"}, Case{0.1, -0.01, "negative volatility given"}})
        EXPECT_EQ(failure([&] {
                      OrnsteinUhlenbeckProcess2(ConstantParameter(c.speed, NoConstraint()),
                                                ConstantParameter(c.vol, NoConstraint()));
                  }),
                  c.message);
    const OrnsteinUhlenbeckProcess2 own(ConstantParameter(0.3, NoConstraint()), ConstantParameter(0.02, NoConstraint()),
                                        0.01, 0.04);
    const OrnsteinUhlenbeckProcess ql(0.3, 0.02, 0.01, 0.04);
    for (Real dw : {-1.0, 0.0, 2.0})
        EXPECT_NEAR(own.evolve(1.0, 0.02, 0.5, dw), ql.evolve(1.0, 0.02, 0.5, dw), 1e-16);
    EXPECT_EQ(own.drift(0.0, 0.02), 0.3 * (0.04 - 0.02));
    EXPECT_EQ(own.diffusion(0.0, 0.02), 0.02);
    // At speed 0 the usual variance s^2 (1 - exp(-2 a dt)) / (2 a) is 0 / 0; the process must give
    // its limit s^2 dt = 0.0008.
    const OrnsteinUhlenbeckProcess2 still(ConstantParameter(0.0, NoConstraint()), ConstantParameter(0.02, NoConstraint()));
    EXPECT_DOUBLE_EQ(still.variance(0.0, 0.0, 2.0), 0.02 * 0.02 * 2.0);
    // an interval across jumps of both parameters has the exact moments
    const Parameter a = piecewise({1.0, 3.0, 40.0}, {0.05, 0.8, 0.2}), s = piecewise({2.0, 40.0}, {0.01, 0.03});
    const OrnsteinUhlenbeckProcess2 jumps(a, s, 0.0, 0.04);
    // The horizons lie inside the first piece, past the speed's jump at 1 and the volatility's at
    // 2, and past all the jumps.
    for (Time T : {0.5, 2.6, 7.0}) {
        // The speed integrated piece by piece: for T = 2.6 it is 0.05 * 1 + 0.8 * 1.6 = 1.33, a
        // decay of 0.2645, and the mean from 0.01 towards 0.04 is 0.0321. Using the speed at the
        // start of the interval for its whole length would give a decay of 0.878.
        const Real decay = std::exp(-(0.05 * std::min(T, 1.0) + 0.8 * (std::min(T, 3.0) - std::min(T, 1.0)) +
                                      0.2 * std::max(T - 3.0, 0.0)));
        EXPECT_NEAR(jumps.expectation(0.0, 0.01, T), 0.04 - 0.03 * decay, 1e-15) << T;
        // The variance depends on neither the curve nor the starting value, so a flat curve at 0
        // and a start at 0 are enough.
        const Real exact = hullWhiteMoments(a, s, *flatCurve(0.0), T).second;
        EXPECT_NEAR(jumps.variance(0.0, 0.0, T), exact, 1e-8 * exact) << T;
    }
}

TEST(HullWhitePieces, ProcessesRefuseParametersWhosePiecesTheyCannotRead) {
    const Handle<YieldTermStructure> curve(flatCurve(0.03));
    const ConstantParameter constant(0.1, NoConstraint());
    // QuantLib's own: the jumps at 1 and 3 are out of the processes' sight
    PiecewiseConstantParameter hidden({1.0, 3.0}, NoConstraint());
    // QuantLib's parameter has one value more than it has times, hence three values for two jumps.
    // They differ, so ignoring the jumps would change the result.
    for (Size i = 0; i < 3; ++i)
        hidden.setParam(i, 0.01 * (i + 1));
    const std::string tail = " is integrated exactly only over the pieces of a PiecewiseConstantParameter2";
    const auto message = [&](const std::string& name) {
        return name + " must be a ConstantParameter or a PiecewiseConstantParameter2: a time-dependent " + name + tail;
    };
    struct Case { std::function<void()> build; std::string message; };
    // Each process names the parameter in its own terms, speed and volatility or a and sigma. The
    // last row is accepted: a NullParameter is a constant zero speed, and failure() returns "no
    // failure" when nothing is thrown.
    for (const Case& c : {Case{[&] { OrnsteinUhlenbeckProcess2(hidden, constant); }, message("speed")},
                          Case{[&] { OrnsteinUhlenbeckProcess2(constant, hidden); }, message("volatility")},
                          Case{[&] { HullWhite1FactorProcess(curve, hidden, constant); }, message("a")},
                          Case{[&] { HullWhite1FactorProcess(curve, constant, hidden); }, message("sigma")},
                          Case{[&] { HullWhite1FactorProcess(curve, NullParameter(), piecewise({1.0}, {0.01})); },
                               "no failure"}})
        EXPECT_EQ(failure(c.build), c.message);
}

TEST(PiecewiseConstantParameter2, ValueOfTheFirstTimeNotEarlier) {
    // One value for each time, unlike QuantLib's own parameter, and each value starts at 0 until
    // it is set.
    PiecewiseConstantParameter2 p({1.0, 2.0, 5.0});
    EXPECT_EQ(p.size(), 3u);
    EXPECT_EQ(p(0.5), 0.0);
    for (Size i = 0; i < 3; ++i)
        p.setParam(i, 10.0 * (i + 1));
    struct Case { Time t; Real value; };
    // A piece includes its right end: at 1.0 the value is still 10, at 1.5 it is 20, whereas
    // QuantLib's own parameter already switches at the jump. Past the last time the last value
    // carries on, so 9.0 gives 30.
    for (const Case& c : {Case{0.0, 10.0}, Case{1.0, 10.0}, Case{1.5, 20.0}, Case{2.0, 20.0}, Case{4.0, 30.0}, Case{9.0, 30.0}})
        EXPECT_EQ(p(c.t), c.value) << "t=" << c.t;
    // The constraint given at construction is applied to candidate values, so -1 fails a positive
    // one.
    EXPECT_FALSE(PiecewiseConstantParameter2({1.0}, PositiveConstraint()).testParams(Array(1, -1.0)));
    // With no times there is no last value to carry on, so this must end in an error.
    EXPECT_EQ(failure([] { PiecewiseConstantParameter2({})(1.0); }), "piecewise-constant parameter without times");
}
