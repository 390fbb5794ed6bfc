#include "../failure.hpp"
#include <selvarant/indexes/indexmc.hpp>
#include <selvarant/instruments/items/datespayoffmc.hpp>
#include <selvarant/instruments/items/locationhelper.hpp>
#include <gtest/gtest.h>
#include <ql/indexes/indexmanager.hpp>
#include <ql/settings.hpp>
#include <ql/time/calendars/nullcalendar.hpp>
#include <ql/time/daycounters/actualactual.hpp>

using namespace QuantLib;
using selvarant_test::failure;

namespace {

    // the grid starts 30 days before the evaluation date: times counted from
    // the evaluation date would misplace every observation
    class DateWindows : public ::testing::Test {
      protected:
        void SetUp() override {
            Settings::instance().evaluationDate() = e;
            for (Integer k = 1; k <= 10; ++k)
                x->indexMC->addFixing(e - k, 0.5 + 0.01 * k);
            x->setLocation(location);
        }
        void TearDown() override { IndexManager::instance().clearHistories(); }
        //! the path value at a date, linear in Actual/Actual time between nodes
        Real at(const Date& d) const {
            const LinearInterpolationHelper h(d, grid, dc);
            return h.lower_weight * values[h.lower_t_pos] + h.upper_weight * values[h.upper_t_pos];
        }

        SavedSettings saved;
        const Date e{1, June, 2024};
        const DayCounter dc = ActualActual(ActualActual::ISDA);
        const Date g0 = e - 30, g1 = g0 + 183, g2 = g0 + 365;
        const std::vector<Time> times = {0.0, dc.yearFraction(g0, g1), dc.yearFraction(g0, g2)};
        const TimeGridExt grid{times.begin(), times.end(), {g0, g1, g2}};
        const Real values[3] = {1.0, 5.0, 3.0};
        boost::shared_array<double> column{new double[3]{1.0, 5.0, 3.0}};
        const ScenarioPath path{0, 1, {column}, grid};
        const LocationHelper location{{{"x", 0}}, grid, NullCalendar()};
        const boost::shared_ptr<IndexPayoffMC> x = boost::make_shared<IndexPayoffMC>("x");
    };

}

TEST_F(DateWindows, ListedDatesFromHistoryAndFromNodeDates) {
    const std::vector<Date> dates = {e - 10, e + 50, g1 + 20, g2 + 40};
    const MinimumDatesPayoffMC low(x, dates);
    const MaximumDatesPayoffMC high(x, dates);
    const AverageDatesPayoffMC mean(x, dates);
    const Real observed[] = {0.6, at(e + 50), at(g1 + 20), values[2]};
    path.set_current_underlyings(Size(0));
    for (const PayoffMC* p : {(const PayoffMC*)&low, (const PayoffMC*)&high, (const PayoffMC*)&mean})
        p->setLocation(location);
    EXPECT_DOUBLE_EQ(low.calc_payoff(path), 0.6);
    EXPECT_DOUBLE_EQ(high.calc_payoff(path), *std::max_element(std::begin(observed), std::end(observed)));
    EXPECT_DOUBLE_EQ(mean.calc_payoff(path), (observed[0] + observed[1] + observed[2] + observed[3]) / 4);
    EXPECT_EQ(path.current_underlyings[0], 1.0);
    EXPECT_EQ(mean.name(), "x.average(dates)");
    EXPECT_DOUBLE_EQ(mean.calc_payoff(e - 1), 0.6);
    EXPECT_EQ(failure([&] { low.calc_payoff(e - 20); }), "no observation on or before 2024-05-12");
}

TEST_F(DateWindows, BusinessDaysInHistoryThenNodesUpToTheCurrentOne) {
    const MinimumBetweenDatesPayoffMC low(x, e - 5, e + 200);
    const AverageBetweenDatesPayoffMC mean(x, e - 5, e + 200);
    const AverageBetweenDatesPayoffMC given(x, e - 5, e + 200, 10.0);
    for (const PayoffMC* p : {(const PayoffMC*)&low, (const PayoffMC*)&mean, (const PayoffMC*)&given})
        p->setLocation(location);
    const Real history = 0.51 + 0.52 + 0.53 + 0.54 + 0.55;
    // the start's nearest node is 0, the end's node 1: both observed interpolated at their dates
    path.set_current_underlyings(Size(2));
    EXPECT_DOUBLE_EQ(low.calc_payoff(path), 0.51);
    EXPECT_DOUBLE_EQ(mean.calc_payoff(path), (history + at(e - 5) + at(e + 200)) / 7);
    EXPECT_DOUBLE_EQ(given.calc_payoff(path), (10.0 + at(e - 5) + at(e + 200)) / 7);
    path.set_current_underlyings(Size(0));
    EXPECT_DOUBLE_EQ(mean.calc_payoff(path), (history + at(e - 5)) / 6);
    EXPECT_EQ(low.name(), "x.minimum(start, end)");
    EXPECT_EQ(failure([&] { MaximumBetweenDatesPayoffMC(x, e, e); }),
              "startDate(2024-06-01) must be strictly earlier than endDate(2024-06-01)");
    EXPECT_EQ(failure([&] { AverageDatesPayoffMC(x, {}); }), "dates is empty");
    EXPECT_EQ(failure([&] { AverageDatesPayoffMC(nullptr, {}); }), "payoffMC is null");
}

TEST_F(DateWindows, WindowEndedBeforeTheEvaluationDate) {
    const AverageBetweenDatesPayoffMC mean(x, e - 6, e - 2);
    mean.setLocation(location);
    path.set_current_underlyings(Size(2));
    EXPECT_DOUBLE_EQ(mean.calc_payoff(path), (0.52 + 0.53 + 0.54 + 0.55 + 0.56) / 5);
}
