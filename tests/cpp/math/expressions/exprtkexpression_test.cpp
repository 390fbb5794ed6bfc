/*
 * Compiles math expression texts and checks their values, their refusal messages and the limits
 * put on a run. A table of names is filled with variables, vectors and constants, a text is
 * compiled against it, and `value()` then reads the bound storage, so tests change a local between
 * evaluations instead of compiling again. Refusals come either from `compile`, as a false return
 * with a message, or from `value()`, as an exception whose message `failure` hands back.
 * `expressionNames` is the second way in and is often held to the same message as `compile`. Tests
 * that install an interruption check must clear it before they end, since it outlasts the test
 * body.
 */
#include <selvarant/math/expressions/exprtkexpression.hpp>
#include "../../failure.hpp"
#include <selvarant/utilities/interruption.hpp>
#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <numeric>
#include <limits>

using namespace QuantLib;
using selvarant_test::failure;

namespace {

    // For texts that must compile. The expectation is not fatal, so after a failed compile the
    // test goes on and gets NaN from `value()`, which equals no expected number. The table is
    // passed by value, but its copy still reads the caller's storage.
    Real evaluate(const std::string& text, ExpressionSymbolTable symbols) {
        CompiledExpression e;
        std::string error;
        EXPECT_TRUE(e.compile(text, symbols, error)) << error;
        return e.value();
    }

}

// The text is compiled once and evaluated twice: 2 * 10 + 0.5 + 4 + pi first, then, with `x` at -1
// and `v[2]` at 0, -10 + 0.5 + pi. The second result holds only if the compiled form reads the
// locals themselves, so they must outlive it. `X1` also finds the name added as `x1`.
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
    // A successful compile leaves this text in `error`, not an empty string, so success cannot be
    // tested with `empty()`.
    EXPECT_EQ(error, "No Error");
}

// Variables and constants share one set of names, so a constant cannot take a variable's name
// either. A refused name leaves nothing behind: the final list holds just `a` and `c`, and it
// includes the constant although the method speaks of variables.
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

// NaN is the value both before any compile and after a failed one, and no exception is thrown.
// `x3` fails because the table is empty: an unknown name is an error here, whereas
// `expressionNames` collects it.
TEST(ExprtkExpression, EmptyOrFailedExpressionIsNaN) {
    CompiledExpression e;
    EXPECT_TRUE(std::isnan(e.value()));
    std::string error;
    EXPECT_FALSE(e.compile("x3 + 1", ExpressionSymbolTable(), error));
    EXPECT_NE(error, "No Error");
    EXPECT_TRUE(std::isnan(e.value()));
}

// Covers the indirect ways to write as well as plain assignment: a compound operator, a single
// element, a whole vector, the swap `<=>` and a write inside a loop. They are refused at compile
// time, so the caller's `x` and `v` keep their values even after `value()` is called.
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
    // Variables defined in the text stay writable: `s` starts as 1, the value of `x`, and adds
    // `v[1]`, which is 2.
    EXPECT_DOUBLE_EQ(evaluate("var s := x; s += v[1]; s", symbols), 3.0);
}

