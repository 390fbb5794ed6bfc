/*
 * Checks that a grid pairs each time with one date, starting from the reference date, however the
 * grid is built: from a keyword rule, equal parts of a year, a list of times, a list of dates or a
 * stored grid. Two ways of measuring time appear. Keyword rules and date lists use Actual/Actual
 * (ISDA) year fractions, while equal parts and given times count whole years to anniversaries and
 * turn the fraction into days of that year. Refusals are compared by message, so the order of the
 * checks matters too.
 */
#include <selvarant/time/timedategrid.hpp>
#include "../failure.hpp"
#include <gtest/gtest.h>
#include <ql/errors.hpp>
#include <ql/time/daycounters/actualactual.hpp>
#include <cmath>
#include <functional>

using namespace QuantLib;
using selvarant_test::failure;

namespace {

    // Triples are day, month, year. QuantLib's Date refuses a day the month does not have, so a
    // mistyped expectation throws instead of rolling over.
    std::vector<Date> datesOf(std::initializer_list<std::array<int, 3>> dmy) {
        std::vector<Date> dates;
        for (const auto& d : dmy)
            dates.emplace_back(Day(d[0]), Month(d[1]), Year(d[2]));
        return dates;
    }

    // times are Actual/Actual (ISDA) from the reference date, node 0 the reference date
    void expectActualActualTimes(const TimeDateGrid& grid) {
        const ActualActual dc(ActualActual::ISDA);
        // A failed ASSERT leaves only this helper, not the calling test. It stops the loop below
        // from indexing dates that do not exist.
        ASSERT_EQ(grid.size(), grid.dates().size());
        EXPECT_EQ(grid.dates().front(), grid.refDate());
        for (Size i = 0; i < grid.size(); ++i)
            EXPECT_EQ(grid[i], dc.yearFraction(grid.refDate(), grid.date_at(i))) << i;
    }

    // month and day go to the rule as its anchor. A rule may leave them without effect: endofmonth
    // runs here with day 1 and still gives month ends.
    struct KeywordCase {
        const char* keyword;
        std::array<int, 3> refDate;
        Size maxYear, month, day;
        std::vector<Date> expected;  // after the reference date
    };

}

