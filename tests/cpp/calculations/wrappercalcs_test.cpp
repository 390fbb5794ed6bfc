/*
 * Checks calculations that wrap one or more source values and derive a new path from them:
 * arithmetic, returns, shifts, overwrites and weighted sums. The tests build named sources, wrap
 * them through an operator or a class, and compare the resulting path node by node. A path comes
 * either from a time grid, through scenario or analyticPath, or from values handed to
 * calculatePath, and the routes are expected to agree. Refusals are compared by their full text,
 * so rewording a message breaks a test. Some refusals come at construction, such as a divisor that
 * may reach zero, while others wait until a grid or a path is known.
 */
#include "calcfixtures.hpp"
#include <selvarant/calculations/additionalcalc/returnwrappercalc.hpp>
#include <selvarant/calculations/additionalcalc/wrappercalcs.hpp>
#include <selvarant/calculations/additionalcalc/wrappers/binaryfunctionwrapper.hpp>
#include <selvarant/calculations/additionalcalc/wrappers/multaryfunctionwrapper.hpp>
#include <selvarant/calculations/additionalcalc/wrappers/unaryfunctionwrapper.hpp>
#include <ql/utilities/null.hpp>
#include <limits>

using namespace QuantLib;
using namespace selvarant_test;

namespace {
    const Real infinity = std::numeric_limits<Real>::infinity();
    const Real notANumber = std::numeric_limits<Real>::quiet_NaN();
}

TEST(ArithmeticCalc, NamesTypesAndValues) {
    // y holds a zero, so it can serve in sums and products but not as a divisor. d is made by
    // positive, which lets x / d be constructed at all.
    const Value x = given("x", {1.0, 0.0, -2.0}), y = given("y", {2.0, 0.0, 4.0}), d = positive("d", {2.0, 0.5, 4.0});
    struct Case { Value calc; std::string name, type; std::vector<Real> path; };
    // Names are joined without brackets and constants show six decimals, but neither affects the
    // values. (x + y) * 2.0 is named x+y*2.000000 yet gives (1 + 2) * 2 = 6 at the first node, and
    // 1e-7 prints as 0.000000 while the path keeps it. The linear case gives 2 * 1 + 0.5 = 2.5,
    // then 0.5, then 2 * -2 + 0.5 = -3.5. Unary plus reports the type of its source instead of one
    // of its own.
    const std::vector<Case> cases = {
        {x + y, "x+y", "addition", {3.0, 0.0, 2.0}},
        {x - y, "x-y", "subtraction", {-1.0, 0.0, -6.0}},
        {x * y, "x*y", "multiplication", {2.0, 0.0, -8.0}},
        {x / d, "x/d", "division", {0.5, 0.0, -0.5}},
        {x + 2.0, "x+2.000000", "addition", {3.0, 2.0, 0.0}},
        {x - 2.0, "x-2.000000", "subtraction", {-1.0, -2.0, -4.0}},
        {x * -0.5, "x*-0.500000", "multiplication", {-0.5, -0.0, 1.0}},
        {x / 4.0, "x/4.000000", "division", {0.25, 0.0, -0.5}},
        {2.0 + x, "2.000000+x", "addition", {3.0, 2.0, 0.0}},
        {1.5 - x, "1.500000-x", "subtraction", {0.5, 1.5, 3.5}},
        {3.0 * x, "3.000000*x", "multiplication", {3.0, 0.0, -6.0}},
        {1.0 / d, "1.000000/d", "division", {0.5, 2.0, 0.25}},
        {boost::make_shared<SubtractionConstReverseUnderlyingWrapperCalc>(1e-7, x), "0.000000-x", "subtraction",
         {1e-7 - 1.0, 1e-7, 1e-7 + 2.0}},
        {-x, "(-1)*x", "multiplication", {-1.0, 0.0, 2.0}},
        {boost::make_shared<MinusOperCalc>(x), "(-1)*x", "multiplication", {-1.0, 0.0, 2.0}},
        {boost::make_shared<PlusOperCalc>(x), "(+1)*x", "constantarray", {1.0, 0.0, -2.0}},
        {boost::make_shared<LinearOperWrapperCalc>("lin", x, 2.0, 0.5), "lin", "linearoperwrapper",
         {2.5, 0.5, -3.5}},
        {(x + y) * 2.0, "x+y*2.000000", "multiplication", {6.0, 0.0, 4.0}},
    };
    const TimeGridExt grid = nodes(3);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.calc->name, c.name);
        EXPECT_EQ(c.calc->type(), c.type);
        expect_path(scenario(*c.calc, grid), c.path);
        // The sources are fixed arrays, so the analytic path must equal the simulated one.
        expect_path(c.calc->analyticPath(grid), c.path);
    }
    // a divisor that can reach zero gives NaN and infinities: refused by name
    EXPECT_EQ(failure([&] { x / y; }), "x/y (division) needs values above zero: y (constantarray) is not known to stay "
                                       "above zero");
    // The lambda only builds the quotient and never evaluates it, so the refusal has to come from
    // the constructor.
    EXPECT_EQ(failure([&] { 1.0 / x; }), "1.000000/x (division) needs values above zero: x (constantarray) is not "
                                         "known to stay above zero");
    // A constant divisor is judged by its own value, hence a different message from that for a
    // source that may reach zero.
    EXPECT_EQ(failure([&] { x / 0.0; }), "x/0.000000 (division) divides by zero");
    const auto sum = x + y;
    EXPECT_EQ(sum->source_name(), "x, y");
    EXPECT_EQ(sum->source_num(), 2U);
    // Unary plus passes on the model type and source name of what it wraps, where a sum lists both
    // operands as its sources.
    const PlusOperCalc plus(x);
    EXPECT_EQ(plus.model_type(), x->model_type());
    EXPECT_EQ(plus.source_name(), x->source_name());
}

