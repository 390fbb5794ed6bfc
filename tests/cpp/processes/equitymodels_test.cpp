/*
 * Tests the equity models in two ways: the paths of their own evolve_all against closed formulas,
 * QuantLib processes and sample statistics, and the generic step of the one- and two-factor base
 * classes against the process's evolve. A model is prepared with setUp and then evolved, leaving
 * its last run behind in rnd_arr and path_arr (and factor2_rnd_arr for Heston), while analytic_arr
 * holds the expected prices. The numbers for a two-factor model come as one block of steps per
 * factor, not interleaved. Some tests set QuantLib's global evaluation date and put it back or
 * clear it at the end.
 */
#include "modelfixtures.hpp"
#include <selvarant/processes/generalizedblackscholesprocess3.hpp>
#include <selvarant/math/matrixutilities/matrixfunction.hpp>
#include <selvarant/processes/esgmodel.hpp>
#include <selvarant/processes/model/equitymodels.hpp>
#include <ql/processes/hestonprocess.hpp>
#include <ql/quotes/simplequote.hpp>
#include <ql/settings.hpp>
#include <ql/termstructures/volatility/equityfx/blackconstantvol.hpp>
#include <ql/termstructures/volatility/equityfx/blackvariancecurve.hpp>
#include <ql/termstructures/volatility/equityfx/blackvariancesurface.hpp>

using namespace QuantLib;
using namespace selvarant_test;

namespace {

    boost::shared_ptr<BlackVolTermStructure> flatVol(Volatility v) {
        return boost::make_shared<BlackConstantVol>(today(), NullCalendar(), v, Actual365Fixed());
    }

    // For GBMConst_Model, set_timeGrid needs the process pointer to be filled; RefusedInputs shows
    // the failure when it is empty. Moving a model to another grid means calling this again.
    void setUp(ProcessModel& model, const TimeGridExt& grid) {
        std::vector<boost::shared_ptr<StochasticProcess> > processes;
        model.process_list(processes, 0, 0);
        model.set_timeGrid(grid);
        model.set_array(grid);
    }

    //! yearly nodes with one short and one long step
    TimeGridExt piecewiseYears() {
        const std::vector<Time> times = {0.0, 0.3, 1.0, 2.0, 3.5, 5.0, 10.0, 20.0, 30.0};
        return {times.begin(), times.end()};
    }

    // Eight values for the eight steps of piecewiseYears. The Heston step test depends on the
    // count too, as its second factor's block starts right after these.
    const std::vector<Real> someNormals = {0.3, -1.2, 2.0, 0.0, -0.7, 1.1, 0.4, -2.5};

    // The starting variance equals the long-run one, 0.04, so the expected variance stays put, and
    // the curves leave a growth of 0.04 - 0.01 = 0.03 a year.
    Heston_Model heston(Real sigma = 0.5) {
        return Heston_Model("H", 100.0, flatCurve(0.04), flatCurve(0.01), 0.04, 1.5, 0.04, sigma, -0.7);
    }

}

TEST(GBMConstModel, RefusedInputs) {
    struct Case { Compounding c; Real vol; std::string message; };
    // The second case is wrong in both ways, which fixes the order: compounding is checked before
    // volatility.
    for (const Case& c : {Case{Simple, 0.2, "Continuous or Compounded is required"},
                          Case{SimpleThenCompounded, -0.1, "Continuous or Compounded is required"},
                          Case{Continuous, -0.1, "positive volatility is required"}})
        EXPECT_EQ(failure([&] { GBMConst_Model("eq", 100, 0.03, 0.01, c.vol, c.c); }), c.message);
    EXPECT_NO_THROW(GBMConst_Model("eq", 100, 0.03, 0.01, 0.0));
    GBMConst_Model model("eq", 100, 0.03, 0.01, 0.2);
    model.process.reset();
    EXPECT_EQ(failure([&] { model.set_timeGrid(unevenGrid()); }), "process casting error");
}

