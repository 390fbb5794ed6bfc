"""Instructions inside one calibration of each short-rate model (Hull-White, Vasicek and CIR with r0 held,
G2, and Black-Karasinski on its tree where affordable), counted by callgrind from the entry of the binding's
calibrate_model to its return, with the fit and its cost (the sum of the helpers' squared errors). Counts do
not depend on the machine's load. The swaption sets:
  bench       five co-terminal swaptions 1x9 to 9x1 at Black volatilities of 20% down to 16%, flat 3% curve;
  coterminal  ten co-terminal swaptions 1x10 to 10x1 at 22% less 0.7% a year of expiry, each with its own
              error of a few tenths of a percent, on a zero curve rising linearly from 1% to 4% at 12 years;
  short       expiries of 1, 3, 6, 9 and 12 months into a year at 20%, flat 3% curve;
  grid        the 25 swaptions of expiries and lengths 1 to 5 years, at 24% less 1% a year of expiry and
              0.6% a year of length, on the rising curve.
The swaps start two days after their exercise, or with the argument "at-exercise" at it, where builds that
price a later start differently reach the same fits. Builds given as LABEL=FOLDER (a folder holding the
Python module) are counted side by side, with the ratio of the last count to the first; without any, the
module on PYTHONPATH is counted. Run by hand:
PYTHONPATH=build/python /usr/bin/python3 bench/calibration_instructions.py [SET ...] [at-exercise]
/usr/bin/python3 bench/calibration_instructions.py SET old=OLD/build/python new=build/python"""

import os
import re
import subprocess
import sys
import tempfile

CHILD = r'''
import sys
import QuantLib as ql
import selvarant as s

today = ql.Date(15, ql.January, 2024)
ql.Settings.instance().evaluationDate = today
flat = ql.FlatForward(today, 0.03, ql.Actual365Fixed())
upward = ql.ZeroCurve([today, today + ql.Period(12, ql.Years)], [0.01, 0.04], ql.Actual365Fixed())
years, months = (lambda n: ql.Period(n, ql.Years)), (lambda n: ql.Period(n, ql.Months))
errors = (0.004, -0.003, 0.002, -0.005, 0.003, 0.0, -0.002, 0.004, -0.001, 0.002)
# the curve and the swaptions (expiry, length, Black volatility)
sets = {"bench": (flat, [(years(e), years(10 - e), v) for e, v in ((1, 0.20), (3, 0.19), (5, 0.18), (7, 0.17),
                                                                    (9, 0.16))]),
        "coterminal": (upward, [(years(e), years(11 - e), 0.22 - 0.007 * e + d)
                                for e, d in zip(range(1, 11), errors)]),
        "short": (flat, [(months(m), years(1), 0.20) for m in (1, 3, 6, 9, 12)]),
        "grid": (upward, [(years(e), years(n), 0.24 - 0.01 * e - 0.006 * n) for e in range(1, 6)
                          for n in range(1, 6)])}
name, set_name, start, steps = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
curve, swaptions = sets[set_name]
handle = ql.YieldTermStructureHandle(curve)
# swaps start two days after their exercise, or at it (where every engine of the kind is exact)
index = ql.Euribor6M(handle) if start == "later" else ql.IborIndex(
    "Euribor6M", ql.Period(6, ql.Months), 0, ql.EURCurrency(), ql.TARGET(), ql.ModifiedFollowing, False,
    ql.Actual360(), handle)
helpers = [ql.SwaptionHelper(expiry, length, ql.QuoteHandle(ql.SimpleQuote(v)), index, ql.Period(1, ql.Years),
                             ql.Thirty360(ql.Thirty360.BondBasis), ql.Actual360(), handle)
           for expiry, length, v in swaptions]
positive = lambda v: ql.ConstantParameter(v, ql.PositiveConstraint())
models = {"Hull-White": lambda: s.core_HullWhite1FModel("HW", curve, positive(0.1), positive(0.01)),
          "Vasicek": lambda: s.core_Vasicek1FModel("V", 0.03, 0.1, 0.03, 0.01),
          "CIR": lambda: s.core_CIR1FModel("C", 0.03, 0.1, 0.03, 0.05),
          "G2": lambda: s.core_GTwoExtModel("G2", curve, 0.05, 0.01, 0.3, 0.01, -0.5),
          "Black-Karasinski": lambda: s.core_BK1FModel("BK", curve, positive(0.1), positive(0.2))}
fixed = {"Vasicek": [True, False, False, False], "CIR": [True, False, False, False]}
try:
    result = s.core_ModelCalibrator(steps).calibrate_model(
        models[name](), helpers, ql.LevenbergMarquardt(1e-8, 1e-8, 1e-8), ql.EndCriteria(1000, 100, 1e-8, 1e-8, 1e-8),
        ql.NoConstraint(), [], fixed.get(name, []))
    print("%.6g" % sum(h.calibrationError() ** 2 for h in helpers))
    print(", ".join("%.6g" % p for p in result))
except RuntimeError as error:
    print("-")
    print(str(error).splitlines()[0][:120])
'''

MODELS = ("Hull-White", "Vasicek", "CIR", "G2", "Black-Karasinski")
SETS = ("bench", "coterminal", "short", "grid")
# Black-Karasinski's tree steps, on the one set where its calibration takes about a second (natively; 80
# steps are too coarse for the 1x9 swaption): on the others the fit drives the speed to 0, where the tree is
# widest, and takes 25 s (coterminal, on 160 steps) and 86 s (short, on the 400 that its 1M swaption needs)
TREE_STEPS = {"bench": 160}


def counted(folder, model, set_name, start):
    """The instructions inside calibrate_model, the cost and the fit (or the failure) of one calibration."""
    env = dict(os.environ)
    if folder is not None:
        env["PYTHONPATH"] = os.path.abspath(folder)
    with tempfile.NamedTemporaryFile(suffix=".out") as out:
        done = subprocess.run(["valgrind", "--tool=callgrind", "--collect-atstart=no",
                               "--toggle-collect=_wrap_core_ModelCalibrator_calibrate_model",
                               "--callgrind-out-file=" + out.name, sys.executable, "-c", CHILD, model, set_name,
                               start, str(TREE_STEPS.get(set_name, 50))],
                              capture_output=True, text=True, env=env, check=True)
    count = int(re.search(r"Collected : (\d+)", done.stderr).group(1))
    cost, fit = done.stdout.strip().split("\n")
    return count, cost, fit


def main():
    arguments = sys.argv[1:]
    builds = [a.split("=", 1) for a in arguments if "=" in a] or [("", None)]
    sets = [a for a in arguments if a in SETS] or ["bench"]
    start = "at-exercise" if "at-exercise" in arguments else "later"
    named = lambda kind: [(kind + " " + label).strip() for label, _ in builds]
    columns = (["set", "model"] + named("instructions") + (["ratio"] if len(builds) > 1 else []) + named("cost")
               + named("fit"))
    print("| " + " | ".join(columns) + " |\n" + "|---" * len(columns) + "|")
    for set_name in sets:
        for model in [m for m in MODELS if m != "Black-Karasinski" or set_name in TREE_STEPS]:
            counts, costs, fits = zip(*(counted(folder, model, set_name, start) for _, folder in builds))
            ratio = ["%.2f" % (counts[-1] / counts[0])] if len(builds) > 1 else []
            cells = [set_name, model] + [format(c, ",") for c in counts] + ratio + list(costs) + list(fits)
            print("| " + " | ".join(cells) + " |", flush=True)


if __name__ == "__main__":
    main()
