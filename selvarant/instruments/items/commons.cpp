/*
 * Evaluates payoffs and conditions on one stored scenario and holds the small helpers they share.
 * The scenario forms of calculate_path and check_path all go through pathAt, which binds the item
 * to the reader's file, builds the path, moves it to a date, node or time with the matching place
 * overload, and hands it to calc_payoff or check. A position before the evaluation date is refused
 * on the way. The last outcome stays in mutable members of the item, where the get_result
 * functions read it.
 */
#include <selvarant/instruments/items/commons.hpp>
#include <selvarant/instruments/items/locationhelper.hpp>
#include <selvarant/evolver/scenarioresultreader.hpp>
#include <selvarant/utilities/finiteness.hpp>
#include <ql/settings.hpp>
#include <ql/time/daycounters/actualactual.hpp>
#include <boost/algorithm/string/case_conv.hpp>
#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>

namespace QuantLib {

    // The setting is read anew at each call, so two calls can differ if it changes in between.
    // Code that needs one date throughout must keep the returned value.
    Date payoffEvaluationDate() {
        const Date e = Settings::instance().evaluationDate();
        return e == Date() ? Date::todaysDate() : e;
    }

    // The grid must have at least one node date, as front() on an empty list is undefined.
    // requireNotBeforeEvaluation tests for that before it calls this.
    LinearInterpolationHelper observationOn(const Date& date, const TimeGridExt& grid) {
        const LinearInterpolationHelper at(date, grid, ActualActual(ActualActual::ISDA));
        if (date < grid.dates().front())
            throw std::out_of_range(dateOffGrid(date, grid));
        return at;
    }

