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

// what legAmounts leaves on a coupon: the last scenario's numbers; accumulate_amounts() and
// accumulate_discounts() hold every scenario's
%feature("autodoc", "amount(CouponMC self) -> Real

After core_MCLegEngine.legAmounts: the coupon's amount on the file's last
scenario (0 where a call ended the leg before its payment), not a mean;
accumulate_amounts() holds every scenario's. Before any legAmounts 0; a
coupon legAmounts did not count (paid by the evaluation date or after until)
keeps what it held.") CouponMC::amount;
%feature("autodoc", "discount(CouponMC self) -> Real

After core_MCLegEngine.legAmounts: pv() / amount() on the file's last
scenario, the path's discount factor from the evaluation date to the payment
date; 0 where that amount is 0. accumulate_discounts() holds every scenario's
discount factor, those of amounts of 0 included.") CouponMC::discount;
%feature("autodoc", "pv(CouponMC self) -> Real

After core_MCLegEngine.legAmounts: the coupon's amount times its discount
factor from the evaluation date on the file's last scenario, not a mean; the
mean over the scenarios is that of accumulate_amounts() times
accumulate_discounts().") CouponMC::pv;
%nodefaultctor CouponMC;
class CouponMC : public CashFlow {
  public:
    // declared non-const so that their argument errors name the coupon 'CouponMC *'
    Real amount();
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

%pythoncode %{
# where a coupon reads its payoff
_AT_FIXING = """

The payoff is read at fixingDate on the path, linear in Actual/Actual (ISDA)
years between the node dates around it; a fixing date before the evaluation
date, or on it where the history holds that day's fixing of everything the
payoff reads, reads the payoff's history (QuantLib's index history for a
column), once at each valuation."""

# the order a coupon's dates are checked in, one rule a line
def _dates(*rules):
    return """

When it is built, its dates are checked in order (equal dates are in order):

""" + "\n".join("    " + rule for rule in rules) + """

Out of order it is refused with a RuntimeError naming its kind and the dates:
"the rate coupon paying on 2025-07-16 is fixed on 2027-05-16, after it is
paid". A date check refuses only a value used before it is known: a rate
fixed at the accrual's start and paid in advance, or an accrual ending on a
Saturday paid the Friday before, is valued."""

_FIXED = "fixingDate <= paymentDate"
_ACCRUING = "accrualStartDate <= accrualEndDate"

# the calendar these coupons keep and do not read
_CALENDAR_KEPT = """

calendar is kept with the coupon but read by nothing: the fixing date is used
as given, not moved to a business day."""

# what the accrual coupons pay
_ACCRUAL = """
Pays at paymentDate
{0}:
the mean rate is the mean of the payoff over the accrual period from
accrualStartDate to accrualEndDate. On the path it is the mean of the payoff's
values at the grid nodes nearest the start through the nearest the end, none
before the evaluation date, each node once with its own value, weekend and
holiday nodes too; a term sheet counts each calendar day at its preceding
business day's fixing instead. The two differ: for a range accrual paying
where an equity at 25% volatility lies in [90, 110], over the six months from
2024-02-01, the mean over 4,000 paths was 0.36% below the term sheet's on a
daily grid and 4.5% below on a monthly one (whose nodes nearest the ends lie
two weeks past them), and a single path's differed by 1.6% and 13% on
average. Where the evaluation date falls after the
period's start, the path's mean starts at the first node on or after it and
counts for the share of the period's calendar days from it on, and accruedRate
is added for the days before it: by default the sum of the payoff's history
values on each day from accrualStartDate to the day before the evaluation
date (to the day before accrualEndDate at most), each read on the preceding
business day of calendar, divided by the period's calendar days. The
evaluation date's own day is counted so too, and the path's share starts the
day after it, where the history holds the fixing that day reads (the day
itself, or on a weekend or holiday the business day before it). The days are
observed until the day before accrualEndDate, on the preceding business day of
calendar: that day is not after paymentDate. A negative nominal is taken.""" + _dates(
    _ACCRUING, "the last day observed <= paymentDate") + "\n"

_document({
    core_FloatingRateCouponMC: """
Pays at paymentDate nominal * accrual * (gearing * index + spread): accrual is
dayCounter's year fraction from startDate to endDate, index the value of the
column that indexPayoffMC (a core_IndexPayoffMC) names, a rate per year as a
decimal, and spread a rate too. The index is fixed fixingDays business days of
calendar before startDate (before endDate when isInArrears), moved back to a
business day, read on the path linear in Actual/Actual (ISDA) years between the
node dates around it; a fixing before the evaluation date, or on it where the
history holds it, reads QuantLib's index history of the same name. Its
accruedAmount() reads the rate from history only: a coupon in its accrual
period whose fixing the history cannot give yet (fixed after the evaluation
date, as in arrears, or on it without its fixing) is refused, saying so.
nominal is not negative and gearing not 0.""" + _dates(
        "startDate <= endDate", "the fixing <= paymentDate") + "\n",
})
%}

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

%pythoncode %{
_document({
    core_ReturnCouponMC: """
Pays at paymentDate nominal * the payoff's value at fixingDate (a return, say
a price ratio minus 1); it accrues from the payment date to itself, so
dayCounter measures no period. nominal is not negative.""" + _AT_FIXING + _CALENDAR_KEPT
        + _dates(_FIXED),
    core_SimpleCouponMC: """
Pays at paymentDate the payoff's value at fixingDate itself (a nominal of 1).""" + _AT_FIXING + _CALENDAR_KEPT
        + _dates(_FIXED),
    core_RateCouponMC: """
Pays at paymentDate nominal * the payoff's value at fixingDate (a rate per
year, as a decimal) * dayCounter's year fraction from accrualStartDate to
accrualEndDate. nominal is not negative.""" + _AT_FIXING + _CALENDAR_KEPT
        + _dates(_FIXED, _ACCRUING),
    core_ReturnAccrualCouponMC: _ACCRUAL.format("nominal * the mean rate"),
    core_RateAccrualCouponMC: _ACCRUAL.format(
        "nominal * the mean rate * dayCounter's year fraction of the period"),
})
%}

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
payoff's value at the fixing date), notional_ and accrual_period_ (dayCounter's
year fraction from accrualStartDate to accrualEndDate), besides the scenario
items and the global dictionary:

    core_MathExpressionCouponMC(pay, 1e6, fixing, eq, start, end,
        'notional_ * accrual_period_ * max(payoff_ / 100 - 1, 0)', cal, ql.Actual360())

The payoff is read at fixingDate on the path, linear in Actual/Actual (ISDA)
years between the node dates around it. A fixing date before the evaluation
date is history, and so is the evaluation date where the history holds that
day's fixing of the payoff and of every scenario item the text names: the text
is evaluated once, on the payoff's and the scenario items' values in QuantLib's
index history at fixingDate. An amount that is not
finite (a text whose value is NaN or an infinity) is refused by legAmounts,
naming its kind.""" + _CALENDAR_KEPT + _dates(_FIXED, _ACCRUING)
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
the condition, tested at fixingDate, decides only whether the note ends there
(held by another coupon, at the payment date of the leg's coupon holding it).
Its payment date, nominal, accrual dates and day counter are the inner
coupon's. A redemption paid on a call holds the condition itself:

    core_AutoCallableCouponMC(d, call, core_SimpleCouponMC(d, d,
        core_ConditionPayoffMC(call, core_ConstantPayoffMC(100.0), core_ConstantPayoffMC(0.0)), cal))""" + _dates(
    "fixingDate <= the inner coupon's payment date (a call is seen by the time",
    "it is paid)") + "\n"
%}

%template(CouponMCVector) std::vector<ext::shared_ptr<CouponMC> >;

// a holder keeps what its past components amount to
%rename(core_AccumulateCouponMC) AccumulatingCouponMC;
class AccumulatingCouponMC : public CouponMC {
  public:
    AccumulatingCouponMC(const Date& paymentDate, const std::vector<ext::shared_ptr<CouponMC> >& coupons);
};
%pythoncode %{
core_AccumulateCouponMC.__doc__ = """
Pays at paymentDate the sum of its component coupons' amounts (at least one),
each read as it reads itself, its past from history whether or not it is paid
by the evaluation date. Its nominal and day counter are the last component's;
it accrues from the earliest component's accrual start to the latest
component's accrual end.""" + _dates(
    "each component's last fixing <= paymentDate (and each its own dates)") + "\n"
del _AT_FIXING, _CALENDAR_KEPT, _ACCRUAL, _dates, _FIXED, _ACCRUING
%}
