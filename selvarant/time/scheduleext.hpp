/*
 A schedule whose end is a period from the effective date and whose number
 of periods is fixed up front: the end period and the tenor are counted in
 whole months and divided. Dates are stepped on the null calendar and kept
 unadjusted, except the termination date, which is adjusted on the given
 calendar. Bond bootstrapping builds one per bond quote.
*/

#ifndef selvarant_scheduleext_hpp
#define selvarant_scheduleext_hpp

#include <ql/time/schedule.hpp>

namespace QuantLib {

    class ScheduleExt : public Schedule {
      public:
        //! only the Backward and Forward rules are supported
        ScheduleExt(Date effectiveDate,
                    const Period& endPeriod,
                    const Period& intervalTenor,
                    const Calendar& calendar,
                    BusinessDayConvention convention,
                    DateGeneration::Rule rule);

        const Period& endPeriod() const { return endPeriod_; }

      private:
        Period endPeriod_;
    };

}

#endif
