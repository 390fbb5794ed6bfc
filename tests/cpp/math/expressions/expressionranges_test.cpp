#include <selvarant/math/expressions/exprtkexpression.hpp>
#include "../../failure.hpp"
#include <ql/errors.hpp>
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <functional>
#include <random>
#include <sstream>

using namespace QuantLib;
using selvarant_test::failure;

namespace {

    const Real notANumber = std::numeric_limits<Real>::quiet_NaN();

    /* k is declared a whole number from 0, u a number in [0, 1]; x is any
       number, NaN included. v is a 4-vector of the text, w a bound one. */
    struct Symbols {
        Real k = 0.0, u = 0.0, x = 0.0;
        std::vector<Real> w{10.0, 20.0, 30.0, 40.0};
        ExpressionSymbolTable table;
        Symbols() {
            table.addVariable("k", k);
            table.addVariable("u", u);
            table.addVariable("x", x);
            table.addVector("w", w);
            EXPECT_TRUE(table.declareRange("K", 0.0, QL_MAX_REAL, true));
            EXPECT_TRUE(table.declareRange("u", 0.0, 1.0, false));
            EXPECT_FALSE(table.declareRange("w", 0.0, 1.0, false));
            EXPECT_FALSE(table.declareRange("y", 0.0, 1.0, false));
        }
    };

    // the names of Symbols, as the validator reads them
    struct Names : BoundNames {
        BoundName find(const std::string& name) const override {
            BoundName b;
            if (name == "w") {
                b.kind = BoundName::Vector;
                b.value = 4.0;
            } else if (name == "k" || name == "u" || name == "x") {
                b.kind = BoundName::Variable;
                b.range.known = name != "x";
                b.range.low = 0.0;
                b.range.high = name == "k" ? QL_MAX_REAL : 1.0;
                b.range.whole = name == "k";
            }
            return b;
        }
    };

    // whether the compiled text keeps a check of its own: an index or loop check
    bool checkedText(const std::string& text) {
        const ValidatedExpression v = validateExpression(text, Names());
        EXPECT_EQ(v.error, "") << text;
        return v.text.find(checkedIndexName) != std::string::npos ||
               v.text.find(loopStepName) != std::string::npos;
    }

    Real evaluate(const std::string& text, const ExpressionSymbolTable& table, bool checks) {
        CompiledExpression e;
        std::string error;
        const bool compiled = checks ? e.compile(text, table, error) : e.compileUnchecked(text, table, error);
        EXPECT_TRUE(compiled) << text << ": " << error;
        return e.value();
    }

    const Real ks[] = {0.0, 1.0, 2.0, 3.0, 4.0, 7.0, 1e6 + 3.0, 9007199254740992.0, 1e300, QL_MAX_REAL};
    const Real us[] = {0.0, 0.25, 0.5, 0.999, 1.0};

}

TEST(ExpressionRanges, IndicesProvenInsideTheirVectorRunUnchecked) {
    Symbols s;
    // exprtk's % is fmod; a whole number's remainder by 4 is at most 3
    for (const std::string index : {
             "k % 4", "(k + 1) % 4", "3 - k % 4", "abs(k % 4 - 3)", "min(k, 3)", "max(0, min(k, 3))",
             "clamp(0, k - 2, 3)", "u * 3", "floor(u * 3.99)", "round(u * 3)", "ceil(u * 2) + 1",
             "trunc(k % 4)", "(u > 0.5 ? 1 : 2)", "if (k > 2, 3, u)", "(k < 3) + 2", "-(-(k % 4))",
             "(k % 4) * u", "(k % 2) * (k % 2 + 2)"}) {
        SCOPED_TRACE(index);
        const std::string text = "var v[4] := {1, 2, 3, 4}; v[" + index + "] + w[" + index + "]";
        EXPECT_FALSE(checkedText(text));
        // the proof holds over the declared ranges, and the value is exprtk's
        for (Real k : ks) {
            for (Real u : us) {
                s.k = k;
                s.u = u;
                const Real i = evaluate(index, s.table, false);
                ASSERT_TRUE(i >= 0.0 && i < 4.0) << "k = " << k << ", u = " << u << ": " << i;
                EXPECT_EQ(evaluate(text, s.table, true), evaluate(text, s.table, false));
            }
        }
    }
}

