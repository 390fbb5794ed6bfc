/*
 * Checks the base classes for calculations with one, two or several sources. Small calculations
 * with obvious formulas sit on top of models without volatility, so results have a closed form. On
 * the generation route the models are evolved first, then calculations pull their sources, and a
 * calculated flag keeps a shared source from being evaluated twice until it is cleared. The direct
 * route takes plain vectors and checks their number and lengths. The last test follows the sources
 * down to the models they rest on.
 */
#include "../processes/modelfixtures.hpp"
#include <selvarant/calculations/additionalcalc/wrapperbasecalc.hpp>
#include <selvarant/processes/model/equitymodels.hpp>

using namespace QuantLib;
using namespace selvarant_test;

namespace {

    using Value = boost::shared_ptr<ProcessValue>;

    //! source paths cost nothing to check: the path of a deterministic model
    boost::shared_ptr<GBMConst_Model> growth(const std::string& name, Real x0) {
        // With zero volatility the path is x0 * exp(0.05 * t), whatever the draws are.
        auto m = boost::make_shared<GBMConst_Model>(name, x0, 0.05, 0.0, 0.0);
        m->set_timeGrid(TimeGridExt(1.0, 4));
        return m;
    }

    struct Twice : UnaryWrapperCalc {
        Twice(const std::string& name, const Value& s) : UnaryWrapperCalc(name, s) {}
        std::string type() const override { return "twice"; }
        void calculate_path(const Array& s, const TimeGridExt&, Array& out) const override {
            ++evaluations;
            for (Size i = 0; i < out.size(); ++i)
                out[i] = 2.0 * s[i];
        }
        // Counts runs of the formula, which is how the tests see whether a cached result was used.
        // It is mutable because calculate_path is const.
        mutable int evaluations = 0;
    };

    // Subtraction depends on the order of its operands, so swapped sources would change the sign
    // of the result.
    struct Difference : BinaryWrapperCalc {
        Difference(const Value& a, const Value& b) : BinaryWrapperCalc("diff", a, b) {}
        std::string type() const override { return "difference"; }
        void calculate_path(const Array& a, const Array& b, const TimeGridExt&, Array& out) const override {
            for (Size i = 0; i < out.size(); ++i)
                out[i] = a[i] - b[i];
        }
    };

    struct Total : MultaryWrapperCalc {
        explicit Total(const std::vector<Value>& s) : MultaryWrapperCalc("total", s) {}
        std::string type() const override { return "total"; }
        void calculate_path(const std::vector<const Array*>& s, const TimeGridExt&, Array& out) const override {
            for (Size i = 0; i < out.size(); ++i) {
                // The sum is reset at each node, since out may still hold the values of an earlier
                // scenario.
                out[i] = 0.0;
                for (const Array* a : s)
                    out[i] += (*a)[i];
            }
        }
    };

    //! a calculation that leaves the formula of its base unreplaced
    template <class Base>
    struct Bare : Base {
        using Base::Base;
        std::string type() const override { return "bare"; }
    };

    //! runs one scenario of the given models through the generation route
    void scenario(const std::vector<boost::shared_ptr<ProcessModel> >& models,
                  const std::vector<boost::shared_ptr<ProcessValue> >& calcs, const TimeGridExt& grid) {
        MultiPathExt paths(grid, models.size());
        for (Size i = 0; i < models.size(); ++i) {
            std::vector<boost::shared_ptr<StochasticProcess> > processes;
            models[i]->process_list(processes, i, i);
            // The draws are zeros, one for each model and step, which is enough for models without
            // volatility.
            models[i]->evolve_all(grid, std::vector<Real>(models.size() * (grid.size() - 1), 0.0), 1, paths);
        }
        // Runs after the models have evolved, because the calculations read the paths written
        // there.
        for (const auto& c : calcs)
            c->calc_arr(grid);
    }

}

