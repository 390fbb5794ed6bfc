#include <selvarant/calibrator/directpricing.hpp>
#include <selvarant/calibrator/calibrationengines.hpp>
#include <boost/make_shared.hpp>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace QuantLib {

    namespace detail {

        boost::shared_ptr<DirectPricing> DirectPricing::of(const boost::shared_ptr<CalibrationHelper>& helper,
                                                           bool sharedEngine, Real errorAtZero) {
            const auto swaption = boost::dynamic_pointer_cast<SwaptionHelper>(helper);
            if (!swaption || sharedEngine || errorAtZero == Null<Real>())
                return {};
            const auto engine = EngineOf<BlackCalibrationHelper>::get(*swaption);
            const Real market = swaption->marketValue();
            if (!engine || !(market > 0.0 && market < QL_MAX_REAL) || swaption->swaption()->isExpired())
                return {};
            const auto arguments = dynamic_cast<Swaption::arguments*>(engine->getArguments());
            const auto results = dynamic_cast<const Instrument::results*>(engine->getResults());
            if (!arguments || !results)
                return {};
            /* which error the helper measures, QuantLib keeping it to its class: its errors at a price of
               0 (as the clips found it) and at twice its market value; an implied volatility's differs at
               0 already, and is not solved for again */
            bool relative = true, absolute = true;
            const auto measure = [&](Real price, Real error) {
                relative = relative && error == std::fabs(market - price) / market;
                absolute = absolute && error == market - price;
            };
            measure(0.0, errorAtZero);
            if (!relative && !absolute)
                return {};
            try {
                swaption->setPricingEngine(boost::make_shared<FixedPriceEngine>(2.0 * market));
                measure(2.0 * market, swaption->calibrationError());
            } catch (std::exception&) {
                relative = absolute = false;
            }
            swaption->setPricingEngine(engine);
            if (relative == absolute)
                return {};
            swaption->swaption()->setupArguments(arguments);
            arguments->validate();
            return boost::shared_ptr<DirectPricing>(new DirectPricing(swaption, engine, *results, relative));
        }

        Real DirectPricing::error() const {
            engine_->reset();
            engine_->calculate();
            const Real market = helper_->marketValue(), error = relative_
                                                                   ? std::fabs(market - results_.value) / market
                                                                   : market - results_.value;
#ifdef SELVARANT_SHADOW_CHECKS
            const Real through = helper_->calibrationError();
            if (!(through == error || (std::isnan(through) && std::isnan(error)))) {
                std::fprintf(stderr, "calibration: a direct pricing's error %.17g is not the helper's %.17g\n",
                             error, through);
                std::abort();
            }
#endif
            return error;
        }

    }

}