TEST(ArithmeticCalc, EmptySourcesAreRefusedAtConstruction) {
    // none is a null pointer. The expected text is the condition Boost's shared_ptr asserts when
    // dereferenced, so this test relies on a build in which that assertion throws.
    const Value x = given("x", {1.0}), none;
    const std::string message = "Boost assertion failed: px != 0";
    // Each call puts the null source in one operand position or class, since each has its own
    // constructor path to check.
    const std::vector<std::function<void()> > calls = {
        [&] { x + none; }, [&] { none + x; }, [&] { none * 2.0; }, [&] { 2.0 - none; }, [&] { -none; },
        [&] { PlusOperCalc p(none); }, [&] { IdentityWrapperCalc i("i", none); },
        [&] { LinearOperWrapperCalc l("l", none, 1.0, 0.0); },
        [&] { ShiftWrapperCalc s("s", none, 1, 0.0); }, [&] { ReturnWrapperCalc r("r", none, "diff"); },
    };
    for (const auto& call : calls)
        EXPECT_EQ(failure(call), message);
}

TEST(ArithmeticCalc, DirectRoute) {
    const Value x = given("x", {1.0}), y = given("y", {1.0});
    const TimeGridExt grid = nodes(10);
    const IdentityWrapperCalc id("id", x);
    auto sum = x + y;
    // The result is as long as the given path, five values, even though the grid has ten nodes.
    EXPECT_EQ(boost::make_shared<IdentityWrapperCalc>("id", x)->calculatePath({1, 2, 3, 4, 5}, grid),
              Array({1, 2, 3, 4, 5}));
    // The vector type is spelled out to pass one path per source. Both paths must have the same
    // length, and the message counts them from 0.
    EXPECT_EQ(failure([&] { sum->calculatePath(std::vector<std::vector<Real> >{{1, 2, 3}, {1, 2, 3, 4}}, grid); }),
              "x+y (addition) needs given paths of one length: path 0 holds 3 values, path 1 4");
}