TEST(GBMConstModel, AnalyticPathAndZeroVolatility) {
    const TimeGridExt grid = unevenGrid();
    struct Case { Compounding c; Real growthPerYear; };
    // A rate of 0.05 means a yearly factor of 1.05 when compounded and exp(0.05) = 1.05127 when
    // continuous, so 100 becomes 110.25 or 110.52 after two years. With zero volatility the path
    // must match whatever the normals are.
    for (const Case& c : {Case{Compounded, 1.05}, Case{Continuous, std::exp(0.05)}}) {
        GBMConst_Model model("eq", 100, 0.05, 0.0, 0.0, c.c);
        setUp(model, grid);
        const Array path = evolveOnce(model, grid, someNormals);
        for (Size i = 0; i < grid.size(); ++i) {
            EXPECT_NEAR(model.analytic_arr[i], 100 * std::pow(c.growthPerYear, grid[i]), 1e-10) << "node " << i;
            EXPECT_NEAR(path[i], model.analytic_arr[i], 1e-10);
        }
    }
    EXPECT_EQ(GBMConst_Model("eq", 100, 0.03, 0.01, 0.2).vol(), 0.2);
}

TEST(GBMConstModel, StepsAndSampleMean) {
    GBMConst_Model model("eq", 100, 0.03, 0.01, 0.2);
    const TimeGridExt grid = unevenGrid();
    setUp(model, grid);
    const Array path = evolveOnce(model, grid, someNormals);
    for (Size i = 0; i + 1 < grid.size(); ++i) {
        const Real dt = grid.dt(i);
        // The carry 0.03 - 0.01 and half the variance, 0.2^2 / 2, are both 0.02, so the drift of
        // the log cancels and the shock alone moves the price: over one year the normal 0.3 gives
        // a factor exp(0.06) = 1.0618.
        EXPECT_NEAR(path[i + 1], path[i] * std::exp((0.02 - 0.02) * dt + 0.2 * std::sqrt(dt) * someNormals[i]),
                    1e-12 * path[i + 1]);
        // Random numbers are stored at the node they lead to, one slot later than in the input,
        // which leaves slot 0 at zero.
        EXPECT_EQ(model.rnd_arr[i + 1], someNormals[i]);
    }
    EXPECT_EQ(model.rnd_arr[0], 0.0);
    expectMeanNearAnalytic(model, grid);
    EXPECT_EQ(model.test_generate(3, 2, 12, 42).size(), 3u);
    // Two years of 12 steps give 24 steps and so 25 nodes; equal arguments must repeat the same
    // paths.
    EXPECT_EQ(model.test_generate(3, 2, 12, 42)[2].size(), 25u);
    EXPECT_EQ(model.test_generate(3, 2, 12, 42), model.test_generate(3, 2, 12, 42));
}

TEST(GBMModel, CurveRolesAndProcessStep) {
    // The dividend curve comes before the risk-free one, the reverse of Heston_Model. Here 0.05 -
    // 0.02 gives a growth of 0.03; swapped curves would show as -0.03.
    GeneralizedBlackScholes_Model model("eq", 50, flatCurve(0.02), flatCurve(0.05), flatVol(0.25));
    EXPECT_EQ(model.model_type(), "GBM");
    const TimeGridExt grid = unevenGrid();
    setUp(model, grid);
    for (Size i = 0; i < grid.size(); ++i)
        EXPECT_NEAR(model.analytic_arr[i], 50 * std::exp(0.03 * grid[i]), 1e-9);
    const Array path = evolveOnce(model, grid, someNormals);
    const auto& process = dynamic_cast<const GeneralizedBlackScholesProcess3&>(*model.process);
    // the process takes its rates from short forwards, the model from discount factors
    for (Size i = 0; i + 1 < grid.size(); ++i)
        EXPECT_NEAR(path[i + 1], process.evolve(grid[i], path[i], grid.dt(i), someNormals[i]), 1e-11 * path[i + 1]);
    EXPECT_EQ(failure([&] { process.expectation(0.0, 50, 1.0); }), "not implemented");
    expectMeanNearAnalytic(model, grid);
}

