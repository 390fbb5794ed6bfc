/*
 * Moves one far-travelled parameter at a time, prices the errors there, and has jacobian
 * difference the others about that moved point rather than the fit. A linear least-squares solve
 * then shifts those others, and the result joins the list unpriced and untested for feasibility.
 */
#include <selvarant/calibrator/restarts/offdecades.hpp>
#include <selvarant/calibrator/restarts/jacobian.hpp>
#include <ql/math/matrixutilities/svd.hpp>
#include <algorithm>
#include <cmath>

namespace QuantLib {

    namespace detail {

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
            const auto noNeighbour = [](const Array&, Size) { return Null<Real>(); };
            Array errors;
            for (Size i : free) {
                if (decadesBetween(fit[i], start[i]) <= 1.0)
                    continue;
                Array x = fit;
                // A fit of 0.184 from a start of 1e-5 goes down to 0.0184; one that fell goes up
                // tenfold.
                x[i] *= start[i] < fit[i] ? 0.1 : 10.0;
                if (!feasible(x) || !errorsAt(x, errors))
                    continue;
                // the others' slopes there, i held with the fixed ones
                std::vector<bool> held(fit.size(), true);
                // The moved parameter counts as fixed here, so jacobian leaves its column empty
                // and only the others are differenced.
                for (Size j : free)
                    held[j] = j == i;
                const std::vector<Array> columns = jacobian(x, errors, held, feasible, errorsAt, noNeighbour);
                Matrix J(errors.size(), free.size() - 1);
                Size k = 0;
                for (Size j : free)
                    if (j != i && !columns[j].empty())
                        std::copy(columns[j].begin(), columns[j].end(), J.column_begin(k++));
                // One unpriced slope leaves J a column short, so the whole point is dropped rather
                // than solved with a column never filled.
                if (k != J.columns())
                    continue;
                const Array step = SVD(J).solveFor(-1.0 * errors);
                // The step's entries follow J's column order, so this loop must skip the same
                // parameter and run in the same order.
                k = 0;
                for (Size j : free)
                    if (j != i)
                        x[j] += step[k++];
                points.push_back(x);
            }
            return points;
        }

    }

}
