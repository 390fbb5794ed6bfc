/*
 * Builds time grids whose nodes each carry a date, from equal steps, a frequency keyword, given
 * times or given dates. The first two go through build_timeGrid, which drives a GridBuilder: it
 * starts with the reference date at time zero, takes an anchor date and steps on from there,
 * measuring times with the ISDA actual/actual counter. Given times are kept as they are and dates
 * are derived from them, while given dates have their times computed. The constructors at the end
 * only pass the finished grid to the TimeDateGrid base class.
 */
#include <selvarant/time/timedategrid.hpp>
#include <ql/errors.hpp>
#include <ql/time/daycounters/actualactual.hpp>
#include <boost/algorithm/string/case_conv.hpp>
#include <cmath>

namespace QuantLib {

    namespace {

        // Date + Period checks neither end of the supported range
        void requireSupported(const Date& d) {
            QL_REQUIRE(d >= Date::minDate(),
                       "grid dates before " << io::iso_date(Date::minDate()) << " are not supported");
            QL_REQUIRE(d <= Date::maxDate(),
                       "grid dates after " << io::iso_date(Date::maxDate()) << " are not supported");
        }

        // The result lies strictly after d, even when d is itself the first day of a quarter
        // month: 10 January gives 1 March, since 1 / 3 + 1 = 1, and 1 March gives 1 June, since 3
        // / 3 + 1 = 2.
        Date nextQuarterFirstDate(const Date& d) {
            const Month m = d.month();
            QL_REQUIRE(m >= January && m <= December, "month must be [1,12] - " << d);
            if (m == December)
                return {1, March, d.year() + 1};
            return {1, Month((m / 3 + 1) * 3), d.year()};
        }

        // The half-years start on 1 June and 1 December, and the result is again strictly later
        // than d: 1 June gives 1 December.
        Date nextSemiAnnualFirstDate(const Date& d) {
            const Month m = d.month();
            QL_REQUIRE(m >= January && m <= December, "month must be [1,12] - " << d);
            if (m <= May)
                return {1, June, d.year()};
            if (m <= November)
                return {1, December, d.year()};
            return {1, June, d.year() + 1};
        }

        // Node dates and times as the keyword rules generate them.
        class GridBuilder {
          public:
            GridBuilder(const Date& refDate, Size maxYear)
            : refDate_(refDate), maxYear_(maxYear), current_(refDate),
              endDate_(yearsAfter(refDate)), times_{0.0}, dates_{refDate} {
                requireSupported(refDate);
                requireSupported(endDate_);
            }

            void reserve(Size n) {
                times_.reserve(n);
                dates_.reserve(n);
            }

            // a date equal to the last one pushed would give one node two dates
            void push(const Date& d) {
                // dates_ is never empty here, since the constructor puts the reference date in it.
                if (d == dates_.back())
                    return;
                requireSupported(d);
                dates_.push_back(d);
                times_.push_back(dayCounter_.yearFraction(refDate_, d));
                current_ = d;
            }

            void step(const Period& p, bool endOfMonth) {
                // A copy is needed because push() moves current_. Stepping by multiples from this
                // fixed date keeps the day of the month: from 31 January the monthly dates are the
                // end of February, then 31 March, not 28 March.
                const Date anchor = current_;
                if (anchor >= endDate_)
                    return;
                for (Integer k = 1;; ++k) {
                    Date d = anchor + p * k;
                    if (endOfMonth)
                        d = Date::endOfMonth(d);
                    // The date is pushed before the end test, so the last node is the first one on
                    // or after endDate_ and may lie beyond it. Monthly from an anchor of 1 January
                    // 2024 with the end at 15 January 2025, the last node is 1 February 2025.
                    push(d);
                    if (d >= endDate_)
                        break;
                }
            }

