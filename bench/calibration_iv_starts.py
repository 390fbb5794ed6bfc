"""CPU seconds of implied-volatility calibrations, ours over QuantLib-Python's from the same random start.

Hull-White, G2 (rho held) and Vasicek (r0 held; QuantLib's lambda held) on co-terminal (1..5, 7 and 9 years into
10), diagonal (1x1..5x5) and full 5x5 sets of swaptions at lognormal volatilities of 19-23%, on the humped zero
curve of bench/calibration_random_starts.py, with implied-volatility errors, Levenberg-Marquardt(1e-8, 1e-8,
1e-8) and EndCriteria(500, 100, 1e-8, 1e-8, 1e-8). Starts are log-uniform (speeds 1e-3 to 1, volatilities 1e-3
to 5e-2 for the Gaussian models' rates, 3e-3 to 3e-1 for Vasicek's; G2's rho uniform in -0.9..0.5), one seed a
start. QuantLib prices Hull-White and Vasicek by its JamshidianSwaptionEngine, G2 by G2SwaptionEngine(3, 20),
the calibrator's own integral. Each start runs in a child of its own which prices once before timing (the
process's first pricing), then times ours and QuantLib's (time.process_time). Per model and set it
reports the median of ours over QuantLib's where both fit (a cost below pricing nothing), the medians of each
side's seconds and the runs where ours ends more than 1% above QuantLib's cost. A third number moves every seed
by itself, for a sweep of new starts. Builds given as LABEL=FOLDER are run side by side; without any, the module
on PYTHONPATH is. Run by hand:
PYTHONPATH=build/python /usr/bin/python3 bench/calibration_iv_starts.py [starts per model and set] [jobs] [seed offset]
/usr/bin/python3 bench/calibration_iv_starts.py 10 3 old=OLD/build/python new=build/python"""

import math
import os
import random
import statistics
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

CHILD = r'''
import math, random, sys, time
import QuantLib as ql
import selvarant as s

name, helper_set, seed = sys.argv[1], sys.argv[2], int(sys.argv[3])
today = ql.Date(15, ql.January, 2024)
ql.Settings.instance().evaluationDate = today
dates = [today + ql.Period(years, ql.Years) for years in (0, 1, 2, 5, 10, 30)]
curve = ql.ZeroCurve(dates, [0.02, 0.035, 0.042, 0.038, 0.032, 0.03], ql.Actual365Fixed())
handle = ql.YieldTermStructureHandle(curve)
index = ql.Euribor6M(handle)
pairs = {"co-terminal": [(e, 10 - e) for e in (1, 2, 3, 4, 5, 7, 9)],
         "diagonal": [(e, e) for e in range(1, 6)],
         "5x5": [(e, l) for e in range(1, 6) for l in range(1, 6)]}[helper_set]
vols = [0.19 + 0.04 * ((3 * i) % 5) / 4 for i in range(len(pairs))]
rng = random.Random(seed)
log_uniform = lambda low, high: math.exp(rng.uniform(math.log(low), math.log(high)))
a, b = log_uniform(1e-3, 1.0), log_uniform(1e-3, 1.0)
sigma, eta = (log_uniform(3e-3, 0.3) if name == "Vasicek" else log_uniform(1e-3, 5e-2)), log_uniform(1e-3, 5e-2)
rho = rng.uniform(-0.9, 0.5)
level = curve.zeroRate(1.0, ql.Continuous).rate()
free = lambda v: ql.ConstantParameter(v, ql.NoConstraint())


def helpers():
    return [ql.SwaptionHelper(ql.Period(e, ql.Years), ql.Period(l, ql.Years), ql.QuoteHandle(ql.SimpleQuote(v)),
                              index, ql.Period(1, ql.Years), ql.Thirty360(ql.Thirty360.BondBasis), ql.Actual360(),
                              handle, ql.BlackCalibrationHelper.ImpliedVolError)
            for (e, l), v in zip(pairs, vols)]


def ours():
    model = {"Vasicek": lambda: s.core_Vasicek1FModel("V", level, a, level, sigma),
             "HW": lambda: s.core_HullWhite1FModel("HW", curve, free(a), free(sigma)),
             "G2": lambda: s.core_GTwoExtModel("G2", curve, a, sigma, b, eta, rho)}[name]()
    fixed = [True, False, False, False] if name == "Vasicek" else []
    market = helpers()
    return lambda: s.core_ModelCalibrator().calibrate_model(model, market, method, criteria, ql.NoConstraint(),
                                                           [], fixed), market


def quantlib():
    if name == "Vasicek":
        model = ql.Vasicek(level, a, level, sigma, 0.0)
        engine, fixed = ql.JamshidianSwaptionEngine(model, handle), [False] * 3 + [True]
    elif name == "HW":
        model = ql.HullWhite(handle, a, sigma)
        engine, fixed = ql.JamshidianSwaptionEngine(model), []
    else:
        model = ql.G2(handle, a, sigma, b, eta, rho)
        engine, fixed = ql.G2SwaptionEngine(model, 3.0, 20), [False] * 4 + [True]
    market = helpers()
    for h in market:
        h.setPricingEngine(engine)
    return lambda: model.calibrate(market, method, criteria, ql.NoConstraint(), [], fixed), market


method, criteria = ql.LevenbergMarquardt(1e-8, 1e-8, 1e-8), ql.EndCriteria(500, 100, 1e-8, 1e-8, 1e-8)
# the process's first pricing
quantlib()[1][0].calibrationError()
nothing = sum((0.001 - v) ** 2 for v in vols)
for side in (ours, quantlib):
    calibrate, market = side()
    began = time.process_time()
    try:
        calibrate()
        seconds = time.process_time() - began
        cost = sum(h.calibrationError() ** 2 for h in market)
        print(seconds, cost if cost < (1 - 1e-3) * nothing else "nan")
    except RuntimeError:
        print(time.process_time() - began, "nan")
'''

