/*
 * Runs text expressions as payoffs and conditions, from binding their names to evaluating them on
 * a path or from index history. An expression takes its names from a local dictionary, from a
 * global dictionary carried by the location, and from the scenario items of the file; setLocation
 * must come before evaluation and resolves them. Most tests use a small two-item path standing at
 * node 1, where hw is 4 and eq is 20, and the expected numbers follow from these. The rest cover
 * refused names and texts, rebinding, and the dictionaries themselves.
 */
#include "../failure.hpp"
#include "fixedpayoff.hpp"
#include <selvarant/indexes/indexmc.hpp>
#include <selvarant/instruments/items/locationhelper.hpp>
#include <selvarant/instruments/items/mathexpressions.hpp>
#include <gtest/gtest.h>
#include <ql/indexes/indexmanager.hpp>
#include <ql/time/calendars/nullcalendar.hpp>

using namespace selvarant_test;

namespace {

    // A two-item path with a location that names its columns: hw is column 0 with values 2 and 4,
    // eq is column 1 with 10 and 20.
    struct Bound {
        // Declared first because the path and the location are both built from it.
        TimeGridExt grid{1.0, 1};
        boost::shared_array<double> a{new double[2]{2.0, 4.0}}, b{new double[2]{10.0, 20.0}};
        ScenarioPath path{0, 2, {a, b}, grid};
        LocationHelper location{{{"hw", 0}, {"eq", 1}}, grid, NullCalendar()};
        // Moves the path to node 1, so hw reads 4 and eq reads 20. Without this step the path
        // would have no chosen node for an expression to read.
        Bound() { path.set_current_underlyings(Size(1)); }
    };

    // Builds, binds and evaluates in one go on a fresh path, so a refusal at any of the three
    // stages surfaces as an exception from this call.
    Real valueOf(const std::string& text, const MathExpressionLocalDictionary& locals) {
        const Bound bound;
        const MathExpressionPayoffMC payoff(text, locals);
        payoff.setLocation(bound.location);
        return payoff.calc_payoff(bound.path);
    }

}

