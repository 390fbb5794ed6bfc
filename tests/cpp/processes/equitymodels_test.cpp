#include "modelfixtures.hpp"
#include <selvarant/processes/generalizedblackscholesprocess3.hpp>
#include <selvarant/processes/model/equitymodels.hpp>
#include <ql/processes/hestonprocess.hpp>
#include <ql/quotes/simplequote.hpp>
#include <ql/settings.hpp>
#include <ql/termstructures/volatility/equityfx/blackconstantvol.hpp>
#include <ql/termstructures/volatility/equityfx/blackvariancesurface.hpp>

using namespace QuantLib;
using namespace selvarant_test;

namespace {

    boost::shared_ptr<BlackVolTermStructure> flatVol(Volatility v) {
        return boost::make_shared<BlackConstantVol>(today(), NullCalendar(), v, Actual365Fixed());
    }

    void setUp(ProcessModel& model, const TimeGridExt& grid) {
        std::vector<boost::shared_ptr<StochasticProcess> > processes;
        model.process_list(processes, 0, 0);
        model.set_timeGrid(grid);
        model.set_array(grid);
    }

    const std::vector<Real> someNormals = {0.3, -1.2, 2.0, 0.0, -0.7, 1.1, 0.4, -2.5};

    Heston_Model heston(Real sigma = 0.5) {
        return Heston_Model("H", 100.0, flatCurve(0.04), flatCurve(0.01), 0.04, 1.5, 0.04, sigma, -0.7);
    }

}

TEST(GBMConstModel, RefusedInputs) {
    struct Case { Compounding c; Real vol; std::string message; };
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
        EXPECT_NEAR(path[i + 1], path[i] * std::exp((0.02 - 0.02) * dt + 0.2 * std::sqrt(dt) * someNormals[i]),
                    1e-12 * path[i + 1]);
        EXPECT_EQ(model.rnd_arr[i + 1], someNormals[i]);
    }
    EXPECT_EQ(model.rnd_arr[0], 0.0);
    expectMeanNearAnalytic(model, grid);
    EXPECT_EQ(model.test_generate(3, 2, 12, 42).size(), 3u);
    EXPECT_EQ(model.test_generate(3, 2, 12, 42)[2].size(), 25u);
    EXPECT_EQ(model.test_generate(3, 2, 12, 42), model.test_generate(3, 2, 12, 42));
}

TEST(GBMModel, CurveRolesAndProcessStep) {
    GeneralizedBlackScholes_Model model("eq", 50, flatCurve(0.02), flatCurve(0.05), flatVol(0.25));
    EXPECT_EQ(model.model_type(), "GBM");
    const TimeGridExt grid = unevenGrid();
    setUp(model, grid);
    for (Size i = 0; i < grid.size(); ++i)
        EXPECT_NEAR(model.analytic_arr[i], 50 * std::exp(0.03 * grid[i]), 1e-9);
    const Array path = evolveOnce(model, grid, someNormals);
    const auto& process = dynamic_cast<const GeneralizedBlackScholesProcess3&>(*model.process);
    for (Size i = 0; i + 1 < grid.size(); ++i)
        EXPECT_NEAR(path[i + 1], process.evolve(grid[i], path[i], grid.dt(i), someNormals[i]), 1e-14 * path[i + 1]);
    EXPECT_EQ(failure([&] { process.expectation(0.0, 50, 1.0); }), "not implemented");
    expectMeanNearAnalytic(model, grid);
}

TEST(GBMModel, FromConstantsGrowsByCompoundedRates) {
    Settings::instance().evaluationDate() = today();
    const auto model = MakeGBMConstModel("eq", 100, 0.03, 0.01, 0.2);
    EXPECT_EQ(model->model_type(), "GBM");
    const TimeGridExt grid = unevenGrid();
    setUp(*model, grid);
    for (Size i = 0; i < grid.size(); ++i)
        EXPECT_NEAR(model->analytic_arr[i], 100 * std::pow(1.03 / 1.01, grid[i]), 1e-9) << "node " << i;
    EXPECT_NO_THROW(MakeGBMConstModel("eq", 100, 0.03, 0.01, -0.2));
    Settings::instance().evaluationDate() = Date();
}

TEST(GBMModel, VolatilityAtTheCurrentPrice) {
    const std::vector<Date> dates = {today() + 1 * Years, today() + 5 * Years};
    const std::vector<Real> strikes = {50.0, 150.0};
    Matrix vols(2, 2);
    vols[0][0] = vols[0][1] = 0.4;
    vols[1][0] = vols[1][1] = 0.1;
    const auto smile = boost::make_shared<BlackVarianceSurface>(today(), NullCalendar(), dates, strikes, vols,
                                                                Actual365Fixed());
    GeneralizedBlackScholes_Model model("eq", 60, flatCurve(0.0), flatCurve(0.0), smile);
    const TimeGridExt grid = unevenGrid();
    setUp(model, grid);
    const Array path = evolveOnce(model, grid, someNormals);
    const auto& process = dynamic_cast<const GeneralizedBlackScholesProcess3&>(*model.process);
    for (Size i = 0; i + 1 < grid.size(); ++i)
        EXPECT_NEAR(path[i + 1], process.evolve(grid[i], path[i], grid.dt(i), someNormals[i]), 1e-14 * path[i + 1]);
}

TEST(GBMModel, EmptyPointersFailOnUse) {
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
        rnd.insert(rnd.end(), second.begin(), second.end());
        const Array path = evolveOnce(model, grid, rnd);
        const auto& process = dynamic_cast<const HestonProcess&>(*model.process);
        Array x = process.initialValues(), dw(2);
        for (Size i = 0; i + 1 < grid.size(); ++i) {
            dw[0] = someNormals[i];
            dw[1] = second[i];
            x = process.evolve(grid[i], x, grid.dt(i), dw);
            EXPECT_NEAR(path[i + 1], x[0], 1e-14 * x[0]) << "sigma=" << sigma << " step " << i;
            EXPECT_EQ(model.rnd_arr[i + 1], someNormals[i]);
            EXPECT_EQ(model.factor2_rnd_arr[i + 1], second[i]);
        }
        EXPECT_EQ(model.factor2_rnd_arr[0], 0.0);
    }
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
