"""Wall time of one legAmounts on 10,000 scenarios of a ten-year monthly Hull-White and equity file for three
legs: forty quarterly floating-rate coupons on the short rate and twenty half-yearly expression coupons (a capped
call on the equity), as bench/legamounts_bench.cpp's Case benchmarks write them, and forty quarterly simple
coupons on the equity, fixed five business days before their payment.
Each build is given as LABEL=FOLDER (a folder holding the selvarant package, such as build/python); the file is
written once by the first. Every timing is a fresh process that opens the file, builds the leg and times its
first legAmounts; the builds take turns within each round, and each row gives the best of the rounds and the
ratio of each build's to the first's. Run by hand:
/usr/bin/python3 bench/legamounts_wall.py old=/work/old-e2/build/python new=build/python [--rounds=7]"""

import os
import subprocess
import sys
import tempfile

SCENARIOS = 10000
LEGS = ["floating", "simple", "expression"]

CHILD = r"""
import sys, time
sys.path.insert(0, sys.argv[1])
import QuantLib as ql
import selvarant as s

today = ql.Date(15, ql.January, 2024)
ql.Settings.instance().evaluationDate = today
cal, dc = ql.TARGET(), ql.Actual360()
reader = s.core_ScenarioResult(sys.argv[2])


def dates(months, count):
    return [(cal.adjust(today + ql.Period(months * k, ql.Months)),
             cal.adjust(today + ql.Period(months * (k + 1), ql.Months))) for k in range(count)]


def leg(kind):
    if kind == "floating":
        rate = s.core_IndexPayoffMC("HW")
        return [s.core_FloatingRateCouponMC(end, 1e6, 0, rate, start, end, cal, dc, 1.0, 0.01)
                for start, end in dates(3, 40)]
    equity = s.core_IndexPayoffMC("EQ")
    if kind == "simple":
        return [s.core_SimpleCouponMC(end, cal.advance(end, -5, ql.Days), equity, cal) for _, end in dates(3, 40)]
    return [s.core_MathExpressionCouponMC(end, 1e6, cal.advance(end, -5, ql.Days), equity, start, end,
                                          "notional_ * accrual_period_ * min(max(payoff_ / 100 - 1, 0), 0.2)",
                                          cal, dc)
            for start, end in dates(6, 20)]


info = s.core_StructuredLegInfo(leg(sys.argv[3]), ql.USDCurrency())
engine = s.core_MCLegEngine()
start = time.perf_counter()
engine.legAmounts(reader, info, "HW", "DF", today + ql.Period(11, ql.Years))
print(time.perf_counter() - start)
"""

WRITER = r"""
import sys
sys.path.insert(0, sys.argv[1])
import QuantLib as ql
import selvarant as s

today = ql.Date(15, ql.January, 2024)
ql.Settings.instance().evaluationDate = today
grid = s.core_TimeDateGrid_Equal(today, 10, 12)
curve = ql.FlatForward(today, 0.03, ql.Actual365Fixed(), ql.Continuous)
hw = s.core_HullWhite1FModel("HW", curve, ql.ConstantParameter(0.1, ql.NoConstraint()),
                             ql.ConstantParameter(0.01, ql.NoConstraint()))
eq = s.core_GBMConstModel("EQ", 100.0, 0.03, 0.01, 0.25)
rsg = s.core_Rsg(%d, 2 * (len(grid) - 1), 42, 0, False, "pseudo", "mersennetwister", "invnormal")
s.core_ScenarioGenerator2([hw, eq], [s.core_DiscountFactorCalc("DF", hw)], [[1.0, 0.3], [0.3, 1.0]], grid, rsg,
                          sys.argv[2], False, "", "").generate()
""" % SCENARIOS


def run(script, *args):
    done = subprocess.run([sys.executable, "-c", script] + list(args), capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit("a child on %s failed:\n%s" % (" ".join(args), done.stderr))
    return done.stdout


def main(args):
    rounds = next((int(a.split("=", 1)[1]) for a in args if a.startswith("--rounds=")), 7)
    builds = [tuple(a.split("=", 1)) for a in args if not a.startswith("--")]
    if not builds or any(len(b) != 2 for b in builds):
        sys.exit(__doc__)
    builds = [(label, os.path.abspath(folder)) for label, folder in builds]
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "legs.npz")
        run(WRITER, builds[0][1], path)
        best = {}
        for _ in range(rounds):
            for kind in LEGS:
                for label, build in builds:
                    seconds = float(run(CHILD, build, path, kind))
                    best[label, kind] = min(seconds, best.get((label, kind), seconds))
    first = builds[0][0]
    ratios = ["%s/%s" % (label, first) for label, _ in builds[1:]]
    times = [max(11, len(label) + 2) for label, _ in builds]
    shares = [max(8, len(r) + 2) for r in ratios]
    print("legAmounts on %d scenarios, best of %d fresh processes, builds interleaved" % (SCENARIOS, rounds))
    print("%-12s" % "leg" + "".join("%*s" % (w, label) for w, (label, _) in zip(times, builds)) +
          "".join("%*s" % (w, r) for w, r in zip(shares, ratios)))
    for kind in LEGS:
        row = "".join("%*.4fs" % (w - 1, best[label, kind]) for w, (label, _) in zip(times, builds))
        row += "".join("%*.3f" % (w, best[label, kind] / best[first, kind])
                       for w, (label, _) in zip(shares, builds[1:]))
        print("%-12s" % kind + row)

if __name__ == "__main__":
    main(sys.argv[1:])
