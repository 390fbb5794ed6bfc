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

    void TwoFactorSwaptionEngine::calculate() const {
        QL_REQUIRE(arguments_.settlementType == Settlement::Physical,
                   "cash-settled swaptions not priced with G2 engine");
        QL_REQUIRE(!model_.empty(), "no model specified");
        QL_REQUIRE(arguments_.swap, "swaption without an underlying swap");
        VanillaSwap swap = *arguments_.swap;
        swap.setPricingEngine(boost::make_shared<DiscountingSwapEngine>(termStructure_, false));
        const Spread correction =
            swap.spread() * std::fabs(swap.floatingLegBPS() / swap.fixedLegBPS());
        const Rate fixedRate = swap.fixedRate() - correction;
        results_.value = range_ == Null<Real>()
                             ? model_->swaption(arguments_, fixedRate)
                             : model_->swaption(arguments_, fixedRate, range_, intervals_);
    }

}
