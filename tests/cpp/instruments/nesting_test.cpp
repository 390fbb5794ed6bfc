/*
 * Checks the two limits on items built from other items: how many levels deep they nest, and how
 * many parts they expand to when a shared part is counted at each use. Helpers grow a payoff, a
 * condition, a coupon and a calculation to an exact depth or size, and a table of families wraps
 * one of these parts in each kind of item. A part that just fits must build, and one step more
 * must be refused at construction. The last test runs binding, evaluation and naming at full depth
 * on a thread with a small stack.
 */
#include "../failure.hpp"
#include "fixedpayoff.hpp"
#include <selvarant/calculations/additionalcalc/wrappercalcs.hpp>
#include <selvarant/instruments/items/accrualcoupons.hpp>
#include <selvarant/instruments/items/compositecoupons.hpp>
#include <selvarant/instruments/items/conditionmc.hpp>
#include <selvarant/instruments/items/datespayoffmc.hpp>
#include <selvarant/instruments/items/fixingcoupons.hpp>
#include <selvarant/instruments/items/locationhelper.hpp>
#include <selvarant/instruments/items/mathexpressioncouponmc.hpp>
#include <selvarant/instruments/items/mathexpressions.hpp>
#include <selvarant/processes/model/equitymodels.hpp>
#include <gtest/gtest.h>
#include <ql/time/calendars/nullcalendar.hpp>
#include <ql/time/daycounters/actual365fixed.hpp>
#include <pthread.h>

using namespace selvarant_test;

namespace {

    typedef boost::shared_ptr<PayoffMC> P;
    typedef boost::shared_ptr<ConditionMC> C;
    typedef boost::shared_ptr<CouponMC> K;
    typedef boost::shared_ptr<ProcessValue> V;

    // One level past the limit, as the tests below add a single level to a part already at 1000.
    const std::string refusal = "objects nested 1001 levels deep; at most 1000 are allowed";
    const std::string sizeRefusal =
        "objects expanding to 100001 parts, shared parts counted once for each use; at most 100000 are allowed";

    // Dates are counted from payoffEvaluationDate() rather than fixed, so the items' schedules
    // stay ahead of it whatever day the tests run.
    Date soon(Integer days) { return payoffEvaluationDate() + days; }

    template <class Item>
    const Nested& nested(const boost::shared_ptr<Item>& item) {
        return *item;
    }
    // A calculation's static type is ProcessValue, so its Nested side is reached by a cast, which
    // throws for a value that has none. Overload resolution prefers this function to the template
    // for a V.
    const Nested& nested(const V& value) { return dynamic_cast<const Nested&>(*value); }

    // Multiplies by 1 and adds 1, so a chain's value tells how many levels were put on top of its
    // leaf.
    P linearOver(const P& p) { return boost::make_shared<LinearPayoffMC>(p, 1.0, 1.0); }

    // Also adds 1 per level, but through a text that reads the level below as the local q.
    P expressionOver(const P& p) {
        MathExpressionLocalDictionary locals;
        locals.add("q", p);
        return boost::make_shared<MathExpressionPayoffMC>("q + 1", locals);
    }

    // Wraps the item until it is the given depth. Each step has to make it deeper or the loop does
    // not end, and a start that is already deeper is returned as it is. Callers name Item
    // explicitly, so a concrete pointer converts to the common one.
    template <class Item, class Step>
    Item chain(Item item, Size depth, Step step) {
        while (nested(item).depth() < depth)
            item = step(item);
        return item;
    }

    K simpleCoupon(const P& p) { return boost::make_shared<SimpleCouponMC>(soon(60), soon(30), p, NullCalendar()); }