// Annual compounding makes the yearly growth 1.03 / 1.01 = 1.0198, where continuous rates would
// give exp(0.02) = 1.0202.
TEST(GBMModel, FromConstantsGrowsByCompoundedRates) {
    Settings::instance().evaluationDate() = today();
    const auto model = MakeGBMConstModel("eq", 100, 0.03, 0.01, 0.2);
    EXPECT_EQ(model->model_type(), "GBM");
    const TimeGridExt grid = unevenGrid();
    setUp(*model, grid);
    for (Size i = 0; i < grid.size(); ++i)
        EXPECT_NEAR(model->analytic_arr[i], 100 * std::pow(1.03 / 1.01, grid[i]), 1e-9) << "node " << i;
    // Unlike the constructor of GBMConst_Model, this factory does not refuse a negative
    // volatility.
    EXPECT_NO_THROW(MakeGBMConstModel("eq", 100, 0.03, 0.01, -0.2));
    // A null date makes QuantLib fall back to the current day, its default.
    Settings::instance().evaluationDate() = Date();
}

TEST(GBMModel, VarianceAtTheCurrentPrice) {
    const std::vector<Date> dates = {today() + 1 * Years, today() + 5 * Years};
    const std::vector<Real> strikes = {50.0, 150.0};
    Matrix vols(2, 2);
    vols[0][0] = 0.2;  // rows: strikes, columns: dates
    vols[0][1] = 0.3;
    vols[1][0] = 0.25;
    vols[1][1] = 0.2;
    const auto smile = boost::make_shared<BlackVarianceSurface>(today(), NullCalendar(), dates, strikes, vols,
                                                                Actual365Fixed());
    GeneralizedBlackScholes_Model model("eq", 60, flatCurve(0.0), flatCurve(0.0), smile);
    const TimeGridExt grid = unevenGrid();
    setUp(model, grid);
    const Array path = evolveOnce(model, grid, someNormals);
    for (Size i = 0; i + 1 < grid.size(); ++i) {
        // The strike is the price at the start of the step and is the same at both ends, so w is
        // the variance gained over the step at that price. At strike 50 the total variance goes
        // from 0.04 at one year to about 0.45 at five, a gain of 0.41.
        const Real w = smile->blackVariance(grid[i + 1], path[i]) - smile->blackVariance(grid[i], path[i]);
        EXPECT_NEAR(path[i + 1], path[i] * std::exp(-0.5 * w + std::sqrt(w) * someNormals[i]), 1e-14 * path[i + 1]);
    }

    // a total variance that falls from 1y to 5y is refused
    vols[0][0] = vols[1][0] = 0.4;
    // Total variance is 0.16 at one year and about 0.05 at five; interpolated at 1.7 years it is
    // 0.16 - 0.11 * 0.7 / 4 = 0.1408, below its value at 1.
    vols[0][1] = vols[1][1] = 0.1;
    GeneralizedBlackScholes_Model falling("eq", 60, flatCurve(0.0), flatCurve(0.0),
                                          boost::make_shared<BlackVarianceSurface>(
                                              today(), NullCalendar(), dates, strikes, vols, Actual365Fixed()));
    // Construction and preparation pass; the fall is found when a path steps across it, at the
    // price reached by then, which is the strike in the message.
    setUp(falling, grid);
    EXPECT_EQ(failure([&] { evolveOnce(falling, grid, someNormals); }),
              "Black variance decreases from 0.16 at t = 1 to 0.140768 at t = 1.7 (strike 71.2638)");
}

