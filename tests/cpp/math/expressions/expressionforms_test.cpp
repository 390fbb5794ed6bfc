/*
 * Holds the table expressionForms to account against four witnesses: the engine, exprtk's own word
 * lists, the validator and the README. The first two tests compile texts built from the rows with
 * the engine, proofs unchecked and then checked, and compare values with an unchecked exprtk
 * compile over the same Symbols. The word tests walk exprtk's arrays, so a word found there
 * without a row, or not named a clash, fails. The proof test only validates texts and never
 * evaluates them, which is why ProofNames gives kinds and ranges in place of values.
 */
#include <selvarant/math/expressions/expressionforms.hpp>
#include <selvarant/math/expressions/exprtkexpression.hpp>
#include <gtest/gtest.h>
// for exprtk's own lists of words only: the engine compiles in exprtkexpression.cpp
#include <exprtk.hpp>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>

using namespace QuantLib;

namespace {

    // the names the table's examples read
    struct Symbols {
        Real x = 2.0, y = 0.5, z = -3.0;
        std::vector<Real> v{1.0, 2.0, 3.0}, w{10.0, 20.0};
        ExpressionSymbolTable table;
        Symbols() {
            table.addVariable("x", x);
            table.addVariable("y", y);
            table.addVariable("z", z);
            table.addConstant("k", 3.0);
            table.addVector("v", v);
            table.addVector("w", w);
        }
    };

    // m is a whole number in [0, 1000], w a vector of 4
    struct ProofNames : BoundNames {
        // Any name but w and m comes back as a default BoundName.
        BoundName find(const std::string& name) const override {
            BoundName b;
            if (name == "w") {
                b.kind = BoundName::Vector;
                b.value = 4.0;
            } else if (name == "m") {
                b.kind = BoundName::Variable;
                // The range reaches far past the 4 elements of w, so w[m] alone could not be
                // proven; only the % 4 in the test's text brings the index inside.
                b.range.known = b.range.whole = true;
                b.range.low = 0.0;
                b.range.high = 1000.0;
            }
            return b;
        }
    };

    // Splits a form into runs of letters, digits, underscores, & and |, so "x & y" gives x, & and
    // y. Other operator characters only separate words.
    std::set<std::string> words(const std::string& text) {
        std::set<std::string> found;
        std::string word;
        // The added space ends the last word, which would otherwise never be inserted.
        for (char c : text + " ") {
            if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '&' || c == '|') {
                word += c;
            } else if (!word.empty()) {
                found.insert(word);
                word.clear();
            }
        }
        return found;
    }

}

TEST(ExpressionForms, EachRowsExampleIsAcceptedOrRefusedAsTheRowSays) {
    Symbols s;
    for (std::size_t i = 0; i < expressionFormsSize; ++i) {
        const ExpressionForm& f = expressionForms[i];
        SCOPED_TRACE(f.example);
        for (bool proofs : {false, true}) {
            // checkProofs returns the former setting. It is put back straight after the compile,
            // before an ASSERT can leave the test and carry the setting into later ones.
            const bool was = CompiledExpression::checkProofs(proofs);
            CompiledExpression engine;
            std::string error;
            const bool compiled = engine.compile(f.example, s.table, error);
            CompiledExpression::checkProofs(was);
            if (!f.accepted()) {
                // A refused row is judged by its message, and its example is never evaluated.
                EXPECT_EQ(error, f.refused(f.name));
                continue;
            }
            ASSERT_TRUE(compiled) << error;
            CompiledExpression reference;
            ASSERT_TRUE(reference.compileUnchecked(f.example, s.table, error)) << error;
            const Real value = engine.value(), expected = reference.value();
            // NaN is unequal to itself, so EXPECT_EQ would fail on two matching NaNs.
            if (std::isnan(expected))
                EXPECT_TRUE(std::isnan(value));
            else
                EXPECT_EQ(value, expected);
        }
    }
}

/* A function the table types as a number takes no vector (exprtk refuses
   `mand(v)`; `trunc(v)` would convert each element unguarded); the others
   take one where exprtk alone does, and give its value, with and without
   their proofs checked. */
TEST(ExpressionForms, AFunctionTakesOneVectorWhereExprtkDoes) {
    Symbols s;
    for (std::size_t i = 0; i < expressionFormsSize; ++i) {
        const ExpressionForm& f = expressionForms[i];
        // A negative arity passes this filter, so functions of a variable number of arguments are
        // tried with one vector too.
        if (f.kind != ExpressionForm::Function || !f.accepted() || f.arity > 1)
            continue;
        // The sum turns an elementwise result into one number to compare: sum(abs(v)) + 1 over {1,
        // 2, 3} is 7. A reduction's single number passes through it unchanged.
        const std::string text = "sum(" + std::string(f.name) + "(v)) + 1";
        SCOPED_TRACE(text);
        std::string error;
        CompiledExpression reference;
        const bool exprtkTakesIt = reference.compileUnchecked(text, s.table, error);
        // exprtk may refuse the text only for a row typed Number, so wherever the engine must
        // accept it below, the reference has a value to give.
        EXPECT_TRUE(exprtkTakesIt || f.type == ExpressionForm::Number) << error;
        for (bool proofs : {false, true}) {
            const bool was = CompiledExpression::checkProofs(proofs);
            CompiledExpression engine;
            const bool compiled = engine.compile(text, s.table, error);
            CompiledExpression::checkProofs(was);
            ASSERT_EQ(compiled, f.type != ExpressionForm::Number) << error;
            if (!compiled) {
                EXPECT_EQ(error, "math expression function '" + std::string(f.name) + "' does not take a vector");
                continue;
            }
            const Real value = engine.value(), expected = reference.value();
            if (std::isnan(expected))
                EXPECT_TRUE(std::isnan(value));
            else
                EXPECT_EQ(value, expected);
        }
    }
}

