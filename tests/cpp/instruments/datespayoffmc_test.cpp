/*
 * Checks payoffs that take the minimum, maximum or average of an index over listed dates or over a
 * start-to-end window, with part of the dates in stored fixings and part on a three-node scenario
 * path. The fixture builds the grid, path and ten past fixings; each test attaches payoffs to the
 * location, moves the shared path to a node or date, then evaluates them. Expected path values
 * come from the fixture's own interpolation, so a payoff must use only what is observed up to the
 * read point.
 */
#include "../failure.hpp"
#include <selvarant/indexes/indexmc.hpp>
#include <selvarant/instruments/items/datespayoffmc.hpp>
#include <selvarant/instruments/items/locationhelper.hpp>
#include <gtest/gtest.h>
#include <ql/indexes/indexmanager.hpp>
#include <ql/settings.hpp>
#include <ql/time/calendars/nullcalendar.hpp>
#include <ql/time/daycounters/actualactual.hpp>
#include <numeric>

using namespace QuantLib;
using selvarant_test::failure;

namespace {

    // the grid starts 30 days before the evaluation date: times counted from
    // the evaluation date would misplace every observation
    class DateWindows : public ::testing::Test {
      protected:
        void SetUp() override {
            Settings::instance().evaluationDate() = e;
            // Fixings cover the ten days before the evaluation date, from 0.51 at e - 1 to 0.60 at
            // e - 10. The evaluation date itself has none, so its value has to come from the path.
            for (Integer k = 1; k <= 10; ++k)
                x->indexMC->addFixing(e - k, 0.5 + 0.01 * k);
            x->setLocation(location);
        }
        // Fixings live in a process-wide singleton, so without this they would outlast the test
        // that added them.
        void TearDown() override { IndexManager::instance().clearHistories(); }
        //! the path value at a date, linear in Actual/Actual time between nodes
        Real at(const Date& d) const {
            // A date between nodes mixes its two neighbours: e + 50 is day 80 of the 183-day first
            // step, giving 1 + 4 * 80 / 183, about 2.75.
            const LinearInterpolationHelper h(d, grid, dc);
            return h.lower_weight * values[h.lower_t_pos] + h.upper_weight * values[h.upper_t_pos];
        }

        // Restores the evaluation date on destruction. It is built before SetUp changes that
        // global setting.
        SavedSettings saved;
        const Date e{1, June, 2024};
        const DayCounter dc = ActualActual(ActualActual::ISDA);
        // Members initialise in declaration order, so these dates must precede times and grid, and
        // column and grid must precede path.
        const Date g0 = e - 30, g1 = g0 + 183, g2 = g0 + 365;
        const std::vector<Time> times = {0.0, dc.yearFraction(g0, g1), dc.yearFraction(g0, g2)};
        const TimeGridExt grid{times.begin(), times.end(), {g0, g1, g2}};
        const Real values[3] = {1.0, 5.0, 3.0};
        // Holds the same numbers as values, which must change with it: the payoffs read this
        // column, while at() computes expectations from values.
        boost::shared_array<double> column{new double[3]{1.0, 5.0, 3.0}};
        const ScenarioPath path{0, 1, {column}, grid};
        const LocationHelper location{{{"x", 0}}, grid, NullCalendar()};
        const boost::shared_ptr<IndexPayoffMC> x = boost::make_shared<IndexPayoffMC>("x");
    };

}

TEST_F(DateWindows, ListedDatesFromHistoryAndFromNodeDates) {
    // The first date lies in the fixings (0.6 at e - 10), the second in the first grid step and
    // the last two in the second step.
    const std::vector<Date> dates = {e - 10, e + 50, g1 + 20, g2 - 10};
    const MinimumDatesPayoffMC low(x, dates);
    const MaximumDatesPayoffMC high(x, dates);
    const AverageDatesPayoffMC mean(x, dates);
    const Real observed[] = {0.6, at(e + 50), at(g1 + 20), at(g2 - 10)};
    // The casts give the braced list one element type, which the range-for needs to deduce it.
    for (const PayoffMC* p : {(const PayoffMC*)&low, (const PayoffMC*)&high, (const PayoffMC*)&mean})
        p->setLocation(location);
    // read at a date, the dates up to it; node 0, before the evaluation date, has the history alone
    const std::pair<Date, Size> reads[] = {{g0, 1}, {e + 50, 2}, {g1 + 19, 2}, {g1 + 20, 3}, {g2 - 10, 4}, {g2, 4}};
    // The second number is how many leading entries of observed count. A date counts on its own
    // day: g1 + 19 still gives two, g1 + 20 gives three.
    for (const auto& read : reads) {
        path.set_current_underlyings_interp(LinearInterpolationHelper(read.first, grid, dc));
        const Real here = path.current_underlyings[0];
        const Size n = read.second;
        EXPECT_DOUBLE_EQ(low.calc_payoff(path), *std::min_element(observed, observed + n));
        EXPECT_DOUBLE_EQ(high.calc_payoff(path), *std::max_element(observed, observed + n));
        EXPECT_DOUBLE_EQ(mean.calc_payoff(path), std::accumulate(observed, observed + n, 0.0) / n);
        // Evaluating visits other dates on the same path, so the caller's current value must come
        // out unchanged.
        EXPECT_EQ(path.current_underlyings[0], here);
    }
    // Node 1 is g1, which precedes g1 + 20, so just the first two dates count.
    path.set_current_underlyings(Size(1));
    EXPECT_DOUBLE_EQ(mean.calc_payoff(path), (observed[0] + observed[1]) / 2);
    EXPECT_EQ(mean.name(), "x.average(dates)");
    // Reading by date needs no path here: at e - 1 the one date reached is e - 10, with fixing
    // 0.6.
    EXPECT_DOUBLE_EQ(mean.calc_payoff(e - 1), 0.6);
    EXPECT_EQ(failure([&] { low.calc_payoff(e - 20); }),
              "x.minimum(dates) is read on 2024-05-12, before its first date 2024-05-22, "
              "where it has observed nothing");
    // without history, read before every date
    const MaximumDatesPayoffMC later(x, {g1 + 20, e + 50});
    later.setLocation(location);
    // The dates were given in descending order, yet the message must name the earliest, e + 50, as
    // the first. This read is one day short of it.
    path.set_current_underlyings_interp(LinearInterpolationHelper(e + 49, grid, dc));
    EXPECT_EQ(failure([&] { later.calc_payoff(path); }),
              "x.maximum(dates) is read on 2024-07-20, before its first date 2024-07-21, "
              "where it has observed nothing");
    path.set_current_underlyings_interp(LinearInterpolationHelper(e + 50, grid, dc));
    EXPECT_DOUBLE_EQ(later.calc_payoff(path), at(e + 50));
}