TEST(TimeDateGrid, KeywordRules) {
    // Keywords match in any letter case, with or without the "ly" ending, and "grid.quarterly"
    // acts as "quarterly". Quarter rules use March, June, September and December, half-year rules
    // June and December. A day beyond the month's end is clamped, so day 31 gives 30 April and 28
    // February. The last date may pass the anniversary: firstofquarter from 15 January 2021 runs
    // to 1 March 2022. From 15 March, endofquarter starts at 30 June, not at 31 March.
    const KeywordCase cases[] = {
        {"menual", {1, 1, 2021}, 1, 1, 1, {}},
        {"week", {1, 1, 2021}, 1, 1, 1, {}},  // count checked below
        {"firstofmonth", {1, 1, 2021}, 1, 1, 1,
         datesOf({{1, 2, 2021}, {1, 3, 2021}, {1, 4, 2021}, {1, 5, 2021}, {1, 6, 2021},
                  {1, 7, 2021}, {1, 8, 2021}, {1, 9, 2021}, {1, 10, 2021}, {1, 11, 2021},
                  {1, 12, 2021}, {1, 1, 2022}})},
        {"month", {15, 3, 2021}, 1, 1, 1,
         datesOf({{1, 4, 2021}, {1, 5, 2021}, {1, 6, 2021}, {1, 7, 2021}, {1, 8, 2021},
                  {1, 9, 2021}, {1, 10, 2021}, {1, 11, 2021}, {1, 12, 2021}, {1, 1, 2022},
                  {1, 2, 2022}, {1, 3, 2022}})},
        {"MONTHLY", {15, 3, 2021}, 1, 1, 31,
         datesOf({{31, 3, 2021}, {30, 4, 2021}, {31, 5, 2021}, {30, 6, 2021}, {31, 7, 2021},
                  {31, 8, 2021}, {30, 9, 2021}, {31, 10, 2021}, {30, 11, 2021}, {31, 12, 2021},
                  {31, 1, 2022}, {28, 2, 2022}, {31, 3, 2022}})},
        {"month", {10, 2, 2021}, 1, 1, 30,
         datesOf({{28, 2, 2021}, {30, 3, 2021}, {30, 4, 2021}, {30, 5, 2021}, {30, 6, 2021},
                  {30, 7, 2021}, {30, 8, 2021}, {30, 9, 2021}, {30, 10, 2021}, {30, 11, 2021},
                  {30, 12, 2021}, {30, 1, 2022}, {28, 2, 2022}, {30, 3, 2022}})},
        {"quarterly", {15, 3, 2021}, 1, 1, 1,
         datesOf({{1, 6, 2021}, {1, 9, 2021}, {1, 12, 2021}, {1, 3, 2022}})},
        {"grid.quarterly", {15, 3, 2021}, 1, 1, 1,
         datesOf({{1, 6, 2021}, {1, 9, 2021}, {1, 12, 2021}, {1, 3, 2022}})},
        {"firstofquarter", {15, 1, 2021}, 1, 1, 1,
         datesOf({{1, 3, 2021}, {1, 6, 2021}, {1, 9, 2021}, {1, 12, 2021}, {1, 3, 2022}})},
        {"endofquarter", {15, 3, 2021}, 1, 1, 1,
         datesOf({{30, 6, 2021}, {30, 9, 2021}, {31, 12, 2021}, {31, 3, 2022}})},
        {"endofmonth", {15, 1, 2021}, 1, 1, 1,
         datesOf({{31, 1, 2021}, {28, 2, 2021}, {31, 3, 2021}, {30, 4, 2021}, {31, 5, 2021},
                  {30, 6, 2021}, {31, 7, 2021}, {31, 8, 2021}, {30, 9, 2021}, {31, 10, 2021},
                  {30, 11, 2021}, {31, 12, 2021}, {31, 1, 2022}})},
        {"EndOfMonth", {31, 1, 2021}, 1, 1, 1,
         datesOf({{28, 2, 2021}, {31, 3, 2021}, {30, 4, 2021}, {31, 5, 2021}, {30, 6, 2021},
                  {31, 7, 2021}, {31, 8, 2021}, {30, 9, 2021}, {31, 10, 2021}, {30, 11, 2021},
                  {31, 12, 2021}, {31, 1, 2022}})},
        {"endofquarter", {31, 12, 2021}, 1, 1, 1,
         datesOf({{31, 3, 2022}, {30, 6, 2022}, {30, 9, 2022}, {31, 12, 2022}})},
        {"endofannual", {31, 12, 2021}, 2, 1, 1, datesOf({{31, 12, 2022}, {31, 12, 2023}})},
        {"annual", {15, 6, 2021}, 2, 1, 1, datesOf({{1, 1, 2022}, {1, 1, 2023}, {1, 1, 2024}})},
        {"firstofannual", {1, 1, 2021}, 1, 1, 1, datesOf({{1, 1, 2022}})},
        {"firstofsemiannual", {15, 7, 2021}, 1, 1, 1,
         datesOf({{1, 12, 2021}, {1, 6, 2022}, {1, 12, 2022}})},
        {"endofsemiannual", {15, 6, 2021}, 1, 1, 1,
         datesOf({{31, 12, 2021}, {30, 6, 2022}})},
        {"semiannual", {15, 6, 2021}, 1, 1, 10, datesOf({{10, 12, 2021}, {10, 6, 2022}})},
    };
    for (const auto& c : cases) {
        const Date ref(Day(c.refDate[0]), Month(c.refDate[1]), Year(c.refDate[2]));
        const TimeDateGrid_Custom grid(ref, c.maxYear, c.keyword, c.month, c.day);
        SCOPED_TRACE(c.keyword);
        expectActualActualTimes(grid);
        // The keyword is a C string, so it is wrapped to compare text and not pointers.
        if (std::string(c.keyword) == "week") {
            // 52 weeks are 364 days and end on 31 December 2021, short of the anniversary. A 53rd
            // step passes it, which makes 54 nodes with the reference date.
            EXPECT_EQ(grid.size(), 54u);
            EXPECT_EQ(grid.dates().back(), Date(7, January, 2022));
            continue;
        }
        // Node 0 is the reference date and is left out, so "menual" must leave an empty list.
        const std::vector<Date> after(grid.dates().begin() + 1, grid.dates().end());
        EXPECT_EQ(after, c.expected);
    }
}

