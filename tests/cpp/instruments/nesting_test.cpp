#include "../failure.hpp"
#include "fixedpayoff.hpp"
#include <selvarant/instruments/items/accrualcoupons.hpp>
#include <selvarant/instruments/items/compositecoupons.hpp>
#include <selvarant/instruments/items/conditionmc.hpp>
#include <selvarant/instruments/items/datespayoffmc.hpp>
#include <selvarant/instruments/items/fixingcoupons.hpp>
#include <selvarant/instruments/items/locationhelper.hpp>
#include <selvarant/instruments/items/mathexpressioncouponmc.hpp>
#include <selvarant/instruments/items/mathexpressions.hpp>
#include <gtest/gtest.h>
#include <ql/time/calendars/nullcalendar.hpp>
#include <ql/time/daycounters/actual365fixed.hpp>
#include <pthread.h>

using namespace selvarant_test;

namespace {

    typedef boost::shared_ptr<PayoffMC> P;
    typedef boost::shared_ptr<ConditionMC> C;
    typedef boost::shared_ptr<CouponMC> K;

    const std::string refusal = "objects nested 1001 levels deep; at most 1000 are allowed";

    Date soon(Integer days) { return payoffEvaluationDate() + days; }

    template <class Item>
    Size depthOf(const boost::shared_ptr<Item>& item) {
        return item->depth();
    }

    P linearOver(const P& p) { return boost::make_shared<LinearPayoffMC>(p, 1.0, 1.0); }

    P expressionOver(const P& p) {
        MathExpressionLocalDictionary locals;
        locals.add("q", p);
        return boost::make_shared<MathExpressionPayoffMC>("q + 1", locals);
    }

    template <class Item, class Step>
    Item chain(Item item, Size depth, Step step) {
        while (item->depth() < depth)
            item = step(item);
        return item;
    }

    K simpleCoupon(const P& p) { return boost::make_shared<SimpleCouponMC>(soon(60), soon(30), p, NullCalendar()); }

    //! a payoff, a condition and a coupon, each the given number of levels deep
    struct Parts {
        explicit Parts(Size depth)
        : payoff(chain<P>(fixed("x", 1.0), depth, linearOver)),
          condition(chain<C>(fixedCondition("c", true), depth,
                             [](const C& c) { return boost::make_shared<NOTConditionMC>(c); })),
          coupon(chain<K>(simpleCoupon(fixed("x", 1.0)), depth, [](const K& k) {
              return boost::make_shared<AutoCallableCouponMC>(soon(30), fixedCondition("c", false), k);
          })) {}
        P payoff;
        C condition;
        K coupon;
    };

    //! runs f on a thread with a stack of the given size; the failure it threw, or "no failure"
    std::string onStack(size_t bytes, const std::function<void()>& f) {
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
                           job->outcome = failure(job->f);
                           return nullptr;
                       },
                       &job);
        pthread_join(thread, nullptr);
        pthread_attr_destroy(&attributes);
        return job.outcome;
    }

#if defined(__SANITIZE_ADDRESS__) || !defined(__OPTIMIZE__)
    // sanitizers and unoptimised code take several times the frames: the default stack
    const size_t smallStack = 8 << 20;
#else
    const size_t smallStack = 1 << 20;
#endif

}

