/*
 A swaption helper's price error read off its engine directly, without
 setting the swaption's arguments up again at each pricing.
*/

#ifndef selvarant_directpricing_hpp
#define selvarant_directpricing_hpp

#include <ql/instrument.hpp>
#include <ql/models/shortrate/calibrationhelpers/swaptionhelper.hpp>
#include <boost/shared_ptr.hpp>

namespace QuantLib {

    namespace detail {

        /* A swaption helper measuring a price's error, priced by its engine
           on its swaption's arguments set up once: the swaption, priced
           through the helper, sets them up again at each pricing and
           forecasts every floating fixing anew, more work than an analytic
           engine's value. The error is the helper's own at that value (the
           build with shadow checks compares the two at every pricing). */
        class DirectPricing {
          public:
            //! null for another helper, an implied volatility's error or an engine another helper prices with
            static boost::shared_ptr<DirectPricing> of(const boost::shared_ptr<CalibrationHelper>& helper,
                                                       bool sharedEngine, Real errorAtZero);
            Real error() const;

          private:
            DirectPricing(boost::shared_ptr<SwaptionHelper> helper, boost::shared_ptr<PricingEngine> engine,
                          const Instrument::results& results, bool relative)
            : helper_(std::move(helper)), engine_(std::move(engine)), results_(results), relative_(relative) {}
            boost::shared_ptr<SwaptionHelper> helper_;
            boost::shared_ptr<PricingEngine> engine_;
            const Instrument::results& results_;
            bool relative_;
        };

    }

}

#endif
