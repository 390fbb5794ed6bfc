/*
 Date-window payoffs: the minimum, maximum or average of a child payoff
 observed on a list of dates, or on every business day of a window.
 Observations before the evaluation date come from the child's history
 and are summarised once into a history value; the others are taken on
 the path, placed on the grid by its node dates, and the path is left as
 it was found.
*/

#ifndef selvarant_datespayoffmc_hpp
#define selvarant_datespayoffmc_hpp

#include <selvarant/instruments/items/payoffmc.hpp>
#include <ql/time/period.hpp>

namespace QuantLib {

    //! how observations are summarised
    enum class WindowSummary { Minimum, Maximum, Average };

    //! the summary of the history value and the observations on the path
    class WindowPayoffMC : public UnaryPayoffMC {
      public:
        Real calc_payoff(const ScenarioPath& path) const override;
        //! the summary of the history observations on or before the date; fails where there is none
        Real calc_payoff(const Date& date) const override;

        //! appends the observations on the path, which is left as it was found
        virtual void _calc_payoff(const ScenarioPath& path, std::vector<Real>& out) const = 0;
        //! appends the history observations on or before the date
        virtual void _calc_payoff(const Date& date, std::vector<Real>& out) const = 0;

      protected:
        WindowPayoffMC(const boost::shared_ptr<PayoffMC>& payoffMC, WindowSummary summary)
        : UnaryPayoffMC(payoffMC), summary_(summary) {}
        //! the minimum, maximum or sum of the past observations
        virtual Real history() const = 0;
        //! how many observations the average divides by, given those on the path
        virtual Size observationCount(Size onPath) const = 0;
        //! the child's name, the summary and the window
        std::string named(const char* window) const;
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

    //! observed on a list of dates
    class DatesPayoffMC : public WindowPayoffMC {
      public:
        //! places the dates on or after the evaluation date at construction by the grid's node dates
        void setLocation(const LocationHelper& location) const override;
        std::string name() const override { return named("(dates)"); }

        void _calc_payoff(const ScenarioPath& path, std::vector<Real>& out) const override;
        void _calc_payoff(const Date& date, std::vector<Real>& out) const override;

      protected:
        DatesPayoffMC(const boost::shared_ptr<PayoffMC>& payoffMC, const std::vector<Date>& dates,
                      WindowSummary summary);
        Real history() const override { return history_; }
        Size observationCount(Size) const override { return dates_.size(); }

      private:
        std::vector<Date> dates_, pastDates_, futureDates_;
        Real history_;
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

    /*! observed on every calendar step from a start to an end date: the
        days before the evaluation date from history, the rest at the grid
        nodes from the start date's nearest node (valued at the start
        date) to the end date's (valued at the end date), up to the path's
        current node; read from the start date on, before the start's
        node, the start alone. Read before the start date and its node
        without history, it refuses. */
    class BetweenDatesPayoffMC : public WindowPayoffMC {
      public:
        /*! also computes the history value, where it was not given, at the
            first binding and whenever the calendar or the evaluation date
            changes the past days */
        void setLocation(const LocationHelper& location) const override;
        std::string name() const override { return named("(start, end)"); }

        void _calc_payoff(const ScenarioPath& path, std::vector<Real>& out) const override;
        void _calc_payoff(const Date& date, std::vector<Real>& out) const override;

      protected:
        //! history: the summary of the past days (their sum for the average); Null<Real> to compute it
        BetweenDatesPayoffMC(const boost::shared_ptr<PayoffMC>& payoffMC, const Date& startDate,
                             const Date& endDate, const Period& step, WindowSummary summary, Real history);
        Real history() const override { return history_; }
        Size observationCount(Size onPath) const override { return pastDays_.size() + onPath; }

      private:
        Date startDate_, endDate_;
        Period step_;
        bool pastWindow_, historyGiven_;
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
