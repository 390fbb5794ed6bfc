#include <selvarant/calibrator/restarts/offdecades.hpp>
#include <ql/math/matrixutilities/svd.hpp>
#include <algorithm>
#include <cmath>
#include <iterator>

namespace QuantLib {

    namespace detail {

        namespace {

            //! the others' Gauss-Newton step at x, on their slopes there; false where one cannot be priced
            bool othersStep(const Array& x, const Array& errors, const std::vector<Size>& others,
                            const std::function<bool(const Array&)>& feasible,
                            const std::function<bool(const Array&, Array&)>& errorsAt, Array& step) {
                Matrix J(errors.size(), others.size());
                Array y, moved;
                for (Size k = 0; k < others.size(); ++k) {
                    y = x;
                    const Real h = x[others[k]] != 0.0 ? 1e-4 * std::fabs(x[others[k]]) : 1e-8;
                    y[others[k]] += h;
                    if (!feasible(y) || !errorsAt(y, moved))
                        return false;
                    for (Size r = 0; r < errors.size(); ++r)
                        J[r][k] = (moved[r] - errors[r]) / h;
                }
                step = SVD(J).solveFor(-1.0 * errors);
                return true;
            }

        }

        std::vector<Array> offDecades(const Array& fit, const Array& start, const std::vector<bool>& fixed,
                                      const std::function<bool(const Array&)>& feasible,
                                      const std::function<bool(const Array&, Array&)>& errorsAt) {
            std::vector<Size> free;
            for (Size i = 0; i < fit.size(); ++i)
                if (fixed.empty() || !fixed[i])
                    free.push_back(i);
            std::vector<Array> points;
            if (free.size() < 2)
                return points;
            Array errors, step;
            for (Size i : free) {
                if (!(fit[i] > 0.0 && start[i] > 0.0) || std::fabs(std::log10(fit[i] / start[i])) <= 1.0)
                    continue;
                std::vector<Size> others;
                std::copy_if(free.begin(), free.end(), std::back_inserter(others), [i](Size j) { return j != i; });
                Array x = fit;
                x[i] *= start[i] < fit[i] ? 0.1 : 10.0;
                if (!feasible(x) || !errorsAt(x, errors) || !othersStep(x, errors, others, feasible, errorsAt, step))
                    continue;
                for (Size k = 0; k < others.size(); ++k)
                    x[others[k]] += step[k];
                points.push_back(x);
            }
            return points;
        }

    }

}
