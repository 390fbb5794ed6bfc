#include <selvarant/calibrator/calibrationengines.hpp>
#include <selvarant/engines/affineswaptionengine.hpp>
#include <selvarant/engines/twofactorswaptionengine.hpp>
#include <selvarant/processes/model/bk1fmodel.hpp>
#include <selvarant/processes/model/cir1fmodel.hpp>
#include <selvarant/processes/model/g2extmodel.hpp>
#include <selvarant/processes/model/hullwhite1fmodel.hpp>
#include <selvarant/processes/model/vasicek1fmodel.hpp>
#include <ql/cashflows/iborcoupon.hpp>
#include <ql/exercise.hpp>
#include <ql/indexes/ibor/euribor.hpp>
#include <ql/instruments/makevanillaswap.hpp>
#include <ql/quotes/simplequote.hpp>
#include <ql/settings.hpp>
#include <ql/termstructures/yield/zerocurve.hpp>
#include <ql/termstructures/yield/zerospreadedtermstructure.hpp>
#include <ql/time/daycounters/actual365fixed.hpp>
#include <gtest/gtest.h>
#include <functional>

using namespace QuantLib;

namespace {

    struct TwoCurveMarket {
        TwoCurveMarket() : saved(Settings::instance().evaluationDate()) {
            Settings::instance().evaluationDate() = today;
        }
        ~TwoCurveMarket() { Settings::instance().evaluationDate() = saved; }

        Date saved, today = Date(15, January, 2024);
        boost::shared_ptr<YieldTermStructure> ois = [this] {
            std::vector<Date> dates;
            for (Integer y : {0, 1, 2, 5, 10, 30})
                dates.push_back(today + y * Years);
            return boost::make_shared<ZeroCurve>(dates, std::vector<Rate>{0.030, 0.031, 0.032, 0.034, 0.036, 0.037},
                                                 Actual365Fixed());
        }();
        Handle<YieldTermStructure> discount{ois};

        //! a 10-year swap on a Euribor 6M forwarding basis above the discount curve, from its expiry's spot
        boost::shared_ptr<VanillaSwap> swap(Spread basis, Integer expiry, Rate strike, Swap::Type type) const {
            const Handle<YieldTermStructure> forwarding(boost::make_shared<ZeroSpreadedTermStructure>(
                discount, Handle<Quote>(boost::make_shared<SimpleQuote>(basis))));
            const auto index = boost::make_shared<Euribor6M>(forwarding);
            // the fixed leg accrued over the curve's times, as G2's swaption takes it
            return MakeVanillaSwap((10 - expiry) * Years, index, strike, expiry * Years)
                .withType(type)
                .withFixedLegDayCount(Actual365Fixed())
                .withDiscountingTermStructure(discount);
        }
    };

    /* the forward swap on a model's bonds P: each floating coupon pays its accrual times its forward, the
       forwarding curve's over its fixing period at the model's bonds, beta P(s) / P(e), at its payment */
    Real forwardSwap(const VanillaSwap& swap, const YieldTermStructure& discount,
                     const std::function<DiscountFactor(const Date&)>& P) {
        const YieldTermStructure& forwarding = **swap.iborIndex()->forwardingTermStructure();
        Real floating = 0.0, fixed = 0.0;
        for (const auto& c : swap.floatingLeg()) {
            const auto coupon = boost::dynamic_pointer_cast<IborCoupon>(c);
            const Date &s = coupon->accrualStartDate(), &e = coupon->accrualEndDate();
            const Real beta =
                forwarding.discount(s) / forwarding.discount(e) / (discount.discount(s) / discount.discount(e));
            const Time span = coupon->index()->dayCounter().yearFraction(s, e);
            floating +=
                coupon->nominal() * coupon->accrualPeriod() * (beta * P(s) / P(e) - 1.0) / span * P(coupon->date());
        }
        for (const auto& c : swap.fixedLeg())
            fixed += c->amount() * P(c->date());
        return (swap.type() == Swap::Payer ? 1.0 : -1.0) * (floating - fixed);
    }

}

