/*
 Ornstein-Uhlenbeck process with time-dependent speed and volatility:
 dx = speed(t) (level - x) dt + volatility(t) dW. Its moments over an
 interval integrate both over their pieces inside it, so they are exact
 for piecewise-constant parameters (a tree built on it follows them).
*/

#ifndef selvarant_ornsteinuhlenbeckprocess2_hpp
#define selvarant_ornsteinuhlenbeckprocess2_hpp

#include <selvarant/models/shortrate/hullwhitepieces.hpp>
#include <ql/models/parameter.hpp>
#include <ql/stochasticprocess.hpp>

namespace QuantLib {

    class OrnsteinUhlenbeckProcess2 : public StochasticProcess1D {
      public:
        /*! A parameter must be non-negative at time 0 or at time 200; a
            speed negative only early on is accepted. */
        OrnsteinUhlenbeckProcess2(const Parameter& speed,
                                  const Parameter& volatility,
                                  Real x0 = 0.0,
                                  Real level = 0.0);

        Real x0() const override { return x0_; }
        Real drift(Time t, Real x) const override;
        Real diffusion(Time t, Real x) const override;
        Real expectation(Time t0, Real x0, Time dt) const override;
        Real stdDeviation(Time t0, Real x0, Time dt) const override;
        Real variance(Time t0, Real x0, Time dt) const override;

      private:
        Real x0_, level_;
        Parameter speed_, volatility_;
        HullWhitePieces pieces_;
    };

}

#endif
