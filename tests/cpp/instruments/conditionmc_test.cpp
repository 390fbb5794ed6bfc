/*
 * Checks conditions that combine other conditions, compare payoffs with payoffs or constants, and
 * observe a condition on several dates. The first tests use payoffs and conditions whose outcome
 * the test sets, so a path's content does not matter to them, and evaluation counters show which
 * operands were read. The dates test needs more: an evaluation date, a grid, a real path and a
 * location bound before the path is checked. It then moves that one path from position to
 * position, so its steps depend on their order.
 */
#include "../failure.hpp"
#include "fixedpayoff.hpp"
#include <selvarant/instruments/items/conditionmc.hpp>
#include <selvarant/instruments/items/locationhelper.hpp>
#include <gtest/gtest.h>
#include <ql/settings.hpp>
#include <ql/time/calendars/nullcalendar.hpp>
#include <ql/time/daycounters/actualactual.hpp>
#include <cmath>
#include <functional>
#include <limits>
#include <typeinfo>
#include <vector>

using namespace selvarant_test;

namespace {

    typedef boost::shared_ptr<PayoffMC> P;
    typedef boost::shared_ptr<ConditionMC> C;

}

TEST(LogicalConditions, ShortCircuitsAndLastChecks) {
    const AnyPath any;
    const auto c1 = fixedCondition("x", false, {"b", "a"}), c2 = fixedCondition("y", true, {"a", "c"}),
               c3 = fixedCondition("z", true);
    const ANDConditionMC all(std::vector<C>{c1, c2, c3});
    EXPECT_FALSE(all.check(any.path));
    // The false c1 decides the AND, so neither later operand is evaluated.
    EXPECT_EQ(c2->evaluations + c3->evaluations, 0);
    // check() leaves its outcome behind: these getters return the last result, as a bool or as 1.0
    // or 0.0, without evaluating again.
    EXPECT_FALSE(all.get_result_bool());
    EXPECT_EQ(all.get_result_value("npv"), 0.0);
    const ORConditionMC any2(c2, c1);
    EXPECT_TRUE(any2.check(Date(1, June, 2024)));
    // c2 is true and comes first, so the OR skips c1, whose count stays at the one evaluation made
    // by the AND above.
    EXPECT_EQ(c1->evaluations, 1);
    EXPECT_FALSE(XORConditionMC(c2, c3).check(any.path));
    // XOR cannot stop early: true xor true needs both sides, which brings c3 to its first
    // evaluation.
    EXPECT_EQ(c3->evaluations, 1);
    EXPECT_TRUE(NOTConditionMC(c1).check(any.path));
    EXPECT_EQ(all.name(), "x && y && z");
    // Names are joined without parentheses, so the negation of x && y reads !x && y and the text
    // alone does not show the grouping.
    EXPECT_EQ(NOTConditionMC(boost::make_shared<ANDConditionMC>(c1, c2)).name(), "!x && y");
    EXPECT_EQ(ORConditionMC(boost::make_shared<ANDConditionMC>(c1, c2), c3).name(), "x && y || z");
    EXPECT_EQ(XORConditionMC(c1, c2).name(), "x xor y");
    // Combining conditions merges their index names into a sorted list without duplicates: {b, a}
    // and {a, c} give a, b, c.
    EXPECT_EQ(all.index_names(), (std::vector<std::string>{"a", "b", "c"}));
    const auto repeated = fixedCondition("r", true, {"b", "a", "b"});
    // With a single operand the list passes through untouched, order and duplicates included.
    EXPECT_EQ(NOTConditionMC(repeated).index_names(), (std::vector<std::string>{"b", "a", "b"}));
    const ConstConditionMC yes(true);
    // A constant condition has its result from construction, with no check() before it.
    EXPECT_TRUE(yes.get_result_bool());
    EXPECT_TRUE(yes.index_names().empty());
    EXPECT_EQ(ConstConditionMC(false).name(), "false");
}

