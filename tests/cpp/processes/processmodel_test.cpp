/*
 * Tests the common base of the process models and the container that correlates them. Small
 * factories build the models, which get a slot, a time grid and arrays before they evolve. The
 * container checks a correlation matrix, widens it from one row per model to one per factor, and
 * factors it into a lower triangle L. MatrixFunction uses L to turn independent draws into
 * correlated ones, and a model then picks its share by its slot. Running sums and averages live in
 * the model itself, so they carry over between calls until its arrays are set again. Refusals are
 * compared by their full message text.
 */
#include "modelfixtures.hpp"
#include <selvarant/math/matrixutilities/matrixfunction.hpp>
#include <selvarant/processes/esgmodel.hpp>
#include <selvarant/processes/model/equitymodels.hpp>
#include <selvarant/processes/model/g2extmodel.hpp>
#include <selvarant/processes/model/hullwhite1fmodel.hpp>

using namespace QuantLib;
using namespace selvarant_test;

namespace {

    // Each call returns a new model, so two hw() entries in one container have their own slots and
    // arrays. The name matters where a message quotes it.
    boost::shared_ptr<HullWhite1Factor_Model> hw(const std::string& name = "HW") {
        return boost::make_shared<HullWhite1Factor_Model>(name, flatCurve(0.02),
                                                          ConstantParameter(0.1, NoConstraint()),
                                                          ConstantParameter(0.01, NoConstraint()));
    }

    //! a stand-in for models of two factors
    class TwoFactorStub : public ProcessModel {
      public:
        // Overrides just enough to be placed and counted as two factors. Its set_timeGrid does
        // nothing, so the run arrays stay empty, and set_array and evolve_all fall through to the
        // base, which answers "not implemented".
        TwoFactorStub() : ProcessModel("two", "STUB") {}
        Size factors() const override { return 2; }
        void set_timeGrid(const TimeGridExt&) const override {}
        void process_list(std::vector<boost::shared_ptr<StochasticProcess> >&, Size l, Size f) override {
            location = l;
            factor_location = f;
        }
    };

    using Models = std::vector<boost::shared_ptr<ProcessModel> >;

    boost::shared_ptr<G2Ext_Model> g2() {
        return boost::make_shared<G2Ext_Model>("G2", zeroCurve(), 0.1, 0.01, 0.3, 0.008, -0.75);
    }

    boost::shared_ptr<Heston_Model> heston() {
        return boost::make_shared<Heston_Model>("H", 100.0, flatCurve(0.04), flatCurve(0.01), 0.04, 1.5,
                                                0.04, 0.5, -0.7);
    }

    // The factor location is 0 whatever the location, so a model placed at 2 still reads its draws
    // from the first block. The process list is dropped on return; the model's own process member
    // is what the tests use afterwards.
    void place(ProcessModel& model, Size location, const TimeGridExt& grid) {
        std::vector<boost::shared_ptr<StochasticProcess> > processes;
        model.process_list(processes, location, 0);
        model.set_timeGrid(grid);
        model.set_array(grid);
    }

    Matrix identity(Size n) {
        Matrix m(n, n, 0.0);
        for (Size i = 0; i < n; ++i)
            m[i][i] = 1.0;
        return m;
    }

    // Fills row by row and derives the column count, so 9 values with n = 3 give a 3 by 3 matrix.
    // The number of values must be a multiple of n, because the copy takes them all.
    Matrix matrix(Size n, std::vector<Real> values) {
        Matrix m(n, values.size() / n);
        std::copy(values.begin(), values.end(), m.begin());
        return m;
    }

}

