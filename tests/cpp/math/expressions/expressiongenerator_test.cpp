#include "expressiongenerator.hpp"
#include <gtest/gtest.h>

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
    for (int i = 0; i < 40000; ++i)
        generate();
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

/* Random programs of every row in every context keep exprtk's values or are
   refused, with and without proofs checked; each batch runs in a child
   process, so that a crash names its program. */
TEST(ExpressionGenerator, RandomProgramsKeepExprtksValuesOrAreRefused) {
#ifdef SELVARANT_SHADOW_CHECKS
    const std::size_t n = 200;     // under the sanitizers a program costs a hundred times more
#else
    const std::size_t n = 2500;
#endif
    ExpressionGenerator generate(20261216);
    std::vector<GeneratedProgram> programs;
    while (programs.size() < n)
        programs.push_back(generate());
    const BatchReport report = runIsolated(programs);
    EXPECT_TRUE(report.faults.empty()) << report.faults.size() << " faults, the first:\n" << firstFaults(report);
    // most programs are compared, not refused
    EXPECT_GE(report.counts.at(Outcome::Agreed), n * 4 / 5);
}
