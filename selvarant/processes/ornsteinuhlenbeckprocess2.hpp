/*
 Ornstein-Uhlenbeck process with time-dependent speed and volatility, each
 taken at the start of the interval a formula covers:
 dx = speed(t) (level - x) dt + volatility(t) dW.
*/

#ifndef selvarant_ornsteinuhlenbeckprocess2_hpp
#define selvarant_ornsteinuhlenbeckprocess2_hpp

#include <ql/models/parameter.hpp>
#include <ql/stochasticprocess.hpp>
#include <cmath>

namespace QuantLib {

    /*! Variance over dt of an Ornstein-Uhlenbeck process with the given
        speed and volatility; below a speed of sqrt(eps) that of dW. */
    inline Real ornsteinUhlenbeckVariance(Real speed, Real volatility, Time dt) {
        if (speed < std::sqrt(QL_EPSILON))
            return volatility * volatility * dt;
        return volatility * (0.5 * volatility) / speed * (1.0 - std::exp(-2.0 * speed * dt));
    }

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
    };

}

#endif