TEST(GBMModel, LogVarianceIsTheBlackVariance) {
    // volatility 0.1 to 1y, 0.3 to 5y, 0.25 to 10y; yearly steps
    std::vector<Date> dates;
    for (Integer y : {1, 5, 10})
        dates.push_back(today() + y * Years);
    // The final false switches off QuantLib's demand that total variance rise with time. The
    // totals are near 0.01, 0.45 and 0.625, so they rise in any case.
    const auto vol = boost::make_shared<BlackVarianceCurve>(today(), dates, std::vector<Volatility>{0.1, 0.3, 0.25},
                                                            Actual365Fixed(), false);
    GeneralizedBlackScholes_Model model("eq", 100, flatCurve(0.01), flatCurve(0.03), vol);
    const TimeGridExt grid(10.0, 10);
    setUp(model, grid);
    const Size scenarios = 20000, n = grid.size();
    auto rsg = PseudoRandom::make_sequence_generator(n - 1, 5);
    std::vector<Real> sum(n, 0.0), sum2(n, 0.0);
    for (Size s = 0; s < scenarios; ++s) {
        const Array path = evolveOnce(model, grid, rsg.nextSequence().value);
        for (Size i = 1; i < n; ++i) {
            const Real x = std::log(path[i] / 100.0);
            sum[i] += x;
            sum2[i] += x * x;
        }
    }
    for (Size i : {Size(1), Size(5), Size(10)}) {
        const Real mean = sum[i] / scenarios, var = sum2[i] / scenarios - mean * mean;
        const Real expected = vol->blackVariance(grid[i], 100.0);
        // A sample variance of normal values has the relative error sqrt(2 / N), here 0.01: at
        // five years the bound is 4 * 0.45 * 0.01 = 0.018.
        EXPECT_NEAR(var, expected, 4.0 * expected * std::sqrt(2.0 / scenarios)) << "node " << i;
        EXPECT_NEAR(mean, 0.02 * grid[i] - 0.5 * expected, 4.0 * std::sqrt(expected / scenarios)) << "node " << i;
    }
}

TEST(EquityModels, ForwardPriceFromDiscountFactors) {
    // on curves with steep forwards the drift over a step is the ratio of discount factors
    const auto riskFree = zeroCurve();
    const auto dividend = boost::make_shared<FlatForward>(today(), 0.01, Actual365Fixed(), Compounded, Annual);
    GeneralizedBlackScholes_Model gbm("eq", 100, dividend, riskFree, flatVol(0.0));
    Heston_Model heston("H", 100, riskFree, dividend, 0.04, 1.5, 0.04, 0.5, -0.7);
    const TimeGridExt grid = piecewiseYears();
    setUp(gbm, grid);
    setUp(heston, grid);
    const Array path = evolveOnce(gbm, grid, std::vector<Real>(grid.size() - 1, 1.0));
    for (Size i = 0; i < grid.size(); ++i) {
        const Real forward = 100 * dividend->discount(grid[i]) / riskFree->discount(grid[i]);
        EXPECT_NEAR(gbm.analytic_arr[i], forward, 1e-12 * forward) << "node " << i;
        EXPECT_NEAR(heston.analytic_arr[i], forward, 1e-12 * forward) << "node " << i;
        EXPECT_NEAR(path[i], forward, 1e-12 * forward) << "node " << i;
    }
}

TEST(GBMModel, EmptyPointersFailOnUse) {
    // An empty pointer passes construction. A missing curve fails in set_array, a missing
    // volatility not before a path is evolved, as setUp goes through without it.
    GeneralizedBlackScholes_Model noCurve("eq", 50, flatCurve(0.02), nullptr, flatVol(0.25));
    EXPECT_EQ(failure([&] { noCurve.set_array(unevenGrid()); }), "Boost assertion failed: px != 0");
    GeneralizedBlackScholes_Model noVol("eq", 50, flatCurve(0.02), flatCurve(0.02), nullptr);
    setUp(noVol, unevenGrid());
    EXPECT_EQ(failure([&] { evolveOnce(noVol, unevenGrid(), someNormals); }), "Boost assertion failed: px != 0");
}

