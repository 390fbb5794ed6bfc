#include <selvarant/instruments/items/datespayoffmc.hpp>
#include <selvarant/instruments/items/locationhelper.hpp>
#include <ql/time/daycounters/actualactual.hpp>
#include <selvarant/utilities/dataparsersext.hpp>
#include <ql/time/calendars/nullcalendar.hpp>
#include <algorithm>
#include <cmath>
#include <sstream>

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

        //! the minimum or maximum, or the average of n observations given their sum
        Real summary(WindowSummary summary, Real folded, Size n) {
            return summary == WindowSummary::Average ? folded / n : folded;
        }

        DayCounter actualActual() { return ActualActual(ActualActual::ISDA); }

    }

    Real WindowPayoffMC::calc_payoff(const ScenarioPath& path) const {
        observations_.clear();
        _calc_payoff(path, observations_);
        const Size n = historyCount() + observations_.size();
        QL_REQUIRE(n > 0, readBeforeObserving(name(), path.position(), openingName(), opening()));
        return store(summary(summary_, fold(summary_, history(), observations_), n));
    }

    Real WindowPayoffMC::calc_payoff(const Date& date) const {
        std::vector<Real> observations;
        _calc_payoff(date, observations);
        QL_REQUIRE(!observations.empty(), readBeforeObserving(name(), readOn(date), openingName(), opening()));
        return store(summary(summary_, fold(summary_, seed(summary_), observations), observations.size()));
    }

    std::string WindowPayoffMC::named(const char* window) const {
        return payoff_->name() + suffix(summary_) + window;
    }

    Real WindowPayoffMC::observedInHistory(const Date& date) const {
        try {
            return payoff_->calc_payoff(date);
        } catch (const Error& e) {
            if (payoff_->inHistory(date))
                throw;
            QL_FAIL(e.what() << missingDayNote(date));
        }
    }

    Real WindowPayoffMC::summarised(const std::vector<Date>& dates) const {
        std::vector<Real> observations;
        observations.reserve(dates.size());
        for (const Date& d : dates)
            observations.push_back(observedInHistory(d));
        return fold(summary_, seed(summary_), observations);
    }

    void WindowPayoffMC::historyUpTo(const std::vector<Date>& dates, const Date& date, std::vector<Real>& out) const {
        for (const Date& d : dates)
            if (d <= date)
                out.push_back(observedInHistory(d));
    }

    DatesPayoffMC::DatesPayoffMC(const boost::shared_ptr<PayoffMC>& payoffMC, const std::vector<Date>& dates,
                                 WindowSummary summary)
    : WindowPayoffMC(payoffMC, summary), dates_(dates) {
        QL_REQUIRE(!dates_.empty(), "dates is empty");
        // the history is read where the payoff is bound: a child written as an expression reads none before
        splitOn();
    }

    void DatesPayoffMC::splitOn() const {
        pastDates_.clear();
        futureDates_.clear();
        for (const Date& d : dates_)
            (payoff_->readFromHistory(d) ? pastDates_ : futureDates_).push_back(d);
    }

    void DatesPayoffMC::setLocation(const LocationHelper& location) const {
        payoff_->setLocation(location);
        // the evaluation date and the history as they stand when the read starts
        splitOn();
        history_ = summarised(pastDates_);
        placements_.clear();
        for (const Date& d : futureDates_)
            placements_.push_back(observationOn(d, location.grid()));
    }

    void DatesPayoffMC::_calc_payoff(const ScenarioPath& path, std::vector<Real>& out) const {
        const Time read = path.current_time;
        const ScenarioPathRestorer restorer(path, saved_);
        for (const auto& placement : placements_)
            if (observedBy(placement.time, read)) {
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
    }

    void BetweenDatesPayoffMC::setLocation(const LocationHelper& location) const {
        payoff_->setLocation(location);
        steps_ = location.calendar;
        // the evaluation date and the history as they stand when the read starts; the start counts whatever day
        // it is, the days after it are the calendar's
        pastDays_.clear();
        Date d = startDate_;
        for (; d <= endDate_ && payoff_->readFromHistory(d); d = steps_.advance(d, step_, Following, false))
            pastDays_.push_back(d);
        // the end counts whatever day it is, as on the path: stepped over, it is history's where its day is
        if (d > endDate_ && pastDays_.back() != endDate_ && payoff_->readFromHistory(endDate_))
            pastDays_.push_back(endDate_);
        // the end, observed on the path whatever day it is, is history where it ends the days history holds
        pastWindow_ = endDate_ < payoffEvaluationDate() || (!pastDays_.empty() && pastDays_.back() == endDate_);
        QL_REQUIRE(!historyGiven_ || !pastDays_.empty(),
                   name() << " is given the history value " << io::shortest(history_) << ", but none of its days, from "
                          << io::iso_date(startDate_) << ", is history on the evaluation date "
                          << io::iso_date(payoffEvaluationDate()));
        // the path observes the window's days from the first on or after the evaluation date: none twice
        const Date opensOnPath = std::min(d, endDate_);
        endAlone_ = opensOnPath == endDate_;
        start_ = LinearInterpolationHelper(opensOnPath, location.grid(), actualActual());
        end_ = LinearInterpolationHelper(endDate_, location.grid(), actualActual());
        if (!historyGiven_)
            history_ = summarised(pastDays_);
    }

    void BetweenDatesPayoffMC::_calc_payoff(const ScenarioPath& path, std::vector<Real>& out) const {
        const Time read = path.current_time;
        // ended before the evaluation date, or read before its days on the path: what it holds is its history alone
        if (pastWindow_ || !observedBy(start_.time, read))
            return;
        // an end after the file's last node has no node of the file nearest to it: the last node, once reached,
        // would stand for it
        if (observedBy((*path.timegrid)[end_.date_t_pos], read))
            path.requireObservable(end_);
        const ScenarioPathRestorer restorer(path, saved_);
        if (!endAlone_) {
            path.set_current_underlyings_interp(start_);
            out.push_back(payoff_->calc_payoff(path));
        }
        // the nodes nearest the ends are valued at the ends; a window within one step holds both
        for (Size i = start_.date_t_pos + 1; i < end_.date_t_pos && observedBy((*path.timegrid)[i], read); ++i) {
            path.set_current_underlyings(i);
            out.push_back(payoff_->calc_payoff(path));
        }
        if (observedBy(end_.time, read)) {
            path.set_current_underlyings_interp(end_);
            out.push_back(payoff_->calc_payoff(path));
        }
    }

    std::string BetweenDatesPayoffMC::missingDayNote(const Date& day) const {
        std::ostringstream note;
        note << "; " << name() << " steps its days on the business days of the calendar it is valued with ("
             << steps_.name() << "), and " << io::iso_date(day) << " is one of them";
        return note.str();
    }

    void BetweenDatesPayoffMC::_calc_payoff(const Date& date, std::vector<Real>& out) const {
        historyUpTo(pastDays_, date, out);
    }

}
