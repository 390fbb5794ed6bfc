/*
 Coupons read at one fixing date: a floating-rate coupon on an index,
 and coupons paying a payoff (times the notional, and for the rate coupon
 times the accrual period). A fixing before the evaluation date, or on it
 where the history holds it, is served from history (FixingRead).
*/

#ifndef selvarant_fixingcoupons_hpp
#define selvarant_fixingcoupons_hpp

#include <selvarant/instruments/items/coupons.hpp>
#include <ql/time/calendar.hpp>

namespace QuantLib {

    class IndexMC;
    class IndexPayoffMC;

    //! fixed fixingDays business days before the accrual start (end when in arrears), preceding
    class FloatingRateCouponMC : public CouponMC {
      public:
        FloatingRateCouponMC(const Date& paymentDate,
                             Real nominal,
                             Natural fixingDays,
                             const boost::shared_ptr<IndexPayoffMC>& indexPayoffMC,
                             const Date& startDate,
                             const Date& endDate,
                             Calendar calendar,
                             const DayCounter& dayCounter,
                             Real gearing = 1.0,
                             Spread spread = 0.0,
                             bool isInArrears = false);

        Real accruedRate() const override;
        Real calculate_path(const ScenarioPath& path) const override;
        /*! binds the index, refusing a column the file records as holding
            no rate; a fixing history gives (readFromHistory) is read from it */
        void setLocation(const LocationHelper& location) const override;
        std::vector<std::string> index_names() const override;
        std::vector<std::string> model_names() const override { return {}; }

      private:
        boost::shared_ptr<IndexMC> index_;
        Real gearing_;
        Spread spread_;
        Real notionalAccrual_;
        mutable FixingRead<Real> fixing_;
    };

    //! a coupon reading a payoff at its fixing date
    class PayoffFixingCouponMC : public CouponMC {
      public:
        Real accruedRate() const override { return 0.0; }
        std::vector<std::string> model_names() const override { return {}; }

      protected:
        //! refuses an empty payoff and a negative nominal
        PayoffFixingCouponMC(const char* kind,
                             const Date& paymentDate,
                             Real nominal,
                             const Date& fixingDate,
                             const boost::shared_ptr<PayoffMC>& payoffMC,
                             const Date& accrualStartDate,
                             const Date& accrualEndDate,
                             Calendar calendar,
                             const DayCounter& dayCounter);
        //! places the payment and fixing dates on the location's grid and binds the payoff
        void bindPayoff(const LocationHelper& location) const;

        boost::shared_ptr<PayoffMC> payoff_;
        Calendar calendar_;
        mutable FixingRead<Real> fixing_;
    };

    //! pays notional x the payoff at the fixing date
    class ReturnCouponMC : public PayoffFixingCouponMC {
      public:
        //! accrues from the payment date to itself
        ReturnCouponMC(const Date& paymentDate,
                       Real nominal,
                       const Date& fixingDate,
                       const boost::shared_ptr<PayoffMC>& payoffMC,
                       Calendar calendar,
                       const DayCounter& dayCounter);
        ReturnCouponMC(const Date& paymentDate,
                       Real nominal,
                       const Date& fixingDate,
                       const boost::shared_ptr<PayoffMC>& payoffMC,
                       const Date& accrualStartDate,
                       const Date& accrualEndDate,
                       Calendar calendar,
                       const DayCounter& dayCounter);

        Real calculate_path(const ScenarioPath& path) const override;
        void setLocation(const LocationHelper& location) const override;
        std::vector<std::string> index_names() const override;

      protected:
        ReturnCouponMC(const char* kind,
                       const Date& paymentDate,
                       Real nominal,
                       const Date& fixingDate,
                       const boost::shared_ptr<PayoffMC>& payoffMC,
                       const Date& accrualStartDate,
                       const Date& accrualEndDate,
                       Calendar calendar,
                       const DayCounter& dayCounter);
    };

    //! the payoff at the fixing date, notional 1, accruing over the fixing date
    class SimpleCouponMC : public ReturnCouponMC {
      public:
        SimpleCouponMC(const Date& paymentDate,
                       const Date& fixingDate,
                       const boost::shared_ptr<PayoffMC>& payoffMC,
                       Calendar calendar);
    };

    //! the return coupon's amount times the accrual period
    class RateCouponMC : public ReturnCouponMC {
      public:
        RateCouponMC(const Date& paymentDate,
                     Real nominal,
                     const Date& fixingDate,
                     const boost::shared_ptr<PayoffMC>& payoffMC,
                     const Date& accrualStartDate,
                     const Date& accrualEndDate,
                     Calendar calendar,
                     const DayCounter& dayCounter);

        Real accruedRate() const override;
        Real calculate_path(const ScenarioPath& path) const override;
        //! refuses a rate that is a column the file records as holding no rate, then binds
        void setLocation(const LocationHelper& location) const override;

      private:
        Time accrualPeriod_;
    };

}

#endif