TEST(ProcessModel, RunArraysAndAverages) {
    const auto model = hw();
    // Two steps make three nodes, hence the arrays of three values below.
    const TimeGridExt grid(1.0, 2);
    model->set_timeGrid(grid);
    EXPECT_EQ(model->analyticPath(grid), model->analytic_arr);
    for (const Array* a : {&model->path_arr, &model->accumulated_arr, &model->aver_arr, &model->rnd_arr})
        EXPECT_EQ(*a, Array(3, 0.0));
    EXPECT_EQ(model->accumulated_count, 0u);

    // accumulate_current_path_arr reads path_arr, so the test sets it before each call. Paths of 1
    // and 2 sum to 3, and dividing by the count of 2 gives the average 1.5.
    model->path_arr = Array(3, 1.0);
    model->accumulate_current_path_arr();
    model->path_arr = Array(3, 2.0);
    model->accumulate_current_path_arr();
    model->calculate_factor_aver_path_arr();
    EXPECT_EQ(model->accumulated_count, 2u);
    EXPECT_EQ(model->aver_path_arr(0), Array(3, 1.5));
    // Compares addresses, not values: a one-factor model has a single sum array and returns it for
    // any factor index tried here.
    EXPECT_EQ(&model->accumulated_path_arr(7), &model->accumulated_path_arr(0));

    Array path(3, 4.0);
    // Moment matching shifts each node by the analytic value minus the sample average, so 4
    // becomes 2.5 plus the analytic value. It needs the averages computed above, changes the
    // caller's path in place and stores the result in path_arr.
    model->momentmatching(path);
    for (Size i = 0; i < 3; ++i)
        EXPECT_DOUBLE_EQ(path[i], 4.0 - 1.5 + model->analytic_arr[i]);
    EXPECT_EQ(model->path_arr, path);
    EXPECT_EQ(model->current_factor_arr(), path);

    // The run arrays hold three values, so a fourth would have no average to subtract.
    Array tooLong(4, 0.0);
    EXPECT_EQ(failure([&] { model->momentmatching(tooLong); }),
              "path of 4 values is longer than the run arrays of HW");
    // Setting the arrays again starts a new run: count and sums return to zero, so old paths do
    // not leak into the next average.
    model->set_array(grid);
    EXPECT_EQ(model->accumulated_count, 0u);
    EXPECT_EQ(model->accumulated_arr, Array(3, 0.0));
}

TEST(ProcessModel, EmptyArraysOnlyCount) {
    TwoFactorStub stub;
    // Accumulating with empty arrays still raises the count, and averaging them is harmless: the
    // result stays empty.
    stub.accumulate_current_path_arr();
    stub.calculate_factor_aver_path_arr();
    EXPECT_EQ(stub.accumulated_count, 1u);
    EXPECT_TRUE(stub.aver_arr.empty());
    EXPECT_EQ(failure([&] { stub.set_array(TimeGridExt(1.0, 1)); }), "not implemented - two");
    MultiPathExt paths;
    EXPECT_EQ(failure([&] { stub.evolve_all(TimeGridExt(1.0, 1), {}, 1, paths); }), "not implemented");
    EXPECT_TRUE(stub.test_generate(1, 1, 1, 1).empty());
    EXPECT_EQ(stub.model_type(), "STUB");
    EXPECT_EQ(stub.source_name(), "");
    EXPECT_EQ(stub.type(), "");
    EXPECT_EQ(stub.source_num(), 0u);
}