TEST(LogicalConditions, RangesIncludeTheirBounds) {
    const AnyPath any;
    const auto p = fixed("p", 0.0);
    const RangeConditionMC range(p, 1.0, 2.0);
    struct Case { Real value; bool holds; };
    const Case cases[] = {{1.0, true}, {1.5, true}, {2.0, true}, {0.999, false}, {2.001, false},
                          {std::numeric_limits<Real>::quiet_NaN(), false}};
    for (const auto& c : cases) {
        // The range keeps the payoff itself, not its value, so changing p here changes what the
        // next check reads.
        p->value = c.value;
        EXPECT_EQ(range.check(any.path), c.holds) << c.value;
    }
    p->value = 1.5;
    // Reversed bounds are accepted at construction and describe an empty range: 1.5 is not at
    // least 2.
    EXPECT_FALSE(RangeConditionMC(p, 2.0, 1.0).check(any.path));
    EXPECT_EQ(RangeConditionMC(p, 1, 2.5).name(), "p in [1.000000,2.500000]");
}

TEST(LogicalConditions, ConstructorRefusals) {
    const C c = fixedCondition("c", true), none;
    // Construction is deferred into a function so that failure() can catch what it throws. The
    // expected messages also fix where a null is noticed: the AND list names the first null
    // position, ANDDates checks its dates before its condition, and the two-operand OR and
    // LessThan accept a null until name() is called.
    struct Case { std::function<void()> build; std::string message; };
    const Case cases[] = {
        {[&] { ANDConditionMC(std::vector<C>{c}); }, "at least 2 conditions is required"},
        {[&] { ORConditionMC(std::vector<C>{}); }, "at least 2 conditions is required"},
        {[&] { ANDConditionMC(std::vector<C>{c, none, none}); }, "condition[1] is null"},
        {[&] { XORConditionMC(none, none); }, "first condition is null"},
        {[&] { XORConditionMC(c, none); }, "second condition is null"},
        {[&] { NOTConditionMC{none}; }, "condition is null"},
        {[&] { RangeConditionMC(P(), 0, 1); }, "payoffMC is null"},
        {[&] { ORConditionMC(c, none).name(); }, "Boost assertion failed: px != 0"},
        {[&] { ANDDatesConditionMC(none, {}); }, "dates is empty"},
        {[&] { ORDatesConditionMC(none, {Date(1, June, 2024)}); }, "condition is null"},
        {[&] { LessThanConditionMC(P(), P()).name(); }, "Boost assertion failed: px != 0"},
    };
    // The functions captured the outer c by reference, so the loop variable of the same name does
    // not affect them.
    for (const auto& c : cases)
        EXPECT_EQ(failure(c.build), c.message);
}

TEST(RelationalConditions, RelationsAtTheirEdges) {
    const AnyPath any;
    // the operators take payoff pointers: derived pointers would compare as pointers
    const auto fa = fixed("a", 0.0), fb = fixed("b", 0.0);
    // fa and a are the same object: the derived pointer lets the test set the value that the
    // conditions read through the base pointer.
    const P a = fa, b = fb;
    const Real notANumber = std::numeric_limits<Real>::quiet_NaN();
    struct Case { Real left, right; bool lt, le, eq, ne, gt, ge; };
    // 1.0 + 1e-16 rounds back to 1.0, while 1.0 + 4e-16 lands two representable steps above it.
    // One step above 1.0, about 2.2e-16, is expected to satisfy neither == nor !=, yet one step at
    // 1e20, which is 16384, satisfies !=. So != is not the negation of ==, and its margin does not
    // grow with the size of the values.
    const Case cases[] = {
        {1.0, 1.0, false, true, true, false, false, true},
        {1.0 + 1e-16, 1.0, false, true, true, false, false, true},
        {1.0 + 4e-16, 1.0, false, false, false, true, true, true},
        {1.0, 1.0000000000000002, true, true, false, false, false, false},
        {1e20, std::nextafter(1e20, 1e30), true, true, false, true, false, false},
        {notANumber, 1.0, false, false, false, false, false, false},
    };
    for (const auto& c : cases) {
        fa->value = c.left;
        fb->value = c.right;
        const bool expected[] = {c.lt, c.le, c.eq, c.ne, c.gt, c.ge};
        // Forms are rebuilt for each case because the constants are passed in at construction. The
        // six operators must stay in the order of expected, since both are read with the same k.
        std::vector<std::vector<C>> forms = {
            {a < b, a <= b, a == b, a != b, a > b, a >= b},
            {a < c.right, a <= c.right, a == c.right, a != c.right, a > c.right, a >= c.right},
        };
        // a NaN value compares false; a NaN constant is refused at construction
        if (!std::isnan(c.left))
            forms.push_back({c.left < b, c.left <= b, c.left == b, c.left != b, c.left > b, c.left >= b});
        for (const auto& form : forms)
            for (Size k = 0; k < 6; ++k) {
                EXPECT_EQ(form[k]->check(any.path), expected[k]) << form[k]->name();
                EXPECT_EQ(form[k]->get_result_value("npv"), expected[k] ? 1.0 : 0.0);
            }
    }
}

