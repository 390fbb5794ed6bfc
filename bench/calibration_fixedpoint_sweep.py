"""A held-out calibration sweep: is every returned fit a fixed point, and does it price what it says?

Runs drawn from one master seed (printed; a run is repeated by the seed and its number): Hull-White,
Vasicek and CIR (r0 held), G2 (rho held) and a few Black-Karasinski runs on a tree of 80 steps; flat,
upward, inverted, humped and negative curves; co-terminal swaptions into 10 years, a diagonal 1x1..5x5, a
5x5 grid and 1M-1Y expiries into 1, 2 and 5 years; lognormal (shifted on the negative curve) and normal
quotes; price, relative-price and implied-volatility errors. Half the runs are two-curve markets: the
helpers discount on an OIS curve (their termStructure, and the model's curve) and their index (Euribor 3M
or 6M) forwards on a curve -30 to +60 bp over it. Starts are log-uniform over several decades.

Each run, in a child process with a time limit (a hang counts as such):
- calibrates (Levenberg-Marquardt, EndCriteria(1000, 100, 1e-8, 1e-8, 1e-8)) and records the cost (the
  helpers' errors after the call), the parameters and the CPU time;
- calls again from the returned parameters with the same helpers and arguments, and records whether that
  lowers the cost by 0.1% or more (a violation: the fit was no fixed point);
- reprices every helper at the first fit with references written here, apart from the calibrator:
  Jamshidian's decomposition for the Gaussian one-factor models (Hull-White on its curve, Vasicek on its
  own bonds) and for CIR (noncentral chi-square), a G2 integral over the first factor with the second in
  closed form, each with the index's deterministic basis as bonds at each coupon's start; besides those,
  QuantLib's JamshidianSwaptionEngine (one-curve Hull-White), Gaussian1dSwaptionEngine on Gsr (two-curve
  Hull-White), G2SwaptionEngine at +-10 deviations in 400 intervals (one-curve G2) and TreeSwaptionEngine
  at 400 steps (one-curve Black-Karasinski); the largest gap over market value is reported per reference,
  and the reported cost against the cost of the main reference's values;
- where QuantLib-Python can calibrate its own model from the same start (one-curve Hull-White, Vasicek,
  G2), calibrates it and costs its fit by the same reference: ours above that by 1% is listed;
- where the model fits a curve in a two-curve market, calibrates the same model on the forwarding curve,
  which must be refused naming the model.
A few runs more check Ctrl-C: a long calibration interrupted after 2 s must raise KeyboardInterrupt
(time to it reported).

Run: PYTHONPATH=build/python /usr/bin/python3 bench/calibration_fixedpoint_sweep.py [--seed N] [--jobs 3]
[--runs 620] [--json rows.json] [--cases dir] [--limit 240]
--cases writes a standalone script per violation (calibrate, call again, print both costs).
--table rows.json prints a sweep's summary again; --compare A.json B.json sets two sweeps of one seed
side by side (say main and a later build).
"""

import argparse
import json
import math
import os
import random
import signal
import subprocess
import sys
import time
from collections import Counter, defaultdict
from concurrent.futures import ThreadPoolExecutor

MODELS = ("HW", "Vasicek", "CIR", "G2", "BK")
# runs per model out of every 31: at least 300 runs in about 20 minutes at 3 jobs
SHARE = {"HW": 8, "Vasicek": 7, "CIR": 7, "G2": 8, "BK": 1}
CURVES = ("flat", "upward", "inverted", "humped", "negative")
SETS = ("co-terminal", "diagonal", "5x5", "1M-1Y")
ERRORS = ("price", "relative", "vol")
NAME = {"HW": "sweepHW", "Vasicek": "sweepVasicek", "CIR": "sweepCIR", "G2": "sweepG2", "BK": "sweepBK"}
BK_STEPS = 80
# the children run a copy of this file taken as the sweep starts, so that an edit during a sweep is no part of it
CHILD_SCRIPT = os.path.abspath(__file__)

# -------------------------------------------------------------------------------------------------------------
# The market and model of a run, as plain data (so a reproduction embeds it): this source is also written
# into each reproduction script.
MARKET = r'''
import math
import QuantLib as ql

TODAY = ql.Date(15, ql.January, 2024)
NODES = (0, 1, 2, 5, 10, 30)


def zero_curve(rates):
    return ql.ZeroCurve([TODAY + ql.Period(y, ql.Years) for y in NODES], rates, ql.Actual365Fixed())


def build_market(m):
    """curve (the helpers' discount curve and a fitted model's), its handle, the forwarding curve, the helpers"""
    ql.Settings.instance().evaluationDate = TODAY
    curve = zero_curve(m["zeros"])
    handle = ql.YieldTermStructureHandle(curve)
    forwarding = zero_curve(m["forwarding"]) if m["forwarding"] else curve
    fhandle = ql.YieldTermStructureHandle(forwarding)
    index = (ql.Euribor3M if m["index"] == "3M" else ql.Euribor6M)(fhandle)
    error = {"price": ql.BlackCalibrationHelper.PriceError,
             "relative": ql.BlackCalibrationHelper.RelativePriceError,
             "vol": ql.BlackCalibrationHelper.ImpliedVolError}[m["error"]]
    kind = ql.Normal if m["normal"] else ql.ShiftedLognormal
    helpers = []
    for (expiry, unit, length), vol in zip(m["pairs"], m["vols"]):
        helpers.append(ql.SwaptionHelper(
            ql.Period(expiry, ql.Months if unit == "M" else ql.Years), ql.Period(length, ql.Years),
            ql.QuoteHandle(ql.SimpleQuote(vol)), index, ql.Period(1, ql.Years),
            ql.Thirty360(ql.Thirty360.BondBasis), ql.Actual360(), handle, error, ql.nullDouble(), 1.0, kind,
            m["shift"]))
    return curve, handle, forwarding, helpers


def build_model(s, model, name, curve, p):
    """our model at the parameters p, the fixed flags"""
    free = lambda v: ql.ConstantParameter(v, ql.NoConstraint())
    if model == "HW":
        return s.core_HullWhite1FModel(name, curve, free(p[0]), free(p[1])), []
    if model == "BK":
        return s.core_BK1FModel(name, curve, free(p[0]), free(p[1])), []
    if model == "Vasicek":
        return s.core_Vasicek1FModel(name, *p), [True, False, False, False]
    if model == "CIR":
        return s.core_CIR1FModel(name, *p), [True, False, False, False]
    return s.core_GTwoExtModel(name, curve, *p), []


def method():
    return ql.LevenbergMarquardt(1e-8, 1e-8, 1e-8), ql.EndCriteria(1000, 100, 1e-8, 1e-8, 1e-8)


def cost(helpers):
    return sum(h.calibrationError() ** 2 for h in helpers)
'''
exec(MARKET)