// Day 31 clamps to 30 April, which is the reference date itself. It must not become a second node,
// so the first step lands in May.
TEST(TimeDateGrid, MonthlyDoesNotRepeatTheReferenceDate) {
    const TimeDateGrid_Custom grid(Date(30, April, 2021), 1, "monthly", 1, 31);
    EXPECT_EQ(grid.date_at(1), Date(31, May, 2021));
    EXPECT_EQ(grid.date_at(2), Date(30, June, 2021));
}

TEST(TimeDateGrid, CustomRule) {
    // Days are cut to whole numbers: 365 / 4 = 91.25 gives 91 days, 16 April, and 182.5 gives 182
    // days, 16 July.
    const TimeDateGrid_Equal common(Date(15, January, 2021), 1, 4);
    EXPECT_EQ(common.dates(), datesOf({{15, 1, 2021}, {16, 4, 2021}, {16, 7, 2021},
                                       {15, 10, 2021}, {15, 1, 2022}}));
    EXPECT_EQ(common.back(), 1.0);

    const TimeDateGrid_Equal leap(Date(15, January, 2020), 1, 4);
    // This year has 366 days, so the first quarter is 91.5, cut to 91, and the half is 183 days.
    EXPECT_EQ(leap.dates(), datesOf({{15, 1, 2020}, {15, 4, 2020}, {16, 7, 2020},
                                     {15, 10, 2020}, {15, 1, 2021}}));
    EXPECT_EQ(leap.back(), 1.0);
    // ISDA splits the span at the new year: 352 / 366 + 14 / 365 is about 1.000105. The grid's
    // exact 1.0 above therefore is not an ISDA fraction.
    EXPECT_GT(ActualActual(ActualActual::ISDA).yearFraction(leap.refDate(), leap.dates().back()),
              1.0001);

    const TimeDateGrid_Equal monthly(Date(15, January, 2021), 1, 12);
    ASSERT_EQ(monthly.size(), 13u);
    for (Size k = 1; k < 12; ++k)
        EXPECT_EQ(monthly.date_at(k), monthly.refDate() + Integer(365.0 / 12 * k)) << k;
    // The last node is checked against the anniversary itself, apart from the truncated product
    // used in the loop.
    EXPECT_EQ(monthly.date_at(12), Date(15, January, 2022));

    // the year length counts the 29 February of the twelve months from each year start
    struct LeapCase { Date ref; Size maxYear; std::vector<Date> expected; };
    // From 29 February 2020 the first year counts 366 days and ends on 1 March 2021. The second
    // year is counted from the clamped anniversary, 28 February 2021, so its half is 182 days
    // later, on 29 August.
    const LeapCase leapCases[] = {
        {Date(15, March, 2023), 1, datesOf({{15, 3, 2023}, {14, 9, 2023}, {15, 3, 2024}})},
        {Date(15, March, 2024), 1, datesOf({{15, 3, 2024}, {13, 9, 2024}, {15, 3, 2025}})},
        {Date(29, February, 2020), 2,
         datesOf({{29, 2, 2020}, {30, 8, 2020}, {1, 3, 2021}, {29, 8, 2021}, {28, 2, 2022}})},
    };
    for (const auto& c : leapCases)
        EXPECT_EQ(TimeDateGrid_Equal(c.ref, c.maxYear, 2).dates(), c.expected)
            << io::iso_date(c.ref);

    // With the keyword left at its default there is one node per year.
    const TimeDateGrid_Custom yearly(Date(15, January, 2021), 3);
    EXPECT_EQ(yearly.dates(), datesOf({{15, 1, 2021}, {15, 1, 2022}, {15, 1, 2023}, {15, 1, 2024}}));
    EXPECT_EQ(yearly.back(), 3.0);
}

// The first year's 366 days end on 1 March 2021, and one day after the second year's start of 28
// February is the same date. The grid must not hold that date twice, and times and dates must stay
// equal in number.
TEST(TimeDateGrid, LeapDayWithDailyStepsKeepsOneDatePerNode) {
    const TimeDateGrid_Equal grid(Date(29, February, 2020), 2, 365);
    EXPECT_EQ(grid.size(), grid.dates().size());
    for (Size i = 1; i < grid.size(); ++i)
        EXPECT_LT(grid.date_at(i - 1), grid.date_at(i)) << i;
}

