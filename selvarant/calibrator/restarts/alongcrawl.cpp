/*
 * Extrapolates from two points, a start and an end, to a list of ever longer strides, shortest
 * first.
 */
#include <selvarant/calibrator/restarts/alongcrawl.hpp>
#include <algorithm>
#include <cmath>

namespace QuantLib {

    namespace detail {

        std::vector<Array> alongCrawl(const Array& from, const Array& end) {
            std::vector<Array> points;
            for (Real times = 1.0; times <= 64.0; times *= 2.0) {
                Array x = end;
                // From 1 to 2 the strides give 4, 8, 32 and so on; from -1 to -0.5 they give 0,
                // 0.5, 1.5.
                for (Size i = 0; i < x.size(); ++i)
                    x[i] = from[i] > 0.0 && end[i] > 0.0 ? end[i] * std::pow(end[i] / from[i], times)
                                                         : end[i] + times * (end[i] - from[i]);
                // a move of decades, made again, leaves floating point
                if (!std::all_of(x.begin(), x.end(), [](Real v) { return std::isfinite(v); }))
                    break;
                points.push_back(x);
            }
            return points;
        }

    }

}
