#include <selvarant/models/shortrate/hullwhitepieces.hpp>
#include <selvarant/models/shortrate/piecewiseconstantparameter2.hpp>
#include <cmath>

namespace QuantLib {

    namespace {

        void addBreaks(std::vector<Time>& breaks, const Parameter& p) {
            const auto impl =
                boost::dynamic_pointer_cast<PiecewiseConstantParameter2::Impl>(p.implementation());
            if (impl)
                breaks.insert(breaks.end(), impl->times().begin(), impl->times().end());
        }

    }

    Real decayIntegral(Real a, Time h) {
        return std::fabs(a * h) < 1e-12 ? h : -std::expm1(-a * h) / a;
    }

    void HullWhiteMoments::advance(Time h, Real a, Real sigma2) {
        const Real e = std::exp(-a * h), b = decayIntegral(a, h);
        psi = psi * e + b * (E * e + 0.5 * sigma2 * b);
        E = E * e * e + sigma2 * decayIntegral(2.0 * a, h);
    }

    HullWhitePieces::HullWhitePieces(const Parameter& a, const Parameter& sigma) {
        addBreaks(breaks_, a);
        addBreaks(breaks_, sigma);
        std::sort(breaks_.begin(), breaks_.end());
    }

    HullWhiteMoments
    HullWhitePieces::moments(const Parameter& a, const Parameter& sigma, Time t) const {
        HullWhiteMoments m;
        forEach(a, sigma, 0.0, t, [&m](Time h, Real alpha, Real s2) { m.advance(h, alpha, s2); });
        return m;
    }

    std::pair<Real, Real>
    HullWhitePieces::step(const Parameter& a, const Parameter& sigma, Time t, Time T) const {
        HullWhiteMoments m;
        Real decay = 1.0;
        forEach(a, sigma, t, T, [&](Time h, Real alpha, Real s2) {
            m.advance(h, alpha, s2);
            decay *= std::exp(-alpha * h);
        });
        return {decay, m.E};
    }

}