            // the day-th of the first month long enough, counted in steps p
            void stepOnDay(const Period& p, Size day) {
                for (;;) {
                    // This is a reference, so after push(last) below it reads as the month end.
                    // With reference date 10 February 2025, day 31 and monthly steps, 28 February
                    // becomes a node, current_ moves to 28 March, and the next pass finds 31
                    // March.
                    const Date& c = current_;
                    if (day <= Size(Date::endOfMonth(c).dayOfMonth())) {
                        const Date d(Day(day), c.month(), c.year());
                        // The horizon is counted again from the day-th date rather than from the
                        // reference date. It must be set before step(), which reads it.
                        endDate_ = yearsAfter(d);
                        // A date on or before the reference date serves only as the anchor: with
                        // reference date 20 January and day 15, the first monthly node is 15
                        // February. Pushing 15 January would put a negative time after the zero
                        // node.
                        if (d > refDate_)
                            push(d);
                        current_ = d;
                        step(p, false);
                        return;
                    }
                    const Date last = Date::endOfMonth(c);
                    if (last != refDate_)
                        push(last);
                    current_ = c + p;
                }
            }

            // With pushed false the date becomes the anchor for step() without being a node, which
            // lets stepping begin from a date before the reference date.
            void startAt(const Date& d, bool pushed) {
                if (pushed)
                    push(d);
                current_ = d;
            }

            // nPerYear truncated day offsets in each year; the last node is
            // the end date at exactly maxYear
            void custom(Size nPerYear) {
                for (Size i = 0; i < maxYear_; ++i) {
                    const Date start = refDate_ + Period(Integer(i), Years);
                    // Picks the calendar year whose February falls within this grid year. From 15
                    // March 2023 the year runs over 29 February 2024, so y is 2024 and the length
                    // 366 days.
                    const Year y = start.year() + (refDate_.month() > February ? 1 : 0);
                    const Real length = Date::isLeap(y) ? 366.0 : 365.0;
                    // Offsets are counted from the start of the year, so truncation does not add
                    // up: four steps in 365 days, 91.25 apart, fall on days 91, 182, 273 and 365.
                    for (Size k = 1; k <= nPerYear; ++k)
                        push(start + Integer(length / nPerYear * k));
                }
                // Overwriting the last node removes what truncation and the day counter leave
                // over: for ten years its time is 10.0 exactly.
                dates_.back() = endDate_;
                times_.back() = Real(maxYear_);
            }

            TimeGridExt grid() const { return {times_.begin(), times_.end(), dates_}; }
            const Date& refDate() const { return refDate_; }

          private:
            // every day is a business day: only the day-of-month clamping applies
            Date yearsAfter(const Date& d) const { return d + Period(Integer(maxYear_), Years); }

            // Members are initialised in this order; maxYear_ must stay ahead of endDate_, whose
            // initialiser reads it through yearsAfter().
            Date refDate_;
            Size maxYear_;
            Date current_, endDate_;
            ActualActual dayCounter_{ActualActual::ISDA};
            std::vector<Time> times_;
            std::vector<Date> dates_;
        };

        std::string normalizedKeyword(const std::string& frequency) {
            std::string key = boost::algorithm::to_upper_copy(frequency);
            const std::string::size_type dot = key.find('.');
            // Everything up to the first dot is dropped, so "Frequency.Month" becomes "MONTH". A
            // dot in first place is left in, and such a key matches no keyword.
            if (dot != std::string::npos && dot != 0)
                key.erase(0, dot + 1);
            return key;
        }

