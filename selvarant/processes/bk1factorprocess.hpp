/*
 The process of the Black-Karasinski model: a log-normal short rate
 started at today's instantaneous forward. The model steps its log-rate
 from per-grid constants; this process has no discretisation of its own.
*/

#ifndef selvarant_bk1factorprocess_hpp
#define selvarant_bk1factorprocess_hpp

#include <selvarant/processes/fittedshortrateprocess.hpp>

namespace QuantLib {

    class BK1FactorProcess : public FittedShortRateProcess {
      public:
        BK1FactorProcess(const Handle<YieldTermStructure>& h,
                         const Parameter& a,
                         const Parameter& sigma)
        : FittedShortRateProcess(h, a, sigma) {}

        Real drift(Time, Real) const override { return 0.0; }
        Real diffusion(Time t, Real x) const override { return sigma_(t) * x; }
    };

}

#endif
