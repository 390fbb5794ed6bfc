/*
 European swaptions on a two-factor affine short-rate model, priced by the
 model's swaption integral (over a given range and intervals, or as wide and fine
 as the swaption needs); a spread on the floating leg is moved into the
 fixed rate, which the model does not see otherwise, and its basis where
 it forwards on another curve than the swap is discounted on enters as
 bonds at their own dates (FloatingBasis) beside the fixed payments.
*/

#ifndef selvarant_twofactorswaptionengine_hpp
#define selvarant_twofactorswaptionengine_hpp

#include <selvarant/engines/floatingbasis.hpp>
#include <selvarant/models/shortrate/twofactoraffinemodel.hpp>
#include <selvarant/time/datetimes.hpp>
#include <ql/instruments/swaption.hpp>
#include <ql/pricingengines/genericmodelengine.hpp>

namespace QuantLib {

    class TwoFactorSwaptionEngine
    : public GenericModelEngine<TwoFactorAffineModel, Swaption::arguments, Instrument::results> {
      public:
        TwoFactorSwaptionEngine(const boost::shared_ptr<TwoFactorAffineModel>& model,
                                const Handle<YieldTermStructure>& termStructure,
                                Real range,
                                Size intervals);
        //! the model's accurate swaption value, integrated as wide and fine as the swaption needs
        TwoFactorSwaptionEngine(const boost::shared_ptr<TwoFactorAffineModel>& model,
                                const Handle<YieldTermStructure>& termStructure);
        void calculate() const override;

      private:
        Spread spreadCorrection() const;
        /* the swap's payments as the model takes them, taken again only where the fixed rate, the
           nominal, a date's time or a basis bond moved: a calibration prices one swap hundreds of times */
        void takePayments(Rate fixedRate) const;
        Real range_;
        Size intervals_;
        Handle<YieldTermStructure> termStructure_;
        DateTimes times_, bondTimes_;
        mutable FloatingBasis basis_;
        // what the payments were taken from, then the payments per unit of the bond to the start
        mutable Rate fixedRate_ = Null<Rate>();
        mutable Real nominal_ = Null<Real>();
        mutable std::vector<Time> fixedTimes_, takenBondTimes_;
        mutable std::vector<Real> bondAmounts_;
        mutable Real atStart_ = 1.0;
        mutable std::vector<Time> payTimes_;
        mutable std::vector<Real> coupons_;
    };

}

#endif
