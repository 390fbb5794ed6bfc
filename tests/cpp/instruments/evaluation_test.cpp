/*
 * Evaluates payoffs and conditions against a result file, by node, by time and by date, and from
 * stored index fixings. The fixture writes a sample file on a fixed grid and sets the evaluation
 * date; a test then opens a reader on that file and compares what the payoff reads with the values
 * the file was written from. Positions outside the file's scenarios, nodes, times or dates must
 * fail with a set text. The evaluation date and the index histories are process-wide, so the
 * fixture restores the one and clears the other after a test.
 */
#include "../evolver/samplefile.hpp"
#include "../failure.hpp"
#include <selvarant/evolver/scenarioresultreader.hpp>
#include <selvarant/indexes/indexmc.hpp>
#include <selvarant/instruments/items/locationhelper.hpp>
#include <selvarant/time/timedategrid.hpp>
#include <gtest/gtest.h>
#include <ql/indexes/indexmanager.hpp>
#include <ql/settings.hpp>
#include <ql/time/calendars/nullcalendar.hpp>
#include <ql/time/daycounters/actualactual.hpp>
#include <ql/utilities/dataformatters.hpp>
#include <sstream>

using namespace selvarant_test;

namespace {

    // Both the grid's first date and the evaluation date the fixture sets; the dates in the
    // expected messages are counted from it, so moving it means rewriting them.
    const Date ref(15, January, 2024);
    // Four steps give nodes 0 to 4, the last of them dated 2025-01-15.
    const TimeDateGrid_Equal grid(ref, 1, 4);

    //! holds while the payoff is above a level
    class AboveCondition : public ConditionMC {
      public:
        AboveCondition(boost::shared_ptr<PayoffMC> payoff, Real level) : payoff_(std::move(payoff)), level_(level) {}
        void setLocation(const LocationHelper& location) const override { payoff_->setLocation(location); }
        std::vector<std::string> index_names() const override { return payoff_->index_names(); }
        std::vector<std::string> model_names() const override { return {}; }
        std::string name() const override { return payoff_->name() + ">level"; }
        // The comparison is strict, so a payoff equal to the level does not hold. The result goes
        // through store, which is what get_result_bool and get_result_value report afterwards.
        bool check(const ScenarioPath& path) const override { return store(payoff_->calc_payoff(path) > level_); }
        bool check(const Date& date) const override { return store(payoff_->calc_payoff(date) > level_); }

      private:
        // Shared with the caller: binding the condition binds the caller's payoff too.
        boost::shared_ptr<PayoffMC> payoff_;
        Real level_;
    };

    class Evaluation : public ::testing::Test {
      protected:
        void SetUp() override {
            SampleFile().write(path, grid);
            Settings::instance().evaluationDate() = ref;
        }
        // Fixings live in a singleton, so one left behind would be found by the next test that
        // reads an index of the same name.
        void TearDown() override { IndexManager::instance().clearHistories(); }
        // The expected value at a time between nodes, linear in time: a quarter of the way through
        // a step it is 0.75 of the lower node's value plus 0.25 of the upper one's. The time must
        // lie before the last node, because node k + 1 is read.
        Real value(Size s, Size asset, Time t) const {
            const Size k = grid.closestIndex(t, -1);
            const Real w = (t - grid[k]) / (grid[k + 1] - grid[k]);
            return (1 - w) * SampleFile::value(s, asset, k) + w * SampleFile::value(s, asset, k + 1);
        }
        // Built before SetUp changes the evaluation date, and puts the old settings back when the
        // fixture is destroyed.
        SavedSettings saved;
        // Must stay declared ahead of path, whose initialiser uses it: members are initialised in
        // declaration order.
        ScratchDir dir;
        const std::string path = dir.file("result.npz");
        const boost::shared_ptr<IndexPayoffMC> asset = boost::make_shared<IndexPayoffMC>("ASSET1");
    };

}

