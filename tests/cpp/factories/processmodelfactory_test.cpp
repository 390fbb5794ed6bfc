/*
 * Builds each process model through its factory function and checks the type name, the factor
 * count and whether the model belongs to the short rate class. A second test follows the expected
 * asset path of the equity models to confirm that the risk-free and dividend curves land in their
 * own roles. Curves and the time grid come from shared fixtures.
 */
#include "../processes/modelfixtures.hpp"
#include <selvarant/factories/processmodelfactory.hpp>
#include <selvarant/processes/ir_processmodel.hpp>
#include <selvarant/processes/model/equitymodels.hpp>
#include <ql/termstructures/volatility/equityfx/blackconstantvol.hpp>

using namespace QuantLib;
using namespace selvarant_test;

TEST(ProcessModelFactory, BuildsEveryKind) {
    const auto curve = zeroCurve(), low = flatCurve(0.01);
    const auto vol = boost::make_shared<BlackConstantVol>(today(), NullCalendar(), 0.2, Actual365Fixed());
    const ConstantParameter alpha(0.1, NoConstraint()), sigma(0.2, NoConstraint());
    struct Case { boost::shared_ptr<ProcessModel> model; std::string kind; Size factors; };
    for (const Case& c : {Case{ProcessModelFactory::gbm_const("a", 100.0, 0.03, 0.01, 0.2), "GBMCONST", 1},
                          Case{ProcessModelFactory::gbm("b", 100.0, curve, low, vol), "GBM", 1},
                          Case{ProcessModelFactory::heston("c", 100.0, curve, low, 0.04, 1.0, 0.04, 0.3, -0.5), "Heston", 2},
                          Case{ProcessModelFactory::hw1f("d", curve, alpha, sigma), "HullWhite1F", 1},
                          Case{ProcessModelFactory::bk1f("e", curve, alpha, sigma), "BK1F", 1},
                          Case{ProcessModelFactory::g2ext("f", curve, 0.1, 0.01, 0.3, 0.01, -0.5), "G2EXT", 2},
                          Case{ProcessModelFactory::vasicek1f("g", 0.02, 0.1, 0.03, 0.01), "Vasicek1F", 1},
                          Case{ProcessModelFactory::cir1f("h", 0.02, 0.1, 0.03, 0.01), "CIR1F", 1}}) {
        EXPECT_EQ(c.model->model_type(), c.kind);
        EXPECT_EQ(c.model->factors(), c.factors) << c.kind;
        // a leg is discounted only on the columns of the models whose path is a short rate
        const std::vector<std::string>& shortRates = shortRateModelTypes();
        // Ties the list of names to the class hierarchy: a name must appear exactly once if the
        // model casts to IR_ProcessModel and not at all otherwise, so a model known to one side
        // only fails here.
        EXPECT_EQ(std::count(shortRates.begin(), shortRates.end(), c.kind),
                  boost::dynamic_pointer_cast<IR_ProcessModel>(c.model) ? 1 : 0)
            << c.kind;
    }
    // Bounds the list itself, since the loop says nothing about names that none of its cases use.
    EXPECT_EQ(shortRateModelTypes().size(), 5u);
    EXPECT_EQ(failure([&] { ProcessModelFactory::bk1f("e", nullptr, alpha, sigma); }), "Boost assertion failed: px != 0");
}

TEST(ProcessModelFactory, EquityCurvesTakeTheSameRoles) {
    // Both curves have the same type, so swapping them would still compile, but the drift would
    // become 0.01 - 0.05 = -0.04 instead of 0.04. On a grid ending at one year the right value is
    // 100 * exp(0.04), about 104.08.
    const auto riskFree = flatCurve(0.05), dividend = flatCurve(0.01);
    const auto vol = boost::make_shared<BlackConstantVol>(today(), NullCalendar(), 0.2, Actual365Fixed());
    const TimeGridExt grid = unevenGrid();
    // the expected asset grows at the risk-free rate less the dividend yield
    for (const auto& model : {ProcessModelFactory::gbm("b", 100.0, riskFree, dividend, vol),
                              ProcessModelFactory::heston("c", 100.0, riskFree, dividend, 0.04, 1.0, 0.04, 0.3, -0.5)}) {
        const Array path = model->analytic_path(grid);
        EXPECT_NEAR(path[grid.size() - 1], 100.0 * std::exp(0.04 * grid.back()), 1e-8) << model->model_type();
    }
    const Array constant = ProcessModelFactory::gbm_const("a", 100.0, 0.03, 0.01, 0.2)->analytic_path(grid);
    EXPECT_EQ(constant, GBMConst_Model("a", 100.0, 0.03, 0.01, 0.2).analytic_path(grid));
}
