"""The short-rate models at the edges of their parameters: CIR bonds at long horizons, large speeds and
small volatilities against the closed form in 120-digit arithmetic, generated rate columns at such
parameters, G2 paths at correlation +-1 with nearly equal speeds, and refusals that name what they refuse."""
import math
import random

import numpy as np
import pytest
import QuantLib as ql
import selvarant as s
from closedforms import cir_bond

THETA = 0.03


@pytest.fixture
def curve(ref_date):
    return ql.FlatForward(ref_date, 0.03, ql.Actual365Fixed())


def cir(k, sigma, r0=0.03, theta=THETA):
    return s.core_CIR1FModel("C", r0, k, theta, sigma)


def test_cir_bonds_equal_the_closed_form_over_speeds_volatilities_and_spans():
    errors = []
    for k in (1e-3, 0.1, 0.5, 1.0, 10.0, 100.0, 1000.0):
        feller = math.sqrt(2.0 * k * THETA)
        for sigma in (1e-10, 1e-8, 1e-6, 1e-3, 0.5 * feller, 0.999 * feller):
            if sigma >= feller:
                continue
            model = cir(k, sigma)
            for tau in (1.0 / 365, 1.0, 30.0, 70.9, 100.0):
                for r in (0.0, 0.03, 0.2):
                    exact = cir_bond(k, THETA, sigma, 0.0, tau, r)
                    got = model.model_discountBond(0.0, tau, r)
                    errors.append((abs(got / exact - 1.0), k, sigma, tau, r, got, exact))
    worst = max(errors)
    assert worst[0] < 1e-13, worst


# overflowing exp(h tau), overflowing e (h + k), a speed of 1000, and a volatility of 1e-8
@pytest.mark.parametrize("k, sigma, tau, expected", [
    (10.0, 0.548, 100.0, 0.0500), (10.0, 0.0775, 70.9, 0.1192), (1000.0, 0.1, 1.0, 0.9704),
    (0.5, 1e-8, 30.0, 0.4066)])
def test_cir_bonds_of_long_horizons_and_small_volatilities(k, sigma, tau, expected):
    got = cir(k, sigma).model_discountBond(0.0, tau, 0.03)
    assert got == pytest.approx(expected, abs=5e-5)
    assert got == pytest.approx(cir_bond(k, THETA, sigma, 0.0, tau, 0.03), rel=1e-13)


def generate(models, calcs, grid, path, scenarios=12):
    factors = sum(m.factors() for m in models)
    rsg = s.core_Rsg(scenarios, (len(grid) - 1) * factors, 5, 0, False, "pseudo", "mersennetwister", "invnormal")
    corr = np.identity(len(models)).tolist()
    s.core_ScenarioGenerator2(models, calcs, corr, grid, rsg, path, False, "", "").generate()
    return s.core_ScenarioResult(path)


def test_cir_rate_columns_are_finite_and_exact_at_a_long_horizon(ref_date, tmp_path):
    saved = ql.Settings.instance().evaluationDate
    ql.Settings.instance().evaluationDate = ref_date
    try:
        # a monthly step keeps the Euler step stable at k = 15; h tau passes 709 within 50 years
        k, sigma, term = 15.0, 0.5, 60.0
        model = cir(k, sigma)
        calcs = [s.core_SpotRateCalc("spot", model, term, ql.Continuous),
                 s.core_DiscountBondCalc("bond", model, term),
                 s.core_DiscountBondReturnCalc("return", model, term, False),
                 s.core_DiscountBondReturnCalc("rolling", model, 50.0, True),
                 s.core_LiborCalc("libor", model, ql.Euribor3M()),
                 s.core_SwapRateCalc("swap", model, ql.EuriborSwapIsdaFixA(ql.Period(50, ql.Years)))]
        grid = s.core_TimeDateGrid_Equal(ref_date, 40, 12)
        result = generate([model], calcs, grid, str(tmp_path / "cir.npz"))
        for scenario in range(12):
            paths = np.array(result.multiPath(scenario))
            assert np.isfinite(paths).all(), [c.getName() for c, p in zip(calcs, paths[1:]) if not np.isfinite(p).all()]
            rates, bonds = paths[0], paths[2]
            for i in (0, 100, 480):
                assert bonds[i] == pytest.approx(cir_bond(k, THETA, sigma, 0.0, term, rates[i]), rel=1e-13)
    finally:
        ql.Settings.instance().evaluationDate = saved


def g2_cases():
    """a = 0.1, b = 0.1000001 and 80 random speeds with b = a (1 + 1e-9 ... 1e-1), at rho = +-1"""
    rng = random.Random(34)
    cases = [(0.1, 0.1000001, 1.0), (0.1, 0.1000001, -1.0)]
    for _ in range(80):
        a = 10.0 ** rng.uniform(-2.0, 0.5)
        cases.append((a, a * (1.0 + 10.0 ** rng.uniform(-9.0, -1.0)), rng.choice((1.0, -1.0))))
    return cases


