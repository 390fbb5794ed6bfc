/*
 * Values a named index in two ways: from a column of a scenario path, or from the fixings stored
 * in QuantLib's index history. setLocation binds both the column and the publishing calendar;
 * until it runs, the column is 0 and every date counts as published.
 */
#include <selvarant/indexes/indexmc.hpp>
#include <selvarant/instruments/items/locationhelper.hpp>
#include <selvarant/utilities/dataparsersext.hpp>
#include <ql/indexes/indexmanager.hpp>
#include <ql/time/calendars/nullcalendar.hpp>
#include <boost/algorithm/string/case_conv.hpp>
#include <boost/make_shared.hpp>
#include <cmath>

namespace QuantLib {

    Calendar IndexMC::fixingCalendar() const { return NullCalendar(); }

    bool IndexMC::isValidFixingDate(const Date& date) const { return fixingCalendar().isBusinessDay(date); }

    Rate IndexMC::fixing(const Date& fixingDate, bool) const {
        QL_REQUIRE(isValidFixingDate(fixingDate), "Fixing date " << io::iso_date(fixingDate) << " is not valid");
        // A date absent from the series reads as Null<Real>(), which is itself a finite number, so
        // it needs its own test before isfinite.
        const Real value = timeSeries()[fixingDate];
        QL_REQUIRE(value != Null<Real>(), "Missing " << name() << " fixing for " << io::iso_date(fixingDate));
        // a number the file could not hold either
        QL_REQUIRE(std::isfinite(value), "the " << name() << " fixing for " << io::iso_date(fixingDate)
                                                << " in the history is " << io::shortest(value));
        return value;
    }

    Real IndexMC::calc_payoff(const ScenarioPath& path) const {
        // Columns count from 0: with 3 items, column 2 passes and column 3 is refused.
        QL_REQUIRE(location_ < path.asset_num,
                   "index column " << location_ << " is beyond the scenario's " << path.asset_num << " items");
        path.requireObservable();
        return path.current(location_);
    }

    Real IndexMC::calc_payoff(const Date& date) const {
        // A stored fixing wins even on a closed day. A business day without one fails in fixing
        // instead of falling back to an earlier day.
        if (inHistory(date) || published_.isBusinessDay(date))
            return fixing(date, false);
        // With weekends closed, a Saturday without a stored value reads Friday's. If Friday has
        // none either, this throws and searches no further back.
        const Date before = published_.adjust(date, Preceding);
        QL_REQUIRE(inHistory(before), "Missing " << name() << " fixing for " << io::iso_date(before) << ", read for "
                                                 << io::iso_date(date) << ", a day " << published_.name()
                                                 << " publishes no fixing for");
        return fixing(before, false);
    }

    bool IndexMC::inHistory(const Date& date) const {
        return IndexManager::instance().hasHistoricalFixing(name_, date);
    }

    void IndexMC::setLocation(const LocationHelper& location) const {
        published_ = location.calendar;
        // The lookup matches only if the map's keys are already lower case.
        const std::string key = boost::algorithm::to_lower_copy(name_);
        const auto it = location.location_map.find(key);
        QL_REQUIRE(it != location.location_map.end(), "index does not exist in scenario - " << name_);
        location_ = it->second;
    }

    // The index is built from the member name_, declared before indexMC and so already set,
    // because the parameter has been moved from.
    IndexPayoffMC::IndexPayoffMC(std::string name)
    : name_(std::move(name)), indexMC(boost::make_shared<IndexMC>(name_)) {}

}
