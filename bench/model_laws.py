"""Statistical laws of the generated files: 10^5 scenarios per check, each
statistic against a closed form or QuantLib, one line per check with its
z-score (a check passes within 4 standard errors; exact checks print their
largest error). Run by hand, not by the tests:
PYTHONPATH=build/python /usr/bin/python3 bench/model_laws.py"""

import math
import os
import tempfile

import numpy as np
import QuantLib as ql
import selvarant as s

SCENARIOS = 100000
TODAY = ql.Date(15, ql.January, 2024)
DC = ql.Actual365Fixed()
FOLDER = tempfile.mkdtemp()
failures = []


def report(name, value, reference, error):
    z = (value - reference) / error if error > 0 else 0.0
    ok = abs(z) <= 4.0
    print("%-52s %14.8f %14.8f   z %7.2f  %s" % (name, value, reference, z, "ok" if ok else "FAIL"))
    if not ok:
        failures.append(name)


def report_exact(name, largest, bound):
    ok = largest <= bound
    print("%-52s largest error %.3e (bound %.0e)  %s" % (name, largest, bound, "ok" if ok else "FAIL"))
    if not ok:
        failures.append(name)


def mean_check(name, samples, reference):
    report(name, samples.mean(), reference, samples.std(ddof=1) / math.sqrt(len(samples)))


def variance_check(name, samples, reference):
    centred = samples - samples.mean()
    var = centred.var(ddof=1)
    error = math.sqrt(max((centred ** 4).mean() - var * var, 0.0) / len(samples))
    report(name, var, reference, error)


def correlation_check(name, x, y, reference):
    r = np.corrcoef(x, y)[0, 1]
    report(name, r, reference, (1 - r * r) / math.sqrt(len(x)))


def flat(rate):
    return ql.FlatForward(TODAY, rate, DC, ql.Continuous)


def zero_curve():
    years = [0, 1, 2, 5, 10, 30, 60]
    zeros = [0.010, 0.012, 0.015, 0.020, 0.025, 0.030, 0.031]
    return ql.ZeroCurve([TODAY + ql.Period(y, ql.Years) for y in years], zeros, DC)


def piecewise(times, values):
    p = s.PiecewiseConstantParameter2(times)
    for i, v in enumerate(values):
        p.setParam(i, v)
    return p


def run(name, models, correlation, grid, rsg=None, moment_match=False, seed=42):
    """the paths as an array (scenario, asset, node) and the file's entries"""
    steps = (len(grid) - 1) * sum(m.factors() for m in models)
    if rsg is None:
        rsg = s.core_Rsg(SCENARIOS, steps, seed, 0, False, "pseudo", "mersennetwister", "invnormal")
    path = os.path.join(FOLDER, name + ".npz")
    generator = s.core_ScenarioGenerator2(models, [], correlation, grid, rsg, path, moment_match, "", "")
    generator.generate()
    with np.load(path) as npz:
        entries = {key: npz[key] for key in ("analytic_data", "gen_info")}
        data = npz["data"].reshape(-1, len(models), len(grid))
    os.remove(path)
    return data, entries


def times(grid):
    return np.array([grid[i] for i in range(len(grid))])


def discount_integral(paths, t):
    """exp(-int_0^t r) by the trapezoid rule along each path"""
    steps = 0.5 * (paths[:, 1:] + paths[:, :-1]) * np.diff(t)
    return np.exp(-np.cumsum(steps, axis=1))


def hull_white_moments(a, sigmas, breaks, curve, t):
    """phi(t) and Var r(t) for a constant alpha and a piecewise-constant sigma, in closed form"""
    G = lambda u: (1 - math.exp(-a * u)) ** 2 / (2 * a * a)
    H = lambda u: (1 - math.exp(-2 * a * u)) / (2 * a)
    psi = variance = 0.0
    start = 0.0
    for end, sigma in zip(breaks, sigmas):
        end = min(end, t)
        if end > start:
            psi += sigma * sigma * (G(t - start) - G(t - end))
            variance += sigma * sigma * (H(t - start) - H(t - end))
        start = max(start, end)
    return curve.forwardRate(t, t, ql.Continuous, ql.NoFrequency).rate() + psi, variance


def hull_white_run(name, curve, alpha, sigma, grid):
    """the short-rate paths, their discount factors, and E[D(t)] = P(0, t) at 10y and 30y"""
    model = s.core_HullWhite1FModel("HW", curve, alpha, sigma)
    t = times(grid)
    paths = run("hw", [model], [[1.0]], grid)[0][:, 0, :]
    discounts = discount_integral(paths, t)
    for years in (10, 30):
        node = 4 * years
        mean_check("HW %s: E[exp(-int r)] %dy" % (name, years), discounts[:, node - 1], curve.discount(t[node]))
    return model, paths, discounts, t


