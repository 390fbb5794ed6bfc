#include "expressiongenerator.hpp"
#include <gtest/gtest.h>
#include <regex>

using namespace selvarant_test;

namespace {

    std::string firstFaults(const BatchReport& r) {
        std::string text;
        for (std::size_t i = 0; i < r.faults.size() && i < 10; ++i)
            text += r.faults[i] + "\n";
        return text;
    }

}

TEST(ExpressionGenerator, EveryRowOfTheTableIsGenerated) {
    ExpressionGenerator generate(20261215);
    // fills of a reduction, which exprtk evaluates once for each element, long ones among them
    const std::regex fill(R"(\[[^\]]+\] := \[(sum|min|max|avg|mul)\()"), longFill(R"(\[100\] := \[)");
    std::size_t fills = 0, longFills = 0;
    for (int i = 0; i < 40000; ++i) {
        const std::string text = generate().text;
        fills += std::regex_search(text, fill) ? 1 : 0;
        longFills += std::regex_search(text, longFill) ? 1 : 0;
    }
    EXPECT_GT(fills, 0U);
    EXPECT_GT(longFills, 0U);
    for (std::size_t i = 0; i < expressionFormsSize; ++i)
        EXPECT_EQ(generate.generated().count(i), 1U) << expressionForms[i].form;
    // and every operator and function in every context a number stands in
    for (std::size_t i = 0; i < expressionFormsSize; ++i) {
        const ExpressionForm& f = expressionForms[i];
        if (!f.accepted() || !*f.name || (f.kind != ExpressionForm::Operator && f.kind != ExpressionForm::Function))
            continue;
        for (Context c : {Context::Index, Context::LoopHead, Context::AssignedSource, Context::DefinitionSource,
                          Context::Argument, Context::Condition, Context::SwitchCase, Context::Branch,
                          Context::Bracket, Context::Operand, Context::SequenceEarlier, Context::SequenceLast})
            EXPECT_EQ(generate.generated().at(i).count(c), 1U) << f.form << " in context " << int(c);
    }
}

/* The meaning is written for every accepted operator and function, from
   <cmath> and the README's lines, not from exprtk: a row added to the table
   without one fails here (the generator builds the meaning of the other rows
   as it writes them, and fails on an operator or function without one). */
TEST(ExpressionGenerator, EveryAcceptedOperatorAndFunctionHasAMeaning) {
    for (std::size_t i = 0; i < expressionFormsSize; ++i) {
        const ExpressionForm& f = expressionForms[i];
        if (!f.accepted())
            continue;
        if (f.kind == ExpressionForm::Function)
            EXPECT_NO_THROW(meaning::function(f.name)) << f.form;
        else if (f.kind == ExpressionForm::Operator && f.arity == 1)
            EXPECT_NO_THROW(meaning::function(std::string(1, f.form[0]))) << f.form;
        else if (f.kind == ExpressionForm::Operator)
            EXPECT_NO_THROW(meaning::binaryOperator(*f.name ? f.name : f.form)) << f.form;
    }
    // a few values the meaning must give, whatever exprtk gives
    const auto at = [](const std::string& f, std::vector<Real> x) {
        std::vector<Num> args;
        for (Real y : x)
            args.push_back({y, 0.0});
        return meaning::reduce(meaning::function(f), args).value;
    };
    EXPECT_DOUBLE_EQ(at("asinh", {-1e8}), std::asinh(-1e8));
    EXPECT_DOUBLE_EQ(at("hypot", {1e300, 1.0}), 1e300);
    EXPECT_DOUBLE_EQ(at("iclamp", {0.0, 0.4, 1.0}), 0.0);
    EXPECT_DOUBLE_EQ(at("roundn", {-2.345, 2.0}), -2.35);
    EXPECT_TRUE(std::isnan(at("root", {-8.0, 2.0})));
    EXPECT_DOUBLE_EQ(at("root", {8.0, 3.0}), 2.0);
    EXPECT_DOUBLE_EQ(at("root", {-8.0, 3.0}), -2.0);
    EXPECT_DOUBLE_EQ(at("roundn", {2.675, 2.0}), 2.67);     // 2.67499999999999982...
    // a NaN is in no range, equal to nothing, and its extremes are NaN wherever it stands
    EXPECT_DOUBLE_EQ(at("not_equal", {std::nan(""), 1.0}), 1.0);
    EXPECT_DOUBLE_EQ(at("inrange", {0.0, std::nan(""), 10.0}), 0.0);
    EXPECT_TRUE(std::isnan(at("max", {1.0, 2.0, std::nan(""), 3.0})));
    EXPECT_TRUE(std::isnan(at("clamp", {std::nan(""), 5.0, 10.0})));
    // element by element over the shorter vector
    const Val sum = meaning::elementWise(meaning::binaryOperator("+"),
                                         {Val{true, {{1.0}, {2.0}, {3.0}}}, Val{true, {{10.0}, {20.0}}}});
    ASSERT_EQ(sum.elements.size(), 2U);
    EXPECT_EQ(sum.elements[1].value, 22.0);
}

/* Random programs of every row in every context keep exprtk's values and
   their meaning, or are refused, with and without proofs checked; each
   batch runs in a child process, so that a crash names its program. */
TEST(ExpressionGenerator, RandomProgramsKeepTheirMeaningAndExprtksValuesOrAreRefused) {
    // the same programs under the sanitizers (a minute there): the share compared with its meaning is the
    // generator's, which the first two hundred alone do not show
    const std::size_t n = 2000;
    ExpressionGenerator generate(20261216);
    std::vector<GeneratedProgram> programs;
    while (programs.size() < n)
        programs.push_back(generate());
    const BatchReport report = runIsolated(programs);
    EXPECT_TRUE(report.faults.empty()) << report.faults.size() << " faults, the first:\n" << firstFaults(report);
    // most programs are compared with their meaning, not refused or left unpinned
    const auto count = [&report](Outcome::Kind k) { return report.counts.count(k) ? report.counts.at(k) : 0U; };
    EXPECT_GE(count(Outcome::Agreed) + count(Outcome::ExprtkAloneDiffers), n * 3 / 5);
}

/* With every shape put in, the meaning finds exprtk's own faults that the
   comparison with exprtk alone cannot: the shapes knownShapes leaves out give
   values that differ from their meaning (most in three thousand programs; a
   constant deciding & or | only where its left side writes). */
TEST(ExpressionGenerator, TheMeaningFindsTheShapesLeftOut) {
#ifdef SELVARANT_SHADOW_CHECKS
    const std::size_t n = 100;
#else
    const std::size_t n = 3000;
#endif
    ExpressionGenerator generate(20261217, {});
    std::vector<GeneratedProgram> programs;
    while (programs.size() < n)
        programs.push_back(generate());
    const BatchReport report = runIsolated(programs);
    std::size_t found = 0;
    std::string counts;
    for (KnownShape s : knownShapes) {
        const std::size_t faults = report.heldFaults.count(s) ? report.heldFaults.at(s) : 0U;
        found += faults > 0 ? 1 : 0;
        counts += std::string(shapeName(s)) + ": " + std::to_string(faults) + "\n";
    }
    EXPECT_GE(found, knownShapes.size() / 2) << counts;
}
