/*
 The helpers' errors' Jacobian at a fit, by the optimiser's last
 differences where it priced them, which the restarts' generators read.
*/

#ifndef selvarant_jacobian_hpp
#define selvarant_jacobian_hpp

#include <ql/math/array.hpp>
#include <functional>
#include <vector>

namespace QuantLib {

    namespace detail {

        /* The errors' Jacobian at the fit, column by free parameter (empty
           where it could not be priced): the optimiser's last difference
           along the parameter where that was priced (Levenberg-Marquardt
           stops after taking them at its end), or one of 1e-4 of it, forward
           or backward. */
        std::vector<Array> jacobian(const Array& fit, const Array& errors, const std::vector<bool>& fixed,
                                    const std::function<bool(const Array&)>& feasible,
                                    const std::function<bool(const Array&, Array&)>& errorsAt,
                                    const std::function<Real(const Array&, Size)>& neighbour);

    }

}

#endif
