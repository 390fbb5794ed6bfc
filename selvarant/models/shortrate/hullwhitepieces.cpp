/*
 * Integrates the variance and the psi term of a mean-reverting rate piece by piece. The
 * constructor gathers and sorts the jump times of speed and volatility, and moments and step carry
 * a HullWhiteMoments through advance over the pieces between them. Only the times are kept, so the
 * parameters passed later must jump nowhere else.
 */
#include <selvarant/models/shortrate/hullwhitepieces.hpp>
#include <selvarant/models/shortrate/piecewiseconstantparameter2.hpp>
#include <cmath>
#include <typeinfo>

namespace QuantLib {

    namespace {

        // QuantLib's constant parameters have private implementations: known by their type
        bool constant(const Parameter& p) {
            static const ConstantParameter constant(0.0, NoConstraint());
            static const NullParameter null;
            if (!p.implementation())
                return false;
            // The dynamic type of the implementation is compared, so a class derived from a
            // constant one would not count as constant.
            const std::type_info& kind = typeid(*p.implementation());
            return kind == typeid(*constant.implementation()) ||
                   kind == typeid(*null.implementation());
        }

        void addBreaks(std::vector<Time>& breaks, const Parameter& p, const std::string& name) {
            const auto pieces =
                boost::dynamic_pointer_cast<PiecewiseConstantParameter2::Impl>(p.implementation());
            QL_REQUIRE(pieces || constant(p),
                       name << " must be a ConstantParameter or a PiecewiseConstantParameter2: a "
                            << "time-dependent " << name << " is integrated exactly only over the "
                            << "pieces of a PiecewiseConstantParameter2");
            if (pieces)
                breaks.insert(breaks.end(), pieces->times().begin(), pieces->times().end());
        }

    }

    void HullWhiteMoments::advance(Time h, Real a, Real sigma2) {
        const Real e = std::exp(-a * h), b = decayIntegral(a, h);
        // psi goes first because it needs E as it was at the start of the piece. From zero with a
        // = 0, h = 2 and sigma2 = 0.01, b is 2 and both psi and E become 0.02.
        psi = psi * e + b * (E * e + 0.5 * sigma2 * b);
        E = E * e * e + sigma2 * decayIntegral(2.0 * a, h);
    }

    HullWhitePieces::HullWhitePieces(const Parameter& a,
                                     const Parameter& sigma,
                                     const std::string& aName,
                                     const std::string& sigmaName) {
        addBreaks(breaks_, a, aName);
        addBreaks(breaks_, sigma, sigmaName);
        // The search in forEach needs sorted times; a jump shared by both parameters may stay
        // twice, since upper_bound passes over equal times.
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
        // Decays multiply across pieces while E starts at 0 at t, so only variance gathered after
        // t counts; t >= T gives {1, 0}.
        forEach(a, sigma, t, T, [&](Time h, Real alpha, Real s2) {
            m.advance(h, alpha, s2);
            decay *= std::exp(-alpha * h);
        });
        return {decay, m.E};
    }

}
