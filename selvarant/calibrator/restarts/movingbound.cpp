#include <selvarant/calibrator/restarts/movingbound.hpp>
#include <ql/math/matrixutilities/svd.hpp>
#include <algorithm>
#include <cmath>

namespace QuantLib {

    namespace detail {

        namespace {

            /* x with its i-th parameter moved to the feasible set's end on the given
               side, from where the fit held it; false where no end is found */
            bool toBound(Array& x, Size i, Real side, const std::function<bool(const Array&)>& feasible) {
                const Real start = x[i], scale = std::max(1.0, std::fabs(start));
                Real inside = start, outside = start;
                if (feasible(x)) {
                    Real step = 1e-6 * scale;
                    for (x[i] = start + side * step; feasible(x); x[i] = start + side * step) {
                        inside = x[i];
                        step *= 2.0;
                        if (step > 1e6 * scale)
                            return false;
                    }
                    outside = x[i];
                } else {
                    Real step = 1e-6 * scale;
                    for (x[i] = start - side * step; !feasible(x); x[i] = start - side * step) {
                        outside = x[i];
                        step *= 2.0;
                        if (step > scale)
                            return false;
                    }
                    inside = x[i];
                }
                for (Size k = 0; k < 60; ++k) {
                    x[i] = 0.5 * (inside + outside);
                    (feasible(x) ? inside : outside) = x[i];
                }
                x[i] = inside;
                return true;
            }

        }

        std::vector<Array> alongMovingBound(const Array& fit, const Array& errors, const std::vector<Array>& columns,
                                            const std::vector<bool>& fixed,
                                            const std::function<bool(const Array&)>& feasible,
                                            const std::function<bool(const Array&, Array&)>& errorsAt) {
            std::vector<Array> points;
            for (Size i = 0; i < fit.size(); ++i) {
                if ((!fixed.empty() && fixed[i]) || columns[i].empty())
                    continue;
                // held: a thousandth outwards leaves the feasible set, and the cost falls that way
                Array x = fit;
                const Real outwards = 1e-3 * std::max(1.0, std::fabs(fit[i]));
                x[i] = fit[i] + outwards;
                const bool up = !feasible(x);
                x[i] = fit[i] - outwards;
                const bool down = !feasible(x);
                if (up == down)
                    continue;
                const Real side = up ? 1.0 : -1.0;
                if (!(side * DotProduct(errors, columns[i]) < 0.0))
                    continue;
                std::vector<Size> others;
                std::vector<Array> along;
                Array moved;
                for (Size j = 0; j < fit.size(); ++j) {
                    if (j == i || (!fixed.empty() && fixed[j]))
                        continue;
                    x = fit;
                    const Real h = fit[j] != 0.0 ? 1e-3 * std::fabs(fit[j]) : 1e-8;
                    x[j] += h;
                    // a bound that does not move with this parameter is alongBounds'
                    if (toBound(x, i, side, feasible) && std::fabs(x[i] - fit[i]) > 1e-7 * std::fabs(fit[i]) &&
                        errorsAt(x, moved)) {
                        others.push_back(j);
                        along.push_back((moved - errors) / h);
                    }
                }
                if (others.empty())
                    continue;
                Matrix J(errors.size(), others.size());
                for (Size k = 0; k < others.size(); ++k)
                    std::copy(along[k].begin(), along[k].end(), J.column_begin(k));
                const Array step = SVD(J).solveFor(-1.0 * errors);
                for (Real part = 1.0; part >= 1.0 / 64.0; part *= 0.5) {
                    x = fit;
                    for (Size k = 0; k < others.size(); ++k)
                        x[others[k]] += part * step[k];
                    if (!toBound(x, i, side, feasible))
                        continue;
                    points.push_back(x);
                    x[i] -= side * 1e-2 * std::fabs(x[i]);
                    points.push_back(x);
                }
            }
            return points;
        }

    }

}
