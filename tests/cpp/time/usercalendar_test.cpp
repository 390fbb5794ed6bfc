#include <selvarant/time/usercalendar.hpp>
#include <gtest/gtest.h>

using namespace QuantLib;

// the rule set is one per process: these expectations hold for the whole test binary
TEST(UserCalendar, AllCalendarsShareOneRuleSet) {
    const UserCalendar first("A");
    UserCalendar second("B");
    EXPECT_EQ(first.name(), "A");
    EXPECT_EQ(second.name(), "A");

    EXPECT_FALSE(first.isBusinessDay(Date(6, March, 2021)));
    EXPECT_TRUE(first.isBusinessDay(Date(8, March, 2021)));

    UserCalendar(" C").addHoliday(Date(2, March, 2021));
    EXPECT_FALSE(first.isBusinessDay(Date(2, March, 2021)));
    EXPECT_FALSE(UserCalendar("D").isBusinessDay(Date(2, March, 2021)));

    second.removeHoliday(Date(13, March, 2021));
    EXPECT_TRUE(first.isBusinessDay(Date(13, March, 2021)));
}
