#include "nearestnumbers.hpp"
#include <selvarant/math/expressions/exprtkexpression.hpp>
#include <gtest/gtest.h>
#include <cmath>
#include <cstdlib>
#include <random>

using namespace QuantLib;
using selvarant_test::NearestNumbers;

namespace {

    // numbers exprtk's parser reads otherwise than the nearest double, and their neighbours
    const std::vector<std::string> roundedNumbers = {
        "0.9999999999999999", "2.99999999999999999999999", "0.761925427594386", "0.2380745724056138",
        "1.0000000000000002", "299999999999999999999999e-23", "0.30000000000000004", "9007199254740993"};

    /* Random valid texts with vectors, loops, break and continue, computed
       indices and conditions; every loop ends within a few iterations and
       every index stays in its vector, so exprtk alone gives each its value.
       t is a whole number from 0 and u a number in [0, 1] by declaration,
       so that some indices are proven in range and left unchecked; x has no
       declared range. Hostile texts add numbers exprtk's parser rounds
       otherwise than the nearest double (exprtk alone is given the nearest,
       as the engine reads them), sums and products exprtk regroups, and
       loops bounded by such numbers. */
    class Programs {
      public:
        Programs(unsigned seed, bool hostile) : rng_(seed), hostile_(hostile) {}

        std::string operator()() {
            fresh_ = 0;
            vectors_ = {{"w", 3}};
            std::string text = "var a := " + number() + "; var b := " + number() + "; var c := 0; ";
            const int n1 = 2 + pick(4), n2 = 1 + pick(5);
            text += "var v1[" + std::to_string(n1) + "] := {" + number() + ", " + number() + "}; ";
            text += "var v2[" + std::to_string(n2) + "]; ";
            vectors_.push_back({"v1", n1});
            vectors_.push_back({"v2", n2});
            for (int i = 0, n = 2 + pick(4); i < n; ++i)
                text += statement(0, false) + "; ";
            return text + "a + b * 0.5 + c - sum(v1) + v2[" + std::to_string(n2 - 1) + "]";
        }

      private:
        int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

        std::string number() {
            static const char* const numbers[] = {"0", "1", "2", "0.5", "3.25", "-1.5", "7", "1e-3"};
            return hostile_ && pick(3) == 0 ? roundedOtherwise() : numbers[pick(8)];
        }

        std::string roundedOtherwise() { return roundedNumbers[std::size_t(pick(8))]; }

        // a whole number, perhaps written so that exprtk reads it otherwise
        std::string bound(const std::string& whole) {
            if (!hostile_ || pick(2))
                return whole;
            switch (pick(3)) {
              case 0: return "(" + whole + " - 0.0000000000000001)";
              case 1: return whole + ".00000000000000000000001";
              default: return "(" + whole + " - 1 + 0.9999999999999999)";
            }
        }

        std::string name() {
            static const char* const names[] = {"a", "b", "c", "x", "k"};
            return names[pick(5)];
        }

        // w is bound, read only; v1 and v2 are the text's own
        std::pair<std::string, int> vector(bool own = false) {
            return own ? vectors_[1 + pick(2)] : vectors_[pick(int(vectors_.size()))];
        }

        std::string element(int depth, bool own = false) {
            const auto v = vector(own);
            const std::string last = std::to_string(v.second - 1);
            const std::string size = std::to_string(v.second);
            const std::string c = hostile_ ? number() : "1";
            switch (pick(hostile_ ? 13 : 9)) {
              case 0: return v.first + "[" + std::to_string(pick(v.second)) + "]";
              case 1: return v.first + "[clamp(0, " + scalar(depth + 1) + ", " + last + ")]";
              case 2: return v.first + "[t % " + size + "]";
              case 3: return v.first + "[(t + 1) % " + size + " * u]";
              case 4: return v.first + "[abs(" + scalar(depth + 1) + ") % " + size + "]";
              // x has no declared range
              case 5: return v.first + (pick(2) ? "[x * 0]" : "[(x - 1.5) * " + last + "]");
              case 6: return v.first + "[abs(x * " + std::to_string(pick(5)) + ") % " + size + "]";
              case 7: return v.first + "[min(x, " + last + ") * (x > 0)]";
              // regrouped by exprtk
              case 9: return v.first + "[((t + " + c + ") + " + number() + ") % " + size + "]";
              case 10: return v.first + "[abs(((x * " + c + ") * " + number() + ") % " + size + ")]";
              case 11:
                return v.first + "[abs(floor((t % " + size + " + " + number() + ") + " + number() + ") % " + size + ")]";
              case 12:
                return v.first + "[abs(" + c + " * (t % " + size + ") - " + c + " * u) % " + size + "]";
              default: return v.first + "[" + last + " - clamp(0, abs(" + scalar(depth + 1) + "), " + last + ")]";
            }
        }

