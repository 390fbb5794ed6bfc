/*
 * Works out the bonds by which a floating leg's forwarding curve departs from its discount curve,
 * and on request folds them into a floating spread. The public getters all go through take, which
 * keeps the last swap's result and rebuilds it for another swap or after a curve's notification
 * has cleared swap_. takeBonds fills the dates and amounts; takeSpread reads them, so it runs
 * later and only on demand.
 */
#include <selvarant/engines/floatingbasis.hpp>
#include <selvarant/utilities/engineof.hpp>
#include <ql/cashflows/iborcoupon.hpp>
#include <ql/indexes/iborindex.hpp>
#include <ql/pricingengines/swap/discountingswapengine.hpp>
#include <boost/make_shared.hpp>

namespace QuantLib {

    Handle<YieldTermStructure> discountCurveOf(const VanillaSwap& swap) {
        // A swap with no engine, or with one of another kind, fails the cast and gives an empty
        // handle, which take reads as no basis.
        const auto engine =
            boost::dynamic_pointer_cast<DiscountingSwapEngine>(detail::EngineOf<Instrument>::get(swap));
        return engine ? engine->discountCurve() : Handle<YieldTermStructure>();
    }

    void FloatingBasis::takeBonds(const Leg& floating, const YieldTermStructure& forwarding,
                                  const YieldTermStructure& discount) {
        for (Size l = 0; l < floating.size(); ++l) {
            const auto coupon = boost::dynamic_pointer_cast<IborCoupon>(floating[l]);
            QL_REQUIRE(coupon, "a floating coupon that is not an Ibor coupon");
            const Date &start = coupon->fixingValueDate(), &end = coupon->fixingEndDate();
            const DiscountFactor atStart = discount.discount(start);
            // With ratios of 1.02 forwarding and 1.015 discounting over the period, beta is about
            // 1.00493; a nominal of 100 with unit gearing and equal accrual and spanning times
            // then gives a bond of about 0.49.
            const Real beta =
                forwarding.discount(start) / forwarding.discount(end) / (atStart / discount.discount(end));
            dates_.push_back(start);
            amounts_.push_back(coupon->nominal() * coupon->gearing() * coupon->accrualPeriod() /
                               coupon->spanningTime() * (beta - 1.0));
        }
    }

    void FloatingBasis::takeSpread(const VanillaSwap& swap, const YieldTermStructure& discount) {
        Real value = 0.0, annuity = 0.0;
        for (Size l = 0; l < dates_.size(); ++l)
            value += amounts_[l] * discount.discount(dates_[l]);
        for (const auto& cashflow : swap.floatingLeg()) {
            // The unchecked cast relies on takeBonds having required each coupon of the leg to be
            // an IborCoupon.
            const auto& coupon = static_cast<const IborCoupon&>(*cashflow);
            annuity += coupon.nominal() * coupon.accrualPeriod() * discount.discount(coupon.date());
        }
        // A bond value of 0.9 over an annuity of 450 adds 0.002 to the spread, which is worth
        // those bonds today.
        withSpread_ = boost::make_shared<VanillaSwap>(
            swap.type(), swap.nominal(), swap.fixedSchedule(), swap.fixedRate(), swap.fixedDayCount(),
            swap.floatingSchedule(), swap.iborIndex(), swap.spread() + value / annuity, swap.floatingDayCount(),
            swap.paymentConvention());
    }

    void FloatingBasis::take(const Swaption::arguments& arguments) {
        QL_REQUIRE(arguments.swap, "swaption without an underlying swap");
        if (arguments.swap == swap_)
            return;
        // The former swap's curves are dropped first, or their later changes would still clear
        // this basis.
        unregisterWithAll();
        const VanillaSwap& swap = *arguments.swap;
        const Handle<YieldTermStructure> forwarding = swap.iborIndex()->forwardingTermStructure();
        discount_ = discountCurveOf(swap);
        registerWith(forwarding);
        registerWith(discount_);
        dates_.clear();
        amounts_.clear();
        withSpread_.reset();
        spreadTaken_ = false;
        // one curve: nothing read
        if (!forwarding.empty() && !discount_.empty() && forwarding.currentLink() != discount_.currentLink())
            takeBonds(swap.floatingLeg(), **forwarding, **discount_);
        swap_ = arguments.swap;
    }

    const std::vector<Date>& FloatingBasis::bondDates(const Swaption::arguments& arguments) {
        take(arguments);
        return dates_;
    }

    const std::vector<Real>& FloatingBasis::bondAmounts(const Swaption::arguments& arguments) {
        take(arguments);
        return amounts_;
    }

    const boost::shared_ptr<VanillaSwap>& FloatingBasis::withSpread(const Swaption::arguments& arguments) {
        take(arguments);
        if (!spreadTaken_ && !dates_.empty())
            takeSpread(*swap_, **discount_);
        spreadTaken_ = true;
        return withSpread_;
    }

}