    // The same pointer is used twice: the expanded size goes from n to 2n + 1 while the depth
    // grows by one.
    P twicePayoff(const P& p) { return p + p; }
    C notCondition(const C& c) { return boost::make_shared<NOTConditionMC>(c); }
    C twiceCondition(const C& c) { return boost::make_shared<ANDConditionMC>(c, c); }
    // Brings a condition of its own and so adds two to the size per level; it is used to grow
    // depth, where that does not matter.
    K autoCalled(const K& k) {
        return boost::make_shared<AutoCallableCouponMC>(soon(30), fixedCondition("c", false), k);
    }
    // Adds exactly one node, which growing to an exact size relies on.
    K accumulated(const K& k) { return boost::make_shared<AccumulatingCouponMC>(soon(90), std::vector<K>{k}); }
    K twiceCoupon(const K& k) { return boost::make_shared<AccumulatingCouponMC>(soon(90), std::vector<K>{k, k}); }
    V model() { return boost::make_shared<GBMConst_Model>("m", 1.0, 0.05, 0.0, 0.2); }
    // Returns the concrete type, not V: the family table needs a pointer that converts to one to
    // Nested.
    boost::shared_ptr<PlusOperCalc> plus(const V& v) { return boost::make_shared<PlusOperCalc>(v); }
    V twiceCalculation(const V& v) { return boost::make_shared<AdditionWrapperCalc>(v, v); }

    /*! an item of the given expanded size over a leaf of the given one, reusing its parts: once
        adds a node over its part, twice a node over its part taken twice; the depth stays logarithmic */
    template <class Item, class Once, class Twice>
    Item ofSize(Size size, const Item& leaf, Size leafSize, Once once, Twice twice) {
        // The end of the recursion. The size asked for must be at least leafSize, or this is never
        // met on the way down.
        if (size == leafSize)
            return leaf;
        // An odd size n is a node over two uses of a part of size n / 2: size 5 over a leaf of 1
        // is twice a part of 2, as 2 * 2 + 1 = 5. When half would be smaller than the leaf, as for
        // size 3 over a leaf of 2, a single node is added instead.
        if (size % 2 == 1 && size / 2 >= leafSize)
            return twice(ofSize(size / 2, leaf, leafSize, once, twice));
        // Takes one off an even size, which makes it odd, so the next call can usually halve it.
        return once(ofSize(size - 1, leaf, leafSize, once, twice));
    }

    //! a payoff, a condition, a coupon and a calculation
    struct Parts {
        P payoff;
        C condition;
        K coupon;
        V calculation;

        //! each the given number of levels deep
        static Parts deep(Size depth) {
            // The chains start from different depths, since a simple coupon already holds a
            // payoff, but they all stop at the same one.
            return {chain<P>(fixed("x", 1.0), depth, linearOver),
                    chain<C>(fixedCondition("c", true), depth, notCondition),
                    chain<K>(simpleCoupon(fixed("x", 1.0)), depth, autoCalled),
                    chain<V>(plus(model()), depth, plus)};
        }
        //! each of the given expanded size
        static Parts large(Size size) {
            // a simple coupon holds a payoff and a calculation a model, so these start at size 2
            return {ofSize<P>(size, fixed("x", 1.0), 1, linearOver, twicePayoff),
                    ofSize<C>(size, fixedCondition("c", true), 1, notCondition, twiceCondition),
                    ofSize<K>(size, simpleCoupon(fixed("x", 1.0)), 2, accumulated, twiceCoupon),
                    ofSize<V>(size, plus(model()), 2, plus, twiceCalculation)};
        }
    };

    struct Family {
        const char* name;
        // Returns the item as a Nested, so that the tests can read depth and expandedSize without
        // knowing its kind.
        std::function<boost::shared_ptr<const Nested>(const Parts&)> build;
        //! the nodes it adds to its part's expanded size
        Size extra;
    };

