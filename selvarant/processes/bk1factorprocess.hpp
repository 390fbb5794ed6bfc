/*
 The process of the Black-Karasinski model: a log-normal short rate
 started at today's instantaneous forward. The model steps its log-rate
 from per-grid constants; this process has no discretisation of its own.
*/

#ifndef selvarant_bk1factorprocess_hpp
#define selvarant_bk1factorprocess_hpp

#include <ql/handle.hpp>
#include <ql/models/parameter.hpp>
#include <ql/stochasticprocess.hpp>
#include <ql/termstructures/yieldtermstructure.hpp>

namespace QuantLib {

    class BK1FactorProcess : public StochasticProcess1D {
      public:
        BK1FactorProcess(const Handle<YieldTermStructure>& h,
                         const Parameter& a,
                         const Parameter& sigma);

        Real x0() const override { return x0_; }
        Real drift(Time, Real) const override { return 0.0; }
        Real diffusion(Time t, Real x) const override { return sigma_(t) * x; }

        Real a(Time t) const { return a_(t); }
        Real sigma(Time t) const { return sigma_(t); }

      private:
        Real x0_;
        Handle<YieldTermStructure> h_;
        Parameter a_, sigma_;
    };

}

#endif
