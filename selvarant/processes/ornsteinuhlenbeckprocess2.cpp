/*
 * Describes a factor pulled towards a constant level, with speed and volatility that may change
 * over time. drift and diffusion read the parameters at one instant. expectation and variance
 * instead cover a whole step through pieces_.step, which yields the decay factor first and the
 * variance second, and stdDeviation is the root of that variance.
 */
#include <selvarant/processes/ornsteinuhlenbeckprocess2.hpp>
#include <cmath>

namespace QuantLib {

    namespace {
        bool nonNegativeSomewhere(const Parameter& p) { return p(0.0) >= 0.0 || p(200.0) >= 0.0; }
    }

    OrnsteinUhlenbeckProcess2::OrnsteinUhlenbeckProcess2(const Parameter& speed,
                                                         const Parameter& volatility,
                                                         Real x0,
                                                         Real level)
    : x0_(x0), level_(level), speed_(speed), volatility_(volatility),
      pieces_(speed, volatility, "speed", "volatility") {
        QL_REQUIRE(nonNegativeSomewhere(speed_), "negative speed given");
        QL_REQUIRE(nonNegativeSomewhere(volatility_), "negative volatility given");
    }

    Real OrnsteinUhlenbeckProcess2::drift(Time t, Real x) const { return speed_(t) * (level_ - x); }

    Real OrnsteinUhlenbeckProcess2::diffusion(Time t, Real) const { return volatility_(t); }

    Real OrnsteinUhlenbeckProcess2::expectation(Time t0, Real x0, Time dt) const {
        // Only the distance from the level decays: from 0.05 with level 0.03 and a factor of 0.9,
        // the mean is 0.048.
        return level_ + (x0 - level_) * pieces_.step(speed_, volatility_, t0, t0 + dt).first;
    }

    Real OrnsteinUhlenbeckProcess2::stdDeviation(Time t0, Real x0, Time dt) const {
        return std::sqrt(variance(t0, x0, dt));
    }

    Real OrnsteinUhlenbeckProcess2::variance(Time t0, Real, Time dt) const {
        return pieces_.step(speed_, volatility_, t0, t0 + dt).second;
    }

}