def draw(master, number):
    """the run of this number: model, market and start, as plain data"""
    rng = random.Random(master * 1_000_003 + number)
    cycle = [m for m in MODELS for _ in range(SHARE[m])]
    model = cycle[number % len(cycle)]

    def log_uniform(low, high):
        return math.exp(rng.uniform(math.log(low), math.log(high)))

    # Black-Karasinski's rates are positive: its tree refuses a curve with negative forwards, by name
    shape = rng.choice(CURVES[:-1] if model == "BK" else CURVES)
    level = rng.uniform(0.01, 0.05)
    zeros = {"flat": [level] * 6,
             "upward": [level - 0.015, level - 0.01, level - 0.004, level + 0.005, level + 0.012, level + 0.016],
             "inverted": [level + 0.015, level + 0.01, level + 0.005, level - 0.002, level - 0.005, level - 0.007],
             "humped": [level - 0.01, level + 0.005, level + 0.012, level + 0.008, level + 0.002, level],
             "negative": [-0.006, -0.005, -0.003, 0.0, 0.004, 0.008]}[shape]
    zeros = [round(z, 6) for z in zeros]
    two_curve = rng.random() < 0.5
    forwarding = None
    if two_curve:
        b0, b1 = rng.uniform(-0.003, 0.006), rng.uniform(-0.003, 0.006)
        forwarding = [round(z + b0 + (b1 - b0) * min(y / 10.0, 1.0), 6) for z, y in zip(zeros, NODES)]
    index = rng.choice(("3M", "6M")) if two_curve else "6M"
    helper_set = rng.choice(("co-terminal", "diagonal")) if model == "BK" else rng.choice(SETS)
    if helper_set == "co-terminal":
        pairs = [(e, "Y", 10 - e) for e in (1, 2, 3, 4, 5, 7, 9)]
    elif helper_set == "diagonal":
        pairs = [(e, "Y", e) for e in range(1, 6)]
    elif helper_set == "5x5":
        pairs = [(e, "Y", n) for e in range(1, 6) for n in range(1, 6)]
    else:
        pairs = [(e, u, n) for e, u in ((1, "M"), (3, "M"), (6, "M"), (1, "Y")) for n in (1, 2, 5)]
    # normal quotes on the negative curve, or lognormal shifted by 2% there
    normal = rng.random() < 0.5
    shift = 0.02 if shape == "negative" and not normal else 0.0
    base, slope = (rng.uniform(0.005, 0.011), rng.uniform(-0.0004, 0.0004)) if normal else \
        (rng.uniform(0.15, 0.35), rng.uniform(-0.012, 0.008))
    vols = [round(base * (1 + rng.uniform(-0.08, 0.08)) + slope * (e / (12 if u == "M" else 1) + 0.3 * n), 6)
            for e, u, n in pairs]
    vols = [max(v, base * 0.3) for v in vols]
    market = {"shape": shape, "zeros": zeros, "forwarding": forwarding, "index": index, "set": helper_set,
              "pairs": pairs, "vols": vols, "normal": normal, "shift": shift, "error": rng.choice(ERRORS)}
    speeds = [log_uniform(1e-4, 10.0) for _ in range(2)]
    if model == "BK":
        start = [log_uniform(1e-3, 1.0), log_uniform(0.02, 1.0)]
    elif model == "HW":
        start = [speeds[0], log_uniform(1e-4, 0.3)]
    elif model == "G2":
        start = [speeds[0], log_uniform(1e-4, 0.3), speeds[1], log_uniform(1e-4, 0.3), round(rng.uniform(-0.9, 0.9), 4)]
    else:
        r0 = max(round(zeros[1], 6), 0.005)
        level_start = r0 * log_uniform(0.3, 3.0)
        sigma = log_uniform(1e-4, 0.3)
        if model == "CIR":
            # inside the Feller bound
            sigma = min(sigma, math.sqrt(2 * speeds[0] * level_start) * log_uniform(0.01, 0.99))
        start = [r0, speeds[0], level_start, sigma]
    return {"number": number, "master": master, "model": model, "market": market, "start": start}


# -------------------------------------------------------------------------------------------------------------
# References, written apart from the calibrator


def year(d):
    return ql.Actual365Fixed().yearFraction(TODAY, d)


def flows(helper, forwarding, discount):
    """the exercise time, the swap's bond weights {time: weight} as the fixed receiver's value, and the sign of
    the option (+1 receiver, -1 payer); the floating leg is each coupon's bond at its start, times the
    forwarding curve's discount ratio over its period to the discount curve's, less its bond at its end"""
    swap = helper.underlyingSwap()
    weights = defaultdict(float)
    for cf in swap.fixedLeg():
        weights[year(cf.date())] += cf.amount()
    nominal = helper.swaptionNominal()
    for cf in swap.floatingLeg():
        c = ql.as_floating_rate_coupon(cf)
        s, e = c.accrualStartDate(), c.accrualEndDate()
        basis = (forwarding.discount(s) / forwarding.discount(e)) / (discount.discount(s) / discount.discount(e))
        weights[year(s)] -= nominal * basis
        weights[year(e)] += nominal
    omega = 1 if swap.type() == ql.VanillaSwap.Receiver else -1
    return year(helper.swaptionExpiryDate()), sorted(weights.items()), omega


def flows_g2(helper, forwarding, discount):
    """the swap as QuantLib's G2 formula reads it, the convention G2's calibration is documented to keep: the
    option ends where the swap starts, the fixed rate accrues over the curve's times between payments; the
    basis bonds as above, each at its own coupon's start"""
    swap = helper.underlyingSwap()
    nominal = helper.swaptionNominal()
    fixed = [ql.as_fixed_rate_coupon(cf) for cf in swap.fixedLeg()]
    T = year(fixed[0].accrualStartDate())
    weights = defaultdict(float)
    weights[T] -= nominal
    previous = T
    for c in fixed:
        t = year(c.date())
        weights[t] += nominal * c.rate() * (t - previous)
        previous = t
    weights[previous] += nominal
    for cf in swap.floatingLeg():
        c = ql.as_floating_rate_coupon(cf)
        s, e = c.accrualStartDate(), c.accrualEndDate()
        basis = (forwarding.discount(s) / forwarding.discount(e)) / (discount.discount(s) / discount.discount(e))
        weights[year(s)] -= nominal * (basis - 1)
    omega = 1 if swap.type() == ql.VanillaSwap.Receiver else -1
    return T, sorted(weights.items()), omega


