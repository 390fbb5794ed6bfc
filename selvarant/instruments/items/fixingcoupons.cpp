/*
 * Values coupons whose amount depends on one fixing, either an index rate with gearing and spread
 * or the value of a payoff. Construction checks the inputs and settles the fixing date,
 * setLocation places the fixing and then marks the coupon bound, and calculate_path demands that
 * mark before it reads the fixing on a path. Binding must therefore come before path valuation.
 * The payoff coupons share one base for placing the fixing, and the rate coupon reuses the return
 * coupon's binding and valuation, adding a rate check before the first and an accrual factor after
 * the second.
 */
#include <selvarant/instruments/items/fixingcoupons.hpp>
#include <selvarant/instruments/items/locationhelper.hpp>
#include <selvarant/indexes/indexmc.hpp>
#include <selvarant/utilities/finiteness.hpp>
#include <ql/errors.hpp>
#include <ql/time/daycounters/actual365fixed.hpp>

namespace QuantLib {

    namespace {
        // Counts business days back from the reference: with 2 fixing days and no holidays, a
        // Monday gives the Thursday before. With 0 days, Preceding still moves a reference on a
        // holiday back to a business day. The cast comes before the minus because Natural is
        // unsigned and negating it would wrap.
        Date floatingFixing(const Calendar& calendar, Natural fixingDays, const Date& reference) {
            return calendar.advance(reference, -Integer(fixingDays), Days, Preceding, false);
        }
    }

    FloatingRateCouponMC::FloatingRateCouponMC(const Date& paymentDate,
                                               Real nominal,
                                               Natural fixingDays,
                                               const boost::shared_ptr<IndexPayoffMC>& indexPayoffMC,
                                               const Date& startDate,
                                               const Date& endDate,
                                               Calendar calendar,
                                               const DayCounter& dayCounter,
                                               Real gearing,
                                               Spread spread,
                                               bool isInArrears)
    : CouponMC("floating-rate coupon", paymentDate, nominal, startDate, endDate, dayCounter,
               floatingFixing(calendar, fixingDays, isInArrears ? endDate : startDate)),
      index_(indexPayoffMC->indexMC), gearing_(gearing), spread_(spread) {
        QL_REQUIRE(index_, "indexMC is null");
        QL_REQUIRE(gearing_ != 0.0, "Null gearing not allowed - " << gearing_);
        // NaN compares unequal to zero and so passes the gearing test above; finiteness needs its
        // own check.
        requireFinite(gearing_, "gearing");
        requireFinite(spread_, "spread");
        couponchecks::nominal(nominal);
        // Fixed once here, so that a path only has to apply the rate: a nominal of 1,000,000 over
        // a period of 0.5 gives 500,000.
        notionalAccrual_ = accrualPeriod() * nominal;
    }

    Real FloatingRateCouponMC::accruedRate() const {
        return accruedOver(*index_);
    }

    // The mark comes last, so a throw from the rate check or the placement leaves this call
    // without marking the coupon.
    void FloatingRateCouponMC::setLocation(const LocationHelper& location) const {
        requireRate(location, *index_);
        placeWithFixing(location, fixing_, fixingDate(), *index_);
        markBound();
    }

    Real FloatingRateCouponMC::calculate_path(const ScenarioPath& path) const {
        requireBound();
        // The spread is added after gearing and is not geared itself: 500,000 with gearing 2,
        // fixing 0.03 and spread 0.01 gives 500,000 * 0.07 = 35,000.
        return stored(notionalAccrual_ * (gearing_ * fixing_(*index_, path) + spread_));
    }

    std::vector<std::string> FloatingRateCouponMC::index_names() const { return {index_->name()}; }

    // The fixing date is taken as given, with no shift by business days, unlike the floating-rate
    // coupon's.
    PayoffFixingCouponMC::PayoffFixingCouponMC(const char* kind,
                                               const Date& paymentDate,
                                               Real nominal,
                                               const Date& fixingDate,
                                               const boost::shared_ptr<PayoffMC>& payoffMC,
                                               const Date& accrualStartDate,
                                               const Date& accrualEndDate,
                                               Calendar calendar,
                                               const DayCounter& dayCounter)
    : CouponMC(kind, paymentDate, nominal, accrualStartDate, accrualEndDate, dayCounter, fixingDate),
      payoff_(payoffMC), calendar_(std::move(calendar)) {
        // bindPayoff dereferences the payoff without a test of its own, so null has to be refused
        // here.
        QL_REQUIRE(payoff_, "payoffMC is null");
        couponchecks::nominal(nominal);
        nestOver(payoff_);
    }

