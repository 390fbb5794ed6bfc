/*
 * Runs scenario generators over a few rate and equity models and checks both what they store and
 * what they refuse. In the file-based tests a generator is built over models, calculations and a
 * seeded random number source, generate() writes an .npz file, and ScenarioResultReader or NumPy
 * reads it back. Models are shared objects that hold the current path, so a calculation has to be
 * given the same model object that the generator evolves. The helper calculations and models at
 * the top make random draws, call counts and failures visible to the tests. Tests that change the
 * working directory or install an interruption check put it back before they end.
 */
#include "../processes/modelfixtures.hpp"
#include "samplefile.hpp"
#include <selvarant/calculations/additionalcalc/wrapperbasecalc.hpp>
#include <selvarant/evolver/scenarioresultreader.hpp>
#include <selvarant/evolver/sgio.hpp>
#include <selvarant/factories/evolverfactory.hpp>
#include <selvarant/factories/rsgfactory.hpp>
#include <selvarant/processes/model/equitymodels.hpp>
#include <selvarant/processes/model/hullwhite1fmodel.hpp>
#include <selvarant/time/timedategrid.hpp>
#include <selvarant/utilities/interruption.hpp>
#include <ql/math/matrix.hpp>
#include <ql/models/parameter.hpp>
#include <ql/termstructures/yield/flatforward.hpp>

using namespace selvarant_test;
using selvarant_test::failure;

namespace {

    // Two years at 12 steps a year give 24 steps and 25 nodes. The literals 24 (random numbers per
    // factor) and 25 (nodes per path) in the tests below follow from this grid and must change
    // with it.
    const TimeDateGrid_Equal grid(today(), 2, 12);

    boost::shared_ptr<ProcessModel> hullWhite(const std::string& name, Real sigma = 0.01) {
        return boost::make_shared<HullWhite1Factor_Model>(name, zeroCurve(), ConstantParameter(0.1, NoConstraint()),
                                                          ConstantParameter(sigma, NoConstraint()));
    }

    // The dimension is the count of numbers one scenario consumes, steps times factors: 24 for a
    // single one-factor model on the common grid. The seed is fixed at 42, so two generators with
    // the same arguments give the same draws, which the tests comparing separate runs rely on.
    boost::shared_ptr<IRsgWrapper> generator(long dimension, long skip = 0, long scenarios = 50) {
        return RsgFactory::rsg(scenarios, dimension, 42, skip, false, "pseudo", "mersennetwister", "invnormal");
    }

    // a calculation reading its model's path and the random numbers it used
    class NumbersCalc : public AdditionalCalc {
      public:
        NumbersCalc(const std::string& name, boost::shared_ptr<ProcessModel> source)
        : AdditionalCalc(name), source(std::move(source)) {}
        Array analytic_path(const TimeGridExt& g) const override { return Array(g.size(), 0.0); }
        std::string model_type() const override { return source->model_type(); }
        std::string source_name() const override { return source->name; }
        std::string type() const override { return "numbers"; }
        Size source_num() const override { return 1; }
        // Stores the draw plus 1000 times the model value at each node, so a test that knows the
        // model path can subtract it and get the draw back. With a draw of 0.5 and a model value
        // of 0.03 the node holds 30.5, and 30.5 - 30 returns 0.5.
        void calc_addi_arr(const TimeGridExt&) override {
            // A calculation evaluated before its model would read the previous scenario's path
            // without any sign of it; this check turns that wrong order into a failure.
            QL_REQUIRE(source->calculated_flag, "source of " << name << " not calculated");
            for (Size i = 0; i < path_arr.size(); ++i)
                path_arr[i] = source->rnd_arr[i] + 1000.0 * source->current_path_arr()[i];
            calculated_flag = true;
        }
        boost::shared_ptr<ProcessModel> source;
    };

    class DoubledCalc : public UnaryWrapperCalc {
      public:
        using UnaryWrapperCalc::UnaryWrapperCalc;
        std::string type() const override { return "doubled"; }
        // The loop is bounded by the output, so the source must hold at least as many nodes.
        void calculate_path(const Array& source, const TimeGridExt&, Array& out) const override {
            for (Size i = 0; i < out.size(); ++i)
                out[i] = 2.0 * source[i];
        }
    };