def norm_cdf(x):
    return 0.5 * math.erfc(-x / math.sqrt(2.0))


def bisect(f, lo, hi, iterations=200):
    """a root of f, decreasing across [lo, hi]; -inf or +inf where f keeps one sign there"""
    flo, fhi = f(lo), f(hi)
    if flo <= 0:
        return -math.inf
    if fhi >= 0:
        return math.inf
    for _ in range(iterations):
        mid = 0.5 * (lo + hi)
        if mid in (lo, hi):
            break
        if f(mid) > 0:
            lo = mid
        else:
            hi = mid
    return 0.5 * (lo + hi)


def gaussian_swaption(discount, a, sigma, T, weights, omega):
    """Jamshidian on a Gaussian one-factor model of speed a and volatility sigma fitted to discount(t): under
    the exercise's forward measure P(T, t) = P(0,t)/P(0,T) exp(-B z - B^2 v / 2), z ~ N(0, v)"""
    B = lambda t: (t - T) if a * (t - T) < 1e-12 else -math.expm1(-a * (t - T)) / a
    v = sigma * sigma * (T if 2 * a * T < 1e-12 else -math.expm1(-2 * a * T) / (2 * a))
    sd = math.sqrt(v)
    pT = discount(T)
    terms = [(w * discount(t) / pT, B(t)) for t, w in weights]
    f = lambda z: sum(c * math.exp(-b * z - 0.5 * b * b * v) for c, b in terms)
    z = bisect(f, -80 * sd - 1e-300, 80 * sd + 1e-300)
    value = 0.0
    for (t, w), (_, b) in zip(weights, terms):
        p = 1.0 if z == math.inf else 0.0 if z == -math.inf else norm_cdf((z + b * v) / sd)
        value += w * discount(t) * (p if omega > 0 else p - 1.0)
    return omega * value


def vasicek_discount(r0, a, b, sigma):
    """Vasicek's own bond: ln P = -r0 B - a b (t - B) / a + sigma^2 / 2 int_0^t B(u)^2 du, by series at small
    speeds (a valley of the fits runs the speed to 1e-9 and the level to 1e8, their product finite)"""
    def discount(t):
        x = a * t
        if x < 1e-2:
            B = t * (1 - x / 2 + x * x / 6 - x ** 3 / 24)
            drift = t * t * (0.5 - x / 6 + x * x / 24 - x ** 3 / 120)  # (t - B) / a
            square = t ** 3 * (1 / 3 - x / 4 + 7 * x * x / 60 - x ** 3 / 24)  # int_0^t B^2
        else:
            B = -math.expm1(-x) / a
            drift = (t - B) / a
            square = (t - 2 * B - math.expm1(-2 * x) / (2 * a)) / (a * a)
        return math.exp(-r0 * B - a * b * drift + 0.5 * sigma * sigma * square)
    return discount


def cir_bond(k, theta, sigma, tau):
    """A and B of CIR's bond exp(ln A - B r); ln A = -(2 k theta / sigma^2) g with g's terms each O(sigma^2),
    h - k = 2 sigma^2 / (h + k), so that it holds as sigma goes to 0 (the power form loses every digit)"""
    h = math.sqrt(k * k + 2 * sigma * sigma)
    e = math.expm1(h * tau)
    B = 2 * e / (2 * h + (k + h) * e)
    delta = 2 * sigma * sigma / (h + k)
    g = delta * tau / 2 + math.log1p(-delta / (2 * h) * -math.expm1(-h * tau))
    return math.exp(-2 * k * theta / (sigma * sigma) * g), B


def gamma_p(a, x):
    """the regularized lower incomplete gamma function (series below a + 1, Lentz's continued fraction above)"""
    if x <= 0:
        return 0.0
    front = math.exp(-x + a * math.log(x) - math.lgamma(a))
    if x < a + 1:
        term = total = 1.0 / a
        n = a
        while abs(term) > abs(total) * 1e-17:
            n += 1
            term *= x / n
            total += term
        return total * front
    b, c, d = x + 1 - a, 1e300, 1.0 / (x + 1 - a)
    h = d
    for i in range(1, 10 ** 6):
        an = -i * (i - a)
        b += 2
        d = an * d + b
        d = 1.0 / (d if abs(d) > 1e-300 else 1e-300)
        c = b + an / c
        c = c if abs(c) > 1e-300 else 1e-300
        h *= d * c
        if abs(d * c - 1) < 1e-16:
            break
    return 1.0 - front * h


def noncentral_chi2(df, ncp, x):
    """the noncentral chi-square distribution function: Poisson weights about their mode over central ones,
    these by the recurrence P(a + 1, y) = P(a, y) - y^a e^-y / Gamma(a + 1) (QuantLib's loses every digit at
    the noncentralities short expiries give, some thousands)"""
    lam, y = ncp / 2, x / 2
    if lam > 1e5 or df > 1e5:
        # Sankaran's approximation, off by O(1 / (df + ncp)): a volatility near 0 puts both in the billions
        k, l = df, ncp
        h = 1 - 2 * (k + l) * (k + 3 * l) / (3 * (k + 2 * l) ** 2)
        p = (k + 2 * l) / (k + l) ** 2
        m = (h - 1) * (1 - 3 * h)
        z = ((x / (k + l)) ** h - (1 + h * p * (h - 1 - 0.5 * (2 - h) * m * p))) / (h * math.sqrt(2 * p) * (1 + 0.5 * m * p))
        return norm_cdf(z)
    if lam <= 0:
        return gamma_p(df / 2, y)
    mode = int(lam)
    spread = int(15 * math.sqrt(lam)) + 30
    low, high = max(0, mode - spread), mode + spread
    a = df / 2 + low
    p = gamma_p(a, y)
    total = 0.0
    for j in range(low, high + 1):
        total += math.exp(-lam + j * math.log(lam) - math.lgamma(j + 1)) * p
        p -= math.exp(a * math.log(y) - y - math.lgamma(a + 1)) if y > 0 else 0.0
        a += 1
    return min(max(total, 0.0), 1.0)