TEST_F(Evaluation, AtNodesTimesAndDates) {
    const ScenarioResultReader reader(path);
    // Values at nodes are compared exactly, since nothing is interpolated there. The file holds
    // scenarios 0 to 2.
    for (Size s = 0; s < 3; ++s)
        for (Size t = 0; t < grid.size(); ++t)
            EXPECT_EQ(asset->calculate_path(s, t, reader, NullCalendar()), SampleFile::value(s, 1, t));
    // The argument's type picks the kind of position: a Time is a time on the grid, a Size a node,
    // a Date a calendar date. Hence the Size casts in these calls.
    for (Time t : {0.1, 0.3, 0.999})
        EXPECT_NEAR(asset->calculate_path(Size(2), t, reader, NullCalendar()), value(2, 1, t), 1e-9) << t;
    // The final time is checked apart, as the value helper would need a node after it.
    EXPECT_EQ(asset->calculate_path(Size(1), grid.back(), reader, NullCalendar()), SampleFile::value(1, 1, 4));

    // a date linear in Actual/Actual (ISDA) years between the node dates around it: in the last step, whose time
    // is not its date's Actual/Actual years, too
    const DayCounter dc = ActualActual(ActualActual::ISDA);
    // The dates cover the first node, the inside of the first step, an inner node and, with ref +
    // 300 (2024-11-10), the last step.
    for (const Date& d : {ref, ref + 40, grid.date_at(2), ref + 300}) {
        Size k = 0;
        // With <=, a node's own date selects that node and gives weight 0. The loop needs a date
        // before the last node's, or it would ask for a node past the end.
        while (grid.date_at(k + 1) <= d)
            ++k;
        // The share of the step's day-count years gone by at d. It is turned back into a grid time
        // as grid[k] + w * grid.dt(k), so the helper for times can give the expected value for a
        // date.
        const Real w = dc.yearFraction(grid.date_at(k), d) / dc.yearFraction(grid.date_at(k), grid.date_at(k + 1));
        EXPECT_NEAR(asset->calculate_path(Size(1), d, reader, NullCalendar()), value(1, 1, grid[k] + w * grid.dt(k)),
                    1e-9)
            << d;
        // The payoff must also agree with the reader's own interpolation by date; element 1 of its
        // row is the asset's column.
        EXPECT_NEAR(asset->calculate_path(Size(1), d, reader, NullCalendar()), reader.multiPathTPosInterpolateDate(1, d)[1],
                    1e-9)
            << d;
    }
    // the last node's date is read; a later date is not the last node's
    EXPECT_EQ(asset->calculate_path(Size(1), grid.dates().back(), reader, NullCalendar()), SampleFile::value(1, 1, 4));
    // the index payoff never keeps its value
    EXPECT_EQ(asset->get_result_value("npv"), 0.0);
}

TEST_F(Evaluation, RefusedPositions) {
    const ScenarioResultReader reader(path);
    // ref - 1 is before both the evaluation date and the file; the message shows that the
    // evaluation date is checked first.
    EXPECT_EQ(failure([&] { asset->calculate_path(Size(0), ref - 1, reader, NullCalendar()); }),
              "date 2024-01-14 is before the evaluation date 2024-01-15: a read on the file is at or after it");
    EXPECT_THROW(asset->calculate_path(Size(0), grid.size(), reader, NullCalendar()), std::out_of_range);
    EXPECT_THROW(asset->calculate_path(Size(0), grid.back() + 0.01, reader, NullCalendar()), std::out_of_range);
    EXPECT_THROW(asset->calculate_path(Size(0), -0.01, reader, NullCalendar()), std::out_of_range);
    EXPECT_THROW(asset->calculate_path(Size(3), Size(0), reader, NullCalendar()), std::out_of_range);
    EXPECT_EQ(failure([&] { asset->calculate_path(Size(0), grid.dates().back() + 30, reader, NullCalendar()); }),
              "date 2025-02-14 is past the grid's last date (2025-01-15)");
    // A single day past the last date is refused as well; the last value is not carried forward.
    EXPECT_THROW(asset->calculate_path(Size(0), grid.dates().back() + 1, reader, NullCalendar()), std::out_of_range);
    // with the evaluation date before the file, the days between are not the first node's
    Settings::instance().evaluationDate() = ref - 10;
    // The evaluation date is now 2024-01-05, so 2024-01-14 passes that check and is stopped by the
    // grid's first date instead.
    EXPECT_EQ(failure([&] { asset->calculate_path(Size(0), ref - 1, reader, NullCalendar()); }),
              "date 2024-01-14 is before the grid's first date (2024-01-15)");
    EXPECT_THROW(asset->calculate_path(Size(0), ref - 1, reader, NullCalendar()), std::out_of_range);
    Settings::instance().evaluationDate() = ref;
    // The grid has 5 nodes, so node 5 is the first one past the end and the last valid node is 4.
    EXPECT_EQ(failure([&] { asset->calculate_path(Size(0), grid.size(), reader, NullCalendar()); }),
              "node " + std::to_string(grid.size()) + " is past the grid's last node ("
                  + std::to_string(grid.size() - 1) + ")");
    // as the reader does, rather than extrapolating the first step
    for (const auto& [t, text] : {std::pair<Time, std::string>{-1e-12, "-1e-12"}, {-0.25, "-0.25"}, {-100.0, "-100"}})
        EXPECT_EQ(failure([&] { asset->calculate_path(Size(0), t, reader, NullCalendar()); }),
                  "time " + text + " is before the grid's first time (0)");
    EXPECT_EQ(failure([&] { asset->calculate_path(Size(3), Size(0), reader, NullCalendar()); }),
              "scenario 3 is past the file's last scenario (2)");
    // An index without a column in the file is found out at the read, not when the payoff is
    // built.
    const IndexPayoffMC missing("CD91");
    EXPECT_EQ(failure([&] { missing.calculate_path(Size(0), Size(0), reader, NullCalendar()); }),
              "index does not exist in scenario - CD91");
    // A null evaluation date stands for today's date in QuantLib, so the expected text has to be
    // put together at run time.
    Settings::instance().evaluationDate() = Date();
    std::ostringstream today;
    today << "date " << io::iso_date(Date::todaysDate() - 1) << " is before the evaluation date "
          << io::iso_date(Date::todaysDate()) << ": a read on the file is at or after it";
    EXPECT_EQ(failure([&] { asset->calculate_path(Size(0), Date::todaysDate() - 1, reader, NullCalendar()); }),
              today.str());
}

