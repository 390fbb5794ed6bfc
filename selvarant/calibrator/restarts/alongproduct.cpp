/*
 * Builds trial points from a fit by arithmetic alone, pricing nothing and testing no feasibility;
 * a fixed or non-positive parameter of the pair gives an empty list.
 */
#include <selvarant/calibrator/restarts/alongproduct.hpp>

namespace QuantLib {

    namespace detail {

        std::vector<Array> alongProduct(const Array& fit, Size i, Size j, const std::vector<bool>& fixed) {
            std::vector<Array> points;
            if ((!fixed.empty() && (fixed[i] || fixed[j])) || !(fit[i] > 0.0 && fit[j] > 0.0))
                return points;
            for (Real factor = 10.0; factor <= 1e6; factor *= 10.0)
                for (Real scale : {factor, 1.0 / factor}) {
                    // Each copy starts from the fit again, so scales don't compound: 0.02 and 0.5
                    // at scale 10 become 0.2 and 0.05.
                    Array x = fit;
                    x[i] *= scale;
                    x[j] /= scale;
                    points.push_back(x);
                }
            return points;
        }

    }

}