TEST(WrapperCalc, SharedSourcesAreEvaluatedOncePerScenario) {
    const TimeGridExt grid(1.0, 4);
    const auto x = growth("x", 1.0);
    const auto inner = boost::make_shared<Twice>("inner", x);
    const auto outer = boost::make_shared<Twice>("outer", inner);
    const auto total = boost::make_shared<Total>(std::vector<Value>{inner, outer});
    // inner and outer are not set up here: setting the array of total is expected to reach its
    // sources.
    for (const Value& v : std::vector<Value>{x, total})
        v->set_array(grid);
    // total comes first and so has to pull outer and inner itself; when the list reaches those two
    // they are already flagged as calculated and must not run again.
    scenario({x}, {total, outer, inner}, grid);
    EXPECT_EQ(inner->evaluations, 1);
    EXPECT_EQ(outer->evaluations, 1);
    // inner is 2x and outer twice that, 4x, so their total is 6x.
    for (Size i = 0; i < grid.size(); ++i)
        EXPECT_DOUBLE_EQ(total->current_path_arr()[i], 6.0 * x->current_path_arr()[i]);
    EXPECT_TRUE(inner->calculated_flag && x->calculated_flag);

    // Setting or clearing the flag on total passes through the whole chain of sources down to the
    // model x.
    total->set_calculated_flag(false);
    for (const Value& v : std::vector<Value>{x, inner, outer, total})
        EXPECT_FALSE(v->calculated_flag) << v->name;
    total->set_calculated_flag(true);
    EXPECT_TRUE(x->calculated_flag);
    total->set_calculated_flag(false);
    // a calculation used only as a source is computed anew next scenario
    scenario({x}, {outer}, grid);
    // inner was not in the list this time, yet its count rises from 1 to 2, because the cleared
    // flag made outer evaluate it afresh.
    EXPECT_EQ(inner->evaluations, 2);
}

TEST(WrapperCalc, Descriptions) {
    const auto a = growth("a", 1.0), b = growth("b", 2.0), c = growth("c", 3.0);
    const Twice unary("u", a);
    const Difference binary(a, b);
    const Total multary({a, b, c});
    struct Case { const ProcessValue* value; Size sources; std::string names, types; };
    for (const Case& k : {Case{&unary, 1, "a", "GBMCONST"}, Case{&binary, 2, "a, b", "GBMCONST, GBMCONST"},
                          Case{&multary, 3, "a, b, c", "GBMCONST, GBMCONST, GBMCONST"}}) {
        EXPECT_EQ(k.value->source_num(), k.sources);
        EXPECT_EQ(k.value->source_name(), k.names);
        EXPECT_EQ(k.value->model_type(), k.types);
    }
    EXPECT_EQ(failure([] { Total({}); }), "total: the list of process values is empty");
    EXPECT_EQ(string_join({"one"}, ", "), "one");
    EXPECT_EQ(string_join({}, ", "), "");
}

TEST(WrapperCalc, AnalyticPathAppliesTheFormula) {
    const TimeGridExt grid(1.0, 4);
    const auto a = growth("a", 3.0), b = growth("b", 1.0);
    Difference diff(a, b);
    // The sources grow alike from 3 and 1, so the difference is 2 * exp(0.05 * t). No set_array
    // came before: analyticPath has to size the sources' own arrays, as the last check confirms.
    const Array path = diff.analyticPath(grid);
    for (Size i = 0; i < grid.size(); ++i)
        EXPECT_DOUBLE_EQ(path[i], 2.0 * std::exp(0.05 * grid[i]));
    EXPECT_EQ(a->path_arr.size(), grid.size());
}