TEST(HestonModel, StepEqualsQuantLibProcessEvolve) {
    const TimeGridExt grid = unevenGrid();
    const std::vector<Real> second = {1.0, -0.3, -2.2, 0.8, 0.0, 1.9, -1.4, 0.6};
    // a calm and a wild variance exercise both branches of the scheme
    for (Real sigma : {0.1, 0.9}) {
        Heston_Model model = heston(sigma);
        setUp(model, grid);
        std::vector<Real> rnd = someNormals;
        // The second factor's block follows the first's, so its number for step i is at index 8 +
        // i.
        rnd.insert(rnd.end(), second.begin(), second.end());
        const Array path = evolveOnce(model, grid, rnd);
        const auto& process = dynamic_cast<const HestonProcess&>(*model.process);
        // QuantLib's price shock is rho dw[1] + sqrt(1 - rho^2) dw[0]: the first factor
        const Real rho = -0.7, c = std::sqrt(1 - rho * rho);
        Array x = process.initialValues(), dw(2);
        for (Size i = 0; i + 1 < grid.size(); ++i) {
            // Turns the model's pair into QuantLib's. The turn is a rotation, so independent
            // normals stay independent, and the price shock comes back as the first number: 0.3
            // and 1.0 give 0.914 and 0.504, and -0.7 * 0.504 + 0.714 * 0.914 is 0.3 up to
            // rounding.
            dw[0] = c * someNormals[i] - rho * second[i];
            dw[1] = rho * someNormals[i] + c * second[i];
            ASSERT_NEAR(rho * dw[1] + c * dw[0], someNormals[i], 1e-15);
            x = process.evolve(grid[i], x, grid.dt(i), dw);
            EXPECT_NEAR(path[i + 1], x[0], 1e-14 * x[0]) << "sigma=" << sigma << " step " << i;
            EXPECT_EQ(model.rnd_arr[i + 1], someNormals[i]);
            EXPECT_EQ(model.factor2_rnd_arr[i + 1], second[i]);
        }
        EXPECT_EQ(model.factor2_rnd_arr[0], 0.0);
    }
}

TEST(HestonModel, ModelCorrelationReachesThePriceShock) {
    // a nearly constant variance makes Heston a GBM of volatility 0.2
    auto heston = boost::make_shared<Heston_Model>("H", 100.0, flatCurve(0.03), flatCurve(0.0), 0.04, 1.5, 0.04,
                                                   0.01, -0.7);
    auto gbm = boost::make_shared<GBMConst_Model>("G", 100.0, 0.03, 0.0, 0.3);
    const Real rho = 0.7;
    // C is between the two models, whereas the random numbers below have three factors, two for
    // Heston and one for the GBM; cholesky_correlation() is applied to all three.
    Matrix C(2, 2, rho);
    C[0][0] = C[1][1] = 1.0;
    const EsgModel esg(std::vector<boost::shared_ptr<ProcessModel> >{heston, gbm}, C, false);
    const TimeGridExt grid(1.0, 4);
    esg.set_timeGrid(grid);
    // Must come before evolving: both models are handed the same block of numbers and the same
    // paths, and this tells them which part is theirs.
    esg.set_location_and_random(grid, 1);
    heston->set_array(grid);
    gbm->set_array(grid);
    const Size scenarios = 20000, n = grid.size();
    auto rsg = PseudoRandom::make_sequence_generator(3 * (n - 1), 3);
    std::vector<Real> correlated(3 * (n - 1));
    MultiPathExt paths(grid, 2);
    Real sh = 0.0, sg = 0.0, shh = 0.0, sgg = 0.0, shg = 0.0;
    for (Size s = 0; s < scenarios; ++s) {
        MatrixFunction::convertToRndSequence2(esg.cholesky_correlation(), rsg.nextSequence().value, correlated);
        heston->evolve_all(grid, correlated, 2, paths);
        gbm->evolve_all(grid, correlated, 2, paths);
        // Dividing by the starting price is not needed, since a constant in the log drops out of
        // the correlation.
        const Real h = std::log(paths[0][n - 1]), g = std::log(paths[1][n - 1]);
        sh += h;
        sg += g;
        shh += h * h;
        sgg += g * g;
        shg += h * g;
    }
    const Real N = scenarios;
    const Real cov = shg / N - sh / N * sg / N;
    const Real corr = cov / std::sqrt((shh / N - sh / N * sh / N) * (sgg / N - sg / N * sg / N));
    // The error of a sample correlation is (1 - rho^2) / sqrt(N) = 0.51 / 141.4 = 0.0036, so the
    // bound is about 0.0144.
    EXPECT_NEAR(corr, rho, 4.0 * (1 - rho * rho) / std::sqrt(N));
}

