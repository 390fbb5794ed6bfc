/*
 * Computes the amounts of coupons built on other coupons: one passed through beside a call
 * condition, a sum of components, and a rate applied to an inner amount. Each constructor derives
 * the base coupon's terms from the wrapped coupons. setLocation then binds the wrapped items and
 * ends with markBound, and the path reads start with requireBound, so binding has to come before
 * evaluation. Where a coupon has a fixing of its own, setLocation places it and the path read
 * takes its value from there.
 */
#include <selvarant/instruments/items/compositecoupons.hpp>
#include <selvarant/instruments/items/locationhelper.hpp>
#include <ql/errors.hpp>
#include <algorithm>

namespace QuantLib {

    // The inner coupon is dereferenced for the base's terms before any member is set, so it must
    // not be null. Payment date, notional, accrual dates and day counter are all its own; only the
    // fixing date is new.
    AutoCallableCouponMC::AutoCallableCouponMC(const Date& fixingDate,
                                               const boost::shared_ptr<ConditionMC>& conditionMC,
                                               const boost::shared_ptr<CouponMC>& couponMC)
    : CouponMC("auto-callable coupon", couponMC->date(), couponMC->notional(), couponMC->accrualStartDate(),
               couponMC->accrualEndDate(), couponMC->dayCounter(), fixingDate, {couponMC}),
      condition_(conditionMC), coupon_(couponMC) {
        nestOver(condition_);
        nestOver(coupon_);
    }

    void AutoCallableCouponMC::setLocation(const LocationHelper& location) const {
        placeWithFixing(location, fixing_, fixingDate(), *condition_);
        coupon_->setLocation(location);
        // Marked last, so a binding that throws part way never gets here.
        markBound();
    }

    // The call condition plays no part in the amount. A caller that wants to know whether the
    // coupon calls must ask isAutoCalled separately.
    Real AutoCallableCouponMC::calculate_path(const ScenarioPath& path) const {
        requireBound();
        return stored(coupon_->calculate_path(path));
    }

    bool AutoCallableCouponMC::isAutoCalled(const ScenarioPath& path) const {
        requireBound();
        return fixing_(*condition_, path);
    }

    namespace {
        using Components = std::vector<boost::shared_ptr<CouponMC> >;

        /*! at least one, each there: an empty one fails here rather than at
            the first binding. Each read of the components below checks them,
            as the base's arguments are read in no set order. */
        const Components& components(const Components& coupons) {
            QL_REQUIRE(!coupons.empty(), "coupons is empty");
            for (const auto& c : coupons)
                c->date();
            return coupons;
        }

        // Last means last in the list as given, not the latest by date. Its notional and day
        // counter become those of the whole coupon.
        const CouponMC& lastOf(const Components& coupons) { return *components(coupons).back(); }

        Date earliestStart(const Components& coupons) {
            // Starting from the largest date lets the first component replace it; components
            // starting on 1 March and 1 January give 1 January.
            Date start = Date::maxDate();
            for (const auto& c : components(coupons))
                start = std::min(start, c->accrualStartDate());
            return start;
        }

        Date latestEnd(const Components& coupons) {
            // The mirror of earliestStart: the smallest date gives way to the first component's
            // end.
            Date end = Date::minDate();
            for (const auto& c : components(coupons))
                end = std::max(end, c->accrualEndDate());
            return end;
        }
    }

    // The base is built before coupons_, so its arguments must read the parameter and not the
    // member.
    AccumulateCouponMC::AccumulateCouponMC(const Date& paymentDate,
                                           const std::vector<boost::shared_ptr<CouponMC> >& coupons)
    : CouponMC("accumulate coupon", paymentDate, lastOf(coupons).notional(), earliestStart(coupons),
               latestEnd(coupons), lastOf(coupons).dayCounter(), boost::none, coupons),
      coupons_(coupons) {
        nestOverEach(coupons_);
    }

    void AccumulateCouponMC::setLocation(const LocationHelper& location) const {
        placeOn(location);
        for (const auto& c : coupons_)
            c->setLocation(location);
        markBound();
    }

    // Adds the amounts as they stand, without weighting them by notional: components paying 2, 3
    // and 1.5 give 6.5.
    Real AccumulateCouponMC::calculate_path(const ScenarioPath& path) const {
        requireBound();
        Real total = 0.0;
        for (const auto& c : coupons_)
            total += c->calculate_path(path);
        return stored(total);
    }

    Real AccumulatingCouponMC::accruedRate() const {
        // Avoids a division by zero. The notional is the last component's, so this can return 0
        // while other components have accrued something.
        if (notional_ == 0.0)
            return 0.0;
        Real accrued = 0.0;
        for (const auto& c : child_coupons())
            accrued += c->accruedAmount();
        // Accrued amounts of 30 and 20 on a notional of 1000 give a rate of 0.05.
        return accrued / notional_;
    }

    // The accrual runs from the inner coupon's accrual end to this payment, and its length is
    // computed once here, after the base holds those dates. The inner coupon must not be null, as
    // its terms are read first.
    CompoundCouponMC::CompoundCouponMC(const Date& paymentDate,
                                       const Date& fixingDate,
                                       const boost::shared_ptr<PayoffMC>& payoff,
                                       const boost::shared_ptr<CouponMC>& coupon)
    : CouponMC("compound coupon", paymentDate, coupon->notional(), coupon->accrualEndDate(), paymentDate,
               coupon->dayCounter(), fixingDate, {coupon}),
      payoff_(payoff), coupon_(coupon), accrualPeriod_(accrualPeriod()) {
        nestOver(payoff_);
        nestOver(coupon_);
    }

    void CompoundCouponMC::setLocation(const LocationHelper& location) const {
        requireRate(location, *payoff_);
        placeWithFixing(location, fixing_, fixingDate(), *payoff_);
        coupon_->setLocation(location);
        markBound();
    }

    Real CompoundCouponMC::calculate_path(const ScenarioPath& path) const {
        requireBound();
        const Real x = fixing_(*payoff_, path);
        // Only the return on the inner amount is paid, not that amount itself: a rate of 0.04 on
        // an inner 50 over a period of 0.5 gives 1.
        return stored(x * coupon_->calculate_path(path) * accrualPeriod_);
    }

}
