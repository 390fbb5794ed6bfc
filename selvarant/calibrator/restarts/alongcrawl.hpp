/*
 The move of a round that ran out of evaluations, made again and again:
 the valley Levenberg-Marquardt crawls along, taken in strides.
*/

#ifndef selvarant_alongcrawl_hpp
#define selvarant_alongcrawl_hpp

#include <ql/math/array.hpp>
#include <vector>

namespace QuantLib {

    namespace detail {

        /* Levenberg-Marquardt crawls along a curved valley, its steps bent
           back by the curvature (Vasicek's speed, level and volatility
           growing together on a negative curve: each round of a thousand
           evaluations 1% further, 0.3% lower), until its evaluations run
           out; a calibration from its end crawls on. The points: the round's
           end moved on by its own move 1, 2, 4, ... 64 times over, a
           positive parameter by the ratio of its end to its start, any
           other by the difference; none beyond floating point. */
        std::vector<Array> alongCrawl(const Array& from, const Array& end);

    }

}

#endif
