"""z-scores of exact laws of calculations on a Hull-White path, over
100,000 scenarios. The short rate is Gaussian, so for X = sum of r_k dt_k
(the discount factor's left-point sum) and for the bond P(t, T) = A exp(-B r_t):
  E[exp(-X)] = exp(-E[X] + Var[X] / 2),  E[P(t, T)] = A exp(-B E[r_t] + B^2 Var[r_t] / 2),
with E[r_t] from the model's analytic path and, for constant a and sigma,
Cov(r_s, r_t) = exp(-a (t - s)) sigma^2 (1 - exp(-2 a s)) / (2 a), s <= t
(quarterly 10-year grid). On a monthly 5-year grid:
- each coupon of a quarterly floating leg on 3-month Euribor, paid on the node
  of its end date, is worth E[D(t_end) tau L(t_start)] = P(0, d_start) - P(0, d_end)
  on the curve (D from the trapezoidal integral of the rate column, whose
  bias is of second order in the step, unlike the discount-factor column's);
- a bond's log return over one step, -B(t_i, T) r_i + B(t_(i-1), T) r_(i-1)
  plus a constant, is Gaussian with the mean and variance of that sum,
  for a fixed maturity T and for T = t_i + m (constant maturity).
Run by hand: PYTHONPATH=build/python /usr/bin/python3 bench/calculation_laws.py"""

import os
import tempfile

import numpy as np
import QuantLib as ql
import selvarant as s

SCENARIOS = 100000
TODAY = ql.Date(15, ql.January, 2024)
A, SIGMA, TERM = 0.1, 0.015, 5.0
ISDA = ql.ActualActual(ql.ActualActual.ISDA)


def generate(model, calcs, grid):
    """the columns of the calculations, the model's column and its analytic path"""
    rsg = s.core_Rsg(SCENARIOS, len(grid) - 1, 17, 0, False, "pseudo", "mersennetwister", "invnormal")
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "laws.npz")
        s.core_ScenarioGenerator2([model], calcs, [[1.0]], grid, rsg, path, False, "", "").generate()
        result = s.core_ScenarioResult(path)
        columns = [result.assetPath(i) for i in range(len(calcs) + 1)]
        return columns, np.array(result.analytic_multiPath()[0])


def rate_moments(grid):
    t = np.array([grid[i] for i in range(len(grid))])
    var = SIGMA ** 2 * (1.0 - np.exp(-2.0 * A * t)) / (2.0 * A)
    return t, var, np.exp(-A * np.abs(t[:, None] - t[None, :])) * np.minimum.outer(var, var)


def z(sample, exact):
    return (sample.mean() - exact) / (sample.std(ddof=1) / np.sqrt(len(sample)))


def main():
    ql.Settings.instance().evaluationDate = TODAY
    curve = ql.ZeroCurve([TODAY + ql.Period(y, ql.Years) for y in (0, 1, 5, 10, 30)],
                         [0.02, 0.025, 0.03, 0.035, 0.04], ISDA)
    curve.enableExtrapolation()
    hw = s.core_HullWhite1FModel("HW", curve, ql.ConstantParameter(A, ql.NoConstraint()),
                                 ql.ConstantParameter(SIGMA, ql.NoConstraint()))
    reference = ql.HullWhite(ql.YieldTermStructureHandle(curve), A, SIGMA)
    worst = max(discount_laws(hw, reference), floating_leg_law(hw, curve), bond_return_laws(hw, reference))
    print("largest |z|: %.2f" % worst)


def discount_laws(hw, reference):
    grid = s.core_TimeDateGrid_Equal(TODAY, 10, 4)
    (_, df, zcb), mean_r = generate(hw, [s.core_DiscountFactorCalc("DF", hw), s.core_DiscountBondCalc("ZCB", hw, TERM)],
                                    grid)
    t, var, cov = rate_moments(grid)
    dt = np.diff(t)
    print("%6s %12s %12s %8s %12s %12s %8s" % ("t", "E[DF]", "exact", "z", "E[ZCB]", "exact", "z"))
    worst = 0.0
    for i in range(2, len(t), 4):  # node 1 is deterministic: exp(-r_0 dt_0)
        w = dt[:i]
        mean_x, var_x = w @ mean_r[:i], w @ cov[:i, :i] @ w
        exact_df = np.exp(-mean_x + 0.5 * var_x)
        b = (1.0 - np.exp(-A * TERM)) / A
        a = reference.discountBond(t[i], t[i] + TERM, 0.0)
        exact_zcb = a * np.exp(-b * mean_r[i] + 0.5 * b * b * var[i])
        z_df, z_zcb = z(df[:, i], exact_df), z(zcb[:, i], exact_zcb)
        worst = max(worst, abs(z_df), abs(z_zcb))
        print("%6.2f %12.8f %12.8f %8.2f %12.8f %12.8f %8.2f" % (t[i], df[:, i].mean(), exact_df, z_df,
                                                                 zcb[:, i].mean(), exact_zcb, z_zcb))
    return worst


