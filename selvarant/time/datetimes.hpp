/*
 The times of dates from a reference date on a day counter, kept while
 the reference date, the day counter and the dates are those last read.
*/

#ifndef selvarant_datetimes_hpp
#define selvarant_datetimes_hpp

#include <ql/time/daycounter.hpp>
#include <initializer_list>
#include <vector>

namespace QuantLib {

    /* An engine prices one swaption hundreds of times in a calibration, and
       the year fraction between two dates of intraday resolution costs as
       much as a bond's price: the times are read again only where an input
       moved, which a pricing checks date by date, the day counter by its
       implementation (kept alive here, so that no other takes its place). */
    class DateTimes {
      public:
        //! the times of the leading dates, then of the others, from reference on dayCounter
        const std::vector<Time>& operator()(const Date& reference, const DayCounter& dayCounter,
                                            std::initializer_list<Date> leading, const std::vector<Date>& dates) const;

      private:
        bool same(const Date& reference, const DayCounter& dayCounter, std::initializer_list<Date> leading,
                  const std::vector<Date>& dates) const;
        mutable Date reference_;
        mutable DayCounter dayCounter_;
        mutable std::vector<Date> dates_;
        mutable std::vector<Time> times_;
    };

}

#endif
