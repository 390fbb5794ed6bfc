#include <selvarant/calibrator/restarts/fromvanished.hpp>
#include <algorithm>

namespace QuantLib {

    namespace detail {

        VanishedResets fromVanished(const Array& fit, const Array& errors, const std::vector<bool>& fixed,
                                    const std::function<bool(const Array&)>& feasible,
                                    const std::function<bool(const Array&, Array&)>& errorsAt) {
            const Real resets[] = {1e-3, 1e-2, 0.1, 1.0};
            std::vector<std::pair<Size, bool> > vanished;  // a parameter, and whether it ran to 0
            Array moved;
            const auto movesNothing = [&](Size i, Real by) {
                Array x = fit;
                x[i] *= by;
                return feasible(x) && errorsAt(x, moved) && Norm2(moved - errors) < 1e-3 * Norm2(errors);
            };
            const auto isFree = [&](Size i) { return fixed.empty() || !fixed[i]; };
            for (Size i = 0; i < fit.size(); ++i) {
                const bool small = fit[i] > 0.0 && fit[i] < vanishedBelow, large = fit[i] > vanishedAbove;
                if (isFree(i) && (small || large) && movesNothing(i, small ? 2.0 : 0.5))
                    vanished.emplace_back(i, small);
            }
            // beside one run to hundreds, one of ordinary size that moves no price is as dead (G2's volatility
            // of 4 beside its speed of 4.9e9)
            const auto ranUp = [](const std::pair<Size, bool>& v) { return !v.second; };
            if (std::any_of(vanished.begin(), vanished.end(), ranUp)) {
                for (Size i = 0; i < fit.size(); ++i)
                    if (isFree(i) && fit[i] >= vanishedBelow && fit[i] <= vanishedAbove && movesNothing(i, 0.5))
                        vanished.emplace_back(i, false);
                std::sort(vanished.begin(), vanished.end());
            }
            /* each alone, and where several vanished all together: one alone leaves the others' helpers flat.
               A reset that moves the errors as little as the test did leaves the optimiser as flat as the fit,
               and is no start of its own (a volatility reset beside a speed of 1,000 prices as the fit, and would
               crowd out the resets of both together) */
            VanishedResets out;
            const auto add = [&](const Array& x, std::vector<Array>& to) {
                if (!feasible(x) || !errorsAt(x, moved) || Norm2(moved - errors) >= 1e-3 * Norm2(errors))
                    to.push_back(x);
            };
            // several together: all to the same values, and where some ran to 0 and some to hundreds, each back
            const bool mixed = std::any_of(vanished.begin(), vanished.end(), [](const auto& v) { return v.second; }) &&
                               std::any_of(vanished.begin(), vanished.end(), [](const auto& v) { return !v.second; });
            for (Size k = 0; k < vanished.size() + (vanished.size() > 1 ? 1 : 0); ++k)
                for (Real from : resets) {
                    Array x = fit, alike = fit;
                    for (Size v = 0; v < vanished.size(); ++v)
                        if (v == k || k == vanished.size()) {
                            x[vanished[v].first] = vanished[v].second ? from : 1e-3 / from;
                            alike[vanished[v].first] = from;
                        }
                    if (k < vanished.size()) {
                        add(x, out.alone);
                        continue;
                    }
                    /* outside the model's rule, the first kept and the others a decade lower at a time: CIR's
                       speed and volatility run to hundreds come back at 1 and 0.1 within the Feller bound, where
                       both at 1 break it (15% lower) */
                    for (Real lower = from / 10.0; !feasible(alike) && lower >= 1e-4; lower /= 10.0)
                        for (Size v = 1; v < vanished.size(); ++v)
                            alike[vanished[v].first] = lower;
                    add(alike, out.alike);
                    if (mixed)
                        add(x, out.together);
                }
            // where some ran to 0 and several to hundreds: those to hundreds alike, those run to 0 kept
            if (mixed && std::count_if(vanished.begin(), vanished.end(), ranUp) > 1)
                for (Real to : resets) {
                    Array x = fit;
                    for (const auto& v : vanished)
                        if (!v.second)
                            x[v.first] = to;
                    add(x, out.revived);
                }
            for (const auto& v : vanished)
                out.vanished.push_back(v.first);
            return out;
        }

    }

}
