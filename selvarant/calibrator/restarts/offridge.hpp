/*
 Starts off the ridge where G2's two speeds meet: the fit's one factor
 beside a faster, smaller one.
*/

#ifndef selvarant_offridge_hpp
#define selvarant_offridge_hpp

#include <ql/math/array.hpp>
#include <ql/models/model.hpp>
#include <vector>

namespace QuantLib {

    namespace detail {

        /* G2 is unchanged by exchanging its factors, (a, sigma) with
           (b, eta), rho kept. At a = b its two factors are one Hull-White
           factor of speed a and volatility v, v^2 = sigma^2 + eta^2 +
           2 rho sigma eta, and each speed moves every price as that one
           speed does, in the parts sigma (sigma + rho eta) and
           eta (eta + rho sigma) of v^2: a Hull-White fit there is a
           stationary point of G2, whatever sigma and eta are. Where a
           factor of its own lowers the cost it is a saddle, whose slope off
           the ridge grows from 0 as a and b part, and the optimiser stays on
           it (co-terminal swaptions 1x5 to 5x1 fit at a = b = 0.034 where
           a = 0.044, b = 1.8 is 1.35% lower); short fits from its speeds
           parted 30 or 100 times, the volatilities kept, end on it again or
           with a factor vanished. The lower fit is the ridge's factor beside
           a faster, smaller one.
           Where G2's speeds and volatilities are all free and its speeds
           within 10% of each other (Levenberg-Marquardt ends within 0.6% of
           a = b, BFGS 9% apart on the same ridge, and the points part them
           ten times and more), the points: the first factor of speed a and
           the ridge's volatility v, the second 10 or 100 times faster, of a
           tenth or half of v (as the factors exchange, the second beside a
           faster first is the same point). No points for another model. */
        std::vector<Array> offRidge(const CalibratedModel& model, const Array& fit, const std::vector<bool>& fixed);

    }

}

#endif
