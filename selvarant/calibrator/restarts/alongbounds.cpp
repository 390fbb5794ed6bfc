/*
 * Finds which parameters of a fit press against their bounds, and proposes points that leave those
 * in place and move the others. heldByBounds sets the flags by probing feasibility and cost;
 * alongBounds takes such flags with the errors and their derivative columns, and tests neither
 * feasibility nor cost of the points it returns.
 */
#include <selvarant/calibrator/restarts/alongbounds.hpp>
#include <ql/math/matrixutilities/svd.hpp>
#include <algorithm>
#include <cmath>

namespace QuantLib {

    namespace detail {

        std::vector<bool> heldByBounds(const Array& params, const std::function<bool(const Array&)>& feasible,
                                       const std::vector<bool>& fixed,
                                       const std::function<Real(const Array&)>& costAt) {
            const Real cost = costAt(params);
            std::vector<bool> held(params.size(), false);
            for (Size i = 0; i < params.size(); ++i) {
                if (!fixed.empty() && fixed[i])
                    continue;
                Array step = params;
                for (Real side : {-1.0, 1.0}) {
                    step[i] = params[i] + side * 1e-3 * std::max(1.0, std::fabs(params[i]));
                    if (feasible(step))
                        continue;
                    // Halving closes in on the bound, and inside stays feasible provided params
                    // is. With a bound at 0 and a parameter of 0.0004, the step to -0.0006 fails,
                    // inside nears 0, and the cost is tried near 0.0002.
                    Real inside = params[i], outside = step[i];
                    for (Size k = 0; k < 60; ++k) {
                        step[i] = 0.5 * (inside + outside);
                        (feasible(step) ? inside : outside) = step[i];
                    }
                    step[i] = 0.5 * (params[i] + inside);
                    held[i] = held[i] || (step[i] != params[i] && costAt(step) < cost);
                }
            }
            return held;
        }

        std::vector<Array> alongBounds(const Array& fit, const Array& errors, const std::vector<Array>& columns,
                                       const std::vector<bool>& held) {
            std::vector<Size> others;
            for (Size i = 0; i < fit.size(); ++i)
                if (!held[i] && !columns[i].empty())
                    others.push_back(i);
            if (others.empty() || std::find(held.begin(), held.end(), true) == held.end())
                return {};
            Matrix J(errors.size(), others.size());
            for (Size k = 0; k < others.size(); ++k)
                std::copy(columns[others[k]].begin(), columns[others[k]].end(), J.column_begin(k));
            // The least-squares step that cancels the errors to first order using the unheld
            // parameters alone.
            const Array step = SVD(J).solveFor(-1.0 * errors);
            std::vector<Array> points;
            // Seven points, from the full step down to 1/64 of it.
            for (Real part = 1.0; part >= 1.0 / 64.0; part *= 0.5) {
                Array x = fit;
                for (Size k = 0; k < others.size(); ++k)
                    x[others[k]] += part * step[k];
                points.push_back(x);
            }
            return points;
        }

    }

}