    std::vector<std::string> sortedUnique(std::vector<std::string> names) {
        // std::unique drops only neighbouring repeats, so the sort has to come first: {b, a, b}
        // becomes {a, b, b}, then {a, b}.
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());
        return names;
    }

    // The path is const, yet its current position can be changed through it, which is why it needs
    // putting back. The saved buffer must outlive this object and stay untouched until the
    // destructor runs, so two restorers alive at once need a buffer each.
    ScenarioPathRestorer::ScenarioPathRestorer(const ScenarioPath& path, std::vector<Real>& saved)
    : path_(path), values_(saved), time_(path.current_time), t_pos_(path.current_t_pos), date_(path.current_date),
      past_grid_(path.past_grid) {
        values_.assign(path.current_underlyings.get(), path.current_underlyings.get() + path.asset_num);
    }

    // Runs on an early return and on an exception too, so a caller that moves the path gets it
    // back on each way out. The values are copied from the buffer, not interpolated again.
    ScenarioPathRestorer::~ScenarioPathRestorer() {
        std::copy(values_.begin(), values_.end(), path_.current_underlyings.get());
        path_.current_time = time_;
        path_.current_t_pos = t_pos_;
        path_.current_date = date_;
        path_.past_grid = past_grid_;
    }

    std::string readBeforeObserving(const std::string& item, const std::string& position, const char* opening,
                                    const Date& date) {
        std::ostringstream out;
        out << item << " is read " << position << ", before its " << opening << " " << io::iso_date(date)
            << ", where it has observed nothing";
        return out.str();
    }

    IPricingResults::ResultRequest::ResultRequest(const std::string& name)
    : name(boost::algorithm::to_lower_copy(name)) {}

    // Goes through the virtual request form, so a class that overrides only that form also changes
    // what a lookup by name returns.
    Real IPricingResults::get_result_value(const std::string& name) const {
        return get_result_value(ResultRequest(name));
    }

    Real IPricingResults::get_result_value(const ResultRequest&) const { return calculated_value_; }

    std::vector<Real> IPricingResults::get_result_arr(const std::string& name) const {
        return get_result_arr(ResultRequest(name));
    }

    std::vector<Real> IPricingResults::get_result_arr(const ResultRequest&) const { return {}; }

    // The names come out in ascending order without repeats, because they are the keys of a
    // std::map.
    std::vector<std::string> IPricingResults::resultNames() const {
        std::vector<std::string> names;
        names.reserve(results_.size());
        for (const auto& r : results_)
            names.push_back(r.first);
        return names;
    }

    ScenarioPath PathCalculatableMC::get_scenarioPath(Size scenario,
                                                      const ScenarioResultReader& reader,
                                                      Calendar calendar) const {
        // Binding is repeated at each call, so an item last used with another file reads this
        // reader's columns and grid. It comes before the path is handed out, so the item is bound
        // by the time it is evaluated.
        setLocation(LocationHelper(reader.location_map(), reader.timeGrid(), calendar));
        return ScenarioPath(scenario, reader.assetNum(), reader.multiPath_ptr(scenario), reader.timeGrid());
    }

    namespace {

        void place(const ScenarioPath& path, const Date& date) {
            // Tested first, so that a date in the past is reported as such and not as a date off
            // the grid.
            QL_REQUIRE(date >= payoffEvaluationDate(),
                       "date " << io::iso_date(date) << " is before the evaluation date "
                               << io::iso_date(payoffEvaluationDate()) << ": a read on the file is at or after it");
            // a read the caller asks for must lie on the file, whether or not the item reads a column
            path.requireObservable(date);
            path.set_current_underlyings_interp(observationOn(date, *path.timegrid));
        }

        /*! a node or a time is one point with its date: before the evaluation date, what lies there is history,
            which the file does not hold */
        void requireNotBeforeEvaluation(const ScenarioPath& path) {
            const TimeGridExt& grid = *path.timegrid;
            const Date e = payoffEvaluationDate();
            // With the evaluation date on or before the first node no position on the grid can
            // precede it. Leaving here also keeps observationOn from throwing for an evaluation
            // date before the grid starts.
            if (grid.dates().empty() || e <= grid.dates().front())
                return;
            // Compares times, not dates, since a read at a time need not fall on a node. With
            // nodes at times 0 and 1 and the evaluation date placed at 0.5, a read at node 0 or
            // time 0.4 is refused and one at 0.5 or node 1 passes.
            QL_REQUIRE(path.current_time >= observationOn(e, grid).time,
                       "the read " << path.position() << " is before the evaluation date " << io::iso_date(e)
                                   << ": a read on the file is at or after it");
        }

        void place(const ScenarioPath& path, Size t_pos) {
            // The path is moved before it is tested, because the test reads the path's current
            // time.
            path.set_current_underlyings(t_pos);
            requireNotBeforeEvaluation(path);
        }

        void place(const ScenarioPath& path, Time t) {
            path.set_current_underlyings(t, 0);
            requireNotBeforeEvaluation(path);
        }

    }

    // The type of the position picks the place overload: Date, Size or Time. The template is
    // defined in this source file, so code elsewhere cannot instantiate it from the header alone.
    template <class Position>
    ScenarioPath PathCalculatableMC::pathAt(Size scenario, Position at, const ScenarioResultReader& reader,
                                            Calendar calendar) const {
        ScenarioPath path = get_scenarioPath(scenario, reader, calendar);
        place(path, at);
        return path;
    }

    template <class Position>
    Real PayoffMC::valueAt(Size scenario, Position at, const ScenarioResultReader& reader, Calendar calendar) const {
        // The path is kept in a local because the error message needs its position after the
        // payoff has been evaluated.
        const ScenarioPath path = pathAt(scenario, at, reader, calendar);
        const Real value = calc_payoff(path);
        // what a user is handed back; inside the payoff a NaN may still decide a comparison
        if (!std::isfinite(value))
            failNonFiniteResult(name(), value, scenario, "read " + path.position());
        return value;
    }

    Real PayoffMC::calculate_path(Size scenario, Date date, const ScenarioResultReader& reader, Calendar calendar) const {
        return valueAt(scenario, date, reader, calendar);
    }

    Real PayoffMC::calculate_path(Size scenario, Size t_pos, const ScenarioResultReader& reader, Calendar calendar) const {
        return valueAt(scenario, t_pos, reader, calendar);
    }

    Real PayoffMC::calculate_path(Size scenario, Time t, const ScenarioResultReader& reader, Calendar calendar) const {
        return valueAt(scenario, t, reader, calendar);
    }

    // Returns what store last kept. Before a first evaluation that is the initial 0.0, which
    // passes the test.
    Real PayoffMC::get_result_value(const ResultRequest&) const {
        if (!std::isfinite(calculated_value_))
            failNonFiniteResult(name(), calculated_value_, "in its last evaluation");
        return calculated_value_;
    }

    // Reads last_check_ and not calculated_value_. Before a first check the flag is false, so the
    // value is 0.0.
    Real ConditionMC::get_result_value(const ResultRequest&) const { return last_check_ ? 1.0 : 0.0; }

    bool ConditionMC::get_result_bool(const std::string&) const { return last_check_; }

    bool ConditionMC::check_path(Size scenario, Date date, const ScenarioResultReader& reader, Calendar calendar) const {
        return check(pathAt(scenario, date, reader, calendar));
    }

    bool ConditionMC::check_path(Size scenario, Size t_pos, const ScenarioResultReader& reader, Calendar calendar) const {
        return check(pathAt(scenario, t_pos, reader, calendar));
    }

    bool ConditionMC::check_path(Size scenario, Time t, const ScenarioResultReader& reader, Calendar calendar) const {
        return check(pathAt(scenario, t, reader, calendar));
    }

}