TEST(HestonModel, AnalyticPathAndSampleMean) {
    Heston_Model model = heston();
    EXPECT_EQ(model.factors(), 2u);
    EXPECT_EQ(model.test_generate(1, 1, 1, 1).size(), 0u);
    const TimeGridExt grid = unevenGrid();
    setUp(model, grid);
    for (Size i = 0; i < grid.size(); ++i)
        EXPECT_NEAR(model.analytic_arr[i], 100 * std::exp(0.03 * grid[i]), 1e-9);
    expectMeanNearAnalytic(model, grid);
    EXPECT_EQ(model.x0(), 100.0);
    EXPECT_EQ(model.kappa(), 1.5);
    EXPECT_EQ(model.rho(), -0.7);
}

TEST(HestonModel, EmptyCurveFailsOnUse) {
    Heston_Model model("H", 100.0, nullptr, flatCurve(0.01), 0.04, 1.5, 0.04, 0.5, -0.7);
    EXPECT_EQ(failure([&] { model.set_array(unevenGrid()); }), "empty Handle cannot be dereferenced");
}

TEST(Equity1FactorModel, GenericStepIsTheProcessStep) {
    const Date saved = Settings::instance().evaluationDate();
    Settings::instance().evaluationDate() = today();
    const auto dividend = boost::make_shared<FlatForward>(today(), 0.01, Actual365Fixed(), Compounded, Annual);
    const std::vector<Date> dates = {today() + 1 * Years, today() + 5 * Years};
    Matrix vols(2, 2);
    vols[0][0] = 0.2;
    vols[0][1] = 0.3;
    vols[1][0] = 0.25;
    vols[1][1] = 0.2;
    const auto smile = boost::make_shared<BlackVarianceSurface>(today(), NullCalendar(), dates,
                                                                std::vector<Real>{50.0, 150.0}, vols, Actual365Fixed());
    /* the exact steps agree with the process's where rates and volatility
       are flat, up to the process's forward rates over 0.0001 years */
    struct Case { std::string name; boost::shared_ptr<Equity_1FactorModel> model; bool flat; };
    const Case cases[] = {
        {"GBM flat", boost::make_shared<GeneralizedBlackScholes_Model>("eq", 50, flatCurve(0.02), flatCurve(0.05), flatVol(0.25)), true},
        {"GBM smile", boost::make_shared<GeneralizedBlackScholes_Model>("eq", 60, dividend, zeroCurve(), smile), false},
        {"GBMCONST continuous", boost::make_shared<GBMConst_Model>("eq", 100, 0.03, 0.01, 0.2, Continuous), true},
        {"GBMCONST compounded", boost::make_shared<GBMConst_Model>("eq", 100, 0.05, 0.02, 0.3, Compounded), true}};
    const TimeGridExt grid = piecewiseYears();
    const std::vector<Time> single = {0.0};
    const TimeGridExt one(single.begin(), single.end());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Equity_1FactorModel& model = *c.model;
        setUp(*c.model, grid);
        const Array exact = evolveOnce(model, grid, someNormals);
        MultiPathExt paths(grid, 1);
        // Naming the base class bypasses the virtual override and runs the generic step. It comes
        // after evolveOnce because path_arr is compared further down and holds the last run.
        model.Equity_1FactorModel::evolve_all(grid, someNormals, 1, paths);
        const Array& path = paths[0];
        const auto& process = dynamic_cast<const StochasticProcess1D&>(*model.process);
        EXPECT_EQ(path[0], process.x0());
        for (Size i = 0; i + 1 < grid.size(); ++i) {
            EXPECT_EQ(path[i + 1], process.evolve(grid[i], path[i], grid.dt(i), someNormals[i])) << i;
            EXPECT_EQ(model.rnd_arr[i + 1], someNormals[i]);
            if (c.flat)
                EXPECT_NEAR(path[i + 1], exact[i + 1], 1e-10 * exact[i + 1]) << i;
        }
        EXPECT_EQ(model.path_arr, path);

        // The same model is prepared again for a grid without steps: no numbers are needed and the
        // path is the starting price.
        setUp(*c.model, one);
        MultiPathExt first(one, 1);
        model.Equity_1FactorModel::evolve_all(one, {}, 1, first);
        EXPECT_EQ(first[0], Array(1, process.x0()));
    }
    Settings::instance().evaluationDate() = saved;
}