TEST(RelationalConditions, OperatorsBuildTheNamedClassesAndNames) {
    const P p = fixed("p", 1.0, {"b", "a"}), q = fixed("q", 2.0, {"a", "c"});
    // Holding a reference is enough, as type_info objects live until the program ends.
    struct Case { C built; const std::type_info& type; std::string name; };
    // Equality is written with a single =, constants print with six decimals, and a constant on
    // the left keeps its place: 0.05 > p builds a Reverse class instead of being turned into p <
    // 0.05.
    const Case cases[] = {
        {p < q, typeid(LessThanConditionMC), "p<q"},
        {p <= q, typeid(LessThanEqualConditionMC), "p<=q"},
        {p == q, typeid(EqualConditionMC), "p=q"},
        {p != q, typeid(NotEqualConditionMC), "p!=q"},
        {p > q, typeid(GreaterThanConditionMC), "p>q"},
        {p >= q, typeid(GreaterThanEqualConditionMC), "p>=q"},
        {p < 0.05, typeid(LessThanConstConditionMC), "p<0.050000"},
        {p > -1.5, typeid(GreaterThanConstConditionMC), "p>-1.500000"},
        {p == 1e20, typeid(EqualConstConditionMC), "p=100000000000000000000.000000"},
        {0.05 > p, typeid(GreaterThanReverseConstConditionMC), "0.050000>p"},
        {0.05 != p, typeid(NotEqualReverseConstConditionMC), "0.050000!=p"},
        {0.05 <= p, typeid(LessThanEqualReverseConstConditionMC), "0.050000<=p"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(typeid(*c.built), c.type) << c.name;
        EXPECT_EQ(c.built->name(), c.name);
    }
    EXPECT_EQ(GreaterThanReverseConstConditionMC(0.05, p).name(), (0.05 > p)->name());
    EXPECT_EQ((p < q)->index_names(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ((p < 1.0)->model_names(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(failure([] { LessThanConstConditionMC(P(), 1.0).check(Date(1, June, 2024)); }),
              "Boost assertion failed: px != 0");
    // an empty side fails wherever it is first reached, names included
    const LessThanConditionMC halfEmpty(p, P());
    for (const auto& reach : std::vector<std::function<void()>>{[&] { halfEmpty.index_names(); },
                                                                [&] { halfEmpty.model_names(); },
                                                                [&] { halfEmpty.name(); },
                                                                [&] { halfEmpty.check(Date(1, June, 2024)); }})
        EXPECT_EQ(failure(reach), "Boost assertion failed: px != 0");
}

TEST(DatesConditions, HistoryPathsAndRestoredPositions) {
    SavedSettings saved;
    const Date e(1, June, 2024);
    Settings::instance().evaluationDate() = e;
    const std::vector<Time> times = {0.0, 0.5, 1.0};
    const TimeGridExt grid(times.begin(), times.end(), {e, e + 183, e + 365});
    // One asset, worth 1, 5 and 3 at the three nodes; in between, its value is interpolated.
    boost::shared_array<double> values(new double[3]{1.0, 5.0, 3.0});
    const ScenarioPath path(0, 1, {values}, grid);
    const LocationHelper location({{"x", 0}}, grid, NullCalendar());

    // On a path it compares column 0 with the level; on a date it holds after the 10th of the
    // month, which gives past dates a known outcome without stored fixings.
    struct ColumnAbove : ConditionMC {
        Real level;
        explicit ColumnAbove(Real level) : level(level) {}
        void setLocation(const LocationHelper&) const override {}
        std::vector<std::string> index_names() const override { return {}; }
        std::vector<std::string> model_names() const override { return {}; }
        std::string name() const override { return "c"; }
        bool check(const ScenarioPath& p) const override { return store(p.current_underlyings[0] > level); }
        bool check(const Date& d) const override { return store(d.dayOfMonth() > 10); }
    };
    const auto above2 = boost::make_shared<ColumnAbove>(2.0);
    const std::vector<Date> simulated = {e, e + 100, e + 400};
    const ANDDatesConditionMC all(above2, simulated);
    const ORDatesConditionMC some(above2, simulated);
    all.setLocation(location);
    some.setLocation(location);
    // at the last node both have observed e (1) and e + 100 (above 2), not e + 400 beyond it
    path.set_current_underlyings(Size(2));
    // e gives 1.0, which fails the level of 2 and so the AND. Linear interpolation at e + 100
    // gives 1 + 4 * 100 / 183, about 3.19, which is enough for the OR.
    EXPECT_FALSE(all.check(path));
    EXPECT_TRUE(some.check(path));
    // between nodes, on e + 50, they have observed e alone, and leave the interpolated position untouched
    path.set_current_underlyings_interp(LinearInterpolationHelper(e + 50, grid, ActualActual(ActualActual::ISDA)));
    const Real before = path.current_underlyings[0];
    const Time time = path.current_time;
    EXPECT_FALSE(all.check(path));
    // The path's own value on e + 50 is about 2.09, above the level, but that day is not an
    // observation date and does not count.
    EXPECT_FALSE(some.check(path));
    // Compared exactly, since checking reads the path at earlier dates and must then put back the
    // value, time, node and date it found.
    EXPECT_EQ(path.current_underlyings[0], before);
    EXPECT_EQ(path.current_time, time);
    EXPECT_EQ(path.current_t_pos, 0u);
    EXPECT_EQ(path.current_date, e + 50);
    EXPECT_EQ(all.name(), "ANDDates(c)");
    EXPECT_EQ(some.name(), "ORDates(c)");

    // a past date on which the condition failed decides every path (the 5th of a month fails)
    const ANDDatesConditionMC failedBefore(above2, {e - 27, e + 100});
    failedBefore.setLocation(location);
    EXPECT_FALSE(failedBefore.check(path));
    // The path never exceeds 5, so with a level of 100 only the past date, 22 May, can make this
    // hold.
    const ORDatesConditionMC heldBefore(boost::make_shared<ColumnAbove>(100.0), {e - 10, e + 100});
    heldBefore.setLocation(location);
    EXPECT_TRUE(heldBefore.check(path));
    // checked where it has observed no date, on the path or in history, it refuses
    EXPECT_EQ(failure([&] { all.check(e - 1); }),
              "ANDDates(c) is read on 2024-05-31, before its first date 2024-06-01, "
              "where it has observed nothing");
    // e is the first observation date, so the rule on earlier dates passes; the refusal comes from
    // reading the evaluation date as history.
    EXPECT_EQ(failure([&] { all.check(e); }), "date must be earlier than evaluationDate, or on it where the "
                                               "history holds that day: 2024-06-01 on 2024-06-01");
    const ANDDatesConditionMC late(above2, {e + 100});
    late.setLocation(location);
    EXPECT_EQ(failure([&] { late.check(path); }),
              "ANDDates(c) is read on 2024-07-21, before its first date 2024-09-09, "
              "where it has observed nothing");
    // Placed on a node, the path makes the message name the node with its date; between nodes, as
    // above, it names the date alone.
    path.set_current_underlyings(Size(0));
    EXPECT_EQ(failure([&] { late.check(path); }),
              "ANDDates(c) is read at node 0 (2024-06-01), before its first date 2024-09-09, "
              "where it has observed nothing");
}