    //! every kind of item built over a part of each kind
    std::vector<Family> families() {
        // Captured by value in the builders below, which are called after this function has
        // returned.
        const P one = fixed("one", 1.0);
        const C holds = fixedCondition("holds", true);
        const std::vector<Date> dates{soon(10), soon(20)};
        const DayCounter dc = Actual365Fixed();
        return {
            {"linear", [](const Parts& p) { return linearOver(p.payoff); }, 1},
            {"constant sum", [](const Parts& p) { return p.payoff + 1.0; }, 1},
            {"reverse constant difference", [](const Parts& p) { return 1.0 - p.payoff; }, 1},
            {"minus", [](const Parts& p) { return boost::make_shared<MinusPayoffMC>(p.payoff); }, 1},
            {"sum", [=](const Parts& p) { return one + p.payoff; }, 2},
            {"min", [=](const Parts& p) { return boost::make_shared<MinPayoffMC>(p.payoff, one); }, 2},
            {"max of a list",
             [=](const Parts& p) { return boost::make_shared<MaxArrayPayoffMC>(std::vector<P>{one, p.payoff}); }, 2},
            {"condition payoff's condition",
             [=](const Parts& p) { return boost::make_shared<ConditionPayoffMC>(p.condition, one, one); }, 3},
            {"condition payoff's false payoff",
             [=](const Parts& p) { return boost::make_shared<ConditionPayoffMC>(holds, one, p.payoff); }, 3},
            {"average on dates",
             [=](const Parts& p) { return boost::make_shared<AverageDatesPayoffMC>(p.payoff, dates); }, 1},
            {"maximum between dates",
             [=](const Parts& p) {
                 return boost::make_shared<MaximumBetweenDatesPayoffMC>(p.payoff, soon(1), soon(9));
             }, 1},
            {"math expression's payoff", [](const Parts& p) { return expressionOver(p.payoff); }, 1},
            {"math expression's condition",
             [](const Parts& p) {
                 MathExpressionLocalDictionary locals;
                 locals.add("c", p.condition);
                 // An empty payoff pointer is accepted when the expression is built and adds
                 // nothing to the size, which is why the extra is still 1.
                 locals.add("empty", P());
                 return boost::make_shared<MathExpressionConditionMC>("c", locals);
             }, 1},
            {"and", [=](const Parts& p) { return boost::make_shared<ANDConditionMC>(holds, p.condition); }, 2},
            {"or of a list",
             [=](const Parts& p) {
                 // The same condition stands on both sides of the part and counts twice, so the
                 // extra is the node itself plus 2.
                 return boost::make_shared<ORConditionMC>(std::vector<C>{holds, p.condition, holds});
             }, 3},
            {"xor", [=](const Parts& p) { return boost::make_shared<XORConditionMC>(p.condition, holds); }, 2},
            {"range", [](const Parts& p) { return boost::make_shared<RangeConditionMC>(p.payoff, 0.0, 1.0); }, 1},
            {"payoff relation", [=](const Parts& p) { return one < p.payoff; }, 2},
            {"constant relation", [](const Parts& p) { return 2.0 >= p.payoff; }, 1},
            {"or on dates",
             [=](const Parts& p) { return boost::make_shared<ORDatesConditionMC>(p.condition, dates); }, 1},
            {"return coupon",
             [=](const Parts& p) {
                 return boost::make_shared<ReturnCouponMC>(soon(60), 100.0, soon(30), p.payoff, NullCalendar(), dc);
             }, 1},
            {"return accrual coupon",
             [=](const Parts& p) {
                 return boost::make_shared<ReturnAccrualCouponMC>(soon(60), 100.0, p.payoff, soon(10), soon(50),
                                                                          NullCalendar(), dc);
             }, 1},
            {"math expression coupon",
             [=](const Parts& p) {
                 return boost::make_shared<MathExpressionCouponMC>(soon(60), 100.0, soon(30), p.payoff, soon(10),
                                                                           soon(50), "payoff_", NullCalendar(), dc);
             }, 1},
            {"auto-callable's condition",
             [=](const Parts& p) {
                 // The extra of 3 is the auto-callable's own node plus the simple coupon and the
                 // payoff inside it.
                 return boost::make_shared<AutoCallableCouponMC>(soon(30), p.condition, simpleCoupon(one));
             }, 3},
            {"auto-callable's coupon",
             [=](const Parts& p) { return boost::make_shared<AutoCallableCouponMC>(soon(30), holds, p.coupon); }, 2},
            {"unary calculation", [](const Parts& p) { return plus(p.calculation); }, 1},
            {"binary calculation",
             [](const Parts& p) { return boost::make_shared<AdditionWrapperCalc>(model(), p.calculation); }, 2},
            {"accumulating coupon",
             [](const Parts& p) {
                 return boost::make_shared<AccumulatingCouponMC>(soon(90), std::vector<K>{p.coupon});
             }, 1},
        };
    }