TEST(ExpressionForms, EveryWordExprtkReservesHasARow) {
    std::set<std::string> table;
    for (std::size_t i = 0; i < expressionFormsSize; ++i) {
        const ExpressionForm& f = expressionForms[i];
        // Operators such as := come in by name alone, since words() drops their characters; case
        // and default come in from the form.
        table.insert(f.name);
        for (const std::string& w : words(f.form))
            table.insert(w);
    }
    using namespace exprtk::details;
    // make_pair turns each array into a pointer, so lists of different lengths share one type; the
    // length must then travel beside it.
    for (const auto& list : {std::make_pair(reserved_symbols, reserved_symbols_size),
                             std::make_pair(reserved_words, reserved_words_size),
                             std::make_pair(base_function_list, base_function_list_size),
                             std::make_pair(cntrl_struct_list, cntrl_struct_list_size),
                             std::make_pair(logic_ops_list, logic_ops_list_size),
                             std::make_pair(arithmetic_ops_list, arithmetic_ops_list_size),
                             std::make_pair(assignment_ops_list, assignment_ops_list_size),
                             std::make_pair(inequality_ops_list, inequality_ops_list_size)})
        for (std::size_t i = 0; i < list.second; ++i)
            EXPECT_EQ(table.count(list.first[i]), 1U) << list.first[i];
}

/* Every word exprtk reads as its own, whatever the symbol table binds, is
   named a clash; the names the entry points bind are not. */
TEST(ExpressionForms, NameClashesAreExprtksWords) {
    using namespace exprtk::details;
    for (const auto& list : {std::make_pair(reserved_symbols, reserved_symbols_size),
                             std::make_pair(reserved_words, reserved_words_size),
                             std::make_pair(base_function_list, base_function_list_size)})
        for (std::size_t i = 0; i < list.second; ++i) {
            const std::string w = list.first[i];
            // Entries that start with a symbol cannot be names, so they are passed over.
            if (!std::isalpha((unsigned char)w[0]))
                continue;
            EXPECT_NE(nameClash(w), "") << w;
            // One more character makes a free name: max clashes, max1 does not. This catches a
            // match on the beginning of a word.
            EXPECT_EQ(nameClash(w + "1"), "") << w;
        }
    // FLOOR requires that case be ignored.
    for (const char* f : {"FLOOR", "max", "mod", "not", "shl"})
        EXPECT_EQ(nameClash(f), "a function") << f;
    for (const char* w : {"else", "case", "default", "until", "var", "and", "swap", "like", "true", "null"})
        EXPECT_EQ(nameClash(w), "a reserved word") << w;
    // notional_ begins with not, yet must stay free.
    for (const char* name : {"x1", "x12", "t", "t_idx", "pi", "epsilon", "inf", "notional_", "accrual_period_",
                             "payoff_", "e1", "k", "v", "text", "cap"})
        EXPECT_EQ(nameClash(name), "") << name;
}

/* A proof reads through exactly the operators and functions the table says
   it does: an index built on one is proven inside its vector, or checked. */
TEST(ExpressionForms, ProofsReadThroughTheFormsTheTableNames) {
    for (std::size_t i = 0; i < expressionFormsSize; ++i) {
        const ExpressionForm& f = expressionForms[i];
        const bool function = f.kind == ExpressionForm::Function;
        // Assignments are infix as well, but they write their left side, so they are left out by
        // kind.
        if (!f.accepted() || !(function || f.infix()) || f.kind == ExpressionForm::Assignment)
            continue;
        std::string term = function ? std::string(f.name) + "(m" : "m " + std::string(f.name) + " 3";
        // Fills the remaining arguments with 3: arity 3 gives f(m, 3, 3), a negative arity f(m,
        // 3). An operator's term is already whole, and the loop does not run.
        for (int n = 1; function && n < (f.arity < 0 ? 2 : f.arity); ++n)
            term += ", 3";
        if (function)
            term += ")";
        // abs and % 4 bound the index whatever the term's size, so the outcome turns on what the
        // proof can tell of the term: m + 3 is whole and in [3, 1003], which leaves 0 to 3.
        const std::string text = "w[abs(" + term + ") % 4]";
        const ValidatedExpression v = validateExpression(text, ProofNames());
        ASSERT_EQ(v.error, "") << text;
        // Fails both ways: on a check left in for a form the table says proofs read through, and
        // on none for an Opaque one.
        EXPECT_EQ(v.text.find(checkedIndexName) != std::string::npos, f.proof == ExpressionForm::Opaque)
            << text;
    }
}

TEST(ExpressionForms, TheReadmeListsTheTable) {
    const std::string file = __FILE__;
    // Takes what precedes the last tests/cpp/ in this source's path as the root, so
    // a/tests/cpp/math/... opens a/README.md. A path that starts with tests/cpp/ is read from the
    // working directory.
    std::ifstream in(file.substr(0, file.rfind("tests/cpp/")) + "README.md");
    ASSERT_TRUE(in.good());
    std::stringstream readme;
    readme << in.rdbuf();
    // The opening marker includes its line's newline, so the newline expected before the list is a
    // blank line in the README.
    const std::string text = readme.str(), begin = "<!-- expression forms: generated -->\n",
                      end = "<!-- expression forms: end -->";
    const std::size_t from = text.find(begin), to = text.find(end);
    // Both markers must be found before the substr below, whose offsets would wrap around on npos.
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    // on a change of the table, paste what this prints between the markers
    EXPECT_EQ(text.substr(from + begin.size(), to - from - begin.size()), "\n" + expressionFormsList() + "\n")
        << expressionFormsList();
}