// The budget counts operations over the whole evaluation, not per loop. Two nested loops of 1e4
// iterations each stay far below 10,000,000 on their own but make 1e8 together. A hundred
// iterations that each read a vector of 1e6 elements also cost 1e8, though the loop count is tiny.
TEST(ExprtkExpression, LoopsShareOneBudgetPerEvaluation) {
    const std::string expected = "math expression exceeded 10000000 operations";
    Real x = 0.0;
    std::vector<Real> big(1000000, 1.0);
    ExpressionSymbolTable symbols;
    symbols.addVariable("x", x);
    symbols.addVector("big", big);
    for (const std::string text : {
             "while (x < 1) { x }", "repeat x until (x > 1)",
             "for (var i := 0; x < 1; i += 1) { x }",
             "for (var i := 0; i < 2; i += 1) { while (x < 1) { x } }",
             // nested loops each within any one loop's count
             "var s := 0; for (var i := 0; i < 1e4; i += 1) { for (var j := 0; j < 1e4; j += 1) { s += 1 } }; s",
             "var i := 0; while (i < 4e3) { var j := 0; repeat j += 1 until (j >= 4e3); i += 1 }",
             // a loop reading a vector whole pays for its elements
             "var s := 0; for (var i := 0; i < 100; i += 1) { s += sum(big) }; s",
             "var v[1e6]; var i := 0; while (i < 100 + sum(v)) { i += 1 }",
             "var v[1e6]; var i := 0; repeat v := v + 1; i += 1 until (i >= 100)",
             "var s := 0; for (var i := 0; i < 100; i += 1) { var v[1e6]; s += v[0] }; s"}) {
        SCOPED_TRACE(text);
        CompiledExpression e;
        std::string error;
        ASSERT_TRUE(e.compile(text, symbols, error)) << error;
        // These texts compile and are stopped only as they run. With `x` at 0 several of them
        // would otherwise never return, so a lost charge shows up as a hanging test, not as a
        // failed comparison.
        EXPECT_EQ(failure([&] { e.value(); }), expected);
    }
    // the names are found all the same
    const ExpressionNames endless = expressionNames("while (y < 1) { y }");
    EXPECT_EQ(endless.names, std::vector<std::string>{"y"});
    // With `y` at 0 the loop never ends, so the trial evaluation runs out of budget and the value
    // is NaN while the name list stays usable.
    EXPECT_TRUE(std::isnan(endless.valueAtZero));

    // the parser would allocate a temporary vector for each operation, taken or not
    std::string temporaries = "var v[1e6]; var s := 0; for (var i := 0; i < x; i += 1) { s += sum(v";
    for (int k = 0; k < 10; ++k)
        temporaries += " + v";
    // Ten additions need ten temporaries of 1e6 elements, which is 1e7 before anything else is
    // counted. `x` is 0, so the loop body would never run, yet the text is refused at compile time
    // because the memory would be taken by the parser.
    CompiledExpression refused;
    std::string why;
    EXPECT_FALSE(refused.compile(temporaries + ") }; s", symbols, why));
    EXPECT_EQ(why, expected);

    // within the budget (a condition is paid for once more than its body, and an
    // iteration of the second loop four operations), and the budget is each evaluation's own
    CompiledExpression e;
    // The first loop runs 4 times and pays 5 times for 1e6 elements, about 5e6; the second pays 4
    // for each of 1e6 iterations, about 4e6. The total of about 9e6 fits once, but three
    // evaluations would not fit in a shared budget. The value is 4e6 + 1e6.
    std::string error;
    ASSERT_TRUE(e.compile("var s := 0; for (var i := 0; i < 4; i += 1) { s += sum(big) }; "
                          "for (var i := 0; i < 1e6; i += 1) { s += 1 }; s",
                          symbols, error)) << error;
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(e.value(), 5e6);
}

/* exprtk evaluates a fill's x once for each element: 1,000 elements of a sum
   of n elements are charged 1,000 n, and the vector's allocation and fill
   2,000 more; where the text starts, refused as it compiles, and in a loop's
   body each iteration (the condition once more), refused as it runs */
