/*
 * Differences the errors one parameter at a time, taking for each the first trial value that is
 * feasible and can be priced.
 */
#include <selvarant/calibrator/restarts/jacobian.hpp>
#include <cmath>

namespace QuantLib {

    namespace detail {

        std::vector<Array> jacobian(const Array& fit, const Array& errors, const std::vector<bool>& fixed,
                                    const std::function<bool(const Array&)>& feasible,
                                    const std::function<bool(const Array&, Array&)>& errorsAt,
                                    const std::function<Real(const Array&, Size)>& neighbour) {
            // A column stays empty where its parameter is fixed or no trial value could be priced,
            // so callers must test for that before reading it.
            std::vector<Array> columns(fit.size());
            Array moved;
            for (Size i = 0; i < fit.size(); ++i) {
                if (!fixed.empty() && fixed[i])
                    continue;
                Array x = fit;
                const Real h = fit[i] != 0.0 ? 1e-4 * std::fabs(fit[i]) : 1e-8;
                for (Real to : {neighbour(fit, i), fit[i] + h, fit[i] - h}) {
                    x[i] = to;
                    if (to != Null<Real>() && feasible(x) && errorsAt(x, moved)) {
                        // The divisor keeps its sign, so a backward difference from 0.5 to 0.49995
                        // divides by -5e-5 and the slope comes out the right way round.
                        columns[i] = (moved - errors) / (to - fit[i]);
                        break;
                    }
                }
            }
            return columns;
        }

    }

}