def cir_swaption(r0, k, theta, sigma, T, weights, omega):
    """Jamshidian on CIR: each bond's probability of exercise under its own forward measure by the noncentral
    chi-square distribution"""
    h = math.sqrt(k * k + 2 * sigma * sigma)
    rho = 2 * h / (sigma ** 2 * math.expm1(h * T))
    psi = (k + h) / sigma ** 2
    df = 4 * k * theta / sigma ** 2
    discount = lambda t: (lambda A, B: A * math.exp(-B * r0))(*cir_bond(k, theta, sigma, t))
    bonds = [(w, cir_bond(k, theta, sigma, t - T)) for t, w in weights]
    f = lambda r: sum(w * A * math.exp(-B * r) for w, (A, B) in bonds)
    # the short rate is at least 0
    if f(0.0) <= 0:
        star = None
    else:
        hi = 1.0
        while f(hi) > 0 and hi < 1e6:
            hi *= 2
        star = bisect(f, 0.0, hi)
    value = 0.0
    for (t, w), (_, (A, B)) in zip(weights, bonds):
        if star is None:
            p = 0.0
        elif star == math.inf:
            p = 1.0
        else:
            p = noncentral_chi2(df, 2 * rho * rho * r0 * math.exp(h * T) / (rho + psi + B), 2 * star * (rho + psi + B))
        value += w * discount(t) * (p if omega > 0 else p - 1.0)
    return omega * value


NODES_GL = None


def integral(f, t):
    """int_0^t f(u) du by Gauss-Legendre on 16 nodes in each of [0, 1e-14 t], ..., [0.1 t, t]: a speed of 1e7
    puts a layer of width 1e-7 at 0 into the integrands, which are smooth elsewhere"""
    global NODES_GL
    import numpy as np
    if NODES_GL is None:
        x, w = np.polynomial.legendre.leggauss(16)
        edges = [0.0] + [10.0 ** k for k in range(-14, 1)]
        NODES_GL = [(0.5 * (lo + hi) + 0.5 * (hi - lo) * xi, 0.5 * (hi - lo) * wi)
                    for lo, hi in zip(edges, edges[1:]) for xi, wi in zip(x, w)]
    return t * sum(w * f(t * u) for u, w in NODES_GL)


def E1(k, t):
    """(1 - exp(-k t)) / k, t at k = 0"""
    return t if k * t < 1e-300 else -math.expm1(-k * t) / k


def g2_swaption(discount, a, sigma, b, eta, rho, T, weights, omega, points=2001):
    """G2: under the exercise's forward measure x is normal, y given x normal; the swap's value given x is
    integrated over y in closed form about its root, and over x by Simpson's rule on +-10 deviations. The
    model's variances and drifts are integrals of (1 - exp(-k u)) / k, taken by quadrature so that they hold
    at any speed"""
    import numpy as np
    from math import erfc

    def V(tau):
        return integral(lambda u: sigma ** 2 * E1(a, u) ** 2 + eta ** 2 * E1(b, u) ** 2
                        + 2 * rho * sigma * eta * E1(a, u) * E1(b, u), tau)

    pT = discount(T)
    mx = -integral(lambda u: math.exp(-a * u) * (sigma ** 2 * E1(a, u) + rho * sigma * eta * E1(b, u)), T)
    my = -integral(lambda u: math.exp(-b * u) * (eta ** 2 * E1(b, u) + rho * sigma * eta * E1(a, u)), T)
    sx = sigma * math.sqrt(E1(2 * a, T))
    sy = eta * math.sqrt(E1(2 * b, T))
    rxy = max(-1.0, min(1.0, rho * sigma * eta * E1(a + b, T) / (sx * sy)))
    s = sy * math.sqrt(max(1 - rxy * rxy, 0.0))
    zs = np.linspace(-10.0, 10.0, points)
    x = mx + sx * zs
    m = my + rxy * sy * zs
    ws = np.array([w for _, w in weights])
    VT = V(T)
    D = np.array([discount(t) / pT * math.exp(0.5 * (V(t - T) - V(t) + VT)) for t, _ in weights])
    BA = np.array([E1(a, t - T) for t, _ in weights])
    BB = np.array([E1(b, t - T) for t, _ in weights])
    c = ws[None, :] * D[None, :] * np.exp(-np.outer(x, BA))  # points x flows
    f = lambda y: np.sum(c * np.exp(-BB[None, :] * y[:, None]), axis=1)
    width = 60 * max(s, 1e-12)
    lo, hi = m - width, m + width
    flo, fhi = f(lo), f(hi)
    for _ in range(200):
        mid = 0.5 * (lo + hi)
        up = f(mid) > 0
        lo = np.where(up, mid, lo)
        hi = np.where(up, hi, mid)
    ystar = np.where(flo <= 0, -np.inf, np.where(fhi >= 0, np.inf, 0.5 * (lo + hi)))
    if s > 0:
        p = 0.5 * np.vectorize(erfc)(-((ystar[:, None] - m[:, None] + BB[None, :] * s * s) / s) / math.sqrt(2.0))
    else:
        p = (ystar[:, None] > m[:, None]).astype(float) * np.ones((1, len(weights)))
    if omega < 0:
        p = p - 1.0
    inner = omega * np.sum(c * np.exp(-BB[None, :] * m[:, None] + 0.5 * BB[None, :] ** 2 * s * s) * p, axis=1)
    density = np.exp(-0.5 * zs * zs) / math.sqrt(2 * math.pi)
    h = zs[1] - zs[0]
    simpson = np.ones(points)
    simpson[1:-1:2], simpson[2:-1:2] = 4, 2
    return pT * float(np.sum(simpson * inner * density)) * h / 3


def reference_values(run, params, curve, forwarding, helpers):
    """each helper's value at params by the reference written here"""
    model = run["model"]
    out = []
    for h in helpers:
        T, weights, omega = (flows_g2 if model == "G2" else flows)(h, forwarding, curve)
        if model == "HW":
            out.append(gaussian_swaption(lambda t: curve.discount(t), params[0], params[1], T, weights, omega))
        elif model == "Vasicek":
            out.append(gaussian_swaption(vasicek_discount(*params), params[1], params[3], T, weights, omega))
        elif model == "CIR":
            r0, k, theta, sigma = params
            out.append(cir_swaption(r0, k, theta, sigma, T, weights, omega))
        elif model == "G2":
            out.append(g2_swaption(lambda t: curve.discount(t), *params, run["start"][4], T, weights, omega))
        else:
            return None
    return out