        TimeGridExt build_timeGrid(const Date& refDate, Size maxYear, Size nPerYear,
                                   const std::string& frequency, Size month, Size day) {
            QL_REQUIRE(nPerYear != 0, "nPerYear must be positive");
            // This limit keeps the steps of custom() at least one day long, so that no two offsets
            // in a year truncate to the same day.
            QL_REQUIRE(nPerYear <= 365, "maximum nPerYear is 365");
            QL_REQUIRE(maxYear <= 200, "maximum maxYear is 200 ");
            QL_REQUIRE(maxYear != 0, "maxYear must be positive");
            QL_REQUIRE(month >= 1 && month <= 12, "month must between 1 to 12");
            // A day missing from some months passes here; stepOnDay() looks for a month long
            // enough.
            QL_REQUIRE(day >= 1 && day <= 31, "day must between 1 to 31");

            GridBuilder b(refDate, maxYear);
            const std::string key = normalizedKeyword(frequency);
            if (key == "CUSTOM") {
                b.custom(nPerYear);
            } else if (key == "MENUAL") {
            } else if (key == "DAY" || key == "DAILY") {
                // The extra 365 entries leave room for the leap days of up to 200 years and for
                // the first node.
                b.reserve(maxYear * 365 + 365);
                b.step(1 * Days, false);
            } else if (key == "WEEK" || key == "WEEKLY") {
                b.step(1 * Weeks, false);
            } else if (key == "MONTH" || key == "MONTHLY") {
                b.stepOnDay(1 * Months, day);
            } else if (key == "QUARTER" || key == "QUARTERLY") {
                b.stepOnDay(3 * Months, day);
            } else if (key == "SEMIANNUAL" || key == "SEMIANNUALLY") {
                b.stepOnDay(6 * Months, day);
            } else if (key == "ANNUAL" || key == "ANNUALLY") {
                // The Date constructor throws when the month of the reference year lacks this day,
                // as for 30 February.
                const Date d(Day(day), Month(month), refDate.year());
                // If this year's date has passed, it is only the anchor: with reference date 20
                // May 2024 and 1 March, the first node is 1 March 2025.
                b.startAt(d, d > refDate);
                b.step(1 * Years, false);
            } else if (key == "FIRSTOFMONTH") {
                // The first of the current month is never after the reference date, so it is an
                // anchor and not a node.
                b.startAt(Date(1, refDate.month(), refDate.year()), false);
                b.step(1 * Months, false);
            } else if (key == "FIRSTOFQUARTER") {
                // This date is strictly after the reference date and can be pushed without a test.
                b.startAt(nextQuarterFirstDate(refDate), true);
                b.step(3 * Months, false);
            } else if (key == "FIRSTOFSEMIANNUAL") {
                b.startAt(nextSemiAnnualFirstDate(refDate), true);
                b.step(6 * Months, false);
            } else if (key == "FIRSTOFANNUAL") {
                b.startAt(Date(1, January, refDate.year() + 1), true);
                b.step(1 * Years, false);
            } else if (key == "ENDOFMONTH" || key == "ENDOFQUARTER" ||
                       key == "ENDOFSEMIANNUAL" || key == "ENDOFANNUAL") {
                Date e;
                Period p;
                if (key == "ENDOFMONTH") {
                    e = Date::endOfMonth(refDate);
                    p = 1 * Months;
                } else if (key == "ENDOFQUARTER") {
                    e = Date::endOfMonth(nextQuarterFirstDate(refDate));
                    p = 3 * Months;
                } else if (key == "ENDOFSEMIANNUAL") {
                    e = Date::endOfMonth(nextSemiAnnualFirstDate(refDate));
                    p = 6 * Months;
                } else {
                    e = Date(31, December, refDate.year());
                    p = 1 * Years;
                }
                b.startAt(e, e != refDate);
                // Each stepped date is moved to its month end, since adding months alone would
                // keep the anchor's day: 30 June plus six months is 30 December, which becomes 31
                // December.
                b.step(p, true);
            } else {
                QL_FAIL("unknown timegrid frequency : "
                        << key << "\n"
                        << "custom, day, week, month, quarter, semiannual, annual, firstofmonth, "
                           "firstofquarter, firstofsemiannual, firstofannual, endofmonth, "
                           "endofquarter, endofsemiannual, endofannual");
            }
            return b.grid();
        }

        template <class T>
        void requireIncreasing(const std::vector<T>& values, const char* what) {
            // Equal neighbours fail as well as descending ones; an empty or single-element list
            // passes.
            for (Size i = 1; i < values.size(); ++i)
                QL_REQUIRE(values[i - 1] < values[i], what << " must be strictly increasing");
        }

        // merged close times would leave a date without its node
        void requireOneDatePerNode(const TimeGridExt& grid) {
            QL_REQUIRE(grid.size() == grid.dates().size(),
                       "times too close to each other: " << grid.size() << " nodes for "
                                                         << grid.dates().size() << " dates");
        }

