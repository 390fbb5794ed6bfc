/*
 * Places a simulated scenario at a grid node, a time or a date, and fills its current values, one
 * per asset, from the stored columns. The search for a date's nodes and weights is done once in a
 * LinearInterpolationHelper, which can then place many scenarios. A placement checks its nodes
 * first, then sets time, node, date, past-grid flag and values together. The observability checks
 * and position() work from that state, so they describe the latest placement. The placing methods
 * are const but change mutable members and the shared value array.
 */
#include <selvarant/evolver/scenariopath.hpp>
#include <selvarant/utilities/finiteness.hpp>
#include <ql/errors.hpp>
#include <ql/utilities/dataformatters.hpp>
#include <algorithm>
#include <sstream>
#include <stdexcept>
#include <string>

namespace QuantLib {

    namespace {

        //! what a path placed at a node or a time holds as its date; built once, not at every placement
        const Date noDate;

    }

    // Both weights are zero, so placing a path with such a record gives 0 for finite column
    // values; build one from a date before reading through it.
    LinearInterpolationHelper::LinearInterpolationHelper()
    : time(0.0), date_t_pos(0), lower_t_pos(0), upper_t_pos(0), lower_weight(0.0), upper_weight(0.0) {}

    // Finds the node by binary search, so the grid's dates must be ascending. The initial weights
    // 1 and 0 serve a date before the first node, on a node or after the last; only a date
    // strictly between two nodes changes them.
    LinearInterpolationHelper::LinearInterpolationHelper(const Date& date,
                                                         const TimeGridExt& timegrid,
                                                         DayCounter dayCounter)
    : date(date), date_t_pos(0), lower_t_pos(0), upper_t_pos(0), lower_weight(1.0), upper_weight(0.0) {
        const std::vector<Date>& dates = timegrid.dates();
        // the nodes dated on or before the date
        const Size onOrBefore = std::upper_bound(dates.begin(), dates.end(), date) - dates.begin();
        if (onOrBefore == 0) {
            // out of range on a grid without dates
            time = dayCounter.yearFraction(timegrid.date_at(0), date);
            return;
        }
        // Where node dates repeat, k is the last of them, so dates[k + 1], if there is one, is
        // later than the date and the step divided by below spans at least a day.
        const Size k = onOrBefore - 1;
        date_t_pos = lower_t_pos = upper_t_pos = k;
        if (dates[k] == date) {
            time = timegrid[k];
        } else if (onOrBefore == dates.size()) {
            past_grid = true;
            time = timegrid[k] + dayCounter.yearFraction(dates[k], date);
        } else {
            // years within the step: a short count, however far the grid runs
            upper_t_pos = k + 1;
            // For nodes 10 days apart at times 0.5 and 0.6, a date 4 days in under an actual-days
            // count gets weights 0.4 and 0.6 and time 0.54; date_t_pos stays k, as 6 days is not
            // less than 4.
            upper_weight = dayCounter.yearFraction(dates[k], date) / dayCounter.yearFraction(dates[k], dates[k + 1]);
            lower_weight = 1.0 - upper_weight;
            time = timegrid[k] + upper_weight * (timegrid[k + 1] - timegrid[k]);
            // the nearer node date, the earlier of two as near
            if (dates[k + 1] - date < date - dates[k])
                date_t_pos = k + 1;
        }
    }

    ScenarioPath::ScenarioPath(Size scenario_index,
                               Size asset_num,
                               std::vector<boost::shared_array<double>> paths,
                               const TimeGridExt& timegrid)
    : scenario_index(scenario_index), asset_num(asset_num), paths(std::move(paths)),
      current_underlyings(new double[asset_num]()), current_time(0.0), current_t_pos(0),
      timegrid(&timegrid) {
        // The member is named through this because the parameter of the same name has already been
        // moved from.
        QL_REQUIRE(this->paths.size() >= asset_num,
                   "scenario path needs " << asset_num << " paths, got " << this->paths.size());
        for (Size a = 0; a < asset_num; ++a)
            QL_REQUIRE(this->paths[a], "scenario path's column " << a << " holds no values");
    }

    void ScenarioPath::requireNode(Size t_pos) const {
        if (t_pos >= timegrid->size())
            throw std::out_of_range(nodePastGrid(t_pos, *timegrid));
    }