def quantlib_values(run, params, handle, curve, forwarding, helpers_of):
    """each helper's value at params on QuantLib's engine, named, or None"""
    model, two = run["model"], run["market"]["forwarding"] is not None
    if model == "HW" and not two:
        engine, name = ql.JamshidianSwaptionEngine(ql.HullWhite(handle, *params)), "QL Jamshidian"
    elif model == "HW":
        gsr = ql.Gsr(handle, [], [ql.QuoteHandle(ql.SimpleQuote(params[1]))], [ql.QuoteHandle(ql.SimpleQuote(params[0]))], 20.0)
        engine, name = ql.Gaussian1dSwaptionEngine(gsr, 64, 7.0, True, False, handle), "QL Gsr"
    elif model == "G2" and not two and min(params[0], params[2]) > 1e-5:
        # QuantLib's G2 formula loses its digits at vanishing speeds
        engine, name = ql.G2SwaptionEngine(ql.G2(handle, *params, run["start"][4]), 10.0, 400), "QL G2 fine"
    elif model == "BK" and not two:
        engine, name = ql.TreeSwaptionEngine(ql.BlackKarasinski(handle, *params), 400), "QL BK tree 400"
    else:
        return None, None
    hs = helpers_of()
    for h in hs:
        h.setPricingEngine(engine)
    return name, [h.modelValue() for h in hs]


def helper_error(h, value, kind, normal):
    """a helper's error at a model value, as QuantLib's calibration helper takes it"""
    if kind == "price":
        return value - h.marketValue()
    if kind == "relative":
        return (value - h.marketValue()) / h.marketValue()
    low, high = (0.00005, 0.5) if normal else (0.001, 10.0)
    if value <= h.blackPrice(low):
        implied = low
    elif value >= h.blackPrice(high):
        implied = high
    else:
        implied = h.impliedVolatility(value, 1e-12, 5000, low, high)
    return implied - h.volatility().value()


# -------------------------------------------------------------------------------------------------------------
# The child: one run


def emit(row):
    print(json.dumps(row), flush=True)


def quantlib_fit(run, handle):
    """QuantLib's own model from the same start, its calibration, its fit's parameters in our model's order"""
    model, p = run["model"], run["start"]
    if model == "HW":
        q = ql.HullWhite(handle, *p)
        engine, fixed, order = ql.JamshidianSwaptionEngine(q), [], lambda v: v
    elif model == "Vasicek":
        q = ql.Vasicek(p[0], p[1], p[2], p[3], 0.0)
        engine, fixed, order = ql.JamshidianSwaptionEngine(q, handle), [False] * 3 + [True], \
            lambda v: [p[0], v[0], v[1], v[2]]
    else:
        q = ql.G2(handle, *p)
        engine, fixed, order = ql.G2SwaptionEngine(q, 6.0, 32), [False] * 4 + [True], lambda v: v[:4]
    hs = build_market(run["market"])[3]
    for h in hs:
        h.setPricingEngine(engine)
    q.calibrate(hs, *method(), ql.NoConstraint(), [], fixed)
    return order(list(q.params())), cost(hs)


def child(run):
    import selvarant as s
    m = run["market"]
    curve, handle, forwarding, helpers = build_market(m)
    model, name = run["model"], NAME[run["model"]]
    ours, fixed = build_model(s, model, name, curve, run["start"])
    calibrator = s.core_ModelCalibrator(BK_STEPS) if model == "BK" else s.core_ModelCalibrator()
    row = {}

    def failure(error):
        return {"type": type(error).__name__, "message": str(error)[:400]}

    begin = time.process_time()
    try:
        params = list(calibrator.calibrate_model(ours, helpers, *method(), ql.NoConstraint(), [], fixed))
        row.update(params=params, cost=cost(helpers), values=[h.modelValue() for h in helpers],
                   markets=[h.marketValue() for h in helpers])
    except Exception as error:
        row["failure"] = failure(error)
    row["cpu"] = time.process_time() - begin
    try:
        row["nothing cost"] = sum(helper_error(h, 0.0, m["error"], m["normal"]) ** 2 for h in helpers)
    except Exception as error:
        # a lognormal quote at a negative strike has no market value: the calibration's refusal is the row
        row["nothing cost"], row["market failure"] = math.nan, failure(error)
    if model == "CIR" and "params" in row:
        try:
            s.core_CIR1FModel("check", *row["params"])
        except Exception as error:
            row["cir refused"] = failure(error)
    emit(row)
    if "failure" in row:
        return
    begin = time.process_time()
    try:
        again = list(calibrator.calibrate_model(ours, helpers, *method(), ql.NoConstraint(), [], fixed))
        emit({"again params": again, "again cost": cost(helpers), "again cpu": time.process_time() - begin})
    except Exception as error:
        emit({"again failure": failure(error)})
    # references at the first fit
    checked = {}
    try:
        ref = reference_values(run, row["params"], curve, forwarding, helpers)
        if ref is not None:
            checked["ref gap"] = max(abs(v - r) / mv for v, r, mv in zip(row["values"], ref, row["markets"]))
            checked["ref cost"] = sum(helper_error(h, r, m["error"], m["normal"]) ** 2 for h, r in zip(helpers, ref))
    except Exception as error:
        checked["ref failure"] = failure(error)
    try:
        qname, qvalues = quantlib_values(run, row["params"], handle, curve, forwarding,
                                         lambda: build_market(m)[3])
        if qname:
            checked["ql ref"] = qname
            checked["ql ref gap"] = max(abs(v - r) / mv for v, r, mv in zip(row["values"], qvalues, row["markets"]))
    except Exception as error:
        checked["ql ref failure"] = failure(error)
    emit(checked)
    # a model on the forwarding curve is refused, naming the model
    if m["forwarding"] is not None and model in ("HW", "G2", "BK"):
        wrong, _ = build_model(s, model, name, forwarding, run["start"])
        try:
            calibrator.calibrate_model(wrong, build_market(m)[3], *method(), ql.NoConstraint(), [], fixed)
            emit({"forwarding model": "accepted"})
        except Exception as error:
            emit({"forwarding model": failure(error)})
    # QuantLib's own calibration from the same start
    if m["forwarding"] is None and model in ("HW", "Vasicek", "G2"):
        begin = time.process_time()
        try:
            qparams, qcost = quantlib_fit(run, handle)
            out = {"ql params": qparams, "ql cost": qcost, "ql cpu": time.process_time() - begin}
            try:
                qref = reference_values(run, qparams, curve, forwarding, helpers)
                out["ql ref cost"] = sum(helper_error(h, r, m["error"], m["normal"]) ** 2
                                         for h, r in zip(helpers, qref))
            except Exception as error:
                out["ql ref failure"] = failure(error)
            emit(out)
        except Exception as error:
            emit({"ql failure": failure(error)})


