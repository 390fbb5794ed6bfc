#include <selvarant/processes/g2extprocess.hpp>
#include <selvarant/models/shortrate/decayintegrals.hpp>
#include <cmath>

namespace QuantLib {

    namespace {

        Matrix lowerTriangular(Real s11, Real s21, Real s22) {
            Matrix out(2, 2, 0.0);
            out[0][0] = s11;
            out[1][0] = s21;
            out[1][1] = s22;
            return out;
        }

    }

    G2ExtProcess::G2ExtProcess(const Handle<YieldTermStructure>& curve,
                               const Parameter& a,
                               const Parameter& sigma,
                               const Parameter& b,
                               const Parameter& eta,
                               Real rho)
    : rho_(rho), a_(a), sigma_(sigma), b_(b), eta_(eta), xProcess_(a, sigma, 0.0, 0.0),
      yProcess_(b, eta, 0.0, 0.0), curve_(curve) {}

    Array G2ExtProcess::initialValues() const { return Array(2, 0.0); }

    Array G2ExtProcess::drift(Time t, const Array& x) const {
        Array out(2);
        out[0] = xProcess_.drift(t, x[0]);
        out[1] = yProcess_.drift(t, x[1]);
        return out;
    }

    Matrix G2ExtProcess::diffusion(Time t, const Array&) const {
        const Real s = sigma_(t), e = eta_(t);
        return lowerTriangular(s, rho_ * s, e * std::sqrt(1.0 - rho_ * rho_));
    }

    Array G2ExtProcess::expectation(Time t0, const Array& x0, Time dt) const {
        Array out(2);
        out[0] = xProcess_.expectation(t0, x0[0], dt);
        out[1] = yProcess_.expectation(t0, x0[1], dt);
        return out;
    }

    Matrix G2ExtProcess::stdDeviation(Time t0, const Array& x0, Time dt) const {
        const Real a = a_(t0), b = b_(t0);
        const Real sx = xProcess_.stdDeviation(t0, x0[0], dt);
        const Real sy = yProcess_.stdDeviation(t0, x0[1], dt);
        // the covariance over the product of the deviations, with sigma and eta cancelled so
        // that a zero step does not divide zero by zero; 1 - rho^2 is the sum of two parts
        // that are not negative, (1 - rho_^2) + rho_^2 (1 - q^2), exact as a and b meet
        const DecayCorrelation q = decayCorrelation(a, b, dt);
        const Real rest = (1.0 - rho_) * (1.0 + rho_) + rho_ * rho_ * q.defect;
        return lowerTriangular(sx, sy * rho_ * q.value, sy * std::sqrt(rest));
    }

    Matrix G2ExtProcess::covariance(Time t0, const Array& x0, Time dt) const {
        const Matrix s = stdDeviation(t0, x0, dt);
        return s * transpose(s);
    }

}
