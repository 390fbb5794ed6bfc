/*
 The engine a helper or an instrument holds, which QuantLib keeps to its
 class.
*/

#ifndef selvarant_engineof_hpp
#define selvarant_engineof_hpp

#include <ql/pricingengine.hpp>
#include <boost/shared_ptr.hpp>

namespace QuantLib {

    namespace detail {

        template <class Holder>
        struct EngineOf : Holder {
            static boost::shared_ptr<PricingEngine> get(const Holder& holder) {
                return holder.*(&EngineOf::engine_);
            }
        };

    }

}

#endif
