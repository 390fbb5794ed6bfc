/*
 Legs: ordered cash flows with their currency, and for a structured leg
 the schedule on which it may be exercised. Built once, never changed.
*/

#ifndef selvarant_leginfo_hpp
#define selvarant_leginfo_hpp

#include <selvarant/instruments/items/commons.hpp>
#include <ql/cashflow.hpp>
#include <ql/currency.hpp>
#include <boost/shared_ptr.hpp>
#include <vector>

namespace QuantLib {

    /*! coupons evaluated on scenarios (CouponMC), at least one, of non-decreasing
        payment dates; each auto-callable coupon fixed on or after the payment of
        every coupon placed before it and paid before it */
    class LegInfo : public IPricingResults {
      public:
        LegInfo(const Leg& coupons, const Currency& currency);

        using IPricingResults::get_result_value;
        using IPricingResults::get_result_arr;
        //! the stored result of that name
        Real get_result_value(const ResultRequest& request) const override;
        std::vector<Real> get_result_arr(const ResultRequest& request) const override;

        const Leg& coupons() const { return coupons_; }
        const Currency& currency() const { return currency_; }
        //! per coupon: fixingDate_t, notional, pv, discount and fraction_from_evaluationDate
        std::vector<std::vector<Real> > get_calculated_cashflows() const;

      private:
        Leg coupons_;
        Currency currency_;
    };

    class VanillaLegInfo : public LegInfo {
      public:
        using LegInfo::LegInfo;
    };

    class LegExerciseOption {
      public:
        virtual ~LegExerciseOption() = default;
        virtual const std::vector<Date>& dates() const = 0;
    };

    class StructuredLegExerciseOption : public LegExerciseOption {
      public:
        //! empty amounts are zeros; dates strictly increasing, each settled on or after its exercise
        StructuredLegExerciseOption(std::vector<Date> exerciseDates,
                                    std::vector<Date> settlementDates,
                                    std::vector<Real> amounts = {});

        const std::vector<Date>& dates() const override { return exerciseDates_; }
        const std::vector<Date>& settlementDates() const { return settlementDates_; }
        const std::vector<Real>& amounts() const { return amounts_; }

      private:
        std::vector<Date> exerciseDates_;
        std::vector<Date> settlementDates_;
        std::vector<Real> amounts_;
    };

    //! a leg with an exercise option, which may be empty
    class StructuredLegInfo : public LegInfo {
      public:
        StructuredLegInfo(const Leg& coupons,
                          const Currency& currency,
                          boost::shared_ptr<LegExerciseOption> option = {});

        const boost::shared_ptr<LegExerciseOption>& exerciseOption() const { return option_; }

      private:
        boost::shared_ptr<LegExerciseOption> option_;
    };

}

#endif
