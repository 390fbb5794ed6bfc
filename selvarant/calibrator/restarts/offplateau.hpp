/*
 Points off a plateau: a start where every helper is at a clip, or that
 costs as much as pricing nothing, moved one parameter at a time by
 decades.
*/

#ifndef selvarant_offplateau_hpp
#define selvarant_offplateau_hpp

#include <ql/math/array.hpp>
#include <vector>

namespace QuantLib {

    namespace detail {

        /* From a start where every helper is at a clip the optimiser has no
           slope to follow (a volatility of 1e-6 on a model whose own curve
           leaves the swaptions out of the money, or so large that every
           implied volatility is at its cap): one free parameter at a time
           moved by a decade, then two, up to six, either way: one list of
           points for each number of decades, in that order; a point barely
           off the plateau would leave the optimiser as flat. */
        std::vector<std::vector<Array> > offPlateau(const Array& start, const std::vector<bool>& fixed);

    }

}

#endif
