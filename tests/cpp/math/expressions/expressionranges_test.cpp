#include "nearestnumbers.hpp"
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
using selvarant_test::NearestNumbers;
using selvarant_test::failure;

namespace {

    const Real notANumber = std::numeric_limits<Real>::quiet_NaN();

    /* k is declared a whole number from 0, m one in [0, 1000], u a number in
       [0, 1]; x is any number, NaN included. v is a 4-vector of the text, w a
       bound one. */
    struct Symbols {
        Real k = 0.0, m = 0.0, u = 0.0, x = 0.0;
        std::vector<Real> w{10.0, 20.0, 30.0, 40.0};
        ExpressionSymbolTable table;
        Symbols() {
            table.addVariable("k", k);
            table.addVariable("m", m);
            table.addVariable("u", u);
            table.addVariable("x", x);
            table.addVector("w", w);
            EXPECT_TRUE(table.declareRange("K", 0.0, QL_MAX_REAL, true));
            EXPECT_TRUE(table.declareRange("m", 0.0, 1000.0, true));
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
            } else if (name == "k" || name == "m" || name == "u" || name == "x") {
                b.kind = BoundName::Variable;
                b.range.known = name != "x";
                b.range.low = 0.0;
                b.range.high = name == "k" ? QL_MAX_REAL : name == "m" ? 1000.0 : 1.0;
                b.range.whole = name == "k" || name == "m";
            }
            return b;
        }
    };

    // the value a text gives as it compiles and runs, or why it fails
    std::string outcome(const std::string& text, const ExpressionSymbolTable& table) {
        std::ostringstream value;
        const std::string failed = failure([&] {
            CompiledExpression e;
            std::string error;
            QL_REQUIRE(e.compile(text, table, error), error);
            value << e.value();
        });
        return failed == "no failure" ? value.str() : failed;
    }

    // whether the compiled text keeps a check of its own: an index or loop check
    bool checkedText(const std::string& text) {
        const ValidatedExpression v = validateExpression(text, Names());
        EXPECT_EQ(v.error, "") << text;
        return v.text.find(checkedIndexName) != std::string::npos ||
               v.text.find(loopStepName) != std::string::npos;
    }

    CompiledExpression compiled(const std::string& text, const ExpressionSymbolTable& table, bool checks) {
        CompiledExpression e;
        std::string error;
        const bool done = checks ? e.compile(text, table, error) : e.compileUnchecked(text, table, error);
        EXPECT_TRUE(done) << text << ": " << error;
        return e;
    }

    Real evaluate(const std::string& text, const ExpressionSymbolTable& table, bool checks) {
        return compiled(text, table, checks).value();
    }

    const Real ks[] = {0.0, 1.0, 2.0, 3.0, 4.0, 7.0, 1e6 + 3.0, 9007199254740992.0, 1e300, QL_MAX_REAL};
    const Real ms[] = {0.0, 1.0, 2.0, 3.0, 998.0, 999.0, 1000.0};
    const Real us[] = {0.0, 0.25, 0.5, 0.999, 1.0};

    // calls f at every corner of the declared ranges, and between them
    void overRanges(Symbols& s, const std::function<void()>& f) {
        for (Real k : ks) {
            for (Real m : ms) {
                for (Real u : us) {
                    s.k = k;
                    s.m = m;
                    s.u = u;
                    f();
                }
            }
        }
    }

    // turns the checks of proofs on for a scope
    struct CheckingProofs {
        CheckingProofs() : was(CompiledExpression::checkProofs(true)) {}
        ~CheckingProofs() { CompiledExpression::checkProofs(was); }
        bool was;
    };

}

