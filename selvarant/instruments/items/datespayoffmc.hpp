/*
 Date-window payoffs: the minimum, maximum or average of a child payoff
 observed on a list of dates, or on every business day of a window.
 Observations before the evaluation date, as it stands when the payoff is
 bound, and one on it where the history holds it (readFromHistory), come
 from the child's history as it then stands and are summarised into a
 history value; the others are taken on
 the path, placed on the grid by its node dates, and the path is left as
 it was found. Read at a position, a payoff summarises what it has
 observed up to that position's time (observedBy): a value fixed there
 sees no later node. Read where it has observed nothing, it refuses.
*/

#ifndef selvarant_datespayoffmc_hpp
#define selvarant_datespayoffmc_hpp

#include <selvarant/instruments/items/payoffmc.hpp>
#include <ql/time/period.hpp>
#include <algorithm>

namespace QuantLib {

    //! how observations are summarised
    enum class WindowSummary { Minimum, Maximum, Average };

    //! the summary of the history value and the observations on the path
    class WindowPayoffMC : public UnaryPayoffMC {
      public:
        //! the summary of the history and of the path up to its position; fails where there is neither
        Real calc_payoff(const ScenarioPath& path) const override;
        //! the summary of the history observations on or before the date; fails where there is none
        Real calc_payoff(const Date& date) const override;

        //! appends the observations on the path up to its position, and leaves it as it was found
        virtual void _calc_payoff(const ScenarioPath& path, std::vector<Real>& out) const = 0;
        //! appends the history observations on or before the date
        virtual void _calc_payoff(const Date& date, std::vector<Real>& out) const = 0;

      protected:
        WindowPayoffMC(const boost::shared_ptr<PayoffMC>& payoffMC, WindowSummary summary)
        : UnaryPayoffMC(payoffMC), summary_(summary) {}
        //! the minimum, maximum or sum of the past observations
        virtual Real history() const = 0;
        //! how many past observations the history value holds
        virtual Size historyCount() const = 0;
        //! the earliest observation's date, and its name in a refusal ("first date", "start date")
        virtual Date opening() const = 0;
        virtual const char* openingName() const = 0;
        //! the child's name, the summary and the window
        std::string named(const char* window) const;
        //! the child's history on the date; a refusal where the history lacks it adds missingDayNote
        Real observedInHistory(const Date& date) const;
        //! what a refusal of a day the history lacks adds, after the child's words
        virtual std::string missingDayNote(const Date&) const { return {}; }
        //! the minimum, maximum or sum of the child's history at the dates
        Real summarised(const std::vector<Date>& dates) const;
        //! appends the child's history at the listed dates on or before the date
        void historyUpTo(const std::vector<Date>& dates, const Date& date, std::vector<Real>& out) const;
        //! where the path's position is kept while the window is observed
        mutable std::vector<Real> saved_;

      private:
        WindowSummary summary_;
        //! the path's observations, kept so that a path allocates nothing once the first has sized it
        mutable std::vector<Real> observations_;
    };

    /*! observed on a list of dates: those read from history there, the
        others on the path, each where the path's position has reached it
        (its own date's time, not its nearest node) */
    class DatesPayoffMC : public WindowPayoffMC {
      public:
        /*! splits the dates at the evaluation date as it stands, reads the
            history of those before it, and places the others on the grid */
        void setLocation(const LocationHelper& location) const override;
        std::string name() const override { return named("(dates)"); }

        void _calc_payoff(const ScenarioPath& path, std::vector<Real>& out) const override;
        void _calc_payoff(const Date& date, std::vector<Real>& out) const override;

      protected:
        DatesPayoffMC(const boost::shared_ptr<PayoffMC>& payoffMC, const std::vector<Date>& dates,
                      WindowSummary summary);
        Real history() const override { return history_; }
        Size historyCount() const override { return pastDates_.size(); }
        Date opening() const override { return *std::min_element(dates_.begin(), dates_.end()); }
        const char* openingName() const override { return "first date"; }

      private:
        //! the dates read from history (readFromHistory), the others apart
        void splitOn() const;
        std::vector<Date> dates_;
        mutable std::vector<Date> pastDates_, futureDates_;
        mutable Real history_ = 0.0;
        mutable std::vector<LinearInterpolationHelper> placements_;
    };

