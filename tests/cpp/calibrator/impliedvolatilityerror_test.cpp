#include "../processes/modelfixtures.hpp"
#include <selvarant/calibrator/calibrationengines.hpp>
#include <selvarant/calibrator/clips.hpp>
#include <selvarant/calibrator/directpricing.hpp>
#include <selvarant/calibrator/impliedvolatilityerror.hpp>
#include <ql/indexes/ibor/euribor.hpp>
#include <ql/models/shortrate/onefactormodels/hullwhite.hpp>
#include <ql/pricingengines/swaption/jamshidianswaptionengine.hpp>
#include <ql/quotes/simplequote.hpp>
#include <ql/settings.hpp>
#include <ql/time/daycounters/actual360.hpp>
#include <ql/time/daycounters/thirty360.hpp>
#include <cmath>

using namespace QuantLib;
using namespace selvarant_test;

namespace {

    //! a swaption helper of another class, which may price or measure otherwise
    class DerivedHelper : public SwaptionHelper {
      public:
        using SwaptionHelper::SwaptionHelper;
    };

    struct Case {
        const char* name;
        Rate curve;
        VolatilityType type;
        Real shift;
        Volatility quote;
        Spread moneyness;  // the strike less the forward; Null at the money
    };

    // the helpers' swaptions are out of the money by construction: a receiver below the forward, a payer above
    const Case cases[] = {
        {"lognormal at the money", 0.03, ShiftedLognormal, 0.0, 0.20, Null<Spread>()},
        {"lognormal receiver", 0.03, ShiftedLognormal, 0.0, 0.20, -0.01},
        {"lognormal payer", 0.03, ShiftedLognormal, 0.0, 0.20, 0.01},
        {"lognormal far payer", 0.03, ShiftedLognormal, 0.0, 0.35, 0.04},
        {"shifted at the money on a negative curve", -0.005, ShiftedLognormal, 0.03, 0.15, Null<Spread>()},
        {"shifted receiver on a negative curve", -0.005, ShiftedLognormal, 0.03, 0.15, -0.01},
        {"shifted payer on a negative curve", -0.005, ShiftedLognormal, 0.03, 0.15, 0.015},
        {"normal at the money", 0.03, Normal, 0.0, 0.008, Null<Spread>()},
        {"normal receiver", 0.03, Normal, 0.0, 0.008, -0.01},
        {"normal payer on a negative curve", -0.005, Normal, 0.0, 0.006, 0.01},
        {"normal far receiver on a negative curve", -0.005, Normal, 0.0, 0.006, -0.03},
    };

    struct Helpers {
        explicit Helpers(const Case& c)
        : saved(Settings::instance().evaluationDate()), curve(flatCurve(c.curve)),
          index(boost::make_shared<Euribor6M>(curve)) {
            Settings::instance().evaluationDate() = today();
        }
        ~Helpers() { Settings::instance().evaluationDate() = saved; }

        template <class Helper = SwaptionHelper>
        boost::shared_ptr<Helper> make(const Case& c, Size expiry) const {
            Real strike = Null<Real>();
            if (c.moneyness != Null<Spread>())
                strike = make<>({c.name, c.curve, c.type, c.shift, c.quote, Null<Spread>()}, expiry)
                             ->underlyingSwap()->fairRate() + c.moneyness;
            return boost::make_shared<Helper>(
                expiry * Years, (10 - expiry) * Years, Handle<Quote>(boost::make_shared<SimpleQuote>(c.quote)), index,
                1 * Years, Thirty360(Thirty360::BondBasis), Actual360(), curve,
                BlackCalibrationHelper::ImpliedVolError, strike, 1.0, c.type, c.shift);
        }

        Date saved;
        Handle<YieldTermStructure> curve;
        boost::shared_ptr<IborIndex> index;
    };

    //! the helper's own error at a model price
    Real helpersError(SwaptionHelper& helper, Real price) {
        const auto engine = detail::EngineOf<BlackCalibrationHelper>::get(helper);
        helper.setPricingEngine(boost::make_shared<detail::FixedPriceEngine>(price));
        const Real error = helper.calibrationError();
        helper.setPricingEngine(engine);
        return error;
    }

}

/* The implied-volatility error at a model price is the helper's own, by its
   Black or Bachelier pricing and QuantLib's solve, to the solve's accuracy:
   at prices clipped below (0, under and at the least volatility's price),
   inside (across the volatility range) and clipped above. */
TEST(ImpliedVolatilityError, IsTheHelpersOwnAtEveryPrice) {
    for (const Case& c : cases) {
        const Helpers helpers(c);
        for (const Size expiry : {1, 5, 9}) {
            const auto helper = helpers.make(c, expiry);
            const auto implied = detail::ImpliedVolatilityError::of(*helper);
            ASSERT_TRUE(implied) << c.name;
            const Volatility least = c.type == Normal ? 0.00005 : 0.001, most = c.type == Normal ? 0.5 : 10.0;
            std::vector<Real> prices = {0.0, 0.5 * helper->blackPrice(least), helper->blackPrice(least)};
            for (Size k = 1; k < 12; ++k)
                prices.push_back(helper->blackPrice(least * std::pow(most / least, k / 12.0)));
            prices.push_back(helper->blackPrice(most));
            prices.push_back(2.0 * helper->blackPrice(most));
            for (const Real price : prices)
                EXPECT_NEAR((*implied)(price), helpersError(*helper, price), detail::ImpliedVolatilityError::tolerance)
                    << c.name << ", " << expiry << " years, price " << price;
            EXPECT_EQ((*implied)(0.0), least - c.quote) << c.name;
            EXPECT_EQ((*implied)(2.0 * helper->blackPrice(most)), most - c.quote) << c.name;
        }
    }
}

/* A calibration prices QuantLib's own helper on its engine directly, each
   error the helper's at the model's value, and a helper of a derived class
   through the helper, whose pricing or error may differ. */
TEST(ImpliedVolatilityError, PricesOnlyQuantLibsHelperDirectly) {
    for (const Case& c : cases) {
        const Helpers helpers(c);
        const auto model = boost::make_shared<HullWhite>(helpers.curve, 0.05, c.type == Normal ? 0.006 : 0.01);
        const auto engine = boost::make_shared<JamshidianSwaptionEngine>(model);
        std::vector<boost::shared_ptr<CalibrationHelper> > plain, derived;
        for (const Size expiry : {1, 5, 9}) {
            plain.push_back(helpers.make(c, expiry));
            derived.push_back(helpers.make<DerivedHelper>(c, expiry));
        }
        for (const auto& set : {plain, derived})
            for (const auto& h : set)
                boost::dynamic_pointer_cast<SwaptionHelper>(h)->setPricingEngine(engine);
        const detail::Clips clips(plain), derivedClips(derived);
        for (Size i = 0; i < plain.size(); ++i) {
            EXPECT_FALSE(detail::DirectPricing::of(derived[i], false, derivedClips.floor(i))) << c.name;
            const auto direct = detail::DirectPricing::of(plain[i], false, clips.floor(i));
            ASSERT_TRUE(direct) << c.name;
            for (const Real speed : {0.01, 0.05, 0.3}) {
                model->setParams(Array({speed, c.type == Normal ? 0.006 : 0.01}));
                EXPECT_NEAR(direct->error(), plain[i]->calibrationError(), detail::ImpliedVolatilityError::tolerance)
                    << c.name << ", helper " << i << ", speed " << speed;
            }
        }
    }
}
