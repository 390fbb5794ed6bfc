"""z-scores of two exact laws of calculations on a Hull-White path, over
100,000 scenarios on a quarterly 10-year grid. The short rate is Gaussian,
so for X = sum of r_k dt_k (the discount factor's left-point sum) and for
the bond P(t, T) = A exp(-B r_t):
  E[exp(-X)] = exp(-E[X] + Var[X] / 2),  E[P(t, T)] = A exp(-B E[r_t] + B^2 Var[r_t] / 2),
with E[r_t] from the model's analytic path and, for constant a and sigma,
Cov(r_s, r_t) = exp(-a (t - s)) sigma^2 (1 - exp(-2 a s)) / (2 a), s <= t.
Run by hand: PYTHONPATH=build/python /usr/bin/python3 bench/calculation_laws.py"""

import os
import tempfile

import numpy as np
import QuantLib as ql
import selvarant as s

SCENARIOS = 100000
TODAY = ql.Date(15, ql.January, 2024)
A, SIGMA, TERM = 0.1, 0.015, 5.0


def main():
    ql.Settings.instance().evaluationDate = TODAY
    curve = ql.ZeroCurve([TODAY + ql.Period(y, ql.Years) for y in (0, 1, 5, 10, 30)],
                         [0.02, 0.025, 0.03, 0.035, 0.04], ql.Actual365Fixed())
    hw = s.core_HullWhite1FModel("HW", curve, ql.ConstantParameter(A, ql.NoConstraint()),
                                 ql.ConstantParameter(SIGMA, ql.NoConstraint()))
    grid = s.core_TimeDateGrid_Equal(TODAY, 10, 4)
    calcs = [s.core_DiscountFactorCalc("DF", hw), s.core_DiscountBondCalc("ZCB", hw, TERM)]
    rsg = s.core_Rsg(SCENARIOS, len(grid) - 1, 17, 0, False, "pseudo", "mersennetwister", "invnormal")
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "laws.npz")
        s.core_ScenarioGenerator2([hw], calcs, [[1.0]], grid, rsg, path, False, "", "").generate()
        result = s.core_ScenarioResult(path)
        df, zcb = result.assetPath(1), result.assetPath(2)
        mean_r = np.array(result.analytic_multiPath()[0])
    t = np.array([grid[i] for i in range(len(grid))])
    dt = np.diff(t)
    var = SIGMA ** 2 * (1.0 - np.exp(-2.0 * A * t)) / (2.0 * A)
    cov = np.exp(-A * np.abs(t[:, None] - t[None, :])) * np.minimum.outer(var, var)
    reference = ql.HullWhite(ql.YieldTermStructureHandle(curve), A, SIGMA)
    print("%6s %12s %12s %8s %12s %12s %8s" % ("t", "E[DF]", "exact", "z", "E[ZCB]", "exact", "z"))
    worst = 0.0
    for i in range(2, len(t), 4):  # node 1 is deterministic: exp(-r_0 dt_0)
        w = dt[:i]
        mean_x, var_x = w @ mean_r[:i], w @ cov[:i, :i] @ w
        exact_df = np.exp(-mean_x + 0.5 * var_x)
        b = (1.0 - np.exp(-A * TERM)) / A
        a = reference.discountBond(t[i], t[i] + TERM, 0.0)
        exact_zcb = a * np.exp(-b * mean_r[i] + 0.5 * b * b * var[i])
        z_df = (df[:, i].mean() - exact_df) / (df[:, i].std(ddof=1) / np.sqrt(SCENARIOS))
        z_zcb = (zcb[:, i].mean() - exact_zcb) / (zcb[:, i].std(ddof=1) / np.sqrt(SCENARIOS))
        worst = max(worst, abs(z_df), abs(z_zcb))
        print("%6.2f %12.8f %12.8f %8.2f %12.8f %12.8f %8.2f" % (t[i], df[:, i].mean(), exact_df, z_df,
                                                                 zcb[:, i].mean(), exact_zcb, z_zcb))
    print("largest |z|: %.2f" % worst)


if __name__ == "__main__":
    main()
