#include <selvarant/engines/twofactorswaptionengine.hpp>
#include <ql/pricingengines/swap/discountingswapengine.hpp>
#include <boost/make_shared.hpp>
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

    TwoFactorSwaptionEngine::TwoFactorSwaptionEngine(
        const boost::shared_ptr<TwoFactorAffineModel>& model,
        const Handle<YieldTermStructure>& termStructure)
    : TwoFactorSwaptionEngine(model, termStructure, Null<Real>(), 0) {}

    /* the floating leg's spread as a fixed rate; the swap is priced for it only where there is one (a
       calibration prices its swaptions hundreds of times, every one without) */
    Spread TwoFactorSwaptionEngine::spreadCorrection() const {
        if (arguments_.swap->spread() == 0.0)
            return 0.0;
        VanillaSwap swap = *arguments_.swap;
        swap.setPricingEngine(boost::make_shared<DiscountingSwapEngine>(termStructure_, false));
        return swap.spread() * std::fabs(swap.floatingLegBPS() / swap.fixedLegBPS());
    }

    void TwoFactorSwaptionEngine::calculate() const {
        QL_REQUIRE(arguments_.settlementType == Settlement::Physical,
                   "cash-settled swaptions not priced with G2 engine");
        QL_REQUIRE(!model_.empty(), "no model specified");
        QL_REQUIRE(arguments_.swap, "swaption without an underlying swap");
        const Rate fixedRate = arguments_.swap->fixedRate() - spreadCorrection();
        const std::vector<Real>& basis = basis_.onFixedLeg(arguments_);
        results_.value = range_ == Null<Real>()
                             ? model_->swaption(arguments_, fixedRate, basis, times_)
                             : model_->swaption(arguments_, fixedRate, basis, range_, intervals_, times_);
    }

}
