"""What annual grids do to fast models, over 10^5 scenarios of 50 yearly steps.

The discount-factor calculation's bias: E[exp(-sum r_i dt_i)] (the rate at the start of each
step, as the calculation applies it) against the model's bond P(0, T), as a relative difference
with its standard error, for models of fast mean reversion and large volatility, whose rates
vary most within a year.

CIR's Euler step where the speed times the step is between 1 and 2: each step overshoots the
level, so the path swings about it; its range, the deviation of the 50-year rate against the
exact law's, sqrt(sigma^2 theta / 2k) there, and the correlation of consecutive rates.

Run by hand: PYTHONPATH=build/python /usr/bin/python3 bench/annual_grids.py"""

import os
import tempfile

import numpy as np
import QuantLib as ql
import selvarant as s

SCENARIOS = 100000
TODAY = ql.Date(15, ql.January, 2024)


def simulate(model, grid):
    rsg = s.core_Rsg(SCENARIOS, len(grid) - 1, 42, 0, False, "pseudo", "mersennetwister", "invnormal")
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "r.npz")
        s.core_ScenarioGenerator2([model], [], [[1.0]], grid, rsg, path, False, "", "").generate()
        with np.load(path) as npz:
            return np.array(npz["data"][:, 0, :])


def main():
    grid = s.core_TimeDateGrid_Equal(TODAY, 50, 1)
    times = np.array(list(grid))
    flat = ql.FlatForward(TODAY, 0.03, ql.Actual365Fixed())
    models = {
        "Hull-White a 10 sigma 0.2 (flat 3%)": (s.core_HullWhite1FModel(
            "HW", flat, ql.ConstantParameter(10.0, ql.NoConstraint()), ql.ConstantParameter(0.2, ql.NoConstraint())),
            flat),
        "Vasicek a 10 sigma 0.3 (r0 = theta = 3%)": s.core_Vasicek1FModel("V", 0.03, 10.0, 0.03, 0.3),
        "CIR k 1.9 sigma 0.3 (r0 = theta = 3%)": s.core_CIR1FModel("C", 0.03, 1.9, 0.03, 0.3),
    }
    for label, entry in models.items():
        model, curve = entry if isinstance(entry, tuple) else (entry, entry.model_yieldcurve())
        rates = simulate(model, grid)
        d = np.exp(-np.cumsum(rates[:, :-1] * np.diff(times), axis=1))
        for years in (1, 5, 10, 30, 50):
            k = int(np.argmin(np.abs(times - years)))
            x, p = d[:, k - 1], curve.discount(times[k])
            print("%-42s T=%5.2f  E[D]/P - 1 = %+.4f  (se %.4f)"
                  % (label, times[k], x.mean() / p - 1, x.std(ddof=1) / np.sqrt(len(x)) / p))
    k, theta, sigma = 1.9, 0.5, 1.3
    for dt, grid in ((1.0, grid), (1.0 / 12, s.core_TimeDateGrid_Equal(TODAY, 50, 12))):
        r = simulate(s.core_CIR1FModel("C", theta, k, theta, sigma), grid)
        late = r[:, r.shape[1] // 2:]
        print("CIR k %.1f theta %.1f sigma %.1f, k dt %.2f: rates from %+.1f to %+.1f, %.1f%% negative, "
              "deviation at 50y %.3f (exact %.3f), consecutive correlation %+.2f"
              % (k, theta, sigma, k * dt, r.min(), r.max(), 100 * np.mean(r < 0), r[:, -1].std(),
                 np.sqrt(sigma ** 2 * theta / (2 * k)), np.corrcoef(late[:, :-1].ravel(), late[:, 1:].ravel())[0, 1]))


if __name__ == "__main__":
    main()
