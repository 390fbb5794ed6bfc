/*
 Two parameters scaled by decades against each other, their product
 kept: the valley a drift of speed times level leaves the optimiser to
 crawl along.
*/

#ifndef selvarant_alongproduct_hpp
#define selvarant_alongproduct_hpp

#include <ql/math/array.hpp>
#include <vector>

namespace QuantLib {

    namespace detail {

        /* Where only the product of two parameters matters (a speed near 0
           and the long-term level it multiplies: the drift alpha longterm),
           the cost lies in a curved valley along which Levenberg-Marquardt's
           steps, scaled by each parameter alone, crawl until its evaluations
           run out, and where they stop need not be near the valley's floor.
           The points: the two scaled 1 to 6 decades against each other,
           their product kept. */
        std::vector<Array> alongProduct(const Array& fit, Size i, Size j, const std::vector<bool>& fixed);

    }

}

#endif