def interrupt_child(kind):
    """a long calibration, to be interrupted"""
    import selvarant as s
    m = {"zeros": [0.03] * 6, "forwarding": None, "index": "6M", "error": "vol", "normal": False, "shift": 0.0,
         "pairs": [(e, "Y", n) for e in range(1, 6) for n in range(1, 6)], "vols": [0.2] * 25}
    curve, _, _, helpers = build_market(m)
    if kind == "BK":
        model, _ = build_model(s, "BK", "sweepBK", curve, [0.05, 0.3])
        calibrator = s.core_ModelCalibrator(1000)
    else:
        model, _ = build_model(s, "G2", "sweepG2", curve, [0.5, 0.001, 2.0, 0.2, -0.5])
        calibrator = s.core_ModelCalibrator()
    # as in an interactive session, whatever the shell that started the sweep ignores
    signal.signal(signal.SIGINT, signal.default_int_handler)
    print("started", flush=True)
    try:
        calibrator.calibrate_model(model, helpers, *method())
        print("finished", flush=True)
    except KeyboardInterrupt:
        print("interrupted", flush=True)


# -------------------------------------------------------------------------------------------------------------
# The parent


def run_one(run, limit):
    """the run's row: the child's lines merged; past the limit before our calibrations were out, a hang; killed
    by a signal, a crash; an exception out of this script, a bench error"""
    try:
        done = subprocess.run([sys.executable, CHILD_SCRIPT, "--child", json.dumps(run)],
                              capture_output=True, text=True, timeout=limit,
                              env=dict(os.environ, OMP_NUM_THREADS="1"))
        out = done.stdout
        lost = None if done.returncode == 0 else \
            ("crash", "signal %d: %s" % (-done.returncode, done.stderr[-400:])) if done.returncode < 0 else \
            ("bench error", done.stderr[-400:])
    except subprocess.TimeoutExpired as expired:
        out = expired.stdout.decode() if isinstance(expired.stdout, bytes) else (expired.stdout or "")
        lost = ("hang", "over %d s" % limit)
    row = dict(run)
    lines = [json.loads(line) for line in out.splitlines() if line.startswith("{")]
    for line in lines:
        row.update(line)
    if lost:
        # where our calibrations were out, the limit cut QuantLib's or a reference: noted, not a hang
        ours_done = lines and ("failure" in lines[0] or any("again cost" in l or "again failure" in l for l in lines))
        row["cut" if lost[0] == "hang" and ours_done else lost[0]] = lost[1]
    return row


def interrupt_one(kind, wait=1.0):
    proc = subprocess.Popen([sys.executable, CHILD_SCRIPT, "--interrupt", kind],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            env=dict(os.environ, OMP_NUM_THREADS="1"))
    proc.stdout.readline()
    time.sleep(wait)
    sent = time.monotonic()
    proc.send_signal(signal.SIGINT)
    try:
        out, err = proc.communicate(timeout=60)
        return {"kind": kind, "seconds": time.monotonic() - sent, "outcome": out.strip() or err.strip()[-200:]}
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.communicate()
        return {"kind": kind, "seconds": None, "outcome": "not interrupted within 60 s"}


REPRO = r'''"""Sweep {master} run {number}: {model}, {label}; a second call from the first fit lowers the cost."""
import selvarant as s
{market}
RUN = {run!r}
curve, handle, forwarding, helpers = build_market(RUN["market"])
model, fixed = build_model(s, RUN["model"], "{name}", curve, RUN["start"])
calibrator = s.core_ModelCalibrator({steps})
first = list(calibrator.calibrate_model(model, helpers, *method(), ql.NoConstraint(), [], fixed))
c1 = cost(helpers)
second = list(calibrator.calibrate_model(model, helpers, *method(), ql.NoConstraint(), [], fixed))
c2 = cost(helpers)
print("first ", first, c1)
print("second", second, c2)
print("second call lower by %.4f%%" % (100 * (1 - c2 / c1)))
raise SystemExit(1 if c2 < (1 - 1e-3) * c1 else 0)
'''


def label(r):
    m = r["market"]
    return "%s curve%s, %s set, %s quotes%s, %s errors" % (
        m["shape"], "" if m["forwarding"] is None else " (OIS) with Euribor%s on a curve %+.0f..%+.0f bp over it" % (
            m["index"], 1e4 * (m["forwarding"][0] - m["zeros"][0]), 1e4 * (m["forwarding"][-1] - m["zeros"][-1])),
        m["set"], "normal" if m["normal"] else "lognormal", " (shift %g)" % m["shift"] if m["shift"] else "",
        m["error"])


def write_case(r, folder):
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "sweep_%d_run_%d_%s.py" % (r["master"], r["number"], r["model"]))
    run = {k: r[k] for k in ("number", "master", "model", "market", "start")}
    with open(path, "w") as f:
        f.write(REPRO.format(master=r["master"], number=r["number"], model=r["model"], label=label(r),
                             market=MARKET, run=run, name=NAME[r["model"]],
                             steps=BK_STEPS if r["model"] == "BK" else ""))
    return path


def outside(r):
    """QuantLib's Vasicek fit with a long-term level at or below 0, which our Vasicek refuses (documented)"""
    return r["model"] == "Vasicek" and "ql params" in r and min(r["ql params"][1:]) <= 0


def violation(r):
    return "again cost" in r and r["again cost"] < (1 - 1e-3) * r["cost"]


def names_model(r, failure):
    return NAME[r["model"]] in failure["message"]


def short(message):
    """a failure's message with its parameters and numbers cut, to count its kind"""
    head, _, tail = message.partition(" at [")
    return (head + (" at [...]" + tail.partition("]")[2] if tail else ""))[:220]


