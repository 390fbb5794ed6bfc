#include <selvarant/engines/floatingbasis.hpp>
#include <selvarant/utilities/engineof.hpp>
#include <ql/cashflows/iborcoupon.hpp>
#include <ql/indexes/iborindex.hpp>
#include <ql/pricingengines/swap/discountingswapengine.hpp>
#include <ql/utilities/dataformatters.hpp>
#include <boost/make_shared.hpp>
#include <algorithm>

namespace QuantLib {

    Handle<YieldTermStructure> discountCurveOf(const VanillaSwap& swap) {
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
            const auto& coupon = static_cast<const IborCoupon&>(*cashflow);
            annuity += coupon.nominal() * coupon.accrualPeriod() * discount.discount(coupon.date());
        }
        withSpread_ = boost::make_shared<VanillaSwap>(
            swap.type(), swap.nominal(), swap.fixedSchedule(), swap.fixedRate(), swap.fixedDayCount(),
            swap.floatingSchedule(), swap.iborIndex(), swap.spread() + value / annuity, swap.floatingDayCount(),
            swap.paymentConvention());
    }

    void FloatingBasis::takeOnFixedLeg(const Swaption::arguments& arguments, const YieldTermStructure& discount) {
        // the start, then the payments
        std::vector<Date> nodes(1, arguments.fixedResetDates.front());
        nodes.insert(nodes.end(), arguments.fixedPayDates.begin(), arguments.fixedPayDates.end());
        onFixedLeg_.assign(nodes.size(), 0.0);
        for (Size l = 0; l < dates_.size(); ++l) {
            const Real value = amounts_[l] / arguments.nominal * discount.discount(dates_[l]);
            const Size above = std::lower_bound(nodes.begin(), nodes.end(), dates_[l]) - nodes.begin();
            QL_REQUIRE(above < nodes.size(), "a floating coupon fixing for a period starting on "
                                                 << io::iso_date(dates_[l]) << ", after the swap's last payment");
            if (nodes[above] == dates_[l] || above == 0) {
                onFixedLeg_[above] += value / discount.discount(nodes[above]);
                continue;
            }
            const Date &from = nodes[above - 1], &to = nodes[above];
            const Real toShare = Real(dates_[l] - from) / Real(to - from);
            onFixedLeg_[above - 1] += (1.0 - toShare) * value / discount.discount(from);
            onFixedLeg_[above] += toShare * value / discount.discount(to);
        }
    }

    void FloatingBasis::take(const Swaption::arguments& arguments) {
        QL_REQUIRE(arguments.swap, "swaption without an underlying swap");
        if (arguments.swap == swap_)
            return;
        unregisterWithAll();
        const VanillaSwap& swap = *arguments.swap;
        const Handle<YieldTermStructure> forwarding = swap.iborIndex()->forwardingTermStructure();
        discount_ = discountCurveOf(swap);
        registerWith(forwarding);
        registerWith(discount_);
        dates_.clear();
        amounts_.clear();
        withSpread_.reset();
        onFixedLeg_.clear();
        spreadTaken_ = onFixedLegTaken_ = false;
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

    const std::vector<Real>& FloatingBasis::onFixedLeg(const Swaption::arguments& arguments) {
        take(arguments);
        if (!onFixedLegTaken_ && !dates_.empty())
            takeOnFixedLeg(arguments, **discount_);
        onFixedLegTaken_ = true;
        return onFixedLeg_;
    }

}
