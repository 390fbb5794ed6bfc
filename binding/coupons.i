/*
 Coupons of the payoff language: QuantLib cash flows whose amounts are
 computed on stored scenarios. CouponMC is the Python base of every
 coupon; the concrete coupons carry the core_ prefix.
*/

%{
#include <selvarant/indexes/indexmc.hpp>
#include <selvarant/instruments/items/accrualcoupons.hpp>
#include <selvarant/instruments/items/compositecoupons.hpp>
#include <selvarant/instruments/items/fixingcoupons.hpp>
#include <selvarant/instruments/items/mathexpressioncouponmc.hpp>
#include <boost/pointer_cast.hpp>
%}

%forgetting_shared_ptr(CouponMC)
%forgetting_shared_ptr(FloatingRateCouponMC)
%forgetting_shared_ptr(ReturnCouponMC)
%forgetting_shared_ptr(SimpleCouponMC)
%forgetting_shared_ptr(RateCouponMC)
%forgetting_shared_ptr(ReturnAccrualCouponMC)
%forgetting_shared_ptr(RateAccrualCouponMC)
%forgetting_shared_ptr(MathExpressionCouponMC)
%forgetting_shared_ptr(AutoCallableCouponMC)
%forgetting_shared_ptr(AccumulatingCouponMC)

// defaults stay in the flat functions, which report their overloads
%feature("python:cdefaultargs") FloatingRateCouponMC::FloatingRateCouponMC;
%feature("python:cdefaultargs") ReturnAccrualCouponMC::ReturnAccrualCouponMC;
%feature("python:cdefaultargs") RateAccrualCouponMC::RateAccrualCouponMC;

%nodefaultctor CouponMC;
class CouponMC : public CashFlow {
  public:
    // declared non-const so that their argument errors name the coupon 'CouponMC *'
    Real accruedAmount();
    Real discount();
    Date fixingDate();
    Real fixingDate_t();
    Real notional();
    Date accrualStartDate();
    Date accrualEndDate();
    Time accrualPeriod();
    BigInteger accrualDays();
    DayCounter dayCounter();
    Real pv() const;
    %extend {
        std::vector<Real> accumulate_amounts() const { return self->accumulate_amounts(); }
        std::vector<Real> accumulate_discounts() const { return self->accumulate_discounts(); }
        Real _get_result_value(const std::string& name) const { return self->get_result_value(name); }
        std::vector<Real> get_result_arr(const std::string& name) const { return self->get_result_arr(name); }
    }
};

%rename(core_FloatingRateCouponMC) FloatingRateCouponMC;
%nodefaultctor FloatingRateCouponMC;
class FloatingRateCouponMC : public CouponMC {};
%extend FloatingRateCouponMC {
    FloatingRateCouponMC(const Date& paymentDate, Real nominal, Natural fixingDays,
                         const ext::shared_ptr<PayoffMC>& indexPayoffMC,
                         const Date& startDate, const Date& endDate, Calendar calendar,
                         const DayCounter& dayCounter, Real gearing = 1.0, Spread spread = 0.0,
                         bool isInArrears = false) {
        const boost::shared_ptr<IndexPayoffMC> index = boost::dynamic_pointer_cast<IndexPayoffMC>(indexPayoffMC);
        QL_REQUIRE(index, "IndexPayoffMC type is required");
        return new FloatingRateCouponMC(paymentDate, nominal, fixingDays, index, startDate, endDate, calendar,
                                        dayCounter, gearing, spread, isInArrears);
    }
}

%rename(core_ReturnCouponMC) ReturnCouponMC;
class ReturnCouponMC : public CouponMC {
  public:
    ReturnCouponMC(const Date& paymentDate, Real nominal, const Date& fixingDate,
                   const ext::shared_ptr<PayoffMC>& payoffMC, Calendar calendar,
                   const DayCounter& dayCounter);
};

