/*
 * Computes a swaption helper's error by running its engine directly. of() decides once whether
 * this can stand in for the helper: it reads the helper's errors at a few fixed prices, fills the
 * engine's arguments, and returns an object only if one of three error formulas reproduces all the
 * readings. error() then reruns the engine on those same arguments, so no other instrument may set
 * them up in between. An empty pointer tells the caller to price through the helper itself.
 */
#include <selvarant/calibrator/directpricing.hpp>
#include <selvarant/calibrator/calibrationengines.hpp>
#include <boost/make_shared.hpp>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <typeinfo>
#include <utility>

namespace QuantLib {

    namespace detail {

        boost::shared_ptr<DirectPricing> DirectPricing::of(const boost::shared_ptr<CalibrationHelper>& helper,
                                                           bool sharedEngine, Real errorAtZero) {
            const auto swaption = boost::dynamic_pointer_cast<SwaptionHelper>(helper);
            // An engine has a single set of arguments, which another helper sharing it would
            // overwrite.
            if (!swaption || typeid(*swaption) != typeid(SwaptionHelper) || sharedEngine ||
                errorAtZero == Null<Real>())
                return {};
            const auto engine = EngineOf<BlackCalibrationHelper>::get(*swaption);
            const Real market = swaption->marketValue();
            // The relative error divides by the market value, so it must be positive and finite;
            // written as a negation, the test turns away a NaN too.
            if (!engine || !(market > 0.0 && market < QL_MAX_REAL) || swaption->swaption()->isExpired())
                return {};
            const auto arguments = dynamic_cast<Swaption::arguments*>(engine->getArguments());
            const auto results = dynamic_cast<const Instrument::results*>(engine->getResults());
            if (!arguments || !results)
                return {};
            /* which error the helper measures, QuantLib keeping it to its class: the one that is the helper's
               at a price of 0 (as the clips found it) and at twice its market value, and an implied
               volatility's at half its market value too, a second solve */
            std::array<std::pair<Real, Real>, 3> probes = {{{0.0, errorAtZero}}};
            Size probed = 1;
            const auto probe = [&](Real price) {
                try {
                    swaption->setPricingEngine(boost::make_shared<FixedPriceEngine>(price));
                    probes[probed] = {price, swaption->calibrationError()};
                    ++probed;
                } catch (std::exception&) {
                    // Discards the readings so far, which makes probe() return false and of() give
                    // up.
                    probed = 0;
                }
                swaption->setPricingEngine(engine);
                return probed > 0;
            };
            // The second price separates the two price errors. With a market value of 0.02, the
            // relative error is 1 at both 0 and 0.04, while the absolute one is 0.02 and then
            // -0.02.
            if (!probe(2.0 * market))
                return {};
            swaption->swaption()->setupArguments(arguments);
            arguments->validate();
            // The implied volatility comes last because it needs a third probe and a solve, which
            // the price errors are spared.
            for (const Measure measure : {Relative, Absolute, Implied}) {
                boost::shared_ptr<ImpliedVolatilityError> implied;
                if (measure == Implied && !(probe(0.5 * market) && (implied = ImpliedVolatilityError::of(*swaption))))
                    return {};
                const boost::shared_ptr<DirectPricing> direct(
                    new DirectPricing(swaption, engine, *results, market, measure, implied));
                try {
                    bool agreed = true;
                    for (Size i = 0; i < probed; ++i)
                        agreed = agreed && direct->agrees(direct->errorAt(probes[i].first), probes[i].second);
                    if (agreed)
                        return direct;
                } catch (std::exception&) {
                    // an implied volatility the solve cannot find: the helper's own path says why
                }
            }
            return {};
        }

        Real DirectPricing::errorAt(Real price) const {
            if (measure_ == Implied)
                return (*implied_)(price);
            return measure_ == Relative ? std::fabs(market_ - price) / market_ : market_ - price;
        }

        bool DirectPricing::agrees(Real error, Real helpers) const {
            // NaN is unequal to itself, so two NaNs are matched explicitly. Only the implied
            // volatility gets a tolerance, as it comes from an iterative solve; price errors must
            // be equal to the last bit.
            return error == helpers || (std::isnan(error) && std::isnan(helpers)) ||
                   (measure_ == Implied && std::fabs(error - helpers) <= ImpliedVolatilityError::tolerance);
        }

        Real DirectPricing::error() const {
            // Clears the results of the previous pricing but leaves the arguments, which were
            // filled once in of().
            engine_->reset();
            engine_->calculate();
            const Real error = errorAt(results_.value);
#ifdef SELVARANT_SHADOW_CHECKS
            const Real through = helper_->calibrationError();
            if (!agrees(error, through)) {
                std::fprintf(stderr, "calibration: a direct pricing's error %.17g is not the helper's %.17g\n",
                             error, through);
                std::abort();
            }
#endif
            return error;
        }

    }

}
