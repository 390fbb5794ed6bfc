/*
 * Starts the rate at the curve's instantaneous forward at time 0 and refuses parameters that are
 * negative there; later times are not checked.
 */
#include <selvarant/processes/bk1factorprocess.hpp>

namespace QuantLib {

    BK1FactorProcess::BK1FactorProcess(const Handle<YieldTermStructure>& h,
                                       const Parameter& a,
                                       const Parameter& sigma)
    : x0_(h->forwardRate(0.0, 0.0, Continuous, NoFrequency, false).rate()), h_(h), a_(a),
      sigma_(sigma) {
        QL_REQUIRE(a_(0.0) >= 0.0, "negative a given");
        QL_REQUIRE(sigma_(0.0) >= 0.0, "negative sigma given");
    }

}
