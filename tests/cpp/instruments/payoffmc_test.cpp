/*
 * Checks the payoff combinators against payoffs and conditions whose values are fixed in advance,
 * so that expected names and numbers can be written as literals. The table-driven tests build
 * payoffs through constructors and overloaded operators, then compare names, values, dynamic types
 * or refusal messages. Evaluation and result reading are linked: a combinator's result is read
 * after calc_payoff has run on that same object. The last test instead follows shared state,
 * changing a condition and counting evaluations through pointers that the combinator also holds.
 */
#include "../failure.hpp"
#include "fixedpayoff.hpp"
#include <selvarant/instruments/items/conditionmc.hpp>
#include <selvarant/instruments/items/payoffmc.hpp>
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <typeinfo>

using namespace selvarant_test;

namespace {

    typedef boost::shared_ptr<PayoffMC> P;
    const Real notANumber = std::numeric_limits<Real>::quiet_NaN();
    const Real inf = std::numeric_limits<Real>::infinity();

}

TEST(PayoffCombinators, NamesAndValues) {
    const AnyPath any;
    const P a = fixed("a", 3.0), b = fixed("b", -2.0), c = fixed("c", 0.5), x = fixed("x", 4.0);
    const auto holds = fixedCondition("cond", true);
    struct Case { P payoff; std::string name; Real value; };
    // Names are joined without parentheses, so a name does not show grouping: (a + b) * c is
    // called "a+b*c" but evaluates as (3 - 2) * 0.5 = 0.5. Numbers appear with six decimals, and a
    // negative shift keeps its sign after the plus, as in "+-0.500000".
    const Case cases[] = {
        {boost::make_shared<ConstantPayoffMC>(2.5), "2.500000", 2.5},
        {boost::make_shared<LinearPayoffMC>(x, 2, -0.5), "2.000000*x+-0.500000", 7.5},
        {-x, "-1.000000*x", -4.0},
        {boost::make_shared<MinusPayoffMC>(x), "(-1)*x", -4.0},
        {+x, "(+1)*x", 4.0},
        {boost::make_shared<PlusPayoffMC>(x), "(+1)*x", 4.0},
        {2.0 + x, "2.000000+x", 6.0},
        {x + 2.0, "x+2.000000", 6.0},
        {2.0 - x, "2.000000-x", -2.0},
        {x - 2.0, "x-2.000000", 2.0},
        {3.0 * x, "3.000000*x", 12.0},
        {x * 3.0, "x*3.000000", 12.0},
        {1.0 / x, "1.000000/x", 0.25},
        {x / 8.0, "x/8.000000", 0.5},
        {(a + b) * c, "a+b*c", 0.5},
        {a - b / c, "a-b/c", 7.0},
        {x * 1e20, "x*100000000000000000000.000000", 4e20},
        {boost::make_shared<MinPayoffMC>(a, b), "min(a,b)", -2.0},
        {boost::make_shared<MaxPayoffMC>(a, b), "max(a,b)", 3.0},
        {boost::make_shared<MinArrayPayoffMC>(std::vector<P>{fixed("p", -3), fixed("q", -1), fixed("r", -2)}),
         "min(p,q,r)", -3.0},
        {boost::make_shared<MaxArrayPayoffMC>(std::vector<P>{fixed("p", -3), fixed("q", -1), fixed("r", -2)}),
         "max(p,q,r)", -1.0},
        {boost::make_shared<ConditionPayoffMC>(holds, 1.0, 0.0), "true(1.000000), false(0.000000)", 1.0},
        {boost::make_shared<ConditionPayoffMC>(holds, a, b), "true(a), false(b)", 3.0},
    };
    // Values are compared exactly, without a tolerance, because the inputs give results with no
    // rounding difference, for example 2 * 4 - 0.5 = 7.5.
    for (const auto& c : cases) {
        EXPECT_EQ(c.payoff->name(), c.name);
        EXPECT_EQ(c.payoff->calc_payoff(any.path), c.value) << c.name;
        EXPECT_EQ(c.payoff->calc_payoff(Date(1, June, 2024)), c.value) << c.name;
        // This must follow the calc_payoff calls: a combinator such as LinearPayoffMC still
        // reports 0.0 for "npv" until it has been evaluated.
        EXPECT_EQ(c.payoff->get_result_value("npv"), c.value) << c.name;
    }
}