@pytest.mark.parametrize("per_year", [12, 4])
def test_g2_paths_at_full_correlation_and_nearly_equal_speeds_are_finite(ref_date, curve, tmp_path, per_year):
    grid = s.core_TimeDateGrid_Equal(ref_date, 5, per_year)
    bad = []
    for a, b, rho in g2_cases():
        model = s.core_GTwoExtModel("G2", curve, a, 0.01, b, 0.008, rho)
        bond = s.core_DiscountBondCalc("bond", model, 10.0)
        result = generate([model], [bond], grid, str(tmp_path / "g2.npz"))
        paths = np.array([result.multiPath(n) for n in range(12)])
        if not np.isfinite(paths).all():
            bad.append((a, b, rho))
    assert not bad


def refusal(model, parameter, value, rule="must be positive"):
    return "%s %s: %s: invalid value (%s)" % (model, parameter, value, rule)


FELLER = "must be below sqrt(2 alpha longterm) = %s"


@pytest.mark.parametrize("build, message", [
    (lambda c: s.core_Vasicek1FModel("V", 0.03, 0.0, 0.03, 0.01), refusal("Vasicek1F", "alpha (speed)", 0)),
    (lambda c: s.core_Vasicek1FModel("V", 0.03, -0.1, 0.03, 0.01), refusal("Vasicek1F", "alpha (speed)", -0.1)),
    (lambda c: s.core_Vasicek1FModel("V", 0.0, 0.1, 0.03, 0.01), refusal("Vasicek1F", "r0", 0)),
    (lambda c: s.core_Vasicek1FModel("V", 0.03, 0.1, -0.03, 0.01), refusal("Vasicek1F", "longterm", -0.03)),
    (lambda c: s.core_Vasicek1FModel("V", 0.03, 0.1, 0.03, 0.0), refusal("Vasicek1F", "sigma", 0)),
    (lambda c: s.core_CIR1FModel("C", 0.03, 0.0, 0.03, 0.01), refusal("CIR1F", "alpha (speed)", 0)),
    (lambda c: s.core_CIR1FModel("C", 0.03, -1.0, 0.03, 0.01), refusal("CIR1F", "alpha (speed)", -1)),
    (lambda c: s.core_CIR1FModel("C", -0.01, 0.1, 0.03, 0.01), refusal("CIR1F", "r0", -0.01)),
    # longterm and alpha are named where they are what is wrong, the Feller bound on sigma only once they are not
    (lambda c: s.core_CIR1FModel("C", 0.03, 0.1, 0.0, 0.01), refusal("CIR1F", "longterm", 0)),
    (lambda c: s.core_CIR1FModel("C", 0.03, 0.1, -0.05, 0.05), refusal("CIR1F", "longterm", -0.05)),
    (lambda c: s.core_CIR1FModel("C", 0.03, 0.0, -0.05, 0.05), refusal("CIR1F", "alpha (speed)", 0)),
    (lambda c: s.core_CIR1FModel("C", 0.03, 0.1, 0.03, 0.0), refusal("CIR1F", "sigma", 0)),
    (lambda c: s.core_CIR1FModel("C", 0.03, 0.1, 0.05, 0.1), refusal("CIR1F", "sigma", 0.1, FELLER % 0.1)),
    (lambda c: s.core_CIR1FModel("C", 0.03, 0.02, 0.05, 0.1), refusal("CIR1F", "sigma", 0.1, FELLER % 0.0447214)),
    (lambda c: s.core_GTwoExtModel("G2", c, 0.0, 0.01, 0.3, 0.008, 0.0), refusal("G2EXT", "alpha1 (speed of x)", 0)),
    (lambda c: s.core_GTwoExtModel("G2", c, 0.1, 0.01, -0.3, 0.008, 0.0),
     refusal("G2EXT", "alpha2 (speed of y)", -0.3)),
    (lambda c: s.core_GTwoExtModel("G2", c, 0.1, 0.0, 0.3, 0.008, 0.0), refusal("G2EXT", "sigma1", 0)),
    (lambda c: s.core_GTwoExtModel("G2", c, 0.1, 0.01, 0.3, -0.008, 0.0), refusal("G2EXT", "sigma2", -0.008)),
])
def test_refused_parameters_name_the_model_and_the_parameter(curve, build, message):
    with pytest.raises(RuntimeError) as refused:
        build(curve)
    assert str(refused.value) == message


@pytest.mark.parametrize("k, per_year, refused", [(15.0, 12, False), (15.0, 4, True), (1000.0, 12, True),
                                                  (3.9, 2, False), (4.0, 2, True)])
def test_cir_grids_on_which_the_euler_step_diverges_are_refused(ref_date, tmp_path, k, per_year, refused):
    """From alpha dt = 2 on, the step enlarges the distance to the level at every node: paths grow to inf."""
    saved = ql.Settings.instance().evaluationDate
    ql.Settings.instance().evaluationDate = ref_date
    try:
        grid = s.core_TimeDateGrid_Equal(ref_date, 30, per_year)
        path = str(tmp_path / "cir.npz")
        if refused:
            with pytest.raises(RuntimeError, match=r"CIR1F C: the Euler step diverges where alpha \* dt >= 2"):
                generate([cir(k, 0.1)], [], grid, path)
        else:
            assert np.isfinite(np.array(generate([cir(k, 0.1)], [], grid, path).multiPath(0))).all()
    finally:
        ql.Settings.instance().evaluationDate = saved
