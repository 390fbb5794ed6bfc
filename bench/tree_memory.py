"""Black-Karasinski trees: the peak memory of one calibration pricing per steps^2, each count in a child of
its own (its peak resident memory less the child's before the pricing), and how long Ctrl-C takes to stop a
calibration at the counts the calibrator accepts. The memory per steps^2 is largest at a speed near 0, where
the tree widens by a node either side at every step. The stops are CPU seconds from the signal to the
KeyboardInterrupt, the repeats side by side. A signal sampled at a few moments may miss the longest stretch
without a look for it: the calibration is also run with the looks counted and timed (the CPU time of the
thread, which on a virtual machine includes what the host took from it) for a minute of CPU, with the three
longest stretches between two looks. The argument "ctrl-c" measures the stops and stretches alone. Run by hand:
PYTHONPATH=build/python /usr/bin/python3 bench/tree_memory.py [ctrl-c] [repeats]"""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "python"))
from isolated import child_environment, interrupted  # noqa: E402
from test_calibration import _TREE_CALIBRATION  # noqa: E402

PEAK = r'''
import resource, sys
import QuantLib as ql
import selvarant as s
today = ql.Date(15, ql.January, 2024)
ql.Settings.instance().evaluationDate = today
curve = ql.FlatForward(today, 0.03, ql.Actual365Fixed())
handle = ql.YieldTermStructureHandle(curve)
steps, alpha, start, length = int(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
helper = ql.SwaptionHelper(ql.Period(start, ql.Years), ql.Period(length, ql.Years), ql.QuoteHandle(ql.SimpleQuote(0.2)),
                           ql.Euribor6M(handle), ql.Period(1, ql.Years), ql.Thirty360(ql.Thirty360.BondBasis),
                           ql.Actual360(), handle)
model = s.core_BK1FModel("BK", curve, ql.ConstantParameter(alpha, ql.NoConstraint()),
                         ql.ConstantParameter(0.3, ql.NoConstraint()))
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
try:
    # every parameter held: the calibrator prices the helper once, then finds nothing to fit
    s.core_ModelCalibrator(steps).calibrate_model(model, [helper], ql.LevenbergMarquardt(),
                                                  ql.EndCriteria(3, 2, 1e-8, 1e-8, 1e-8), ql.NoConstraint(), [],
                                                  [True, True])
except RuntimeError:
    pass
print((resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before) * 1024)
'''


# the calibration with the binding's look for Ctrl-C replaced by one that times the stretches between looks
STRETCHES = r'''
import ctypes, os, sys, time
from selvarant import _selvarant
budget, stretches, last = float(sys.argv.pop()), [], [time.thread_time()]


def look():
    now = time.thread_time()
    stretches.append(now - last[0])
    if now > budget:
        print(len(stretches), " ".join("%.3f" % s for s in sorted(stretches)[-3:]), flush=True)
        os._exit(0)
    last[0] = time.thread_time()


hook = ctypes.CFUNCTYPE(None)(look)
ctypes.CDLL(_selvarant.__file__)["_ZN8QuantLib12Interruption8setCheckEPFvvE"](hook)
''' + _TREE_CALIBRATION


def main():
    arguments = sys.argv[1:]
    repeats = int(next((a for a in arguments if a.isdigit()), 1))
    if "ctrl-c" not in arguments:
        print("steps  alpha  swaption  bytes/steps^2  GB")
        for steps, alpha, start, length in [(1000, 1e-4, 1, 5), (2000, 1e-4, 1, 5), (2000, 1e-4, 5, 1),
                                            (2000, 0.3, 1, 5), (4000, 1e-4, 1, 5)]:
            done = subprocess.run([sys.executable, "-c", PEAK, str(steps), str(alpha), str(start), str(length)],
                                  capture_output=True, text=True, env=child_environment(), check=True)
            peak = int(done.stdout.split()[-1])
            print("%5d  %5g  %dx%d  %13.1f  %.2f" % (steps, alpha, start, length, peak / steps ** 2, peak / 1e9))
    print("steps  Ctrl-C after  stopped in")
    for steps in ("2000", "5000"):
        for later in (0.0, 1.0, 3.0, 8.0, 20.0):
            stops = [interrupted(_TREE_CALIBRATION, "1", steps, when_started=lambda: time.sleep(later))[2]
                     for _ in range(repeats)]
            print("%5s  %11.1f s  %s" % (steps, later + 0.5, "  ".join("%.3f s" % s for s in stops)), flush=True)
    print("steps  looks in 60 s  longest stretches between two looks (s)")
    for steps in ("2000", "5000"):
        for _ in range(repeats):
            done = subprocess.run([sys.executable, "-c", STRETCHES, "1", steps, "60"], capture_output=True, text=True,
                                  env=child_environment(), check=True)
            looks, longest = done.stdout.split()[-4], done.stdout.split()[-3:]
            print("%5s  %13s  %s" % (steps, looks, "  ".join(longest)), flush=True)


if __name__ == "__main__":
    main()
