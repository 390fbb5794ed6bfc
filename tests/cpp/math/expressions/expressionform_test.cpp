#include <selvarant/math/expressions/exprtkexpression.hpp>
#include "../../failure.hpp"
#include <selvarant/utilities/interruption.hpp>
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <sstream>
#include <sys/time.h>
#include <unistd.h>

using namespace QuantLib;
using selvarant_test::failure;

namespace {

    const std::string sizeForm = "math expression vector size must be a number, a dictionary "
                                 "constant, a vector's size v[] or arithmetic on these";
    const std::string exceeded = "math expression exceeded 10000000 operations";

    std::string refusal(const std::string& text, const ExpressionSymbolTable& symbols) {
        CompiledExpression e;
        std::string error;
        if (e.compile(text, symbols, error))
            return "compiled";
        EXPECT_TRUE(std::isnan(e.value()));
        return error;
    }

    Real unchecked(const std::string& text, const ExpressionSymbolTable& symbols) {
        CompiledExpression e;
        std::string error;
        EXPECT_TRUE(e.compileUnchecked(text, symbols, error)) << text << ": " << error;
        return e.value();
    }

    // the same double, NaN being NaN and -0 told from 0
    bool identical(Real a, Real b) {
        return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b));
    }

    Real checked(const std::string& text, const ExpressionSymbolTable& symbols) {
        CompiledExpression e;
        std::string error;
        EXPECT_TRUE(e.compile(text, symbols, error)) << text << ": " << error;
        return e.value();
    }

    std::string repeated(const std::string& piece, std::size_t n) {
        std::string s;
        for (std::size_t i = 0; i < n; ++i)
            s += piece;
        return s;
    }

    /* Runs f in a child process given generous work, seconds of its CPU
       time, which a busy machine does not stretch, and ten times as many
       seconds on the clock for a hang that does no work: f gives what went
       wrong, empty if nothing. The sanitizers slow exprtk's compile of long
       texts tenfold and more. */
    void inTime(unsigned seconds, const std::function<std::string()>& f) {
#ifdef SELVARANT_SHADOW_CHECKS
        seconds *= 10;
#endif
        EXPECT_EXIT(
            {
                itimerval work{};
                work.it_value.tv_sec = time_t(seconds);
                ::setitimer(ITIMER_PROF, &work, nullptr);
                ::alarm(10 * seconds);
                const std::string wrong = f();
                std::fprintf(stderr, "%s\n", wrong.c_str());
                std::_Exit(wrong.empty() ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }

    // n pieces, each with its number in place of #
    std::string numbered(const std::string& piece, std::size_t n, const std::string& separator) {
        std::string s;
        for (std::size_t i = 0; i < n; ++i) {
            std::string p = piece;
            for (std::size_t at; (at = p.find('#')) != std::string::npos;)
                p.replace(at, 1, std::to_string(i));
            s += (i > 0 ? separator : "") + p;
        }
        return s;
    }

    // groups of a hundred pieces in brackets, joined by op: within exprtk's depth of 10,000
    std::string grouped(const std::string& piece, std::size_t n, const std::string& op) {
        std::string s;
        for (std::size_t i = 0; i < n; i += 100)
            s += (i > 0 ? op : "") + "(" + repeated(piece + op, std::min<std::size_t>(100, n - i) - 1) + piece + ")";
        return s;
    }

}

TEST(ExpressionForm, VectorSizesAreReadByTheEngine) {
    Real x = 1.0;
    std::vector<Real> w{1.0, 2.0};
    ExpressionSymbolTable symbols;
    symbols.addVariable("x", x);
    symbols.addConstant("n", 3.0);
    symbols.addVector("w", w);
    symbols.addStandardConstants();
    // the sizes exprtk alone gives the same texts
    for (const std::string size : {"n * 2 + w[]", "(2 ^ 3) % 5", "-(-4)", "2 ^ 3 ^ 0", "10 - 2 - 3",
                                   "-2 ^ 2 + 9", "12 / 2 / 3", "+7", "1e3"}) {
        const std::string text = "var v[" + size + "]; v[]";
        EXPECT_EQ(checked(text, symbols), unchecked(text, symbols)) << text;
    }
    EXPECT_EQ(checked("var u[3]; var v[u[] * 2]; v[]", symbols), 6.0);
    struct Case { std::string size, message; };
    const Case cases[] = {
        // exprtk folds these to 3e7 and allocates it whole while it compiles
        {"if (1, 3e7, 1)", sizeForm}, {"if (1) 3e7; else 1;", sizeForm},
        {"switch { case 1 : 3e7; default : 1; }", sizeForm}, {"round(pi) * 1e8", sizeForm},
        {"var q[1e9] := {0}", sizeForm}, {"x", sizeForm}, {"w[0]", sizeForm}, {"n > 2", sizeForm},
        {"sum(w)", sizeForm}, {"n ? 2 : 3", sizeForm},
        {"2.5", "math expression vector size 2.5 is not a positive whole number"},
        {"n - 3", "math expression vector size 0 is not a positive whole number"},
        {"1 / 0", "math expression vector size inf is not a positive whole number"},
        {"1e6 + 1", "math expression vectors exceed 1000000 elements"},
    };
    for (const auto& c : cases) {
        const std::string text = "var v[" + c.size + "]; var s := 0; s += sum(v); s";
        EXPECT_EQ(refusal(text, symbols), c.message) << text;
    }
}

TEST(ExpressionForm, BoundDataIsNeverWritten) {
    /* exprtk joins an operator written with a blank and has function and
       bracketed forms of assignment: each writes into bound storage when
       exprtk compiles the text alone, and is refused here. */
    const std::string texts[] = {
        "v[0] : = v[0] + 1; v[0]", "x + = 1", "x - = 1", "x * = 2", "x / = 2", "x % = 0.5",
        "swap(v[0], v[1])", "var a := 5; swap(a, v[0]); a", "var a := 5; swap(a, x); a",
        "var a := 5; a <=> x; a", "v := 7",
        "var a[2] := {5, 6}; v := a", "v[0] <=> v[1]",
        "for (var i := 0; i < 2; i += 1) { v[i] * = 3 }",
    };
    for (const std::string& text : texts) {
        Real x = 1.0;
        std::vector<Real> v{1.0, 2.0};
        ExpressionSymbolTable symbols;
        symbols.addVariable("x", x);
        symbols.addVector("v", v);
        CompiledExpression reference;
        std::string error;
        ASSERT_TRUE(reference.compileUnchecked(text, symbols, error)) << text << ": " << error;
        reference.value();
        EXPECT_TRUE(x != 1.0 || v != std::vector<Real>({1.0, 2.0})) << text;
        x = 1.0;
        v = {1.0, 2.0};
        const std::string name = text.find('x') != std::string::npos ? "x" : "v";
        EXPECT_EQ(refusal(text, symbols), "assignment to " + name + " is not allowed") << text;
        EXPECT_EQ(x, 1.0);
        EXPECT_EQ(v, (std::vector<Real>{1.0, 2.0}));
    }
}

TEST(ExpressionForm, VectorOperationsAreCharged) {
    std::vector<Real> ones(1000000, 1.0), quarter(250000, 1.0);
    ExpressionSymbolTable symbols;
    symbols.addVector("ones", ones);
    symbols.addVector("quarter", quarter);
    // each addition and the sum go over the vector; a loop's condition runs once more than its body
    struct Case { std::string vector; Real size; int additions, iterations; };
    const Case cases[] = {
        {"ones", 1e6, 8, 0}, {"ones", 1e6, 9, 0}, {"ones", 1e6, 10, 0}, {"ones", 1e6, 5000, 0},
        {"ones", 1e6, 3, 1}, {"ones", 1e6, 4, 1}, {"ones", 1e6, 1, 3}, {"ones", 1e6, 1, 4},
        {"quarter", 2.5e5, 2, 9}, {"quarter", 2.5e5, 2, 12}, {"quarter", 2.5e5, 39, 0},
    };
    for (const auto& c : cases) {
        const std::string sum = "sum(" + c.vector + repeated(" + 1", c.additions) + ")";
        const std::string text =
            c.iterations == 0 ? sum
                              : "var s := 0; for (var i := 0; i < " + std::to_string(c.iterations) +
                                    "; i += 1) { s += " + sum + " }; s";
        SCOPED_TRACE(text.substr(0, 80));
        const Real perPass = (c.additions + 1) * c.size;
        const Real work = c.iterations == 0 ? perPass : (c.iterations + 1) * (1.0 + perPass);
        const Real value = c.size * (c.additions + 1) * std::max(c.iterations, 1);
        CompiledExpression e;
        std::string error;
        const bool compiled = e.compile(text, symbols, error);
        if (c.iterations == 0 && work > 1e7) {
            EXPECT_FALSE(compiled);
            EXPECT_EQ(error, exceeded);
        } else if (work > 1e7) {
            ASSERT_TRUE(compiled) << error;
            EXPECT_EQ(failure([&] { e.value(); }), exceeded);
        } else {
            ASSERT_TRUE(compiled) << error;
            EXPECT_EQ(e.value(), value);
        }
    }
}

TEST(ExpressionForm, TextsAreBounded) {
    Real x = 1.0;
    std::vector<Real> w{0.0, 0.5};
    ExpressionSymbolTable symbols;
    symbols.addVariable("x", x);
    symbols.addVector("w", w);
    const std::string checks = "math expression needs more than 2000 checks as it runs (each index computed "
                               "and not proven inside its vector, loop charged by iteration, and argument "
                               "converted to an integer)";
    const std::string ninetyNine = repeated("(", 99) + "x" + repeated(")", 99);
    const std::string elseIfs = "if (x < 0) 0; " + repeated("else if (x < 0) 0; ", 200) + "else 7;";
    struct Case { std::string text, message; };
    const Case cases[] = {
        {"1" + repeated(" + 1", 25000), "math expression text exceeds 100000 characters"},
        {repeated("x; ", 10001), "math expression exceeds 10000 statements"},
        {"(" + ninetyNine + ")", "math expression nesting exceeds 100 levels"},
        {elseIfs, "math expression nesting exceeds 100 levels"},
        {repeated("abs(", 100) + "x" + repeated(")", 100), "math expression nesting exceeds 100 levels"},
        {repeated("x ^ (", 100) + "x" + repeated(")", 100), "math expression nesting exceeds 100 levels"},
        // each check lengthens the text exprtk compiles
        {grouped("w[x]", 2001, " + "), checks},
        {grouped("w[x]", 1001, " + ") + " + " + grouped("trunc(x)", 1000, " + "), checks},
        {"var s := 0; " + repeated("while (s < x) { s += 1 }; ", 2001) + "s", checks},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusal(c.text, symbols), c.message) << c.text.substr(0, 60);
    // just within: the parser takes them
    EXPECT_EQ(checked(ninetyNine, symbols), 1.0);
    const std::string chain = "if (x < 0) 0; " + repeated("else if (x < 0) 0; ", 90) + "else 7;";
    EXPECT_EQ(checked(chain, symbols), unchecked(chain, symbols));
    const std::string largest = "var s := 0; " + repeated("s+=1.25;", 9998) + "s";
    ASSERT_LE(largest.size(), 100000U);
    EXPECT_EQ(checked(largest, symbols), 1.25 * 9998);
    EXPECT_EQ(checked(grouped("w[x]", 2000, " + "), symbols), 1000.0);
    EXPECT_EQ(checked("var s := 0; " + repeated("while (s < x) { s += 1 }; ", 2000) + "s", symbols), 1.0);
    // exprtk's own limit, which the README states: a chain of over 10,000 operators; a sum of any number
    EXPECT_EQ(refusal("x" + repeated(" + x", 13999), symbols),
              "ERR016 - Expression depth of 13998 exceeds maximum allowed expression depth of 10000");
    EXPECT_EQ(checked("sum(x" + repeated(", x", 13999) + ")", symbols), 14000.0);
}

// exprtk keeps a text's definitions and the elements it reads at constant indices in one list, and
// compiles in the square of its length: a text holds at most 500 of them, together
TEST(ExpressionForm, LocalDefinitionsAreBounded) {
    std::vector<Real> b(501);
    for (std::size_t i = 0; i < b.size(); ++i)
        b[i] = Real(i);
    ExpressionSymbolTable symbols;
    symbols.addVector("b", b);
    const Real refused = std::numeric_limits<Real>::quiet_NaN();
    const std::string tooMany =
        "math expression exceeds 500 local definitions (each 'var', and each element read at a constant index)";
    struct Case { std::string text; Real value; };
    const Case cases[] = {
        // numbers and vectors, in one scope or each in its own (exprtk keeps them all), loop counters
        {numbered("var a# := #; ", 500, "") + "a0 + a499 + a250", 749.0},
        {numbered("var a# := #; ", 501, "") + "a0", refused},
        {numbered("var a#[2] := {#, 1}; ", 498, "") + "a497[0] + a3[1]", 498.0},
        {numbered("var a#[2] := {#, 1}; ", 499, "") + "a498[0] + a3[1]", refused},
        {numbered("~{var a# := #}", 500, "; ") + "; 1", 1.0},
        {numbered("~{var a# := #}", 501, "; ") + "; 1", refused},
        {"var s := 0; " + numbered("for (var i# := 0; i# < 2; i# += 1) { s += 1 }", 499, "; ") + "; s", 998.0},
        {"var s := 0; " + numbered("for (var i# := 0; i# < 2; i# += 1) { s += 1 }", 500, "; ") + "; s", refused},
        // elements read at constant indices, each once whatever its reads, with definitions
        {numbered("b[#]", 500, " + "), 499.0 * 500.0 / 2.0},
        {numbered("b[#]", 501, " + "), refused},
        {"var a := 2; " + numbered("b[#]", 499, " + ") + " + b[498] + a", 498.0 * 499.0 / 2.0 + 498.0 + 2.0},
        {"var a := 2; var c[1] := {3}; " + numbered("b[#]", 499, " + ") + " + a", refused},
        {numbered("b[7]", 2000, " + ") + " + " + numbered("b[#]", 499, " + "), 14000.0 + 498.0 * 499.0 / 2.0},
        // an index known to be one number, which exprtk folds to a constant index (i * 0)
        {"var s := 0; for (var i := 0; i < 1; i += 1) { s += " + numbered("b[i * 0 + #]", 498, " + ") + " }; s",
         497.0 * 498.0 / 2.0},
        {"var s := 0; for (var i := 0; i < 1; i += 1) { s += " + numbered("b[i * 0 + #]", 499, " + ") + " }; s",
         refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 60));
        if (std::isnan(c.value))
            EXPECT_EQ(refusal(c.text, symbols), tooMany);
        else
            EXPECT_EQ(checked(c.text, symbols), c.value);
    }
}

/* exprtk's parser inserts the '*' of an implied product into the tokens left,
   one at a time: the square of the text's length, seconds at its limit */
TEST(ExpressionForm, ImpliedProductsCompileInTimeLinearInTheText) {
    inTime(30, [] {
        Real x = 1.0, u = 1.5;
        ExpressionSymbolTable symbols;
        symbols.addVariable("x", x);
        symbols.addVariable("u", u);
        struct Case { std::string text; Real value; };
        const Case cases[] = {
            {repeated("(1)", 33000), 1.0},
            {grouped(repeated("(u)(1)", 50), 330, " + "), 330.0 * std::pow(1.5, 50)},
            {grouped(repeated("(1)x", 75), 330, " + "), 330.0},
            {grouped(repeated("x(1)", 75), 330, " + "), 330.0},
            {grouped("(x)[1]{2}", 8000, " + "), 16000.0},
        };
        std::ostringstream wrong;
        for (const auto& c : cases) {
            if (c.text.size() > 100000) {
                wrong << c.text.size() << " characters; ";
                continue;
            }
            // as a payoff compiles a text: its names found first, then compiled
            const ExpressionNames names = expressionNames(c.text);
            CompiledExpression e;
            std::string error;
            if (names.error != "No Error" || !e.compile(c.text, symbols, error))
                wrong << c.text.substr(0, 20) << ": " << names.error << ", " << error << "; ";
            else if (std::fabs(e.value() - c.value) > 1e-9 * std::fabs(c.value))
                wrong << c.text.substr(0, 20) << " gives " << e.value() << "; ";
        }
        return wrong.str();
    });
}

/* A loop's iteration is charged its body's work on numbers too, each
   operation one and fmod and the trigonometric functions more: a text within
   the budget runs in a bounded time, whatever its loops hold */
TEST(ExpressionForm, TheBudgetBoundsAnEvaluationsTime) {
    inTime(120, [] {
        Real x = 1e300, y = 1e-300, u = 1.0;
        ExpressionSymbolTable symbols;
        symbols.addVariable("x", x);
        symbols.addVariable("y", y);
        symbols.addVariable("u", u);
        const std::string texts[] = {
            "var s := 0; for (var i := 0; i < 1e7; i += 1) { s += " + grouped("erf(i)", 12000, "+") + " }; s",
            "var s := 0; while (u > 0) { s += x % y }; s",
            "var s := 0; while (u > 0) { " + repeated("s += sin(x + s); ", 100) + "}; s",
            "var s := 0; while (u > 0) { for (var i := 0; i < 100; i += 1) { s += i % y } }; s",
            "var p[1000] := [1]; while (u > 0) { p := sin(p * x) }; p[0]",
            "var s := 0; while (u > 0) { s += erfc(s) * ncdf(s) / (1 + s); if (s > 0) continue; }; s",
            // fmod from the largest doubles to odd denormals, and a continue under 96 calls
            "var s := 0; var j := 0; var d := 1e-300 * 5e-24; "
            "while (u > 0) { j += 2; s += (1.7e308 - j) % (d * (j + 1)) }; s",
            "var s := 0; while (u > 0) { s += 1; " + repeated("max(1, ", 96) + "continue" + repeated(")", 96) + " }; s",
        };
        std::ostringstream wrong;
        for (const std::string& text : texts) {
            CompiledExpression e;
            std::string error;
            if (text.size() > 100000 || !e.compile(text, symbols, error))
                wrong << text.substr(0, 30) << ": " << error << "; ";
            else if (failure([&] { e.value(); }) != exceeded)
                wrong << text.substr(0, 30) << " ends within the budget; ";
        }
        return wrong.str();
    });
    // and one within it keeps its value
    ExpressionSymbolTable symbols;
    Real sum = 0.0;
    for (int i = 0; i < 100000; ++i)
        sum += std::erf(i * 1e-5) + std::sin(i * 1e-5);
    EXPECT_NEAR(checked("var s := 0; for (var i := 0; i < 1e5; i += 1) { s += erf(i * 1e-5) + sin(i * 1e-5) }; s",
                        symbols),
                sum, 1e-9 * sum);
}

TEST(ExpressionForm, TheInterruptionCheckStopsACompile) {
    struct Stop : std::runtime_error {
        Stop() : std::runtime_error("stopped") {}
    };
    static int calls, stopAt;
    Interruption::setCheck([] {
        if (++calls == stopAt)
            throw Stop();
    });
    ExpressionSymbolTable symbols;
    const std::string largest = "var s := 0; " + repeated("s+=1.25;", 9998) + "s";
    // before validating, while validating a long text, before and after the parser
    calls = 0;
    stopAt = 0;
    CompiledExpression e;
    std::string error;
    const bool compiled = e.compile(largest, symbols, error);
    const int all = calls;
    std::vector<std::string> messages;
    for (int at : {1, 2, all - 1, all}) {
        calls = 0;
        stopAt = at;
        messages.push_back(failure([&] { e.compile(largest, symbols, error); }));
    }
    Interruption::setCheck(0);
    EXPECT_TRUE(compiled) << error;
    EXPECT_GE(all, 4);
    EXPECT_EQ(messages, std::vector<std::string>(4, "stopped"));
}

TEST(ExpressionForm, FormsExprtkMisreadsAreRefused) {
    Real x = 1.0;
    ExpressionSymbolTable symbols;
    symbols.addVariable("x", x);
    const std::string whileAfterBreak = "math expression 'while' loop after a 'break' or "
                                        "'continue' of a loop around it is not supported";
    struct Case { std::string text, message; };
    const Case cases[] = {
        // exprtk runs the body of a for loop without a condition once
        {"var y := 0; for (var i := 0; ; i += 1) { y += 1; if (i > 3) break; }; y",
         "math expression for loop needs a condition"},
        // exprtk compiles these loops as loops that cannot break: its break aborts the process
        {"var s := 0; for (var i := 0; i < 3; i += 1) { if (i >= 1) break; var w := 0; "
         "while (w < 2) { s += 1; w += 1; }; }; s", whileAfterBreak},
        {"var s := 0; var i := 0; while (i < 3) { i += 1; if (i > 1) continue; "
         "while (s < 2) { s += 1 } }; s", whileAfterBreak},
        {"var s := 0; var i := 0; repeat if (i >= 1) break; var w := 0; "
         "for (var j := 0; j < 2; j += 1) { while (w < 2) { w += 1 } }; i += 1; until (i >= 3); s",
         whileAfterBreak},
        {"var s := 0; while (s < 3) { s += 1; { break }; s := 5 }; s", "compiled"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusal(c.text, symbols), c.message) << c.text;
    // the same loops with the while loop first keep exprtk's values
    for (const std::string text : {
             "var s := 0; for (var i := 0; i < 3; i += 1) { var w := 0; while (w < 2) { s += 1; w += 1; }; "
             "if (i >= 1) break; }; s",
             "var s := 0; for (var i := 0; i < 3; i += 1) { if (i >= 1) break; var w := 0; "
             "for (var j := 0; j < 2; j += 1) { s += 1 }; }; s"})
        EXPECT_EQ(checked(text, symbols), unchecked(text, symbols)) << text;
}

TEST(ExpressionForm, SequencesBranchesAndSwitchesAsExprtkGivesThem) {
    Real x = 2.0;
    std::vector<Real> u{1.0, 2.0, 3.0}, w{10.0, 20.0};
    ExpressionSymbolTable symbols;
    symbols.addVariable("x", x);
    symbols.addVector("u", u);
    symbols.addVector("w", w);
    // a branch of vectors gives the shorter one's size
    for (const std::string text : {
             "sum(~{u})", "sum(~(u))", "sum(~(1, u))", "sum({u})", "sum(~{u + 1})", "-~{u}",
             "sum(x > 1 ? u : w)", "sum(x < 1 ? u : w)", "sum(1 ? u : w)", "sum(if (x > 1) u; else w;)",
             "sum(if (x > 1) { u } else { w })", "sum(if (x < 1, u, w))", "sum(~{x > 1 ? u : w})",
             "sum(if (x > 3) u; else if (x > 1) w; else u;)", "sum(~{u} + ~(w))",
             "var a[3] := {1, 2, 3}; var b[3]; if (x > 1) a := 7; else b := 5; sum(a) + sum(b)",
             "var a[3] := {1, 2, 3}; var b[2] := {10, 20}; sum(a <=> b) + b[0]",
             "var y := 0; [*] { case x > 1 : y += 5; case x > 3 : y += 9; case x : y += 1; }; y",
             "null + x", "var y := null; y := (y == null) + 2; y", "var a[3] := {}; a[2] + sum(a)",
             "var a[3] := u + 1; var b[3] := a; sum(b)", "var a[2] := [x]; sum(a)",
             "switch { default : 7; case x > 3 : 5; }",
             // statements before a vector that do something leave a number
             "var y := 0; sum(~{y := 1; u}) + y", "var y := 0; y := ~{y += 1; w}; y", "sum(~{x; 1; u})",
             "var a[3]; var c := 0; if (x > 1) { c += 1; a := 2 } else { c += 3 }; c + sum(a)"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(checked(text, symbols), unchecked(text, symbols));
    }
    // each term's vector work, and the copy a branch makes when its condition is not constant
    std::vector<Real> ones(1000000, 1.0);
    symbols.addVector("ones", ones);
    struct Charge { std::string term; int most; };
    const Charge charges[] = {
        {"sum(~{ones})", 10}, {"sum(~(ones))", 10}, {"sum(~(1, ones))", 10}, {"sum({ones})", 10},
        {"sum(1 ? ones : ones)", 10}, {"sum(x > 0 ? ones : ones)", 5},
        {"sum(if (x > 0) ones; else ones;)", 5}, {"sum(if (x > 0) { ones } else { ones })", 5},
        {"sum(if (x > 0, ones, ones))", 5}, {"sum(~{x > 0 ? ones : ones})", 5},
        {"sum(~{ones} + ~{ones})", 5}, {"sum(~{x; ones})", 10}};
    for (const auto& c : charges) {
        SCOPED_TRACE(c.term);
        const std::string within = c.term + repeated(" + " + c.term, c.most - 1);
        EXPECT_EQ(refusal(within, symbols), "compiled");
        EXPECT_EQ(refusal(within + " + " + c.term, symbols), exceeded);
    }
}

TEST(ExpressionForm, FormsExprtkRefusesOrCannotMeasureAreRefusedByName) {
    Real x = 2.0;
    std::vector<Real> u{1.0, 2.0, 3.0};
    ExpressionSymbolTable symbols;
    symbols.addVariable("x", x);
    symbols.addVector("u", u);
    const std::string branches = "gives a vector in one branch and a number in the other";
    const std::string initialised = "math expression vector 'a' must be initialised with [x], {x, y, ...} or "
                                    "an expression starting with a vector";
    struct Case { std::string text, message; };
    const Case cases[] = {
        {"sum(x > 1 ? u : 3)", "math expression '?:' " + branches},
        {"sum(if (x > 1, 3, u))", "math expression 'if' " + branches},
        {"var a[3]; if (x > 1) a := 7;", "math expression 'if' " + branches},
        {"var a[3]; if (x > 1) { a } else { 1 }", "math expression 'if' " + branches},
        {"switch { case x > 1 : u; default : 1; }",
         "math expression 'switch' case gives a vector where a number is needed"},
        {"switch { case x > 1 : 1; default : u; }",
         "math expression 'switch' default gives a vector where a number is needed"},
        {"[*] { case x > 1 : u; }", "math expression '[*]' case gives a vector where a number is needed"},
        // exprtk leaves the cases of a switch without a default unowned, and its value NaN
        {"var y := 0; switch { case x > 1 : y := 5; }; y",
         "math expression 'switch' without a 'default' is not supported"},
        {"[*] { case u : 1; }",
         "math expression '[*]' case's condition gives a vector where a number is needed"},
        {"var a[3] := x; a[0]", initialised}, {"var a[3] := 2; a[0]", initialised},
        {"var a[3] := (u); a[0]", initialised},
        {"var a[3] := null; a[0]", "math expression vector 'a' initialised with null is not supported"},
        {"var y := 0; while (null) { y += 1 }; y",
         "math expression 'null' in a loop's condition or step is not supported"},
        {"var y := 0; for (var i := 0; i < 3; i += null) { y += 1 }; y",
         "math expression 'null' in a loop's condition or step is not supported"},
        {"var y := 0; repeat y += 1 until (y > null); y",
         "math expression 'null' in a loop's condition or step is not supported"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusal(c.text, symbols), c.message) << c.text;
}

namespace {

    // the value a text gives (NaN included), or why it is refused or fails
    std::string outcome(const std::string& text, const ExpressionSymbolTable& symbols, bool alone = false,
                        bool* compiled = 0) {
        CompiledExpression e;
        std::string error;
        const bool done = alone ? e.compileUnchecked(text, symbols, error) : e.compile(text, symbols, error);
        if (compiled)
            *compiled = done;
        if (!done)
            return error;
        std::ostringstream value;
        const std::string failed = failure([&] { value << e.value(); });
        return failed == "no failure" ? value.str() : failed;
    }

    // the engine gives exprtk's value, or refuses what exprtk refuses, with proofs checked or not
    void expectExprtksValues(const std::vector<std::string>& texts, const ExpressionSymbolTable& symbols) {
        for (const bool proofs : {false, true}) {
            const bool was = CompiledExpression::checkProofs(proofs);
            for (const std::string& text : texts) {
                bool byExprtk, byEngine;
                const std::string expected = outcome(text, symbols, true, &byExprtk);
                const std::string given = outcome(text, symbols, false, &byEngine);
                EXPECT_EQ(byEngine, byExprtk) << text << ": " << given;
                if (byExprtk)
                    EXPECT_EQ(given, expected) << text << (proofs ? ", proofs checked" : "");
            }
            CompiledExpression::checkProofs(was);
        }
    }

    struct FaultSymbols {
        Real x = 2.0, p = 3.0;
        std::vector<Real> v{1.0, 2.0, 3.0}, w{10.0, 20.0}, big{1.0, 2.0, 3.0, 4.0, 5.0};
        std::vector<Real> ones = std::vector<Real>(1000000, 1.0);
        ExpressionSymbolTable table;
        FaultSymbols() {
            table.addVariable("x", x);
            table.addVariable("p", p);
            table.addVector("v", v);
            table.addVector("w", w);
            table.addVector("big", big);
            table.addVector("ones", ones);
        }
    };

}

/* exprtk folds null as it compiles: null * null is null, null % j is j, so
   nothing null reaches has a range a proof or a conversion's guard may use
   (an order or logic of null, or of two nulls, is of NaN, below). */
TEST(ExpressionForm, NullIsFoldedAsExprtkFoldsIt) {
    FaultSymbols s;
    expectExprtksValues({"null * null", "null <= x", "null != null", "null == null", "null & x",
                         "null nor x", "-(~{})", "~{}", "null + x", "x - null", "pow(null, x)",
                         "mod(x, null)", "(x > 1 ? null : 2) < null", "(1 ? null : 2) - null",
                         "v[(x > 1 ? null : 1) < null]", "v[null == null] + v[(null < x) * x]",
                         "var j := 2; v[(null ^ null) % j]"},
                        s.table);
    struct Case { std::string text, outcome; };
    const Case cases[] = {
        {"trunc((null * null) % 1e19)", "math expression: 1e+19 is outside the numbers trunc converts (argument 1)"},
        {"roundn(1.5, (null - null) % 3e9)",
         "math expression: 3e+09 is outside the numbers roundn converts (argument 2)"},
        {"trunc(sgn(null) % x * 1e300)", "math expression: 2e+300 is outside the numbers trunc converts (argument 1)"},
        {"var j := 6; var q[5]; q[abs(-null) % j]", "math expression: index 6 out of range for vector 'q' of size 5"},
        {"var j := 6; var q[5]; q[mod(null, j)]", "math expression: index 6 out of range for vector 'q' of size 5"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(outcome(c.text, s.table), c.outcome) << c.text;
}

/* exprtk gives the store of a vector assigned with := to the expression it
   is assigned from: a '?:' or 'if' of larger vectors writes past it, and an
   expression through a vector's assignment or swap leaves it unwritten. */
TEST(ExpressionForm, VectorSourcesExprtkMiscomputesAreRefused) {
    FaultSymbols s;
    const std::string larger = "math expression assigns to vector 'q' of size 3 a '?:' or 'if' of larger vectors, "
                               "which is not supported";
    const std::string writes = "' an expression that assigns or swaps a vector, which is not supported";
    const std::string operand = "math expression uses a vector's assignment or swap as an operand of an "
                                "element-by-element operation, which is not supported";
    struct Case { std::string text, message; };
    const Case cases[] = {
        {"var q[3]; q := (x > 1 ? big : big); sum(q)", larger},
        {"var q[3]; q := if (x > 1, big, big); sum(q)", larger},
        {"var q[3]; q := if (x > 1) big; else big;; sum(q)", larger},
        {"var q[3]; q := if (x > 1) { big } else { big }; sum(q)", larger},
        {"var q[3]; q := (x > 1 ? big : (x > 2 ? big : big)); sum(q)", larger},
        {"var q[3]; q := ~{x > 1 ? big : big}; sum(q)", larger},
        {"var q[3]; q := ~(x > 1 ? big : big); sum(q)", larger},
        {"var q[3] := {1, 2, 3}; var r[3] := q := v; r[0] + r[1] + r[2]", "math expression assigns to vector 'r" + writes},
        {"var q[3]; var u[3]; var r[3] := q <=> u; r[0]", "math expression assigns to vector 'r" + writes},
        {"var q[3]; var r[3] := q := 5; r[0]", "math expression assigns to vector 'r" + writes},
        {"var q[3]; var u[3]; var r[3]; r := (q <=> u); r[1]", "math expression assigns to vector 'r" + writes},
        {"var q[3]; var r[3]; r := -(q := v); r[1]", operand},
        {"var q[3]; var r[3]; r := (q += 1) * 2; r[1]", operand},
        {"var q[3]; var r[3]; r := q + (q := v); r[1]", operand},
        {"var q[3] := {1, 2, 3}; sum(q + (q := v))", operand},
        {"var q[3]; var r[3]; r := ~{q := v}; r[1]", "math expression assigns to vector 'r" + writes},
        {"var q[3]; var r[3] := q += v; r[0] + r[2]", "math expression assigns to vector 'r" + writes},
    };
    for (const Case& c : cases)
        EXPECT_EQ(refusal(c.text, s.table), c.message) << c.text;
    // a conditional no larger than the vector, a constant condition, or another assignment
    expectExprtksValues({"var q[5] := {1, 2, 3, 4, 5}; q := (x > 1 ? v : w); sum(q)",
                         "var q[3] := {1, 2, 3}; q := (1 ? big : big); sum(q)",
                         "var q[3] := {1, 2, 3}; q += (x > 1 ? big : big); sum(q)",
                         "var q[3] := {1, 2, 3}; q := (x > 1 ? big : big) * 2; sum(q)",
                         "var q[3]; var r[3]; r := q[0] := 7; sum(r)"},
                        s.table);
}

/* Vector forms exprtk alone computes otherwise than they read, each value
   worked out by hand: a vector defined from a shorter one is zeros past it
   each time the definition runs, `a op= y` is `a := a op (y)`, a statement
   after a vector's definition stands alone, and a vector's assignment or
   swap is no operand of an element-by-element operation (exprtk writes the
   result into the vector). */
TEST(ExpressionForm, VectorFormsExprtkMiscomputesGiveTheirMeaning) {
    FaultSymbols s;     // x = 2, v = {1, 2, 3}, w = {10, 20}, big = {1, 2, 3, 4, 5}
    // a vector's three elements, as one number
    const auto digits = [](const std::string& a) {
        return a + "[0] + 1e3 * " + a + "[1] + 1e6 * " + a + "[2]";
    };
    struct Case { std::string text; Real value; };
    const Case cases[] = {
        // zeros past a shorter source, at each run of the definition, in every position
        {"var t := 0; for (var i := 0; i < 3; i += 1) { var q[5] := v; q[4] += 7; t += sum(q) }; t", 39.0},
        {"var q[5] := w * 2; q[1] + 1e3 * q[2] + 1e6 * q[4]", 40.0},
        {"var q[4] := {x}; var r[4] := q; var u[6] := r * 3; sum(u) + 1e3 * u[5]", 6.0},
        {"sum(var q[5] := v * 2)", 12.0},
        {"sum(~{var q[5] := v})", 6.0},
        {"var r[6]; r := var q[5] := v; sum(r)", 6.0},
        {"var r[3] := {1, 1, 1}; r += var q[5] := v; " + digits("r"), 4003002.0},
        // compound assignments from an expression, over the shorter operand
        {"var a[3] := {1, 2, 3}; a += v * 2; " + digits("a"), 9006003.0},
        {"var a[3] := {1, 2, 3}; a -= a + 1; " + digits("a"), -1001001.0},
        {"var a[3] := {1, 2, 3}; a *= -v; " + digits("a"), -9004001.0},
        {"var a[3] := {1, 2, 3}; a /= v * 2; " + digits("a"), 500500.5},
        {"var a[3] := {1, 2, 3}; var b[3] := {1, 1, 1}; b += (x > 1 ? a : a); " + digits("b"), 4003002.0},
        {"var a[3] := {1, 2, 3}; a += w * 1; " + digits("a"), 3022011.0},
        {"var a[3] := {1, 2, 3}; a += big - 1; " + digits("a"), 5003001.0},
        {"var a[3] := {1, 2, 3}; sum(a += v * 2) + 1e3 * a[2]", 9018.0},
        {"var a[3] := {1, 2, 3}; (a) *= v * 2; " + digits("a"), 18008002.0},
        {"var a[3] := {7, 8, 9}; a %= w; " + digits("a"), 9008007.0},
        {"var a[3] := {7, 8, 9}; a %= 5; " + digits("a"), 4003002.0},
        // a statement after a vector's definition
        {"var a[2] := {4, 5}; -x", -2.0},
        {"var a[2] := {4, 5}; x", 2.0},
        {"var a[2]; +x", 2.0},
        {"var a[2] := [1]; -x + a[1]", -1.0},
        {"var a[3] := v; -x", -2.0},
        {"~{var a[2] := {4, 5}; -x}", -2.0},
        {"var a[2] := {4, 5}; -a[1]", -5.0},
        {"var a[2] := {4, 5};", 4.0},
        // an assignment read whole, or by a reduction
        {"var b[3]; sum(b := v) + 1e3 * sum(b)", 6006.0},
        {"var b[3]; sum(+(b := v)) + 1e3 * sum(b)", 6006.0},
        {"var b[3]; var c[3] := {10, 20, 30}; b := v; sum(b + c) + 1e3 * sum(b)", 6066.0},
    };
    for (const bool proofs : {false, true}) {
        const bool was = CompiledExpression::checkProofs(proofs);
        for (const Case& c : cases)
            EXPECT_EQ(checked(c.text, s.table), c.value) << c.text;
        CompiledExpression::checkProofs(was);
    }
    const std::string operand = "math expression uses a vector's assignment or swap as an operand of an "
                                "element-by-element operation, which is not supported";
    for (const std::string text : {"var b[3]; sum((b := v) + big)", "var b[3]; sum(-(b := v))",
                                   "var b[3]; sum((b += v) * 2)",
                                   "var a[3]; var b[3]; sum((a <=> b) * 2)", "var b[3]; sum(sin(b := v))",
                                   "var b[3]; sum((b := 5) + big)", "var b[3]; sum(2(b := v))",
                                   "var b[3]; var a[3]; a += (b := v); a[0]"})
        EXPECT_EQ(refusal(text, s.table), text.find("a += ") == std::string::npos ? operand :
                  "math expression assigns to vector 'a' an expression that assigns or swaps a vector, "
                  "which is not supported") << text;
    const std::string remainder = "math expression remainder '%' of a vector expression is not supported";
    for (const std::string text : {"sum(v % 2)", "sum(7 % v)", "var a[3]; a %= v + 1; a[0]", "sum(v % big)"})
        EXPECT_EQ(refusal(text, s.table), remainder) << text;
}

/* Vector forms exprtk reads otherwise than the README states, refused by
   name: `&` and `|` take a vector's first element alone, exprtk's swap
   function refuses two vectors with an unnamed error, `[x]` is evaluated
   once for each element, writing what x writes each time, and a vector's
   assignment from a shorter vector has the shorter one's size. */
TEST(ExpressionForm, VectorFormsExprtkMisreadsAreRefusedByName) {
    FaultSymbols s;     // x = 2, v = {1, 2, 3}, w = {10, 20}, big = {1, 2, 3, 4, 5}
    const std::string conjunction = "math expression '&' with a vector is not supported (write 'and')",
                      disjunction = "math expression '|' with a vector is not supported (write 'or')",
                      swapping = "math expression swap(a, b) of vectors is not supported (write a <=> b)",
                      fill = "' filled from [x] where x assigns, swaps or defines is not supported",
                      shorter = "math expression reads whole a vector's assignment from a shorter vector, "
                                "which is not supported";
    struct Case { std::string text, message; };
    const Case cases[] = {
        {"sum(v & 1)", conjunction}, {"sum(1 & v)", conjunction}, {"sum(v | 0)", disjunction},
        {"sum(x | (v + 1))", disjunction}, {"sum((x > 1 ? v : big) & x)", conjunction},
        {"sum(~{x; v} | 1)", disjunction}, {"var a[3]; sum((a) & v)", conjunction},
        {"v[0] & v[1] | v & x", conjunction},
        {"var a[3]; var b[3] := {1, 2, 3}; swap(a, b); a[0]", swapping},
        {"var a[3]; swap(a, v); a[0]", swapping},
        {"var a[2]; var b[3]; sum(swap(a, b))", swapping},
        {"var g := 0; var a[3] := [(g += 1)]; sum(a) + g", "math expression vector 'a" + fill},
        {"var g := 0; var a[3] := [x + ~{g := g * 2 + 1}]; sum(a)", "math expression vector 'a" + fill},
        {"var g := 1; var h := 2; var a[2] := [g <=> h]; a[0]", "math expression vector 'a" + fill},
        {"var g := 1; var h := 2; var a[2] := [swap(g, h)]; a[0]", "math expression vector 'a" + fill},
        {"var q[4] := [~{var t := x; t * 2}]; q[3]", "math expression vector 'q" + fill},
        {"var q[2] := [for (var i := 0; i < 2; i += 1) { i }]; q[0]", "math expression vector 'q" + fill},
        {"var g := 0; var q[2] := [(g += 1) == null]; q[0]", "math expression vector 'q" + fill},
        {"var g := 0; var q[2] := [x]; var r[2] := [q[0] := 3]; r[1]", "math expression vector 'r" + fill},
        {"var q[3] := {1, 2, 3}; avg((q += w))", shorter},
        {"var q[3] := {1, 2, 3}; mul((q := (x > 1 ? v : w)))", shorter},
        {"var q[3] := {1, 2, 3}; sum(q := w)", shorter},
        {"var q[3] := {1, 2, 3}; sum(~{x; q -= w})", shorter},
        {"var q[3] := {1, 2, 3}; sum(x > 1 ? (q := w) : big)", shorter},
        {"var q[3] := {1, 2, 3}; sum(x > 1 ? big : (q *= w))", shorter},
        // an operation of two vectors has the shorter one's elements
        {"var q[3] := {1, 2, 3}; avg(q -= (w and q))", shorter}, {"var q[4]; sum(q += (big - v))", shorter},
    };
    for (const Case& c : cases)
        EXPECT_EQ(refusal(c.text, s.table), c.message) << c.text;
    // the spellings that give the meaning: element by element, and <=>
    struct Value { std::string text; Real value; };
    const Value values[] = {
        {"sum(v and 1) + 1e3 * sum(v and 0)", 3.0},
        {"sum((v - 2) or 0) + 1e3 * sum(big > 3 or 0)", 2002.0},
        {"v[0] & v[1] | x", 1.0},
        {"var g := 5; var a[3] := [g + x]; var b[2] := [a[1] * 2]; sum(a) + g + 1e3 * sum(b)", 28026.0},
        // an assignment or swap from a vector as long or longer, or a number, is read whole
        {"var q[3] := {1, 2, 3}; avg(q += big) + 1e3 * sum(q := 2)", 6004.0},
        {"var q[3] := {1, 2, 3}; sum(q += (big * v)) + 1e3 * sum(q -= (v + big))", 8020.0},
        {"var q[2] := {1, 2}; var r[3] := {4, 5, 6}; sum(q <=> r) + 1e3 * sum(r)", 9009.0},
        {"var q[3] := {1, 2, 3}; var r[2]; sum(q <=> r) + 1e3 * sum(r)", 3003.0},
        // a vector's definition from a list, [x] or nothing is its first element as a value
        {"sum(var a[3] := {1, 2, 3})", 1.0},
        {"sum(var a[3] := [x]) + 1e3 * ~{var b[2] := {7}}", 7002.0},
        {"sum(~{var a[3] := {4, 5, 6}}) + 1e3 * (var b[2] := {8, 9}) * 2", 16004.0},
        {"avg(var a[3] := {}) + 1e3 * sum(~{var b[3] := {x, 1}; b}) + 1e6 * sum(var c[4] := v)", 6002000.0},
        {"var t := 0; for (var i := 0; i < 3; i += 1) { t += sum(var a[2] := {i, 5}) }; t", 3.0},
        {"var r := (var a[3] := {4, 5, 6}); r + 1e3 * mand((var b[2] := [x]), 1)", 1004.0},
        {"switch { case x > 1 : var a[2] := {3, 4}; default : 0; } + 10 * (var b[2] := [x]) ^ 2", 43.0},
        {"var a[3] := {1, 2, 3}; var b[3] := {4, 5, 6}; a <=> b; a[0] + 1e3 * a[2] + 1e6 * b[1]", 2006004.0},
    };
    for (const Value& c : values)
        EXPECT_EQ(checked(c.text, s.table), c.value) << c.text;
}

/* asinh, acosh and hypot are the mathematical functions, as the C++ library
   computes them, across magnitudes and at 0, -0, NaN and the infinities:
   exprtk's formulas give asinh(-1e8) -inf, asinh(-1e300) +inf, acosh(1e300)
   and hypot(1e300, 1) inf. Bound names and constants (which exprtk folds)
   alike; a vector is refused. */
TEST(ExpressionForm, AsinhAcoshAndHypotAreTheMathematicalFunctions) {
    FaultSymbols s;
    Real y = 0.0;
    s.table.addVariable("y", y);
    const Real inf = std::numeric_limits<Real>::infinity(), nan = std::numeric_limits<Real>::quiet_NaN();
    std::vector<Real> points = {0.0, -0.0, nan, inf, -inf, 1.0, -1.0, 4.9e-324};
    for (int e = -300; e <= 300; e += 25)
        for (Real sign : {1.0, -1.0})
            points.push_back(sign * 1.5 * std::pow(10.0, e));
    const auto literal = [](Real a) {
        std::ostringstream o;
        o.precision(17);
        o << a;
        return "(" + o.str() + ")";
    };
    for (Real a0 : points) {
        // a bound name, and a constant: its 17 digits read to a0 itself, a denormal too
        const std::string text = literal(a0);
        for (const std::string arg : {std::string("x"), text}) {
            if (arg != "x" && !std::isfinite(a0))
                continue;
            if (arg != "x")
                EXPECT_PRED2(identical, checked(text, s.table), a0) << text;
            const Real a = a0;
            s.x = a;
            EXPECT_PRED2(identical, checked("asinh(" + arg + ")", s.table), std::asinh(a)) << a;
            EXPECT_PRED2(identical, checked("acosh(" + arg + ")", s.table), std::acosh(a)) << a;
            for (Real b : {0.0, 1.0, -1e300, 3e-310}) {
                y = b;
                EXPECT_PRED2(identical, checked("hypot(" + arg + ", y)", s.table), std::hypot(a, b)) << a;
                EXPECT_PRED2(identical, checked("hypot(y, " + arg + ")", s.table), std::hypot(b, a)) << a;
            }
        }
    }
    for (Real a : {nan, inf, -inf}) {
        s.x = a;
        EXPECT_PRED2(identical, checked("ASINH (x) + Hypot(x, 1)", s.table), std::asinh(a) + std::hypot(a, 1.0)) << a;
    }
    s.x = -1e8;
    EXPECT_PRED2(identical, checked("2asinh(x)", s.table), 2.0 * std::asinh(-1e8));
    EXPECT_PRED2(identical, checked("var r := 0; for (var i := 0; i < 3; i += 1) { r += asinh(x * i) }; r", s.table),
                 std::asinh(-1e8) + std::asinh(-2e8));
    for (const char* f : {"asinh", "acosh"})
        EXPECT_EQ(refusal(std::string("sum(") + f + "(v))", s.table),
                  std::string("math expression function '") + f + "' does not take a vector");
}

/* exprtk's parser refuses atan of a name beside another function of a name
   (ERR015): its table of such pairs lacks atan. */
TEST(ExpressionForm, AtanBesideAnotherFunctionIsAccepted) {
    FaultSymbols s;
    Real y = 0.5;
    s.table.addVariable("y", y);
    const Real a = std::atan(0.5);
    EXPECT_DOUBLE_EQ(checked("atan(y) + sin(y)", s.table), a + std::sin(0.5));
    EXPECT_DOUBLE_EQ(checked("log(y) * atan(y)", s.table), std::log(0.5) * a);
    EXPECT_EQ(checked("log(y) != atan(y)", s.table), 1.0);
    EXPECT_EQ(checked("atan(y) nand frac(y)", s.table), 0.0);
    EXPECT_DOUBLE_EQ(checked("atan(y) - atan(x)", s.table), a - std::atan(2.0));
    EXPECT_DOUBLE_EQ(checked("sum(atan(v))", s.table), std::atan(1.0) + std::atan(2.0) + std::atan(3.0));
}

/* A product, quotient or power with a constant 0 is IEEE's, its other
   operand evaluated: exprtk folds x * 0 and 0 / x to 0, x / 0 to NaN and
   x ^ 0, pow(x, 0) to 1, leaving x unevaluated and what it writes unwritten. */
TEST(ExpressionForm, AConstantZeroLeavesItsOtherOperandEvaluated) {
    FaultSymbols s;
    Real y = 0.0;
    s.table.addVariable("y", y);
    const Real inf = std::numeric_limits<Real>::infinity(), nan = std::numeric_limits<Real>::quiet_NaN();
    struct Case { std::string text; std::function<Real(Real)> value; };
    const Case cases[] = {
        {"y * 0", [](Real a) { return a * 0.0; }},
        {"0 * y", [](Real a) { return 0.0 * a; }},
        {"y * -0", [](Real a) { return a * -0.0; }},
        {"y * (1 - 1)", [](Real a) { return a * 0.0; }},
        {"y * false", [](Real a) { return a * 0.0; }},
        {"0y", [](Real a) { return 0.0 * a; }},
        {"y(0)", [](Real a) { return a * 0.0; }},
        {"y / 0", [](Real a) { return a / 0.0; }},
        {"0 / y", [](Real a) { return 0.0 / a; }},
        {"y ^ 0", [](Real a) { return std::pow(a, 0.0); }},
        {"pow(y, 0)", [](Real a) { return std::pow(a, 0.0); }},
        {"var g := 0; (g := y + 5) * 0; g", [](Real a) { return a + 5.0; }},
        {"var g := 0; 0 / (g := y + 5); g", [](Real a) { return a + 5.0; }},
        {"var g := 0; (g := y + 5) ^ 0; g", [](Real a) { return a + 5.0; }},
        {"var g := 0; pow(g := y + 5, 0); g", [](Real a) { return a + 5.0; }},
        {"var g := 0; (g += 1) * 0 + (g += 1) / 0 + 0 * (g += 1); g", [](Real) { return 3.0; }},
        {"var q[3] := [0]; (q[1] := y) * 0; q[1]", [](Real a) { return a; }},
    };
    for (const bool proofs : {false, true}) {
        const bool was = CompiledExpression::checkProofs(proofs);
        for (Real a : {2.0, -3.0, 0.0, -0.0, inf, -inf, nan, 1e-310, 1e300})
            for (const Case& c : cases) {
                y = a;
                EXPECT_PRED2(identical, checked(c.text, s.table), c.value(a)) << c.text << " at " << a;
            }
        CompiledExpression::checkProofs(was);
    }
    // & and | evaluate their left side, then a constant right side where the left does not decide
    const Case logic[] = {
        {"var g := 0; (g := y + 5) & 0; g", [](Real a) { return a + 5.0; }},
        {"var g := 0; (g := y + 5) | 1; g", [](Real a) { return a + 5.0; }},
        {"var g := 0; (g := y + 5) & false; g", [](Real a) { return a + 5.0; }},
        {"var g := 0; (g := y + 5) | 2.5; g", [](Real a) { return a + 5.0; }},
        {"var g := 0; ((g := y) & 0) + 10 * g", [](Real a) { return 10.0 * a; }},
        {"var g := 1; ((g := y) | 1) + 10 * g", [](Real a) { return 1.0 + 10.0 * a; }},
    };
    for (Real a : {2.0, 0.0, nan, -inf})
        for (const Case& c : logic) {
            y = a;
            EXPECT_PRED2(identical, checked(c.text, s.table), c.value(a)) << c.text << " at " << a;
        }
    y = 2.0;
    EXPECT_EQ(outcome("v[y - 10] | 1", s.table), "math expression: index -8 out of range for vector 'v' of size 3");
    EXPECT_EQ(outcome("v[y + 5] & 0", s.table), "math expression: index 7 out of range for vector 'v' of size 3");
    // with both operands constant exprtk folds it as IEEE does
    EXPECT_EQ(checked("5 / 0", s.table), inf);
    EXPECT_EQ(checked("0 * 5", s.table), 0.0);
}

namespace {

    // whether a is b to n ulps of b, NaN to NaN and an infinity to itself
    bool withinUlps(Real a, Real b, Real n) {
        if (std::isnan(a) || std::isnan(b) || std::isinf(a) || std::isinf(b))
            return (std::isnan(a) && std::isnan(b)) || a == b;
        const Real ulp = std::nextafter(std::fabs(b), std::numeric_limits<Real>::infinity()) - std::fabs(b);
        return std::fabs(a - b) <= n * ulp;
    }

}

/* log1p, expm1, ncdf and the other functions exprtk computes through a
   formula are the mathematical functions to two ulps (the references to 25
   digits, from a 300-bit evaluation): exprtk's log1p(1e-4) is off by 3.3e-9
   relative and log1p(-1) NaN, expm1(1e-5) off by 1.7e-11, ncdf(-10) 0,
   ncdf(-8) 7% off, atanh(1e-10) 8e-7, round(0.49999999999999994) 1,
   roundn(2.675, 2) 2.68 (2.675 is 2.67499999999999982...), root(-8, 3) NaN.
   A bound name, a dictionary constant exprtk folds and a vector's element
   alike. */
TEST(ExpressionForm, FunctionsAreTheMathematicalFunctionsToTwoUlps) {
    const Real inf = std::numeric_limits<Real>::infinity(), nan = std::numeric_limits<Real>::quiet_NaN();
    struct Case { const char* f; Real x, y, expected; };   // y, a second argument's, for roundn and root
    const Case cases[] = {
        {"log1p", 1e-4, 0.0, 9.999500033330834012486111e-05},
        {"log1p", 0.05 / 365, 0.0, 1.369769196032540923720039e-04},
        {"log1p", -0.9999, 0.0, -9.210340371976292870196009},
        {"log1p", 1e-300, 0.0, 1.000000000000000025059092e-300},
        {"log1p", -1.0, 0.0, -inf},
        {"log1p", -2.0, 0.0, nan},
        {"expm1", 1e-5, 0.0, 1.000005000016666790137289e-05},
        {"expm1", -2e-4, 0.0, -1.999800013332666789156750e-04},
        {"expm1", 1e-12, 0.0, 1.000000000000499979886648e-12},
        {"ncdf", -10.0, 0.0, 7.619853024160526065973343e-24},
        {"ncdf", -8.0, 0.0, 6.220960574271784123515995e-16},
        {"ncdf", -37.0, 0.0, 5.725571222524576822683193e-300},
        {"ncdf", -1.5, 0.0, 6.680720126885806600449404e-02},
        {"ncdf", 2.0, 0.0, 9.772498680518207927997174e-01},
        {"atanh", 1e-10, 0.0, 1.000000000000000036435531e-10},
        {"atanh", -0.3, 0.0, -3.095196042031117032738143e-01},
        {"log2", 8.0, 0.0, 3.0},
        {"log2", 1e-300, 0.0, -996.5784284662087043249432},
        {"sinc", 1e-3, 0.0, 9.999998333333416666664613e-01},
        {"sinc", inf, 0.0, 0.0},
        {"round", 0.49999999999999994, 0.0, 0.0},
        {"round", 4503599627370497.0, 0.0, 4503599627370497.0},
        {"round", -2.5, 0.0, -3.0},
        {"roundn", 0.49999999999999994, 0.0, 0.0},
        {"roundn", 2.675, 2.0, 2.67},
        {"roundn", -2.675, 2.0, -2.67},
        {"roundn", 1.125, 2.0, 1.13},
        {"roundn", 1e300, 2.0, 1e300},
        {"root", -8.0, 3.0, -2.0},
        {"root", 1e300, 5.0, 1.000000000000000010500952e+60},
        {"root", 2.0, 7.0, 1.104089513673812337649505},
        {"root", 1e-300, 9.0, 4.641588833612778905333854e-34},
        {"root", -1e-200, 7.0, -2.682695795279725740838867e-29},
        {"root", -16.0, 4.0, nan},
        {"root", 8.0, 0.0, nan},
    };
    for (const Case& c : cases) {
        Real x = c.x, y = c.y;
        std::vector<Real> u(1, c.x);
        ExpressionSymbolTable t;
        t.addVariable("x", x);
        t.addVariable("y", y);
        t.addConstant("c", c.x);
        t.addConstant("d", c.y);
        t.addVector("u", u);
        const std::string f = c.f;
        const bool two = f == "roundn" || f == "root";
        std::vector<std::string> texts = {f + (two ? "(x, y)" : "(x)"), f + (two ? "(c, d)" : "(c)")};
        if (!two)
            texts.push_back("sum(" + f + "(u))");
        for (const std::string& text : texts)
            EXPECT_PRED3(withinUlps, checked(text, t), c.expected, 2.0) << text << " at " << c.x;
    }
}

/* A NaN is in no range, and a clamp, an extreme or another function of a
   NaN is NaN wherever it stands: exprtk's inrange(0, NaN, 10) and
   inrange(NaN, 2, 3) are 1, clamp(NaN, 5, 10) 5, iclamp(0, NaN, 10) 10,
   max(1, NaN) 1 where max(NaN, 1) is NaN and max(1, 2, NaN, 3) 2, the max of
   a vector with a NaN past its first element its largest number, sinc(NaN)
   1 and sgn(NaN) 0, not_equal(NaN, 1) 0 (and equal(inf, inf) 0). A NaN bound name, a dictionary constant exprtk folds,
   null, a vector's element alike; trunc and the other conversions to an
   integer stop at a NaN, and refuse null as they refuse a constant beyond. */
TEST(ExpressionForm, ANaNIsInNoRangeAndItsExtremesAreNaN) {
    const Real nan = std::numeric_limits<Real>::quiet_NaN();
    Real x = 2.0, nv = nan;
    std::vector<Real> n0{nan, 1.0, 2.0}, n1{1.0, nan, 2.0}, n2{1.0, 2.0, nan}, v{1.0, 3.0, 2.0};
    ExpressionSymbolTable t;
    t.addVariable("x", x);
    t.addVariable("nv", nv);
    t.addConstant("cn", nan);
    t.addVector("n0", n0);
    t.addVector("n1", n1);
    t.addVector("n2", n2);
    t.addVector("v", v);
    const char* const nans[] = {
        "clamp(nv, 5, 10)", "clamp(0, nv, 10)", "clamp(0, 5, nv)", "clamp(cn, x, 10)", "clamp(0, null, 10)",
        "iclamp(nv, 5, 10)", "iclamp(0, nv, 10)", "iclamp(0, 5, nv)", "iclamp(0, cn, 10)",
        "max(1, nv)", "max(nv, 1)", "max(1, 2, nv, 3)", "max(1, 2, 3, 4, nv)", "max(1, 2, 3, 4, 5, nv)",
        "max(x, cn)", "max(cn, 1)", "max(1, null)", "max(null, 1)", "max(1, 2, null, 3)",
        "min(1, nv)", "min(nv, 1)", "min(1, 2, nv, 3)", "min(1, 2, 3, 4, nv)", "min(x, 1, 2, 3, 4, 5, nv)",
        "min(x, cn)", "min(1, 2, null, 3)",
        "max(n0)", "max(n1)", "max(n2)", "min(n0)", "min(n1)", "min(n2)", "max(v + n1)", "min(v * n2)",
        "sinc(nv)", "sinc(cn)", "sum(sinc(n1))", "sgn(nv)", "sgn(cn)", "sum(sgn(n2))", "avg(1, nv)", "mul(2, nv)",
        "sum(n1)", "round(nv)", "roundn(nv, 2)", "root(nv, 3)", "log1p(nv)", "ncdf(nv)",
        "var m := 1; for (var i := 0; i < 3; i += 1) { m := max(m, n1[i]) }; m"};
    struct Case { std::string text; Real value; };
    const Case numbers[] = {{"inrange(0, nv, 10)", 0.0}, {"inrange(nv, 2, 3)", 0.0}, {"inrange(0, 2, nv)", 0.0},
                            {"inrange(0, cn, 10)", 0.0}, {"inrange(0, null, 10)", 0.0}, {"inrange(0, x, 10)", 1.0},
                            {"inrange(x, 2, 2)", 1.0}, {"max(1, x, 2)", 2.0}, {"min(v)", 1.0}, {"max(v)", 3.0},
                            {"clamp(0, 12, 10)", 10.0}, {"iclamp(0, 4, 10)", 0.0}, {"sgn(-x)", -1.0},
                            {"not_equal(nv, 1)", 1.0}, {"not_equal(1, cn)", 1.0}, {"equal(nv, nv)", 0.0},
                            {"equal(x * 1e308, x * 1e308)", 1.0}, {"not_equal(x * 1e308, x * 1e308)", 0.0},
                            {"equal(x, x + 1e-12)", 1.0}};
    const std::string stops = "math expression: nan is outside the numbers ";
    const Case stopped[] = {{"trunc(nv)", 0.0}, {"frac(x * nv)", 0.0}, {"roundn(x, nv)", 1.0}, {"root(8, nv)", 1.0},
                            {"trunc(null)", 0.0}, {"frac(-null)", 0.0}, {"roundn(x, null)", 1.0},
                            {"root(8, null)", 1.0}};
    for (const bool proofs : {false, true}) {
        const bool was = CompiledExpression::checkProofs(proofs);
        for (const char* text : nans)
            EXPECT_TRUE(std::isnan(checked(text, t))) << text;
        for (const Case& c : numbers)
            EXPECT_EQ(checked(c.text, t), c.value) << c.text;
        for (const Case& c : stopped) {
            const std::string f = c.text.substr(0, c.text.find('('));
            EXPECT_EQ(outcome(c.text, t), stops + f + " converts (argument " + (c.value > 0.0 ? "2" : "1") + ")")
                << c.text;
        }
        CompiledExpression::checkProofs(was);
    }
}

/* min and max are NaN wherever NaNs stand among their numbers or a
   vector's elements (first, within, last, all), beside zeros and
   infinities of both signs; without one, the first of the smallest
   (largest), as std::min_element (max_element) finds it: min(0, -0) is 0,
   min(-0, 0) -0. Bound names, products (exprtk's other form of a call)
   and vectors of one to seven elements, bound and computed; each list of
   numbers is a pool's window, turned through all its starts. */
TEST(ExpressionForm, AnExtremeIsNaNWhereverANaNStandsAndOtherwiseTheFirst) {
    const Real inf = std::numeric_limits<Real>::infinity(), nan = std::numeric_limits<Real>::quiet_NaN();
    const std::vector<Real> pools[] = {{1.0, -0.0, 0.0, inf, -inf, -2.0, 1e308, 1e308},
                                       {1.0, -0.0, 0.0, 2.0, -0.0, 0.0},
                                       {-1.0, 0.0, -0.0, -2.0, 0.0, -0.0}};
    // n numbers from each start of each pool: no NaN (at n + 1), a NaN first, within or last, all NaN (at n)
    const auto lists = [&](std::size_t n) {
        std::vector<std::vector<Real> > all;
        for (const std::vector<Real>& pool : pools)
            for (std::size_t start = 0; start < pool.size(); ++start)
                for (std::size_t nanAt : {n + 1, std::size_t(0), n / 2, n - 1, n}) {
                    std::vector<Real> x(n);
                    for (std::size_t i = 0; i < n; ++i)
                        x[i] = nanAt == n || nanAt == i ? nan : pool[(start + i) % pool.size()];
                    all.push_back(x);
                }
        return all;
    };
    const auto reference = [](const std::string& f, const std::vector<Real>& x) {
        if (std::any_of(x.begin(), x.end(), [](Real e) { return std::isnan(e); }))
            return std::numeric_limits<Real>::quiet_NaN();
        return f == "min" ? *std::min_element(x.begin(), x.end()) : *std::max_element(x.begin(), x.end());
    };
    for (std::size_t n = 1; n <= 7; ++n) {
        std::vector<Real> x(n), v(n);
        Real one = 1.0;
        ExpressionSymbolTable t;
        t.addVariable("one", one);
        t.addVector("v", v);
        std::string names, products;
        for (std::size_t i = 0; i < n; ++i) {
            const std::string a = "a" + std::to_string(i);
            t.addVariable(a, x[i]);
            names += (i > 0 ? ", " : "") + a;
            products += (i > 0 ? ", " : "") + a + " * one";
        }
        for (const std::string f : {"min", "max"})
            for (const std::string& arguments : {names, products, std::string("v"), std::string("v * one")}) {
                const std::string text = f + "(" + arguments + ")";
                CompiledExpression e;
                std::string error;
                ASSERT_TRUE(e.compile(text, t, error)) << text << ": " << error;
                for (const std::vector<Real>& numbers : lists(n)) {
                    std::copy(numbers.begin(), numbers.end(), x.begin());
                    std::copy(numbers.begin(), numbers.end(), v.begin());
                    std::ostringstream listed;
                    for (Real number : numbers)
                        listed << " " << number;
                    EXPECT_PRED2(identical, e.value(), reference(f, numbers)) << text << " of" << listed.str();
                }
            }
    }
}

/* Every spelling of a comparison with null tests its other side for NaN,
   that side evaluated: exprtk builds the test on its null, which always
   holds, and leaves the other side unevaluated. */
TEST(ExpressionForm, AComparisonWithNullTestsItsOtherSideForNan) {
    FaultSymbols s;
    Real y = 0.0;
    s.table.addVariable("y", y);
    s.table.addStandardConstants();
    const Real inf = std::numeric_limits<Real>::infinity(), nan = std::numeric_limits<Real>::quiet_NaN();
    const auto same = [](Real a, Real b) { return (std::isnan(a) && std::isnan(b)) || a == b; };
    const auto is = [](Real a) { return std::isnan(a) ? 1.0 : 0.0; };
    const auto isNot = [](Real a) { return std::isnan(a) ? 0.0 : 1.0; };
    struct Case { std::string text; std::function<Real(Real)> value; };
    const Case cases[] = {
        {"y == null", is}, {"null == y", is}, {"y = null", is}, {"y == (null)", is}, {"(null) = y", is},
        {"y == -null", is}, {"y == sin(null)", is}, {"equal(y, null)", is}, {"equal(null, y)", is},
        {"y != null", isNot}, {"y <> null", isNot}, {"null != y", isNot}, {"not_equal(y, null)", isNot},
        {"not_equal(null, y)", isNot},
        {"y + 1 == null", [](Real a) { return std::isnan(a + 1.0) ? 1.0 : 0.0; }},
        {"var r := y; r == null ? 0 : r", [](Real a) { return std::isnan(a) ? 0.0 : a; }},
        {"if (y != null) y; else -1;", [](Real a) { return std::isnan(a) ? -1.0 : a; }},
        {"var g := 0; ((g := y + 2) == null) + 10 * g", [](Real a) { return (std::isnan(a) ? 1.0 : 0.0) + 10.0 * (a + 2.0); }},
        {"var g := 0; not_equal(null, g := y) + 10 * g", [](Real a) { return (std::isnan(a) ? 0.0 : 1.0) + 10.0 * a; }},
        {"y == null == null", [](Real) { return 0.0; }},
        {"v[y != null] + 10 * v[equal(y, null) * 2]", [](Real a) { return std::isnan(a) ? 31.0 : 12.0; }},
        {"var q[2] := {y, 1}; q[0] == null", is},
        // what exprtk folds to its null, however spelled
        {"y == min(null)", is}, {"y != max(null)", isNot}, {"sum(null) = y", is}, {"y == avg(null)", is},
        {"y <> mul(null)", isNot}, {"y == ~(1, null)", is}, {"~{y; null} == y", is},
        {"y == if (1) { null } else { 2 }", is}, {"y == min(1 ? null : 2)", is}, {"y == sum(-null)", is},
        {"equal(y, min(null))", is}, {"not_equal(~{}, y)", isNot}, {"y == (if (0) { 2 })", is},
        {"y == ~{while (false) { y }}", is}, {"y == ~{if (pi > 3) null; else 2;}", is},
        // null itself is NaN
        {"null == null", [](Real) { return 1.0; }}, {"null != null", [](Real) { return 0.0; }},
        {"equal(null, null)", [](Real) { return 1.0; }}, {"not_equal(null, null)", [](Real) { return 0.0; }},
        {"1.5 == null", [](Real) { return 0.0; }}, {"sqrt(-1) == null", [](Real) { return 1.0; }},
    };
    for (const bool proofs : {false, true}) {
        const bool was = CompiledExpression::checkProofs(proofs);
        for (Real a : {1.5, 0.0, -inf, nan})
            for (const Case& c : cases) {
                y = a;
                EXPECT_PRED2(same, checked(c.text, s.table), c.value(a)) << c.text << " at " << a;
            }
        CompiledExpression::checkProofs(was);
    }
    for (const char* text : {"sum(v == null)", "sum(null != v + 1)"})
        EXPECT_EQ(outcome(text, s.table), "math expression compares a vector with null, which is not supported")
            << text;
}

/* null, however spelled, is NaN to an order and to logic, which take a NaN
   as true, the other side evaluated, and to hypot, whose value beside an
   infinity is inf: exprtk folds them to 0 (two nulls, not(null) and hypot of
   null to null), that side unevaluated. a op= null is a := a op null, which
   exprtk folds to a := a: a is left as it is (exprtk would write NaN). */
TEST(ExpressionForm, NullIsNanToAnOrderAndToLogic) {
    FaultSymbols s;
    Real y = 0.0;
    s.table.addVariable("y", y);
    const Real inf = std::numeric_limits<Real>::infinity(), nan = std::numeric_limits<Real>::quiet_NaN();
    const auto truth = [](Real a) { return a != 0.0 ? 1.0 : 0.0; };
    const auto one = [](Real) { return 1.0; };
    const auto zero = [](Real) { return 0.0; };
    const auto itself = [](Real a) { return a; };
    const auto plusZero = [](Real a) { return 0.0 + a; };
    struct Case { std::string text; std::function<Real(Real)> value; };
    const Case cases[] = {
        {"y or null", one}, {"null or y", one}, {"y OR min(null)", one}, {"y or (if (0) { 2 })", one},
        {"0 or null", one}, {"y nor null", zero}, {"y and null", truth}, {"~(1, null) and y", truth},
        {"y xnor null", truth}, {"y nand null", [&](Real a) { return 1.0 - truth(a); }},
        {"y xor sum(-null)", [&](Real a) { return 1.0 - truth(a); }},
        {"y < null", zero}, {"null <= y", zero}, {"y > max(null)", zero}, {"~{y; null} >= y", zero},
        {"not(null)", zero}, {"not(min(1 ? null : 2))", zero}, {"not (null) + y", [](Real a) { return 0.0 + a; }},
        {"var g := 0; ((g := y + 5) < null) + g", [](Real a) { return a + 5.0; }},
        {"var g := 0; (null and (g := y)) + 10 * g", [&](Real a) { return truth(a) + 10.0 * a; }},
        {"var g := 0; (if (1) { null } else { 2 }) xor (g := y); g", itself},
        // a op= null leaves a, as a := a op null does; its value is a
        {"var a := y; a += null; a", itself}, {"var a := y; a *= min(null); a", itself},
        {"var a := y; (a -= ~(1, null)) + 1", [](Real a) { return a + 1.0; }},
        {"var a := y; a %= null; a / (a /= (if (0) { 2 }))", [](Real a) { return a / a; }},
        {"var q[2] := {y, 1}; q[0] *= null; q[1] += null; q[0] + q[1]", [](Real a) { return a + 1.0; }},
        {"var a := y; a := a + null; a", itself}, {"var a := 1; a := null; a", [nan](Real) { return nan; }},
        // two nulls beside an order or logic are two NaNs
        {"null and null", one}, {"null or null", one}, {"null xor null", zero}, {"null nand null", zero},
        {"null nor null", zero}, {"null xnor null", one}, {"min(null) or ~(1, null)", one},
        {"mand(null, null, y)", truth}, {"mor(null, y)", one}, {"not(null and null) + y", plusZero},
        {"null < null", zero}, {"null <= ~{y; null}", zero}, {"max(null) > (if (0) { 2 })", zero},
        {"(1 ? null : 2) >= null", zero},
        {"var g := 0; (null < null < (g := y)) + g", [](Real a) { return (0.0 < a ? 1.0 : 0.0) + a; }},
        // hypot of a NaN is inf beside an infinity, NaN elsewhere
        {"hypot(null, 1 / 0)", [inf](Real) { return inf; }}, {"hypot(null, null)", [nan](Real) { return nan; }},
        {"hypot(min(null), y / 0)", [inf, nan](Real a) { return a != 0.0 && a == a ? inf : nan; }},
        {"hypot(y, ~(1, null))", [inf, nan](Real a) { return std::isinf(a) ? inf : nan; }},
        // null OP null is null and null + y is y (null - y too); (null < null) + y is 0 + y
        {"(null * null) + y", itself}, {"min(null) - y", itself}, {"(null < null) + y", plusZero},
        {"(null or null) + y", [](Real a) { return 1.0 + a; }},
    };
    for (const bool proofs : {false, true}) {
        const bool was = CompiledExpression::checkProofs(proofs);
        for (Real a : {2.0, -3.0, 0.0, -0.0, inf, nan})
            for (const Case& c : cases) {
                y = a;
                EXPECT_PRED2(identical, checked(c.text, s.table), c.value(a)) << c.text << " at " << a;
            }
        CompiledExpression::checkProofs(was);
    }
}

/* A constant exprtk folds from a function of constants, a switch or [*] of
   constants or an & decided by a constant left side is no other constant to
   the operation around it: exprtk folds x * c, x / c, x ^ c, x & c, x | c
   where c decides them, x unevaluated, whatever spelling made c. The
   operation is IEEE's, x evaluated. */
TEST(ExpressionForm, AConstantFoldedFromAFunctionOrASwitchLeavesItsOtherOperandEvaluated) {
    FaultSymbols s;
    Real y = 0.0;
    s.table.addVariable("y", y);
    s.table.addStandardConstants();
    const Real inf = std::numeric_limits<Real>::infinity(), nan = std::numeric_limits<Real>::quiet_NaN();
    struct Case { std::string text; std::function<Real(Real)> value; };
    const auto times0 = [](Real a) { return a * 0.0; };
    const auto over0 = [](Real a) { return a / 0.0; };
    const auto plus5 = [](Real a) { return a + 5.0; };
    const Case cases[] = {
        {"y * sqrt(0)", times0}, {"sin(0) * y", times0}, {"y * erf(0)", times0}, {"y * sgn(0)", times0},
        {"y * asinh(0)", times0}, {"y * hypot(0, 0)", times0}, {"y * sum(0, 0)", times0},
        {"y * atan2(0, 1)", times0}, {"y * (1 + tan(0) - 1)", times0}, {"y * roundn(0.001, 2)", times0},
        {"y * switch { case 1 : 0; default : 1; }", times0}, {"y * [*] { case 0 : 1; case 1 : 0; }", times0},
        {"y * (0 & y)", times0}, {"(false & y) * y", times0}, {"y * (1 == null)", times0},
        {"y / sin(0)", over0}, {"y / erf(0)", over0}, {"y / sqrt(0)", over0}, {"y / log(1)", over0},
        {"y / switch { case 0 : 1; default : 0; }", over0},
        {"sqrt(0) / y", [](Real a) { return 0.0 / a; }},
        {"y ^ sin(0)", [](Real a) { return std::pow(a, 0.0); }},
        {"pow(y, log(1))", [](Real a) { return std::pow(a, 0.0); }},
        {"var z := y; 1 / (z + 0)", [](Real a) { return 1.0 / (a + 0.0); }},
        {"var z := y; 1 / (0 + z)", [](Real a) { return 1.0 / (0.0 + a); }},
        {"var g := 0; (g := y + 5) * sqrt(0); g", plus5},
        {"var g := 0; (g := y + 5) ^ cos(0) * 0; g", plus5},
        {"var g := 0; pow(g := y + 5, sin(0)); g", plus5},
        {"var g := 0; 0 * switch { case y > 1 : (g := 5); default : (g := 6); }; g",
         [](Real a) { return a > 1.0 ? 5.0 : 6.0; }},
        {"var g := 0; switch { case y > 1 : (g := 5); default : 1; } / 0; g",
         [](Real a) { return a > 1.0 ? 5.0 : 0.0; }},
        {"switch { case y > 1 : inf; default : 1; } * 0", [inf](Real a) { return a > 1.0 ? inf * 0.0 : 0.0; }},
        {"var g := 0; 0 * [*] { case y > 1 : (g := 5); case y < 1 : (g := 6); }; g",
         [](Real a) { return a > 1.0 ? 5.0 : a < 1.0 ? 6.0 : 0.0; }},
        {"var g := 0; 0 * ~{while (g < 3) { g += 1 }}; g", [](Real) { return 3.0; }},
        {"var g := 0; ~{for (var i := 0; i < 2; i += 1) { g += y }} * sqrt(0); g",
         [](Real a) { return 0.0 + a + a; }},
        // a conditional statement of a constant condition, and a loop that stops at once on a constant
        {"var g := 0; (g := y + 5) * (if (1) { 0 } else { 2 }); g", plus5},
        {"y * (if (1) { 0 } else { 2 })", times0}, {"(if (0) { 2 } else { 0 }) * y", times0},
        {"y * (if (1) { 0 })", times0}, {"y / (if (pi > 3) 0; else 2;)", over0},
        {"y / (if (pi < 3) 2; else if (1) 0; else 1;)", over0}, {"y * (repeat 0 until (1))", times0},
        {"inf * (if (1) { 0 } else { 2 })", [nan](Real) { return nan; }},
        {"y ^ (if (1) { 0 } else { 2 })", [](Real a) { return std::pow(a, 0.0); }},
        {"var g := 0; (g := y + 5) ^ (if (1) { 0 }); g", plus5},
    };
    for (const bool proofs : {false, true}) {
        const bool was = CompiledExpression::checkProofs(proofs);
        for (Real a : {2.0, -3.0, 0.0, -0.0, inf, -inf, nan, 1e-310, 1e300})
            for (const Case& c : cases) {
                y = a;
                EXPECT_PRED2(identical, checked(c.text, s.table), c.value(a)) << c.text << " at " << a;
            }
        CompiledExpression::checkProofs(was);
    }
    // & and | evaluate their left side where a constant right side, however spelled, decides them
    const Case logic[] = {
        {"var g := 0; (g := y + 5) | exp(0); g", plus5}, {"var g := 0; (g := y + 5) | erf(1e-4); g", plus5},
        {"var g := 0; (g := y + 5) | sqrt(4); g", plus5}, {"var g := 0; (g := y + 5) | cos(0); g", plus5},
        {"var g := 0; (g := y + 5) | hypot(1, 1); g", plus5}, {"var g := 0; (g := y + 5) & erf(0); g", plus5},
        {"var g := 0; (g := y + 5) | (if (1) { 1 } else { 0 }); g", plus5},
        {"var g := 0; (g := y + 5) & (if (pi > 3) 0; else 1;); g", plus5},
        {"var g := 0; (g := y + 5) & switch { case 0 : 1; default : 0; }; g", plus5},
        {"var g := 0; (g := y + 5) | [*] { case 1 : 2; }; g", plus5},
        {"var g := 1; ((g := y) | abs(-2)) + 10 * g", [](Real a) { return 1.0 + 10.0 * a; }},
    };
    for (Real a : {2.0, 0.0, nan, -inf})
        for (const Case& c : logic) {
            y = a;
            EXPECT_PRED2(identical, checked(c.text, s.table), c.value(a)) << c.text << " at " << a;
        }
    y = 2.0;
    EXPECT_EQ(outcome("v[y - 10] | exp(0)", s.table), "math expression: index -8 out of range for vector 'v' of size 3");
    // with both operands constant exprtk folds it as IEEE does
    EXPECT_TRUE(std::isnan(checked("inf * sqrt(0)", s.table)));
    EXPECT_EQ(checked("1.5 / sin(0)", s.table), inf);
}

/* exprtk allocates a vector it defines unfilled: a definition from a shorter
   vector reads, past it, what an earlier expression left in freed memory,
   and at each later run what the text last wrote there. */
TEST(ExpressionForm, AVectorDefinedFromAShorterOneIsZerosPastIt) {
    FaultSymbols s;
    const std::string chain = "var q[40] := {x}; var r[40] := q; var u[60] := r; sum(u) + 1e3 * u[59]";
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(checked("var f[60] := [12345.5]; var g[40] := [12345.5]; sum(f) + sum(g)", s.table),
                  100.0 * 12345.5);
        EXPECT_EQ(checked(chain, s.table), 2.0);
        EXPECT_EQ(checked("var q[40] := v; sum(q)", s.table), 6.0);
    }
    CompiledExpression e;
    std::string error;
    ASSERT_TRUE(e.compile("var q[5] := v; q[4] += 7; sum(q)", s.table, error)) << error;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(e.value(), 13.0);
}

/* exprtk multiplies a bracket, or a name, by a bracket after it: (2)(v) and
   x[v] are vector products, charged as such. */
TEST(ExpressionForm, ImpliedProductsAreTypedAndCharged) {
    FaultSymbols s;
    expectExprtksValues({"sum((2)(v))", "sum(x(v))", "sum(x{v})", "sum(x[v])", "sum(x(v)(v))", "(2)(v)",
                         "2(x + 1)", "x(p)", "x(p)(p)", "var y := 2; y(p) + y[p]", "(x)[p] + {x}(p)",
                         "var k := 0; for (var i := 0; i < 3; i += 1) { k += i(x) }; k", "w[x(0.25)]",
                         "2 ^ x(p)", "-x(p)"},
                        s.table);
    const std::string elevenProducts = repeated("x(ones); ", 11) + "1";
    EXPECT_EQ(refusal(elevenProducts, s.table), exceeded);
    EXPECT_EQ(refusal(repeated("x(ones); ", 9) + "1", s.table), "compiled");
    const std::string looped = "var s := 0; for (var i := 0; i < 1000; i += 1) { " +
                               repeated("x(ones); ", 10) + "s += 1 }; s";
    EXPECT_EQ(outcome(looped, s.table), exceeded);
}

/* exprtk drops a statement before a sequence's last that has no side effect;
   an inserted check would count as one and keep it, changing the value. */
TEST(ExpressionForm, StatementsExprtkDropsStayDropped) {
    FaultSymbols s;
    expectExprtksValues(
        {"sum(~{v[p - 2]; v})", "sum(~{v[1]; v})", "sum(~{-(-v[1]); v})", "sum(~{v[1] + 1; v})",
         "sum(~{v[1] + 1; v[1] + 2; v})", "sum(~{v[x] + 1; v[1] + 2; v})", "sum(~{v[p]; v})", "v[p * 7]; x",
         "sum(~{trunc(x * 1e300); v})", "var y := 0; while (x < 3) { x + 1 }; y + 5",
         "var u[3] := {1, 2, 3}; sum(~{u[x]; u}) + sum(~(u[2], u))",
         "var u[3] := {1, 2, 3}; for (var i := 0; i < 2; i += 1) { u[1] }; sum(~{u[1] + 1; u})",
         "sum(~{v[1]; ~{v[1] + 1; v}})", "var u[3]; var s := 0; repeat v[p]; s += 1; until (s > 2); s",
         "var i := 0; while (i < 2) { v[p + i]; i += 1 }; i",
         // exprtk builds other nodes around an element at a constant index than around a call
         "(w[1] and 3) / (v[] != v[])"},
        s.table);
}

TEST(ExpressionForm, LoopsKeepExprtksValuesAndJumpsAreCharged) {
    FaultSymbols s;
    // a condition exprtk folds: null when false, refused when true, unless the loop breaks
    expectExprtksValues({"while (false) { 1 }", "var s := 0; for (var i := 0; 1 > 2; i += 1) { s += 1 }",
                         "var i := 0; repeat i += 1; until (1)", "var i := 0; repeat i += 1; until (1 == 1); i",
                         "repeat 1; until (1)", "var i := 0; while (1) { i += 1; if (i > 4) break; }; i",
                         "var i := 0; repeat i += 1; if (i > 2) break; until (1 > 2); i",
                         "var i := 0; while (2 != 2) { i += 1 }", "var i := 0; while (1) { i += 1 }; i",
                         "var i := 0; for (var k := 0; 2 ^ 3; k += 1) { i += 1 }; i",
                         "var i := 0; repeat i += 1; until (0); i"},
                        s.table);
    const std::string endless = "math expression loop whose condition never ends it, with no 'break', is not supported";
    EXPECT_EQ(refusal("var i := 0; while (1) { i += 1 }; i", s.table), endless);
    EXPECT_EQ(refusal("var i := 0; repeat i += 1; until (1 < 0); i", s.table), endless);
    // a break or continue costs a hundred iterations: a continue each iteration, a break once
    EXPECT_EQ(outcome("var s := 0; for (var i := 0; i < 2e5; i += 1) { s += 1; continue }; s", s.table), exceeded);
    EXPECT_EQ(outcome("var s := 0; for (var i := 0; i < 2e5; i += 1) { var k := 0; while (k < 1) "
                      "{ k += 1; break } }; s", s.table),
              exceeded);
    EXPECT_EQ(outcome("var s := 0; for (var i := 0; i < 1e6; i += 1) { s += 1; if (i > 1e9) { break } }; s",
                      s.table),
              "1e+06");
    /* a jump also costs 30 for each level it unwinds to its loop: a continue
       under 90 calls about 2,900 a run with the calls' own (3,400 iterations
       of the budget), a break as much once */
    std::string under90 = "continue";
    for (int k = 0; k < 90; ++k)
        under90 = "max(1, " + under90 + ")";
    const auto deep = [&](const char* iterations, const std::string& jump) {
        return "var s := 0; for (var i := 0; i < " + std::string(iterations) + "; i += 1) { s += 1; " + jump + " }; s";
    };
    /* by the README's rule: an iteration of s += 1; continue costs 1 + 1 + 130 (the continue a
       statement, one level down): 80,000 run over the budget, 70,000 within; one of
       s += 1; max(1, continue) 1 + 1 + 2 + 160: 63,000 over, 57,000 within */
    EXPECT_EQ(outcome(deep("80000", "continue"), s.table), exceeded);
    EXPECT_EQ(outcome(deep("70000", "continue"), s.table), "70000");
    EXPECT_EQ(outcome(deep("63000", "max(1, continue)"), s.table), exceeded);
    EXPECT_EQ(outcome(deep("57000", "max(1, continue)"), s.table), "57000");
    EXPECT_EQ(outcome(deep("5000", under90), s.table), exceeded);
    EXPECT_EQ(outcome(deep("2000", under90), s.table), "2000");
    std::string breaks = under90;
    breaks.replace(breaks.find("continue"), 8, "break");
    const std::string inner = "for (var k := 0; k < 2; k += 1) { " + breaks + " }";
    EXPECT_EQ(outcome(deep("5000", inner), s.table), exceeded);
    EXPECT_EQ(outcome(deep("2000", inner), s.table), "2000");
    // fmod costs 256: 40,000 remainders run over the budget, 20,000 within (sum of i % 7 by hand)
    EXPECT_EQ(outcome("var s := 0; for (var i := 0; i < 40000; i += 1) { s += i % 7 }; s", s.table), exceeded);
    EXPECT_EQ(outcome("var s := 0; for (var i := 0; i < 20000; i += 1) { s += mod(i, 7) }; s", s.table),
              "59997");
    EXPECT_EQ(refusal("var i := 0; while (i < 3) i += 1;", s.table),
              "math expression 'while' loop needs its body in braces");
    EXPECT_EQ(refusal("var i := 0; for (var k := 0; k < 3; k += 1) i += 1; i", s.table),
              "math expression 'for' loop needs its body in braces");
}

TEST(ExpressionForm, IndicesAndShiftsAsExprtkReadsThem) {
    FaultSymbols s;
    // exprtk truncates an index: one in (-1, 0) reads element 0
    expectExprtksValues({"v[-0.5]", "v[-0.5 * p / 3]", "var u[2] := {4, 5}; u[x - 2.75] + u[-0.99]"}, s.table);
    for (const std::string shift : {"shl", "shr"})
        EXPECT_EQ(refusal(shift + "(x, 2)", s.table), "math expression: '" + shift + "' is not supported");
}

// The validator reads a text in one pass: each definition finds its later writes without a scan.
TEST(ExpressionForm, ManyDefinitionsAreReadInLinearTime) {
    struct NoNames : BoundNames {
        BoundName find(const std::string&) const override { return BoundName(); }
    };
    // n definitions before 60,000 tokens, which a scan per definition would read each time
    const auto readsPerToken = [](std::size_t n) {
        std::string text;
        for (std::size_t i = 0; i < n; ++i)
            text += "var a" + std::to_string(i) + " := 1; ";
        const ValidatedExpression v = validateExpression(text + repeated("a0+", 30000) + "1", NoNames());
        EXPECT_EQ(v.error, "");
        EXPECT_EQ(v.tokens, 5 * n + 60001);
        return double(v.tokenReads) / double(v.tokens);
    };
    // eight times the definitions, as many reads a token (a scan per definition: 400 more)
    const double few = readsPerToken(62), many = readsPerToken(496);
    EXPECT_LT(few, 20.0);
    EXPECT_LT(many, 1.1 * few);
}

TEST(ExpressionForm, ATextTheTokenChecksRefuseLeavesTheNextOnesChecked) {
    Real y = 1.0;
    ExpressionSymbolTable symbols;
    symbols.addVariable("y", y);
    const std::string nullLoop = "math expression 'null' in a loop's condition or step is not supported";
    for (const char* refused : {"2true", "1 + ++y"}) {
        SCOPED_TRACE(refused);
        EXPECT_NE(refusal(refused, symbols), "compiled");
        EXPECT_EQ(refusal("while (null) { 1 }", symbols), nullLoop);
        EXPECT_EQ(refusal("var q[3] := {1, 2, 3}; q[5] := 1; q[0]", symbols).find("compiled"), std::string::npos);
    }
}
