/*
 * Holds the Black-Karasinski model against outside references: QuantLib's own tree for the fitted
 * levels, Hull-White moments for the variance of the log-rate, and the discount curve for
 * simulated paths. The fit yields a log-rate level per step, kept in fitted(); paths spread around
 * these levels, and analytic_arr holds the expected rates. The simulation tests prepare a model
 * through setUp and then evolve it, whereas the tree test calls the fit directly.
 */
#include "modelfixtures.hpp"
#include <selvarant/models/shortrate/piecewiseconstantparameter2.hpp>
#include <selvarant/processes/model/bk1fmodel.hpp>
#include <selvarant/processes/model/g2extmodel.hpp>
#include <ql/models/shortrate/onefactormodels/blackkarasinski.hpp>
#include <cmath>

using namespace QuantLib;
using namespace selvarant_test;

namespace {

    // NoConstraint lets negative, infinite and NaN values pass the parameter itself, so that
    // Refusals meets the messages of the model.
    boost::shared_ptr<BK1F_Model> bk(Real a, Real sigma, const boost::shared_ptr<YieldTermStructure>& curve = zeroCurve(),
                                     bool forwardMeasure = false) {
        return boost::make_shared<BK1F_Model>("BK", curve, ConstantParameter(a, NoConstraint()),
                                              ConstantParameter(sigma, NoConstraint()), forwardMeasure);
    }

    void setUp(ProcessModel& model, const TimeGridExt& grid) {
        std::vector<boost::shared_ptr<StochasticProcess> > processes;
        model.process_list(processes, 0, 0);
        model.set_timeGrid(grid);
        model.set_array(grid);
    }

    //! mean and standard error of exp(-sum r dt) to node k, over fixed-seed scenarios
    std::pair<Real, Real> deflator(const ProcessModel& model, const TimeGridExt& grid, Size k, Size scenarios) {
        // The generator's dimension is steps times factors, so 60 steps need 60 numbers for the
        // one-factor model and 120 for G2.
        auto rsg = PseudoRandom::make_sequence_generator((grid.size() - 1) * model.factors(), 11);
        MultiPathExt paths(grid, 1);
        Real sum = 0.0, sum2 = 0.0;
        for (Size s = 0; s < scenarios; ++s) {
            model.evolve_all(grid, rsg.nextSequence().value, 1, paths);
            Real integral = 0.0;
            // Node k's own rate is left out: with k = 2 the sum is r0 dt0 + r1 dt1, which reaches
            // exactly to node 2.
            for (Size i = 0; i < k; ++i)
                integral += paths[0][i] * grid.dt(i);
            const Real d = std::exp(-integral);
            sum += d;
            sum2 += d * d;
        }
        const Real N = static_cast<Real>(scenarios), mean = sum / N;
        // Dividing the uncorrected variance by N - 1 gives the squared error of the mean in one
        // go: it equals the unbiased variance over N.
        return {mean, std::sqrt((sum2 / N - mean * mean) / (N - 1.0))};
    }

}