TEST(ExpressionRanges, IndicesProvenInsideTheirVectorRunUnchecked) {
    Symbols s;
    /* exprtk's % is fmod; a whole number's remainder by 4 is at most 3. Sums
       and products of whole numbers under 2^53 are exact however exprtk
       groups them. */
    for (const std::string index : {
             "k % 4", "(m + 1) % 4", "3 - k % 4", "abs(k % 4 - 3)", "min(k, 3)", "max(0, min(k, 3))",
             "clamp(0, m - 2, 3)", "clamp(0, m * 1000 - 999000, 3)", "((m % 2) + 1) + 1",
             "((m % 2) * 3) * 1", "(k % 2) * 1 + (k % 2) * 2", "(k % 2) * 1 + (k % 2) * 1 + 1", "max(m - 997, 0)",
             "trunc(k % 4)", "floor(k % 4)", "round(k % 4)", "(u > 0.5 ? 1 : 2)", "if (k > 2, 3, u)",
             "(k < 3) + 2", "-(-(k % 4))", "(k % 2) * (k % 2 + 2)", "min(u, 3)", "abs(-u)"}) {
        SCOPED_TRACE(index);
        const std::string text = "var v[4] := {1, 2, 3, 4}; v[" + index + "] + w[" + index + "]";
        EXPECT_FALSE(checkedText(text));
        // the proof holds over the declared ranges, and the value is exprtk's
        const CompiledExpression alone = compiled(index, s.table, false), engine = compiled(text, s.table, true),
                                 reference = compiled(text, s.table, false);
        overRanges(s, [&] {
            const Real i = alone.value();
            ASSERT_TRUE(i >= 0.0 && i < 4.0) << "k = " << s.k << ", m = " << s.m << ", u = " << s.u << ": " << i;
            EXPECT_EQ(engine.value(), reference.value());
        });
    }
}

/* Where exprtk may compute another value than the one written, the index is
   checked: exprtk regroups sums and products of constants (here
   (i + 0.7619...) + 0.2380... is i + 1 in exprtk, and floor makes the last bit
   a unit), and a sum or product beyond 2^53 rounds. */
TEST(ExpressionRanges, IndicesExprtkMayComputeOtherwiseAreChecked) {
    Symbols s;
    for (const std::string index : {
             "floor((m % 3 + 0.761925427594386) + 0.2380745724056138)", "(k + 1) % 4",
             "clamp(0, k - 2, 3)", "u * 3", "floor(u * 3.99)", "round(u * 3)", "ceil(u * 2) + 1",
             "(k % 4) * u", "floor(u)", "(m % 2) * 0.5 * 4", "(m % 4) / 1", "floor(m % 4 + 0.5)",
             "((m % 2) * 4503599627370496) * 2 - 9007199254740990", "min(k * 1, 3)", "abs(k - 1e300) * 0"}) {
        SCOPED_TRACE(index);
        const std::string text = "var v[4] := {1, 2, 3, 4}; v[" + index + "]";
        EXPECT_TRUE(checkedText(text));
        const CompiledExpression alone = compiled(index, s.table, false), engine = compiled(text, s.table, true),
                                 reference = compiled(text, s.table, false);
        overRanges(s, [&] {
            const Real i = alone.value();
            if (i > -1.0 && i < 4.0)
                EXPECT_EQ(engine.value(), reference.value());
            else
                EXPECT_NE(failure([&] { engine.value(); }).find("out of range for vector 'v' of size 4"),
                          std::string::npos) << i;
        });
    }
}

/* A number is the double nearest to it, as strtod reads it, where exprtk's
   parser reads 0.9999999999999999 as 1, 2.99999999999999999999999 as
   3.0000000000000004 and 10 written with 309 zeros and an exponent as inf,
   and refuses the denormals; one beyond the largest double is refused. The
   proofs read the same numbers. */