TEST_F(Evaluation, ConditionsKeepTheirLastCheck) {
    const ScenarioResultReader reader(path);
    const AboveCondition above(asset, 1100.0);
    // Before a first check the stored result is false.
    EXPECT_FALSE(above.get_result_bool());
    EXPECT_TRUE(above.check_path(Size(1), Size(2), reader, NullCalendar()));
    // The result name is not looked at here: a made-up one gives the last check as well.
    EXPECT_TRUE(above.get_result_bool("anything"));
    EXPECT_EQ(above.get_result_value("NPV"), 1.0);
    EXPECT_FALSE(above.check_path(Size(0), 0.5, reader, NullCalendar()));
    EXPECT_EQ(above.get_result_value("npv"), 0.0);
    // A check that throws does not leave a true result behind.
    EXPECT_EQ(failure([&] { above.check_path(Size(0), ref - 1, reader, NullCalendar()); }),
              "date 2024-01-14 is before the evaluation date 2024-01-15: a read on the file is at or after it");
    EXPECT_FALSE(above.get_result_bool());
}

TEST_F(Evaluation, ResultsInterface) {
    // The condition is never checked here, as the generic result queries need no evaluation.
    const AboveCondition above(asset, 0.0);
    EXPECT_TRUE(above.resultNames().empty());
    EXPECT_TRUE(above.get_result_arr("x").empty());
    EXPECT_EQ(failure([&] { above.result<Real>("npv"); }), "npv not provided");
    // Requests are lowered in case, which is why "NPV" and "npv" name the same result.
    EXPECT_EQ(IPricingResults::ResultRequest("NpV").name, "npv");
}

TEST_F(Evaluation, IndexHistory) {
    const IndexPayoffMC cd("Cd91");
    // Adds to the history that the payoff reads when it is evaluated on a bare date, without a
    // file.
    cd.indexMC->addFixing(Date(2, January, 2024), 0.035);
    EXPECT_EQ(cd.calc_payoff(Date(2, January, 2024)), 0.035);
    EXPECT_EQ(cd.indexMC->fixing(Date(2, January, 2024), true), 0.035);
    // A day without a fixing is an error; the previous day's 0.035 is not used in its place.
    EXPECT_EQ(failure([&] { cd.calc_payoff(Date(3, January, 2024)); }), "Missing Cd91 fixing for 2024-01-03");
    // The name keeps the case it was given, although binding below ignores case.
    EXPECT_EQ(cd.index_names(), std::vector<std::string>{"Cd91"});
    EXPECT_TRUE(cd.model_names().empty());
    // any case of the name reaches the column
    const LocationHelper location({{"hw", 0}, {"cd91", 1}}, grid, NullCalendar());
    cd.setLocation(location);
    EXPECT_EQ(cd.indexMC->getLocation(), 1u);
    // Keys come back in sorted order, not in the order they were given.
    EXPECT_EQ(location.keys(), (std::vector<std::string>{"cd91", "hw"}));
}