TEST(ConstantCalc, PathsAndDescriptions) {
    ConstantValueCalc value("c", 0.05);
    ConstantArrayCalc series("a", {1.0, 2.0, 3.0});
    expect_path(scenario(value, nodes(5)), {0.05, 0.05, 0.05, 0.05, 0.05});
    // A given path sets only the length of the result: three values yield three copies of the
    // constant. With an empty path, as in the next check, the length falls back to the five grid
    // nodes.
    expect_path(value.calculatePath({1, 2, 3}, nodes(5)), {0.05, 0.05, 0.05});
    expect_path(value.calculatePath(std::vector<Real>(), nodes(5)), {0.05, 0.05, 0.05, 0.05, 0.05});
    EXPECT_EQ(value.source_name(), "0.050000");
    EXPECT_EQ(value.model_type() + value.type(), "constantvalueconstantvalue");
    // An array shorter than the grid is padded with zeros, and one longer than the grid is cut.
    expect_path(scenario(series, nodes(5)), {1, 2, 3, 0, 0});
    expect_path(scenario(series, nodes(2)), {1, 2});
    expect_path(series.analyticPath(nodes(4)), {1, 2, 3, 0});
    // The nines are ignored and only their number counts, so three stored values become five with
    // two zeros, although the grid has three nodes.
    expect_path(series.calculatePath({9, 9, 9, 9, 9}, nodes(3)), {1, 2, 3, 0, 0});
    expect_path(series.calculatePath({9, 9}, nodes(3)), {1, 2});
    // Unlike the constant value, an array given an empty path returns its own three values and
    // does not stretch to the seven nodes.
    expect_path(series.calculatePath(std::vector<Real>(), nodes(7)), {1, 2, 3});
    EXPECT_EQ(series.source_name(), "1.000000, ...");
    EXPECT_EQ(value.source_num() + series.source_num(), 0U);
    EXPECT_EQ(failure([] { ConstantArrayCalc("a", {}); }), "a (constantarray): values is empty");
}

// The first node has no predecessor, so it is fixed at 1 for the ratio and logarithm kinds and at
// 0 for the difference. At the third node, the plain return is 99 / 110 - 1 = -0.1, while the
// cumulative one is measured from the first node: 99 / 100 - 1 = -0.01. The mixed case of the keys
// shows that case does not matter.
TEST(ReturnCalc, KindsOnAPath) {
    const Value p = positive("p", {100.0, 110.0, 99.0});
    struct Case { std::string key; std::vector<Real> path; };
    for (const Case& c : {Case{"return", {1.0, 0.1, -0.1}}, Case{"CumReturns", {1.0, 0.1, -0.01}},
                          Case{"LOGRETURN", {1.0, std::log(1.1), std::log(0.9)}},
                          Case{"cumlogreturns", {1.0, std::log(1.1), std::log(0.99)}},
                          Case{"Diff", {0.0, 10.0, -11.0}}}) {
        ReturnWrapperCalc calc("r", p, c.key);
        SCOPED_TRACE(c.key);
        expect_path(scenario(calc, nodes(3)), c.path);
        expect_path(calc.calculatePath({100.0, 110.0, 99.0}, nodes(3)), c.path);
        EXPECT_EQ(calc.type(), "return");
    }
    // With a single node there is nothing to compare, so only the fixed first value remains.
    ReturnWrapperCalc single("r", p, "return");
    expect_path(scenario(single, nodes(1)), {1.0});
    // Keys must match in full: a plural, an unknown word or a leading space is refused, and the
    // message repeats the key untrimmed.
    for (const std::string key : {"diffs", "simple", " return"})
        EXPECT_EQ(failure([&] { ReturnWrapperCalc("r", p, key); }),
                  "unknown return type : " + key + "\navailable - return, logreturn, cumreturn, cumlogreturn, diff");
    // a source that can reach zero or below gives NaN, infinities or returns without bound: only its difference
    const Value z = given("z", {1.0, 0.0, -1.0});
    for (const std::string key : {"return", "logreturn", "cumreturn", "cumlogreturn"})
        EXPECT_EQ(failure([&] { ReturnWrapperCalc("r", z, key); }),
                  "r (" + key + ") needs values above zero: z (constantarray) is not known to stay above zero");
    // A difference divides by nothing and takes no logarithm, so a source through zero is
    // accepted: 0 - 1 = -1, then -1 - 0 = -1.
    ReturnWrapperCalc differences("r", z, "diff");
    expect_path(scenario(differences, nodes(3)), {0.0, -1.0, -1.0});
}

