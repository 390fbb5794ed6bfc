"""Path-steps per second of QuantLib-Python's own path generator on the
Hull-White process of bench/scenariogeneration_bench.cpp (10,000 scenarios
x 361 monthly nodes), and of selvarant's generator from Python for
comparison. Run by hand: PYTHONPATH=build/python /usr/bin/python3
bench/hullwhite_python.py"""

import os
import tempfile
import time

import QuantLib as ql
import selvarant as s

SCENARIOS = 10000
TODAY = ql.Date(15, ql.January, 2024)


def rate(label, seconds, steps):
    print("%-32s %8.3f s  %12.0f path-steps/s" % (label, seconds, steps / seconds))


def quantlib_python(grid):
    curve = ql.YieldTermStructureHandle(ql.FlatForward(TODAY, 0.03, ql.Actual365Fixed(), ql.Continuous))
    process = ql.HullWhiteProcess(curve, 0.1, 0.01)
    times = ql.TimeGrid(list(grid.times())[1:], len(grid) - 1)
    rng = ql.GaussianRandomSequenceGenerator(
        ql.UniformRandomSequenceGenerator(len(times) - 1, ql.UniformRandomGenerator(42)))
    generator = ql.GaussianPathGenerator(process, times, rng, False)
    start = time.perf_counter()
    for _ in range(SCENARIOS):
        generator.next().value()
    return time.perf_counter() - start


def selvarant_python(grid):
    curve = ql.FlatForward(TODAY, 0.03, ql.Actual365Fixed(), ql.Continuous)
    model = s.core_HullWhite1FModel("HW", curve, ql.ConstantParameter(0.1, ql.NoConstraint()),
                                    ql.ConstantParameter(0.01, ql.NoConstraint()))
    rsg = s.core_Rsg(SCENARIOS, len(grid) - 1, 42, 0, False, "pseudo", "mersennetwister", "invnormal")
    with tempfile.TemporaryDirectory() as folder:
        generator = s.core_ScenarioGenerator2([model], [], [[1.0]], grid, rsg,
                                              os.path.join(folder, "hw.npz"), False, "", "")
        start = time.perf_counter()
        generator.generate()
        return time.perf_counter() - start


if __name__ == "__main__":
    grid = s.core_TimeDateGrid_Equal(TODAY, 30, 12)
    steps = SCENARIOS * (len(grid) - 1)
    rate("QuantLib-Python path generator", quantlib_python(grid), steps)
    rate("selvarant from Python", selvarant_python(grid), steps)
