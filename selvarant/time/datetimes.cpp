/*
 * Turns a reference date, a day counter and two runs of dates into year fractions, and hands back
 * the stored result while none of these inputs has changed. The call operator asks same() first
 * and refills the mutable members only on a mismatch, so calling a const object can change it, and
 * a reference returned earlier then shows the new times.
 */
#include <selvarant/time/datetimes.hpp>
#include <algorithm>

namespace QuantLib {

    namespace {

        /* a day counter's implementation: two of one name may count otherwise (ActualActual's ISMA
           rule with and without a schedule), and a copy shares its original's */
        struct ImplOf : DayCounter {
            // impl_ is protected in DayCounter; naming it through a derived struct yields a member
            // pointer that can be applied to any DayCounter.
            static const void* get(const DayCounter& dayCounter) { return (dayCounter.*(&ImplOf::impl_)).get(); }
        };

    }

    bool DateTimes::same(const Date& reference, const DayCounter& dayCounter, std::initializer_list<Date> leading,
                         const std::vector<Date>& dates) const {
        // The sizes are compared before the two std::equal calls, which could otherwise read past
        // the end of dates_.
        return !times_.empty() && reference == reference_ && dates_.size() == leading.size() + dates.size() &&
               std::equal(leading.begin(), leading.end(), dates_.begin()) &&
               std::equal(dates.begin(), dates.end(), dates_.begin() + leading.size()) &&
               ImplOf::get(dayCounter) == ImplOf::get(dayCounter_);
    }

    const std::vector<Time>& DateTimes::operator()(const Date& reference, const DayCounter& dayCounter,
                                                   std::initializer_list<Date> leading,
                                                   const std::vector<Date>& dates) const {
        if (same(reference, dayCounter, leading, dates))
            return times_;
        reference_ = reference;
        dayCounter_ = dayCounter;
        dates_.assign(leading.begin(), leading.end());
        dates_.insert(dates_.end(), dates.begin(), dates.end());
        times_.clear();
        for (const Date& d : dates_)
            times_.push_back(dayCounter.yearFraction(reference, d));
        return times_;
    }

}