TEST_F(DateWindows, BusinessDaysInHistoryThenNodesUpToTheCurrentOne) {
    const MinimumBetweenDatesPayoffMC low(x, e - 5, e + 200);
    const AverageBetweenDatesPayoffMC mean(x, e - 5, e + 200);
    // The last argument replaces the sum of the past fixings, not their mean: 10.0 stands in for
    // 2.65 and still counts as five observations in the divisor of 7.
    const AverageBetweenDatesPayoffMC given(x, e - 5, e + 200, 10.0);
    for (const PayoffMC* p : {(const PayoffMC*)&low, (const PayoffMC*)&mean, (const PayoffMC*)&given})
        p->setLocation(location);
    const Real history = 0.51 + 0.52 + 0.53 + 0.54 + 0.55;
    // the days before the evaluation date are history alone; the path observes the window from the evaluation
    // date on: that day's nearest node is 0, the end's node 1, both observed interpolated at their dates
    path.set_current_underlyings(Size(2));
    // The fixing at e - 1 is the smallest; the path is already about 1.66 at the evaluation date.
    EXPECT_DOUBLE_EQ(low.calc_payoff(path), 0.51);
    EXPECT_DOUBLE_EQ(mean.calc_payoff(path), (history + at(e) + at(e + 200)) / 7);
    EXPECT_DOUBLE_EQ(given.calc_payoff(path), (10.0 + at(e) + at(e + 200)) / 7);
    // node 0 lies before the start date: the history alone
    path.set_current_underlyings(Size(0));
    EXPECT_DOUBLE_EQ(mean.calc_payoff(path), history / 5);
    EXPECT_EQ(low.name(), "x.minimum(start, end)");
    // Equal dates are rejected too, so a window cannot be a single day.
    EXPECT_EQ(failure([&] { MaximumBetweenDatesPayoffMC(x, e, e); }),
              "startDate(2024-06-01) must be strictly earlier than endDate(2024-06-01)");
    EXPECT_EQ(failure([&] { AverageDatesPayoffMC(x, {}); }), "dates is empty");
    // Both arguments are invalid here, which pins the order of the checks: the null payoff is
    // reported before the empty list.
    EXPECT_EQ(failure([&] { AverageDatesPayoffMC(nullptr, {}); }), "payoffMC is null");
}

TEST_F(DateWindows, WindowEndedBeforeTheEvaluationDate) {
    const AverageBetweenDatesPayoffMC mean(x, e - 6, e - 2);
    mean.setLocation(location);
    // Although the path stands at its last node, it must add nothing: the five fixings from e - 6
    // to e - 2, both ends included, are the whole average.
    path.set_current_underlyings(Size(2));
    EXPECT_DOUBLE_EQ(mean.calc_payoff(path), (0.52 + 0.53 + 0.54 + 0.55 + 0.56) / 5);
}

TEST_F(DateWindows, AWindowWithinOneStepObservesBothEndsUpToTheRead) {
    // both ends' nearest node is node 0; the end is observed from the end date on, not from that node
    const Date start = e + 10, end = e + 20;
    const MinimumBetweenDatesPayoffMC low(x, start, end);
    const MaximumBetweenDatesPayoffMC high(x, start, end);
    const AverageBetweenDatesPayoffMC mean(x, start, end);
    for (const PayoffMC* p : {(const PayoffMC*)&low, (const PayoffMC*)&high, (const PayoffMC*)&mean})
        p->setLocation(location);
    // Later reads must not add observations: at g1 and g2 the result still rests on the two ends,
    // about 1.87 and 2.09.
    for (const Date& read : {end, g1, g2}) {
        path.set_current_underlyings_interp(LinearInterpolationHelper(read, grid, dc));
        EXPECT_DOUBLE_EQ(mean.calc_payoff(path), (at(start) + at(end)) / 2);
        EXPECT_DOUBLE_EQ(low.calc_payoff(path), std::min(at(start), at(end)));
        EXPECT_DOUBLE_EQ(high.calc_payoff(path), std::max(at(start), at(end)));
    }
    // One day before the end, the start is the single observation, even though both ends share a
    // nearest node.
    path.set_current_underlyings_interp(LinearInterpolationHelper(end - 1, grid, dc));
    EXPECT_DOUBLE_EQ(mean.calc_payoff(path), at(start));
    // With no fixings inside the window and node 0 before its start, there is nothing to average,
    // so the read must throw rather than return a number.
    path.set_current_underlyings(Size(0));
    EXPECT_EQ(failure([&] { mean.calc_payoff(path); }),
              "x.average(start, end) is read at node 0 (2024-05-02), before its start date 2024-06-11, "
              "where it has observed nothing");
}
