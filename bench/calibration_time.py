"""CPU seconds of one calibration in ours and in QuantLib-Python, from the same start to the same market:
the full 5x5 grid of swaptions (expiries and lengths of 1 to 5 years, Black volatilities 22% less 0.6% a
year of expiry and 0.2% a year of length) on the humped zero curve of bench/calibration_random_starts.py,
with implied-volatility errors, Levenberg-Marquardt(1e-8, 1e-8, 1e-8) and EndCriteria(500, 100, 1e-8, 1e-8,
1e-8). Vasicek (r0 held; QuantLib's lambda held) from (0.03, 0.1, 0.03, 0.01) and Hull-White from (0.1, 0.01),
QuantLib's priced by its JamshidianSwaptionEngine. Each calibration runs in a child of its own, the children
interleaved (ours, QuantLib's, ours, ...) so that a change in the machine's load falls on both; each child
calibrates three times from fresh objects and reports the CPU time of each (time.process_time), and the
first, which pays for the process's first pricing, is left out of the medians. Builds given as LABEL=FOLDER
(a folder holding the Python module) are timed side by side, each against QuantLib; without any, the module
on PYTHONPATH is. Run by hand:
PYTHONPATH=build/python /usr/bin/python3 bench/calibration_time.py [repeats]
/usr/bin/python3 bench/calibration_time.py [repeats] old=OLD/build/python new=build/python"""

import os
import statistics
import subprocess
import sys

CHILD = r'''
import sys, time
import QuantLib as ql

side, name = sys.argv[1], sys.argv[2]
today = ql.Date(15, ql.January, 2024)
ql.Settings.instance().evaluationDate = today
dates = [today + ql.Period(years, ql.Years) for years in (0, 1, 2, 5, 10, 30)]
curve = ql.ZeroCurve(dates, [0.02, 0.035, 0.042, 0.038, 0.032, 0.03], ql.Actual365Fixed())
handle = ql.YieldTermStructureHandle(curve)
index = ql.Euribor6M(handle)


def helpers():
    return [ql.SwaptionHelper(ql.Period(e, ql.Years), ql.Period(l, ql.Years),
                              ql.QuoteHandle(ql.SimpleQuote(0.22 - 0.006 * e - 0.002 * l)), index,
                              ql.Period(1, ql.Years), ql.Thirty360(ql.Thirty360.BondBasis), ql.Actual360(), handle,
                              ql.BlackCalibrationHelper.ImpliedVolError)
            for e in range(1, 6) for l in range(1, 6)]


def ours():
    import selvarant as s
    positive = lambda v: ql.ConstantParameter(v, ql.PositiveConstraint())
    model = {"Vasicek": lambda: s.core_Vasicek1FModel("V", 0.03, 0.1, 0.03, 0.01),
             "Hull-White": lambda: s.core_HullWhite1FModel("HW", curve, positive(0.1), positive(0.01))}[name]()
    fixed = [True, False, False, False] if name == "Vasicek" else []
    market = helpers()
    return lambda: s.core_ModelCalibrator().calibrate_model(model, market, method, criteria, ql.NoConstraint(), [],
                                                           fixed), market


def quantlib():
    model = ql.Vasicek(0.03, 0.1, 0.03, 0.01, 0.0) if name == "Vasicek" else ql.HullWhite(handle, 0.1, 0.01)
    engine = ql.JamshidianSwaptionEngine(model, handle) if name == "Vasicek" else ql.JamshidianSwaptionEngine(model)
    fixed = [False, False, False, True] if name == "Vasicek" else []
    market = helpers()
    for h in market:
        h.setPricingEngine(engine)

    def calibrate():
        model.calibrate(market, method, criteria, ql.NoConstraint(), [], fixed)
        return list(model.params())[:3 if name == "Vasicek" else 2]
    return calibrate, market


method, criteria = ql.LevenbergMarquardt(1e-8, 1e-8, 1e-8), ql.EndCriteria(500, 100, 1e-8, 1e-8, 1e-8)
for _ in range(3):
    calibrate, market = ours() if side == "ours" else quantlib()
    began = time.process_time()
    fit = calibrate()
    seconds = time.process_time() - began
    print(seconds, sum(h.calibrationError() ** 2 for h in market), " ".join("%.6g" % p for p in fit))
'''

MODELS = ("Vasicek", "Hull-White")


def timed(side, name, folder):
    """the CPU seconds of each of the child's calibrations, its cost and its fit"""
    env = dict(os.environ)
    if folder is not None:
        env["PYTHONPATH"] = os.path.abspath(folder)
    done = subprocess.run([sys.executable, "-c", CHILD, side, name], capture_output=True, text=True, env=env,
                          check=True)
    rows = [line.split(" ", 2) for line in done.stdout.splitlines()]
    return [float(seconds) for seconds, _, _ in rows], rows[-1][1], rows[-1][2]


def main():
    arguments = sys.argv[1:]
    builds = [a.split("=", 1) for a in arguments if "=" in a] or [("ours", None)]
    repeats = int(next((a for a in arguments if "=" not in a), 5))
    sides = [(label, "ours", folder) for label, folder in builds] + [("QuantLib", "quantlib", None)]
    columns = ("model", "side", "median s", "min s", "first s", "ours / QuantLib", "cost", "fit")
    print("| " + " | ".join(columns) + " |\n" + "|---" * len(columns) + "|")
    for name in MODELS:
        times = {label: [] for label, _, _ in sides}
        firsts, fits = {label: [] for label, _, _ in sides}, {}
        for _ in range(repeats):
            for label, side, folder in sides:
                seconds, cost, fit = timed(side, name, folder)
                firsts[label].append(seconds[0])
                times[label] += seconds[1:]
                fits[label] = (cost, fit)
        reference = statistics.median(times["QuantLib"])
        for label, _, _ in sides:
            median = statistics.median(times[label])
            ratio = "%.2f" % (median / reference) if label != "QuantLib" else ""
            print("| %s | %s | %.4f | %.4f | %.4f | %s | %.6g | %s |"
                  % (name, label, median, min(times[label]), statistics.median(firsts[label]), ratio,
                     float(fits[label][0]), fits[label][1]), flush=True)


if __name__ == "__main__":
    main()