TEST(ExpressionRanges, UnprovenIndicesAreStillChecked) {
    Symbols s;
    struct Case { std::string index; Real k, u, x; std::string index_value; };
    const Case cases[] = {
        {"x % 4", 0.0, 0.0, -1.0, "-1"},            // fmod keeps the sign of x
        {"k % 5", 4.0, 0.0, 0.0, "4"},
        {"(k * 2) % 4", 1e308, 0.0, 0.0, "nan"},      // k * 2 overflows, fmod(inf, 4) is NaN
        {"u * 4", 0.0, 1.0, 0.0, "4"},
        {"clamp(0, x, 3)", 0.0, 0.0, notANumber, "nan"},     // clamp passes NaN through
        {"k / 2", 8.0, 0.0, 0.0, "4"},
        {"k % u", 5.0, 0.0, 0.0, "nan"},
        {"k - 1", 0.0, 0.0, 0.0, "-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        const std::string text = "var v[4] := {1, 2, 3, 4}; v[" + c.index + "]";
        EXPECT_TRUE(checkedText(text));
        CompiledExpression e;
        std::string error;
        ASSERT_TRUE(e.compile(text, s.table, error)) << error;
        s.k = c.k;
        s.u = c.u;
        s.x = c.x;
        std::string message = failure([&] { e.value(); });
        if (message.find("-nan") != std::string::npos)
            message.erase(message.find("-nan"), 1);     // the sign of a NaN is the platform's
        EXPECT_EQ(message, "math expression: index " + c.index_value + " out of range for vector 'v' of size 4");
    }
}

TEST(ExpressionRanges, CountedLoopsAreChargedWholeAndTheirCountersIndexUnchecked) {
    Symbols s;
    s.x = 2.0;
    const std::string sum = "var s := 0; ";
    for (const std::string loop : {
             "for (var i := 0; i < 4; i += 1) { s += v[i] }",
             "for (var i := 3; i >= 0; i -= 1) { s += v[i] * i }",
             "for (var i := 1; i <= 7; i += 2) { s += w[(i - 1) * 0.5] }",
             "var i := 0; while (i < 4) { s += v[i]; i += 1 }",
             "var i := 0; while (i < 4) { s += v[i]; i += 1; }",
             "var i := 6; while (i > 2) { s += w[i - 3] + x; if (s > 1e9) break; i -= 2 }",
             "var i := 0; while (i <= 3) { if (x > 1) { s += v[i] } else s -= 1; i += 1 }",
             "var i := 0; while (i < 4) { var j := 0; while (j < 3) { s += v[i] * w[j]; j += 1 }; i += 1 }"}) {
        const std::string text = "var v[4] := {1, 2, 3, 4}; " + sum + loop + "; s";
        EXPECT_FALSE(checkedText(text)) << text;
        EXPECT_EQ(evaluate(text, s.table, true), evaluate(text, s.table, false)) << text;
    }
    // loops whose count the text does not fix keep their checks, and still fail out of range
    struct Case { std::string loop, message; };
    const Case cases[] = {
        {"var i := 0; i := 5; while (i < 6) { s += v[i]; i += 1 }", "index 5"},
        {"var i := 0; while (i < 5) { s += v[i]; i += 1 }", "index 4"},
        {"var i := 0; while (i < 4) { i += 4; s += v[i]; i += 1 }", "index 4"},
        {"var i := 0; while (i < 4) { s += v[i]; i -= x }", "index -10"},
        {"var i := 0; while (i < 4) { s += v[i * 2]; i += 1 }", "index 4"},
        // the definition runs once, before the loop around the while loop
        {"var i := 0; for (var j := 0; j < 2; j += 1) { while (i < 4) { s += v[i]; i += 1 }; i := -1 }",
         "index -1"},
        {"var i := 0; while (i < 4) { if (x > 9) { i += 9 }; s += v[i]; i += 1 }", "index 9"},
    };
    s.x = 10.0;
    for (const Case& c : cases) {
        const std::string text = "var v[4] := {1, 2, 3, 4}; " + sum + c.loop + "; s";
        SCOPED_TRACE(text);
        EXPECT_TRUE(checkedText(text));
        CompiledExpression e;
        std::string error;
        ASSERT_TRUE(e.compile(text, s.table, error)) << error;
        EXPECT_EQ(failure([&] { e.value(); }),
                  "math expression: " + c.message + " out of range for vector 'v' of size 4");
    }
    // a continue skips the step: the loop is charged by iteration and stops
    const std::string skipping = "var b[1e5]; var i := 0; while (i < 4) { b += 1; if (i > 1) continue; i += 1 }";
    EXPECT_TRUE(checkedText(skipping));
    CompiledExpression e;
    std::string error;
    ASSERT_TRUE(e.compile(skipping, s.table, error)) << error;
    EXPECT_EQ(failure([&] { e.value(); }), "math expression exceeded 10000000 operations");
}

/* Random index texts over k, u and x: wherever the validator proves an index
   inside its vector, exprtk alone computes it inside at the declared extremes
   and between them. */
TEST(ExpressionRanges, ProofsHoldForRandomIndices) {
    Symbols s;
    std::mt19937 rng(25);
    const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    std::function<std::string(int)> term = [&](int depth) -> std::string {
        static const char* const atoms[] = {"k", "u", "x", "0", "1", "2", "3", "4", "0.5", "1e300", "k"};
        static const char* const unary[] = {"-", "abs", "floor", "ceil", "round", "trunc"};
        static const char* const binary[] = {" + ", " - ", " * ", " % ", " < ", " >= "};
        if (depth > 3 || pick(4) == 0)
            return atoms[pick(11)];
        switch (pick(5)) {
          case 0: return std::string(unary[pick(6)]) + "(" + term(depth + 1) + ")";
          case 1: return "(" + term(depth + 1) + binary[pick(6)] + term(depth + 1) + ")";
          case 2: return std::string(pick(2) ? "min(" : "max(") + term(depth + 1) + ", " + term(depth + 1) + ")";
          case 3: return "clamp(" + term(depth + 1) + ", " + term(depth + 1) + ", " + term(depth + 1) + ")";
          default: return "(" + term(depth + 1) + " > 1 ? " + term(depth + 1) + " : " + term(depth + 1) + ")";
        }
    };
    int proven = 0;
    for (int n = 0; n < 3000; ++n) {
        const std::string index = term(0), text = "var v[4]; v[" + index + "]";
        const ValidatedExpression v = validateExpression(text, Names());
        // exprtk alone is undefined where a conversion needs its guard
        if (!v.error.empty() || v.text.find(checkedIndexName) != std::string::npos ||
            v.text.find(wholeArgumentName) != std::string::npos)
            continue;
        ++proven;
        CompiledExpression e;
        std::string error;
        ASSERT_TRUE(e.compileUnchecked(index, s.table, error)) << index << ": " << error;
        for (Real k : ks) {
            for (Real u : us) {
                s.k = k;
                s.u = u;
                for (Real x : {-1e300, -2.5, 0.0, 3.5, notANumber}) {
                    s.x = x;
                    const Real i = e.value();
                    ASSERT_TRUE(i >= 0.0 && i < 4.0)
                        << index << " at k = " << k << ", u = " << u << ", x = " << x << ": " << i;
                }
            }
        }
    }
    EXPECT_GE(proven, 300);
}

/* exprtk converts the argument of trunc and frac to a long long and roundn's
   places to an int unchecked (undefined beyond them: trunc(1e19) reads
   -9.2e18): a constant beyond is refused, an argument not known to fit is
   checked when it runs, one known to fit runs as exprtk has it. */
TEST(ExpressionRanges, ConversionsToIntegersAreGuarded) {
    Symbols s;
    const std::string refused = "math expression: 1e+300 is outside the numbers ";
    const struct Case {
        const char* text;
        Real x;
        bool guarded;
        std::string outcome;    // the value, or the error
    } cases[] = {
        {"trunc(x)", 2.5, true, "2"},
        {"trunc(x)", -2.5, true, "-2"},
        {"trunc(x)", 1e300, true, refused + "trunc converts (argument 1)"},
        {"trunc(x)", -9223372036854775808.0, true, "-9.22337e+18"},
        {"trunc(x)", notANumber, true, "math expression: nan is outside the numbers trunc converts (argument 1)"},
        {"frac(x)", 1e300, true, refused + "frac converts (argument 1)"},
        {"frac(x)", 2.5, true, "0.5"},
        {"roundn(1.23456, x)", 2.0, true, "1.23"},
        {"roundn(1.23456, x)", 1e300, true, refused + "roundn converts (argument 2)"},
        {"roundn(x, 2)", 1e300, false, "1e+300"},
        {"trunc(k % 4) + trunc(u)", 0.0, false, "0"},
        {"trunc(1e300)", 0.0, false, refused + "trunc converts (argument 1)"},
        {"frac(-1e300)", 0.0, false, "math expression: -1e+300 is outside the numbers frac converts (argument 1)"},
        {"roundn(2, 1e300)", 0.0, false, refused + "roundn converts (argument 2)"},
        {"var v[2]; trunc(v)", 0.0, false, "math expression function 'trunc' does not take a vector"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const ValidatedExpression v = validateExpression(c.text, Names());
        EXPECT_EQ(v.text.find(wholeArgumentName) != std::string::npos, c.guarded);
        s.x = c.x;
        std::ostringstream value;
        const std::string failed = failure([&] {
            CompiledExpression e;
            std::string error;
            QL_REQUIRE(e.compile(c.text, s.table, error), error);
            value << e.value();
        });
        EXPECT_EQ(failed == "no failure" ? value.str() : failed, c.outcome);
    }
}
