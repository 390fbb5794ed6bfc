/*
 Coupons paying the mean of a payoff over the grid nodes of their accrual
 period, which must end by the grid's last node date. Once the period has
 started at the evaluation date, its elapsed part is an accrued rate (given,
 or read from the payoff's history) and only the remaining share comes from
 the path, from the first node on or after the evaluation date; the
 evaluation date's own day is history where the history holds what it reads.
*/

#ifndef selvarant_accrualcoupons_hpp
#define selvarant_accrualcoupons_hpp

#include <selvarant/instruments/items/coupons.hpp>
#include <ql/time/calendar.hpp>
#include <ql/utilities/null.hpp>

namespace QuantLib {

    class ReturnAccrualCouponMC : public CouponMC {
      public:
        //! an accruedRate of Null<Real>() is computed from the payoff's history
        ReturnAccrualCouponMC(const Date& paymentDate,
                              Real nominal,
                              const boost::shared_ptr<PayoffMC>& payoffMC,
                              const Date& accrualStartDate,
                              const Date& accrualEndDate,
                              Calendar calendar,
                              const DayCounter& dayCounter,
                              Real accruedRate = Null<Real>());

        /*! the elapsed share of the period times the mean of the payoff's
            history values over the elapsed calendar days, each day read at
            the preceding business day of the coupon's calendar; 0 outside
            the accrual window */
        Real accruedRate() const override;
        //! the last day observed: the day before the accrual end, on its preceding business day
        Date lastFixingDate() const override;
        Real calculate_path(const ScenarioPath& path) const override;
        /*! splits the period at the evaluation date of this moment: the
            accrued rate covers the days before it (and its own, where the
            history holds what that day reads), the path the rest */
        void setLocation(const LocationHelper& location) const override;
        std::vector<std::string> index_names() const override;
        std::vector<std::string> model_names() const override;
        //! calculate_path with the fixed rule below; the last value is kept
        virtual Real calculate_path2(const ScenarioPath& path) const;

        //! 0.0356 when c3 > 0 and 0 < c1 - c2 < 0.055 on the current values, else 0
        Real calc_payoff_compiled(const ScenarioPath& path) const;

      protected:
        ReturnAccrualCouponMC(const char* kind,
                              const Date& paymentDate,
                              Real nominal,
                              const boost::shared_ptr<PayoffMC>& payoffMC,
                              const Date& accrualStartDate,
                              const Date& accrualEndDate,
                              Calendar calendar,
                              const DayCounter& dayCounter,
                              Real accruedRate);
        const PayoffMC& payoff() const { return *payoff_; }
        mutable Time accrualPeriod_ = 0.0;

      private:
        Real historicalAccruedRate(const Date& evaluationDate) const;
        template <class F>
        Real accrualRate(const ScenarioPath& path, F value) const;

        boost::shared_ptr<PayoffMC> payoff_;
        Calendar calendar_;
        Real accruedRate_;
        bool accruedRateGiven_;
        //! the evaluation date of the binding, and whether the period had started then
        mutable Date boundOn_;
        mutable bool started_ = false;
        //! the elapsed part, read once a binding
        mutable Real historyRate_ = 0.0;
        mutable bool historyKnown_ = false;
        mutable Size startNode_ = 0;
        mutable Size endNode_ = 0;
        mutable LinearInterpolationHelper end_;
        //! the share of the period after the binding's evaluation date, which the path covers
        mutable Real pathShare_ = 0.0;
    };

    //! the return accrual amount times the accrual period
    class RateAccrualCouponMC : public ReturnAccrualCouponMC {
      public:
        RateAccrualCouponMC(const Date& paymentDate,
                            Real nominal,
                            const boost::shared_ptr<PayoffMC>& payoffMC,
                            const Date& accrualStartDate,
                            const Date& accrualEndDate,
                            Calendar calendar,
                            const DayCounter& dayCounter,
                            Real accruedRate = Null<Real>());
        //! the elapsed days' mean rate times the day counter's fraction from the accrual start to the evaluation date
        Real accruedRate() const override;
        Real calculate_path(const ScenarioPath& path) const override;
        //! refuses a rate that is a column the file records as holding no rate, then binds
        void setLocation(const LocationHelper& location) const override;
    };

}

#endif
