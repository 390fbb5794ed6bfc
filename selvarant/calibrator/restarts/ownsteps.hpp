/*
 A free parameter's own Gauss-Newton step, and the parameter moved by
 decades its way: where Levenberg-Marquardt stops with a parameter of
 little effect beside it unfitted.
*/

#ifndef selvarant_ownsteps_hpp
#define selvarant_ownsteps_hpp

#include <ql/math/array.hpp>
#include <vector>

namespace QuantLib {

    namespace detail {

        //! the decrease of the cost a free parameter's own Gauss-Newton step promises, 0 where it has none
        Real ownGain(const Array& errors, const std::vector<Array>& columns, Size i);

        /* Levenberg-Marquardt scales its steps by each parameter's effect on
           the errors: beside a parameter of little effect (a speed near 0,
           and the long-term level it multiplies) its steps are refused or go
           nowhere, the trust region shrinks, and it stops with the others
           unfitted (sigma at its start). Where a free parameter's own
           Gauss-Newton step would take more than a thousandth off the cost,
           the points: that step, and the parameter moved 1 to 8 decades its
           way (a speed near 0 may have to grow by decades, which the trust
           region, grown from its size, does not reach). */
        std::vector<Array> alongOwnSteps(const Array& fit, const Array& errors, const std::vector<Array>& columns,
                                         Size i);

    }

}

#endif
