/*
 A swap's floating coupons forward on its index's curve and are
 discounted on its engine's. Where the two curves differ, the ratio beta
 of the forwarding curve's discount factors over a coupon's fixing period
 to the discount curve's is taken as deterministic, as QuantLib's
 Gaussian1d engines take it: the coupon then pays beta P(s) - P(e) at its
 fixing period's start s, P the model's bonds, and the floating leg is
 worth par on the discount curve plus a bond of beta - 1 at each coupon's
 start. An engine that decomposes the swap into bonds prices these; a
 tree, which values each coupon at par plus the swap's spread, takes
 them as a spread worth them today.
*/

#ifndef selvarant_floatingbasis_hpp
#define selvarant_floatingbasis_hpp

#include <ql/instruments/swaption.hpp>
#include <ql/patterns/observable.hpp>
#include <ql/termstructures/yieldtermstructure.hpp>
#include <boost/shared_ptr.hpp>
#include <vector>

namespace QuantLib {

    /*! The basis of a swaption's swap, taken again where the swap or
        either curve changed: a calibration prices one swap hundreds of
        times. None where the index forwards on the curve the swap is
        discounted on. The spread is taken only for the engine that asks for it. */
    class FloatingBasis : public Observer {
      public:
        //! the bonds' dates and amounts, a coupon's at its fixing period's start
        const std::vector<Date>& bondDates(const Swaption::arguments& arguments);
        const std::vector<Real>& bondAmounts(const Swaption::arguments& arguments);
        //! the swap with the bonds in its floating spread, worth them today; null where there are none
        const boost::shared_ptr<VanillaSwap>& withSpread(const Swaption::arguments& arguments);
        void update() override { swap_.reset(); }

      private:
        void take(const Swaption::arguments& arguments);
        void takeBonds(const Leg& floating, const YieldTermStructure& forwarding, const YieldTermStructure& discount);
        void takeSpread(const VanillaSwap& swap, const YieldTermStructure& discount);
        // the swap the basis was taken for, held so that no other swap takes its place
        boost::shared_ptr<VanillaSwap> swap_;
        std::vector<Date> dates_;
        std::vector<Real> amounts_;
        Handle<YieldTermStructure> discount_;
        boost::shared_ptr<VanillaSwap> withSpread_;
        bool spreadTaken_ = false;
    };

    //! the curve a swap is discounted on: its DiscountingSwapEngine's; empty where it has none
    Handle<YieldTermStructure> discountCurveOf(const VanillaSwap& swap);

}

#endif
