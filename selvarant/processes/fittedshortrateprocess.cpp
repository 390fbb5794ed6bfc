/*
 * Reads the starting rate off the curve once, at construction, and refuses parameters that are
 * negative at time 0.
 */
#include <selvarant/processes/fittedshortrateprocess.hpp>

namespace QuantLib {

    FittedShortRateProcess::FittedShortRateProcess(const Handle<YieldTermStructure>& h,
                                                   const Parameter& a,
                                                   const Parameter& sigma)
    : h_(h), a_(a), sigma_(sigma), x0_(forward(0.0)) {
        QL_REQUIRE(a_(0.0) >= 0.0, "negative a given");
        QL_REQUIRE(sigma_(0.0) >= 0.0, "negative sigma given");
    }

    // Equal start and end times make QuantLib return the instantaneous rate.
    Real FittedShortRateProcess::forward(Time t) const {
        return h_->forwardRate(t, t, Continuous, NoFrequency, false).rate();
    }

}
