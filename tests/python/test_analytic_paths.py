"""The analytic path of a rate calculation is its quantity at the model's expected state: for G2 both
factors at their mean 0 (r = phi), for a one-factor model the expected short rate. It reads no
simulated scenario, so it is the same before any generation and after runs of different seeds.
References: the G2 bond closed form (Brigo and Mercurio, eq. 4.14) in numpy, and QuantLib's
Hull-White bond at the expected short rate for a G2 whose second factor has no volatility."""
import numpy as np
import pytest
import QuantLib as ql
import selvarant as s

TODAY = ql.Date(15, ql.January, 2021)
SPOT, START, TENOR, BOND, ROLLING = 5.0, 1.0, 2.0, 3.0, 4.0


@pytest.fixture(scope="module")
def curve():
    saved = ql.Settings.instance().evaluationDate
    ql.Settings.instance().evaluationDate = TODAY
    dates = [TODAY + ql.Period(y, ql.Years) for y in (0, 1, 2, 5, 10, 30)]
    zero = ql.ZeroCurve(dates, [0.002, 0.011, 0.019, 0.027, 0.033, 0.036], ql.Actual365Fixed())
    zero.enableExtrapolation()
    yield zero
    ql.Settings.instance().evaluationDate = saved


def g2_bond(curve, a, sigma, b, eta, rho):
    """P(t, T) at x = y = 0, for arrays t and T"""
    def V(t, T):
        tau = T - t
        ea, eb = np.exp(-a * tau), np.exp(-b * tau)
        return (sigma ** 2 / a ** 2 * (tau + 2 / a * ea - 0.5 / a * ea ** 2 - 1.5 / a)
                + eta ** 2 / b ** 2 * (tau + 2 / b * eb - 0.5 / b * eb ** 2 - 1.5 / b)
                + 2 * rho * sigma * eta / (a * b) * (tau + (ea - 1) / a + (eb - 1) / b
                                                     - (np.exp(-(a + b) * tau) - 1) / (a + b)))
    P0 = np.vectorize(lambda t: curve.discount(float(t)))
    return lambda t, T: P0(T) / P0(t) * np.exp(0.5 * (V(t, T) - V(0 * t, T) + V(0 * t, t)))


def expected_rate(curve, a, sigma, b, eta, rho, t):
    """phi(t) = E[r(t)]"""
    g, h = sigma / a * (1 - np.exp(-a * t)), eta / b * (1 - np.exp(-b * t))
    f = np.array([curve.forwardRate(float(u), float(u), ql.Continuous, ql.NoFrequency).rate() for u in t])
    return f + 0.5 * g ** 2 + 0.5 * h ** 2 + rho * g * h


def calculations(model):
    spot = s.core_SpotRateCalc("spot", model, SPOT, ql.Continuous)
    return {"spot": spot,
            "forward": s.core_ForwardRateCalc("forward", model, START, TENOR, ql.Continuous),
            "bond": s.core_DiscountBondCalc("bond", model, BOND),
            "return": s.core_DiscountBondReturnCalc("return", model, ROLLING, True),
            "deflator": s.core_DiscountFactorCalc("deflator", model),
            "identity": s.core_IdentityWrapperCalc("identity", spot)}


def references(curve, params, t):
    P, r = g2_bond(curve, *params), expected_rate(curve, *params, t)
    spot = -np.log(P(t, t + SPOT)) / SPOT
    # the log return over each step of the bond maturing ROLLING after the step's end
    returns = np.concatenate([[0.0], np.log(P(t[1:], t[1:] + ROLLING) / P(t[:-1], t[1:] + ROLLING))])
    return {"spot": spot,
            "forward": np.log(P(t, t + START) / P(t, t + START + TENOR)) / TENOR,
            "bond": P(t, t + BOND),
            "return": returns,
            "deflator": np.exp(-np.concatenate([[0.0], np.cumsum(r[:-1] * np.diff(t))])),
            "identity": spot}


@pytest.mark.parametrize("params", [
    (0.1, 0.01, 0.3, 0.008, -0.75),
    (0.5, 0.02, 0.05, 0.015, 0.6),
    (0.02, 0.005, 1.0, 0.01, 0.0),
    (1.5, 0.03, 0.2, 0.02, -0.99),
])
def test_g2_rate_calculations_are_their_quantities_at_the_factors_means_before_and_after_runs(
        curve, tmp_path, params):
    model = s.core_GTwoExtModel("G2", curve, *params)
    calcs = calculations(model)
    grid = s.core_TimeDateGrid_Equal(TODAY, 3, 4)
    t = np.array([grid[i] for i in range(len(grid))])
    expected = references(curve, params, t)
    np.testing.assert_allclose(np.array(model.analyticPath(grid)), expected_rate(curve, *params, t), rtol=1e-12)
    for seed in (None, 1, 2):
        if seed is not None:
            rsg = s.core_Rsg(16, (len(grid) - 1) * 2, seed, 0, False, "pseudo", "mersennetwister", "invnormal")
            s.core_ScenarioGenerator2([model], list(calcs.values()), [[1.0]], grid, rsg, str(tmp_path / "r.npz"),
                                      False, "", "").generate()
        for name, calc in calcs.items():
            np.testing.assert_allclose(np.array(calc.analyticPath(grid)), expected[name], rtol=1e-12, atol=1e-15,
                                       err_msg="%s after seed %s" % (name, seed))


def test_a_g2_without_its_second_factor_has_the_hull_white_analytic_bonds(curve, tmp_path):
    """Hull-White's analytic path is its bond at E[r(t)]; G2 with eta -> 0 is Hull-White, and r = phi at
    x = y = 0 is that expected rate: both routes agree with QuantLib's Hull-White bond."""
    a, sigma = 0.08, 0.011
    g2 = s.core_GTwoExtModel("G2", curve, a, sigma, 0.3, 1e-12, 0.0)
    hw = s.core_HullWhite1FModel("HW", curve, ql.ConstantParameter(a, ql.NoConstraint()),
                                 ql.ConstantParameter(sigma, ql.NoConstraint()))
    grid = s.core_TimeDateGrid_Equal(TODAY, 10, 2)
    t = np.array([grid[i] for i in range(len(grid))])
    rate = expected_rate(curve, a, sigma, 1.0, 0.0, 0.0, t)
    quantlib = ql.HullWhite(ql.YieldTermStructureHandle(curve), a, sigma)
    expected = np.array([quantlib.discountBond(u, u + BOND, r) for u, r in zip(t, rate)])
    rsg = s.core_Rsg(16, (len(grid) - 1) * 3, 7, 0, False, "pseudo", "mersennetwister", "invnormal")
    bonds = [s.core_DiscountBondCalc("bond" + m.getName(), m, BOND) for m in (g2, hw)]
    s.core_ScenarioGenerator2([g2, hw], bonds, [[1.0, 0.3], [0.3, 1.0]], grid, rsg, str(tmp_path / "r.npz"),
                              False, "", "").generate()
    for bond in bonds:
        np.testing.assert_allclose(np.array(bond.analyticPath(grid)), expected, rtol=1e-12)