    void ScenarioPath::requireObservable(const Date& date) const {
        // the last node's values are not the values of a later date
        const std::vector<Date>& dates = timegrid->dates();
        // A date before the first node passes, as does any date on a grid without dates.
        if (!dates.empty() && date > dates.back())
            throw std::out_of_range(dateOffGrid(date, *timegrid));
    }

#ifdef SELVARANT_SHADOW_CHECKS
    // Recomputes the flag from the date itself, so a flag set on a different grid is caught in the
    // checking build.
    void ScenarioPath::requirePlacementFlag(const Date& date, bool pastGrid) const {
        const std::vector<Date>& dates = timegrid->dates();
        const bool past = date != Date() && !dates.empty() && date > dates.back();
        QL_REQUIRE(past == pastGrid, "a placement " << (date == Date() ? position() : readOn(date)) << " was flagged "
                                                    << (pastGrid ? "past" : "within") << " the grid's dates");
    }
#endif

    // The node is checked before any member changes, so a refused position leaves the previous
    // placement whole.
    void ScenarioPath::set_current_underlyings(Size t_pos) const {
        requireNode(t_pos);
        current_time = (*timegrid)[t_pos];
        current_t_pos = t_pos;
        current_date = noDate;
        past_grid = false;
        double* current = current_underlyings.get();
        for (Size a = 0; a < asset_num; ++a)
            current[a] = column(a)[t_pos];
    }

    void ScenarioPath::set_current_underlyings(Time t, int direction) const {
        // A NaN would pass the range test below, since both its comparisons are false.
        requireFinite(t, "t");
        if (t < timegrid->front() || t > timegrid->back())
            throw std::out_of_range(timeOffGrid(t, *timegrid));
        // With a direction the path takes the chosen node's own time, not t.
        if (direction != 0) {
            set_current_underlyings(timegrid->closestIndex(t, direction));
            return;
        }
        // a node's time is that node, its values as stored
        const Size next = timegrid->closestIndex(t, 1);
        if ((*timegrid)[next] == t) {
            set_current_underlyings(next);
            return;
        }
        // The first node's time has returned above, so next is at least 1 and the subtraction
        // cannot wrap.
        const Size k = next - 1;
        const Time t0 = (*timegrid)[k], t1 = (*timegrid)[next];
        current_t_pos = k;
        current_time = t;
        current_date = noDate;
        past_grid = false;
        double* current = current_underlyings.get();
        // Each node is weighted by the distance to the other: with times 1 and 2, values 100 and
        // 104 and t = 1.25, the result is 104 * 0.25 + 100 * 0.75 = 101.
        for (Size a = 0; a < asset_num; ++a)
            current[a] = (column(a)[next] * (t - t0) + column(a)[k] * (t1 - t)) / (t1 - t0);
    }

    // The weights are used as given, with no check that they sum to one, and the path reports
    // t_pos0's time and node whatever the weights are.
    void ScenarioPath::set_current_underlyings_interp(Size t_pos0, Real weight0, Size t_pos1, Real weight1) const {
        requireNode(t_pos0);
        requireNode(t_pos1);
        current_time = (*timegrid)[t_pos0];
        current_t_pos = t_pos0;
        current_date = noDate;
        past_grid = false;
        double* current = current_underlyings.get();
        for (Size a = 0; a < asset_num; ++a)
            current[a] = column(a)[t_pos0] * weight0 + column(a)[t_pos1] * weight1;
    }

    // A date past the grid is accepted here and only flagged; the refusal comes when
    // requireObservable() is called.
    void ScenarioPath::set_current_underlyings_interp(const LinearInterpolationHelper& helper) const {
        requireNode(helper.lower_t_pos);
        requireNode(helper.upper_t_pos);
        current_time = helper.time;
        current_t_pos = helper.lower_t_pos;
        current_date = helper.date;
        past_grid = helper.past_grid;
        double* current = current_underlyings.get();
        for (Size a = 0; a < asset_num; ++a)
            current[a] = helper.lower_weight * column(a)[helper.lower_t_pos] +
                         helper.upper_weight * column(a)[helper.upper_t_pos];
    }

    std::string readOn(const Date& date) {
        std::ostringstream out;
        out << "on " << io::iso_date(date);
        return out.str();
    }

    std::string ScenarioPath::position() const {
        if (current_date != Date())
            return readOn(current_date);
        std::ostringstream out;
        // Exact equality is enough: a node placement copies the node's time, while an interpolated
        // time lies strictly between two nodes.
        if (current_time == (*timegrid)[current_t_pos]) {
            out << "at node " << current_t_pos;
            if (!timegrid->dates().empty())
                out << " (" << io::iso_date(timegrid->date_at(current_t_pos)) << ")";
        } else
            out << "at time " << current_time;
        return out.str();
    }

}