TEST(MathExpressions, BindsLocalsGlobalsAndScenarioItems) {
    MathExpressionLocalDictionary locals;
    // Stored as "x": dictionaries lower the case of their names, and the texts below have to use
    // the lower-case form.
    locals.add("X", 2.0);
    locals.add("v", std::vector<Real>{1.0, 2.0, 3.0});
    const auto p1 = fixed("p1", 5.0), p2 = fixed("p2", 1.5);
    locals.add("p1", boost::shared_ptr<PayoffMC>(p1));
    locals.add("p2", boost::shared_ptr<PayoffMC>(p2));
    locals.add("c", boost::shared_ptr<ConditionMC>(fixedCondition("c", false)));
    // A boolean entry does no harm while no text names it; the refusals test shows what happens
    // when one does.
    locals.add("flag", true);
    struct Case { std::string text; Real value; };
    // With hw 4, eq 20 and x 2, hw * eq + x is 82. A condition counts as 0 or 1, so p1 * c is 5 *
    // 0. Vector indexes start at 0, so v[2] + sum(v) is 3 + 6, and the loop adds 1, 2 and 3.
    const Case cases[] = {
        {"x + 1", 3.0},           {"hw * eq + x", 82.0},  {"p1 - p2", 3.5},
        {"p1 * c", 0.0},          {"v[2] + sum(v)", 9.0}, {"if (eq > 15) 1; else 2;", 1.0},
        {"var s := 0; for (var i := 0; i < 3; i += 1) { s += v[i]; }; s", 6.0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(valueOf(c.text, locals), c.value) << c.text;
    // Seven expressions were bound with the same dictionary, but p2 is named in one of them: parts
    // that a text does not use are not bound.
    EXPECT_EQ(p2->bindings, 1);

    // global entries are read from the record's dictionary by address
    const Bound bound;
    const auto globals = boost::make_shared<MathExpressionGlobalDictionary>();
    globals->add("rate", 0.25);
    // Lays the entries out in storage, which has to happen before an expression can bind to them.
    globals->make_location_map();
    const LocationHelper withGlobals(bound.location.location_map, bound.grid, NullCalendar(), globals);
    const MathExpressionPayoffMC payoff("rate * eq", locals);
    payoff.setLocation(withGlobals);
    // Written after binding and without binding again; the payoff sees it, giving 0.5 * 20 = 10
    // instead of 5.
    globals->get_value_ref("rate") = 0.5;
    EXPECT_EQ(payoff.calc_payoff(bound.path), 10.0);
    EXPECT_EQ(payoff.name(), "MathExpressionPayoffMC(rate * eq)");
    // from history, the items the text names are the fixings of the indexes of their names
    const Date past(1, June, 2024);
    // On a date, eq is looked up as the index "EQ", while rate still comes from the global
    // dictionary.
    EXPECT_EQ(failure([&] { payoff.calc_payoff(past); }), "Missing EQ fixing for 2024-06-01");
    // With this fixing the date gives 0.5 * 30 = 15.
    IndexMC("EQ").addFixing(past, 30.0);
    EXPECT_EQ(payoff.calc_payoff(past), 15.0);
    // The history is process-wide and this test has no fixture to clear it.
    IndexManager::instance().clearHistory("EQ");
    // Until it is bound, an expression cannot tell which of its names are items of a file, so a
    // read by date is refused too.
    EXPECT_EQ(failure([&] { MathExpressionPayoffMC("rate * eq", locals).calc_payoff(past); }),
              "rate * eq is read from history on 2024-06-01 before it is bound to a scenario file, which names its "
              "items");
}

TEST(MathExpressions, GlobalEntriesAreReadAsTheyStandWhenBound) {
    // eq is 20 on the path; entries changed after a layout are laid out again by the next binding, and an
    // expression bound to the earlier stores refuses until it is bound again
    const Bound bound;
    const auto globals = boost::make_shared<MathExpressionGlobalDictionary>();
    globals->add("rate", 0.25);
    globals->make_location_map();
    const LocationHelper withGlobals(bound.location.location_map, bound.grid, NullCalendar(), globals);
    const MathExpressionPayoffMC early("rate * eq", MathExpressionLocalDictionary());
    // Bound to the first layout: 0.25 * 20 = 5.
    early.setLocation(withGlobals);
    EXPECT_EQ(early.calc_payoff(bound.path), 5.0);
    // Replaces the entry under the same name. Together with the new vector it makes the existing
    // layout out of date.
    globals->add("rate", 0.5);
    globals->add("gv", std::vector<Real>{1.0, 3.0});
    const MathExpressionPayoffMC later("rate * eq + gv[1]", MathExpressionLocalDictionary());
    // This binding lays the globals out again, without a call to make_location_map: 0.5 * 20 + 3 =
    // 13.
    later.setLocation(withGlobals);
    EXPECT_EQ(later.calc_payoff(bound.path), 13.0);
    // The earlier expression refuses instead of reading storage that no longer matches the
    // dictionary.
    EXPECT_EQ(failure([&] { early.calc_payoff(bound.path); }),
              "rate * eq was bound to the global entries before they were laid out again: bind it again to read "
              "them as they stand");
    // Binding again is enough to recover; the expression need not be rebuilt.
    early.setLocation(withGlobals);
    EXPECT_EQ(early.calc_payoff(bound.path), 10.0);
}

TEST(MathExpressions, NamesAfterAGlobalVectorAreBound) {
    const Bound bound;
    const auto globals = boost::make_shared<MathExpressionGlobalDictionary>();
    // Sorts ahead of "rate" and holds two elements, so a layout that gave a vector a single place
    // would put rate in the wrong one.
    globals->add("gv", std::vector<Real>{3.0, 5.0});
    globals->add("rate", 0.5);
    globals->make_location_map();
    const LocationHelper withGlobals(bound.location.location_map, bound.grid, NullCalendar(), globals);
    // eq is 20 on the path
    const MathExpressionPayoffMC payoff("max(gv[0], rate) * eq + gv[] * rate", MathExpressionLocalDictionary());
    payoff.setLocation(withGlobals);
    EXPECT_EQ(payoff.calc_payoff(bound.path), 61.0);
}

TEST(MathExpressions, BindingRefusals) {
    MathExpressionLocalDictionary locals, clash, empty;
    locals.add("x", 1.0);
    locals.add("flag", true);
    // An empty vector cannot be bound; a text that uses it fails as if the name were not defined.
    locals.add("none", std::vector<Real>{});
    locals.add("nothing", boost::shared_ptr<PayoffMC>());
    // Clashes with the item hw of the file, as names are compared in lower case. It is refused
    // even for the text "1", which does not name it.
    clash.add("HW", 1.0);
    // Holds the dictionary by reference, so the dictionaries have to outlive the table.
    struct Case { std::string text; const MathExpressionLocalDictionary& dictionary; std::string message; };
    // Names in a text are case-sensitive: "X" is unknown although x is defined. Locals and
    // scenario items cannot be assigned to, and built-in constants such as pi are not available.
    // The endless loop is ended by the cap on operations.
    const Case cases[] = {
        {"X + 1", locals, "unknown variable - X"},
        {"y + x", empty, "unknown variable - x"},
        {"pi * 2", empty, "unknown variable - pi"},
        {"1", clash, "variable is duplicated in Scenario Items - hw"},
        {"flag + 1", locals, "unknown variable Item type in MathExpressionDictionary - flag : 3"},
        {"nothing + 1", locals, "Boost assertion failed: px != 0"},
        {"none[0] + x", locals, "none[0] + x -> math expression name 'none' is not defined"},
        {"x := 3", locals, "x := 3 -> "},
        {"hw := 5; hw", empty, "hw := 5; hw -> "},
        {"hw += 1", empty, "hw += 1 -> "},
        {"", empty, " -> "},
        {"x +", locals, "x + -> "},
        {"var i := 0; while (i >= 0) { i += x; }; i", locals, "math expression exceeded 10000000 operations"},
    };
    for (const auto& c : cases) {
        const std::string message = failure([&] { valueOf(c.text, c.dictionary); });
        // Compares the start of the message alone, since what follows the arrow is the parser's
        // own wording.
        EXPECT_EQ(message.substr(0, c.message.size()), c.message) << c.text << ": " << message;
    }
    // The message also lists the names that were bound, here x without the empty vector.
    EXPECT_NE(failure([&] { valueOf("none[0] + x", locals); }).find(" , variables : [x]"), std::string::npos);
    // a loop that ends at binding (every name 0) but not on the path
    EXPECT_EQ(failure([&] { valueOf("var i := 0; while (i < eq) { i += 1e-7; }; i", empty); }),
              "math expression exceeded 10000000 operations");
}

// Binding is repeatable: an expression follows whichever location it was given last, and a refused
// binding does not spoil a later one.
TEST(MathExpressions, RebindingFollowsTheFile) {
    const Bound bound;
    MathExpressionLocalDictionary locals;
    const auto p = fixed("p", 1.0);
    locals.add("p", boost::shared_ptr<PayoffMC>(p));
    const MathExpressionPayoffMC payoff("eq + p", locals);
    payoff.setLocation(bound.location);
    payoff.setLocation(bound.location);
    // Each binding reaches the parts again, since they too must follow the new file.
    EXPECT_EQ(p->bindings, 2);
    EXPECT_EQ(payoff.calc_payoff(bound.path), 21.0);
    // the same names in other columns
    const LocationHelper swapped({{"hw", 1}, {"eq", 0}}, bound.grid, NullCalendar());
    // eq is now column 0, whose value at node 1 is 4, so the result is 4 + 1 = 5.
    payoff.setLocation(swapped);
    EXPECT_EQ(payoff.calc_payoff(bound.path), 5.0);
    const LocationHelper without({{"hw", 0}}, bound.grid, NullCalendar());
    // The names are resolved anew, so a file without eq is refused although an earlier one had it.
    EXPECT_EQ(failure([&] { payoff.setLocation(without); }), "unknown variable - eq");
    payoff.setLocation(bound.location);
    EXPECT_EQ(payoff.calc_payoff(bound.path), 21.0);
}

TEST(MathExpressions, ConditionsKeepTheirLastCheck) {
    const Bound bound;
    MathExpressionLocalDictionary locals;
    locals.add("x", 2.0);
    // A condition holds when its expression is not zero: with x = 2 these give 1 and 0.
    const MathExpressionConditionMC holds("x - 1", locals), fails("x - 2", locals);
    holds.setLocation(bound.location);
    fails.setLocation(bound.location);
    EXPECT_TRUE(holds.check(bound.path));
    EXPECT_TRUE(holds.get_result_bool());
    EXPECT_FALSE(fails.check(bound.path));
    EXPECT_EQ(fails.get_result_value("npv"), 0.0);
    // from history as on the path
    EXPECT_TRUE(holds.check(Date(1, June, 2024)));
    EXPECT_FALSE(fails.check(Date(1, June, 2024)));
    EXPECT_FALSE(fails.get_result_bool());
}

TEST(VariableDictionaries, CaseInsensitiveTypedEntries) {
    VariableDictionary d;
    d.add("Rate", 1.5);
    EXPECT_EQ(d.get_value("RATE"), 1.5);
    d.add("x", true);
    // Same key as "x" in lower case: the new entry replaces the boolean, type included, so reading
    // a boolean afterwards is a failed cast.
    d.add("X", 2.0);
    EXPECT_EQ(failure([&] { d.get_boolean("x"); }), "boost::bad_any_cast: failed conversion using boost::any_cast");
    EXPECT_EQ(failure([&] { d.get_value("Missing"); }), "missing not provided");
    d.add("a10", std::vector<Real>{});
    d.add("a2", 1.0);
    d.add("a_", 1.0);
    d.add("aa", 1.0);
    d.add("a9", 1.0);
    // Keys sort character by character, not by number: "a10" comes before "a2", and the underbar
    // sorts after digits and before letters.
    EXPECT_EQ(d.keys(), (std::vector<std::string>{"a10", "a2", "a9", "a_", "aa", "rate", "x"}));
    EXPECT_TRUE(d.get_arr("A10").empty());
    // Removing a name that is not there does nothing; removing "AA" takes out "aa" and leaves six
    // of the seven keys.
    d.remove("nothing");
    d.remove("AA");
    EXPECT_EQ(d.keys().size(), 6u);

    MathExpressionGlobalDictionary g;
    g.add("a", std::vector<Real>{1.0});
    g.add("b", 1.0);
    g.add("c", 2.0);
    g.make_location_map();
    // Reading c correctly depends on the vector and the scalar laid out ahead of it.
    EXPECT_EQ(g.get_value_ref("c"), 2.0);
    g.add("rate_", 1.0);
    // Adding such a name is allowed; it is the layout that refuses it.
    EXPECT_EQ(failure([&] { g.make_location_map(); }), "global variable should not end with underbar('_')");
    // Has to go first, or the next layout would fail on the name again and not on the boolean.
    g.remove("rate_");
    g.add("flag", true);
    EXPECT_EQ(failure([&] { g.make_location_map(); }),
              "unknown variable Item type in GlobalVariableDictionary - flag : 3");
    // Built-in names are matched whole and in any case.
    EXPECT_TRUE(MathExpressionGlobalDictionary::check_is_built_in_variable("Coupon"));
    EXPECT_FALSE(MathExpressionGlobalDictionary::check_is_built_in_variable("coupons"));
    SettingVariableDictionary s;
    s.add("Mode", std::string("fast"));
    EXPECT_EQ(s.get_string("mode"), "fast");
}

/* A name exprtk reads as a function or reserved word cannot be read from a
   binding: a dictionary refuses it, and a text's refusal names a file's item
   so named. The same floor read through another name gives the value. */
TEST(MathExpressions, NamesOfFunctionsAndReservedWordsAreRefused) {
    const Bound bound;
    // Short names that no function has, holding the values a text would otherwise want to call
    // floor and cap.
    MathExpressionLocalDictionary renamed;
    renamed.add("fl", -0.05);
    renamed.add("cap", 0.5);
    renamed.add("k", 8.0);
    // eq is 20 on the path: 20 / 8 - 1 = 1.5, capped at 0.5
    EXPECT_EQ(valueOf("clamp(fl, eq / k - 1, cap)", renamed), 0.5);
    struct Case { std::string name, message; };
    const Case cases[] = {
        {"floor", "math expression dictionary entry 'floor' has the name of a function: rename it"},
        {"Max", "math expression dictionary entry 'max' has the name of a function: rename it"},
        {"mod", "math expression dictionary entry 'mod' has the name of a function: rename it"},
        {"else", "math expression dictionary entry 'else' has the name of a reserved word: rename it"},
        {"until", "math expression dictionary entry 'until' has the name of a reserved word: rename it"},
        {"true", "math expression dictionary entry 'true' has the name of a reserved word: rename it"},
        {"selvarant_zero_", "math expression dictionary entry 'selvarant_zero_' has the name of a reserved word: "
                            "rename it"},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so that one bad name at a time is in the dictionary.
        MathExpressionLocalDictionary clash = renamed;
        clash.add(c.name, 0.0);
        // used or not, and whatever its type
        EXPECT_EQ(failure([&] { MathExpressionPayoffMC("cap", clash); }), c.message) << c.name;
        // Replaces the number under the same name by a condition: the name is refused, not the
        // type.
        clash.add(c.name, boost::shared_ptr<ConditionMC>(fixedCondition("c", true)));
        EXPECT_EQ(failure([&] { MathExpressionConditionMC("cap", clash); }), c.message) << c.name;
        MathExpressionGlobalDictionary g;
        g.add(c.name, 1.0);
        std::string global = c.message;
        // Globals are refused in the same words apart from the start: "math expression dictionary
        // entry 'floor'" becomes "math expression global entry 'floor'".
        global.replace(0, std::string("math expression dictionary").size(), "math expression global");
        // For globals the rule on a trailing underbar is reported ahead of the one on reserved
        // words.
        if (c.name.back() == '_')
            global = "global variable should not end with underbar('_')";
        EXPECT_EQ(failure([&] { g.make_location_map(); }), global) << c.name;
    }
    // names a text reads are not refused: operands, constants, words within names
    for (const std::string name : {"x", "e", "e1", "pi", "inf", "text", "floors", "maxima", "t_idx", "caps_"}) {
        MathExpressionLocalDictionary fine;
        fine.add(name, 1.0);
        EXPECT_EQ(valueOf("1", fine), 1.0) << name;
    }
    // a file's item named as a function is named in the text's refusal
    const LocationHelper floorItem({{"floor", 0}, {"eq", 1}}, bound.grid, NullCalendar());
    const MathExpressionPayoffMC payoff("clamp(floor, eq / k - 1, cap)", renamed);
    // The text is refused at binding, where the file's items are known; building the payoff did
    // not fail.
    const std::string message = failure([&] { payoff.setLocation(floorItem); });
    EXPECT_NE(message.find("(the scenario item 'floor' has the name of a function, which the text reads instead)"),
              std::string::npos)
        << message;
}