    //! runs f on a thread with a stack of the given size; the failure it threw, or "no failure"
    std::string onStack(size_t bytes, const std::function<void()>& f) {
        // Holds the function by reference and lives on this stack, which works because the thread
        // is joined before the function returns.
        struct Job {
            const std::function<void()>& f;
            std::string outcome;
        } job{f, ""};
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setstacksize(&attributes, bytes);
        pthread_t thread;
        pthread_create(&thread, &attributes,
                       [](void* j) -> void* {
                           auto* job = static_cast<Job*>(j);
                           // The exception is turned into text inside the thread, as one that left
                           // the thread function would end the program.
                           job->outcome = failure(job->f);
                           return nullptr;
                       },
                       &job);
        // The outcome may be read only after the join; until then the thread can still be writing
        // it.
        pthread_join(thread, nullptr);
        pthread_attr_destroy(&attributes);
        return job.outcome;
    }

#if defined(__SANITIZE_ADDRESS__)
    // the address sanitizer's redzones take ten times the frames of the optimised build
    const size_t smallStack = 64 << 20;
#elif !defined(__OPTIMIZE__)
    // unoptimised code takes several times the frames: the default stack
    const size_t smallStack = 8 << 20;
#else
    // 1 MiB for optimised code.
    const size_t smallStack = 1 << 20;
#endif

}

TEST(Nesting, EveryFamilyTakesPartsUpToTheLimitAndRefusesDeeperOnes) {
    // At 999 levels one more still fits; at 1000 one more is refused. The parts are built once and
    // shared by all families.
    const Parts belowLimit = Parts::deep(maxNestingDepth - 1), atLimit = Parts::deep(maxNestingDepth);
    for (const auto& family : families()) {
        EXPECT_EQ(family.build(belowLimit)->depth(), maxNestingDepth) << family.name;
        EXPECT_EQ(failure([&] { family.build(atLimit); }), refusal) << family.name;
    }
}

TEST(Nesting, EveryFamilyCountsSharedPartsOnEveryUseUpToTheLimit) {
    for (const auto& family : families()) {
        // Leaves room for just what the family adds: with an extra of 3 the part has 99997 nodes
        // and the item 100000. A part one larger gives the 100001 named in the refusal.
        const Size partSize = maxExpandedSize - family.extra;
        const Parts atLimit = Parts::large(partSize), beyond = Parts::large(partSize + 1);
        EXPECT_EQ(family.build(atLimit)->expandedSize(), maxExpandedSize) << family.name;
        EXPECT_EQ(failure([&] { family.build(beyond); }), sizeRefusal) << family.name;
    }
}

TEST(Nesting, AtTheLimitEveryRecursionFitsASmallStack) {
    // binding nested math expressions is the deepest recursion per level
    const std::string outcome = onStack(smallStack, [] {
        // Built inside the thread's function with the same layout idea as a file of one item, eq,
        // which is 4 at node 1.
        struct {
            TimeGridExt grid{1.0, 1};
            boost::shared_array<double> eq{new double[2]{2.0, 4.0}};
            ScenarioPath path{0, 1, {eq}, grid};
            LocationHelper location{{{"eq", 0}}, grid, NullCalendar()};
        } bound;
        bound.path.set_current_underlyings(Size(1));
        // The innermost expression reads eq and each of the levels above it adds 1, so with 1000
        // levels the value is 4 + 999 = 1003.
        const P expressions = chain<P>(expressionOver(boost::make_shared<MathExpressionPayoffMC>(
                                           "eq", MathExpressionLocalDictionary())),
                                       maxNestingDepth, expressionOver);
        // Binding walks down through the parts, so this call recurses through the whole chain.
        expressions->setLocation(bound.location);
        EXPECT_EQ(expressions->calc_payoff(bound.path), 4.0 + maxNestingDepth - 1);

        // Starts from 0, so 999 levels of adding 1 give 999.
        const P linear = chain<P>(fixed("x", 0.0), maxNestingDepth, linearOver);
        EXPECT_EQ(linear->calc_payoff(Date(1, June, 2024)), maxNestingDepth - 1.0);
        // "1.000000*" and "+1.000000" around the level below
        EXPECT_EQ(linear->name().size(), 1 + 18 * (maxNestingDepth - 1));
    });
    // Both chains are also released inside the thread, so taking them apart had to fit the small
    // stack as well.
    EXPECT_EQ(outcome, "no failure");
}
