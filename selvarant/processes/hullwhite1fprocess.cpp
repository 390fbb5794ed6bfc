/*
 * Steps the rate by its conditional mean and deviation over the whole interval: pieces_ gives the
 * decay factor and the variance between two times, and alpha carries the curve. The positive
 * variant takes the same step and then replaces a result that is not above zero.
 */
#include <selvarant/processes/hullwhite1fprocess.hpp>
#include <cmath>

namespace QuantLib {

    HullWhite1FactorProcess::HullWhite1FactorProcess(const Handle<YieldTermStructure>& h,
                                                     const Parameter& a,
                                                     const Parameter& sigma)
    : FittedShortRateProcess(h, a, sigma), pieces_(a, sigma, "a", "sigma") {}

    Real HullWhite1FactorProcess::alpha(Time t) const {
        return forward(t) + pieces_.moments(a_, sigma_, t).psi;
    }

    Real HullWhite1FactorProcess::drift(Time t, Real x) const {
        const Real a = a_(t);
        const Real f = forward(t);
        const Real slope = (forward(t + 0.0001) - f) / 0.0001;
        return pieces_.moments(a_, sigma_, t).E + (a * f + slope) - a * x;
    }

    Real HullWhite1FactorProcess::diffusion(Time t, Real) const { return sigma_(t); }

    Real HullWhite1FactorProcess::expectation(Time t0, Real x0, Time dt) const {
        const Real decay = pieces_.step(a_, sigma_, t0, t0 + dt).first;
        // Only the gap to alpha decays: with decay 0.9, x0 0.05, alpha 0.04 at the start and 0.045
        // at the end, the mean is 0.045 + 0.9 * 0.01 = 0.054.
        return alpha(t0 + dt) + decay * x0 - alpha(t0) * decay;
    }

    Real HullWhite1FactorProcess::stdDeviation(Time t0, Real x0, Time dt) const {
        return std::sqrt(variance(t0, x0, dt));
    }

    Real HullWhite1FactorProcess::variance(Time t0, Real, Time dt) const {
        return pieces_.step(a_, sigma_, t0, t0 + dt).second;
    }

    Real HullWhite1FactorProcess::evolve(Time t0, Real x0, Time dt, Real dw) const {
        // The qualified call keeps this class's mean even if a derived class overrides
        // expectation; stdDeviation stays virtual.
        return apply(HullWhite1FactorProcess::expectation(t0, x0, dt), stdDeviation(t0, x0, dt) * dw);
    }

    HullWhite1FactorPositiveProcess::HullWhite1FactorPositiveProcess(
        const Handle<YieldTermStructure>& h, const Parameter& a, const Parameter& sigma, int floor_flag)
    : HullWhite1FactorProcess(h, a, sigma), floor_flag_(floor_flag) {}

    Real HullWhite1FactorPositiveProcess::evolve(Time t0, Real x0, Time dt, Real dw) const {
        const Real r = HullWhite1FactorProcess::evolve(t0, x0, dt, dw);
        if (r > 0.0)
            return r;
        // A NaN also lands here, since it fails the comparison above.
        return floor_flag_ != 0 ? 0.0 : x0;
    }

}
