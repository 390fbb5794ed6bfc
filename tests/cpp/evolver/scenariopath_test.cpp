#include "samplefile.hpp"
#include <selvarant/evolver/scenariopath.hpp>
#include <gtest/gtest.h>
#include <ql/time/daycounters/actual365fixed.hpp>
#include <cmath>

using namespace selvarant_test;

namespace {

    const Date start(1, January, 2021);
    const TimeGridExt grid = [] {
        const std::vector<Time> times = {0.0, 0.5, 1.0};
        return TimeGridExt(times.begin(), times.end(), {start, start + 182, start + 365});
    }();

    ScenarioPath scenario() {
        boost::shared_array<double> a(new double[3]{10.0, 20.0, 30.0});
        boost::shared_array<double> b(new double[3]{1.0, 2.0, 4.0});
        return {0, 2, {a, b}, grid};
    }

}

#ifdef SELVARANT_SHADOW_CHECKS
TEST(ScenarioPath, SanitizeBuildTestsEveryPlacementFlagAgainstItsDate) {
    // placed on a grid a year longer than the path's, a date past the path's last node date is flagged within;
    // the flag is what a read tests, and the sanitize build tests it against the date at every read
    const std::vector<Time> times = {0.0, 1.0, 2.0};
    const TimeGridExt longer(times.begin(), times.end(), {start, start + 365, start + 730});
    const LinearInterpolationHelper placement(start + 500, longer, Actual365Fixed());
    ASSERT_FALSE(placement.past_grid);
    const ScenarioPath path = scenario();
    path.set_current_underlyings_interp(placement);
    EXPECT_EQ(message_of([&] { path.requireObservable(); }),
              "a placement on 2022-05-16 was flagged within the grid's dates");
    EXPECT_EQ(message_of([&] { path.requireObservable(placement); }),
              "a placement on 2022-05-16 was flagged within the grid's dates");
}
#endif

TEST(ScenarioPath, Positions) {
    struct Case { Time t; int direction; Size node; Time time; Real a; };
    const Case cases[] = {
        // linear (direction 0): the time read, and the node before it; a node's time is that node
        {0.5, 0, 1, 0.5, 20.0},  {0.25, 0, 0, 0.25, 15.0}, {0.0, 0, 0, 0.0, 10.0}, {1.0, 0, 2, 1.0, 30.0},
        {0.25, 1, 1, 0.5, 20.0}, {0.25, -1, 0, 0.0, 10.0}, {0.25, 2, 0, 0.0, 10.0},
        {0.3, 2, 1, 0.5, 20.0},  {1.0, 1, 2, 1.0, 30.0},  {0.75, 0, 1, 0.75, 25.0},
    };
    const ScenarioPath path = scenario();
    for (const auto& c : cases) {
        path.set_current_underlyings(c.t, c.direction);
        EXPECT_EQ(path.current_t_pos, c.node) << c.t << " " << c.direction;
        EXPECT_EQ(path.current_time, c.time) << c.t << " " << c.direction;
        EXPECT_DOUBLE_EQ(path.current_underlyings[0], c.a) << c.t << " " << c.direction;
    }
    path.set_current_underlyings_interp(0, 0.25, 2, 0.75);
    EXPECT_EQ(path.current_underlyings[1], 3.25);
}

