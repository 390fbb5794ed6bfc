/*
 Base of the one-factor short-rate processes fitted to a yield curve: the
 rate starts at today's instantaneous forward, and the mean-reversion speed
 a and the volatility sigma are (possibly time-dependent) parameters.
*/

#ifndef selvarant_fittedshortrateprocess_hpp
#define selvarant_fittedshortrateprocess_hpp

#include <ql/handle.hpp>
#include <ql/models/parameter.hpp>
#include <ql/stochasticprocess.hpp>
#include <ql/termstructures/yieldtermstructure.hpp>

namespace QuantLib {

    class FittedShortRateProcess : public StochasticProcess1D {
      public:
        Real x0() const override { return x0_; }
        Real a(Time t) const { return a_(t); }
        Real sigma(Time t) const { return sigma_(t); }
        //! whether a process takes these parameters: neither negative at time 0
        static bool admits(const Parameter& a, const Parameter& sigma) {
            return a(0.0) >= 0.0 && sigma(0.0) >= 0.0;
        }

      protected:
        FittedShortRateProcess(const Handle<YieldTermStructure>& h,
                               const Parameter& a,
                               const Parameter& sigma);
        //! the curve's instantaneous forward at t
        Real forward(Time t) const;

        Handle<YieldTermStructure> h_;
        Parameter a_, sigma_;

      private:
        Real x0_;
    };

}

#endif
