/*
 * Pins down how a time grid, with or without dates attached, is built, searched and extended past
 * its end. Searches come in two kinds: closest-node lookups, which settle for an end node when the
 * target lies outside, and exact lookups, which refuse anything beyond a rounding tolerance.
 * Refusals are run through failure and compared with the full message, so rewording an error
 * breaks these tests. Each test builds its own grids, so no state passes from one to another.
 */
#include <selvarant/time/timegridext.hpp>
#include "../failure.hpp"
#include <gtest/gtest.h>
#include <ql/errors.hpp>
#include <limits>
#include <stdexcept>

using namespace QuantLib;
using selvarant_test::failure;

namespace {

    // The times are read through iterators into the by-value parameter, which lives until the
    // returned grid has been built. With no second argument the grid carries no dates.
    TimeGridExt gridOf(std::vector<Time> times, std::vector<Date> dates = {}) {
        return {times.begin(), times.end(), std::move(dates)};
    }


}

TEST(TimeGridExt, ClosestIndexWithDirection) {
    const TimeGridExt grid = gridOf({0.0, 1.0, 2.0});
    struct Case { Time t; int direction; Size expected; };
    const Case cases[] = {
        {1.5, 0, 1}, {1.5, 1, 2}, {1.5, -1, 1}, {1.0, -1, 0}, {1.0, 1, 1}, {0.0, -1, 0},
        {5.0, 1, 2}, {5.0, -1, 2}, {-1.0, 1, 0}, {-1.0, -1, 0}, {0.4, 7, 0}, {0.6, 7, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(grid.closestIndex(c.t, c.direction), c.expected)
            << "t=" << c.t << " direction=" << c.direction;
    // Without a direction the search is for the nearest node, and a tie goes to the earlier one:
    // 1.5 is as far from 1.0 as from 2.0.
    EXPECT_EQ(grid.closestIndex(1.5), 1u);
}

// Distance is counted in days and a tie goes to the earlier date. 6 January is five days from both
// neighbours and yields 0; 7 January is six days from one and four from the other and yields 1.
// Dates outside the grid give the nearer end.
TEST(TimeGridExt, ClosestIndexByDate) {
    const TimeGridExt grid = gridOf({0.0, 10.0 / 365, 20.0 / 365},
                                    {Date(1, January, 2021), Date(11, January, 2021),
                                     Date(21, January, 2021)});
    struct Case { Date d; Size expected; };
    const Case cases[] = {
        {Date(6, January, 2021), 0}, {Date(7, January, 2021), 1},
        {Date(31, December, 2020), 0}, {Date(1, February, 2021), 2},
        {Date(11, January, 2021), 1}, {Date(1, January, 2021), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(grid.closestIndex_Date(c.d), c.expected) << io::iso_date(c.d);
}

TEST(TimeGridExt, GridWithoutDates) {
    const TimeGridExt regular(1.0, 4);
    EXPECT_EQ(regular.size(), 5u);
    EXPECT_EQ(regular.mandatoryTimes(), std::vector<Time>{1.0});
    // Index 0 is also the answer when there are no dates to search, so it does not prove that a
    // date exists there: date_at(0) throws on the same grid.
    EXPECT_EQ(regular.closestIndex_Date(Date(1, January, 2021)), 0u);
    EXPECT_THROW(regular.date_at(0), std::out_of_range);
    // An end of exactly 0 is refused as well, with the message used for negative times.
    EXPECT_EQ(failure([] { TimeGridExt(0.0, 3); }), "negative times not allowed");

    const TimeGridExt copied{TimeGrid(2.0, 2)};
    EXPECT_EQ(copied.times(), (std::vector<Time>{0.0, 1.0, 2.0}));
    EXPECT_TRUE(copied.dates().empty());
}

// A first time above 0 gets a node at 0 put before it, but the dates are not padded to match: two
// times and two dates give three nodes and still two dates. A caller who wants one date per node
// must supply the date of time 0 too. The mandatory times stay as passed, without the added 0.
TEST(TimeGridExt, DatesAreKeptAsGiven) {
    const TimeGridExt grid = gridOf({0.5, 1.0}, {Date(1, July, 2021), Date(1, January, 2022)});
    EXPECT_EQ(grid.times(), (std::vector<Time>{0.0, 0.5, 1.0}));
    EXPECT_EQ(grid.mandatoryTimes(), (std::vector<Time>{0.5, 1.0}));
    EXPECT_EQ(grid.dates().size(), 2u);
    EXPECT_EQ(grid.dts(), (std::vector<Time>{0.5, 0.5}));
    EXPECT_EQ(failure([] { gridOf({}); }), "empty time sequence");
    EXPECT_EQ(failure([] { gridOf({-0.1, 1.0}); }), "negative times not allowed");
}

TEST(TimeGridExt, SingleNodeGrid) {
    const TimeGridExt grid = gridOf({0.0}, {Date(1, January, 2021)});
    // With a single node there is no neighbour to step to, so each direction has to end at index
    // 0.
    for (int direction : {-1, 0, 1})
        EXPECT_EQ(grid.closestIndex(3.0, direction), 0u);
    EXPECT_EQ(grid.closestIndex_Date(Date(1, January, 2030)), 0u);
    EXPECT_EQ(grid.index(0.0), 0u);
    EXPECT_EQ(failure([&] { grid.index(1.0); }),
              "using inadequate time grid: all nodes are earlier than the required time t = 1 "
              "(latest node is t1 = 0)");
    EXPECT_EQ(failure([&] { grid.index(-1.0); }),
              "using inadequate time grid: all nodes are later than the required time t = -1 "
              "(earliest node is t1 = 0)");
}

// The limits fit QuantLib's close_enough: a relative tolerance of 42 machine epsilons, about
// 9.3e-15, and its square, about 8.7e-29, when one side is 0. Hence 8e-29 still counts as the node
// at 0 and 9e-29 does not.
TEST(TimeGridExt, IndexTolerance) {
    const TimeGridExt grid = gridOf({0.0, 0.5, 1.0});
    EXPECT_EQ(grid.index(0.5 * (1 + 1e-15)), 1u);
    EXPECT_THROW(grid.index(0.5 * (1 + 1e-10)), Error);
    EXPECT_EQ(grid.index(8e-29), 0u);
    EXPECT_THROW(grid.index(9e-29), Error);
    EXPECT_EQ(failure([&] { grid.index(0.25); }),
              "using inadequate time grid: the nodes closest to the required time t = 0.25 are "
              "t1 = 0 and t2 = 0.5");
    // The message names the nodes on either side in time order, not by distance: 0.3 is nearer to
    // 0.5, yet t1 is still 0.
    EXPECT_EQ(failure([&] { grid.index(0.3); }),
              "using inadequate time grid: the nodes closest to the required time t = 0.3 are "
              "t1 = 0 and t2 = 0.5");
    // NaN compares false with everything, so it needs a check of its own before the comparisons
    // with the nodes mean anything.
    EXPECT_EQ(failure([&] { grid.index(std::numeric_limits<Time>::quiet_NaN()); }),
              "required time t is not a number");
    const Time inf = std::numeric_limits<Time>::infinity();
    const std::pair<TimeGridExt, std::string> infinite[] = {
        {grid, "1"}, {gridOf({0.25, 1.5}), "1.5"}, {gridOf({0.0}), "0"}};
    for (const auto& g : infinite) {
        EXPECT_EQ(failure([&] { g.first.index(inf); }),
                  "using inadequate time grid: all nodes are earlier than the required time t = inf "
                  "(latest node is t1 = " + g.second + ")");
        EXPECT_EQ(failure([&] { g.first.index(-inf); }),
                  "using inadequate time grid: all nodes are later than the required time t = -inf "
                  "(earliest node is t1 = 0)");
    }
    // Times are printed with 12 significant digits, so the digits 345 at the end drop out of the
    // message.
    EXPECT_EQ(failure([&] { grid.index(0.123456789012345); }),
              "using inadequate time grid: the nodes closest to the required time t = "
              "0.123456789012 are t1 = 0 and t2 = 0.5");
}

// Closest-index searches answer 0 even though there is no node 0, so callers must check for an
// empty grid before using the result. The lookups that have to return or match a real node refuse
// instead.
TEST(TimeGridExt, EmptyGrid) {
    const TimeGridExt grid;
    EXPECT_EQ(grid.closestIndex(1.0), 0u);
    EXPECT_EQ(grid.closestIndex(1.0, 1), 0u);
    EXPECT_EQ(grid.closestIndex_Date(Date(1, January, 2021)), 0u);
    EXPECT_EQ(failure([&] { grid.index(0.0); }), "empty time grid");
    EXPECT_EQ(failure([&] { grid.closestTime(0.0); }), "empty time grid");
    EXPECT_TRUE(grid.dts().empty());
}

TEST(TimeGridExt, LastStepAfterTheLastNode) {
    const Date first(15, January, 2024);
    // the last step's days again, not the first's: 15 January to 15 April, then 15 April to 1 May
    const TimeGridExt uneven = gridOf({0.25, 0.3}, {first, Date(15, April, 2024), Date(1, May, 2024)});
    // The last step is 16 days, so 1 May carries to 17 May. Repeating the first step of 91 days
    // would have reached the end of July.
    EXPECT_EQ(lastStepAfter(uneven), Date(17, May, 2024));
    EXPECT_EQ(datePastLastStep(Date(18, May, 2024), uneven, "payment date"),
              "payment date 2024-05-18 is past the grid's last date (2024-05-01) by more than its last step "
              "(2024-05-17)");
    // One date makes no step, so the grid's own date comes back unchanged.
    EXPECT_EQ(lastStepAfter(gridOf({0.0}, {first})), first);
    // a grid ending near QuantLib's last date carries no farther than it
    const TimeGridExt late = gridOf({1.0}, {Date(1, January, 2199), Date(1, December, 2199)});
    // The last step here is 334 days, which from 1 December 2199 would run into 2200, outside
    // QuantLib's date range.
    EXPECT_EQ(lastStepAfter(late), Date::maxDate());
    EXPECT_EQ(failure([] { lastStepAfter(gridOf({1.0})); }), "the grid has no dates");
}
