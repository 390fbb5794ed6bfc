/*
 * Turns a physically settled swaption into payment times and amounts per unit nominal and hands
 * them to the two-factor model for its value. The calculation first moves any floating spread into
 * the fixed rate, then lays out the fixed payments with the basis bonds merged in, and last passes
 * the start, the payments and a rescaled nominal to the model. The mutable members carry that
 * layout from one pricing to the next, so takePayments has to run before calculate reads atStart_,
 * fixedTimes_, payTimes_ or coupons_.
 */
#include <selvarant/engines/twofactorswaptionengine.hpp>
#include <ql/pricingengines/swap/discountingswapengine.hpp>
#include <ql/utilities/dataformatters.hpp>
#include <boost/make_shared.hpp>
#include <algorithm>
#include <cmath>

namespace QuantLib {

    TwoFactorSwaptionEngine::TwoFactorSwaptionEngine(
        const boost::shared_ptr<TwoFactorAffineModel>& model,
        const Handle<YieldTermStructure>& termStructure,
        Real range,
        Size intervals)
    : GenericModelEngine<TwoFactorAffineModel, Swaption::arguments, Instrument::results>(model),
      range_(range), intervals_(intervals), termStructure_(termStructure) {
        registerWith(termStructure_);
    }

    // The null range makes calculate leave the integration limits to the model, and the 0
    // intervals are then not read.
    TwoFactorSwaptionEngine::TwoFactorSwaptionEngine(
        const boost::shared_ptr<TwoFactorAffineModel>& model,
        const Handle<YieldTermStructure>& termStructure)
    : TwoFactorSwaptionEngine(model, termStructure, Null<Real>(), 0) {}

    /* the floating leg's spread as a fixed rate; the swap is priced for it only where there is one (a
       calibration prices its swaptions hundreds of times, every one without) */
    Spread TwoFactorSwaptionEngine::spreadCorrection() const {
        if (arguments_.swap->spread() == 0.0)
            return 0.0;
        // The engine is set on a copy, so the caller's swap keeps its own.
        VanillaSwap swap = *arguments_.swap;
        swap.setPricingEngine(boost::make_shared<DiscountingSwapEngine>(termStructure_, false));
        // The two legs' BPS have opposite signs, hence the absolute value: a spread of 0.001 with
        // 4.4 floating against -4.0 fixed counts as 0.0011 on the fixed rate.
        return swap.spread() * std::fabs(swap.floatingLegBPS() / swap.fixedLegBPS());
    }

    void TwoFactorSwaptionEngine::takePayments(Rate fixedRate) const {
        QL_REQUIRE(!arguments_.floatingResetDates.empty() && !arguments_.fixedPayDates.empty(),
                   "swaption without floating resets or fixed payments");
        const Date& reference = termStructure_->referenceDate();
        const DayCounter dayCounter = termStructure_->dayCounter();
        // the swap's start, then its fixed payments
        const std::vector<Time>& t = times_(reference, dayCounter, {arguments_.floatingResetDates[0]},
                                            arguments_.fixedPayDates);
        const std::vector<Date>& bondDates = basis_.bondDates(arguments_);
        const std::vector<Real>& bondAmounts = basis_.bondAmounts(arguments_);
        const std::vector<Time>& bondTimes = bondTimes_(reference, dayCounter, {}, bondDates);
        // Times are compared, not dates, so a moved reference date also leads to a new layout. On
        // the first call fixedRate_ is still null and nothing matches.
        if (fixedRate == fixedRate_ && arguments_.nominal == nominal_ && t == fixedTimes_ &&
            bondTimes == takenBondTimes_ && bondAmounts == bondAmounts_)
            return;
        fixedRate_ = fixedRate;
        nominal_ = arguments_.nominal;
        fixedTimes_ = t;
        takenBondTimes_ = bondTimes;
        bondAmounts_ = bondAmounts;
        // the fixed leg's payments per unit nominal, accrued over the curve's year fractions
        const Time start = t.front();
        payTimes_.assign(t.begin() + 1, t.end());
        coupons_.resize(payTimes_.size());
        // Here t still has the start in front, so t[i] is where period i begins: times 1, 2, 3 at
        // a rate of 0.03 give 0.03 and, with the notional, 1.03.
        for (Size i = 0; i < coupons_.size(); ++i)
            coupons_[i] = fixedRate * (payTimes_[i] - t[i]);
        coupons_.back() += 1.0;
        // less the floating leg's basis bonds, at their own dates; the one at the start scales the rest
        atStart_ = 1.0;
        for (Size l = 0; l < bondDates.size(); ++l) {
            const Real amount = bondAmounts[l] / arguments_.nominal;
            if (bondTimes[l] == start) {
                atStart_ += amount;
                continue;
            }
            QL_REQUIRE(bondTimes[l] > start, "a floating coupon fixing for a period starting on "
                                                 << io::iso_date(bondDates[l]) << ", before the swap's start");
            // This keeps the notional's payment last and guarantees that lower_bound below finds
            // an element to dereference.
            QL_REQUIRE(bondTimes[l] < payTimes_.back(), "a floating coupon fixing for a period starting on "
                                                            << io::iso_date(bondDates[l])
                                                            << ", at or after the swap's last payment");
            const auto at = std::lower_bound(payTimes_.begin(), payTimes_.end(), bondTimes[l]);
            // The index is taken before the insertion, which invalidates the iterator. A bond at
            // 2.5 among payments at 2 and 3 gets index 1, with a zero coupon put there before its
            // amount is taken off.
            const Size i = at - payTimes_.begin();
            if (*at != bondTimes[l]) {
                payTimes_.insert(at, bondTimes[l]);
                coupons_.insert(coupons_.begin() + i, 0.0);
            }
            coupons_[i] -= amount;
        }
        QL_REQUIRE(atStart_ > 0.0, "a floating leg whose basis at the swap's start is " << atStart_ - 1.0
                                       << " of its nominal: the leg would be worth nothing there");
        // The division is undone by the nominal in calculate: an amount of 0.005 at the start
        // makes atStart_ 1.005, and a nominal of 100 is passed on as 100.5.
        for (Real& c : coupons_)
            c /= atStart_;
    }

    void TwoFactorSwaptionEngine::calculate() const {
        QL_REQUIRE(arguments_.settlementType == Settlement::Physical,
                   "cash-settled swaptions not priced with G2 engine");
        QL_REQUIRE(!model_.empty(), "no model specified");
        QL_REQUIRE(arguments_.swap, "swaption without an underlying swap");
        takePayments(arguments_.swap->fixedRate() - spreadCorrection());
        const Real nominal = arguments_.nominal * atStart_;
        const Time start = fixedTimes_.front();
        results_.value =
            range_ == Null<Real>()
                ? model_->swaption(arguments_.type, nominal, start, payTimes_, coupons_)
                : model_->swaption(arguments_.type, nominal, start, payTimes_, coupons_, range_, intervals_);
    }

}