    // fails in the given scenario of pass 1, or when its moments are matched
    class FailingModel : public HullWhite1Factor_Model {
      public:
        FailingModel(Size failAt, bool failMatching)
        : HullWhite1Factor_Model("Failing", zeroCurve(), ConstantParameter(0.1, NoConstraint()),
                                 ConstantParameter(0.01, NoConstraint())),
          failAt(failAt), failMatching(failMatching) {}
        void evolve_all(const TimeGridExt& g, const std::vector<Real>& rnd, Size n, MultiPathExt& p) const override {
            // The count is raised before the comparison, so failAt counts from 1: with 7 the
            // seventh call throws. The count is never 0 here, which makes failAt 0 mean that
            // evolving does not fail.
            QL_REQUIRE(++calls != failAt, "model failed in scenario " << failAt);
            modelCount = n;
            HullWhite1Factor_Model::evolve_all(g, rnd, n, p);
        }
        // Throws before the base class touches the path. This is reached only in runs with moment
        // matching, so it fails a run whose scenarios have all been evolved.
        void momentmatching(Array& path) const override {
            QL_REQUIRE(!failMatching, "matching failed");
            HullWhite1Factor_Model::momentmatching(path);
        }
        Size failAt;
        bool failMatching;
        // Mutable because evolve_all is const yet has to record its calls and the model count it
        // was given.
        mutable Size calls = 0, modelCount = 0;
    };

    // Joins models and calculations with the common grid and a generator of matching size. It
    // reserves 24 numbers per model, so it suits one-factor models only; tests with a two-factor
    // model call the factory themselves.
    boost::shared_ptr<IEvolverBase> build(const std::vector<boost::shared_ptr<ProcessModel>>& models,
                                          const std::vector<boost::shared_ptr<ProcessValue>>& calcs,
                                          const std::string& file,
                                          bool momentMatch,
                                          long skip = 0) {
        // Covers one or two models: one gets the 1x1 unit matrix, any other count the 2x2 matrix
        // with correlation 0.3.
        const Matrix corr = models.size() == 1 ? Matrix(1, 1, 1.0) : Matrix{{1.0, 0.3}, {0.3, 1.0}};
        return EvolverFactory::scenario_generator2(models, calcs, corr, grid,
                                                   generator(long(24 * models.size()), skip), file, momentMatch);
    }

    std::vector<std::vector<Real>> column(const ScenarioResultReader& r, Size asset) { return r.assetPath(asset); }

}

TEST(EvolverFileCalc, WritesEveryScenario) {
    ScratchDir dir;
    const auto hw = hullWhite("HW"), other = hullWhite("Other", 0.02);
    const auto evolver = build({hw, other}, {boost::make_shared<NumbersCalc>("Numbers", hw)}, dir.file("r.npz"), false);
    // Both texts are set before generate() because they are expected back from the file it writes.
    evolver->hashCode = "code";
    evolver->json_input = "{\"run\": 1}";
    evolver->generate();
    EXPECT_TRUE(evolver->generated);

    const ScenarioResultReader r(dir.file("r.npz"));
    // Assets are the models followed by the calculations: 2 + 1 = 3, with the calculation at index
    // 2.
    EXPECT_EQ(r.assetNum(), 3);
    EXPECT_EQ(r.calcNum(), 1);
    EXPECT_EQ(r.simulNum(), 50);
    EXPECT_EQ(r.timegridNum(), 25);
    EXPECT_EQ(r.hashCode(), "code");
    EXPECT_EQ(r.randomType(), "mersennetwister");
    EXPECT_EQ(r.randomSubtype(), "invnormal");
    EXPECT_EQ(r.seed(), 42);
    // The row joins the asset index, the name, model_type(), type() and source_name(), so the
    // overrides in NumbersCalc decide its text.
    EXPECT_EQ(r.genInfo()[2], "2,Numbers,HullWhite1F,numbers,HW");
    // Analytic paths are read back for the two models only, while averages below exist for all
    // three assets.
    EXPECT_EQ(r.analytic_multiPath().size(), 2u);
    // averages are the means of the stored paths, summed in scenario order
    for (Size a = 0; a < 3; ++a) {
        std::vector<Real> sums(25, 0.0);
        for (const auto& path : column(r, a))
            for (Size t = 0; t < 25; ++t)
                sums[t] += path[t];
        // The comparison is exact, so the arithmetic has to match the writer's to the last bit.
        // Multiplying by 1.0 / 50 may round differently from dividing by 50, and another order of
        // summation would change the sums too.
        for (Size t = 0; t < 25; ++t)
            EXPECT_EQ(r.average_multiPath()[a][t], sums[t] * (1.0 / 50)) << a << " " << t;
    }
    // Reads the archive with NumPy, independently of the C++ reader, and checks array shapes and
    // zip checksums. The averages get a tolerance here because NumPy's mean may round differently
    // from the stored one.
    EXPECT_EQ(python("import sys, zipfile, numpy as np\n"
                     "f = sys.argv[1]\n"
                     "assert zipfile.ZipFile(f).testzip() is None\n"
                     "d = np.load(f)\n"
                     "assert d['data'].shape == (50, 3, 25)\n"
                     "assert np.allclose(d['average_data'], d['data'].mean(axis=0), rtol=0, atol=1e-12)\n"
                     "assert d['correlation'].shape == (2, 2) and d['correlation'][0, 1] == 0.3\n"
                     "assert d['correlation_chol'].shape == (2, 2)\n"
                     "assert d['input_json']['contents'][0] == b'{\\\"run\\\": 1}'\n",
                     dir.file("r.npz")),
              0);
}

