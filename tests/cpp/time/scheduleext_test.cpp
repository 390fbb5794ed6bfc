/*
 * Checks which dates ScheduleExt steps out from an effective date, an end period and a tenor, and
 * which inputs it refuses. QuantLib's own Schedule supplies the expected dates where the tenor
 * divides the period exactly; elsewhere they are written out. Refusals are compared by their full
 * message, which fixes the wording and also which check fires first.
 */
#include <selvarant/time/scheduleext.hpp>
#include "../failure.hpp"
#include <gtest/gtest.h>
#include <ql/errors.hpp>
#include <ql/time/calendars/nullcalendar.hpp>
#include <ql/time/calendars/weekendsonly.hpp>
#include <functional>
#include <sstream>

using namespace QuantLib;
using selvarant_test::failure;

namespace {

    const Date effective(15, January, 2021);

    // With no calendar and no adjustment the dates stay as stepped, and day 15 exists in every
    // month, so month steps never clamp.
    ScheduleExt unadjusted(const Period& end, const Period& tenor, DateGeneration::Rule rule) {
        return {effective, end, tenor, NullCalendar(), Unadjusted, rule};
    }

    // Every date is followed by a space, the last one too, so expected strings must end in a
    // space.
    std::string datesOf(const Schedule& s) {
        std::ostringstream out;
        for (const Date& d : s.dates())
            out << io::iso_date(d) << " ";
        return out.str();
    }

}

TEST(ScheduleExt, WholeTenorsMatchQuantLib) {
    struct Case { Period end; Period tenor; DateGeneration::Rule rule; };
    const Case cases[] = {
        {Period(2, Years), Period(6, Months), DateGeneration::Backward},
        {Period(2, Years), Period(6, Months), DateGeneration::Forward},
        {Period(6, Months), Period(6, Months), DateGeneration::Backward},
        {Period(1, Years), Period(3, Months), DateGeneration::Forward},
    };
    for (const auto& c : cases) {
        const ScheduleExt s = unadjusted(c.end, c.tenor, c.rule);
        const Schedule expected(effective, effective + c.end, c.tenor, NullCalendar(), Unadjusted,
                                Unadjusted, c.rule, false);
        EXPECT_EQ(datesOf(s), datesOf(expected)) << c.end << " " << c.rule;
        // One flag per period, so one fewer than the dates.
        EXPECT_EQ(s.isRegular(), std::vector<bool>(s.size() - 1, true));
        EXPECT_EQ(s.tenor(), c.tenor);
        EXPECT_EQ(s.rule(), c.rule);
        EXPECT_FALSE(s.endOfMonth());
        EXPECT_EQ(s.businessDayConvention(), Unadjusted);
        EXPECT_EQ(s.terminationDateBusinessDayConvention(), Unadjusted);
        EXPECT_EQ(s.endPeriod(), c.end);
    }
}

// 20 months hold three whole tenors of 6 months, with 2 months over. Backward steps from
// 2022-09-15 down to 2021-09-15 and then joins the effective date, a first period of 8 months.
// Forward stops after 18 months, at 2022-07-15.
TEST(ScheduleExt, PeriodCountIsFixedInMonths) {
    struct Case { Period end; DateGeneration::Rule rule; std::string dates; };
    const Case cases[] = {
        // the first period absorbs the remainder
        {Period(20, Months), DateGeneration::Backward,
         "2021-01-15 2021-09-15 2022-03-15 2022-09-15 "},
        // the last whole tenor ends the schedule, before the termination date
        {Period(20, Months), DateGeneration::Forward,
         "2021-01-15 2021-07-15 2022-01-15 2022-07-15 "},
        {Period(1, Years) + Period(2, Months), DateGeneration::Backward,
         "2021-01-15 2021-09-15 2022-03-15 "},
    };
    for (const auto& c : cases) {
        const ScheduleExt s = unadjusted(c.end, Period(6, Months), c.rule);
        EXPECT_EQ(datesOf(s), c.dates) << c.end << " " << c.rule;
        // The longer first period is flagged regular as well.
        EXPECT_EQ(s.isRegular(), std::vector<bool>(s.size() - 1, true));
    }
}

TEST(ScheduleExt, OnlyTheTerminationDateIsAdjusted) {
    // 15-1-2023 is a Sunday; 16-1-2022 too, but it stays as stepped
    const ScheduleExt s(effective, Period(2, Years), Period(6, Months), WeekendsOnly(),
                        ModifiedFollowing, DateGeneration::Backward);
    // The end moves to Monday 2023-01-16 before the backward steps are taken, so the dates between
    // fall on the 16th.
    EXPECT_EQ(datesOf(s), "2021-01-15 2021-07-16 2022-01-16 2022-07-16 2023-01-16 ");
    EXPECT_EQ(s.calendar(), WeekendsOnly());
}

TEST(ScheduleExt, Refusals) {
    const auto build = [](Period end, Period tenor, DateGeneration::Rule rule) {
        // Construction is put off until failure runs the callable. The copies are needed because
        // the parameters are gone by then.
        return [=] { unadjusted(end, tenor, rule); };
    };
    const auto backward = DateGeneration::Backward;
    std::ostringstream later;
    later << "effective date (" << effective << ") later than or equal to termination date ("
          << effective - Period(1, Years) << ")";
    // A month has 28 to 31 days, so 1M and 30D cannot be ordered. -1Y is not less than -2Y, so
    // that row passes the length check and is refused on its dates, before the sign of the tenor
    // is looked at.
    const std::pair<std::function<void()>, std::string> cases[] = {
        {build(Period(0, Days), Period(6, Months), backward), "null period for enddate"},
        {build(Period(3, Months), Period(6, Months), backward),
         "endperiod is less than intervalTenor - 3M, 6M"},
        {build(Period(1, Months), Period(30, Days), backward),
         "undecidable comparison between 1M and 30D"},
        {build(Period(-1, Years), Period(-2, Years), backward), later.str()},
        {build(Period(1, Years), Period(-6, Months), backward),
         "non positive tenor (-6M) not allowed"},
        {build(Period(1, Years), Period(2, Weeks), backward), "not enough schedule_num"},
        {build(Period(1, Years), Period(0, Months), backward), "not enough schedule_num"},
        {build(Period(1, Years), Period(6, Months), DateGeneration::ThirdWednesday),
         "not support use schedule"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failure(c.first), c.second);
}

TEST(ScheduleExt, DegenerateForwardSchedule) {
    // 13-2-2021 is a Saturday: the termination date moves back before the one tenor
    const Date start(13, January, 2021), termination(12, February, 2021);
    std::ostringstream expected;
    expected << "degenerate single date (" << start << ") schedule\n seed date: " << start
             << "\n exit date: " << termination << "\n effective date: " << start
             << "\n termination date: " << termination
             << "\n generation rule: Forward\n end of month: 0";
    // One month from 13 January is 13 February, past the adjusted end of 12 February, so only the
    // start date is left.
    EXPECT_EQ(failure([&] {
                  ScheduleExt(start, Period(1, Months), Period(1, Months), WeekendsOnly(),
                              Preceding, DateGeneration::Forward);
              }),
              expected.str());
}