    // Does not mark the coupon bound: the setLocation that calls it must do so afterwards, or
    // calculate_path will refuse.
    void PayoffFixingCouponMC::bindPayoff(const LocationHelper& location) const {
        placeWithFixing(location, fixing_, fixingDate_, *payoff_);
    }

    // accruing from the payment date to itself leaves the fixing the one date to check
    ReturnCouponMC::ReturnCouponMC(const Date& paymentDate,
                                   Real nominal,
                                   const Date& fixingDate,
                                   const boost::shared_ptr<PayoffMC>& payoffMC,
                                   Calendar calendar,
                                   const DayCounter& dayCounter)
    : ReturnCouponMC("return coupon", paymentDate, nominal, fixingDate, payoffMC, paymentDate, paymentDate,
                     std::move(calendar), dayCounter) {}

    // Lets derived coupons pass their own kind and accrual dates; the dates do not enter this
    // class's path amount.
    ReturnCouponMC::ReturnCouponMC(const char* kind,
                                   const Date& paymentDate,
                                   Real nominal,
                                   const Date& fixingDate,
                                   const boost::shared_ptr<PayoffMC>& payoffMC,
                                   const Date& accrualStartDate,
                                   const Date& accrualEndDate,
                                   Calendar calendar,
                                   const DayCounter& dayCounter)
    : PayoffFixingCouponMC(kind, paymentDate, nominal, fixingDate, payoffMC, accrualStartDate, accrualEndDate,
                           std::move(calendar), dayCounter) {}

    void ReturnCouponMC::setLocation(const LocationHelper& location) const {
        bindPayoff(location);
        markBound();
    }

    // No accrual is applied: a notional of 1,000 and a fixing of 0.05 give 50.
    Real ReturnCouponMC::calculate_path(const ScenarioPath& path) const {
        requireBound();
        return stored(notional_ * fixing_(*payoff_, path));
    }

    std::vector<std::string> ReturnCouponMC::index_names() const { return {payoff_->name()}; }

    // With a nominal of 1 the path amount is the fixing itself. Accrual runs from the fixing date
    // to itself, so the day counter has no effect on that amount.
    SimpleCouponMC::SimpleCouponMC(const Date& paymentDate,
                                   const Date& fixingDate,
                                   const boost::shared_ptr<PayoffMC>& payoffMC,
                                   Calendar calendar)
    : ReturnCouponMC("simple coupon", paymentDate, 1.0, fixingDate, payoffMC, fixingDate, fixingDate,
                     std::move(calendar), Actual365Fixed()) {}

    RateCouponMC::RateCouponMC(const Date& paymentDate,
                               Real nominal,
                               const Date& fixingDate,
                               const boost::shared_ptr<PayoffMC>& payoffMC,
                               const Date& accrualStartDate,
                               const Date& accrualEndDate,
                               Calendar calendar,
                               const DayCounter& dayCounter)
    : ReturnCouponMC("rate coupon", paymentDate, nominal, fixingDate, payoffMC, accrualStartDate, accrualEndDate,
                     std::move(calendar), dayCounter),
      accrualPeriod_(accrualPeriod()) {}

    Real RateCouponMC::accruedRate() const {
        return accruedOver(*payoff_);
    }

    void RateCouponMC::setLocation(const LocationHelper& location) const {
        // Must precede the base call, which ends by marking the coupon bound; a refused payoff
        // never gets that far.
        requireRate(location, *payoff_);
        ReturnCouponMC::setLocation(location);
    }

    // The base call checks the binding and gives the amount before accrual, which is then scaled:
    // 1,000,000 at a fixing of 0.04 gives 40,000, and a period of 0.25 makes it 10,000. The outer
    // stored runs last, so the accrued amount is the final one passed to it.
    Real RateCouponMC::calculate_path(const ScenarioPath& path) const {
        return stored(ReturnCouponMC::calculate_path(path) * accrualPeriod_);
    }

}
