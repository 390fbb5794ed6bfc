/*
 * Builds a schedule from an effective date, an end period and a tenor, and passes it to the
 * Schedule base class as a ready list of dates. generate() checks the inputs, adjusts the
 * termination date, fixes the number of periods by whole-month division and lets either backward()
 * or forward() step out the dates. Both step through a Stepper, which moves on the null calendar
 * and uses the real calendar only to spot dates that would coincide once adjusted.
 */
#include <selvarant/time/scheduleext.hpp>
#include <selvarant/utilities/dataparsersext.hpp>
#include <ql/errors.hpp>
#include <ql/time/calendars/nullcalendar.hpp>

namespace QuantLib {

    namespace {

        // Dates in ascending order, with one flag per period, so isRegular is one element shorter
        // than dates.
        struct Generated {
            std::vector<Date> dates;
            std::vector<bool> isRegular;
        };

        class Stepper {
          public:
            Stepper(const Period& tenor, const Calendar& calendar, BusinessDayConvention convention)
            : tenor_(tenor), calendar_(calendar), convention_(convention) {}

            // i tenors from the date, on the null calendar
            Date step(const Date& from, Integer i) const {
                // Callers pass the fixed end and a growing i rather than the previous date, so
                // month-end clamping does not accumulate: 31 January plus one month is the end of
                // February, plus two is 31 March again.
                return NullCalendar().advance(from, i * tenor_.length(), tenor_.units(),
                                              convention_, false);
            }
            // Two unadjusted dates on one weekend both roll to Monday under Following; keeping
            // both would give a period of no length.
            bool sameAdjusted(const Date& a, const Date& b) const {
                return calendar_.adjust(a, convention_) == calendar_.adjust(b, convention_);
            }

          private:
            Period tenor_;
            Calendar calendar_;
            BusinessDayConvention convention_;
        };

        // back from the termination date; the first period absorbs any remainder
        Generated backward(const Stepper& s, const Date& effective, const Date& termination,
                           Integer periods) {
            // For 7 months from 15 January with a 3-month tenor, periods is 7 / 3 = 2. The loop
            // runs once and adds 15 May before 15 August, then the effective date goes in front,
            // leaving a first period of four months.
            std::vector<Date> dates{termination};
            for (Integer i = 1; i < periods; ++i) {
                const Date candidate = s.step(termination, -i);
                if (candidate < effective)
                    break;
                if (!s.sameAdjusted(dates.front(), candidate))
                    dates.insert(dates.begin(), candidate);
            }
            dates.insert(dates.begin(), effective);
            return {dates, std::vector<bool>(dates.size() - 1, true)};
        }

        // on from the effective date, stopping at the last whole tenor
        Generated forward(const Stepper& s, const Date& effective, const Date& termination,
                          Integer periods) {
            // The same 7 months by 3 give 15 January, 15 April and 15 July here; the termination
            // date of 15 August is not appended.
            std::vector<Date> dates{effective};
            for (Integer i = 1; i <= periods; ++i) {
                const Date candidate = s.step(effective, i);
                if (candidate > termination)
                    break;
                if (!s.sameAdjusted(dates.back(), candidate))
                    dates.push_back(candidate);
            }
            return {dates, std::vector<bool>(dates.size() - 1, true)};
        }

        Schedule generate(const Date& effective,
                          const Period& endPeriod,
                          const Period& tenor,
                          const Calendar& calendar,
                          BusinessDayConvention convention,
                          DateGeneration::Rule rule) {
            QL_REQUIRE(endPeriod < Period() || endPeriod > Period(), "null period for enddate");
            // Comparing periods of different units can throw in QuantLib when the order is
            // undecidable, as for 1 month against 30 days.
            QL_REQUIRE(!(endPeriod < tenor), "endperiod is less than intervalTenor - "
                                                 << PeriodParserExt::parsePeriodToStr(endPeriod)
                                                 << ", "
                                                 << PeriodParserExt::parsePeriodToStr(tenor));
            const Date termination = calendar.advance(effective, endPeriod, convention, false);
            QL_REQUIRE(effective < termination,
                       "effective date (" << effective
                                          << ") later than or equal to termination date ("
                                          << termination << ")");
            // A zero tenor ends in an error either way: the Zero rule has no case in the switch
            // below, if the period count has not failed first.
            if (tenor.length() == 0)
                rule = DateGeneration::Zero;
            else
                QL_REQUIRE(tenor.length() > 0, "non positive tenor (" << tenor << ") not allowed");

            const Integer tenorMonths = PeriodParserExt::conv_to_month(tenor).length();
            const Integer endMonths = PeriodParserExt::conv_to_month(endPeriod).length();
            // Integer division drops the remainder, and the test for zero months keeps it from
            // dividing by zero.
            const Integer periods = tenorMonths == 0 ? 0 : endMonths / tenorMonths;
            QL_REQUIRE(periods != 0, "not enough schedule_num");

            const Stepper stepper(tenor, calendar, convention);
            Generated g;
            // Both dates serve only the error message below; the forward rule swaps them because
            // it starts from the effective date.
            Date seed = termination, exit = effective;
            switch (rule) {
              case DateGeneration::Backward:
                g = backward(stepper, effective, termination, periods);
                break;
              case DateGeneration::Forward:
                g = forward(stepper, effective, termination, periods);
                std::swap(seed, exit);
                break;
              default:
                QL_FAIL("not support use schedule");
            }
            // Backward generation holds both end dates by now; forward generation can be left with
            // the effective date alone when its first step passes the termination date.
            QL_REQUIRE(g.dates.size() >= 2,
                       "degenerate single date (" << g.dates.front() << ") schedule"
                           << "\n seed date: " << seed << "\n exit date: " << exit
                           << "\n effective date: " << effective
                           << "\n termination date: " << termination
                           << "\n generation rule: " << rule << "\n end of month: " << 0);
            return Schedule(g.dates, calendar, convention, convention, tenor, rule, false,
                            g.isRegular);
        }

    }

    ScheduleExt::ScheduleExt(Date effectiveDate,
                             const Period& endPeriod,
                             const Period& intervalTenor,
                             const Calendar& calendar,
                             BusinessDayConvention convention,
                             DateGeneration::Rule rule)
    : Schedule(generate(effectiveDate, endPeriod, intervalTenor, calendar, convention, rule)),
      endPeriod_(endPeriod) {}

}