def hull_white():
    grid = s.core_TimeDateGrid_Equal(TODAY, 30, 4)
    curve = flat(0.03)
    name = "sigma 0.005/0.015"
    model, paths, discounts, t = hull_white_run(name, curve, ql.ConstantParameter(0.1, ql.NoConstraint()),
                                                piecewise([5.0, 40.0], [0.005, 0.015]), grid)
    for years in (5, 10):
        node = 4 * years
        phi, variance = hull_white_moments(0.1, [0.005, 0.015], [5.0, 40.0], curve, t[node])
        mean_check("HW %s: E[r(%dy)]" % (name, years), paths[:, node], phi)
        variance_check("HW %s: Var[r(%dy)]" % (name, years), paths[:, node], variance)

    curve = zero_curve()
    name = "alpha and sigma piecewise"
    model, paths, discounts, t = hull_white_run(name, curve, piecewise([2.0, 7.0, 40.0], [0.02, 0.3, 0.1]),
                                                piecewise([1.0, 10.0, 40.0], [0.01, 0.006, 0.012]), grid)
    # the closed-form bond price at 5y on the simulated r(5y), discounted along the path
    node = 20
    for maturity in (7.0, 20.0):
        bonds = np.array([model.model_discountBond(t[node], maturity, r) for r in paths[:, node]])
        mean_check("HW %s: E[D(5y) P(5y,%gy)]" % (name, maturity), discounts[:, node - 1] * bonds,
                   curve.discount(maturity))


def forward_checks(name, prices, entries, t, risk_free, dividend, nodes):
    """E[S(t) Dr(t)] = S0 Dq(t) at the nodes, and the analytic path S0 Dq/Dr at every node"""
    for node in nodes:
        mean_check("%s: E[S(%.3gy) Dr] vs S0 Dq" % (name, t[node]), prices[:, node] * risk_free.discount(t[node]),
                   100.0 * dividend.discount(t[node]))
    forward = 100.0 * np.array([dividend.discount(x) / risk_free.discount(x) for x in t])
    report_exact("%s: analytic path = S0 Dq/Dr (relative)" % name,
                 np.max(np.abs(entries["analytic_data"][0] / forward - 1)), 1e-12)


def black_scholes():
    grid = s.core_TimeDateGrid_Equal(TODAY, 10, 1)
    t = times(grid)
    vol = ql.BlackVarianceCurve(TODAY, [TODAY + ql.Period(y, ql.Years) for y in (1, 5, 10)],
                                [0.1, 0.3, 0.25], DC, False)
    risk_free, dividend = zero_curve(), flat(0.01)
    model = s.core_GBMModel("EQ", 100.0, risk_free, dividend, vol)
    data, entries = run("gbm", [model], [[1.0]], grid)
    prices = data[:, 0, :]
    for years in (1, 5, 10):
        variance_check("GBM on a vol curve: Var[ln S(%dy)]" % years, np.log(prices[:, years]),
                       vol.blackVariance(t[years], 100.0))
    forward_checks("GBM", prices, entries, t, risk_free, dividend, (5, 10))


def heston():
    grid = s.core_TimeDateGrid_Equal(TODAY, 1, 12)
    risk_free, dividend = zero_curve(), flat(0.01)
    # a nearly constant variance makes Heston a GBM of volatility 0.2
    calm = s.core_HestonModel("H", 100.0, risk_free, dividend, 0.04, 1.5, 0.04, 0.01, -0.7)
    equity = s.core_GBMConstModel("G", 100.0, 0.03, 0.0, 0.3)
    data, entries = run("heston", [calm, equity], [[1.0, 0.7], [0.7, 1.0]], grid)
    correlation_check("Heston price shock vs GBM: corr of ln S(1y)", np.log(data[:, 0, -1]),
                      np.log(data[:, 1, -1]), 0.7)
    wild = s.core_HestonModel("H", 100.0, risk_free, dividend, 0.04, 1.5, 0.06, 0.6, -0.7)
    data, entries = run("heston2", [wild, equity], [[1.0, 0.5], [0.5, 1.0]], grid)
    forward_checks("Heston rotated", data[:, 0, :], entries, times(grid), risk_free, dividend, (12,))