TEST(EvolverFileCalc, WrapperCalculationsFollowTheirModels) {
    ScratchDir dir;
    const auto hw = hullWhite("HW");
    const auto doubled = boost::make_shared<DoubledCalc>("Doubled", hw);
    const auto twice = boost::make_shared<DoubledCalc>("Twice", doubled);
    // The calculations are listed against their dependency: "Twice" comes first but reads
    // "Doubled". Correct values therefore need an evaluation order taken from the sources, while
    // the asset indices keep the listed order, 1 for "Twice" and 2 for "Doubled".
    build({hw}, {twice, doubled}, dir.file("r.npz"), false)->generate();
    const ScenarioResultReader r(dir.file("r.npz"));
    // Checks the first and the last of the 50 scenarios. A model value of 0.03 gives 0.06 at index
    // 2 and 0.12 at index 1; doubling only changes the binary exponent, so exact equality is fair.
    for (Size s : {0u, 49u}) {
        const auto p = r.multiPath(s);
        for (Size t = 0; t < 25; ++t) {
            EXPECT_EQ(p[2][t], 2.0 * p[0][t]);
            EXPECT_EQ(p[1][t], 4.0 * p[0][t]);
        }
    }
}

TEST(EvolverFileCalc, TwoFactorModelWidensTheCholeskyFactor) {
    ScratchDir dir;
    const TimeDateGrid_Equal monthly(today(), 1, 12);
    const auto heston =
        boost::make_shared<Heston_Model>("H", 100.0, flatCurve(0.04), flatCurve(0.01), 0.04, 1.5, 0.04, 0.5, -0.7);
    // Heston takes two factors, so with one Hull-White model there are 3 factors over 12 steps, 36
    // numbers per scenario. A generator sized by the number of models, 2 * 12 = 24, has to be
    // refused.
    EXPECT_EQ(message_of([&] {
                  EvolverFactory::scenario_generator2({hullWhite("A"), heston}, {}, Matrix{{1.0, 0.2}, {0.2, 1.0}},
                                                      monthly, generator(24), "r", false);
              }),
              "rsg dimension must be equal to (timegrid size - 1) * total factor_size : 24 != 12*3");
    // The correlation is given per model, 3x3, while the factors number 1 + 2 + 1 = 4, hence a
    // generator of 48 numbers for 12 steps.
    const Matrix corr{{1.0, 0.2, 0.1}, {0.2, 1.0, 0.3}, {0.1, 0.3, 1.0}};
    EvolverFactory::scenario_generator2({hullWhite("A"), heston, hullWhite("B")}, {}, corr, monthly, generator(48),
                                        dir.file("r.npz"), false)
        ->generate();
    // The stored correlation keeps the 3x3 input, but its Cholesky factor is 4x4, one row per
    // factor. It must be lower triangular, and each row must have unit length so that every
    // correlated draw keeps variance 1.
    EXPECT_EQ(python("import sys, numpy as np\n"
                     "d = np.load(sys.argv[1])\n"
                     "assert d['data'].shape == (50, 3, 13)\n"
                     "assert d['average_data'].shape == (3, 13) and d['analytic_data'].shape == (3, 13)\n"
                     "assert d['correlation'].shape == (3, 3) and d['correlation'][1, 2] == 0.3\n"
                     "c = d['correlation_chol']\n"
                     "assert c.shape == (4, 4) and (np.triu(c, 1) == 0).all()\n"
                     "assert np.allclose(np.diag(c @ c.T), 1.0)\n",
                     dir.file("r.npz")),
              0);
}