TEST(BK1FModel, FitEqualsQuantLibTreeAndRepricesTheCurve) {
    const auto curve = zeroCurve();
    const Handle<YieldTermStructure> h(curve);
    struct Case { Real a, sigma; TimeGridExt grid; };
    for (const Case& c : {Case{0.1, 0.2, unevenGrid()}, Case{0.5, 0.8, datedGrid(36)}, Case{0.03, 0.1, TimeGridExt(30.0, 30)}}) {
        const auto model = bk(c.a, c.sigma, curve);
        model->calc_fitting_theta(c.grid);
        const std::vector<Real>& fitted = model->fitted();
        const Size n = c.grid.size();
        // One slot more than nodes: slot 0 is the log of the curve's forward at time 0, slot i + 1
        // the level of tree step i, and the last repeats its neighbour because no step starts at
        // the final node.
        ASSERT_EQ(fitted.size(), n + 1);
        EXPECT_EQ(fitted[0], std::log(curve->forwardRate(0.0, 0.0, Continuous, NoFrequency).rate()));
        EXPECT_EQ(fitted[n], fitted[n - 1]);
        const BlackKarasinski ql(h, c.a, c.sigma);
        const auto qlTree = boost::dynamic_pointer_cast<OneFactorModel::ShortRateTree>(ql.tree(c.grid));
        const auto ownTree = boost::dynamic_pointer_cast<OneFactorModel::ShortRateTree>(model->tree(c.grid));
        ASSERT_TRUE(qlTree && ownTree);
        for (Size i = 0; i + 1 < n; ++i) {
            const Real dt = c.grid.dt(i);
            EXPECT_NEAR(ownTree->discount(i, 0), qlTree->discount(i, 0), 1e-12) << c.a << " step " << i;
            // Inverts the tree's discount to its level. A discount of 0.97 over one year is a rate
            // of -ln 0.97 = 0.03046, whose log is -3.491; taking off the node's own offset leaves
            // the level common to the step.
            const Real qlLevel = std::log(-std::log(qlTree->discount(i, 0)) / dt) - qlTree->underlying(i, 0);
            EXPECT_NEAR(fitted[i + 1], qlLevel, 1e-9) << c.a << " step " << i;
            const Array& q = ownTree->statePrices(i + 1);
            // State prices are today's values of one unit paid at a node, so their sum across the
            // nodes is the tree's price of a zero bond.
            Real price = 0.0;
            for (Real v : q)
                price += v;
            EXPECT_NEAR(price, curve->discount(c.grid[i + 1]), 1e-7) << c.a << " node " << i + 1;
        }
    }
}

TEST(BK1FModel, PiecewiseParametersGiveTheExactLogRateVariance) {
    std::vector<Time> monthly, annual;
    for (Size i = 0; i <= 72; ++i)
        monthly.push_back(i / 12.0);
    for (Size i = 0; i <= 8; ++i)
        annual.push_back(Real(i));
    const std::vector<Time> coarse = {0.0, 0.4, 2.5, 3.0, 6.2, 9.0};
    struct Case {
        std::string name;
        Parameter a, sigma;
        TimeGridExt grid;
    };
    // The last time, 40, lies beyond the three grids, which end at 6, 8 and 9, so the changes come
    // from the earlier times: 5.0 is node 60 of the monthly grid, and 5.5 falls halfway through an
    // annual step.
    const Case cases[] = {
        {"sigma jumps on a monthly node", ConstantParameter(0.1, NoConstraint()), piecewise({5.0, 40.0}, {0.15, 0.3}),
         TimeGridExt(monthly.begin(), monthly.end())},
        {"sigma jumps inside an annual step", ConstantParameter(0.1, NoConstraint()),
         piecewise({5.5, 40.0}, {0.3, 0.15}), TimeGridExt(annual.begin(), annual.end())},
        {"both jump inside coarse steps", piecewise({2.0, 7.0, 40.0}, {0.02, 0.4, 0.1}),
         piecewise({1.0, 4.0, 40.0}, {0.25, 0.1, 0.3}), TimeGridExt(coarse.begin(), coarse.end())},
    };
    const auto curve = zeroCurve();
    for (const Case& c : cases) {
        BK1F_Model model("BK", curve, c.a, c.sigma);
        setUp(model, c.grid);
        const Size n = c.grid.size();
        const Array centre = evolveOnce(model, c.grid, std::vector<Real>(n - 1, 0.0));
        // the log-rate is linear in the shocks: unit shocks give the variance exactly
        std::vector<Real> variance(n, 0.0);
        // The shocks are independent with variance 1, so squared responses add up: responses of
        // 0.02 and 0.01 to two shocks give a variance of 0.0005.
        for (Size j = 0; j + 1 < n; ++j) {
            std::vector<Real> shock(n - 1, 0.0);
            shock[j] = 1.0;
            const Array path = evolveOnce(model, c.grid, shock);
            for (Size i = 0; i < n; ++i)
                variance[i] += std::pow(std::log(path[i] / centre[i]), 2);
        }
        for (Size i = 1; i < n; ++i) {
            // The log-rate reverts like the Hull-White rate with the same a and sigma, so that
            // model's variance serves as reference; the curve affects just the mean.
            const Real exact = hullWhiteMoments(c.a, c.sigma, *curve, c.grid[i]).second;
            // the quadrature's cells straddle the jumps: 1e-4 of the variance, far below a step's worth
            EXPECT_NEAR(variance[i], exact, 1e-4 * exact) << c.name << " node " << i;
            EXPECT_NEAR(std::log(centre[i]), model.fitted()[i + 1], 1e-12) << c.name << " node " << i;
            // Mean of a lognormal: a centre of 0.03 with variance 0.04 has the mean 0.03 exp(0.02)
            // = 0.0306.
            EXPECT_NEAR(model.analytic_arr[i], std::exp(model.fitted()[i + 1] + 0.5 * variance[i]),
                        1e-12 * model.analytic_arr[i])
                << c.name << " node " << i;
        }
    }
}

