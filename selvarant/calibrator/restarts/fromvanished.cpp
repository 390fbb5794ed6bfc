#include <selvarant/calibrator/restarts/fromvanished.hpp>
#include <algorithm>

namespace QuantLib {

    namespace detail {

        std::vector<Array> fromVanished(const Array& fit, const Array& errors, const std::vector<bool>& fixed,
                                        const std::function<bool(const Array&)>& feasible,
                                        const std::function<bool(const Array&, Array&)>& errorsAt) {
            const Real resets[] = {1e-3, 1e-2, 0.1, 1.0};
            std::vector<std::pair<Size, bool> > vanished;  // a parameter, and whether it ran to 0
            Array moved;
            for (Size i = 0; i < fit.size(); ++i) {
                const bool small = fit[i] > 0.0 && fit[i] < 1e-3, large = fit[i] > 100.0;
                if ((!fixed.empty() && fixed[i]) || !(small || large))
                    continue;
                Array x = fit;
                x[i] *= small ? 2.0 : 0.5;
                if (feasible(x) && errorsAt(x, moved) && Norm2(moved - errors) < 1e-3 * Norm2(errors))
                    vanished.emplace_back(i, small);
            }
            /* each alone, and where several vanished all together: one alone leaves the others' helpers flat.
               A reset that moves the errors as little as the test did leaves the optimiser as flat as the fit,
               and is no start of its own (a volatility reset beside a speed of 1,000 prices as the fit, and would
               crowd out the resets of both together) */
            std::vector<Array> points;
            const auto add = [&](const Array& x) {
                if (std::find(points.begin(), points.end(), x) == points.end() &&
                    (!feasible(x) || !errorsAt(x, moved) || Norm2(moved - errors) >= 1e-3 * Norm2(errors)))
                    points.push_back(x);
            };
            for (Size k = 0; k < vanished.size() + (vanished.size() > 1 ? 1 : 0); ++k)
                for (Real from : resets) {
                    /* a parameter run to hundreds goes back the other way; together, also the same way as one run
                       to 0 (G2's first factor dead, its speed at 1,643 and its volatility at 5e-5: a speed of 0.1
                       beside a volatility of 0.01 rose on a short fit, both at 0.01 went 1.2% lower) */
                    for (bool mirrored : {true, false}) {
                        Array x = fit;
                        for (Size v = 0; v < vanished.size(); ++v)
                            if (v == k || k == vanished.size())
                                x[vanished[v].first] = vanished[v].second || !mirrored ? from : 1e-3 / from;
                        add(x);
                        if (k < vanished.size())
                            break;
                    }
                }
            return points;
        }

    }

}
