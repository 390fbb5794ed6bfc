#include <selvarant/processes/hullwhite1fprocess.hpp>
#include <selvarant/processes/ornsteinuhlenbeckprocess2.hpp>
#include <cmath>

namespace QuantLib {

    namespace {
        const Real SQRT_EPS = std::sqrt(QL_EPSILON);
    }

    HullWhite1FactorProcess::HullWhite1FactorProcess(const Handle<YieldTermStructure>& h,
                                                     const Parameter& a,
                                                     const Parameter& sigma)
    : x0_(h->forwardRate(0.0, 0.0, Continuous, NoFrequency, false).rate()), h_(h), a_(a),
      sigma_(sigma) {
        QL_REQUIRE(a_(0.0) >= 0.0, "negative a given");
        QL_REQUIRE(sigma_(0.0) >= 0.0, "negative sigma given");
    }

    Real HullWhite1FactorProcess::forward(Time t) const {
        return h_->forwardRate(t, t, Continuous, NoFrequency, false).rate();
    }

    Real HullWhite1FactorProcess::alpha(Time t) const {
        const Real a = a_(t), s = sigma_(t);
        const Real g = a > QL_EPSILON ? s / a * (1.0 - std::exp(-a * t)) : s * t;
        return forward(t) + 0.5 * g * g;
    }

    Real HullWhite1FactorProcess::drift(Time t, Real x) const {
        const Real a = a_(t), s = sigma_(t);
        const Real f = forward(t);
        const Real slope = (forward(t + 0.0001) - f) / 0.0001;
        const Real convexity =
            a < SQRT_EPS ? s * s * t : s * s / (2.0 * a) * (1.0 - std::exp(-2.0 * a * t));
        return convexity + (a * f + slope) - a * x;
    }

    Real HullWhite1FactorProcess::diffusion(Time t, Real) const { return sigma_(t); }

    Real HullWhite1FactorProcess::expectation(Time t0, Real x0, Time dt) const {
        const Real decay = std::exp(-a_(t0) * dt);
        return alpha(t0 + dt) + decay * x0 - alpha(t0) * decay;
    }

    Real HullWhite1FactorProcess::stdDeviation(Time t0, Real x0, Time dt) const {
        return std::sqrt(variance(t0, x0, dt));
    }

    Real HullWhite1FactorProcess::variance(Time t0, Real, Time dt) const {
        return ornsteinUhlenbeckVariance(a_(t0), sigma_(t0), dt);
    }

    Real HullWhite1FactorProcess::evolve(Time t0, Real x0, Time dt, Real dw) const {
        return apply(HullWhite1FactorProcess::expectation(t0, x0, dt), stdDeviation(t0, x0, dt) * dw);
    }

    HullWhite1FactorPositiveProcess::HullWhite1FactorPositiveProcess(
        const Handle<YieldTermStructure>& h, const Parameter& a, const Parameter& sigma, int floor_flag)
    : HullWhite1FactorProcess(h, a, sigma), floor_flag_(floor_flag) {}

    Real HullWhite1FactorPositiveProcess::evolve(Time t0, Real x0, Time dt, Real dw) const {
        const Real r = HullWhite1FactorProcess::evolve(t0, x0, dt, dw);
        if (r > 0.0)
            return r;
        return floor_flag_ != 0 ? 0.0 : x0;
    }

}