TEST(Nesting, EveryFamilyTakesPartsUpToTheLimitAndRefusesDeeperOnes) {
    const P one = fixed("one", 1.0);
    const C holds = fixedCondition("holds", true);
    const std::vector<Date> dates{soon(10), soon(20)};
    const DayCounter dc = Actual365Fixed();
    struct Family {
        const char* name;
        std::function<Size(const Parts&)> build;
    };
    const Family families[] = {
        {"linear", [](const Parts& p) { return depthOf(linearOver(p.payoff)); }},
        {"constant sum", [](const Parts& p) { return depthOf(p.payoff + 1.0); }},
        {"reverse constant difference", [](const Parts& p) { return depthOf(1.0 - p.payoff); }},
        {"minus", [](const Parts& p) { return depthOf(boost::make_shared<MinusPayoffMC>(p.payoff)); }},
        {"sum", [&](const Parts& p) { return depthOf(one + p.payoff); }},
        {"min", [&](const Parts& p) { return depthOf(boost::make_shared<MinPayoffMC>(p.payoff, one)); }},
        {"max of a list",
         [&](const Parts& p) { return depthOf(boost::make_shared<MaxArrayPayoffMC>(std::vector<P>{one, p.payoff})); }},
        {"condition payoff's condition",
         [&](const Parts& p) { return depthOf(boost::make_shared<ConditionPayoffMC>(p.condition, one, one)); }},
        {"condition payoff's false payoff",
         [&](const Parts& p) { return depthOf(boost::make_shared<ConditionPayoffMC>(holds, one, p.payoff)); }},
        {"average on dates",
         [&](const Parts& p) { return depthOf(boost::make_shared<AverageDatesPayoffMC>(p.payoff, dates)); }},
        {"maximum between dates",
         [&](const Parts& p) {
             return depthOf(boost::make_shared<MaximumBetweenDatesPayoffMC>(p.payoff, soon(1), soon(9)));
         }},
        {"math expression's payoff", [](const Parts& p) { return depthOf(expressionOver(p.payoff)); }},
        {"math expression's condition",
         [](const Parts& p) {
             MathExpressionLocalDictionary locals;
             locals.add("c", p.condition);
             locals.add("empty", P());
             return depthOf(boost::make_shared<MathExpressionConditionMC>("c", locals));
         }},
        {"and", [&](const Parts& p) { return depthOf(boost::make_shared<ANDConditionMC>(holds, p.condition)); }},
        {"or of a list",
         [&](const Parts& p) {
             return depthOf(boost::make_shared<ORConditionMC>(std::vector<C>{holds, p.condition, holds}));
         }},
        {"xor", [&](const Parts& p) { return depthOf(boost::make_shared<XORConditionMC>(p.condition, holds)); }},
        {"range", [](const Parts& p) { return depthOf(boost::make_shared<RangeConditionMC>(p.payoff, 0.0, 1.0)); }},
        {"payoff relation", [&](const Parts& p) { return depthOf(one < p.payoff); }},
        {"constant relation", [](const Parts& p) { return depthOf(2.0 >= p.payoff); }},
        {"or on dates",
         [&](const Parts& p) { return depthOf(boost::make_shared<ORDatesConditionMC>(p.condition, dates)); }},
        {"return coupon",
         [&](const Parts& p) {
             return depthOf(boost::make_shared<ReturnCouponMC>(soon(60), 100.0, soon(30), p.payoff, NullCalendar(), dc));
         }},
        {"return accrual coupon",
         [&](const Parts& p) {
             return depthOf(boost::make_shared<ReturnAccrualCouponMC>(soon(60), 100.0, p.payoff, soon(10), soon(50),
                                                                      NullCalendar(), dc));
         }},
        {"math expression coupon",
         [&](const Parts& p) {
             return depthOf(boost::make_shared<MathExpressionCouponMC>(soon(60), 100.0, soon(30), p.payoff, soon(10),
                                                                       soon(50), "payoff_", NullCalendar(), dc));
         }},
        {"auto-callable's condition",
         [&](const Parts& p) {
             return depthOf(boost::make_shared<AutoCallableCouponMC>(soon(30), p.condition, simpleCoupon(one)));
         }},
        {"auto-callable's coupon",
         [&](const Parts& p) { return depthOf(boost::make_shared<AutoCallableCouponMC>(soon(30), holds, p.coupon)); }},
        {"accumulating coupon",
         [](const Parts& p) {
             return depthOf(boost::make_shared<AccumulatingCouponMC>(soon(90), std::vector<K>{p.coupon}));
         }},
    };
    const Parts belowLimit(maxNestingDepth - 1), atLimit(maxNestingDepth);
    for (const auto& family : families) {
        EXPECT_EQ(family.build(belowLimit), maxNestingDepth) << family.name;
        EXPECT_EQ(failure([&] { family.build(atLimit); }), refusal) << family.name;
    }
}

TEST(Nesting, AtTheLimitEveryRecursionFitsASmallStack) {
    // binding nested math expressions is the deepest recursion per level
    const std::string outcome = onStack(smallStack, [] {
        struct {
            TimeGridExt grid{1.0, 1};
            boost::shared_array<double> eq{new double[2]{2.0, 4.0}};
            ScenarioPath path{0, 1, {eq}, grid};
            LocationHelper location{{{"eq", 0}}, grid, NullCalendar()};
        } bound;
        bound.path.set_current_underlyings(Size(1));
        const P expressions = chain<P>(expressionOver(boost::make_shared<MathExpressionPayoffMC>(
                                           "eq", MathExpressionLocalDictionary())),
                                       maxNestingDepth, expressionOver);
        expressions->setLocation(bound.location);
        EXPECT_EQ(expressions->calc_payoff(bound.path), 4.0 + maxNestingDepth - 1);

        const P linear = chain<P>(fixed("x", 0.0), maxNestingDepth, linearOver);
        EXPECT_EQ(linear->calc_payoff(Date(1, June, 2024)), maxNestingDepth - 1.0);
        // "1.000000*" and "+1.000000" around the level below
        EXPECT_EQ(linear->name().size(), 1 + 18 * (maxNestingDepth - 1));
    });
    EXPECT_EQ(outcome, "no failure");
}
