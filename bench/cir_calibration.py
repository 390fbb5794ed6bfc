"""Seconds a CIR calibration takes, best of five runs, on the README's market (a flat 3% curve,
co-terminal and diagonal swaptions at Black volatilities of 20% down to 16%) from three starts.
Its bond options run Boost's non-central chi-square distribution. Run by hand:
PYTHONPATH=build/python /usr/bin/python3 bench/cir_calibration.py"""

import time

import QuantLib as ql
import selvarant as s

TODAY = ql.Date(15, ql.January, 2024)
STARTS = [(0.03, 0.2, 0.05, 0.1), (0.03, 1.0, 0.03, 0.2), (0.03, 0.05, 0.08, 0.05)]

def helpers(curve, tenors):
    handle = ql.YieldTermStructureHandle(curve)
    index = ql.Euribor6M(handle)
    return [ql.SwaptionHelper(ql.Period(start, ql.Years), ql.Period(length, ql.Years),
                              ql.QuoteHandle(ql.SimpleQuote(vol)), index, ql.Period(1, ql.Years),
                              ql.Thirty360(ql.Thirty360.BondBasis), ql.Actual360(), handle)
            for (start, length), vol in zip(tenors, (0.20, 0.19, 0.18, 0.17, 0.16))]

def main():
    ql.Settings.instance().evaluationDate = TODAY
    curve = ql.FlatForward(TODAY, 0.03, ql.Actual365Fixed())
    sets = {"co-terminal": [(start, 6 - start) for start in range(1, 6)],
            "diagonal": [(start, start) for start in range(1, 6)]}
    for name, tenors in sets.items():
        for start in STARTS:
            best = float("inf")
            for _ in range(5):
                model = s.core_CIR1FModel("C", *start)
                began = time.perf_counter()
                s.core_ModelCalibrator().calibrate_model(model, helpers(curve, tenors), ql.LevenbergMarquardt(),
                                                         ql.EndCriteria(1000, 100, 1e-8, 1e-8, 1e-8))
                best = min(best, time.perf_counter() - began)
            print("%-12s start %-24s %7.3f s  to %s" % (name, start, best, list(model.params())))

if __name__ == "__main__":
    main()