def moment_matching():
    grid = s.core_TimeDateGrid_Equal(TODAY, 30, 12)
    curve = ql.ZeroCurve([TODAY, TODAY + ql.Period(1, ql.Years), TODAY + ql.Period(10, ql.Years),
                          TODAY + ql.Period(40, ql.Years)], [0.030, 0.032, 0.036, 0.038], DC)
    models = [s.core_HullWhite1FModel("HW", curve, ql.ConstantParameter(0.08, ql.NoConstraint()),
                                      ql.ConstantParameter(0.009, ql.NoConstraint())),
              s.core_GBMConstModel("KOSPI", 100.0, 0.03, 0.01, 0.2)]
    steps = (len(grid) - 1) * 2
    rsg = s.core_Rsg(1000, steps, 42, 0, False, "pseudo", "mersennetwister", "invnormal")
    data, entries = run("mm", models, [[1.0, 0.3], [0.3, 1.0]], grid, rsg=rsg, moment_match=True)
    print("%-52s %d of %d prices <= 0, minimum %.4f  %s" % (
        "Moment matching (demo setup): positive prices", int((data[:, 1, :] <= 0).sum()),
        data[:, 1, :].size, data[:, 1, :].min(), "ok" if data[:, 1, :].min() > 0 else "FAIL"))
    if data[:, 1, :].min() <= 0:
        failures.append("moment matching positive")
    analytic = entries["analytic_data"]
    report_exact("Moment matching: averages = analytic (relative)",
                 np.max(np.abs(data.mean(axis=0) / analytic - 1)), 1e-12)


def latin_hypercube():
    steps = 12
    base = s.core_Rsg(SCENARIOS, steps, 5, 0, False, "pseudo", "mersennetwister", "uniform")
    lhs = s.core_RsgLatinHs(base, steps, "Uniform")
    draws = np.array([lhs.nextSequence() for _ in range(SCENARIOS)])
    filled = all(np.array_equal(np.sort((column * SCENARIOS).astype(int)), np.arange(SCENARIOS))
                 for column in draws.T)
    print("%-52s %s" % ("Latin hypercube: each coordinate fills its 10^5 strata", "ok" if filled else "FAIL"))
    if not filled:
        failures.append("latin hypercube strata")

    grid = s.core_TimeDateGrid_Equal(TODAY, 1, 12)
    t = times(grid)
    for label, rsg in (
            ("LatinHS", s.core_RsgLatinHs(
                s.core_Rsg(SCENARIOS, steps, 5, 0, False, "pseudo", "mersennetwister", "uniform"), steps,
                "InvNormal")),
            ("Mersenne Twister", s.core_Rsg(SCENARIOS, steps, 5, 0, False, "pseudo", "mersennetwister",
                                            "invnormal"))):
        prices = run("lhs", [s.core_GBMConstModel("G", 100.0, 0.03, 0.0, 0.2)], [[1.0]], grid, rsg=rsg)[0]
        mean_check("GBM by %s: E[S(1y)]" % label, prices[:, 0, -1], 100.0 * math.exp(0.03 * t[-1]))
        variance_check("GBM by %s: Var[ln S(1y)]" % label, np.log(prices[:, 0, -1]), 0.04 * t[-1])


def correlation_refusals():
    grid = s.core_TimeDateGrid_Equal(TODAY, 1, 12)
    models = [s.core_GBMConstModel("A", 100.0, 0.03, 0.0, 0.2), s.core_GBMConstModel("B", 100.0, 0.03, 0.0, 0.2)]
    for matrix in ([[1.0, 0.3], [0.2, 1.0]], [[1.0, 0.3], [0.3, 4.0]], [[1.0, 1.5], [1.5, 1.0]],
                   [[1.0, float("nan")], [0.3, 1.0]]):
        rsg = s.core_Rsg(20, 24, 1, 0, False, "pseudo", "mersennetwister", "invnormal")
        try:
            s.core_ScenarioGenerator(models, matrix, grid, rsg, False, os.path.join(FOLDER, "c.npz"), False)
            message, ok = "accepted", False
        except RuntimeError as error:
            message, ok = str(error), True
        print("%-52s %s  %s" % ("Correlation %s" % matrix, message, "ok" if ok else "FAIL"))
        if not ok:
            failures.append("correlation %s" % matrix)


def seed_record():
    grid = s.core_TimeDateGrid_Equal(TODAY, 1, 12)
    models = [s.core_GBMConstModel("G", 100.0, 0.03, 0.0, 0.2)]
    first, entries = run("seed0", models, [[1.0]], grid, seed=0)
    seed = int(entries["gen_info"]["seed"][0])
    again = run("seed1", models, [[1.0]], grid, seed=seed)[0]
    same = seed != 0 and np.array_equal(first, again)
    print("%-52s recorded %d, rerun identical: %s  %s" % ("Seed 0: the file records the seed used", seed, same,
                                                          "ok" if same else "FAIL"))
    if not same:
        failures.append("seed record")


if __name__ == "__main__":
    ql.Settings.instance().evaluationDate = TODAY
    for check in (hull_white, black_scholes, heston, moment_matching, latin_hypercube, correlation_refusals,
                  seed_record):
        check()
    print("all checks passed" if not failures else "FAILED: " + ", ".join(failures))
