"""Calibrations from many starts: tiny and large speeds and volatilities (1e-6, 0.01, 0.1, 1, 5 each) for
Vasicek, CIR, Hull-White, G2 and Black-Karasinski on three curves (flat 3%, upward, inverted) and two swaption
sets (seven co-terminal swaptions into 10 years, five diagonal ones), each market and model in a child
process with a time limit (a hang counts as such).

Per model: calibrations run (a start the model refuses, e.g. CIR beyond the Feller bound, is not run),
converged, failed with a message ("no fit" where every swaption prices nothing), returned fits that price
nothing (every model value below 1e-10 of its market value; must be 0), converged calibrations lost (a
failure other than "no fit" from a start the engines price; must be 0), hangs, and, where QuantLib's own
model and engine from the same start converge to a fit that prices something (Vasicek, Hull-White, G2), in
how many ours failed and how many ours reached a cost within 1% of QuantLib's or below.

Run by hand: PYTHONPATH=build/python /usr/bin/python3 bench/calibration_sweep.py [jobs]"""

import json
import os
import subprocess
import sys
from collections import Counter
from concurrent.futures import ThreadPoolExecutor

LEVELS = (1e-6, 0.01, 0.1, 1.0, 5.0)
MODELS = ("Vasicek", "CIR", "Hull-White", "G2", "Black-Karasinski")
CURVES = ("flat", "upward", "inverted")
SETS = ("co-terminal", "diagonal")

CHILD = r'''
import json, sys
import QuantLib as ql
import selvarant as s

model_name, kind, set_name, levels = sys.argv[1], sys.argv[2], sys.argv[3], json.loads(sys.argv[4])
today = ql.Date(15, ql.January, 2024)
ql.Settings.instance().evaluationDate = today
if kind == "flat":
    curve = ql.FlatForward(today, 0.03, ql.Actual365Fixed())
else:
    dates = [today + ql.Period(years, ql.Years) for years in (0, 1, 2, 5, 10, 30)]
    rates = {"upward": [0.02, 0.025, 0.032, 0.041, 0.048, 0.052],
             "inverted": [0.05, 0.045, 0.04, 0.033, 0.03, 0.028]}[kind]
    curve = ql.ZeroCurve(dates, rates, ql.Actual365Fixed())
handle = ql.YieldTermStructureHandle(curve)
index = ql.Euribor6M(handle)
if set_name == "co-terminal":
    data = [(e, 10 - e, 0.22 - 0.006 * e - 0.002 * (10 - e)) for e in (1, 2, 3, 4, 5, 7, 9)]
else:
    data = [(e, e, v) for e, v in zip(range(1, 6), (0.20, 0.19, 0.18, 0.17, 0.16))]


def helpers(engine=None):
    out = []
    for e, l, v in data:
        h = ql.SwaptionHelper(ql.Period(e, ql.Years), ql.Period(l, ql.Years), ql.QuoteHandle(ql.SimpleQuote(v)),
                              index, ql.Period(1, ql.Years), ql.Thirty360(ql.Thirty360.BondBasis), ql.Actual360(),
                              handle)
        if engine is not None:
            h.setPricingEngine(engine)
        out.append(h)
    return out


def free(value):
    return ql.ConstantParameter(value, ql.NoConstraint())


def build(speed, vol):
    """ours, its fixed parameters, QuantLib's model and engine (or None) and its fixed parameters"""
    if model_name == "Vasicek":
        q = ql.Vasicek(0.03, speed, 0.03, vol, 0.0)
        return (s.core_Vasicek1FModel("V", 0.03, speed, 0.03, vol), [True, False, False, False],
                q, ql.JamshidianSwaptionEngine(q, handle), [False, False, False, True])
    if model_name == "CIR":
        return s.core_CIR1FModel("C", 0.03, speed, 0.03, vol), [True, False, False, False], None, None, []
    if model_name == "Hull-White":
        q = ql.HullWhite(handle, speed, vol)
        return (s.core_HullWhite1FModel("HW", curve, free(speed), free(vol)), [], q,
                ql.JamshidianSwaptionEngine(q), [])
    if model_name == "G2":
        q = ql.G2(handle, speed, vol, 2 * speed, vol / 2, -0.5)
        return (s.core_GTwoExtModel("G2", curve, speed, vol, 2 * speed, vol / 2, -0.5), [], q,
                ql.G2SwaptionEngine(q, 3.0, 20), [])
    return s.core_BK1FModel("BK", curve, free(speed), free(vol)), [], None, None, []


def calibrate(model, hs, fixed, iterations):
    criteria = ql.EndCriteria(iterations, 100, 1e-8, 1e-8, 1e-8)
    return s.core_ModelCalibrator().calibrate_model(model, hs, ql.LevenbergMarquardt(1e-8, 1e-8, 1e-8), criteria,
                                                    ql.NoConstraint(), [], fixed)


for speed in levels:
    for vol in levels:
        row = {"start": [speed, vol]}
        try:
            model, fixed, theirs, engine, their_fixed = build(speed, vol)
        except Exception as error:
            row["refused"] = str(error)
            print(json.dumps(row), flush=True)
            continue
        try:
            calibrate(build(speed, vol)[0], helpers(), fixed, 1)
            row["start priced"] = True
        except Exception as error:
            row["start priced"] = "no fit" in str(error)
        hs = helpers()
        try:
            row["params"] = list(calibrate(model, hs, fixed, 1000))
            values = [h.modelValue() for h in hs]
            row["nothing"] = all(abs(v) <= 1e-10 * h.marketValue() for v, h in zip(values, hs))
            row["cost"] = sum(h.calibrationError() ** 2 for h in hs)
        except Exception as error:
            row["failure"] = str(error)[:200]
        if theirs is not None:
            theirs_hs = helpers(engine)
            try:
                theirs.calibrate(theirs_hs, ql.LevenbergMarquardt(1e-8, 1e-8, 1e-8),
                                 ql.EndCriteria(1000, 100, 1e-8, 1e-8, 1e-8), ql.NoConstraint(), [], their_fixed)
                row["quantlib cost"] = sum(h.calibrationError() ** 2 for h in theirs_hs)
                row["quantlib nothing"] = all(abs(h.modelValue()) <= 1e-10 * h.marketValue() for h in theirs_hs)
            except Exception as error:
                row["quantlib failure"] = str(error)[:200]
        print(json.dumps(row), flush=True)
'''


