"""Instructions of a Black-Karasinski calibration and of its end checks (each helper priced again on the
calibrator's tree and on a tree of twice the steps), counted by callgrind inside the binding's
calibrate_model: a profile is dumped as each call of the fit begins its check and as the check ends, so the
parts inside the checks are the check and the rest the fit, summed over the calls. The check does the same
work whether the fit passes it or not (the 1M-1Y set on 200 steps does not: its 1M swaption needs 400 steps,
too long a run under callgrind); its verdict is listed. Counts do not depend on the machine's load. Run by hand:
PYTHONPATH=build/python /usr/bin/python3 bench/tree_check_instructions.py"""

import glob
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
curve = ql.FlatForward(today, 0.03, ql.Actual365Fixed())
handle = ql.YieldTermStructureHandle(curve)
index = ql.Euribor6M(handle)
market, steps = sys.argv[1], int(sys.argv[2])
if market == "co-terminal":
    quotes = [(ql.Period(e, ql.Years), ql.Period(6 - e, ql.Years), v)
              for e, v in zip(range(1, 6), (0.20, 0.19, 0.18, 0.17, 0.16))]
    start = (0.3, 0.3)
else:
    quotes = [(ql.Period(m, ql.Months), ql.Period(1, ql.Years), 0.20) for m in (1, 3, 6, 12)]
    start = (0.1, 0.2)
helpers = [ql.SwaptionHelper(expiry, tenor, ql.QuoteHandle(ql.SimpleQuote(v)), index, ql.Period(1, ql.Years),
                             ql.Thirty360(ql.Thirty360.BondBasis), ql.Actual360(), handle)
           for expiry, tenor, v in quotes]
model = s.core_BK1FModel("BK", curve, ql.ConstantParameter(start[0], ql.PositiveConstraint()),
                         ql.ConstantParameter(start[1], ql.PositiveConstraint()))
try:
    result = s.core_ModelCalibrator(steps).calibrate_model(model, helpers, ql.LevenbergMarquardt(),
                                                           ql.EndCriteria(100, 10, 1e-8, 1e-8, 1e-8))
    print(list(result))
except RuntimeError as error:
    print(str(error).split(" at [")[0])
'''

CHECK = "*checkOnFinerTree*"


def parts(market, steps):
    """Instructions of the fits and of the checks over the calibration's calls, the checks made, and the fit."""
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "callgrind.out")
        done = subprocess.run(["valgrind", "--tool=callgrind", "--collect-atstart=no",
                               "--toggle-collect=_wrap_core_ModelCalibrator_calibrate_model",
                               "--dump-before=" + CHECK, "--dump-after=" + CHECK, "--callgrind-out-file=" + out,
                               sys.executable, "-c", CHILD, market, str(steps)],
                              capture_output=True, text=True, check=True)
        dumps = []
        for name in sorted(glob.glob(out + "*"), key=lambda n: int(n.rsplit(".", 1)[-1]) if n != out else 1 << 30):
            with open(name) as f:
                text = f.read()
            trigger = re.search(r"^desc: Trigger: (.*)$", text, re.M).group(1)
            dumps.append((trigger, int(re.search(r"^summary: (\d+)", text, re.M).group(1))))
    # a dump holds the work since the one before: a check's where it ends one, or ends the run inside one
    counts = {"fit": 0, "check": 0}
    inside = False
    for trigger, count in dumps:
        ending_check = trigger.startswith("--dump-after") or (inside and not trigger.startswith("--dump"))
        counts["check" if ending_check else "fit"] += count
        inside = trigger.startswith("--dump-before")
    checks = sum(trigger.startswith("--dump-before") for trigger, _ in dumps)
    return counts["fit"], counts["check"], checks, done.stdout.strip()


def main():
    print("| market | steps | checks | fit | check | check / fit | alpha, sigma or failure |\n"
          "|---|---|---|---|---|---|---|")
    for market, steps in (("co-terminal", 80), ("1M-1Y into 1Y", 200)):
        fit, check, checks, params = parts(market, steps)
        print("| %s | %d | %d | %s | %s | %.3f | %s |" % (market, steps, checks, format(fit, ","), format(check, ","),
                                                     check / fit, params), flush=True)


if __name__ == "__main__":
    main()
