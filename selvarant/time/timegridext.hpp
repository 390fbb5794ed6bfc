/*
 A time grid whose nodes also carry calendar dates.

 QuantLib's TimeGrid keeps its node times; this class adds one Date per
 node and the lookups that need them. Code that only needs times keeps
 taking QuantLib's TimeGrid; a plain TimeGrid converts to a grid without
 dates.
*/

#ifndef selvarant_timegridext_hpp
#define selvarant_timegridext_hpp

#include <ql/time/date.hpp>
#include <ql/timegrid.hpp>
#include <string>
#include <utility>
#include <vector>

namespace QuantLib {

    class TimeGridExt : public TimeGrid {
      public:
        TimeGridExt() = default;
        //! a grid without dates
        explicit TimeGridExt(const TimeGrid& grid) : TimeGrid(grid) {}
        TimeGridExt(Time end, Size steps);
        template <class Iterator>
        TimeGridExt(Iterator begin, Iterator end) : TimeGrid(begin, end) {}
        template <class Iterator>
        TimeGridExt(Iterator begin, Iterator end, Size steps)
        : TimeGrid(begin, end, steps) {}
        /*! Times are merged and completed as by TimeGrid(begin, end); the
            dates are kept as given, so callers pass one date per time,
            times increasing from 0. */
        template <class Iterator>
        TimeGridExt(Iterator begin, Iterator end, std::vector<Date> dates)
        : TimeGrid(begin, end), dates_(std::move(dates)) {}

        using TimeGrid::closestIndex;
        //! direction 1: first node at or after t; -1: last node before t;
        //! otherwise the nearest node
        Size closestIndex(Time t, int direction) const;
        Size closestIndex_Date(const Date& d) const;
        Size index(Time t) const;
        Time closestTime(Time t) const;

        std::vector<Time> dts() const;
        std::vector<Time> times() const { return {begin(), end()}; }
        const std::vector<Date>& dates() const { return dates_; }
        //! the node's date; a node off the grid is std::out_of_range, named as nodePastGrid names it
        const Date& date_at(Size i) const;

      private:
        std::vector<Date> dates_;
    };

    /*! The refusals of a position off the grid, in the user's words: "node 61
        is past the grid's last node (60)", "time 30.5 is past the grid's last
        time (30)", "time -1 is before the grid's first time (0)", "date
        2029-01-16 is past the grid's last date (2029-01-15)"; what names the
        date where it is not an argument ("evaluation date"). Every reader
        of a file raises them as std::out_of_range. */
    std::string nodePastGrid(Size node, const TimeGrid& grid);
    std::string timeOffGrid(Time t, const TimeGrid& grid);
    std::string dateOffGrid(const Date& d, const TimeGridExt& grid, const std::string& what = "date");
    /*! the last node's date and as many days again as the last step
        spans (the last node's date on a grid of one node): the farthest a
        value may be carried from the last node, the file holding nothing
        to carry it farther */
    Date lastStepAfter(const TimeGridExt& grid);
    //! "date 2029-03-01 is past the grid's last date (2029-01-15) by more than its last step (2029-02-15)"
    std::string datePastLastStep(const Date& d, const TimeGridExt& grid, const std::string& what = "date");

}

#endif