TEST(TimeDateGrid, BuilderRefusals) {
    const Date d(15, January, 2021);
    struct Case { Size maxYear, nPerYear, month, day; const char* keyword; std::string message; };
    // Rows with nPerYear 1 go through the keyword builder; the others go through the equal-parts
    // builder, which takes no keyword, month or day. Where two values are bad, the message shows
    // which check comes first: nPerYear before maxYear, and maxYear before day. 200 years pass the
    // maxYear limit but run beyond 2199.
    const Case cases[] = {
        {0, 0, 1, 1, "custom", "nPerYear must be positive"},
        {1, 366, 1, 1, "custom", "maximum nPerYear is 365"},
        {201, 1, 1, 0, "custom", "maximum maxYear is 200 "},
        {0, 1, 1, 1, "custom", "maxYear must be positive"},
        {1, 1, 13, 1, "custom", "month must between 1 to 12"},
        {1, 1, 0, 1, "custom", "month must between 1 to 12"},
        {1, 1, 1, 32, "custom", "day must between 1 to 31"},
        {1, 1, 1, 1, ".monthly",
         "unknown timegrid frequency : .MONTHLY\ncustom, day, week, month, quarter, semiannual, annual, "
         "firstofmonth, firstofquarter, firstofsemiannual, firstofannual, endofmonth, "
         "endofquarter, endofsemiannual, endofannual"},
        {1, 1, 1, 1, "Quarter ",
         "unknown timegrid frequency : QUARTER \ncustom, day, week, month, quarter, semiannual, annual, "
         "firstofmonth, firstofquarter, firstofsemiannual, firstofannual, endofmonth, "
         "endofquarter, endofsemiannual, endofannual"},
        {200, 1, 1, 1, "custom", "grid dates after 2199-12-31 are not supported"},
    };
    for (const auto& c : cases) {
        const std::string message = c.nPerYear == 1
            ? failure([&] { TimeDateGrid_Custom(d, c.maxYear, c.keyword, c.month, c.day); })
            : failure([&] { TimeDateGrid_Equal(d, c.maxYear, c.nPerYear); });
        EXPECT_EQ(message, c.message) << c.keyword << " " << c.maxYear;
    }
    // The annual rule does not clamp 31 April as the monthly rule clamps its day. Only the error
    // type is checked here.
    EXPECT_THROW(TimeDateGrid_Custom(d, 1, "annual", 4, 31), Error);
}

