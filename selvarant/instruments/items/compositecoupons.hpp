/*
 Coupons that wrap other coupons: the auto-callable coupon (the inner
 coupon with a call condition tested at its own fixing date), the
 accumulating coupon (a sum of components paid at one date) and the
 compound coupon (a rate at a fixing date applied to an inner coupon's
 amount until its own payment).
*/

#ifndef selvarant_compositecoupons_hpp
#define selvarant_compositecoupons_hpp

#include <selvarant/instruments/items/coupons.hpp>

namespace QuantLib {

    /*! pays what the inner coupon pays, on its date; the condition, tested at
        a fixing not after that date, tells whether it calls, and so ends the
        leg before any coupon the call cancels is paid */
    class AutoCallableCouponMC : public CouponMC {
      public:
        AutoCallableCouponMC(const Date& fixingDate,
                             const boost::shared_ptr<ConditionMC>& conditionMC,
                             const boost::shared_ptr<CouponMC>& couponMC);

        Real accruedRate() const override { return 0.0; }
        std::vector<boost::shared_ptr<CouponMC> > child_coupons() const override { return {coupon_}; }
        Real calculate_path(const ScenarioPath& path) const override;
        void setLocation(const LocationHelper& location) const override;
        std::vector<std::string> index_names() const override { return coupon_->index_names(); }
        std::vector<std::string> model_names() const override { return coupon_->model_names(); }

        //! the call condition at the fixing date: on the path, or from history (readFromHistory)
        bool isAutoCalled(const ScenarioPath& path) const;
        //! read from history at the last binding: history decides the call on every path
        bool decidedByHistory() const { return fixing_.past(); }

      private:
        boost::shared_ptr<ConditionMC> condition_;
        boost::shared_ptr<CouponMC> coupon_;
        mutable FixingRead<bool> fixing_;
    };

    /*! Pays, at its own date, the sum of its components' amounts, none
        fixed after it: a component already paid keeps what it amounted to,
        its fixings read from history as every coupon reads those before the
        evaluation date. It accrues from the components' earliest accrual
        start to their latest end. */
    class AccumulateCouponMC : public CouponMC {
      public:
        AccumulateCouponMC(const Date& paymentDate, const std::vector<boost::shared_ptr<CouponMC> >& coupons);

        std::vector<boost::shared_ptr<CouponMC> > child_coupons() const override { return coupons_; }
        Real calculate_path(const ScenarioPath& path) const override;
        void setLocation(const LocationHelper& location) const override;
        std::vector<std::string> index_names() const override { return {}; }
        std::vector<std::string> model_names() const override { return {}; }

      private:
        std::vector<boost::shared_ptr<CouponMC> > coupons_;
    };

    //! accrues what its components accrue, per unit of its notional (0 for a zero notional)
    class AccumulatingCouponMC : public AccumulateCouponMC {
      public:
        using AccumulateCouponMC::AccumulateCouponMC;
        Real accruedRate() const override;
    };

    /*! payoff at the fixing date x the inner amount x the period from its
        accrual end to this payment, not before the inner coupon's */
    class CompoundCouponMC : public CouponMC {
      public:
        CompoundCouponMC(const Date& paymentDate,
                         const Date& fixingDate,
                         const boost::shared_ptr<PayoffMC>& payoff,
                         const boost::shared_ptr<CouponMC>& coupon);

        std::vector<boost::shared_ptr<CouponMC> > child_coupons() const override { return {coupon_}; }
        Real calculate_path(const ScenarioPath& path) const override;
        void setLocation(const LocationHelper& location) const override;
        std::vector<std::string> index_names() const override { return {}; }
        std::vector<std::string> model_names() const override { return {}; }

      private:
        boost::shared_ptr<PayoffMC> payoff_;
        boost::shared_ptr<CouponMC> coupon_;
        Time accrualPeriod_;
        mutable FixingRead<Real> fixing_;
    };

}

#endif
