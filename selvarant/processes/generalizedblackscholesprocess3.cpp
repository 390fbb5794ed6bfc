/*
 * Moves the price by the exponential of a log increment: evolve takes the drift part from the
 * discretization and the random part from stdDeviation, and apply turns their sum into a factor on
 * the price. Rates and volatility are read through the shared pointers on each call.
 */
#include <selvarant/processes/generalizedblackscholesprocess3.hpp>
#include <cmath>

namespace QuantLib {

    GeneralizedBlackScholesProcess3::GeneralizedBlackScholesProcess3(
        Real x0,
        boost::shared_ptr<YieldTermStructure> dividendCurve,
        boost::shared_ptr<YieldTermStructure> riskFreeCurve,
        boost::shared_ptr<BlackVolTermStructure> volatility,
        const boost::shared_ptr<discretization>& d)
    : StochasticProcess1D(d), x0_(x0), riskFree_(std::move(riskFreeCurve)),
      dividend_(std::move(dividendCurve)), vol_(std::move(volatility)) {}

    Time GeneralizedBlackScholesProcess3::time(const Date& d) const {
        return riskFree_->dayCounter().yearFraction(riskFree_->referenceDate(), d);
    }

    // The forwards span 0.0001 years from t, so both curves must reach that far or allow
    // extrapolation.
    Real GeneralizedBlackScholesProcess3::rateDifference(Time t) const {
        const Real r = riskFree_->forwardRate(t, t + 0.0001, Continuous, NoFrequency).rate();
        const Real q = dividend_->forwardRate(t, t + 0.0001, Continuous, NoFrequency).rate();
        return r - q;
    }

    // Drift of the log price, not of x: a rate difference of 0.03 and a volatility of 0.2 give
    // 0.03 - 0.02 = 0.01.
    Real GeneralizedBlackScholesProcess3::drift(Time t, Real x) const {
        const Real sigma = diffusion(t, x);
        return rateDifference(t) - sigma * sigma / 2.0;
    }

    Real GeneralizedBlackScholesProcess3::diffusion(Time t, Real x) const {
        // Extrapolation is on, so a price outside the quoted strikes still gets a volatility.
        return vol_->blackVol(t, x, true);
    }

    Real GeneralizedBlackScholesProcess3::expectation(Time, Real, Time) const {
        QL_FAIL("not implemented");
    }

    Real GeneralizedBlackScholesProcess3::evolve(Time t0, Real x0, Time dt, Real dw) const {
        const Real d = discretization_->drift(*this, t0, x0, dt);
        const Real s = stdDeviation(t0, x0, dt);
        return apply(x0, d + s * dw);
    }

    Real GeneralizedBlackScholesProcess3::apply(Real x0, Real dx) const { return x0 * std::exp(dx); }

}