TEST(BK1FModel, PathsStayPositiveAndFollowTheExpectedRate) {
    const auto model = bk(0.1, 0.8);
    const TimeGridExt annual(30.0, 30);
    setUp(*model, annual);
    auto rsg = PseudoRandom::make_sequence_generator(30, 5);
    MultiPathExt paths(annual, 1);
    for (Size s = 0; s < 5000; ++s) {
        model->evolve_all(annual, rsg.nextSequence().value, 1, paths);
        for (Size i = 0; i < annual.size(); ++i)
            ASSERT_TRUE(std::isfinite(paths[0][i]) && paths[0][i] > 0.0) << s << " " << i;
    }
    EXPECT_EQ(paths[0][0], model->analytic_arr[0]);
    const auto calm = bk(0.2, 0.15);
    expectMeanNearAnalytic(*calm, unevenGrid(), 20000);
}

TEST(BK1FModel, PathsRepriceTheCurveOnAMonthlyGrid) {
    const auto curve = zeroCurve();
    const TimeGridExt grid = datedGrid(60);
    const auto model = bk(0.1, 0.3, curve);
    setUp(*model, grid);
    const auto [mean, se] = deflator(*model, grid, 60, 20000);
    // the first step uses f(0) where the tree uses its first level
    const Real firstStep = (std::exp(model->fitted()[1]) - model->analytic_arr[0]) * grid.dt(0);
    // The first-step difference sits in the exponent, so it shifts a deflator by about its own
    // size: a rate gap of 0.0002 over a twelfth of a year is worth some 0.00002.
    EXPECT_NEAR(mean, curve->discount(grid[60]), 4.0 * se + std::fabs(firstStep)) << se;

    const auto g2 = boost::make_shared<G2Ext_Model>("G2", curve, 0.1, 0.01, 0.3, 0.008, -0.75);
    setUp(*g2, grid);
    const auto [m2, se2] = deflator(*g2, grid, 60, 20000);
    // left-point rule on a monthly grid: a bias of order sum(dt^2 |r'|)/2
    EXPECT_NEAR(m2, curve->discount(grid[60]), 4.0 * se2 + 2e-4) << se2;
}

TEST(BK1FModel, Refusals) {
    const auto model = bk(0.1, 0.2);
    const std::string noBond = "BK1F BK: Black-Karasinski has no closed-form bond price: model_discountBond, "
                               "model_spot, model_forward and the rate calculations that price bonds are not offered";
    EXPECT_EQ(failure([&] { model->A(0.0, 1.0); }), noBond);
    EXPECT_EQ(failure([&] { model->discountBondOption(Option::Call, 0.9, 1.0, 2.0); }),
              "BK1F BK: Black-Karasinski has no closed-form bond option: the calibrator prices its swaptions on its tree");
    EXPECT_EQ(failure([&] { model->dynamics(); }), "not implemented");
    EXPECT_EQ(failure([&] { bk(-0.1, 0.2); }), "negative a given");
    const std::string spacing = "BK1F BK: sigma must be positive: the tree fitted to the curve spaces its nodes by sigma, ";
    EXPECT_EQ(failure([&] { bk(0.1, -0.2); }), spacing + "here -0.2");
    EXPECT_EQ(failure([&] { bk(0.1, 0.0); }), spacing + "here 0");
    EXPECT_EQ(failure([&] { bk(HUGE_VAL, 0.2); }), "BK1F BK: alpha must be finite");
    // NaN is not less than 0, so a test for a negative value would not catch it; finiteness is
    // asked for separately.
    EXPECT_EQ(failure([&] { bk(std::nan(""), 0.2); }), "BK1F BK: alpha must be finite");
    EXPECT_EQ(failure([&] { bk(0.1, HUGE_VAL); }), "BK1F BK: sigma must be finite");
    EXPECT_EQ(failure([&] { bk(0.1, 0.2, zeroCurve(), true)->set_timeGrid(unevenGrid()); }),
              "not implemented - forward measure");
    EXPECT_EQ(failure([&] { model->calc_fitting_theta_forward(unevenGrid()); }), "not implemented - forward measure");
    EXPECT_EQ(model->B(2.0, 2.0), 0.0);
    EXPECT_EQ(model->sigma(3.0), 0.2);
    // past the curve's end as QuantLib reads it: refused unless the curve allows extrapolation
    EXPECT_THROW(model->discount(90.0), Error);
    const auto extrapolating = zeroCurve();
    extrapolating->enableExtrapolation();
    EXPECT_EQ(bk(0.1, 0.2, extrapolating)->discount(90.0), extrapolating->discount(90.0));
    const TimeGridExt grid = unevenGrid();
    Array out(grid.size());
    EXPECT_EQ(failure([&] { model->spot_calc(grid, out, out, 1.0); }), noBond);
    const std::vector<Time> times = {1.0, 2.0};
    const auto piecewise = boost::make_shared<BK1F_Model>("BK", zeroCurve(), PiecewiseConstantParameter2(times),
                                                          ConstantParameter(0.2, NoConstraint()));
    EXPECT_EQ(piecewise->para_alpha().size(), 2u);
    EXPECT_EQ(model->para_sigma(), std::vector<Real>{0.2});
}