    class MinimumDatesPayoffMC : public DatesPayoffMC {
      public:
        MinimumDatesPayoffMC(const boost::shared_ptr<PayoffMC>& payoffMC, const std::vector<Date>& dates)
        : DatesPayoffMC(payoffMC, dates, WindowSummary::Minimum) {}
    };

    class MaximumDatesPayoffMC : public DatesPayoffMC {
      public:
        MaximumDatesPayoffMC(const boost::shared_ptr<PayoffMC>& payoffMC, const std::vector<Date>& dates)
        : DatesPayoffMC(payoffMC, dates, WindowSummary::Maximum) {}
    };

    class AverageDatesPayoffMC : public DatesPayoffMC {
      public:
        AverageDatesPayoffMC(const boost::shared_ptr<PayoffMC>& payoffMC, const std::vector<Date>& dates)
        : DatesPayoffMC(payoffMC, dates, WindowSummary::Average) {}
    };

    /*! observed on the start date, whatever day it is, and every step of
        the valuation's calendar after it up to an end date: the days read
        from history there (a day the calendar does not publish, as its
        index reads it), the rest on the path at the first of them, the grid nodes
        strictly between its nearest node and the end's, and the end date,
        each where the path's position has reached it. Both are observed
        where they share a nearest node, the end once where it is that first
        day. Read before the start date without history, it refuses. */
    class BetweenDatesPayoffMC : public WindowPayoffMC {
      public:
        /*! also reads the days history holds on the evaluation date as it
            stands and, where it was not given, their history value; a
            history value given where no day is history is refused */
        void setLocation(const LocationHelper& location) const override;
        std::string name() const override { return named("(start, end)"); }

        void _calc_payoff(const ScenarioPath& path, std::vector<Real>& out) const override;
        void _calc_payoff(const Date& date, std::vector<Real>& out) const override;

      protected:
        //! history: the summary of the past days (their sum for the average); Null<Real> to compute it
        BetweenDatesPayoffMC(const boost::shared_ptr<PayoffMC>& payoffMC, const Date& startDate,
                             const Date& endDate, const Period& step, WindowSummary summary, Real history);
        Real history() const override { return history_; }
        Size historyCount() const override { return pastDays_.size(); }
        Date opening() const override { return startDate_; }
        const char* openingName() const override { return "start date"; }
        //! the days step on the calendar of the valuation: say so where one is missing
        std::string missingDayNote(const Date& day) const override;

      private:
        Date startDate_, endDate_;
        Period step_;
        //! the calendar of the last binding, whose business days the window steps through
        mutable Calendar steps_ = NullCalendar();
        mutable bool pastWindow_ = false;
        //! the end is the one day left for the path
        mutable bool endAlone_ = false;
        bool historyGiven_;
        mutable Real history_;
        mutable std::vector<Date> pastDays_;
        mutable LinearInterpolationHelper start_, end_;
    };

    class MinimumBetweenDatesPayoffMC : public BetweenDatesPayoffMC {
      public:
        MinimumBetweenDatesPayoffMC(const boost::shared_ptr<PayoffMC>& payoffMC, const Date& startDate,
                                    const Date& endDate, Real hist_minimum = Null<Real>())
        : BetweenDatesPayoffMC(payoffMC, startDate, endDate, Period(1, Days), WindowSummary::Minimum, hist_minimum) {}
    };

    class MaximumBetweenDatesPayoffMC : public BetweenDatesPayoffMC {
      public:
        MaximumBetweenDatesPayoffMC(const boost::shared_ptr<PayoffMC>& payoffMC, const Date& startDate,
                                    const Date& endDate, Real hist_minimum = Null<Real>())
        : BetweenDatesPayoffMC(payoffMC, startDate, endDate, Period(1, Days), WindowSummary::Maximum, hist_minimum) {}
    };

    class AverageBetweenDatesPayoffMC : public BetweenDatesPayoffMC {
      public:
        AverageBetweenDatesPayoffMC(const boost::shared_ptr<PayoffMC>& payoffMC, const Date& startDate,
                                    const Date& endDate, Real hist_minimum = Null<Real>())
        : BetweenDatesPayoffMC(payoffMC, startDate, endDate, Period(1, Days), WindowSummary::Average, hist_minimum) {}
    };

}

#endif