TEST(ExprtkExpression, AFillIsChargedAsTheLoopItIs) {
    const std::string expected = "math expression exceeded 10000000 operations";
    struct Case {
        std::string text;
        Size accepted, refused;
        Real value;     // for g of the accepted size, each element 2
    };
    // In the first text 9,998 elements cost 1,000 * 9,998 + 2,000 = 10,000,000, exactly the
    // budget, and one more element passes it. In the second an iteration costs 1,000 * n + 2,000
    // and is paid 11 times for 10 iterations: 9,922,000 for n = 900 and 11,022,000 for n = 1,000.
    const Case cases[] = {
        {"var a[1000] := [sum(g)]; a[999]", 9998, 9999, 2.0 * 9998},
        {"var s := 0; for (var i := 0; i < 10; i += 1) { var a[1000] := [sum(g)]; s += a[0] }; s", 900, 1000,
         10 * 2.0 * 900}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        for (Size n : {c.accepted, c.refused}) {
            std::vector<Real> g(n, 2.0);
            ExpressionSymbolTable symbols;
            symbols.addVector("g", g);
            CompiledExpression e;
            std::string error;
            // The refused size may fail in either phase, so the result is kept and sorted out
            // below: a text that still compiles must throw from `value()`, and one that does not
            // must give the same message in `error`.
            const bool compiled = e.compile(c.text, symbols, error);
            if (n == c.accepted) {
                ASSERT_TRUE(compiled) << error;
                EXPECT_EQ(e.value(), c.value);
            } else if (compiled) {
                EXPECT_EQ(failure([&] { e.value(); }), expected);
            } else {
                EXPECT_EQ(error, expected);
            }
        }
    }
}

/* exprtk multiplies a vector of more than 16 elements in 16 partial products
   and adds four products of four: mul(g) is the product up to 16, refused past */
TEST(ExprtkExpression, AProductOfAVectorIsRightOrRefused) {
    for (Size n : {1, 4, 15, 16, 17, 40}) {
        SCOPED_TRACE(n);
        std::vector<Real> g(n);
        // The elements cycle through 1, 2, 3, so the products are small whole numbers (7,776 for
        // 16 elements) and can be compared exactly. They also differ from one another, so an
        // element dropped or used twice can change the result.
        for (Size i = 0; i < n; ++i)
            g[i] = 1.0 + Real(i % 3);
        ExpressionSymbolTable symbols;
        symbols.addVector("g", g);
        // The limit has to hold however the vector reaches the function: by name, as the result of
        // a vector operation with the function in capitals, and as a vector defined in the text
        // itself.
        const std::vector<std::string> texts = {"mul(g)", "MUL(g + 0)",
                                                "var a[" + std::to_string(n) + "] := g; mul(a)"};
        for (const std::string& text : texts) {
            SCOPED_TRACE(text);
            CompiledExpression e;
            std::string error;
            const bool compiled = e.compile(text, symbols, error);
            if (n <= 16) {
                ASSERT_TRUE(compiled) << error;
                EXPECT_EQ(e.value(), std::accumulate(g.begin(), g.end(), 1.0, std::multiplies<Real>()));
            } else {
                EXPECT_FALSE(compiled);
                EXPECT_EQ(error, "math expression 'mul' of a vector of " + std::to_string(n) +
                                     " elements is not supported (exprtk multiplies a vector of more than 16 "
                                     "wrongly)");
            }
        }
    }
}

TEST(ExprtkExpression, EvaluationsPollTheInterruptionCheck) {
    struct Stop : std::runtime_error {
        Stop() : std::runtime_error("stopped") {}
    };
    Real x = 0.0;
    ExpressionSymbolTable symbols;
    symbols.addVariable("x", x);
    CompiledExpression e, shortLoop;
    std::string error;
    ASSERT_TRUE(e.compile("var i := 0; while (i < 1e6) { i += 1 }; i", symbols, error)) << error;
    ASSERT_TRUE(shortLoop.compile("var i := 0; while (i < 9) { i += 1 }; i", symbols, error)) << error;
    // Static because the check is a lambda without captures and can reach only such variables. A
    // static keeps its value if the test is repeated in one process, hence the separate reset.
    static int calls;
    calls = 0;
    Interruption::setCheck([] {
        if (++calls == 3)
            throw Stop();
    });
    const std::string message = failure([&] { e.value(); });
    EXPECT_EQ(message, "stopped");
    EXPECT_EQ(calls, 3);
    // by operations, not by evaluations: a thousand short loops of 30 operations look a few times
    calls = -1000000;
    for (int k = 0; k < 1000; ++k)
        shortLoop.value();
    Interruption::setCheck(0);
    EXPECT_LE(calls + 1000000, 8);
}

