/*
 Hull-White integrals over time-dependent alpha and sigma, exact for the
 parameters they take: constant ones and PiecewiseConstantParameter2, whose
 jumps cut time into pieces, each integrated in closed form with the
 parameters read in its middle. Other parameters are refused: their jumps
 (or any other time dependence) cannot be seen, and reading them as
 constant between the ends asked for would misprice.
*/

#ifndef selvarant_hullwhitepieces_hpp
#define selvarant_hullwhitepieces_hpp

#include <selvarant/models/shortrate/decayintegrals.hpp>
#include <ql/models/parameter.hpp>
#include <algorithm>
#include <string>
#include <vector>

namespace QuantLib {

    /*! With x the Ornstein-Uhlenbeck part of the short rate started at 0:
        E, the variance of x, and psi, the integral over s < T of
        sigma(s)^2 K(s,T) B(s,T) (K the decay from s to T, B its integral),
        which the fitted mean adds to the forward rate. They follow
            psi' = E - a psi,   E' = sigma^2 - 2 a E. */
    struct HullWhiteMoments {
        Real psi = 0.0, E = 0.0;
        //! over a piece of length h with constant a and sigma^2
        void advance(Time h, Real a, Real sigma2);
    };

    class HullWhitePieces {
      public:
        //! the jumps of both parameters; the names are those a refusal gives
        HullWhitePieces(const Parameter& a,
                        const Parameter& sigma,
                        const std::string& aName,
                        const std::string& sigmaName);
        //! calls f(length, alpha, sigma^2) for each piece of [from, to] with constant parameters
        template <class F>
        void forEach(const Parameter& a, const Parameter& sigma, Time from, Time to, const F& f) const {
            while (from < to) {
                const auto next = std::upper_bound(breaks_.begin(), breaks_.end(), from);
                const Time end = (next != breaks_.end() && *next < to) ? *next : to;
                const Time h = end - from, middle = from + 0.5 * h;
                const Real s = sigma(middle);
                f(h, a(middle), s * s);
                from = end;
            }
        }
        //! psi and E from 0 to t
        HullWhiteMoments moments(const Parameter& a, const Parameter& sigma, Time t) const;
        //! the decay exp(-int a) and the variance gathered by x from t to T
        std::pair<Real, Real> step(const Parameter& a, const Parameter& sigma, Time t, Time T) const;

      private:
        std::vector<Time> breaks_;
    };

}

#endif
