"""Repricing laws of the simulated G2 and Black-Karasinski short rates:
E[exp(-sum r_i dt_i)] over 10^5 scenarios against the curve's P(0, T) at
5, 10 and 30 years on a monthly grid, as z-scores, the positivity of
Black-Karasinski rates with annual steps and log-volatility 0.8, and the
variance of the Black-Karasinski log-rate when sigma jumps from 15% to 30%
on the 5-year node: against the exact integral of sigma^2 e^(-2a(T-u)) du
just after the jump and a year later.

The deflator sums the rate at the start of each step (left-point rule).
For G2 that sum is Gaussian, so its exact expectation on the grid is known:
the difference between it and P(0, T) is the grid's integration bias. For
Black-Karasinski the fitted tree discounts with the same rule, except that
its first step uses the rate -ln P(t_1) / t_1 where the paths start at
f(0); that deterministic first step is allowed for.

Run by hand: PYTHONPATH=build/python /usr/bin/python3 bench/shortrate_laws.py"""

import os
import tempfile

import numpy as np
import QuantLib as ql
import selvarant as s

SCENARIOS = 100000
TODAY = ql.Date(15, ql.January, 2024)
HORIZONS = (5, 10, 30)


def curve():
    dates = [TODAY + ql.Period(y, ql.Years) for y in (0, 1, 2, 5, 10, 30, 60)]
    zeros = [0.010, 0.012, 0.015, 0.020, 0.025, 0.030, 0.031]
    return ql.ZeroCurve(dates, zeros, ql.Actual365Fixed())


def simulate(model, grid, factors):
    rsg = s.core_Rsg(SCENARIOS, (len(grid) - 1) * factors, 42, 0, False, "pseudo", "mersennetwister", "invnormal")
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "r.npz")
        s.core_ScenarioGenerator2([model], [], [[1.0]], grid, rsg, path, False, "", "").generate()
        with np.load(path) as npz:
            return np.array(npz["data"][:, 0, :])


def deflators(rates, dt):
    return np.exp(-np.cumsum(rates[:, :-1] * dt, axis=1))


def g2_exact(model, times, k, a, sigma, b, eta, rho):
    """E[exp(-sum_{i<k} r_i dt_i)] for the Gaussian G2 factors on the grid."""
    t, dt = times[:k], np.diff(times)[:k]
    phi = np.array(model.analyticPath(ql.TimeGrid(list(times), len(times) - 1)))[:k]
    s_, u = np.minimum.outer(t, t), np.abs(np.subtract.outer(t, t))
    later = np.where(np.greater_equal.outer(t, t), 1.0, 0.0)

    def ou(a1, s1, a2, s2, r):
        # Cov(f_s, g_u) for factors started at 0: decay of the later one
        common = r * s1 * s2 * (1 - np.exp(-(a1 + a2) * s_)) / (a1 + a2)
        return common * (later * np.exp(-a1 * u) + (1 - later) * np.exp(-a2 * u))

    cov = ou(a, sigma, a, sigma, 1.0) + ou(b, eta, b, eta, 1.0) + ou(a, sigma, b, eta, rho) + ou(b, eta, a, sigma, rho)
    mean = np.dot(phi, dt)
    var = dt @ cov @ dt
    return np.exp(-mean + 0.5 * var)


def report(label, d, grid, reference, exact=None):
    times = np.array(list(grid))
    for years in HORIZONS:
        k = int(np.argmin(np.abs(times - years)))
        x = d[:, k - 1]
        m, se = x.mean(), x.std(ddof=1) / np.sqrt(len(x))
        p = reference(times[k])
        line = "%-4s T=%4.1f  E[D]=%.8f  P=%.8f  se=%.2e  z(P)=%+6.2f" % (label, times[k], m, p, se, (m - p) / se)
        if exact is not None:
            e = exact(k)
            line += "  exact-on-grid=%.8f  z(exact)=%+6.2f  bias=%+.2e" % (e, (m - e) / se, e - p)
        print(line)


def log_rate_variance(yc):
    """Var[ln r] against its exact value, the sample variance's standard error from the fourth moment."""
    a, before, after = 0.1, 0.15, 0.30
    grid = s.core_TimeDateGrid_Equal(TODAY, 7, 12)
    times = np.array(list(grid))
    jump = times[60]
    sigma = s.PiecewiseConstantParameter2([jump, 40.0])
    sigma.setParam(0, before)
    sigma.setParam(1, after)
    logs = np.log(simulate(s.core_BK1FModel("BK", yc, ql.ConstantParameter(a, ql.NoConstraint()), sigma), grid, 1))
    for k in (61, 72):
        T = times[k]
        piece = lambda u0, u1: (np.exp(-2 * a * (T - u1)) - np.exp(-2 * a * (T - u0))) / (2 * a)
        exact = before ** 2 * piece(0.0, jump) + after ** 2 * piece(jump, T)
        x = logs[:, k] - logs[:, k].mean()
        var = np.mean(x ** 2) * len(x) / (len(x) - 1)
        se = np.sqrt((np.mean(x ** 4) - var ** 2) / len(x))
        print("BK sigma 15%%->30%% at %.4f: T=%.4f  Var[ln r]=%.6f  exact=%.6f  se=%.2e  z=%+6.2f"
              % (jump, T, var, exact, se, (var - exact) / se))


def main():
    yc = curve()
    grid = s.core_TimeDateGrid_Equal(TODAY, 30, 12)
    times = np.array(list(grid))
    dt = np.diff(times)

    params = (0.1, 0.01, 0.3, 0.008, -0.75)
    g2 = s.core_GTwoExtModel("G2", yc, *params)
    d = deflators(simulate(g2, grid, 2), dt)
    report("G2", d, grid, lambda T: yc.discount(T), lambda k: g2_exact(g2, times, k, *params))

    const = lambda v: ql.ConstantParameter(v, ql.NoConstraint())
    bk = s.core_BK1FModel("BK", yc, const(0.1), const(0.3))
    rates = simulate(bk, grid, 1)
    d = deflators(rates, dt)
    f0 = rates[0, 0]
    first = np.exp(-(f0 * dt[0] + np.log(yc.discount(times[1]))))
    report("BK", d, grid, lambda T: yc.discount(T) * first)

    annual = s.core_TimeDateGrid_Equal(TODAY, 30, 1)
    rough = simulate(s.core_BK1FModel("BK", yc, const(0.1), const(0.8)), annual, 1)
    print("BK annual, sigma 0.8: %d values, %d not finite, %d not positive, max %.3g"
          % (rough.size, np.count_nonzero(~np.isfinite(rough)), np.count_nonzero(rough <= 0),
             np.nanmax(rough)))
    log_rate_variance(yc)


if __name__ == "__main__":
    main()