        // an element at a loop's counter, which may run beyond the vector
        std::string counted(const std::string& counter) {
            const auto v = vector();
            return "c += " + v.first + "[" + counter + " % " + std::to_string(v.second) + "]; ";
        }

        std::string scalar(int depth) {
            if (depth > 3)
                return pick(2) ? number() : name();
            static const char* const ops[] = {" + ", " - ", " * ", " == ", " < ", " >= ", " and ", " or "};
            switch (pick(14)) {
              case 0: return number();
              case 1: return name();
              case 2: return element(depth);
              case 3: return "-(-(" + element(depth) + "))";
              case 4: return "(" + scalar(depth + 1) + ops[pick(8)] + scalar(depth + 1) + ")";
              case 5: return "(" + scalar(depth + 1) + " / (abs(" + scalar(depth + 1) + ") + 1))";
              case 13: return "-(" + scalar(depth + 1) + ")";
              case 6: return "min(" + scalar(depth + 1) + ", " + scalar(depth + 1) + ")";
              case 7: return "sum(" + vector().first + ")";
              case 8: return "sum(" + vector().first + " * 2 + " + vector().first + ")";
              case 9: return "(" + scalar(depth + 1) + " ? " + scalar(depth + 1) + " : " + scalar(depth + 1) + ")";
              case 10: return "if (" + scalar(depth + 1) + ", " + scalar(depth + 1) + ", " + scalar(depth + 1) + ")";
              default: return vector().first + "[]";
            }
        }

        std::string statements(int depth, bool inLoop) {
            std::string text;
            for (int i = 0, n = 1 + pick(3); i < n; ++i)
                text += statement(depth + 1, inLoop) + "; ";
            return text;
        }

        std::string block(int depth, bool inLoop) { return "{ " + statements(depth, inLoop) + "}"; }

        std::string statement(int depth, bool inLoop) {
            const std::string k = std::to_string(1 + pick(4));
            const std::string id = std::to_string(fresh_++);
            switch (depth > 2 ? pick(4) : pick(13)) {
              case 0: return "a := " + scalar(0);
              case 1: return "c += " + scalar(0);
              case 2: return element(0, true) + " := " + scalar(0);
              case 3:
                if (inLoop)
                    return "if (" + scalar(1) + ") " + (pick(2) ? "break" : "continue");
                return "b -= " + scalar(0);
              case 4:
                return "for (var i" + id + " := 0; i" + id + " < " + bound(k) + "; i" + id + " += 1) " +
                       block(depth, true);
              case 5:
                return "var n" + id + " := 0; while (n" + id + " < " + k + ") { n" + id + " += 1; " +
                       statements(depth, true) + "}";
              case 6:
                return "var r" + id + " := 0; repeat r" + id + " += 1; " + statement(depth + 1, true) +
                       "; until (r" + id + " >= " + k + ")";
              case 7:
                return "if (" + scalar(0) + ") " + block(depth, inLoop) + " else " + block(depth, inLoop);
              case 8: return "v2 := v1 * 0.5 + " + scalar(1);
              case 9:
                // counted: the step is the body's last statement, which a continue would skip
                return "var m" + id + " := " + std::to_string(pick(2)) + "; while (m" + id + " < " + k +
                       ") { " + (pick(2) ? "if (" + scalar(1) + ") break; " : "") + counted("m" + id) +
                       statements(depth, false) + "m" + id + " += 1 }";
              case 10:
                return "for (var d" + id + " := " + bound(k) + "; d" + id + " >= 0; d" + id + " -= " +
                       std::to_string(1 + pick(2)) + ") { " + counted("d" + id) + statements(depth, true) + "}";
              case 11: {
                // a name set once to a whole number indexes unchecked
                const auto v = vector();
                return "var f" + id + " := " + std::to_string(pick(4)) + "; c += " + v.first + "[min(f" + id +
                       ", " + std::to_string(v.second - 1) + ")]";
              }
              default: return "var s" + id + " := " + scalar(0) + "; c += s" + id;
            }
        }