TEST(PayoffCombinators, OperatorsBuildTheNamedClasses) {
    const P p = fixed("p", 1.0), q = fixed("q", 2.0);
    struct Case { P built; const std::type_info& type; };
    // A constant on the left of + or * yields the same class as one on the right, since the order
    // does not change the value. Subtraction and division need separate reverse classes: 1.0 - p
    // is not p - 1.0.
    const Case cases[] = {
        {+p, typeid(IdentityPayoffMC)},           {-p, typeid(MultiplicationConstPayoffMC)},
        {p + q, typeid(AdditionPayoffMC)},        {p - q, typeid(SubtractionPayoffMC)},
        {p * q, typeid(MultiplicationPayoffMC)},  {p / q, typeid(DivisionPayoffMC)},
        {p + 1.0, typeid(AdditionConstPayoffMC)}, {p - 1.0, typeid(SubtractionConstPayoffMC)},
        {p * 1.0, typeid(MultiplicationConstPayoffMC)}, {p / 1.0, typeid(DivisionConstPayoffMC)},
        {1.0 + p, typeid(AdditionConstPayoffMC)}, {1.0 - p, typeid(SubtractionConstReversePayoffMC)},
        {1.0 * p, typeid(MultiplicationConstPayoffMC)}, {1.0 / p, typeid(DivisionConstReversePayoffMC)},
    };
    // Dereferencing the pointer makes typeid report the dynamic type, and the match is exact, so a
    // class derived from the listed one would fail.
    for (const auto& c : cases)
        EXPECT_EQ(typeid(*c.built), c.type) << c.built->name();
    // The operators do not return the reverse classes for + and *, but the names must still agree
    // with them, with the constant written first.
    EXPECT_EQ((1.0 + p)->name(), AdditionConstReversePayoffMC(1.0, p).name());
    EXPECT_EQ((2.0 * p)->name(), MultiplicationConstReversePayoffMC(2.0, p).name());
}

TEST(PayoffCombinators, IeeeArithmeticWithoutErrors) {
    const AnyPath any;
    EXPECT_EQ(DivisionPayoffMC(fixed("a", 1.0), fixed("b", 0.0)).calc_payoff(any.path), inf);
    EXPECT_TRUE(std::isnan(DivisionPayoffMC(fixed("a", 0.0), fixed("b", 0.0)).calc_payoff(any.path)));
    // A NaN loses every comparison, so the first argument is kept: min(1, NaN) gives 1 while
    // min(NaN, 1) gives NaN. Swapping the operands therefore changes the result.
    EXPECT_EQ(MinPayoffMC(fixed("a", 1.0), fixed("b", notANumber)).calc_payoff(any.path), 1.0);
    EXPECT_TRUE(std::isnan(MinPayoffMC(fixed("a", notANumber), fixed("b", 1.0)).calc_payoff(any.path)));
    EXPECT_EQ(MaxPayoffMC(fixed("a", 1.0), fixed("b", notANumber)).calc_payoff(any.path), 1.0);
    EXPECT_EQ(ConstantPayoffMC(inf).name(), "inf");
}

TEST(PayoffCombinators, ConstructorRefusals) {
    const P p = fixed("p", 1.0), none;
    struct Case { std::function<void()> build; std::string message; };
    // With both operands null the first is the one reported. The array message counts from zero,
    // so the third entry is payoffMC[2].
    const Case cases[] = {
        {[&] { IdentityPayoffMC{none}; }, "payoffMC is null"},
        {[&] { LinearPayoffMC(none, 1, 0); }, "payoffMC is null"},
        {[&] { SubtractionConstReversePayoffMC(1.0, none); }, "payoffMC is null"},
        {[&] { AdditionPayoffMC(none, none); }, "first payoffMC is null"},
        {[&] { MaxPayoffMC(p, none); }, "second payoffMC is null"},
        {[&] { MinArrayPayoffMC(std::vector<P>{}); }, "payoff list is empty"},
        {[&] { MaxArrayPayoffMC(std::vector<P>{p, p, none}); }, "payoffMC[2] is null"},
        {[&] { p + none; }, "second payoffMC is null"},
        {[&] { ConditionPayoffMC(nullptr, 1.0, none).name(); }, "Boost assertion failed: px != 0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failure(c.build), c.message);
}

TEST(PayoffCombinators, ConditionPayoffEvaluatesOnlyTheChosenSide) {
    const AnyPath any;
    // The name lists are unsorted and share "a", so the merged result a, b, c shows both the
    // ordering and the removal of duplicates across condition and payoffs.
    const auto a = fixed("a", 1.0, {"c", "a"}), b = fixed("b", 2.0);
    const auto cond = fixedCondition("cond", true, {"b", "a"});
    const ConditionPayoffMC choice(cond, a, b);
    EXPECT_EQ(choice.calc_payoff(any.path), 1.0);
    EXPECT_EQ(b->evaluations, 0);
    // The combinator shares this condition object, so changing it here flips the choice without
    // rebuilding the payoff.
    cond->value = false;
    EXPECT_EQ(choice.calc_payoff(any.path), 2.0);
    // The count is still 1 after two evaluations of the choice, because the second one took only
    // b.
    EXPECT_EQ(a->evaluations, 1);
    EXPECT_EQ(choice.index_names(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(LinearPayoffMC(a, 1, 0).index_names().empty());
    // A constant needs no evaluation first and answers with its value under an arbitrary result
    // name.
    EXPECT_EQ(ConstantPayoffMC(2.5).get_result_value("anything"), 2.5);
    EXPECT_EQ(LinearPayoffMC(a, 1, 0).get_result_value("npv"), 0.0);
}