TEST(EvolverFileCalc, ModelsLearnHowManyModelsRun) {
    ScratchDir dir;
    for (Size count : {1u, 2u}) {
        // With failAt 0 and no matching failure this model does not throw; it serves only to
        // record the count handed to evolve_all.
        const auto model = boost::make_shared<FailingModel>(0, false);
        std::vector<boost::shared_ptr<ProcessModel>> models = {model};
        if (count == 2)
            models.push_back(hullWhite("HW"));
        build(models, {}, dir.file("r.npz"), false)->generate();
        EXPECT_EQ(model->modelCount, count);
        EXPECT_EQ(ScenarioResultReader(dir.file("r.npz")).average_multiPath().size(), count);
    }
}

TEST(EvolverFileCalc, RunsRepeatAndSkip) {
    ScratchDir dir;
    const auto evolver = build({hullWhite("HW")}, {}, dir.file("a.npz"), false);
    evolver->generate();
    // Copied out before the second run writes to the same file, so the comparison below is between
    // two runs and not a file with itself.
    const std::vector<std::vector<Real>> first = ScenarioResultReader(dir.file("a.npz")).assetPath(0);
    // A second run on the same evolver has to start the random sequence over; carrying on after
    // scenario 50 would give different paths.
    evolver->generate();
    EXPECT_EQ(ScenarioResultReader(dir.file("a.npz")).assetPath(0), first);
    for (long skip : {1L, 3L}) {
        build({hullWhite("HW")}, {}, dir.file("b.npz"), false, skip)->generate();
        // Skipping drops whole scenarios, not single numbers: with skip 3 the first stored path
        // equals scenario 3, counted from 0, of the run without a skip.
        EXPECT_EQ(ScenarioResultReader(dir.file("b.npz")).path(0, 0), first[Size(skip)]) << skip;
        EXPECT_EQ(ScenarioResultReader(dir.file("b.npz")).skip(), skip);
    }
}

TEST(EvolverFileCalc, MomentMatchingReachesTheAnalyticPath) {
    ScratchDir dir;
    // Relative target names now land in the scratch directory, and so would anything a run left in
    // the working directory; the listing below would show it.
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    const auto hw = hullWhite("HW"), other = hullWhite("Other", 0.02);
    const auto calc = boost::make_shared<NumbersCalc>("Numbers", hw);
    // Both runs use the same model and calculation objects, and each call makes a fresh generator
    // with the same seed, so differences between the files come from moment matching alone.
    build({hw, other}, {calc}, "plain.npz", false)->generate();
    build({hw, other}, {calc}, "matched.npz", true)->generate();
    EXPECT_EQ(dir.listing(), "matched.npz\nplain.npz\n");

    const ScenarioResultReader plain("plain.npz"), matched("matched.npz");
    EXPECT_EQ(matched.modelMomentMatch(), 1);
    EXPECT_EQ(matched.average_multiPath().size(), 2u);
    // The named copy lets begin() and begin() + 2 below refer to one and the same vector.
    const std::vector<std::vector<Real>> plainAverages = plain.average_multiPath();
    // The matched run still stores the averages from before matching, for the models only, and
    // they equal the first two averages of the plain run exactly because the draws are the same.
    EXPECT_EQ(matched.average_multiPath(), decltype(plainAverages)(plainAverages.begin(), plainAverages.begin() + 2));
    // Averages after matching also cover the calculation, because it is evaluated on the matched
    // paths.
    ASSERT_EQ(matched.mm_average_multiPath().size(), 3u);
    for (Size m = 0; m < 2; ++m)
        for (Size t = 0; t < 25; ++t)
            EXPECT_NEAR(matched.mm_average_multiPath()[m][t], matched.analytic_multiPath()[m][t], 1e-15) << m << " " << t;
    // In a matched file mean() gives the averages after matching, checked here on the
    // calculation's row.
    EXPECT_EQ(matched.mean()[2][3], matched.mm_average_multiPath()[2][3]);
    // the calculation reads the scenario's own random numbers in the second pass
    for (Size s : {0u, 17u, 49u}) {
        // Matching changes the model path, but the draw recovered by subtracting 1000 times that
        // path must stay the same. A second pass that left the last scenario's draws in the model
        // would fail here. The tolerance allows for the rounding of that subtraction.
        const auto p = plain.multiPath(s), q = matched.multiPath(s);
        for (Size t = 1; t < 25; ++t)
            EXPECT_NEAR(p[2][t] - 1000.0 * p[0][t], q[2][t] - 1000.0 * q[0][t], 1e-9) << s << " " << t;
    }
    ASSERT_EQ(::chdir("/"), 0);
}

