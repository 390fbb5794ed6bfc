/*
 A coupon whose amount is a math expression over "notional_",
 "accrual_period_", "payoff_" (the payoff at the fixing date), the
 scenario items at the fixing date and the global dictionary. Fixed before
 the evaluation date, or on it where the history holds the payoff's and
 every item's fixing, the text is evaluated once on the history of the
 payoff and of the items at the fixing date.
*/

#ifndef selvarant_mathexpressioncouponmc_hpp
#define selvarant_mathexpressioncouponmc_hpp

#include <selvarant/instruments/items/fixingcoupons.hpp>
#include <selvarant/instruments/items/mathexpressions.hpp>

namespace QuantLib {

    class MathExpressionCouponMC : public PayoffFixingCouponMC {
      public:
        //! the text is compiled at binding
        MathExpressionCouponMC(const Date& paymentDate,
                               Real nominal,
                               const Date& fixingDate,
                               const boost::shared_ptr<PayoffMC>& payoffMC,
                               const Date& accrualStartDate,
                               const Date& accrualEndDate,
                               std::string expression,
                               Calendar calendar,
                               const DayCounter& dayCounter);

        /*! compiles the text against the file's items, unless the last
            binding was to a file of the same items; fails naming the coupon */
        void setLocation(const LocationHelper& location) const override;
        //! the expression at the fixing date, on the path or from history
        Real calculate_path(const ScenarioPath& path) const override;
        std::vector<std::string> index_names() const override { return {}; }

        const std::string& expression() const { return expression_; }

      private:
        void compile(const LocationHelper& location) const;
        //! the text's value on the slots as they stand
        Real value() const;
        std::string expression_;
        mutable CompiledBinding binding_;
        mutable CompiledExpression compiled_;
        mutable ScenarioItemSlots items_;
        Real accrualPeriod_;
        mutable Real payoffValue_ = 0.0;
        //! the amount from history, once per binding
        mutable Real pastAmount_ = 0.0;
        mutable bool pastKnown_ = false;
        // kept alive: the compiled text reads its stores by address, as laid out then
        mutable boost::shared_ptr<MathExpressionGlobalDictionary> globals_;
        mutable Size layout_ = 0;
    };

}

#endif