def floating_leg_law(hw, curve):
    index = ql.Euribor3M()
    grid = s.core_TimeDateGrid_Equal(TODAY, 5, 12)
    (r, libor), _ = generate(hw, [s.core_LiborCalc("L", hw, index)], grid)
    t, dates = np.array([grid[i] for i in range(len(grid))]), list(grid.dates())
    deflator = np.exp(-np.concatenate([np.zeros((SCENARIOS, 1)),
                                       np.cumsum(0.5 * (r[:, 1:] + r[:, :-1]) * np.diff(t), axis=1)], axis=1))
    print("\n%6s %12s %12s %8s  (3-month Euribor coupons, paid at the node of their end date)" %
          ("t", "E[D tau L]", "exact", "z"))
    worst, leg, exact_leg = 0.0, np.zeros(SCENARIOS), 0.0
    for k in range(0, len(t) - 3, 3):
        end = index.fixingCalendar().advance(dates[k], index.tenor(), index.businessDayConvention(),
                                             index.endOfMonth())
        if end not in dates:
            continue  # the end date falls between nodes
        pay = dates.index(end)
        coupon = deflator[:, pay] * index.dayCounter().yearFraction(dates[k], end) * libor[:, k]
        exact = curve.discount(dates[k]) - curve.discount(end)
        leg, exact_leg = leg + coupon, exact_leg + exact
        worst = max(worst, abs(z(coupon, exact)))
        print("%6.2f %12.8f %12.8f %8.2f" % (t[k], coupon.mean(), exact, z(coupon, exact)))
    print("%6s %12.8f %12.8f %8.2f  (the leg)" % ("", leg.mean(), exact_leg, z(leg, exact_leg)))
    return max(worst, abs(z(leg, exact_leg)))


def bond_return_laws(hw, reference):
    grid = s.core_TimeDateGrid_Equal(TODAY, 5, 12)
    maturity, term = 10.0, 5.0
    calcs = [s.core_DiscountBondReturnCalc("R", hw, maturity, False), s.core_DiscountBondReturnCalc("RC", hw, term, True)]
    (_, fixed, rolling), mean_r = generate(hw, calcs, grid)
    t, var, cov = rate_moments(grid)
    print("\n%6s %5s %12s %12s %8s %12s %12s %8s" % ("t", "kind", "mean", "exact", "z", "variance", "exact", "z"))
    worst = 0.0
    for i in (1, 12, 59):
        for kind, column, T in (("fixed", fixed, maturity), ("cm", rolling, t[i] + term)):
            b1, b0 = (1.0 - np.exp(-A * (T - t[i]))) / A, (1.0 - np.exp(-A * (T - t[i - 1]))) / A
            level = np.log(reference.discountBond(t[i], T, 0.0) / reference.discountBond(t[i - 1], T, 0.0))
            mean = level - b1 * mean_r[i] + b0 * mean_r[i - 1]
            variance = b1 * b1 * var[i] + b0 * b0 * var[i - 1] - 2.0 * b1 * b0 * cov[i - 1, i]
            x = column[:, i]
            # the sample variance of a normal sample has variance 2 sigma^4 / (n - 1)
            z_var = (x.var(ddof=1) - variance) / (variance * np.sqrt(2.0 / (SCENARIOS - 1)))
            worst = max(worst, abs(z(x, mean)), abs(z_var))
            print("%6.3f %5s %12.4e %12.4e %8.2f %12.4e %12.4e %8.2f" % (t[i], kind, x.mean(), mean, z(x, mean),
                                                                       x.var(ddof=1), variance, z_var))
    return worst


if __name__ == "__main__":
    main()
