"""Instructions inside one calibration of each analytic model (Hull-White, Vasicek and CIR with r0 held,
G2) to five co-terminal swaptions (1x9 to 9x1 at Black volatilities of 20% down to 16% on a flat 3% curve),
counted by callgrind from the entry of the binding's calibrate_model to its return. Counts do not depend on
the machine's load; compare builds by pointing PYTHONPATH at each. The swaps start two days after their
exercise, or with the argument "at-exercise" at it, where builds that price a later start differently reach
the same fits. Run by hand: PYTHONPATH=build/python /usr/bin/python3 bench/calibration_instructions.py
[at-exercise]"""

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
curve = ql.FlatForward(today, 0.03, ql.Actual365Fixed())
handle = ql.YieldTermStructureHandle(curve)
# swaps start two days after their exercise, or at it (where every engine of the kind is exact)
index = ql.Euribor6M(handle) if sys.argv[2] == "later" else ql.IborIndex(
    "Euribor6M", ql.Period(6, ql.Months), 0, ql.EURCurrency(), ql.TARGET(), ql.ModifiedFollowing, False,
    ql.Actual360(), handle)
helpers = [ql.SwaptionHelper(ql.Period(e, ql.Years), ql.Period(10 - e, ql.Years), ql.QuoteHandle(ql.SimpleQuote(v)),
                             index, ql.Period(1, ql.Years), ql.Thirty360(ql.Thirty360.BondBasis), ql.Actual360(),
                             handle)
           for e, v in ((1, 0.20), (3, 0.19), (5, 0.18), (7, 0.17), (9, 0.16))]
positive = lambda v: ql.ConstantParameter(v, ql.PositiveConstraint())
models = {"Hull-White": lambda: s.core_HullWhite1FModel("HW", curve, positive(0.1), positive(0.01)),
          "Vasicek": lambda: s.core_Vasicek1FModel("V", 0.03, 0.1, 0.03, 0.01),
          "CIR": lambda: s.core_CIR1FModel("C", 0.03, 0.1, 0.03, 0.05),
          "G2": lambda: s.core_GTwoExtModel("G2", curve, 0.05, 0.01, 0.3, 0.01, -0.5)}
fixed = {"Vasicek": [True, False, False, False], "CIR": [True, False, False, False]}
name = sys.argv[1]
result = s.core_ModelCalibrator().calibrate_model(models[name](), helpers, ql.LevenbergMarquardt(1e-8, 1e-8, 1e-8),
                                                  ql.EndCriteria(1000, 100, 1e-8, 1e-8, 1e-8), ql.NoConstraint(),
                                                  [], fixed.get(name, []))
print(list(result), sum(h.calibrationError() ** 2 for h in helpers))
'''


def instructions(model, start):
    with tempfile.NamedTemporaryFile(suffix=".out") as out:
        done = subprocess.run(["valgrind", "--tool=callgrind", "--collect-atstart=no",
                               "--toggle-collect=_wrap_core_ModelCalibrator_calibrate_model",
                               "--callgrind-out-file=" + out.name, sys.executable, "-c", CHILD, model, start],
                              capture_output=True, text=True, check=True)
    count = re.search(r"Collected : (\d+)", done.stderr).group(1)
    return int(count), done.stdout.strip()


def main():
    start = sys.argv[1] if len(sys.argv) > 1 else "later"
    print("| model | instructions | fit, cost |\n|---|---|---|")
    for model in ("Hull-White", "Vasicek", "CIR", "G2"):
        count, fit = instructions(model, start)
        print("| %s | %s | %s |" % (model, format(count, ","), fit), flush=True)


if __name__ == "__main__":
    main()