// An evaluation can end early by exhausting its budget, by an index or conversion error, or by an
// exception from the check. After each of these the following evaluations must start from a full
// budget, with nothing left over from the operations already spent.
TEST(ExprtkExpression, AnEvaluationStoppedByACheckLeavesTheNextItsWholeBudget) {
    struct Stop : std::runtime_error {
        Stop() : std::runtime_error("stopped") {}
    };
    Real x = 0.0;
    std::vector<Real> big(1000000, 1.0), w{1.0, 2.0};
    ExpressionSymbolTable symbols;
    symbols.addVariable("x", x);
    symbols.addVector("big", big);
    symbols.addVector("w", w);
    // an iteration reads a million elements, and its condition is paid for once more:
    // eight fit in an evaluation's budget, nine do not
    CompiledExpression reads, readsAndIndexes, converts;
    std::string error;
    ASSERT_TRUE(reads.compile("var s := 0; var i := 0; while (i < x) { s += sum(big); i += 1 }; s",
                              symbols, error)) << error;
    ASSERT_TRUE(readsAndIndexes.compile(
        "var s := 0; var i := 0; while (i < x) { s += sum(big) + w[i]; i += 1 }; s", symbols, error))
        << error;
    ASSERT_TRUE(converts.compile("trunc(x)", symbols, error)) << error;

    static int calls;
    static bool stop;
    Interruption::setCheck([] {
        ++calls;
        if (stop)
            throw Stop();
    });
    // `e` is a reference, so the expressions must outlive the table. `x` is only the value to put
    // into the bound variable before the run.
    struct Case { const CompiledExpression& e; Real x; bool stop; std::string message; };
    const Case stopped[] = {
        {reads, 9.0, false, "math expression exceeded 10000000 operations"},
        {readsAndIndexes, 8.0, false, "math expression: index 2 out of range for vector 'w' of size 2"},
        {reads, 8.0, true, "stopped"},
        {converts, 1e300, false, "math expression: 1e+300 is outside the numbers trunc converts (argument 1)"},
    };
    for (const auto& c : stopped) {
        SCOPED_TRACE(c.message);
        x = c.x;
        stop = c.stop;
        EXPECT_EQ(failure([&] { c.e.value(); }), c.message);
        stop = false;
        // the next evaluations, of this text or another, spend their own budget and look for signals
        calls = 0;
        x = 8.0;
        // Eight iterations pay nine times for a million elements, a little over 9e6 of 1e7. Even a
        // small rest of the stopped run's spending would make this throw, which is why a nearly
        // full evaluation is used.
        EXPECT_EQ(reads.value(), 8e6);
        EXPECT_GT(calls, 0);
        EXPECT_EQ(failure([&] { readsAndIndexes.value(); }),
                  "math expression: index 2 out of range for vector 'w' of size 2");
        x = 9.0;
        EXPECT_EQ(failure([&] { reads.value(); }), "math expression exceeded 10000000 operations");
    }
    Interruption::setCheck(0);
}

// The check is called in the middle of an evaluation and starts another one. Each needs a little
// over 9e6 of the 1e7 operations, so the two cannot share a budget, and the inner one must neither
// use up nor reset what the outer one has left.
TEST(ExprtkExpression, AnEvaluationWithinTheInterruptionCheckLeavesTheOneUnderWayItsBudget) {
    Real x = 8.0;
    std::vector<Real> big(1000000, 1.0);
    ExpressionSymbolTable symbols;
    symbols.addVariable("x", x);
    symbols.addVector("big", big);
    // each iteration crosses a look for a signal; eight of them nearly spend a budget
    const std::string text = "var s := 0; var i := 0; while (i < x) { s += sum(big); i += 1 }; s";
    CompiledExpression outer, inner;
    std::string error;
    ASSERT_TRUE(outer.compile(text, symbols, error)) << error;
    ASSERT_TRUE(inner.compile(text, symbols, error)) << error;

    // a host's signal handler may run anything, an evaluation too
    static const CompiledExpression* nested;
    static bool inside;
    static std::vector<Real> values;
    nested = &inner;
    inside = false;
    values.clear();
    Interruption::setCheck([] {
        // The inner evaluation polls this same check. Without the guard it would start a further
        // evaluation at each look and recurse.
        if (inside)
            return;
        inside = true;
        values.push_back(nested->value());
        inside = false;
    });
    const Real value = outer.value();
    Interruption::setCheck(0);
    EXPECT_EQ(value, 8e6);
    // Needed because the comparison below also holds for an empty list, which would pass if the
    // check had never been called.
    EXPECT_FALSE(values.empty());
    EXPECT_EQ(values, std::vector<Real>(values.size(), 8e6));
}

