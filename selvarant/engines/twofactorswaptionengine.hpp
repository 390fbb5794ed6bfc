/*
 European swaptions on a two-factor affine short-rate model, priced by the
 model's swaption integral (over a given range and intervals, or as wide and fine
 as the swaption needs); a spread on the floating leg is moved into the
 fixed rate, which the model does not see otherwise, and its basis where
 it forwards on another curve than the swap is discounted on onto the
 fixed leg's payments (FloatingBasis).
*/

#ifndef selvarant_twofactorswaptionengine_hpp
#define selvarant_twofactorswaptionengine_hpp

#include <selvarant/engines/floatingbasis.hpp>
#include <selvarant/models/shortrate/twofactoraffinemodel.hpp>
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
        Real range_;
        Size intervals_;
        Handle<YieldTermStructure> termStructure_;
        DateTimes times_;
        mutable FloatingBasis basis_;
    };

}

#endif
