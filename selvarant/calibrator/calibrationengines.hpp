/*
 The engines the calibrator gives its helpers beside the models' own:
 QuantLib's tree engine on one thread, and a fixed price that reads a
 helper's error at it; and the engine a helper or an instrument holds.
*/

#ifndef selvarant_calibrationengines_hpp
#define selvarant_calibrationengines_hpp

#include <selvarant/utilities/singlethreaded.hpp>
#include <ql/instruments/swaption.hpp>
#include <ql/pricingengines/swaption/treeswaptionengine.hpp>
#include <boost/shared_ptr.hpp>

namespace QuantLib {

    namespace detail {

        //! QuantLib's tree engine, stepping its lattice back on the calling thread alone
        class OneThreadTreeSwaptionEngine : public TreeSwaptionEngine {
          public:
            using TreeSwaptionEngine::TreeSwaptionEngine;
            void calculate() const override {
                const SingleThreaded oneThread;
                TreeSwaptionEngine::calculate();
            }
        };

        //! a price for every swaption: a helper's error at that model price
        class FixedPriceEngine : public GenericEngine<Swaption::arguments, Instrument::results> {
          public:
            explicit FixedPriceEngine(Real price) : price_(price) {}
            void calculate() const override { results_.value = price_; }

          private:
            Real price_;
        };

        //! the engine a helper or an instrument prices with, which QuantLib keeps to its class
        template <class Holder>
        struct EngineOf : Holder {
            static boost::shared_ptr<PricingEngine> get(const Holder& holder) {
                return holder.*(&EngineOf::engine_);
            }
        };

    }

}

#endif