        TimeGridExt gridOfTimes(const Date& refDate, const std::vector<Time>& given) {
            QL_REQUIRE(given.size() >= 11, "too small times size : " << given.size() << ", at least 11 are needed");
            requireSupported(refDate);
            for (Size i = 0; i < given.size(); ++i) {
                const Time t = given[i];
                QL_REQUIRE(!std::isnan(t), "time " << i << " is not a number");
                QL_REQUIRE(t >= 0.0, "negative times not allowed");
                // A coarse bound by calendar year, which also rejects infinity and keeps the
                // conversion to Integer below in range. The exact limit is tested on each derived
                // date.
                QL_REQUIRE(t < Date::maxDate().year() - refDate.year() + 1,
                           "time " << t << " lies after " << io::iso_date(Date::maxDate()));
            }
            requireIncreasing(given, "times");

            std::vector<Time> times;
            std::vector<Date> dates;
            times.reserve(given.size() + 1);
            dates.reserve(given.size() + 1);
            // The zero node goes into both lists, which keeps them of equal length.
            if (given.front() > 0.0) {
                times.push_back(0.0);
                dates.push_back(refDate);
            }
            for (Time t : given) {
                // Whole years move by anniversary and the rest is turned into days. For t = 1.5
                // from 1 January 2023 the anniversary is 1 January 2024, a leap year, and 0.5 *
                // 366 = 183 days lead to 2 July 2024.
                const Integer years = Integer(t);
                const Date anniversary = refDate + Period(years, Years);
                const Real dayLength = Date::isLeap(anniversary.year()) ? 1.0 / 366 : 1.0 / 365;
                // k / 365 years is k days, not one less where the division falls short of k by its rounding
                const Date d = anniversary + Integer(std::floor((t - years) / dayLength + 1e-9));
                requireSupported(d);
                // a date is one node's: a read at it could not be both
                QL_REQUIRE(dates.empty() || dates.back() < d,
                           "times " << times.back() << " and " << t << " both fall on " << io::iso_date(d)
                                    << ": each node needs a date of its own");
                // The time is stored as given, not measured again from the date, which is rounded
                // down to a whole day.
                times.push_back(t);
                dates.push_back(d);
            }
            TimeGridExt grid(times.begin(), times.end(), std::move(dates));
            requireOneDatePerNode(grid);
            return grid;
        }

        TimeGridExt gridOfDates(const Date& refDate, const std::vector<Date>& given) {
            QL_REQUIRE(!given.empty(), "empty time sequence");
            requireSupported(refDate);
            const ActualActual dayCounter(ActualActual::ISDA);
            std::vector<Time> times(given.size());
            for (Size i = 0; i < given.size(); ++i)
                times[i] = dayCounter.yearFraction(refDate, given[i]);
            requireIncreasing(given, "dates");

            std::vector<Date> dates;
            dates.reserve(given.size() + 1);
            // Only the dates gain an entry here, not the times, so the check below passes only if
            // the grid adds the node at time zero itself.
            if (given.front() > refDate)
                dates.push_back(refDate);
            dates.insert(dates.end(), given.begin(), given.end());
            TimeGridExt grid(times.begin(), times.end(), std::move(dates));
            requireOneDatePerNode(grid);
            return grid;
        }

    }

    // The month and day of 1 merely satisfy the range checks; the custom rule does not read them.
    TimeDateGrid_Equal::TimeDateGrid_Equal(const Date& refDate, Size maxYear, Size nPerYear)
    : TimeDateGrid(refDate, build_timeGrid(refDate, maxYear, nPerYear, "CUSTOM", 1, 1)) {}

    // The nPerYear of 1 is read only by the custom keyword, which then gives one node a year.
    TimeDateGrid_Custom::TimeDateGrid_Custom(const Date& refDate,
                                             Size maxYear,
                                             const std::string& frequency,
                                             Size frequency_month,
                                             Size frequency_day)
    : TimeDateGrid(refDate,
                   build_timeGrid(refDate, maxYear, 1, frequency, frequency_month, frequency_day)) {}

    TimeDateGrid_Times::TimeDateGrid_Times(const Date& refDate, const std::vector<Time>& times)
    : TimeDateGrid(refDate, gridOfTimes(refDate, times)) {}

    TimeDateGrid_Dates::TimeDateGrid_Dates(const Date& refDate, const std::vector<Date>& dates)
    : TimeDateGrid(refDate, gridOfDates(refDate, dates)) {}

}