TEST(ScenarioPath, OutsideTheGridRaises) {
    const ScenarioPath path = scenario();
    const Actual365Fixed dc;
    EXPECT_EQ(message_of([&] { path.set_current_underlyings(1.5, 0); }), "time 1.5 is past the grid's last time (1)");
    EXPECT_EQ(message_of([&] { path.set_current_underlyings(-0.25, 0); }),
              "time -0.25 is before the grid's first time (0)");
    for (int direction : {-1, 0, 1}) {
        EXPECT_THROW(path.set_current_underlyings(-0.25, direction), std::out_of_range) << direction;
        EXPECT_THROW(path.set_current_underlyings(1.5, direction), std::out_of_range) << direction;
    }
    // a date after the last node date is not the last node's: placed there, the path refuses every read of a
    // column; the last node date is the last node's
    path.set_current_underlyings_interp(LinearInterpolationHelper(start + 366, grid, dc));
    EXPECT_EQ(message_of([&] { path.requireObservable(); }), "date 2022-01-02 is past the grid's last date (2022-01-01)");
    EXPECT_THROW(path.requireObservable(), std::out_of_range);
    path.set_current_underlyings_interp(LinearInterpolationHelper(start + 365, grid, dc));
    EXPECT_NO_THROW(path.requireObservable());
    EXPECT_EQ(path.current_underlyings[0], 30.0);
    path.set_current_underlyings_interp(LinearInterpolationHelper(start + 366, grid, dc));
    path.set_current_underlyings(Size(1));
    EXPECT_NO_THROW(path.requireObservable());
    for (Time t : {std::nan(""), -HUGE_VAL, HUGE_VAL})
        for (int direction : {-1, 0, 1})
            EXPECT_EQ(message_of([&] { path.set_current_underlyings(t, direction); }), "t must be finite");
    EXPECT_THROW(path.set_current_underlyings(Size(3)), std::out_of_range);
    EXPECT_THROW(path.set_current_underlyings_interp(0, 0.5, 3, 0.5), std::out_of_range);
    // a column without values is refused where the path is built, so that no placement tests it
    EXPECT_EQ(message_of([&] { ScenarioPath(0, 1, {boost::shared_array<double>()}, grid); }),
              "scenario path's column 0 holds no values");
    EXPECT_THROW(LinearInterpolationHelper(start, TimeGridExt(1.0, 2), Actual365Fixed()), std::out_of_range);
}

TEST(ScenarioPath, CopiesShareCurrentValues) {
    const ScenarioPath first = scenario();
    const ScenarioPath second = first;
    first.set_current_underlyings(Size(0));
    second.set_current_underlyings(Size(2));
    EXPECT_EQ(first.current_underlyings[0], 30.0);
    EXPECT_EQ(first.current_t_pos, 0u);
}

TEST(LinearInterpolationHelper, PlacesDates) {
    const Actual365Fixed dc;
    struct Case { Date date; Size lower, upper; Real lowerWeight, upperWeight; Size nearest; };
    const Case cases[] = {
        {start, 0, 0, 1.0, 0.0, 0},
        {start - 1, 0, 0, 1.0, 0.0, 0},
        {start + 365 + 10, 2, 2, 1.0, 0.0, 2},
        // a node's date is that node, at its time (0.5, where Actual/365 gives 0.4986)
        {start + 182, 1, 1, 1.0, 0.0, 1},
        // halfway between two node dates: the earlier is the nearest
        {start + 91, 0, 1, 0.5, 0.5, 0}, {start + 92, 0, 1, 0.5, 0.5, 1},
    };
    for (const auto& c : cases) {
        const LinearInterpolationHelper h(c.date, grid, dc);
        if (c.date >= start && c.date <= start + 365 && c.lowerWeight == 1.0)
            EXPECT_EQ(h.time, grid[c.lower]) << io::iso_date(c.date);
        EXPECT_EQ(h.lower_t_pos, c.lower) << io::iso_date(c.date);
        EXPECT_EQ(h.upper_t_pos, c.upper) << io::iso_date(c.date);
        EXPECT_NEAR(h.lower_weight, c.lowerWeight, 1e-2) << io::iso_date(c.date);
        EXPECT_NEAR(h.upper_weight, c.upperWeight, 1e-2) << io::iso_date(c.date);
        EXPECT_EQ(h.date_t_pos, c.nearest) << io::iso_date(c.date);
    }
    const Date quarter = start + 228;  // a quarter of the way from node 1 to node 2
    const LinearInterpolationHelper h(quarter, grid, dc);
    EXPECT_NEAR(h.lower_weight, 0.75, 1e-2);
    // the same share of the step in days and in the nodes' times
    EXPECT_DOUBLE_EQ(h.upper_weight, 46.0 / 183.0);
    EXPECT_DOUBLE_EQ(h.time, 0.5 + 0.5 * 46.0 / 183.0);
    // past the last node date, its years added to the last node's time
    EXPECT_DOUBLE_EQ(LinearInterpolationHelper(start + 365 + 73, grid, dc).time, 1.2);
    const ScenarioPath path = scenario();
    path.set_current_underlyings_interp(h);
    EXPECT_EQ(path.current_t_pos, 1u);
    EXPECT_EQ(path.current_time, h.time);
    EXPECT_DOUBLE_EQ(path.current_underlyings[0], 20.0 * h.lower_weight + 30.0 * h.upper_weight);
    EXPECT_LT(LinearInterpolationHelper(start - 1, grid, dc).time, 0.0);
}