TEST(TimeDateGrid, FromTimes) {
    const Date common(15, January, 2021);
    std::vector<Time> tenths;
    // Dividing gives exactly 1.0 at the end, where adding up 0.1 would drift. The 11 values are
    // also the fewest a grid accepts.
    for (int i = 0; i <= 10; ++i)
        tenths.push_back(i / 10.0);
    const TimeDateGrid_Times grid(common, tenths);
    EXPECT_EQ(grid.times(), tenths);
    EXPECT_EQ(grid.date_at(0), common);
    // 0.1 of 365 days is 36.5, cut to 36.
    EXPECT_EQ(grid.date_at(1), common + 36);
    EXPECT_EQ(grid.date_at(10), Date(15, January, 2022));

    std::vector<Time> later{0.5, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    const TimeDateGrid_Times shifted(common, later);
    // The 11 times do not start at 0, so a node for the reference date is put in front.
    EXPECT_EQ(shifted.size(), 12u);
    EXPECT_EQ(shifted[0], 0.0);
    EXPECT_EQ(shifted.date_at(0), common);
    EXPECT_EQ(shifted.dates().size(), 12u);

    // 3 / 365 years is three days, though the division by a day's 1 / 365 falls short of 3
    std::vector<Time> threeDays = tenths;
    threeDays[1] = 3.0 / 365;
    EXPECT_EQ(TimeDateGrid_Times(common, threeDays).date_at(1), common + 3);
    // 2.99 days must still be cut to 2: the allowance for rounding error must not turn into
    // rounding to the nearest day.
    threeDays[1] = 2.99 / 365;
    EXPECT_EQ(TimeDateGrid_Times(common, threeDays).date_at(1), common + 2);

    // days counted in the year of the anniversary, which clamps a 29 February
    struct DateCase { Date ref; Time t; Date expected; };
    // Half of the 366 days from 15 January 2020 is 183, and half of 365 is cut to 182; both reach
    // 16 July. Time 1.5 from 29 February 2020 goes to 28 February 2021 first, then adds 182 days.
    const DateCase dated[] = {
        {Date(15, January, 2020), 0.5, Date(16, July, 2020)},
        {Date(15, January, 2021), 0.5, Date(16, July, 2021)},
        {Date(29, February, 2020), 1.0, Date(28, February, 2021)},
        {Date(29, February, 2020), 1.5, Date(29, August, 2021)},
    };
    for (const auto& c : dated) {
        // The later years only fill the list up to the required 11 times and keep it increasing.
        std::vector<Time> times{0, c.t, 2, 3, 4, 5, 6, 7, 8, 9, 10};
        EXPECT_EQ(TimeDateGrid_Times(c.ref, times).date_at(1), c.expected)
            << io::iso_date(c.ref) << " " << c.t;
    }

    struct Case { std::vector<Time> times; std::string message; };
    // Ten zeros are not increasing either, but the size is checked first. In the message for the
    // NaN, 10 is the position counted from zero; in the last one, 500 is the time itself.
    const Case refusals[] = {
        {std::vector<Time>(10, 0.0), "too small times size : 10, at least 11 are needed"},
        {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, std::nan("")}, "time 10 is not a number"},
        {{-0.5, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, "negative times not allowed"},
        {{-3, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, "negative times not allowed"},
        {{0, 1, 1, 2, 3, 4, 5, 6, 7, 8, 9}, "times must be strictly increasing"},
        {{0, 2, 1, 3, 4, 5, 6, 7, 8, 9, 10}, "times must be strictly increasing"},
        {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 500}, "time 500 lies after 2199-12-31"},
    };
    for (const auto& c : refusals)
        EXPECT_EQ(failure([&] { TimeDateGrid_Times(common, c.times); }), c.message);
}

TEST(TimeDateGrid, ReferenceDateOutsideTheSupportedRange) {
    std::vector<Time> years;
    for (int i = 0; i <= 10; ++i)
        years.push_back(i);
    const Date ref(15, January, 2021);
    // A default Date is QuantLib's null date, which lies before 1901. Every way of building must
    // refuse it with the same message, even "menual", which adds no further dates.
    const std::function<void()> calls[] = {
        [&] { TimeDateGrid_Times(Date(), years); },
        [&] { TimeDateGrid_Dates(Date(), {ref}); },
        [] { TimeDateGrid_Equal(Date(), 2, 12); },
        [] { TimeDateGrid_Custom(Date(), 1, "menual"); },
        [] { TimeDateGrid_Custom(Date(), 3, "monthly"); },
    };
    for (const auto& call : calls)
        EXPECT_EQ(failure(call), "grid dates before 1901-01-01 are not supported");
}

TEST(TimeDateGrid, FromDates) {
    const Date ref(15, January, 2021);
    // The list starts after the reference date, which is added as node 0; in the next grid it is
    // already there and must not be repeated.
    const TimeDateGrid_Dates later(ref, {ref + 1 * Months, ref + 2 * Months});
    EXPECT_EQ(later.dates(), (std::vector<Date>{ref, ref + 1 * Months, ref + 2 * Months}));
    expectActualActualTimes(later);

    const TimeDateGrid_Dates starting(ref, {ref, ref + 1 * Months});
    EXPECT_EQ(starting.size(), 2u);
    expectActualActualTimes(starting);

    struct Case { std::vector<Date> dates; std::string message; };
    // An empty list is refused, not turned into a grid of the reference date alone. Equal
    // neighbours fail just as falling ones do.
    const Case refusals[] = {
        {{}, "empty time sequence"},
        {{ref - 1}, "negative times not allowed"},
        {{ref + 10, ref + 5}, "dates must be strictly increasing"},
        {{ref + 5, ref + 5}, "dates must be strictly increasing"},
    };
    for (const auto& c : refusals)
        EXPECT_EQ(failure([&] { TimeDateGrid_Dates(ref, c.dates); }), c.message);
}

TEST(TimeDateGrid, FromStoredGrid) {
    const TimeDateGrid_Equal built(Date(15, January, 2021), 2, 4);
    // Passed as a TimeGridExt, the grid needs its reference date given separately, here from node
    // 0. Times and dates must both come back unchanged.
    const TimeDateGrid restored(static_cast<const TimeGridExt&>(built), built.date_at(0));
    EXPECT_EQ(restored.refDate(), built.refDate());
    EXPECT_EQ(restored.times(), built.times());
    EXPECT_EQ(restored.dates(), built.dates());
}