def summary(rows, interrupts):
    out = []
    p = out.append
    header = ("model", "runs", "two-curve", "fit", "fit = start / no better than nothing / not finite",
              "failed (RuntimeError)", "failures not naming the model",
              "hang / crash", "second call >=0.1% lower", "second call failed", "max ref gap / market (one curve; two)",
              "ref cost off reported >1%", "max QL-engine gap", "QL fits compared", "ours >1% above QL (QL's fit outside our model's bounds)",
              "forwarding model refused naming it", "median CPU s")
    p("| " + " | ".join(header) + " |")
    p("|" + "---|" * len(header))
    for model in MODELS + ("all",):
        mine = [r for r in rows if model in ("all", r["model"])]
        if not mine:
            continue
        fit = [r for r in mine if "params" in r]
        failed = [r for r in mine if "failure" in r]
        runtime = [r for r in failed if r["failure"]["type"] == "RuntimeError"]
        unnamed = [r for r in failed if not names_model(r, r["failure"])]
        hung = [r for r in mine if "hang" in r or "crash" in r]
        viol = [r for r in fit if violation(r)]
        again_failed = [r for r in fit if "again failure" in r]
        gaps = [r["ref gap"] for r in fit if "ref gap" in r]
        gaps1 = [r["ref gap"] for r in fit if "ref gap" in r and r["market"]["forwarding"] is None]
        gaps2 = [r["ref gap"] for r in fit if "ref gap" in r and r["market"]["forwarding"] is not None]
        off = [r for r in fit if "ref cost" in r and abs(r["ref cost"] - r["cost"]) > 0.01 * r["cost"] + 1e-14]
        qgaps = [r["ql ref gap"] for r in fit if "ql ref gap" in r]
        compared = [r for r in fit if "ql ref cost" in r and math.isfinite(r["ql ref cost"])]
        above = [r for r in compared if r["cost"] > 1.01 * r["ql ref cost"] + 1e-14 and not outside(r)]
        beyond = [r for r in compared if r["cost"] > 1.01 * r["ql ref cost"] + 1e-14 and outside(r)]
        fwd = [r for r in mine if "forwarding model" in r]
        fwd_ok = [r for r in fwd if isinstance(r["forwarding model"], dict) and names_model(r, r["forwarding model"])]
        cpus = sorted(r["cpu"] for r in mine if "cpu" in r)
        same = [r for r in fit if all(abs(a - b) <= 1e-12 * abs(b) for a, b in zip(r["params"], r["start"]))]
        nothing = [r for r in fit if r["cost"] >= (1 - 1e-3) * r["nothing cost"]]
        odd = [r for r in fit if not all(math.isfinite(v) for v in r["params"] + r["values"] + [r["cost"]])
               or "cir refused" in r]
        cells = (model, len(mine), sum(r["market"]["forwarding"] is not None for r in mine), len(fit),
                 "%d / %d / %d" % (len(same), len(nothing), len(odd)),
                 "%d (%d)" % (len(failed), len(runtime)), len(unnamed), len(hung), len(viol), len(again_failed),
                 "; ".join("%.2g (%d)" % (max(g), len(g)) if g else "-" for g in (gaps1, gaps2)), len(off),
                 "%.2g (%d)" % (max(qgaps), len(qgaps)) if qgaps else "-", len(compared),
                 "%d (%d)" % (len(above), len(beyond)),
                 "%d of %d" % (len(fwd_ok), len(fwd)) if fwd else "-",
                 "%.2f" % cpus[len(cpus) // 2] if cpus else "-")
        p("| " + " | ".join(str(c) for c in cells) + " |")
    p("")
    p("Second calls lowering the fit by 0.1% or more:")
    for r in rows:
        if violation(r):
            p("- run %d %s (%s), start %s: cost %.7g at %s; second call %.7g at %s (%.3f%% lower)" % (
                r["number"], r["model"], label(r), ["%.4g" % v for v in r["start"]], r["cost"],
                ["%.4g" % v for v in r["params"]], r["again cost"], ["%.4g" % v for v in r["again params"]],
                100 * (1 - r["again cost"] / r["cost"])))
    p("")
    p("Fits at their start, no better than pricing nothing, not finite, or a CIR fit its model refuses:")
    for r in rows:
        if "params" in r and (all(abs(a - b) <= 1e-12 * abs(b) for a, b in zip(r["params"], r["start"]))
                              or r["cost"] >= (1 - 1e-3) * r["nothing cost"] or "cir refused" in r
                              or not all(math.isfinite(v) for v in r["params"] + r["values"] + [r["cost"]])):
            p("- run %d %s (%s): start %s, fit %s, cost %.6g, nothing %.6g%s" % (
                r["number"], r["model"], label(r), r["start"], r["params"], r["cost"], r["nothing cost"],
                "; refused: " + r["cir refused"]["message"] if "cir refused" in r else ""))
    p("")
    p("Fits more than 1% above QuantLib's from the same start (QuantLib's fit costed by the reference):")
    for r in rows:
        if "params" in r and "ql ref cost" in r and r["cost"] > 1.01 * r["ql ref cost"] + 1e-14:
            p("- run %d %s (%s): ours %.6g at %s, QuantLib %.6g (own engine %.6g) at %s%s" % (
                r["number"], r["model"], label(r), r["cost"], ["%.4g" % v for v in r["params"]], r["ql ref cost"],
                r["ql cost"], ["%.4g" % v for v in r["ql params"]],
                " (outside our model's bounds)" if outside(r) else ""))
    p("")
    p("Largest reference gaps (over 1e-3 of market) and reported costs off the reference's by over 1%:")
    for r in rows:
        if "params" in r and (r.get("ref gap", 0) > 1e-3 or r.get("ql ref gap", 0) > 1e-3 or
                              ("ref cost" in r and abs(r["ref cost"] - r["cost"]) > 0.01 * r["cost"] + 1e-14)):
            p("- run %d %s (%s): params %s, ref gap %s, %s gap %s, cost %.6g, ref cost %s" % (
                r["number"], r["model"], label(r), ["%.4g" % v for v in r["params"]], "%.3g" % r["ref gap"] if "ref gap" in r else r.get("ref failure"),
                r.get("ql ref", "QL"), "%.3g" % r["ql ref gap"] if "ql ref gap" in r else r.get("ql ref failure", "-"),
                r["cost"], "%.6g" % r["ref cost"] if "ref cost" in r else "-"))
    p("")
    p("Failures (type, count, message up to its parameters):")
    for (model, kind, message), count in sorted(Counter(
            (r["model"], r["failure"]["type"], short(r["failure"]["message"]))
            for r in rows if "failure" in r).items()):
        p("- %s %s x%d: %s" % (model, kind, count, message))
    for r in rows:
        if "failure" in r and not names_model(r, r["failure"]):
            p("- run %d %s: message does not name the model: %s" % (r["number"], r["model"], r["failure"]["message"][:200]))
        if "again failure" in r:
            p("- run %d %s: second call failed: %s" % (r["number"], r["model"], r["again failure"]["message"][:200]))
        if isinstance(r.get("forwarding model"), str) or (isinstance(r.get("forwarding model"), dict)
                                                          and not names_model(r, r["forwarding model"])):
            p("- run %d %s: model on the forwarding curve: %s" % (r["number"], r["model"], r["forwarding model"]))
    p("")
    p("Hangs, crashes, runs cut short after our calibrations, errors of this bench:")
    for r in rows:
        for key in ("hang", "crash", "cut", "bench error"):
            if key in r:
                p("- run %d %s (%s): %s: %s" % (r["number"], r["model"], label(r), key, r[key]))
    if interrupts:
        p("")
        p("Ctrl-C 1 s into a calibration (G2 on 25 implied volatilities, BK on a tree of 1,000 steps): " + "; ".join("%s %s in %s s" % (i["kind"], i["outcome"], "%.2f" % i["seconds"]
                                                            if i["seconds"] is not None else "-") for i in interrupts))
    return "\n".join(out)


def compare(paths):
    """two sweeps of the same seed side by side (say main and a later build): per model, violations in each,
    first-call costs higher or lower by 0.1%, failures gained or lost, and the median CPU ratio"""
    sweeps = []
    for path in paths:
        with open(path) as f:
            sweeps.append({r["number"]: r for r in json.load(f)["rows"]})
    a, b = sweeps
    out = ["| model | runs | violations A | violations B | B's fit >0.1% above A's | B's fit >0.1% below A's | "
           "failed A only | failed B only | hang/crash A / B | median CPU B/A (both fit) |", "|" + "---|" * 10]
    for model in MODELS + ("all",):
        both = [(a[n], b[n]) for n in a if n in b and model in ("all", a[n]["model"])]
        if not both:
            continue
        fits = [(x, y) for x, y in both if "cost" in x and "cost" in y]
        ratios = sorted(y["cpu"] / x["cpu"] for x, y in fits if x["cpu"] > 0)
        cells = (model, len(both), sum(violation(x) for x, _ in both), sum(violation(y) for _, y in both),
                 sum(y["cost"] > (1 + 1e-3) * x["cost"] + 1e-15 for x, y in fits),
                 sum(y["cost"] < (1 - 1e-3) * x["cost"] - 1e-15 for x, y in fits),
                 sum("failure" in x and "failure" not in y for x, y in both),
                 sum("failure" in y and "failure" not in x for x, y in both),
                 "%d / %d" % (sum("hang" in x or "crash" in x for x, _ in both),
                              sum("hang" in y or "crash" in y for _, y in both)),
                 "%.2f" % ratios[len(ratios) // 2] if ratios else "-")
        out.append("| " + " | ".join(str(c) for c in cells) + " |")
    out.append("")
    out.append("Runs whose first fit differs by 0.1% or whose outcome differs (A -> B):")
    for n in sorted(a):
        if n not in b:
            continue
        x, y = a[n], b[n]
        differs = ("cost" in x) != ("cost" in y) or violation(x) != violation(y) or (
            "cost" in x and "cost" in y and abs(y["cost"] - x["cost"]) > 1e-3 * x["cost"] + 1e-15)
        if differs:
            def outcome(r):
                if "cost" not in r:
                    return (r.get("failure") or {}).get("message", "") [:160] or ", ".join(
                        k for k in ("hang", "crash", "bench error") if k in r)
                return "%.7g%s" % (r["cost"], " (second call %.7g)" % r["again cost"] if violation(r) else "")
            out.append("- run %d %s (%s): %s -> %s" % (n, x["model"], label(x), outcome(x), outcome(y)))
    return "\n".join(out)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--child")
    ap.add_argument("--interrupt")
    ap.add_argument("--seed", type=int, default=None)
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--runs", type=int, default=620)
    ap.add_argument("--only", default=None, help="comma-separated run numbers")
    ap.add_argument("--json")
    ap.add_argument("--cases")
    ap.add_argument("--limit", type=float, default=240)
    ap.add_argument("--interrupts", type=int, default=4)
    ap.add_argument("--compare", nargs=2, metavar=("A.json", "B.json"))
    ap.add_argument("--table", metavar="rows.json", help="the summary of a sweep's rows file")
    args = ap.parse_args()
    if args.child:
        return child(json.loads(args.child))
    if args.interrupt:
        return interrupt_child(args.interrupt)
    if args.compare:
        return print(compare(args.compare))
    if args.table:
        with open(args.table) as f:
            data = json.load(f)
        return print(summary(data["rows"], data["interrupts"]))
    global CHILD_SCRIPT
    import shutil
    import tempfile
    CHILD_SCRIPT = os.path.join(tempfile.mkdtemp(prefix="sweep-"), os.path.basename(__file__))
    shutil.copy(os.path.abspath(__file__), CHILD_SCRIPT)
    master = args.seed if args.seed is not None else random.SystemRandom().randrange(10 ** 6)
    print("master seed %d" % master, flush=True)
    numbers = [int(n) for n in args.only.split(",")] if args.only else range(args.runs)
    runs = [draw(master, n) for n in numbers]
    begin = time.monotonic()
    with ThreadPoolExecutor(args.jobs) as pool:
        futures = [pool.submit(run_one, r, args.limit) for r in runs]
        rows = []
        for i, f in enumerate(futures):
            rows.append(f.result())
            if (i + 1) % 25 == 0:
                print("%d runs, %.0f s" % (i + 1, time.monotonic() - begin), flush=True)
    interrupts = [interrupt_one(k) for k in ("G2", "BK")[:args.interrupts] for _ in range(max(1, args.interrupts // 2))] \
        if args.interrupts else []
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"master": master, "rows": rows, "interrupts": interrupts}, f)
    if args.cases:
        for r in rows:
            if violation(r):
                print("case:", write_case(r, args.cases))
    print("%d runs in %.0f s at %d jobs" % (len(rows), time.monotonic() - begin, args.jobs))
    print(summary(rows, interrupts))


if __name__ == "__main__":
    main()