TEST(EvolverFileCalc, FailedRunsRaiseAndKeepEarlierResults) {
    ScratchDir dir;
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    build({hullWhite("HW")}, {}, "r.npz", false)->generate();
    const std::vector<Real> before = ScenarioResultReader("r.npz").path(0, 3);
    struct Case { Size failAt; bool failMatching; bool momentMatch; std::string message; };
    // The rows fail while evolving without matching, while evolving with matching, and in the
    // matching itself. The last uses failAt 0 so that its scenarios all succeed first.
    const Case cases[] = {
        {7, false, false, "model failed in scenario 7"},
        {7, false, true, "model failed in scenario 7"},
        {0, true, true, "matching failed"},
    };
    for (const auto& c : cases) {
        const auto evolver = build({boost::make_shared<FailingModel>(c.failAt, c.failMatching)}, {}, "r.npz",
                                   c.momentMatch);
        EXPECT_EQ(message_of([&] { evolver->generate(); }), c.message);
        EXPECT_FALSE(evolver->generated);
        // The listing shows that a failed run leaves no temporary file behind, and the path
        // comparison that the earlier result was not overwritten.
        EXPECT_EQ(dir.listing(), "r.npz\n");
        EXPECT_EQ(ScenarioResultReader("r.npz").path(0, 3), before);
    }
    for (bool momentMatch : {false, true})
        EXPECT_EQ(message_of([&] { build({hullWhite("HW")}, {}, "missing/r.npz", momentMatch)->generate(); }),
                  "no directory exist - missing");
    ASSERT_EQ(::chdir("/"), 0);
}

namespace {

    // a host whose user asks to stop at the given check
    struct Interrupted {};
    Size checksBeforeStop = 0;
    // The counter is compared before it is lowered, so a start value of 0 stops at the first check
    // and 10 at the eleventh. Lowering it from 0 wraps to Size(-1) just before the throw, which
    // leaves a mark that the test can look for.
    void stopWhenCounted() {
        if (checksBeforeStop-- == 0)
            throw Interrupted();
    }

}

TEST(EvolverFileCalc, InterruptionStopsEveryPassAndKeepsEarlierResults) {
    ScratchDir dir;
    build({hullWhite("HW")}, {}, dir.file("r.npz"), false)->generate();
    std::ifstream earlier(dir.file("r.npz"), std::ios::binary);
    // Keeps the whole file as bytes, so any later change to it shows, not only a change in the
    // paths.
    const std::string before{std::istreambuf_iterator<char>(earlier), std::istreambuf_iterator<char>()};
    // 50 scenarios: a moment-matched run checks 50 times in each pass
    struct Case { bool momentMatch; Size stopAt; };
    // Plain runs stop at the first and the last check. Matched runs stop at checks 10 and 49 of
    // the first pass, and at 60 and 99, which are checks 10 and 49 of the second pass, all counted
    // from 0.
    for (const Case c : {Case{false, 0}, Case{false, 49}, Case{true, 10}, Case{true, 49}, Case{true, 60}, Case{true, 99}}) {
        const auto evolver = build({hullWhite("HW")}, {}, dir.file("r.npz"), c.momentMatch);
        checksBeforeStop = c.stopAt;
        Interruption::setCheck(stopWhenCounted);
        // A non-fatal expectation, so the check is removed on the next line even when nothing was
        // thrown. Interrupted derives from nothing, so the run must let a type through that is no
        // std::exception.
        EXPECT_THROW(evolver->generate(), Interrupted) << c.momentMatch << " " << c.stopAt;
        Interruption::setCheck(nullptr);
        // Size(-1) means exactly one stop. Too few checks would leave a smaller count, and a
        // further check after the throw would lower it to Size(-2).
        EXPECT_EQ(checksBeforeStop, Size(-1)) << "stopped at another check than " << c.stopAt;
        EXPECT_FALSE(evolver->generated);
        EXPECT_EQ(dir.listing(), "r.npz\n");
        std::ifstream after(dir.file("r.npz"), std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(after), std::istreambuf_iterator<char>()), before);
    }
}