// positive_values follows from the formula and the flags of the sources, not from the computed
// path. p + x is 2, 2, 1 on these numbers and still counts as not known positive, because x
// carries no such guarantee. Division and logarithms rely on this flag, so it may err towards
// false but must not claim true wrongly.
TEST(WrapperCalc, KnownPositiveWhereTheFormulaKeepsIt) {
    const Value p = positive("p", {1.0, 2.0, 3.0}), x = given("x", {1.0, 0.0, -2.0});
    const auto fund = [](std::vector<Real> weights, std::vector<Value> sources) -> Value {
        return boost::make_shared<FundWrapperCalc>("f", std::move(weights), std::move(sources));
    };
    // A maximum needs one positive source, a minimum needs them all. A fund accepts a zero weight
    // beside a positive one, but all-zero weights sum to zero, and a negative weight loses the
    // guarantee. A linear scale of 0 leaves just the offset, so even x qualifies with an offset of
    // 1. A shift without a fill reuses source values and keeps the flag; with a fill, the fill
    // must be above zero too.
    const std::vector<std::pair<Value, bool> > cases = {
        {p + p, true}, {p + x, false}, {p - p, false}, {p * p, true}, {p / p, true}, {x * x, false},
        {p * 2.0, true}, {p * -2.0, false}, {p + 0.5, true}, {p - 0.5, false}, {2.0 - p, false}, {2.0 / p, true},
        {-p, false}, {+p, true}, {boost::make_shared<IdentityWrapperCalc>("i", p), true},
        {boost::make_shared<LinearOperWrapperCalc>("l", p, 2.0, 0.5), true},
        {boost::make_shared<LinearOperWrapperCalc>("l", p, -1.0, 5.0), false},
        {boost::make_shared<LinearOperWrapperCalc>("l", x, 0.0, 1.0), true},
        {boost::make_shared<UnaryFunctionWrapperCalc>("e", x, "EXP"), true},
        // a logarithm of values above zero may be at or below zero
        {boost::make_shared<UnaryFunctionWrapperCalc>("l", p, "log"), false},
        {boost::make_shared<BinaryFunctionWrapperCalc>("m", p, x, "min"), false},
        {boost::make_shared<BinaryFunctionWrapperCalc>("m", x, p, "Max"), true},
        {boost::make_shared<MultaryFunctionWrapperCalc>("m", std::vector<Value>{p, p, p}, "min"), true},
        {boost::make_shared<MultaryFunctionWrapperCalc>("m", std::vector<Value>{x, x, p}, "max"), true},
        {boost::make_shared<MultaryFunctionWrapperCalc>("m", std::vector<Value>{x, x}, "max"), false},
        {fund({1.0, 0.5}, {p, p}), true}, {fund({1.0, 0.0}, {p, p}), true}, {fund({0.0, 0.0}, {p, p}), false},
        {fund({1.0, -0.5}, {p, p}), false}, {fund({1.0, 0.5}, {p, x}), false},
        {boost::make_shared<ShiftWrapperCalc>("s", p, 1), true},
        {boost::make_shared<ShiftWrapperCalc>("s", p, -1, 0.0), false},
        {boost::make_shared<ShiftWrapperCalc>("s", p, 1, 2.0), true},
        {boost::make_shared<ReturnWrapperCalc>("r", p, "diff"), false},
        {boost::make_shared<ReturnWrapperCalc>("r", p, "return"), false},
        {boost::make_shared<ConstantValueCalc>("c", 2.0), true}, {boost::make_shared<ConstantValueCalc>("c", 0.0), false},
        {boost::make_shared<OverwriteWrapperCalc>("o", p, 1, std::vector<Real>{5.0}), false},
    };
    // The index is printed as well because several cases share a name.
    for (Size i = 0; i < cases.size(); ++i)
        EXPECT_EQ(cases[i].first->positive_values(), cases[i].second) << i << ": " << cases[i].first->name;
    // The function key is given in capitals, but the message shows it in lower case.
    EXPECT_EQ(failure([&] { UnaryFunctionWrapperCalc("l", x, "LOG"); }),
              "l (log) needs values above zero: x (constantarray) is not known to stay above zero");
}

