/*
 European swaptions on a one-factor affine short-rate model by Jamshidian's
 decomposition: the rate r* at exercise that makes the fixed leg worth par
 turns the swaption into a portfolio of options on zero-coupon bonds,
 priced by the model's closed-form bond options: one on each fixed payment
 and, short, one on the bond to the swap's start, which may follow the
 exercise. Where the leg is worth no more than par at the lowest rate the
 model reaches, the swaption is its forward swap or nothing. A floating
 leg forwarding on another curve than the swap is discounted on adds its
 basis bonds (FloatingBasis) to the decomposition.
*/

#ifndef selvarant_affineswaptionengine_hpp
#define selvarant_affineswaptionengine_hpp

#include <selvarant/engines/floatingbasis.hpp>
#include <selvarant/models/shortrate/onefactoraffinemodels.hpp>
#include <selvarant/time/datetimes.hpp>
#include <ql/instruments/swaption.hpp>
#include <ql/pricingengines/genericmodelengine.hpp>
#include <ql/termstructures/yieldtermstructure.hpp>

namespace QuantLib {

    class AffineSwaptionEngine
    : public GenericModelEngine<OneFactorAffineModelExt, Swaption::arguments, Swaption::results> {
      public:
        //! times are year fractions of the curve's day counter from its reference date
        AffineSwaptionEngine(const boost::shared_ptr<OneFactorAffineModelExt>& model,
                             const Handle<YieldTermStructure>& termStructure);
        void calculate() const override;

      private:
        Handle<YieldTermStructure> termStructure_;
        DateTimes times_, basisTimes_;
        mutable FloatingBasis basis_;
    };

}

#endif
