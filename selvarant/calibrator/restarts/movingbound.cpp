#include <selvarant/calibrator/restarts/movingbound.hpp>
#include <ql/math/matrixutilities/svd.hpp>
#include <algorithm>
#include <cmath>

namespace QuantLib {

    namespace detail {

        namespace {

            //! the most Gauss-Newton steps along the bound, and the most points one step's line search prices
            const Size maxSteps = 40, maxTries = 6;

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

            //! whether the bound holding parameter i moves with parameter j, by feasibility alone
            bool movesBound(const Array& fit, Size i, Size j, Real side,
                            const std::function<bool(const Array&)>& feasible) {
                Array at = fit, moved = fit;
                moved[j] += fit[j] != 0.0 ? 1e-3 * std::fabs(fit[j]) : 1e-8;
                return toBound(at, i, side, feasible) && toBound(moved, i, side, feasible) &&
                       std::fabs(moved[i] - at[i]) > 1e-9 * std::fabs(at[i]);
            }

            //! a problem on the bound: the held parameter, its side and the others, which the bound is a function of
            struct OnBound {
                Size held;
                Real side;
                std::vector<Size> others;
                const std::function<bool(const Array&)>& feasible;
                const std::function<bool(const Array&, Array&)>& errorsAt;

                //! the point moved by d in the others, the held parameter on the bound, and its errors
                bool errorsOn(const Array& x, const Array& d, Real part, Array& y, Array& errors) const {
                    y = x;
                    for (Size k = 0; k < others.size(); ++k)
                        y[others[k]] += part * d[k];
                    return toBound(y, held, side, feasible) && errorsAt(y, errors);
                }

                /* the errors' slopes along the bound at x, each other parameter moved by 1e-4 of itself with the
                   held one taken back to the bound, and those that move it tied to it; false where one cannot be
                   priced or none moves the bound */
                bool slopes(const Array& x, const Array& errors, Matrix& J, std::vector<bool>& tied) const {
                    J = Matrix(errors.size(), others.size());
                    Array y, at, d(others.size(), 0.0);
                    bool moves = false;
                    for (Size k = 0; k < others.size(); ++k) {
                        const Real h = x[others[k]] != 0.0 ? 1e-4 * std::fabs(x[others[k]]) : 1e-8;
                        d[k] = h;
                        if (!errorsOn(x, d, 1.0, y, at))
                            return false;
                        d[k] = 0.0;
                        const bool moved = std::fabs(y[held] - x[held]) > 1e-9 * std::fabs(x[held]);
                        tied[others[k]] = tied[others[k]] || moved;
                        moves = moves || moved;
                        for (Size r = 0; r < errors.size(); ++r)
                            J[r][k] = (at[r] - errors[r]) / h;
                    }
                    return moves;
                }
            };

        }

        std::vector<Array> alongMovingBound(const Array& fit, const Array& errors, const std::vector<Array>& columns,
                                            const std::vector<bool>& fixed,
                                            const std::function<bool(const Array&)>& feasible,
                                            const std::function<bool(const Array&, Array&)>& errorsAt, Real gain) {
            std::vector<Array> points;
            // the parameters of a bound walked along already: each holds it, and a walk on it is one
            std::vector<bool> tied(fit.size(), false);
            for (Size i = 0; i < fit.size(); ++i) {
                if ((!fixed.empty() && fixed[i]) || columns[i].empty() || tied[i])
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
                OnBound problem{i, side, {}, feasible, errorsAt};
                for (Size j = 0; j < fit.size(); ++j)
                    if (j != i && (fixed.empty() || !fixed[j]))
                        problem.others.push_back(j);
                // a bound that moves with none of the others is alongBounds': nothing priced for it here
                if (std::none_of(problem.others.begin(), problem.others.end(),
                                 [&](Size j) { return movesBound(fit, i, j, side, feasible); }))
                    continue;
                // from the bound itself: the optimiser stops where its steps are refused, up to a thousandth short
                x = fit;
                Array e = errors, y, trial;
                if (!toBound(x, i, side, feasible) || (x != fit && !errorsAt(x, e)))
                    continue;
                Real cost = DotProduct(e, e);
                /* Gauss-Newton on the others, each step re-linearised on the bound and cut back, by the cost's
                   parabola along it, to a point that lowers the cost by a part of what it promised */
                Matrix J;
                for (Size steps = 0; steps < maxSteps && problem.slopes(x, e, J, tied); ++steps) {
                    const Array d = SVD(J).solveFor(-1.0 * e), left = e + J * d;
                    const Real promised = cost - DotProduct(left, left);
                    if (!(promised > gain * cost))
                        break;
                    const Real before = cost;
                    Real part = 1.0;
                    for (Size tries = 0; tries < maxTries && cost == before; ++tries) {
                        if (!problem.errorsOn(x, d, part, y, trial)) {
                            part *= 0.25;
                            continue;
                        }
                        const Real at = DotProduct(trial, trial);
                        if (at <= before - 1e-4 * 2.0 * part * promised) {
                            x = y;
                            e = trial;
                            cost = at;
                        } else {
                            const Real lowest = promised * part * part / (at - before + 2.0 * part * promised);
                            part = std::min(std::max(lowest, 0.1 * part), 0.5 * part);
                        }
                    }
                    if (before - cost <= gain * before)
                        break;
                }
                if (cost == DotProduct(errors, errors))
                    continue;
                points.push_back(x);
                x[i] -= side * 1e-2 * std::fabs(x[i]);
                points.push_back(x);
            }
            return points;
        }

    }

}