TEST(ShiftCalc, DelaysAndAdvances) {
    const Value p = given("p", {1, 2, 3, 4, 5});
    // Null as the fill means that no fill was given, so the vacated nodes take a value from the
    // source instead.
    const Real null = Null<Real>();
    struct Case { int shift; Real fill; std::vector<Real> path; };
    // A positive shift delays: with 2 and no fill, the first value 1 also covers the two vacated
    // nodes. A negative shift advances: with -2 and no fill, the last two nodes hold 4, the
    // source's value at node 5 - 2 = 3. A shift of 0 vacates nothing, so the fill of 9 never
    // appears.
    for (const Case& c : {Case{2, 0.5, {0.5, 0.5, 1, 2, 3}}, Case{2, null, {1, 1, 1, 2, 3}},
                          Case{-2, null, {3, 4, 5, 4, 4}}, Case{-2, 0.0, {3, 4, 5, 0, 0}},
                          Case{0, 9.0, {1, 2, 3, 4, 5}}, Case{4, std::nextafter(null, 0.0), {0, 0, 0, 0, 1}},
                          Case{-4, null, {5, 2, 2, 2, 2}}}) {
        ShiftWrapperCalc calc("s", p, c.shift, c.fill);
        SCOPED_TRACE(c.shift);
        // The number right next to Null must be treated as a real fill, which fails if the check
        // for Null is approximate. Its case lists zeros as placeholders, replaced here by the fill
        // itself.
        const std::vector<Real> expected =
            c.fill == std::nextafter(null, 0.0) ? std::vector<Real>{c.fill, c.fill, c.fill, c.fill, 1} : c.path;
        expect_path(scenario(calc, nodes(5)), expected);
        expect_path(calc.calculatePath({1, 2, 3, 4, 5}, nodes(5)), expected);
    }
    // A shift as long as the grid would leave no source value in place. The smallest int is
    // included because its magnitude does not fit in an int, so negating it would overflow.
    for (int shift : {5, -5, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()}) {
        ShiftWrapperCalc calc("s", p, shift, 0.0);
        EXPECT_EQ(failure([&] { calc.set_array(nodes(5)); }),
                  "shift(" + std::to_string(shift) + ") is greater than timegrid size(5)");
        // The limit is the grid's five nodes even when six values are given, so a shift of 5 is
        // refused here too.
        EXPECT_EQ(failure([&] { calc.calculatePath({1, 2, 3, 4, 5, 6}, nodes(5)); }),
                  "shift(" + std::to_string(shift) + ") is greater than timegrid size(5)");
    }
}

TEST(OverwriteCalc, KeepsTheSourceAndPlacesTheValuesThatFit) {
    const Value p = given("p", {1, 2, 3, 4, 5});
    // Writing starts at node 3, so a five-node grid has room for only 7 and 8; the rest is dropped
    // without an error.
    OverwriteWrapperCalc calc("o", p, 3, {7, 8, 9, 10});
    expect_path(scenario(calc, nodes(5)), {1, 2, 3, 7, 8});
    // a shorter grid first does not cost the longer one its values
    expect_path(calc.analyticPath(nodes(4)), {1, 2, 3, 7});
    expect_path(scenario(calc, nodes(7)), {1, 2, 3, 7, 8, 9, 10});
    // The source has five values and is padded with zeros beyond them, so nodes 7 and 8, past the
    // last written value, show 0.
    expect_path(scenario(calc, nodes(9)), {1, 2, 3, 7, 8, 9, 10, 0, 0});
    OverwriteWrapperCalc first("o", p, 0, {-1});
    expect_path(scenario(first, nodes(5)), {-1, 2, 3, 4, 5});
    // a given path: the same values written, the same cut
    expect_path(calc.calculatePath({1, 2, 3, 4, 5, 6, 7, 8}, nodes(9)), {1, 2, 3, 7, 8, 9, 10, 8});
    expect_path(calc.calculatePath({1, 2, 3, 4, 5}, nodes(9)), {1, 2, 3, 7, 8});

    // a start past the last node writes nothing: refused on every route
    OverwriteWrapperCalc late("o", p, 5, {7});
    const std::string past = "o (overwrite): start_pos 5 is past the last node (4)";
    EXPECT_THROW(late.set_array(nodes(5)), std::out_of_range);
    EXPECT_EQ(failure([&] { late.set_array(nodes(5)); }), past);
    EXPECT_EQ(failure([&] { late.analyticPath(nodes(5)); }), past);
    // On this route the length of the given path decides, not the grid: five values end at node 4
    // although the grid has nine nodes. With six values, as checked below, position 5 exists and
    // is written.
    EXPECT_EQ(failure([&] { late.calculatePath({1, 2, 3, 4, 5}, nodes(9)); }), past);
    EXPECT_THROW(late.calculatePath({1, 2, 3, 4, 5}, nodes(9)), std::out_of_range);
    expect_path(late.calculatePath({1, 2, 3, 4, 5, 6}, nodes(9)), {1, 2, 3, 4, 5, 7});
    EXPECT_EQ(failure([&] { OverwriteWrapperCalc("o", p, -1, {1}).set_array(nodes(5)); }),
              "o (overwrite): start_pos -1 is negative");
    EXPECT_EQ(failure([&] { OverwriteWrapperCalc("o", p, -1, {1}).calculatePath({1, 2}, nodes(3)); }),
              "o (overwrite): start_pos -1 is negative");
    // An empty array is accepted by the constructor and refused only once a grid is set.
    EXPECT_EQ(failure([&] { OverwriteWrapperCalc("o", p, 0, {}).set_array(nodes(5)); }),
              "o (overwrite): arr is empty, there is nothing to write");
}