MODELS = ("HW", "G2", "Vasicek")
SETS = ("co-terminal", "diagonal", "5x5")


def run(folder, name, helper_set, seed):
    """(ours seconds, QuantLib seconds, our cost, QuantLib's cost), a cost NaN where that side did not fit"""
    env = dict(os.environ)
    if folder is not None:
        env["PYTHONPATH"] = os.path.abspath(folder)
    done = subprocess.run([sys.executable, "-c", CHILD, name, helper_set, str(seed)], capture_output=True,
                          text=True, env=env, check=True)
    (ours, our_cost), (theirs, their_cost) = [line.split() for line in done.stdout.splitlines()]
    return float(ours), float(theirs), float(our_cost), float(their_cost)


def main():
    arguments = sys.argv[1:]
    builds = [a.split("=", 1) for a in arguments if "=" in a] or [("ours", None)]
    numbers = [int(a) for a in arguments if "=" not in a]
    starts, jobs, offset = (numbers + [10, 3, 0][len(numbers):])[:3]
    cases = [(label, folder, name, helper_set,
              1000 * MODELS.index(name) + 100 * SETS.index(helper_set) + k + offset)
             for name in MODELS for helper_set in SETS for k in range(starts) for label, folder in builds]
    with ThreadPoolExecutor(jobs) as pool:
        rows = list(pool.map(lambda c: c + run(c[1], *c[2:]), cases))
    columns = ("model", "set", "build", "both fit", "median ours / QuantLib", "median ours s", "median QuantLib s",
               "ours > 1.01x QuantLib's cost")
    print("| " + " | ".join(columns) + " |\n" + "|---" * len(columns) + "|")
    for name in MODELS:
        for helper_set in SETS + ("all",):
            for label, _ in builds:
                picked = [r for r in rows if r[0] == label and r[2] == name and helper_set in ("all", r[3])
                          and not math.isnan(r[7]) and not math.isnan(r[8])]
                if not picked:
                    print("| %s | %s | %s | 0 | | | | |" % (name, helper_set, label))
                    continue
                print("| %s | %s | %s | %d | %.2f | %.3f | %.3f | %d |" % (
                    name, helper_set, label, len(picked), statistics.median(r[5] / r[6] for r in picked),
                    statistics.median(r[5] for r in picked), statistics.median(r[6] for r in picked),
                    sum(r[7] > 1.01 * r[8] for r in picked)), flush=True)


if __name__ == "__main__":
    main()
