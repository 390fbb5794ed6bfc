#include <selvarant/instruments/items/datespayoffmc.hpp>
#include <selvarant/instruments/items/locationhelper.hpp>
#include <ql/time/daycounters/actualactual.hpp>
#include <algorithm>
#include <cmath>

namespace QuantLib {

    namespace {

        const char* suffix(WindowSummary summary) {
            switch (summary) {
              case WindowSummary::Minimum:
                return ".minimum";
              case WindowSummary::Maximum:
                return ".maximum";
              default:
                return ".average";
            }
        }

        //! the running minimum or maximum starts here; the sum at 0
        Real seed(WindowSummary summary) {
            switch (summary) {
              case WindowSummary::Minimum:
                return QL_MAX_REAL;
              case WindowSummary::Maximum:
                return -QL_MAX_REAL;
              default:
                return 0.0;
            }
        }

        //! the running minimum or maximum, or the sum, with the observations added
        Real fold(WindowSummary summary, Real running, const std::vector<Real>& observations) {
            for (Real v : observations)
                switch (summary) {
                  case WindowSummary::Minimum:
                    running = v < running ? v : running;
                    break;
                  case WindowSummary::Maximum:
                    running = v > running ? v : running;
                    break;
                  default:
                    running += v;
                }
            return running;
        }

        //! the summary of the history observations on or before a date
        Real historyAt(WindowSummary summary, const std::vector<Real>& observations, const Date& date) {
            QL_REQUIRE(!observations.empty(), "no observation on or before " << io::iso_date(date));
            const Real folded = fold(summary, seed(summary), observations);
            return summary == WindowSummary::Average ? folded / observations.size() : folded;
        }

        DayCounter actualActual() { return ActualActual(ActualActual::ISDA); }

    }

    Real WindowPayoffMC::calc_payoff(const ScenarioPath& path) const {
        observations_.clear();
        _calc_payoff(path, observations_);
        const Real folded = fold(summary_, history(), observations_);
        return store(summary_ == WindowSummary::Average ? folded / observationCount(observations_.size()) : folded);
    }

    Real WindowPayoffMC::calc_payoff(const Date& date) const {
        std::vector<Real> observations;
        _calc_payoff(date, observations);
        return store(historyAt(summary_, observations, date));
    }

    std::string WindowPayoffMC::named(const char* window) const {
        return payoff_->name() + suffix(summary_) + window;
    }

    Real WindowPayoffMC::summarised(const std::vector<Date>& dates) const {
        std::vector<Real> observations;
        observations.reserve(dates.size());
        for (const Date& d : dates)
            observations.push_back(payoff_->calc_payoff(d));
        return fold(summary_, seed(summary_), observations);
    }

    void WindowPayoffMC::historyUpTo(const std::vector<Date>& dates, const Date& date, std::vector<Real>& out) const {
        for (const Date& d : dates)
            if (d <= date)
                out.push_back(payoff_->calc_payoff(d));
    }

    DatesPayoffMC::DatesPayoffMC(const boost::shared_ptr<PayoffMC>& payoffMC, const std::vector<Date>& dates,
                                 WindowSummary summary)
    : WindowPayoffMC(payoffMC, summary), dates_(dates) {
        QL_REQUIRE(!dates_.empty(), "dates is empty");
        const Date e = payoffEvaluationDate();
        for (const Date& d : dates_)
            (d < e ? pastDates_ : futureDates_).push_back(d);
        history_ = summarised(pastDates_);
    }

    void DatesPayoffMC::setLocation(const LocationHelper& location) const {
        payoff_->setLocation(location);
        placements_.clear();
        for (const Date& d : futureDates_)
            placements_.emplace_back(d, location.grid(), actualActual());
    }

    void DatesPayoffMC::_calc_payoff(const ScenarioPath& path, std::vector<Real>& out) const {
        const ScenarioPathRestorer restorer(path, saved_);
        for (const auto& placement : placements_) {
            path.set_current_underlyings_interp(placement);
            out.push_back(payoff_->calc_payoff(path));
        }
    }

    void DatesPayoffMC::_calc_payoff(const Date& date, std::vector<Real>& out) const {
        historyUpTo(pastDates_, date, out);
    }

    BetweenDatesPayoffMC::BetweenDatesPayoffMC(const boost::shared_ptr<PayoffMC>& payoffMC, const Date& startDate,
                                               const Date& endDate, const Period& step, WindowSummary summary,
                                               Real history)
    : WindowPayoffMC(payoffMC, summary), startDate_(startDate), endDate_(endDate), step_(step),
      historyGiven_(history != Null<Real>()), history_(history) {
        QL_REQUIRE(startDate_ < endDate_, "startDate(" << io::iso_date(startDate_)
                                                       << ") must be strictly earlier than endDate("
                                                       << io::iso_date(endDate_) << ")");
        QL_REQUIRE(history_ == Null<Real>() || std::isfinite(history_), "hist_minimum must be finite");
        pastWindow_ = endDate_ < payoffEvaluationDate();
    }

    void BetweenDatesPayoffMC::setLocation(const LocationHelper& location) const {
        payoff_->setLocation(location);
        std::vector<Date> pastDays;
        const Date e = payoffEvaluationDate();
        for (Date d = startDate_; d <= endDate_; d = location.calendar.advance(d, step_, Following, false))
            if (d < e)
                pastDays.push_back(d);
        start_ = LinearInterpolationHelper(startDate_, location.grid(), actualActual());
        end_ = LinearInterpolationHelper(endDate_, location.grid(), actualActual());
        // the history is read once for the scenarios of one evaluation, again only where its days differ
        if (!historyGiven_ && (history_ == Null<Real>() || pastDays != pastDays_))
            history_ = summarised(pastDays);
        pastDays_.swap(pastDays);
    }

    void BetweenDatesPayoffMC::_calc_payoff(const ScenarioPath& path, std::vector<Real>& out) const {
        if (pastWindow_)
            return;
        const Size first = start_.date_t_pos, end = end_.date_t_pos;
        if (path.current_t_pos < first && path.current_time < start_.time) {
            // read before the window opens: what it holds is its history alone
            QL_REQUIRE(!pastDays_.empty(), name() << " is read before its start date " << io::iso_date(startDate_)
                                                  << ", where it has observed nothing");
            return;
        }
        const ScenarioPathRestorer restorer(path, saved_);
        // read from its start date on, before the start's node, it has observed its start
        const Size last = std::max(first, std::min(end, path.current_t_pos));
        for (Size i = first; i <= last; ++i) {
            if (i == first)
                path.set_current_underlyings_interp(start_);
            else if (i == end)
                path.set_current_underlyings_interp(end_);
            else
                path.set_current_underlyings(i);
            out.push_back(payoff_->calc_payoff(path));
        }
    }

    void BetweenDatesPayoffMC::_calc_payoff(const Date& date, std::vector<Real>& out) const {
        historyUpTo(pastDays_, date, out);
    }

}