TEST(FundCalc, WeightedSum) {
    const Value a = given("a", {1, 2, 3}), b = given("b", {3, 4, 5});
    // The first node is 0.5 * 1 + 0.5 * 3 = 2.
    FundWrapperCalc half("f", {0.5, 0.5}, {a, b});
    expect_path(scenario(half, nodes(3)), {2, 3, 4});
    FundWrapperCalc copy("f", {1.0}, {a});
    expect_path(scenario(copy, nodes(3)), {1, 2, 3});
    EXPECT_EQ(half.type(), "fund");
    EXPECT_EQ(failure([&] { FundWrapperCalc("f", {0.5, 0.5}, {a, b, a}); }),
              "f (fund): 2 weights for 3 process values");
    EXPECT_EQ(failure([&] { FundWrapperCalc("f", {}, {a}); }), "f (fund): weights is empty");
    // With both lists empty, the missing process values are reported ahead of the missing weights.
    EXPECT_EQ(failure([&] { FundWrapperCalc("f", {}, {}); }), "f: the list of process values is empty");
    EXPECT_EQ(failure([&] {
                  half.calculatePath(std::vector<std::vector<Real> >{{1, 2}, {1, 2}, {1, 2}}, nodes(3));
              }),
              "f (fund) takes 2 paths, 3 were given");
}

TEST(WrapperCalc, SourcesUpToTheLimitAreTakenDeeperOnesRefused) {
    // above zero, so that a quotient takes it as a divisor
    const Value x = positive("x", {1.0, 2.0, 3.0});
    // calculations over the source; a constant or a model counts as one level
    const auto chainOf = [&x](Size depth) {
        Value c = x;
        // Counting starts at 1 because x itself is the first level: a depth of 3 means two
        // wrappers over x. The identity wrapper keeps the positive flag, so the chain remains
        // usable as a divisor.
        for (Size level = 1; level < depth; ++level)
            c = boost::make_shared<IdentityWrapperCalc>("c", c);
        return c;
    };
    struct Family {
        const char* name;
        std::function<Value(const Value&)> over;
    };
    // Several families put the chain in second place beside the shallow x, so a depth taken from
    // the first source alone would be caught.
    const Family families[] = {
        {"plus", [](const Value& c) { return boost::make_shared<PlusOperCalc>(c); }},
        {"linear", [](const Value& c) { return boost::make_shared<LinearOperWrapperCalc>("l", c, 2.0, 1.0); }},
        {"first of a sum", [&x](const Value& c) { return c + x; }},
        {"second of a quotient", [&x](const Value& c) { return x / c; }},
        {"constant product", [](const Value& c) { return 2.0 * c; }},
        {"fund", [&x](const Value& c) {
             return boost::make_shared<FundWrapperCalc>("f", std::vector<Real>{1.0, 1.0}, std::vector<Value>{x, c});
         }},
    };
    // Each family adds one level: over belowLimit it lands exactly on the maximum, over atLimit
    // one above it. The expected message spells out 1001 and 1000, so it must change along with
    // maxNestingDepth.
    const Value belowLimit = chainOf(maxNestingDepth - 1), atLimit = chainOf(maxNestingDepth);
    const TimeGridExt grid = nodes(3);
    for (const auto& family : families) {
        const Value top = family.over(belowLimit);
        EXPECT_EQ(dynamic_cast<const WrapperCalc&>(*top).depth(), maxNestingDepth) << family.name;
        // Building at the limit is not enough: evaluating the whole chain has to succeed as well.
        EXPECT_NO_THROW(scenario(*top, grid)) << family.name;
        EXPECT_EQ(failure([&] { family.over(atLimit); }), "objects nested 1001 levels deep; at most 1000 are allowed")
            << family.name;
    }
}