TEST(EvolverFileCalc, LookupsAndScenariosInMemory) {
    const auto hw = hullWhite("HW");
    const auto evolver = boost::dynamic_pointer_cast<EvolverFileCalc>(
        build({hw, hullWhite("B")}, {boost::make_shared<NumbersCalc>("C", hw)}, "unused.npz", false));
    // Keys are lower case and hold the asset index, models first. The lookups below ignore case,
    // while an error message repeats the name as the caller wrote it.
    EXPECT_EQ(evolver->asset_location_map(), (std::map<std::string, Size>{{"hw", 0}, {"b", 1}, {"c", 2}}));
    EXPECT_EQ(evolver->get_model("hW"), hw);
    EXPECT_EQ(evolver->get_addi_calc("c")->name, "C");
    EXPECT_EQ(message_of([&] { evolver->get_model("x"); }), "unknown model name - x");
    // "HW" is a model here, so the calculation lookup must refuse it: the two kinds are searched
    // separately although they share one index map.
    EXPECT_EQ(message_of([&] { evolver->get_addi_calc("HW"); }), "unknown calc name - HW");
    // Scenarios are drawn one at a time without generate(). Index 24 is the last node of the grid.
    for (Size s = 0; s < 3; ++s) {
        const ScenarioPath path = evolver->nextScenarioPath();
        EXPECT_EQ(path.scenario_index, s);
        EXPECT_EQ(path.asset_num, 3u);
        path.set_current_underlyings(Size(24));
    }
    // Set by hand so that the effect of reset() on the model's flag can be seen.
    hw->calculated_flag = true;
    evolver->reset();
    EXPECT_FALSE(hw->calculated_flag);
}

/* A stream continues on its own generator's slots and grid where another generator took its models between two
   scenarios, with the calculation on them: each scenario is that of a generator whose models no other took. */
TEST(EvolverFileCalc, ScenariosInMemoryAfterAnotherGeneratorTookTheModels) {
    // Two sets of models with equal parameters: another generator will take the first set, while
    // the second set stays with the reference stream. Both streams use the same seed, so their
    // scenarios have to agree exactly.
    const auto shared = hullWhite("HW"), second = hullWhite("B", 0.02);
    const auto fresh = hullWhite("HW"), freshSecond = hullWhite("B", 0.02);
    const auto streamed = build({shared, second}, {boost::make_shared<DoubledCalc>("D", shared)}, "unused.npz", false);
    const auto reference = build({fresh, freshSecond}, {boost::make_shared<DoubledCalc>("D", fresh)}, "unused.npz",
                                 false);
    for (Size s = 0; s < 3; ++s) {
        if (s > 0) {
            // the models in other slots, on a grid of as many nodes over half the time, sized by a run
            const TimeDateGrid_Equal other(today(), 1, 24);
            // Reversing the list moves each model to the other's slot. The grid again has 25 nodes
            // but spans one year, so stale time steps could not be noticed by size and would show
            // only as wrong values.
            EvolverFactory::scenario_generator2({second, shared}, {}, Matrix{{1.0, 0.3}, {0.3, 1.0}}, other,
                                                generator(48), "unused.npz", false)
                ->reset();
        }
        const ScenarioPath path = streamed->nextScenarioPath(), expected = reference->nextScenarioPath();
        for (Size a = 0; a < 3; ++a)
            for (Size t = 0; t < grid.size(); ++t)
                EXPECT_EQ(path.paths[a][t], expected.paths[a][t]) << "scenario " << s << ", asset " << a << ", node " << t;
    }
}