TEST(WrapperCalc, DirectRoute) {
    // Nine steps make ten nodes, so four given values yield four results and twelve are cut to
    // ten.
    const TimeGridExt grid(9.0, 9);
    const auto a = growth("a", 1.0), b = growth("b", 1.0);
    Twice unary("u", a);
    Difference binary(a, b);
    Total multary({a, b});
    Bare<UnaryWrapperCalc> bare("bare", a);
    Bare<BinaryWrapperCalc> bareBinary("bare2", a, b);
    Bare<MultaryWrapperCalc> bareMultary("bare3", std::vector<Value>{a, b});
    using Paths = std::vector<std::vector<Real> >;
    EXPECT_EQ(unary.calculatePath(std::vector<Real>(4, 1.0), grid), Array(4, 2.0));
    EXPECT_EQ(unary.calculatePath(std::vector<Real>(12, 1.0), grid), Array(10, 2.0));
    EXPECT_EQ(multary.calculatePath(Paths{{1.0, 2.0}, {3.0, 4.0}}, grid), Array({4.0, 6.0}));
    struct Case { std::function<void()> call; std::string message; };
    // The messages also fix the order of the checks: number of paths, then the minimum of two
    // values, then equal lengths. {1, 2, 3} with {1} breaks both length rules and is reported as
    // too short. A calculation without a formula fails once its input has passed, and a model
    // refuses given paths altogether.
    const Case cases[] = {
        {[&] { unary.calculatePath(Paths{{1, 2}, {1, 2}}, grid); }, "u (twice) takes 1 path, 2 were given"},
        {[&] { unary.calculatePath(std::vector<Real>{1.0}, grid); },
         "u (twice) needs given paths of at least 2 values (the grid's first nodes): path 0 holds 1"},
        {[&] { binary.calculatePath(Paths{{1, 2, 3}, {1, 2, 3, 4}}, grid); }, "diff (difference) needs given paths of one length: path 0 holds 3 values, path 1 4"},
        {[&] { binary.calculatePath(std::vector<Real>{1, 2}, grid); }, "diff (difference) takes 2 paths, 1 was given"},
        {[&] { binary.calculatePath(Paths{{1}, {1}}, grid); },
         "diff (difference) needs given paths of at least 2 values (the grid's first nodes): path 0 holds 1"},
        {[&] { multary.calculatePath(Paths{}, grid); }, "total (total) takes 2 paths, 0 were given"},
        {[&] { multary.calculatePath(Paths{{1, 2}, {3, 4}, {5, 6}}, grid); }, "total (total) takes 2 paths, 3 were given"},
        {[&] { multary.calculatePath(Paths{{1, 2, 3}, {1}}, grid); }, 
         "total (total) needs given paths of at least 2 values (the grid's first nodes): path 1 holds 1"},
        {[&] { multary.calculatePath(Paths{{1, 2, 3}, {1, 2, 3, 4}}, grid); }, 
         "total (total) needs given paths of one length: path 0 holds 3 values, path 1 4"},
        {[&] { bare.calculatePath(std::vector<Real>{1, 2}, grid); }, "unarywrapper is not implemented - bare"},
        {[&] { bareBinary.calculatePath(Paths{{1, 2}, {1, 2}}, grid); }, "binarywrapper is not implemented - bare2"},
        {[&] { bareMultary.calculatePath(Paths{{1, 2}, {3, 4}}, grid); }, "multarywrapper is not implemented - bare3"},
        {[&] { a->calculatePath(std::vector<Real>{1, 2}, grid); }, "not support - a"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failure(c.call), c.message);
}

TEST(FindModels, WalksTheSourceGraph) {
    const auto x = growth("x", 1.0), y = growth("y", 1.0);
    const auto sum = boost::make_shared<Difference>(x, y);
    const auto twice = boost::make_shared<Difference>(x, x);
    const auto nested = boost::make_shared<Total>(std::vector<Value>{boost::make_shared<Twice>("t", sum), y});
    using Models = std::vector<boost::shared_ptr<ProcessModel> >;
    struct Case { Value value; Models expected; };
    // Models are listed in source order, depth first, and repeats are kept: twice gives x two
    // times, and nested finds x and y below its first source and y again as its second. A null
    // value gives an empty list.
    const Case cases[] = {
        {x, {x}}, {sum, {x, y}}, {twice, {x, x}}, {nested, {x, y, y}}, {nullptr, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(utils::find_models(c.value), c.expected);
}