// An index is checked as the text runs, for reads and writes, on vectors of the text and of the
// caller. The message gives the index as computed, before truncation (2.5, not 2), and the
// vector's name in lower case. NaN is refused too, although it compares as neither below nor above
// the bounds.
TEST(ExprtkExpression, IndicesAreChecked) {
    Real x = 0.0;
    std::vector<Real> w{10.0, 20.0};
    ExpressionSymbolTable symbols;
    symbols.addVariable("x", x);
    symbols.addVector("w", w);
    const Real nan = std::numeric_limits<Real>::quiet_NaN();
    struct Case { std::string text; Real x; std::string message; };
    // The less direct ones: `w[w[x] / 10]` with `x` at 1 reads 20 and so asks for index 2; `i +=
    // 2` moves the counter from 0 to 2 before the read; `swap` puts 7 in it. In the last text
    // index 2 would fit `v` with its 3 elements but not `u` with 2, so the size used must be that
    // of the vector read.
    const Case cases[] = {
        {"var v[2] := {1, 2}; v[x]", 3.0, "index 3 out of range for vector 'v' of size 2"},
        {"var v[2] := {1, 2}; v[x]", 1e9, "index 1e+09 out of range for vector 'v' of size 2"},
        {"var v[2] := {1, 2}; v[x]", -1.0, "index -1 out of range for vector 'v' of size 2"},
        {"var v[2] := {1, 2}; v[x]", nan, "index nan out of range for vector 'v' of size 2"},
        {"var v[2] := {1, 2}; v[x]", 2.5, "index 2.5 out of range for vector 'v' of size 2"},
        {"var V[2]; v[x - 1]", 0.0, "index -1 out of range for vector 'v' of size 2"},
        {"w[x]", 2.0, "index 2 out of range for vector 'w' of size 2"},
        {"w[w[x] / 10]", 1.0, "index 2 out of range for vector 'w' of size 2"},
        {"var s := 0; for (var i := 0; i <= 2; i += 1) { s += w[i] }; s", 0.0,
         "index 2 out of range for vector 'w' of size 2"},
        // a counter written in its loop's body leaves its range
        {"var s := 0; for (var i := 0; i < 2; i += 1) { i += 2; s += w[i] }; s", 0.0,
         "index 2 out of range for vector 'w' of size 2"},
        {"var s := 0; var j := 7; for (var i := 0; i < 2; i += 1) { swap(i, j); s += w[i] }; s", 0.0,
         "index 7 out of range for vector 'w' of size 2"},
        {"var s := 0; for (var i := 0; i < 2; i += 1) { s += w[i + 1] }; s", 0.0,
         "index 2 out of range for vector 'w' of size 2"},
        // writes too
        {"var v[2]; v[x] := 5; v[0]", 7.0, "index 7 out of range for vector 'v' of size 2"},
        {"var v[2]; v[x + 1] += 5; v[0]", 1.0, "index 2 out of range for vector 'v' of size 2"},
        {"var v[3] := {1, 2, 3}; if (x > 0) { var u[2]; u[x] } else v[x]", 2.0,
         "index 2 out of range for vector 'u' of size 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CompiledExpression e;
        std::string error;
        ASSERT_TRUE(e.compile(c.text, symbols, error)) << error;
        x = c.x;
        EXPECT_EQ(failure([&] { e.value(); }), "math expression: " + c.message);
    }
    // in range: fractional indices truncate, toward 0 from (-1, 0) too, writes land
    for (const auto& c : std::vector<std::pair<std::string, Real>>{
             {"var v[2] := {1, 2}; v[x + 1.9]", 2.0}, {"w[x] + w[1]", 30.0}, {"w[x - 0.5]", 10.0},
             {"w[x - 0.999] + w[-0.5]", 20.0},
             {"var v[3]; v[x + 2] := 7; v[2] + w[x]", 17.0}, {"w[x] + w[-0.5 + 0.5]", 20.0}}) {
        // Reset because the cases above leave `x` at 2, and these texts are written for 0: `x +
        // 1.9` truncates to 1, while `x - 0.5` and `x - 0.999` truncate to 0.
        x = 0.0;
        EXPECT_DOUBLE_EQ(evaluate(c.first, symbols), c.second) << c.first;
    }
    EXPECT_EQ(w, (std::vector<Real>{10.0, 20.0}));
}

// The ban covers string literals in any position, even a comparison or an empty one. The first
// text shows the cost avoided: two characters doubled 64 times would be 2^65. It is refused before
// the loop runs, and the name pass gives the same message.
TEST(ExprtkExpression, StringsAreRefused) {
    ExpressionSymbolTable symbols;
    for (const std::string text : {"var s := 'ab'; for (var i := 0; i < 64; i += 1) { s := s + s }; s[]",
                                   "'abc' == 'abc'", "1 + ''"}) {
        SCOPED_TRACE(text);
        CompiledExpression e;
        std::string error;
        EXPECT_FALSE(e.compile(text, symbols, error));
        EXPECT_EQ(error, "math expression strings are not supported");
        EXPECT_EQ(expressionNames(text).error, error);
    }
}

// The reserved names are matched without regard to case, and the message repeats the spelling
// found in the text. Where a text uses two of them, the first one is reported. The name pass must
// refuse them as well.
TEST(ExprtkExpression, NamesOfTheChecksAreReserved) {
    Real x = 0.0;
    ExpressionSymbolTable symbols;
    symbols.addVariable("x", x);
    struct Case { std::string text, name; };
    const Case cases[] = {
        // a negative charge would pay each iteration back: the loop would run forever
        {"while (x < 1) { selvarant_loop_(-1, 1) }", "selvarant_loop_"},
        {"var v[2]; v[SELVARANT_INDEX_(5, 10, 1e30)]", "SELVARANT_INDEX_"},
        {"selvarant_index_(x, 1, -1)", "selvarant_index_"},
        // the checks of proofs index their own tables by these numbers
        {"var v[2]; v[selvarant_proven_(x, 2, 7)]", "selvarant_proven_"},
        {"for (var i := selvarant_entry_(9, 0); selvarant_counted_(9, i < 2); i += 1) { x }",
         "selvarant_entry_"},
        {"selvarant_Counted_(9, 1)", "selvarant_Counted_"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CompiledExpression e;
        std::string error;
        EXPECT_FALSE(e.compile(c.text, symbols, error));
        EXPECT_EQ(error, "math expression name '" + c.name + "' is reserved");
        EXPECT_EQ(expressionNames(c.text).error, error);
    }
}

// The limit of 1,000,000 applies to the sum of the vectors a text defines, also across nested
// blocks: 6e5 and 6e5 are refused although each fits. Sizes may be computed: `a[]` is 1,000, so
// `a[] * a[]` asks for 1e6 on top of the 1,000 of `a`.
TEST(ExprtkExpression, DefinedVectorsAreBoundedTogether) {
    const std::string expected = "math expression vectors exceed 1000000 elements";
    std::vector<Real> w(1000);
    ExpressionSymbolTable symbols;
    symbols.addConstant("n", 2e8);
    symbols.addVector("w", w);
    symbols.addStandardConstants();
    std::string forty;
    for (int k = 0; k < 40; ++k)
        forty += "var v" + std::to_string(k) + "[1e6]; ";
    // whether the name pass (every unknown name a variable) sees the size too
    struct Case { std::string text; bool namePassRefuses; };
    const Case cases[] = {
        {"var v[1e9] := {0}; v[0]", true}, {"VAR v[10^9]; v[0]", true}, {"var v[1000001]; 1", true},
        {"var u[2] := {1, 2}; if (u[0] < 2) { var v[2 * 1e6]; 1 } else 0", true},
        {forty + "v39[0]", true}, {"var a[6e5]; ~{ var b[6e5]; b[0] }", true},
        {"var a[1e3]; var b[a[] * a[]]; b[0]", true},
        {"var v[n]; v[0]", false},
        {"var v[w[] * 1e3 + 1]; v[0]", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CompiledExpression e;
        std::string error;
        EXPECT_FALSE(e.compile(c.text, symbols, error));
        EXPECT_EQ(error, expected);
        const ExpressionNames names = expressionNames(c.text);
        // With `n` or `w` unknown to the name pass the size is no constant there, so it cannot
        // report this limit and fails or gives up in another way. In both situations the value at
        // zero is NaN.
        EXPECT_EQ(names.error == expected, c.namePassRefuses);
        EXPECT_TRUE(std::isnan(names.valueAtZero));
    }
    // 5e5 + 1,000 * 500 is exactly the limit and passes, which also shows that the caller's `w` is
    // not counted. Elements without an initial value are 0, hence the result 1.
    EXPECT_DOUBLE_EQ(evaluate("var a[5e5]; var b[w[] * 500]; a[0] + b[499999] + 1", symbols), 1.0);
    EXPECT_DOUBLE_EQ(evaluate("var v[1e6]; v[999999] + 1", symbols), 1.0);
    EXPECT_DOUBLE_EQ(evaluate("var v[3] := {1, 2, 3}; v[2]", symbols), 3.0);
}

// Refused at compile time wherever the statement stands: alone, in a block with a value after it,
// or in one branch of a condition.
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

// Names come back sorted without regard to case, once each, in the spelling first met: `Beta`, not
// `BETA`. Constants such as `pi` are listed; functions and variables defined in the text are not.
// After a failure the list may still be filled, as for `p + q +`, or be empty, as for `p + (q`, so
// `error` has to be looked at before the names are relied on.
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
        // a size read from a name: the names are read on, the text refused
        {"var v[n]; v[0] + y", {"n", "y"}, false},
        {"var v[if (1, 3e7, 1)]; y", {}, false},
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

/* A vector the caller names is a vector to the parser as the names are
   collected, as when the text compiles: read as a variable, each element
   read would be a product the parser inserts into its tokens one at a time,
   which grows as the square of the text. */
TEST(ExprtkExpression, NamesOfATextReadKnownVectorsAsVectors) {
    const std::map<std::string, Size> vectors = {{"Z", 6}};
    struct Case { std::string text; Real valueAtZero; };
    // At zero the elements are 0 but the size is real: `z[]` gives 6, `sum(z + 1)` adds six ones,
    // and `z[1 + y] - z[]` is 0 - 6. The map's key `Z` is found for `z` as well.
    const std::vector<Case> cases = {
        {"z[] + y", 6.0}, {"Z[5] + z[0] + 1", 1.0}, {"sum(z + 1) + y", 6.0}, {"z[1 + y] - z[]", -6.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const ExpressionNames n = expressionNames(c.text, vectors);
        EXPECT_EQ(n.error, "No Error");
        EXPECT_EQ(n.valueAtZero, c.valueAtZero);
    }
    EXPECT_EQ(expressionNames("Z[5] + y", vectors).names, (std::vector<std::string>{"y", "Z"}));
    // a chain too deep for exprtk is refused by it in the names pass as in the compile
    std::string deep = "z[2]";
    for (int k = 0; k < 14283; ++k)
        deep += " + z[2]";
    // Only the six characters of the error code are compared, so the rest of the library's message
    // may vary.
    EXPECT_EQ(expressionNames(deep, vectors).error.substr(0, 6), "ERR016");
}
