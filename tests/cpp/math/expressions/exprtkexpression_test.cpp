#include <selvarant/math/expressions/exprtkexpression.hpp>
#include "../../failure.hpp"
#include <gtest/gtest.h>
#include <cmath>

using namespace QuantLib;
using selvarant_test::failure;

namespace {

    Real evaluate(const std::string& text, ExpressionSymbolTable symbols) {
        CompiledExpression e;
        std::string error;
        EXPECT_TRUE(e.compile(text, symbols, error)) << error;
        return e.value();
    }

}

TEST(ExprtkExpression, ReadsBoundStorageAtEveryEvaluation) {
    Real x = 2.0, t = 0.5;
    std::vector<Real> v{1.0, 2.0, 4.0};
    ExpressionSymbolTable symbols;
    EXPECT_TRUE(symbols.addVariable("x1", x));
    EXPECT_TRUE(symbols.addVariable("t", t));
    EXPECT_TRUE(symbols.addVector("v", v));
    EXPECT_TRUE(symbols.addConstant("k", 10.0));
    symbols.addStandardConstants();

    CompiledExpression e;
    std::string error;
    ASSERT_TRUE(e.compile("X1 * k + t + v[2] + pi", symbols, error)) << error;
    EXPECT_DOUBLE_EQ(e.value(), 20.0 + 0.5 + 4.0 + M_PI);
    x = -1.0;
    v[2] = 0.0;
    EXPECT_DOUBLE_EQ(e.value(), -10.0 + 0.5 + M_PI);
    EXPECT_EQ(error, "No Error");
}

TEST(ExprtkExpression, NamesAreValidatedAndNeverRedefined) {
    Real a = 0.0, b = 0.0;
    ExpressionSymbolTable symbols;
    EXPECT_TRUE(symbols.addVariable("a", a));
    EXPECT_FALSE(symbols.addVariable("A", b));      // names ignore case
    EXPECT_FALSE(symbols.addConstant("a", 1.0));
    EXPECT_FALSE(symbols.addVariable("sin", b));    // a function of the library
    EXPECT_FALSE(symbols.addVariable("for", b));    // a reserved word
    EXPECT_FALSE(symbols.addVariable("1x", b));
    EXPECT_TRUE(symbols.hasVariable("A"));
    EXPECT_TRUE(symbols.addConstant("c", 1.0));
    EXPECT_EQ(symbols.variableNames(), (std::vector<std::string>{"a", "c"}));
}

TEST(ExprtkExpression, EmptyOrFailedExpressionIsNaN) {
    CompiledExpression e;
    EXPECT_TRUE(std::isnan(e.value()));
    std::string error;
    EXPECT_FALSE(e.compile("x3 + 1", ExpressionSymbolTable(), error));
    EXPECT_NE(error, "No Error");
    EXPECT_TRUE(std::isnan(e.value()));
}

TEST(ExprtkExpression, BoundStorageCannotBeAssigned) {
    Real x = 1.0;
    std::vector<Real> v{1.0, 2.0};
    ExpressionSymbolTable symbols;
    symbols.addVariable("x", x);
    symbols.addVector("v", v);
    for (const std::string text : {"x := 5", "x += 1", "v[0] := 3", "x *= 2; x", "v := 0",
                                   "v[1] /= 2", "var y := 2; x <=> y; y",
                                   "for (var i := 0; i < 2; i += 1) { v[i] := 0 }"}) {
        SCOPED_TRACE(text);
        CompiledExpression e;
        std::string error;
        EXPECT_FALSE(e.compile(text, symbols, error));
        EXPECT_TRUE(std::isnan(e.value()));
        EXPECT_EQ(x, 1.0);
        EXPECT_EQ(v, (std::vector<Real>{1.0, 2.0}));
    }
    EXPECT_DOUBLE_EQ(evaluate("var s := x; s += v[1]; s", symbols), 3.0);
}

TEST(ExprtkExpression, EndlessLoopsStop) {
    const std::string expected = "math expression loop exceeded 1000000 iterations";
    Real x = 0.0;
    ExpressionSymbolTable symbols;
    symbols.addVariable("x", x);
    for (const std::string text : {"while (x < 1) { x }", "repeat x until (x > 1)",
                                   "for (var i := 0; x < 1; i += 1) { x }",
                                   "for (var i := 0; i < 2; i += 1) { while (x < 1) { x } }"}) {
        SCOPED_TRACE(text);
        CompiledExpression e;
        std::string error;
        ASSERT_TRUE(e.compile(text, symbols, error)) << error;
        EXPECT_EQ(failure([&] { e.value(); }), expected);
    }
    EXPECT_EQ(failure([] { expressionNames("while (y < 1) { y }"); }), expected);
    EXPECT_DOUBLE_EQ(evaluate("var s := 0; for (var i := 0; i < 10; i += 1) { s += i }; s",
                              symbols), 45.0);
}

TEST(ExprtkExpression, DefinedVectorsAreBounded) {
    const std::string expected = "math expression vector exceeds 1000000 elements";
    ExpressionSymbolTable symbols;
    for (const std::string text : {"var v[1e9] := {0}; v[0]", "VAR v[10^9]; v[0]", "var v[1000001]; 1",
                                   "var w[2] := {1, 2}; if (w[0] < 2) { var v[2 * 1e6]; 1 } else 0"}) {
        SCOPED_TRACE(text);
        CompiledExpression e;
        std::string error;
        EXPECT_FALSE(e.compile(text, symbols, error));
        EXPECT_EQ(error, expected);
        const ExpressionNames names = expressionNames(text);
        EXPECT_EQ(names.error, expected);
        EXPECT_TRUE(std::isnan(names.valueAtZero));
    }
    EXPECT_DOUBLE_EQ(evaluate("var v[1e6]; v[999999] + 1", symbols), 1.0);
    EXPECT_DOUBLE_EQ(evaluate("var v[3] := {1, 2, 3}; v[2]", symbols), 3.0);
}

TEST(ExprtkExpression, ReturnStatementsAreRefused) {
    Real x = 1.0;
    ExpressionSymbolTable symbols;
    symbols.addVariable("x", x);
    for (const std::string text : {"return [x]", "~{ return [x, 2]; 1 }", "if (x > 0) { return [1] } else x"}) {
        SCOPED_TRACE(text);
        CompiledExpression e;
        std::string error;
        EXPECT_FALSE(e.compile(text, symbols, error));
        EXPECT_EQ(error, "math expression return statements are not supported");
        EXPECT_TRUE(std::isnan(e.value()));
    }
}

TEST(ExprtkExpression, NamesOfAText) {
    struct Case { std::string text; std::vector<std::string> names; bool compiles; };
    const std::vector<Case> cases = {
        {"y + x", {"x", "y"}, true},
        {"Beta * alpha + BETA", {"alpha", "Beta"}, true},
        {"sin(u) + pi", {"pi", "u"}, true},
        {"a[1] + b", {"a", "b"}, true},
        {"", {}, false},
        {"p + q +", {"p", "q"}, false},
        {"p + (q", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const ExpressionNames n = expressionNames(c.text);
        EXPECT_EQ(n.names, c.names);
        if (c.compiles) {
            EXPECT_EQ(n.error, "No Error");
            EXPECT_FALSE(std::isnan(n.valueAtZero));
        } else {
            EXPECT_NE(n.error, "No Error");
            EXPECT_TRUE(std::isnan(n.valueAtZero));
        }
    }
}
