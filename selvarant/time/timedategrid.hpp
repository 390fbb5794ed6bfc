/*
 Simulation grids anchored at a reference date.

 Node 0 is the reference date at time 0; other node times are
 Actual/Actual (ISDA) year fractions from it, or the times given.
*/

#ifndef selvarant_timedategrid_hpp
#define selvarant_timedategrid_hpp

#include <selvarant/time/timegridext.hpp>
#include <string>

namespace QuantLib {

    class TimeDateGrid : public TimeGridExt {
      public:
        //! the grid of a stored result, anchored at its reference date
        TimeDateGrid(const TimeGridExt& grid, const Date& refDate)
        : TimeGridExt(grid), refDate_(refDate) {}
        const Date& refDate() const { return refDate_; }

      protected:
        explicit TimeDateGrid(const Date& refDate) : refDate_(refDate) {}
        TimeDateGrid(const Date& refDate, const TimeGridExt& grid)
        : TimeGridExt(grid), refDate_(refDate) {}

      private:
        Date refDate_;
    };

    //! nPerYear nodes in each of maxYear years
    class TimeDateGrid_Equal : public TimeDateGrid {
      public:
        TimeDateGrid_Equal(const Date& refDate, Size maxYear, Size nPerYear);
    };

    //! nodes from a frequency keyword (custom, monthly, endofquarter, ...)
    class TimeDateGrid_Custom : public TimeDateGrid {
      public:
        TimeDateGrid_Custom(const Date& refDate,
                            Size maxYear,
                            const std::string& frequency = "custom",
                            Size frequency_month = 1,
                            Size frequency_day = 1);
    };

    //! nodes at the given times; their dates are derived from them
    class TimeDateGrid_Times : public TimeDateGrid {
      public:
        TimeDateGrid_Times(const Date& refDate, const std::vector<Time>& times);
    };

    //! nodes at the given dates; their times are derived from them
    class TimeDateGrid_Dates : public TimeDateGrid {
      public:
        TimeDateGrid_Dates(const Date& refDate, const std::vector<Date>& dates);
    };

}

#endif
