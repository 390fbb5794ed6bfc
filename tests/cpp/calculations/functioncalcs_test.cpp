/*
 * Checks calculations that apply a function picked by name, or a formula given as text, to the
 * paths of their sources, node by node. Sources are fixed arrays, so each expected path can be
 * worked out by hand. Paths are produced through scenario(); formulas are also run through
 * calculatePath on the same numbers, which shows where the two routes differ. Refusals are
 * compared by message text, so rewording a message in the library means changing it here too.
 */
#include "calcfixtures.hpp"
#include <selvarant/calculations/additionalcalc/wrappers/binaryfunctionwrapper.hpp>
#include <selvarant/calculations/additionalcalc/wrappers/mathexprfunctionwrapper.hpp>
#include <selvarant/calculations/additionalcalc/wrappers/multaryfunctionwrapper.hpp>
#include <selvarant/calculations/additionalcalc/wrappers/unaryfunctionwrapper.hpp>
#include <limits>

using namespace QuantLib;
using namespace selvarant_test;

TEST(FunctionCalc, NamedFunctions) {
    // The paths cross and then meet: min of {1, 5, 3} and {2, 4, 3} is {1, 4, 3}, taking a, then
    // b, then a tie. Returning one operand throughout would fail.
    const Value a = given("a", {1, 5, 3}), b = given("b", {2, 4, 3}), z = given("z", {0.0, -1.0, 1.0});
    const Value c = given("c", {1, 9, 1}), d = given("d", {5, 2, 2}), e = given("e", {3, 3, 7});
    const Value w = positive("w", {0.5, 1.0, std::exp(1.0)});
    const Real infinity = std::numeric_limits<Real>::infinity(), notANumber = std::numeric_limits<Real>::quiet_NaN();
    struct Case { Value calc; std::string type; std::vector<Real> path; };
    const std::vector<Case> cases = {
        {boost::make_shared<UnaryFunctionWrapperCalc>("l", w, "Log"), "unaryfunction_Log", {std::log(0.5), 0.0, 1.0}},
        {boost::make_shared<UnaryFunctionWrapperCalc>("x", z, "exp"), "unaryfunction_exp",
         {1.0, std::exp(-1.0), std::exp(1.0)}},
        {boost::make_shared<BinaryFunctionWrapperCalc>("m", a, b, "min"), "binaryfunction_min", {1, 4, 3}},
        {boost::make_shared<BinaryFunctionWrapperCalc>("m", a, b, "MAX"), "binaryfunction_MAX", {2, 5, 3}},
        {boost::make_shared<MultaryFunctionWrapperCalc>("m", std::vector<Value>{c, d, e}, "max"),
         "multaryfunction_max", {5, 9, 7}},
        {boost::make_shared<MultaryFunctionWrapperCalc>("m", std::vector<Value>{c, d, e}, "Min"),
         "multaryfunction_Min", {1, 2, 1}},
        {boost::make_shared<MultaryFunctionWrapperCalc>("m", std::vector<Value>{a, b}, "min"),
         "multaryfunction_min", {1, 4, 3}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.type);
        // The name is matched without regard to case, but type() keeps the spelling it was given,
        // so "MAX" reports binaryfunction_MAX.
        EXPECT_EQ(k.calc->type(), k.type);
        expect_path(scenario(*k.calc, nodes(3)), k.path);
    }
    EXPECT_EQ(failure([&] { UnaryFunctionWrapperCalc("u", a, "sqrt"); }),
              "unknown unary function type : sqrt\navailable - log, exp");
    // Names are not trimmed: the leading blank makes this one unknown, and it stays in the
    // message, hence the two spaces after the colon.
    EXPECT_EQ(failure([&] { UnaryFunctionWrapperCalc("u", a, " log"); }),
              "unknown unary function type :  log\navailable - log, exp");
    EXPECT_EQ(failure([&] { BinaryFunctionWrapperCalc("u", a, b, "avg"); }),
              "unknown binary function type : avg\navailable - min, max");
    // One source is also too few, yet the unknown name is what gets reported, so the name is
    // checked before the count.
    EXPECT_EQ(failure([&] { MultaryFunctionWrapperCalc("u", {a}, "avg"); }),
              "unknown multary function type : avg\navailable - min, max");
    EXPECT_EQ(failure([&] { MultaryFunctionWrapperCalc("u", {a}, "min"); }),
              "processvalue size must be greater than 2");
    // An empty list is reported ahead of the unknown name.
    EXPECT_EQ(failure([&] { MultaryFunctionWrapperCalc("u", {}, "avg"); }), "u: the list of process values is empty");
}