TEST(ProcessModel, ClosedFormGuards) {
    const auto model = hw();
    TwoFactorStub stub;
    struct Case { std::function<Real()> call; std::string message; };
    // The second argument means different things: model_discountBond takes an absolute maturity,
    // so (2, 1) gives an interval of -1, while model_spot and model_forward take offsets from now.
    // The stub's arguments would pass these interval checks, so its messages come from the missing
    // formulas alone.
    const Case cases[] = {
        {[&] { return model->model_discountBond(2.0, 1.0, 0.03); }, "time interval(maturity - now) must be positive - -1"},
        {[&] { return model->model_spot(2.0, -1.0, 0.03); }, "time interval(spot_maturity_t - now) must be positive - -1"},
        {[&] { return model->model_spot(5.0, 0.0, 0.03); }, "time interval(spot_maturity_t - now) must be positive - 0"},
        {[&] { return model->model_forward(2.0, -0.5, 1.0, 0.03); }, "time interval(now - start_t) must be positive - -0.5"},
        {[&] { return model->model_forward(2.0, 1.0, 0.0, 0.03); }, "forward_period_t must be positive - 0"},
        {[&] { return stub.model_discountBond(0.0, 1.0, 0.03); }, "STUB two: model_discountBond is offered by the one-factor short-rate models only"},
        {[&] { return stub.model_discount(1.0); }, "STUB two: model_discount is offered by the one-factor short-rate models only"},
        {[&] { return stub.model_spot(0.0, 1.0, 0.03); }, "STUB two: model_spot is offered by the one-factor short-rate models only"},
        {[&] { return stub.model_forward(0.0, 1.0, 1.0, 0.03); }, "STUB two: model_forward is offered by the one-factor short-rate models only"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failure([&] { c.call(); }), c.message);
    // A bond at its own maturity is allowed and worth 1, unlike a spot rate over zero time, which
    // would divide by zero.
    EXPECT_EQ(model->model_discountBond(1.0, 1.0, 0.03), 1.0);
    EXPECT_NEAR(model->model_discountBond(0.0, 5.0, 0.02), std::exp(-5.0 * model->model_spot(0.0, 5.0, 0.02)), 1e-15);
    EXPECT_NEAR(model->model_forward(0.0, 0.0, 5.0, 0.02), model->model_spot(0.0, 5.0, 0.02), 1e-15);
    // The offset 2 from time 1 means maturity 3, so A and B are taken at (1, 3) and the log is
    // divided by 2, not by 3.
    EXPECT_NEAR(model->model_spot(1.0, 2.0, 0.02),
                -std::log(model->A(1.0, 3.0) * std::exp(-model->B(1.0, 3.0) * 0.02)) / 2.0, 1e-15);
}

TEST(EsgModel, RefusedInputs) {
    const std::vector<boost::shared_ptr<ProcessModel> > one = {hw()};
    struct Case { std::vector<boost::shared_ptr<ProcessModel> > models; Matrix correlation; bool byFactor; std::string message; };
    // Sizes are checked before entries, which is why matrices with a wrong diagonal can serve in
    // the size cases. For the stub with correlations 0.8, 0.8 and 0 the determinant is 1 - 0.64 -
    // 0.64 = -0.28, so no three variables can have them. The message names the first row that
    // contradicts those before it.
    const Case cases[] = {
        {one, Matrix(2, 3, 0.0), false, "square matrix is required - 2, 3"},
        {{}, Matrix(1, 1, 1.0), false, "model is empty"},
        {one, Matrix(2, 2, 0.5), false, "correlation matrix_size(2) must be same to model_size(1)"},
        {{hw(), boost::make_shared<TwoFactorStub>()}, Matrix(2, 2, 0.0), true,
         "correlation matrix_size(2) must be same to total_factor_size(3) in models"},
        {{hw("A"), hw("B"), hw("C")}, matrix(3, {1.0, 0.9, 0.9, 0.9, 1.0, -0.9, 0.9, -0.9, 1.0}), false,
         "correlation matrix is not positive semidefinite: the correlations of C (0.9 with A, -0.9 with B) "
         "contradict those among A and B"},
        // B follows A, so C cannot be 0.5 with one and 0.2 with the other
        {{hw("A"), hw("B"), hw("C")}, matrix(3, {1.0, 1.0, 0.5, 1.0, 1.0, 0.2, 0.5, 0.2, 1.0}), false,
         "correlation matrix is not positive semidefinite: the correlations of C (0.5 with A, 0.2 with B) "
         "contradict those among A and B"},
        {{hw("A"), boost::make_shared<TwoFactorStub>()},
         matrix(3, {1.0, 0.8, 0.8, 0.8, 1.0, 0.0, 0.8, 0.0, 1.0}), true,
         "correlation matrix is not positive semidefinite: the correlations of two factor 2 (0.8 with A, 0 with "
         "two factor 1) contradict those among A and two factor 1"},
        {{hw(), nullptr}, identity(2), false, "Boost assertion failed: px != 0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failure([&] { EsgModel(c.models, c.correlation, c.byFactor); }), c.message);
    // A null value fails the model type check, and does so before the all-zero matrix is looked
    // at.
    const std::vector<boost::shared_ptr<ProcessValue> > values = {hw(), nullptr};
    EXPECT_EQ(failure([&] { EsgModel(values, Matrix(2, 2, 0.0), false); }), "processModel type is required");
    // No values together with an empty matrix is accepted and gives a container of size 0, whereas
    // the case above with no models and a 1 by 1 matrix is refused.
    EXPECT_EQ(EsgModel(std::vector<boost::shared_ptr<ProcessValue> >(), Matrix(), false).size(), 0u);
}

TEST(EsgModel, FactorLevelCorrelation) {
    const auto a = hw("a"), c = hw("c");
    const auto b = boost::make_shared<TwoFactorStub>();
    // One row per model, although the models have four factors in total.
    const Matrix C = matrix(3, {1.0, 0.3, 0.2, 0.3, 1.0, 0.1, 0.2, 0.1, 1.0});
    const EsgModel esg(Models{a, b, c}, C, false);
    EXPECT_EQ(esg.factor_size(), 4u);
    const Matrix E = esg.make_extended_by_factor_correlation();
    // Positions of the models' first factors in the widened matrix. The middle model takes 1 and
    // 2, which pushes the last one to 3.
    const Size at[] = {0, 1, 3};
    for (Size i = 0; i < 3; ++i)
        for (Size j = 0; j < 3; ++j)
            EXPECT_EQ(E[at[i]][at[j]], C[i][j]);
    // A model-level matrix says nothing about the middle model's second factor, so that factor
    // stays uncorrelated with the rest.
    for (Size k = 0; k < 4; ++k) {
        EXPECT_EQ(E[2][k], k == 2 ? 1.0 : 0.0);
        EXPECT_EQ(E[k][2], k == 2 ? 1.0 : 0.0);
    }
    const Matrix& L = esg.cholesky_correlation();
    const Matrix LLt = L * transpose(L);
    for (Size i = 0; i < 4; ++i)
        for (Size j = 0; j < 4; ++j)
            EXPECT_NEAR(LLt[i][j], E[i][j], 1e-15);

    // Locations count models and factor locations count factors, so the two part ways after the
    // two-factor model: the last one has location 2 but factor location 3.
    esg.set_location_and_random(TimeGridExt(1.0, 2), 7);
    EXPECT_EQ(a->location, 0u);
    EXPECT_EQ(b->location, 1u);
    EXPECT_EQ(c->location, 2u);
    EXPECT_EQ(a->factor_location, 0u);
    EXPECT_EQ(b->factor_location, 1u);
    EXPECT_EQ(c->factor_location, 3u);
    EXPECT_EQ(esg.processModel(2), c);
    EXPECT_THROW(esg.processModel(3), std::out_of_range);
}

TEST(EsgModel, RefusesMatricesThatAreNoCorrelation) {
    struct Case { Matrix correlation; bool byFactor; std::string message; };
    // Finiteness comes first: the nan and inf matrices are also asymmetric, yet the message names
    // the entry that is not finite. Messages keep enough digits to tell the offending numbers from
    // the limit.
    const Case cases[] = {
        {matrix(2, {1.0, 0.3, 0.2, 1.0}), false, "correlation matrix is not symmetric: (0,1) = 0.3, (1,0) = 0.2"},
        // every digit that tells the two apart, where six would show two equal numbers
        {matrix(2, {1.0, 0.3, 0.30000000001, 1.0}), false,
         "correlation matrix is not symmetric: (0,1) = 0.3, (1,0) = 0.30000000001"},
        {matrix(2, {1.0, 0.5, 0.5, 1.0000001}), false, "correlation matrix diagonal entry (1,1) = 1.0000001 must be 1"},
        {matrix(2, {1.0, -1.0000000001, -1.0000000001, 1.0}), false,
         "correlation matrix entry (0,1) = -1.0000000001 is outside [-1, 1]"},
        {matrix(2, {4.0, 0.5, 0.5, 4.0}), false, "correlation matrix diagonal entry (0,0) = 4 must be 1"},
        {matrix(2, {1.0, 0.5, 0.5, 0.0}), false, "correlation matrix diagonal entry (1,1) = 0 must be 1"},
        {matrix(2, {1.0, -1.5, -1.5, 1.0}), false, "correlation matrix entry (0,1) = -1.5 is outside [-1, 1]"},
        {matrix(2, {1.0, 0.2, std::nan(""), 1.0}), false, "correlation matrix entry (1,0) is not finite: nan"},
        {matrix(2, {1.0, HUGE_VAL, 0.2, 1.0}), false, "correlation matrix entry (0,1) is not finite: inf"},
        {matrix(3, {1.0, 0.0, 0.1, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0}), true,
         "correlation matrix is not symmetric: (0,2) = 0.1, (2,0) = 0"},
    };
    for (const auto& c : cases) {
        // The 3 by 3 case needs models with 1 + 2 factors and the 2 by 2 cases need two models;
        // otherwise the size check would answer first.
        const Models models = c.byFactor ? Models{hw(), boost::make_shared<TwoFactorStub>()} : Models{hw(), hw()};
        EXPECT_EQ(failure([&] { EsgModel(models, c.correlation, c.byFactor); }), c.message);
    }
    // within 1e-12 a matrix counts as symmetric with a unit diagonal; it is kept as passed
    const Matrix nearly = matrix(2, {1.0 + 5e-13, 0.5, 0.5 + 5e-13, 1.0});
    const EsgModel esg(Models{hw(), hw()}, nearly, false);
    EXPECT_EQ(esg.correlation(), nearly);
    // The two off-diagonal entries differ, so a result read by columns instead of rows would not
    // match.
    const auto rows = MatrixFunction::to_vector(matrix(2, {4.0, 0.5, -0.9, 4.0}));
    EXPECT_EQ(rows, (std::vector<std::vector<Real> >{{4.0, 0.5}, {-0.9, 4.0}}));
}

TEST(EsgModel, FactorsCorrelationsOfPlusOrMinusOne) {
    // a two-factor model between them: its second factor's row and column stay the unit vector
    const Models models = {hw("A"), boost::make_shared<TwoFactorStub>(), hw("B"), hw("C")};
    for (Real rho : {1.0, -1.0}) {
        // A third correlation must agree with the perfect one. B equals rho times A, so its
        // correlation with the stub is 0.3 * rho and with C it is rho * 0.4 * rho = 0.4. The
        // matrix is singular but still a valid correlation.
        const Matrix C = matrix(4, {1.0, 0.3, rho, 0.4 * rho, 0.3, 1.0, 0.3 * rho, 0.2, rho, 0.3 * rho, 1.0, 0.4,
                                    0.4 * rho, 0.2, 0.4, 1.0});
        const EsgModel esg(models, C, false);
        const Matrix E = esg.make_extended_by_factor_correlation();
        const Matrix& L = esg.cholesky_correlation();
        const Matrix LLt = L * transpose(L);
        for (Size i = 0; i < E.rows(); ++i)
            for (Size j = 0; j < E.columns(); ++j) {
                EXPECT_NEAR(LLt[i][j], E[i][j], 1e-15) << rho << ": " << i << "," << j;
                // Above the diagonal the entry must be exactly zero. On or below it the value is
                // compared with itself, which holds for any number and fails for NaN, as a
                // division by a zero pivot could produce.
                EXPECT_EQ(L[i][j], i < j ? 0.0 : L[i][j]);
            }
        // B takes A's draw, or its opposite, and nothing of its own
        EXPECT_EQ(L[3][0], rho);
        // Nothing is left for B's own draw: 1 - rho * rho = 0.
        EXPECT_EQ(L[3][3], 0.0);
    }
}

TEST(MatrixFunction, CorrelatesFactorMajorSequences) {
    const Matrix L = matrix(2, {1.0, 0.0, 0.6, 0.8});
    // The same four numbers are read in two layouts. The first function takes {1, 2} as one
    // factor's steps and {3, 4} as the other's; the second takes {1, 2} as both factors of one
    // step.
    const std::vector<Real> in = {1.0, 2.0, 3.0, 4.0};
    std::vector<Real> out(4, -1.0);
    MatrixFunction::convertToRndSequence2(L, in, out);
    // The second factor's steps come out as about 3.0 and 4.4. The sums are written out so that
    // they round as in the function and exact equality can hold.
    EXPECT_EQ(out, (std::vector<Real>{1.0, 2.0, 0.6 * 1.0 + 0.8 * 3.0, 0.6 * 2.0 + 0.8 * 4.0}));
    MatrixFunction::convertToRndSequence(L, in, out);
    EXPECT_EQ(out, (std::vector<Real>{1.0, 0.6 * 1.0 + 0.8 * 2.0, 3.0, 0.6 * 3.0 + 0.8 * 4.0}));

    // With a 1 by 1 matrix the function writes nothing, so a caller with a single factor cannot
    // expect its draws in the output.
    std::vector<Real> untouched(2, -1.0);
    MatrixFunction::convertToRndSequence2(Matrix(1, 1, 1.0), {5.0, 6.0}, untouched);
    EXPECT_EQ(untouched, std::vector<Real>(2, -1.0));

    // Three numbers do not divide into steps of two factors, and as an output three places are too
    // few for four results.
    std::vector<Real> buffer(3);
    EXPECT_EQ(failure([&] { MatrixFunction::convertToRndSequence2(L, {}, buffer); }), "sequence is empty");
    EXPECT_EQ(failure([&] { MatrixFunction::convertToRndSequence(L, {1.0, 2.0, 3.0}, buffer); }),
              "matrix dim does not match to randSequence size");
    EXPECT_EQ(failure([&] { MatrixFunction::convertToRndSequence2(L, in, buffer); }),
              "output sequence holds 3 numbers, 4 are required");
}

TEST(MatrixFunction, SampleCorrelationOfTwoModelsMatchesInput) {
    const auto a = hw("a"), b = hw("b");
    const Real rho = 0.6;
    const EsgModel esg(Models{a, b}, matrix(2, {1.0, rho, rho, 1.0}), false);
    const TimeGridExt grid(1.0, 4);
    esg.set_timeGrid(grid);
    esg.set_location_and_random(grid, 0);
    a->set_array(grid);
    b->set_array(grid);
    auto rsg = PseudoRandom::make_sequence_generator(8, 11);
    // Sized beforehand to two factors times four steps, because the conversion refuses an output
    // that is too short.
    std::vector<Real> correlated(8);
    MultiPathExt paths(grid, 2);
    Real sab = 0.0, saa = 0.0, sbb = 0.0;
    const Size scenarios = 10000;
    for (Size s = 0; s < scenarios; ++s) {
        // The order matters: the draws are correlated first, and both models then evolve from this
        // one vector, each recording its own block in rnd_arr.
        MatrixFunction::convertToRndSequence2(esg.cholesky_correlation(), rsg.nextSequence().value, correlated);
        a->evolve_all(grid, correlated, 2, paths);
        b->evolve_all(grid, correlated, 2, paths);
        // Starts at 1 because the draw of step i is stored at index i + 1. Four steps in 10000
        // scenarios give 40000 pairs, so the tolerance is 4 * 0.64 / 200 = 0.0128. Means are not
        // subtracted, as the draws are standard normals.
        for (Size i = 1; i < grid.size(); ++i) {
            sab += a->rnd_arr[i] * b->rnd_arr[i];
            saa += a->rnd_arr[i] * a->rnd_arr[i];
            sbb += b->rnd_arr[i] * b->rnd_arr[i];
        }
    }
    // the standard error of a sample correlation is (1 - rho^2) / sqrt(N)
    EXPECT_NEAR(sab / std::sqrt(saa * sbb), rho, 4.0 * (1 - rho * rho) / std::sqrt(4.0 * scenarios));
}

TEST(ProcessModel, UntakenEvolutionsAreNotImplemented) {
    const TimeGridExt grid = unevenGrid();
    const std::vector<Real> rnd = normals(2 * (grid.size() - 1), 3);
    for (const boost::shared_ptr<ProcessModel>& model :
         Models{hw(), g2(), heston(), boost::make_shared<GBMConst_Model>("G", 100.0, 0.03, 0.0, 0.3)}) {
        place(*model, 0, grid);
        // An override in a derived class hides the base's other evolve_all overloads from name
        // lookup. Calling through the base type makes them reachable.
        const ProcessModel& base = *model;
        MultiPathExt paths(grid, 1);
        std::vector<std::vector<Real> > blocks = {rnd, rnd};
        EXPECT_EQ(failure([&] { base.evolve_all(grid, rnd, rnd, rnd, 1, paths); }), "not implemented") << model->name;
        EXPECT_EQ(failure([&] { base.evolve_all(grid, blocks, 1, paths); }), "not implemented") << model->name;
    }
}

TEST(ProcessModel, GenericEvolutionsNeedAProcess) {
    const TimeGridExt grid = unevenGrid();
    const std::vector<Real> rnd = normals(2 * (grid.size() - 1), 3);
    const auto gbm = boost::make_shared<GBMConst_Model>("G", 100.0, 0.03, 0.0, 0.3);
    const auto g = g2();
    const auto h = heston();
    struct Case { boost::shared_ptr<ProcessModel> model; std::function<void(MultiPathExt&)> evolve; };
    // The qualified names switch off virtual dispatch, so the generic version of the middle class
    // runs instead of the model's own. The pointer in each case and the one in its lambda share
    // the same object.
    const Case cases[] = {
        {gbm, [&](MultiPathExt& paths) { gbm->Equity_1FactorModel::evolve_all(grid, rnd, 1, paths); }},
        {h, [&](MultiPathExt& paths) { h->Equity_2FactorModel::evolve_all(grid, rnd, 1, paths); }},
        {g, [&](MultiPathExt& paths) { g->IR_2FactorModel::evolve_all(grid, rnd, 1, paths); }}};
    for (const auto& c : cases) {
        place(*c.model, 0, grid);
        // Dropped only after placing, so nothing done while placing can bring the process back.
        c.model->process.reset();
        MultiPathExt paths(grid, 1);
        EXPECT_EQ(failure([&] { c.evolve(paths); }), "Boost assertion failed: px != 0") << c.model->name;
    }
}

TEST(ProcessModel, TwoFactorModelsSeedTheirPrivateGenerator) {
    const TimeGridExt grid = unevenGrid();
    const Size steps = grid.size() - 1;
    const std::vector<Real> rnd = normals(2 * steps, 8);
    const auto g = g2();
    const auto h = heston();
    struct Case {
        boost::shared_ptr<ProcessModel> model;
        std::function<const PseudoRandom::rsg_type&()> generator;
    };
    // The explicit reference return types hand out the model's own generator. With a copy, drawing
    // below would not advance it, and the second and third sequences would repeat the first.
    const Case cases[] = {{g, [&]() -> const PseudoRandom::rsg_type& { return g->internal_rsg; }},
                          {h, [&]() -> const PseudoRandom::rsg_type& { return h->internal_rsg; }}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model->name);
        EXPECT_EQ(c.generator().dimension(), 1u);
        // Location 2 needs a container of three paths, while two blocks of draws are enough
        // because the factor location is 0.
        place(*c.model, 2, grid);
        MultiPathExt paths(grid, 3);
        c.model->evolve_all(grid, rnd, 3, paths);
        const Array before = paths[2];
        c.model->set_model_internal_random(grid, 7);
        // seed 7, moved by the slot 2 and by one
        auto expected = PseudoRandom::make_sequence_generator(steps, 10);
        // Seeding also resizes the generator from 1 to one number per step, here 8.
        EXPECT_EQ(c.generator().dimension(), steps);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(c.generator().nextSequence().value, expected.nextSequence().value);
        c.model->evolve_all(grid, rnd, 3, paths);
        // Reseeding and drawing from the private generator leaves this evolution unchanged: it
        // depends on the draws passed in.
        EXPECT_EQ(paths[2], before);
    }

    // a one-node grid gives generators of no dimension, in a container with a one-factor model
    const std::vector<Time> single = {0.0};
    // One node means no steps, so a dimension of 0 is valid here, while a grid without any node is
    // refused with the model's name.
    const TimeGridExt one(single.begin(), single.end());
    const EsgModel esg(Models{hw(), g, h}, identity(3), false);
    esg.set_timeGrid(one);
    esg.set_location_and_random(one, 5);
    for (const auto& c : cases) {
        EXPECT_EQ(c.generator().dimension(), 0u) << c.model->name;
        EXPECT_EQ(failure([&] { c.model->set_model_internal_random(TimeGridExt(), 5); }),
                  "empty time grid given to " + c.model->name);
    }
}