def run(job):
    model, kind, set_name = job
    env = dict(os.environ)
    try:
        done = subprocess.run([sys.executable, "-c", CHILD, model, kind, set_name, json.dumps(LEVELS)],
                              capture_output=True, text=True, timeout=1800, env=env)
        rows = [json.loads(line) for line in done.stdout.splitlines() if line.startswith("{")]
        if done.returncode != 0:
            rows.append({"crash": done.stderr[-300:]})
    except subprocess.TimeoutExpired as expired:
        out = expired.stdout.decode() if isinstance(expired.stdout, bytes) else (expired.stdout or "")
        rows = [json.loads(line) for line in out.splitlines() if line.startswith("{")] + [{"hang": True}]
    return job, rows


def main():
    jobs = int(sys.argv[1]) if len(sys.argv) > 1 else 2
    work = [(m, k, w) for m in MODELS for k in CURVES for w in SETS]
    with ThreadPoolExecutor(jobs) as pool:
        results = list(pool.map(run, work))
    header = ("model", "run", "converged", "failed", "no fit", "price nothing", "lost", "hangs",
              "QL conv.", "ours failed there", "cost <= QL*1.01")
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    messages = []
    for model in MODELS:
        rows = [r for (m, _, _), rs in results if m == model for r in rs]
        ran = [r for r in rows if "refused" not in r and "start" in r]
        converged = [r for r in ran if "params" in r]
        failed = [r for r in ran if "failure" in r]
        # a failure names its model first
        no_fit = [r for r in failed if r["failure"].partition(": ")[2].startswith("no fit")]
        nothing = [r for r in converged if r["nothing"]]
        lost = [r for r in failed if r not in no_fit and r["start priced"]]
        hangs = [r for r in rows if "hang" in r or "crash" in r]
        reference = [r for r in ran if "quantlib cost" in r and not r["quantlib nothing"]]
        ours_failed = [r for r in reference if "failure" in r]
        as_good = [r for r in reference if "cost" in r and r["cost"] <= 1.01 * r["quantlib cost"]]
        cells = (model, len(ran), len(converged), len(failed), len(no_fit), len(nothing), len(lost), len(hangs),
                 len(reference) if reference else "-", len(ours_failed) if reference else "-",
                 len(as_good) if reference else "-")
        print("| " + " | ".join(str(c) for c in cells) + " |")
        messages.extend((model, r["failure"].split(" at ")[0][:90]) for r in failed)
    print()
    for (model, message), count in sorted(Counter(messages).items()):
        print("%s, %d: %s" % (model, count, message))


if __name__ == "__main__":
    main()
