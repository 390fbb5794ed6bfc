/*
 A calendar for markets QuantLib does not know: weekends only, plus the
 holidays users add. All user calendars of a process share one rule set,
 named after the first one built, so a holiday added to one is seen by all.
*/

#ifndef selvarant_usercalendar_hpp
#define selvarant_usercalendar_hpp

#include <ql/time/calendar.hpp>
#include <map>
#include <string>

namespace QuantLib {

    class UserCalendar : public Calendar {
      public:
        explicit UserCalendar(std::string name);

      private:
        class SettlementImpl : public Calendar::Impl {
          public:
            explicit SettlementImpl(std::string name) : name_(std::move(name)) {}
            std::string name() const override { return name_; }
            bool isBusinessDay(const Date& d) const override { return !isWeekend(d.weekday()); }
            bool isWeekend(Weekday w) const override { return w == Saturday || w == Sunday; }

          private:
            std::map<Date, std::string> holidayNames_;
            std::string name_;
        };
    };

}

#endif