        std::mt19937 rng_;
        bool hostile_;
        int fresh_ = 0;
        std::vector<std::pair<std::string, int>> vectors_;
    };

    // compares the engine with exprtk alone on random texts: how many, and how many refused
    std::pair<int, int> differences(Programs programs, int n) {
        Real x = 1.5, t = 7.0, u = 0.75;
        std::vector<Real> w{2.0, -1.0, 0.25};
        ExpressionSymbolTable symbols;
        symbols.addVariable("x", x);
        symbols.addVariable("t", t);
        symbols.addVariable("u", u);
        symbols.declareRange("t", 0.0, QL_MAX_REAL, true);
        symbols.declareRange("u", 0.0, 1.0, false);
        symbols.addConstant("k", 3.0);
        symbols.addVector("w", w);
        const NearestNumbers nearest(symbols, roundedNumbers);
        const std::string whileAfterBreak = "math expression 'while' loop after a 'break' or "
                                            "'continue' of a loop around it is not supported";
        const char* runs = std::getenv("SELVARANT_DIFFERENTIAL_RUNS");   // more, by hand
        int compared = 0, refused = 0;
        for (int i = 0, m = runs ? std::atoi(runs) : n; i < m; ++i) {
            const std::string text = programs();
            CompiledExpression engine, reference;
            std::string error, referenceError;
            const bool accepted = engine.compile(text, symbols, error);
            if (!accepted && error == whileAfterBreak) {
                ++refused;      // exprtk alone would abort the process
                continue;
            }
            /* exprtk alone refuses some texts the engine takes, as its folding of
               constant indices sees them: -(-v[0]) after v[0] in a closed block,
               a constant index that is NaN. Those have no value to keep. */
            if (!reference.compileUnchecked(nearest(text), symbols, referenceError))
                continue;
            EXPECT_TRUE(accepted) << text << ": " << error;
            if (!accepted)
                continue;
            Real value;
            try {
                value = engine.value();
            } catch (std::exception& e) {
                // a NaN index: exprtk alone would read outside the vector
                EXPECT_NE(std::string(e.what()).find("nan out of range"), std::string::npos)
                    << e.what() << ": " << text;
                continue;
            }
            const Real expected = reference.value();
            if (std::isnan(expected))
                EXPECT_TRUE(std::isnan(value)) << text;
            else
                EXPECT_EQ(value, expected) << text;
            ++compared;
        }
        EXPECT_EQ(w, (std::vector<Real>{2.0, -1.0, 0.25}));
        EXPECT_EQ(x, 1.5);
        return {compared, refused};
    }

}

TEST(ExpressionDifferential, RandomTextsKeepExprtksValues) {
    const auto done = differences(Programs(20261214, false), 400);
    EXPECT_GE(done.first, 300);
    EXPECT_GE(done.second, 1);
}

/* The same with every proof checked as it runs (a wrong one stops the
   process), on texts written to mislead a proof. */
TEST(ExpressionDifferential, HostileTextsKeepExprtksValuesAndEveryProofHolds) {
    const bool was = CompiledExpression::checkProofs(true);
    const auto done = differences(Programs(20261215, true), 400);
    CompiledExpression::checkProofs(was);
    EXPECT_GE(done.first, 300);
}