TEST(MathExprCalc, BindsSourcesTimeAndIndex) {
    const Value a = given("a", {1, 2, 3, 4}), b = given("b", {10, 20, 30, 40});
    const std::vector<Value> ab = {a, b};
    // Three steps up to 1.5 give four nodes 0.5 apart, one for each value of a and b.
    const TimeGridExt grid = TimeGridExt(1.5, 3);
    // a path handed back holds finite numbers only: calculatePath refuses the first value that is not one
    struct Case { std::string expr; std::vector<Real> path; std::string refusal; };
    // At node 1 the quotient is 2 / (20 - 20): the generation route hands the infinity on, the
    // direct route refuses it. The loop adds x2 x1 times, so node 2 gives 3 * 30 = 90. A
    // fractional array index is cut down: node 0 reads r[0] + r[0.5], which is 5 + 5 = 10.
    for (const Case& c : {Case{"x1 + 2*x2", {21, 42, 63, 84}}, Case{"t", {0.0, 0.5, 1.0, 1.5}},
                          Case{"T_IDX", {0, 1, 2, 3}}, Case{"pi", {M_PI, M_PI, M_PI, M_PI}},
                          Case{"x1 / (x2 - 20)", {-0.1, std::numeric_limits<Real>::infinity(), 0.3, 0.2},
                               "e is inf at node 1 of its calculated path: a result holds finite numbers only"},
                          Case{"var s := 0; for (var i := 0; i < x1; i += 1) { s += x2; }; s",
                               {10, 40, 90, 160}},
                          // the node index is read as a whole number from 0: a rate by node
                          Case{"var r[3] := {5, 6, 7}; r[t_idx % 3] + r[(t_idx + 1) % 3 * 0.5]",
                               {10, 12, 12, 10}}}) {
        MathExprFunctionWrapperCalc calc("e", ab, c.expr);
        SCOPED_TRACE(c.expr);
        EXPECT_EQ(calc.type(), "mathexprfunction_[" + c.expr + "]");
        expect_path(scenario(calc, grid), c.path);
        const auto handed = [&] {
            return calc.calculatePath(std::vector<std::vector<Real> >{{1, 2, 3, 4}, {10, 20, 30, 40}}, grid);
        };
        if (c.refusal.empty())
            expect_path(handed(), c.path);
        else
            EXPECT_EQ(failure(handed), c.refusal);
    }
    const std::string undefined = failure([&] { MathExprFunctionWrapperCalc("e", ab, "x3"); });
    // Just the start of the message is pinned; the next check asks that some detail from the
    // parser follows it.
    EXPECT_EQ(undefined.rfind("math expr parsing error : x3\n", 0), 0U) << undefined;
    EXPECT_GT(undefined.size(), std::string("math expr parsing error : x3\n").size());
    for (const std::string expr : {"x1 := 5", "t_idx += 1", "x1 <=> x2"})
        EXPECT_EQ(failure([&] { MathExprFunctionWrapperCalc("e", ab, expr); }).rfind("math expr parsing error : ", 0),
                  0U)
            << expr;
    // The condition stays true as i grows, so the operation limit has to end the run. Construction
    // succeeds, and the refusal comes during evaluation.
    MathExprFunctionWrapperCalc endless("e", ab, "var i := 0; while (i >= 0) { i += 1; }; x1");
    EXPECT_EQ(failure([&] { scenario(endless, grid); }), "math expression exceeded 10000000 operations");
    MathExprFunctionWrapperCalc two("e", ab, "x1");
    // The count is compared with the sources bound, not with those the formula uses: x1 alone
    // still takes two paths.
    EXPECT_EQ(failure([&] {
                  two.calculatePath(std::vector<std::vector<Real> >{{1, 2}, {1, 2}, {1, 2}}, grid);
              }),
              "e (mathexprfunction_[x1]) takes 2 paths, 3 were given");
    EXPECT_EQ(failure([&] { MathExprFunctionWrapperCalc("e", {}, "1"); }), "e: the list of process values is empty");
}