TEST(Equity2FactorModel, GenericStepIsTheProcessStep) {
    const TimeGridExt grid = piecewiseYears();
    const Size steps = grid.size() - 1;
    const std::vector<Real> rnd = normals(2 * steps, 21);
    for (const auto& curve : {flatCurve(0.04), zeroCurve()}) {
        for (Real sigma : {0.1, 0.9}) {
            SCOPED_TRACE(sigma);
            const Real rho = -0.7, c = std::sqrt(1 - rho * rho);
            Heston_Model model("H", 100.0, curve, flatCurve(0.01), 0.04, 1.5, 0.04, sigma, rho);
            setUp(model, grid);
            MultiPathExt paths(grid, 1);
            model.Equity_2FactorModel::evolve_all(grid, rnd, 1, paths);
            const Array path = paths[0];
            const auto& process = dynamic_cast<const HestonProcess&>(*model.process);
            Array x = process.initialValues();
            EXPECT_EQ(path[0], 100.0);
            for (Size i = 0; i < steps; ++i) {
                // In the generic step the two numbers go to the process as they are, the first as
                // dw[0] and the second as dw[1].
                x = process.evolve(grid[i], x, grid.dt(i), Array{rnd[i], rnd[steps + i]});
                EXPECT_EQ(path[i + 1], x[0]) << i;
                EXPECT_EQ(model.rnd_arr[i + 1], rnd[i]);
                EXPECT_EQ(model.factor2_rnd_arr[i + 1], rnd[steps + i]);
            }
            // Has to precede evolveOnce below, which evolves the same model again with other
            // numbers.
            EXPECT_EQ(model.path_arr, path);
            /* The exact step takes its first number as the whole price shock;
               turned by the correlation, the same pair drives the process's
               independent price and variance shocks. */
            std::vector<Real> turned(2 * steps);
            for (Size i = 0; i < steps; ++i) {
                // The inverse of the rotation in StepEqualsQuantLibProcessEvolve. For the pair 1
                // and 0 it gives 0.714 and 0.7, and the exact step takes 0.714 as its price shock,
                // which is sqrt(1 - rho^2) times the first number, as in QuantLib's process.
                turned[i] = c * rnd[i] + rho * rnd[steps + i];
                turned[steps + i] = -rho * rnd[i] + c * rnd[steps + i];
            }
            const Array exact = evolveOnce(model, grid, turned);
            for (Size i = 0; i < grid.size(); ++i)
                EXPECT_NEAR(exact[i], path[i], 1e-12 * path[i]) << i;
        }
    }
    Heston_Model model = heston();
    // A two-factor state holds price and variance; value returns the price.
    EXPECT_EQ(model.value(Array{87.0, 0.3}, 4, 2.0), 87.0);
    const std::vector<Time> single = {0.0};
    const TimeGridExt one(single.begin(), single.end());
    setUp(model, one);
    MultiPathExt first(one, 1);
    model.Equity_2FactorModel::evolve_all(one, {}, 1, first);
    EXPECT_EQ(first[0], Array(1, 100.0));
}
