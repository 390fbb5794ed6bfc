/*
 * Compares pairs of short-rate models: one is prepared on a grid with old parameters and then
 * given new ones through setParams, the other is built with the new ones. Both evolve the same
 * random numbers without a second preparation, and their paths must agree within 1e-15 at the
 * grid's nodes.
 */
#include "modelfixtures.hpp"
#include <selvarant/factories/processmodelfactory.hpp>
#include <ql/models/model.hpp>

using namespace QuantLib;
using namespace selvarant_test;

namespace {

    // Expects a model already prepared on this grid; preparing it here would hide steps left at
    // their old values.
    Array evolvePrepared(const ProcessModel& model, const TimeGridExt& grid, const std::vector<Real>& rnd) {
        MultiPathExt paths(grid, 1);
        model.evolve_all(grid, rnd, 1, paths);
        return paths[0];
    }

}

// new parameters (as a calibration sets them) reach the simulated steps of a
// model whose grid was prepared before, as if it had been built with them
TEST(CalibratedSteps, FollowNewParameters) {
    const auto curve = zeroCurve();
    const auto c = [](Real v) { return ConstantParameter(v, NoConstraint()); };
    struct Case {
        boost::shared_ptr<ProcessModel> model, expected;
        std::vector<Real> params;
    };
    // New parameters are listed in the order the factories take them. G2's list stops before the
    // correlation, so both of its models are built with the same -0.5.
    const Case cases[] = {
        {ProcessModelFactory::hw1f("HW", curve, c(0.1), c(0.01)), ProcessModelFactory::hw1f("HW", curve, c(0.2), c(0.02)),
         {0.2, 0.02}},
        {ProcessModelFactory::bk1f("BK", curve, c(0.1), c(0.2)), ProcessModelFactory::bk1f("BK", curve, c(0.3), c(0.1)),
         {0.3, 0.1}},
        {ProcessModelFactory::vasicek1f("V", 0.02, 0.1, 0.03, 0.01), ProcessModelFactory::vasicek1f("V", 0.01, 0.2, 0.04, 0.02),
         {0.01, 0.2, 0.04, 0.02}},
        {ProcessModelFactory::cir1f("C", 0.02, 0.3, 0.03, 0.05), ProcessModelFactory::cir1f("C", 0.01, 0.3, 0.03, 0.03),
         {0.01, 0.3, 0.03, 0.03}},
        {ProcessModelFactory::g2ext("G2", curve, 0.1, 0.01, 0.3, 0.008, -0.5),
         ProcessModelFactory::g2ext("G2", curve, 0.2, 0.015, 0.4, 0.006, -0.5), {0.2, 0.015, 0.4, 0.006}},
    };
    const TimeGridExt grid = unevenGrid();
    for (const Case& k : cases) {
        std::vector<boost::shared_ptr<StochasticProcess> > processes;
        // Both are prepared before setParams, since the test is about steps that already exist.
        for (const auto& m : {k.model, k.expected}) {
            m->process_list(processes, 0, 0);
            m->set_timeGrid(grid);
            m->set_array(grid);
        }
        const auto calibrated = boost::dynamic_pointer_cast<CalibratedModel>(k.model);
        ASSERT_TRUE(calibrated);
        calibrated->setParams(Array(k.params.begin(), k.params.end()));
        const std::vector<Real> rnd = normals((grid.size() - 1) * k.model->factors(), 9);
        const Array path = evolvePrepared(*k.model, grid, rnd), expected = evolvePrepared(*k.expected, grid, rnd);
        for (Size i = 0; i < grid.size(); ++i)
            EXPECT_NEAR(path[i], expected[i], 1e-15) << k.model->model_type() << " node " << i;
    }
}