TEST(EvolverFactory, Refusals) {
    const auto hw = hullWhite("hw");
    // Each call is wrapped in a function so that it throws inside message_of, not while the table
    // is built.
    struct Case { std::function<void()> call; std::string message; };
    const Matrix one(1, 1, 1.0), two{{1.0, 0.0}, {0.0, 1.0}};
    // Names are compared without outer blanks and case, so "hw" and " HW" collide; the duplicate
    // message keeps the blanks, while the source message trims them. For nested wrappers the
    // innermost model counts: "Doubled" over "In" over " Other " is reported as missing "Other". A
    // sample count of 10 is refused, so the bound is strict.
    const Case cases[] = {
        {[&] { EvolverFactory::scenario_generator2({hw, hullWhite(" HW")}, {}, two, grid, generator(48), "r", false); },
         "name duplicated :  HW use setName method for name change"},
        {[&] { EvolverFactory::scenario_generator2({hw}, {boost::make_shared<NumbersCalc>("HW ", hw)}, one, grid,
                                                   generator(24), "r", false); },
         "name duplicated : HW  use setName method for name change"},
        {[&] { EvolverFactory::scenario_generator2({hw}, {hullWhite("x")}, one, grid, generator(24), "r", false); },
         "additional calc type conv error : x"},
        {[&] { EvolverFactory::scenario_generator2({hw, hullWhite(" CIR")}, {boost::make_shared<DoubledCalc>(
                                                       "Doubled", boost::make_shared<DoubledCalc>("In", hullWhite(" Other ")))},
                                                   two, grid, generator(48), "r", false); },
         "source_model(Other) of calc(Doubled) must be contained in models[hw, CIR]"},
        // another generator's model of a listed name would never be evolved here
        {[&] { EvolverFactory::scenario_generator2({hw}, {boost::make_shared<DoubledCalc>("Doubled", hullWhite(" hw"))},
                                                   one, grid, generator(24), "r", false); },
         "source_model(hw) of calc(Doubled) must be contained in models[hw] : the listed hw is another model object"},
        {[&] { EvolverFactory::scenario_generator2({hw}, {}, one, grid, generator(12), "r", false); },
         "rsg dimension must be equal to (timegrid size - 1) * total factor_size : 12 != 24*1"},
        {[&] { EvolverFactory::scenario_generator2({hw}, {}, one, grid, nullptr, "r", false); },
         "Boost assertion failed: px != 0"},
        {[&] { EvolverFactory::scenario_generator2({nullptr}, {}, one, grid, generator(24), "r", false); },
         "Boost assertion failed: px != 0"},
        {[&] { EvolverFactory::scenario_generator2({hw}, {nullptr}, one, grid, generator(24), "r", false); },
         "Boost assertion failed: px != 0"},
        {[&] { EvolverFactory::scenario_generator2({hw}, {}, one, grid, Size(10), "r", false); },
         "sampleNum must be bigger than 10"},
        {[&] { EvolverFactory::scenario_generator2({nullptr}, {}, one, grid, Size(1000), "r", false); },
         "Boost assertion failed: px != 0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(message_of(c.call), c.message);
    // a calculation that is no wrapper rests on no listed model: any model list passes
    EXPECT_TRUE(EvolverFactory::scenario_generator2({hw}, {boost::make_shared<NumbersCalc>("N", hullWhite("Elsewhere"))},
                                                    one, grid, generator(24), "r", false));
}

TEST(EvolverFileCalc, TakesStandardNormalDrawsOnly) {
    // through the factory and built directly alike: a model takes each number as a normal increment
    const Matrix one(1, 1, 1.0);
    // Lets the constructor be called directly, past the factory, to show that the check on draws
    // holds there too.
    const auto container = boost::make_shared<EsgModel>(std::vector<boost::shared_ptr<ProcessModel>>{hullWhite("HW")},
                                                        one, false);
    const auto uniforms = RsgFactory::rsg(50, 24, 42, 0, false, "pseudo", "mersennetwister", "uniform");
    // Each generator is paired with the transform's name as the message spells it, which differs
    // in case from the argument.
    const std::pair<boost::shared_ptr<IRsgWrapper>, std::string> refused[] = {
        {uniforms, "Uniform"},
        {RsgFactory::rsg(50, 24, 42, 0, false, "sobol", "jaeckel", "possion"), "Possion"},
        {RsgFactory::latinhs_rsg(uniforms, 24, "uniform"), "Uniform"},
    };
    for (const auto& r : refused) {
        const std::string message = "rsg transform " + r.second +
                                    " does not give standard normal draws, which the models need: InvNormal, "
                                    "BoxMullerNormal and CentralLimitNormal do, and external draws are taken as given";
        EXPECT_EQ(message_of([&] { EvolverFactory::scenario_generator2({hullWhite("HW")}, {}, one, grid, r.first, "r",
                                                                       false); }),
                  message);
        EXPECT_EQ(message_of([&] { EvolverFileCalc(container, r.first, grid, "npz", "r", false, {}); }), message);
    }
    // The Latin hypercube generator passes although it is built on the same uniform generator
    // refused above, so its own transform decides and not that of its base. External draws pass
    // whatever their values, here 24 times 0.5.
    const boost::shared_ptr<IRsgWrapper> accepted[] = {
        RsgFactory::rsg(50, 24, 42, 0, false, "pseudo", "knuth", "boxmullernormal"),
        RsgFactory::rsg(50, 24, 42, 0, false, "pseudo", "mersennetwister", "centrallimitnormal"),
        RsgFactory::rsg(50, 24, 42, 0, false, "halton", "", "invnormal"),
        RsgFactory::latinhs_rsg(uniforms, 24, "invnormal"),
        RsgFactory::external_rsg(1, 24, {std::vector<double>(24, 0.5)}),
    };
    // "no failure" is the text expected from message_of when the call throws nothing.
    for (const auto& rsg : accepted)
        EXPECT_EQ(message_of([&] { EvolverFileCalc(container, rsg, grid, "npz", "r", false, {}); }), "no failure");
}

TEST(EvolverFactory, GeneratesAtOnceWhenAsked) {
    ScratchDir dir;
    // False has to come first: both rounds use the same target, and a file left by the true round
    // would hide whether the other one wrote anything. file_exist gives 0 for a present file and
    // -1 otherwise.
    for (bool autoGenerate : {false, true}) {
        EvolverFactory::scenario_generator({hullWhite("HW")}, Matrix(1, 1, 1.0), grid, generator(24), autoGenerate,
                                           dir.file("r.npz"), false);
        EXPECT_EQ(sg_io::file_exist(dir.file("r.npz")), autoGenerate ? 0 : -1);
    }
    // Given a sample count in place of a generator, the factory makes its own, sized 24 steps * 1
    // factor. The expectations below pin its defaults, such as seed 1 and no skip.
    const auto evolver = EvolverFactory::scenario_generator2({hullWhite("HW")}, {}, Matrix(1, 1, 1.0), grid, Size(1000),
                                                             dir.file("r.npz"), false);
    EXPECT_EQ(evolver->rsg->dimension(), 24);
    EXPECT_EQ(evolver->rsg->type(), "MersenneTwister");
    EXPECT_EQ(evolver->rsg->seed(), 1);
    EXPECT_EQ(evolver->rsg->skip(), 0);
    EXPECT_EQ(evolver->rsg->sampleNum(), 1000);
    EXPECT_FALSE(evolver->rsg->isMomentMatching());
    EXPECT_EQ(RandomTraitParser::transform_to_string(evolver->rsg->randomTransformType()), "InvNormal");
}

TEST(EvolverFileCalc, TemporaryFilesLieBesideTheTarget) {
    // a working directory nobody may write, and target names at the limit
    ScratchDir dir;
    // Files cannot be created in /proc, so a run that put its temporary file in the working
    // directory would fail.
    ASSERT_EQ(::chdir("/proc"), 0);
    // 251 + 4 = 255 bytes, the usual limit for one file name on Linux. A temporary name made by
    // simply adding a suffix would be too long.
    const std::string longest = std::string(251, 'r') + ".npz";
    for (const std::string& name : {std::string("r.npz"), longest})
        for (bool momentMatch : {false, true}) {
            build({hullWhite("HW")}, {}, dir.file(name), momentMatch)->generate();
            EXPECT_EQ(ScenarioResultReader(dir.file(name)).modelMomentMatch(), momentMatch ? 1 : 0);
        }
    EXPECT_EQ(dir.listing(), "r.npz\n" + longest + "\n");
    ASSERT_EQ(::chdir("/"), 0);
}

TEST(EvolverFileCalc, TemporaryNamesFitWheneverTheTargetFits) {
    struct Case { std::string target; std::string start; };
    const std::string accents = "\xC3\xA9";  // two bytes each
    std::string accented;
    for (int i = 0; i < 127; ++i)
        accented += accents;
    // The suffix is ".part-" and 16 more characters, 22 bytes, so a 255-byte name is cut to 233.
    // The accented name has 2-byte characters, and byte 233 would be half of the 117th, so the cut
    // falls back to 116 * 2 = 232.
    const Case cases[] = {
        {"/tmp/r.npz", "/tmp/r.npz.part-"},
        {"r.npz", "r.npz.part-"},
        {"/tmp/" + std::string(255, 'x'), "/tmp/" + std::string(233, 'x') + ".part-"},
        // a cut never splits a character
        {"/tmp/" + accented + "x", "/tmp/" + accented.substr(0, 232) + ".part-"},
    };
    for (const auto& c : cases) {
        const std::string name = sg_io::temporary_path(c.target, "part");
        EXPECT_EQ(name.substr(0, c.start.size()), c.start) << c.target;
        EXPECT_EQ(name.size(), c.start.size() + 16) << c.target;
    }
    // Two calls for one target must differ, so that runs writing to the same file do not share a
    // temporary file.
    EXPECT_NE(sg_io::temporary_path("r.npz", "part"), sg_io::temporary_path("r.npz", "part"));
}