%rename(core_SimpleCouponMC) SimpleCouponMC;
class SimpleCouponMC : public CouponMC {
  public:
    SimpleCouponMC(const Date& paymentDate, const Date& fixingDate,
                   const ext::shared_ptr<PayoffMC>& payoffMC, Calendar calendar);
};

%rename(core_RateCouponMC) RateCouponMC;
class RateCouponMC : public CouponMC {
  public:
    RateCouponMC(const Date& paymentDate, Real nominal, const Date& fixingDate,
                 const ext::shared_ptr<PayoffMC>& payoffMC, const Date& accrualStartDate,
                 const Date& accrualEndDate, Calendar calendar, const DayCounter& dayCounter);
};

%rename(core_ReturnAccrualCouponMC) ReturnAccrualCouponMC;
class ReturnAccrualCouponMC : public CouponMC {
  public:
    ReturnAccrualCouponMC(const Date& paymentDate, Real nominal,
                          const ext::shared_ptr<PayoffMC>& payoffMC, const Date& accrualStartDate,
                          const Date& accrualEndDate, Calendar calendar,
                          const DayCounter& dayCounter,
                          Real accruedRate = QuantLib::Null<QuantLib::Real>());
};

%rename(core_RateAccrualCouponMC) RateAccrualCouponMC;
class RateAccrualCouponMC : public CouponMC {
  public:
    RateAccrualCouponMC(const Date& paymentDate, Real nominal,
                        const ext::shared_ptr<PayoffMC>& payoffMC, const Date& accrualStartDate,
                        const Date& accrualEndDate, Calendar calendar,
                        const DayCounter& dayCounter,
                        Real accruedRate = QuantLib::Null<QuantLib::Real>());
};

%rename(core_MathExpressionCouponMC) MathExpressionCouponMC;
class MathExpressionCouponMC : public CouponMC {
  public:
    MathExpressionCouponMC(const Date& paymentDate, Real nominal, const Date& fixingDate,
                           const ext::shared_ptr<PayoffMC>& payoffMC, const Date& accrualStartDate,
                           const Date& accrualEndDate, std::string expression, Calendar calendar,
                           const DayCounter& dayCounter);
};
%pythoncode %{
core_MathExpressionCouponMC.__doc__ = """
A coupon whose amount is a math expression read at the fixing date. The text
sees the payoff and the nominal only through the reserved names payoff_ (the
payoff's value at the fixing date), notional_ and accrual_period_ (the
accrual's year fraction), besides the scenario items and the global dictionary:

    core_MathExpressionCouponMC(pay, 1e6, fixing, eq, start, end,
        'notional_ * accrual_period_ * max(payoff_ / 100 - 1, 0)', cal, ql.Actual360())
"""
%}

%rename(core_AutoCallableCouponMC) AutoCallableCouponMC;
class AutoCallableCouponMC : public CouponMC {
  public:
    AutoCallableCouponMC(const Date& fixingDate, const ext::shared_ptr<ConditionMC>& conditionMC,
                         const ext::shared_ptr<CouponMC>& couponMC);
};
%pythoncode %{
core_AutoCallableCouponMC.__doc__ = """
Pays its inner coupon on every path where the note is still alive at its date;
the condition decides only whether the note ends there. A redemption paid on a
call holds the condition itself:

    core_AutoCallableCouponMC(d, call, core_SimpleCouponMC(d, d,
        core_ConditionPayoffMC(call, core_ConstantPayoffMC(100.0), core_ConstantPayoffMC(0.0)), cal))
"""
%}

%template(CouponMCVector) std::vector<ext::shared_ptr<CouponMC> >;

// components paid by the evaluation date count by their accrued amounts
%rename(core_AccumulateCouponMC) AccumulatingCouponMC;
class AccumulatingCouponMC : public CouponMC {
  public:
    AccumulatingCouponMC(const Date& paymentDate, const std::vector<ext::shared_ptr<CouponMC> >& coupons);
};