TEST(BK1FModel, TwoNodeGridAndCalibratedParameters) {
    const auto model = bk(0.1, 0.2);
    const std::vector<Time> two = {0.0, 1.0};
    const TimeGridExt grid(two.begin(), two.end());
    setUp(*model, grid);
    ASSERT_EQ(model->theta().size(), 3u);
    EXPECT_EQ(model->theta()[0], model->theta()[2]);
    EXPECT_EQ(model->fitted()[1], model->fitted()[2]);
    const Array before = evolveOnce(*model, grid, {1.0});
    Array params = model->CalibratedModel::params();
    // Index 1 is sigma. The grid is not prepared again after setParams, so the second evolution
    // shows whether the stored steps were renewed.
    params[1] = 0.4;
    model->setParams(params);
    const Array after = evolveOnce(*model, grid, {1.0});
    EXPECT_EQ(before[0], after[0]);
    // the step's deviation follows the new sigma (and the refit level its new convexity)
    EXPECT_NEAR(std::log(after[1]) - model->fitted()[1],
                0.4 * std::sqrt((1.0 - std::exp(-0.2)) / 0.2), 1e-12);
}

TEST(BK1FModel, OneNodeGrid) {
    const auto model = bk(0.1, 0.2);
    const std::vector<Time> single = {0.0};
    const TimeGridExt one(single.begin(), single.end());
    setUp(*model, one);
    // Without a step there is no level to fit, so the second slot holds 1.0 and not a copy of the
    // first.
    EXPECT_EQ(model->fitted(), (std::vector<Real>{std::log(model->analytic_arr[0]), 1.0}));
    const Array path = evolveOnce(*model, one, {});
    ASSERT_EQ(path.size(), 1u);
    EXPECT_EQ(path[0], model->analytic_arr[0]);
}

// theta_i moves the log-rate's mean from fitted level i to i + 1 over step i: without reversion the
// step is the change of level over the step's length, and at small speeds it reaches that smoothly
TEST(BK1FModel, DriftLevelsWithoutReversion) {
    const TimeGridExt grid = unevenGrid();
    // At 1e-300 a directly computed 1 - exp(-a dt) is 0, and at 1e-9 it keeps some seven digits,
    // so these speeds expose a formula that divides such a difference by a.
    for (Real a : {0.0, 1e-300, 1e-9}) {
        const auto model = bk(a, 0.2);
        setUp(*model, grid);
        const std::vector<Real>& fitted = model->fitted();
        const std::vector<Real>& theta = model->theta();
        for (Size i = 0; i + 1 < grid.size(); ++i) {
            const Real expected = (fitted[i + 1] - fitted[i]) / grid.dt(i);
            EXPECT_NEAR(theta[i], expected, 1e-12 + 1e-6 * std::fabs(expected)) << a << " step " << i;
        }
    }
}
