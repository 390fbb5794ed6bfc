#include <selvarant/time/timegridext.hpp>
#include <selvarant/utilities/dataparsersext.hpp>
#include <ql/errors.hpp>
#include <ql/utilities/dataformatters.hpp>
#include <algorithm>
#include <cmath>
#include <iomanip>
#include <sstream>
#include <stdexcept>

namespace QuantLib {

    TimeGridExt::TimeGridExt(Time end, Size steps) : TimeGrid(end, steps) {}

    const Date& TimeGridExt::date_at(Size i) const {
        if (i >= dates_.size())
            throw std::out_of_range(dates_.empty() ? std::string("the grid holds no dates") : nodePastGrid(i, *this));
        return dates_[i];
    }

    std::string nodePastGrid(Size node, const TimeGrid& grid) {
        return "node " + std::to_string(node) + " is past the grid's last node (" + std::to_string(grid.size() - 1)
               + ")";
    }

    std::string timeOffGrid(Time t, const TimeGrid& grid) {
        const bool before = t < grid.front();
        using io::shortest; // 30.5, not 30.500000000000001 nor a rounded 30
        return "time " + shortest(t) + (before ? " is before the grid's first time (" : " is past the grid's last time (")
               + shortest(before ? grid.front() : grid.back()) + ")";
    }

    std::string dateOffGrid(const Date& d, const TimeGridExt& grid, const std::string& what) {
        const bool before = d < grid.dates().front();
        std::ostringstream text;
        text << what << " " << io::iso_date(d)
             << (before ? " is before the grid's first date (" : " is past the grid's last date (")
             << io::iso_date(before ? grid.dates().front() : grid.dates().back()) << ")";
        return text.str();
    }

    Date lastStepAfter(const TimeGridExt& grid) {
        const std::vector<Date>& dates = grid.dates();
        QL_REQUIRE(!dates.empty(), "the grid has no dates");
        const Date& last = dates.back();
        const Date::serial_type step = dates.size() < 2 ? 0 : last - dates[dates.size() - 2];
        // no date lies past QuantLib's last one, which a grid may end near
        return last + std::min(step, Date::maxDate() - last);
    }

    std::string datePastLastStep(const Date& d, const TimeGridExt& grid, const std::string& what) {
        std::ostringstream text;
        text << what << " " << io::iso_date(d) << " is past the grid's last date ("
             << io::iso_date(grid.dates().back()) << ") by more than its last step ("
             << io::iso_date(lastStepAfter(grid)) << ")";
        return text.str();
    }

    Size TimeGridExt::closestIndex(Time t, int direction) const {
        const auto k = std::lower_bound(begin(), end(), t);
        if (k == begin())
            return 0;
        if (k == end())
            return size() - 1;
        const Size i = k - begin();
        switch (direction) {
          case 1:
            return i;
          case -1:
            return i - 1;
          default:
            return closestIndex(t);
        }
    }

    Size TimeGridExt::closestIndex_Date(const Date& d) const {
        const auto k = std::lower_bound(dates_.begin(), dates_.end(), d);
        if (k == dates_.begin())
            return 0;
        if (k == dates_.end())
            return size() - 1;
        const Date::serial_type above = k->serialNumber() - d.serialNumber();
        const Date::serial_type below = d.serialNumber() - (k - 1)->serialNumber();
        const Size i = k - dates_.begin();
        return above < below ? i : i - 1;
    }

    Size TimeGridExt::index(Time t) const {
        QL_REQUIRE(!empty(), "empty time grid");
        // a nan is neither before, after nor between nodes: TimeGrid::index would
        // read the node before the first one
        QL_REQUIRE(!std::isnan(t), "required time t is not a number");
        // an infinite t is no node's time, but QuantLib's closeness test may take it for one
        QL_REQUIRE(!std::isinf(t) || t < 0.0,
                   "using inadequate time grid: all nodes are earlier than the required time t = "
                       << t << " (latest node is t1 = " << std::setprecision(12) << back() << ")");
        QL_REQUIRE(!std::isinf(t),
                   "using inadequate time grid: all nodes are later than the required time t = "
                       << t << " (earliest node is t1 = " << std::setprecision(12) << front() << ")");
        return TimeGrid::index(t);
    }

    Time TimeGridExt::closestTime(Time t) const {
        QL_REQUIRE(!empty(), "empty time grid");
        return TimeGrid::closestTime(t);
    }

    std::vector<Time> TimeGridExt::dts() const {
        std::vector<Time> result(size() > 0 ? size() - 1 : 0);
        for (Size i = 0; i < result.size(); ++i)
            result[i] = dt(i);
        return result;
    }

}
