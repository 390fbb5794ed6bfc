/*
 A swaption helper's error read off its engine directly, without setting
 the swaption's arguments up again at each pricing.
*/

#ifndef selvarant_directpricing_hpp
#define selvarant_directpricing_hpp

#include <selvarant/calibrator/impliedvolatilityerror.hpp>
#include <ql/instrument.hpp>
#include <ql/models/shortrate/calibrationhelpers/swaptionhelper.hpp>
#include <boost/shared_ptr.hpp>

namespace QuantLib {

    namespace detail {

        /* A swaption helper, priced by its engine on its swaption's
           arguments set up once: the swaption, priced through the helper,
           sets them up again at each pricing and forecasts every floating
           fixing anew, more work than an analytic engine's value. The error
           is the helper's own at that value, a price's or an implied
           volatility's (ImpliedVolatilityError); the build with shadow
           checks compares the two at every pricing. Only QuantLib's own
           helper is taken: a class derived from it may price or measure
           otherwise. */
        class DirectPricing {
          public:
            //! null for another helper, an error of another kind or an engine another helper prices with
            static boost::shared_ptr<DirectPricing> of(const boost::shared_ptr<CalibrationHelper>& helper,
                                                       bool sharedEngine, Real errorAtZero);
            Real error() const;

          private:
            enum Measure { Relative, Absolute, Implied };
            DirectPricing(boost::shared_ptr<SwaptionHelper> helper, boost::shared_ptr<PricingEngine> engine,
                          const Instrument::results& results, Real market, Measure measure,
                          boost::shared_ptr<ImpliedVolatilityError> implied)
            : helper_(std::move(helper)), engine_(std::move(engine)), results_(results), market_(market),
              measure_(measure), implied_(std::move(implied)) {}
            //! the helper's error at a model price
            Real errorAt(Real price) const;
            //! whether an error is the helper's own at the same price
            bool agrees(Real error, Real helpers) const;

            boost::shared_ptr<SwaptionHelper> helper_;
            boost::shared_ptr<PricingEngine> engine_;
            const Instrument::results& results_;
            // the helper's market value, which its arguments are set up for once
            Real market_;
            Measure measure_;
            boost::shared_ptr<ImpliedVolatilityError> implied_;
        };

    }

}

#endif