/* A payer less a receiver at one strike is the forward swap: on every model, at strikes in and out of the money,
   on a 6M curve above OIS and below it, the swap's floating leg on its own curve at the model's bonds (the
   helpers' curve for a model fitting it, its own bonds for Vasicek and CIR). The tree's parity misses by its
   own discretisation, as much with the basis as without it (8e-5 of the notional); without the basis every
   model would miss by the basis's value, a hundredth of the notional. */
TEST(SwaptionEngines, PriceTheBasisOfAFloatingLegForwardingOnAnotherCurve) {
    const TwoCurveMarket market;
    const auto hw = boost::make_shared<HullWhite1Factor_Model>(
        "HW", market.ois, ConstantParameter(0.03, NoConstraint()), ConstantParameter(0.009, NoConstraint()));
    const auto vasicek = boost::make_shared<Vasicek1F_Model>("V", 0.03, 0.1, 0.04, 0.01);
    const auto cir = boost::make_shared<CIR1F_Model>("C", 0.03, 0.2, 0.04, 0.05);
    const auto g2 = boost::make_shared<G2Ext_Model>("G2", market.ois, 0.05, 0.007, 0.3, 0.009, -0.6);
    const auto bk = boost::make_shared<BK1F_Model>("BK", market.ois, ConstantParameter(0.05, NoConstraint()),
                                                   ConstantParameter(0.25, NoConstraint()));
    const Handle<YieldTermStructure> own(vasicek->model_yieldcurve()), cirOwn(cir->model_yieldcurve());
    // the engines read a model's own bonds exactly, its curve interpolates them
    const auto onCurve = [&](const Date& d) { return market.ois->discount(d); };
    const auto bondsOf = [&](const boost::shared_ptr<OneFactorAffineModelExt>& model) {
        return [&market, model](const Date& d) {
            return model->bondToday(Actual365Fixed().yearFraction(market.today, d));
        };
    };
    struct Case {
        const char* model;
        boost::shared_ptr<PricingEngine> engine;
        std::function<DiscountFactor(const Date&)> bonds;
        Real tolerance;
    };
    const Case cases[] = {
        {"HW", boost::make_shared<AffineSwaptionEngine>(hw, market.discount), onCurve, 1e-8},
        {"V", boost::make_shared<AffineSwaptionEngine>(vasicek, own), bondsOf(vasicek), 1e-8},
        {"CIR", boost::make_shared<AffineSwaptionEngine>(cir, cirOwn), bondsOf(cir), 1e-8},
        {"G2", boost::make_shared<TwoFactorSwaptionEngine>(g2, market.discount), onCurve, 1e-8},
        {"BK", boost::make_shared<detail::OneThreadTreeSwaptionEngine>(bk, 400), onCurve, 1e-4},
    };
    // payer less receiver less the forward swap
    const auto parityGap = [&](const Case& c, Spread basis, Integer expiry, Rate strike) {
        Real values[2];
        for (Swap::Type type : {Swap::Payer, Swap::Receiver}) {
            const auto swap = market.swap(basis, expiry, strike, type);
            Swaption swaption(swap, boost::make_shared<EuropeanExercise>(
                                        boost::dynamic_pointer_cast<IborCoupon>(swap->floatingLeg()[0])->fixingDate()));
            swaption.setPricingEngine(c.engine);
            values[type == Swap::Payer ? 0 : 1] = swaption.NPV();
        }
        return values[0] - values[1] - forwardSwap(*market.swap(basis, expiry, strike, Swap::Payer),
                                                   **market.discount, c.bonds);
    };
    for (const Case& c : cases)
        for (Spread basis : {0.003, -0.002})
            for (Integer expiry : {1, 5, 9})
                for (Spread moneyness : {-0.01, 0.0, 0.01}) {
                    const Rate strike = market.swap(basis, expiry, 0.03, Swap::Payer)->fairRate() + moneyness;
                    EXPECT_NEAR(parityGap(c, basis, expiry, strike), 0.0, c.tolerance)
                        << c.model << " basis " << basis << " expiry " << expiry << " moneyness " << moneyness;
                }
}