TEST(ExpressionRanges, NumbersAreTheNearestDoubles) {
    Symbols s;
    s.x = 3.0;
    const std::string ten = "1" + std::string(309, '0') + "e-308";
    struct Case { std::string text, outcome; };
    const Case cases[] = {
        {"var v[4] := {5, 6, 7, 8}; v[(0.9999999999999999 < 1) ? 0 : x * 1e8]", "5"},
        {"var v[3] := {1, 2, 3}; for (var i := 0; i < 2.99999999999999999999999; i += 1) { v[i] := 7 }; sum(v)",
         "21"},
        {"var v[5]; for (var i := 2.99999999999999999999999; i > 0; i -= 1) { v[(i - 1) * 2] := 7 }; sum(v)",
         "21"},
        {"var s := 0; for (var i := 0; i < " + ten + "; i += 1) { s += 1 }; s", "10"},
        {"var v[2.99999999999999999999999]; v[]", "3"},
        {"0.9999999999999999 == 1", "0"},
        {ten + " > 1e308", "0"},
        {"4.9e-324 / 2 ^ -1074", "1"},
        {"1.8e308", "math expression number '1.8e308' is beyond the largest double"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(outcome(c.text, s.table), c.outcome);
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
             "for (var i := 1; i <= 7; i += 2) { s += w[(i - 1) % 4] }",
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
    // a write of the counter its tokens do not show is refused: the loop would run forever
    for (const std::string loop : {"for (var i := 0; i < 4; i += 1) { (i) -= 1 }",
                                   "var i := 0; while (i < 4) { s += 1; -(-i) -= 1; i += 1 }",
                                   "var i := 0; while (i < 4) { s += 1; (((i))) *= 0; i += 1 }"}) {
        const std::string text = sum + loop + "; s";
        SCOPED_TRACE(text);
        CompiledExpression e;
        std::string error;
        EXPECT_FALSE(e.compile(text, s.table, error));
        EXPECT_EQ(error, "math expression writes the counter 'i' of a counted loop in a form that is not supported");
    }
    // a continue skips the step: the loop is charged by iteration and stops
    const std::string skipping = "var b[1e5]; var i := 0; while (i < 4) { b += 1; if (i > 1) continue; i += 1 }";
    EXPECT_TRUE(checkedText(skipping));
    CompiledExpression e;
    std::string error;
    ASSERT_TRUE(e.compile(skipping, s.table, error)) << error;
    EXPECT_EQ(failure([&] { e.value(); }), "math expression exceeded 10000000 operations");
}

/* A name set once to a whole number by a statement of its own, and written by
   nothing after, holds it wherever it is read: its indices need no check. */
TEST(ExpressionRanges, NamesSetOnceToAWholeNumberIndexUnchecked) {
    Symbols s;
    s.x = 2.0;
    struct Case { std::string text; bool checked; std::string outcome; };
    const Case cases[] = {
        {"var n := 1; w[n] + w[n + 1]", false, "50"},
        {"var n := 3; var v[4] := {1, 2, 3, 4}; var s := 0; "
         "for (var i := 0; i < 1; i += 1) { var b := 1; s := v[n - b] + v[n - k % 4] }; s", false, "7"},
        {"var s := 0; for (var i := 0; i < 2; i += 1) { var n := 2; s += w[n + i] }; s", false, "70"},
        // written after, or set otherwise: checked
        {"var n := 1; n += 3; w[n]", true, "math expression: index 4 out of range for vector 'w' of size 4"},
        {"var n := 1; if (x > 1) { n *= 4 }; w[n]", true,
         "math expression: index 4 out of range for vector 'w' of size 4"},
        {"var n := 1; var m2 := 5; n <=> m2; w[n]", true,
         "math expression: index 5 out of range for vector 'w' of size 4"},
        {"var n := 0.5; w[n * 8]", true, "math expression: index 4 out of range for vector 'w' of size 4"},
        {"var n := x; w[n * 2]", true, "math expression: index 4 out of range for vector 'w' of size 4"},
        // a write its tokens do not show is refused
        {"var n := 1; (n) += 3; w[n]", false,
         "math expression writes 'n', set once to a number, in a form that is not supported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const ValidatedExpression v = validateExpression(c.text, Names());
        EXPECT_EQ(v.text.find(checkedIndexName) != std::string::npos, c.checked) << v.text;
        EXPECT_EQ(outcome(c.text, s.table), c.outcome);
    }
}

/* Where proofs are checked, an index the validator proves inside its vector
   (or leaves to exprtk as a constant) and a loop it charges whole are
   checked as they run, and a wrong proof stops the process: here a declared
   range the value leaves. (A vector's definition ends in a second `;`:
   exprtk takes the first.) */
TEST(ExpressionRanges, ProofsAreCheckedWhereAsked) {
    const std::string indices = "var v[4]; v[k % 4] + v[2] + v[x]";
    EXPECT_EQ(validateExpression(indices, Names()).text,
              "var v[4];; v[k % 4] + v[2] + v[selvarant_index_((x), 4, 0)]");
    // exprtk checks a constant index as it compiles
    EXPECT_EQ(validateExpression(indices, Names(), true).text,
              "var v[4];; v[selvarant_proven_((k % 4), 4, 0)] + v[2] + v[selvarant_index_((x), 4, 0)]");
    EXPECT_EQ(validateExpression(indices, Names(), false, true).text,
              "var v[4];; v[k % 4] + v[selvarant_index_((2), 4, 0)] + v[selvarant_index_((x), 4, 0)]");
    const std::string loops = "var s := 0; for (var i := 0; i < 4; i += 1) { s += i }; "
                              "var n := 3; while (n > 0) { s += n; n -= 1 }; s";
    const ValidatedExpression counted = validateExpression(loops, Names(), true);
    for (const std::string check : {"selvarant_entry_(0, 0)", "selvarant_counted_(0, ( i < 4))",
                                    "selvarant_entry_(1, 3)", "selvarant_counted_(1, (n > 0))"})
        EXPECT_NE(counted.text.find(check), std::string::npos) << check << " in " << counted.text;
    EXPECT_EQ(counted.countedLoops, (std::vector<Real>{5.0, 4.0}));
    EXPECT_TRUE(validateExpression(loops, Names()).countedLoops.empty());

    Symbols s;
    CheckingProofs checking;
    EXPECT_EQ(evaluate(loops, s.table, true), 12.0);
    CompiledExpression e;
    std::string error;
    ASSERT_TRUE(e.compile("var v[4] := {1, 2, 3, 4}; v[u] + w[u]", s.table, error)) << error;
    s.u = 1.0;
    EXPECT_EQ(e.value(), 22.0);
    s.u = 7.0;
    EXPECT_DEATH(e.value(), "math expression: a proof failed: index 7 of vector 'v' of size 4 was proven inside it");
}

/* Random index texts over k, m, u and x, with numbers exprtk's parser reads
   otherwise than the nearest double and sums and products exprtk regroups:
   wherever the validator proves an index inside its vector, exprtk alone
   (given the nearest doubles, as the engine reads them) computes it inside
   at the declared extremes and between them, and the engine, checking its
   proofs as it runs, agrees. */
TEST(ExpressionRanges, ProofsHoldForRandomIndices) {
    Symbols s;
    // exprtk alone reads them as the engine does: the nearest double
    static const std::vector<std::string> rounded = {
        "0.9999999999999999", "2.99999999999999999999999", "0.761925427594386", "0.2380745724056138",
        "9007199254740993", "1" + std::string(309, '0') + "e-308"};
    const NearestNumbers nearest(s.table, rounded);
    CheckingProofs checking;
    std::mt19937 rng(25);
    const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    std::function<std::string(int)> term = [&](int depth) -> std::string {
        static const std::string atoms[] = {
            "k", "u", "x", "0", "1", "2", "3", "4", "0.5", "1e300", "k", "m", "m", "100000",
            rounded[0], rounded[1], rounded[2], rounded[3], rounded[4], "4503599627370496", rounded[5]};
        static const char* const unary[] = {"-", "abs", "floor", "ceil", "round", "trunc"};
        static const char* const binary[] = {" + ", " - ", " * ", " % ", " < ", " >= "};
        if (depth > 3 || pick(4) == 0)
            return atoms[pick(21)];
        switch (pick(6)) {
          case 0: return std::string(unary[pick(6)]) + "(" + term(depth + 1) + ")";
          case 1: return "(" + term(depth + 1) + binary[pick(6)] + term(depth + 1) + ")";
          case 2: return std::string(pick(2) ? "min(" : "max(") + term(depth + 1) + ", " + term(depth + 1) + ")";
          case 3: return "clamp(" + term(depth + 1) + ", " + term(depth + 1) + ", " + term(depth + 1) + ")";
          case 4: return "(" + term(depth + 1) + " > 1 ? " + term(depth + 1) + " : " + term(depth + 1) + ")";
          // a sum or product of three, which exprtk may regroup
          default: {
            const char* op = binary[pick(3)];
            return "((" + term(depth + 1) + op + term(depth + 1) + ")" + op + term(depth + 1) + ")";
          }
        }
    };
    int proven = 0;
    for (int n = 0; n < 4000; ++n) {
        const std::string index = term(0), text = "var v[4]; v[" + index + "]";
        const ValidatedExpression v = validateExpression(text, Names());
        // exprtk alone is undefined where a conversion needs its guard
        if (!v.error.empty() || v.text.find(checkedIndexName) != std::string::npos ||
            v.text.find(wholeArgumentName) != std::string::npos)
            continue;
        ++proven;
        CompiledExpression alone, engine;
        std::string error;
        ASSERT_TRUE(alone.compileUnchecked(nearest(index), s.table, error)) << index << ": " << error;
        ASSERT_TRUE(engine.compile(text, s.table, error)) << text << ": " << error;
        overRanges(s, [&] {
            for (Real x : {-1e300, -2.5, 0.0, 3.5, notANumber}) {
                s.x = x;
                const Real i = alone.value();    // exprtk reads the element i truncates to
                ASSERT_TRUE(i > -1.0 && i < 4.0) << index << " at k = " << s.k << ", m = " << s.m
                                                 << ", u = " << s.u << ", x = " << x << ": " << i;
                engine.value();
            }
        });
    }
    EXPECT_GE(proven, 300);
}

/* exprtk converts the argument of trunc and frac to a long long, roundn's
   places to an int once floored and root's degree to a std::size_t unless
   negative, unchecked (undefined beyond them: trunc(1e19) reads -9.2e18,
   root(8, 1e300) reads 1): a constant beyond is refused, an argument not
   known to fit is checked when it runs, one known to fit runs as exprtk has
   it. */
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
        {"roundn(1.23456, x)", -2147483648.5, true,
         "math expression: -2.14748e+09 is outside the numbers roundn converts (argument 2)"},
        {"roundn(1.23456, x)", -2147483647.5, true, "1"},
        {"root(8, x)", 3.0, true, "2"},
        {"root(8, x)", 3.9, true, "2"},
        {"root(8, x)", -1e300, true, "nan"},        // exprtk gives NaN before it converts
        {"root(8, x)", 1e300, true, refused + "root converts (argument 2)"},
        {"root(8, x)", 18446744073709549568.0, true, "1"},
        {"root(8, x)", 18446744073709551616.0, true,
         "math expression: 1.84467e+19 is outside the numbers root converts (argument 2)"},
        {"root(8, x)", notANumber, true, "math expression: nan is outside the numbers root converts (argument 2)"},
        {"root(x, 3)", 1e300, false, "1e+100"},
        {"root(8, 1e300)", 0.0, false, refused + "root converts (argument 2)"},
        {"root(8, k % 4 + 2)", 0.0, false, "2.82843"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const ValidatedExpression v = validateExpression(c.text, Names());
        EXPECT_EQ(v.text.find(wholeArgumentName) != std::string::npos, c.guarded);
        s.x = c.x;
        EXPECT_EQ(outcome(c.text, s.table), c.outcome);
    }
}
