"""Calibrations from random starts, each beside QuantLib-Python's own calibration from the same start.

Starts are log-uniform (speeds 1e-5 to 3, volatilities 1e-4 to 1; G2's rho uniform in -0.99..0.99; a CIR start
beyond the Feller bound takes a volatility log-uniform between 1% and 99% of the bound), on five curves (flat,
upward, inverted, humped, negative), four swaption sets (co-terminal into 10 years, diagonal, full 5x5, 1M-1Y
expiries into 1, 2 and 5 years), lognormal or normal volatilities (normal on the negative curve), relative
price or implied-volatility errors, for Hull-White, Vasicek and CIR (r0 held), G2 (rho held) and
Black-Karasinski. Each run is drawn from one seed, so a run is repeated by its number.

Per model it reports: runs; converged; failed (messages listed below the table); fits that are their start;
fits no better than pricing nothing (cost at least that of every model price 0: n for price errors,
sum (floor - vol)^2 for implied-volatility errors); fits whose accurate pricing (QuantLib's Jamshidian engine
for Hull-White, Jamshidian's value in 120-digit decimals for Vasicek, the G2 reference of
bench/g2_swaption_reference.py (QuantLib's own G2 formula finds its critical y in a fixed bracket that
degenerate fits leave), QuantLib's Black-Karasinski tree of 200 steps; CIR's engine is its closed form) differs
from the calibrator's value by more than 1% of market; fits whose reported cost (the helpers' errors after the
calibration) is off the accurate pricing's by more than 0.01% (Hull-White, Vasicek, G2); runs where QuantLib converged (no failure, a fit that
prices something; in brackets
those whose fit our model takes, not a negative Vasicek long-term level nor a CIR fit past the Feller bound with
its own values) and, of those, ours within 1.01x of QuantLib's cost (in brackets, of the fits our model takes;
each exception listed); of the Vasicek runs whose fit our model refuses and ours is above, those where ours is
within 1.01x of QuantLib's calibration from the same start held to our model's bounds (every argument positive,
by QuantLib's NonhomogeneousBoundaryConstraint), its fit costed by the decimal value (QuantLib-Python has no
constraint that holds CIR's Feller bound with its current values: "-"); CIR fits core_CIR1FModel refuses;
fits a second call from them (same helpers and settings) lowers by more than 0.1% (G2's two fits costed by the
accurate pricing: after a refit on it the helpers hold it, after another fit the calibrator's integral);
runs over the time limit (LIMIT) or crashed (QuantLib's calibration that outlasts them counts as not converged;
ours is listed). QuantLib's CIR has no Jamshidian engine in Python: it is priced on its tree of 50 steps.
Black-Karasinski is calibrated on trees of 50 steps, ours and QuantLib's; our calibration fails where a helper's
50-step value is off by more than 1% of market by the estimate twice its gap to a tree of 100 steps (the tree
converges at about 1/steps), and a QuantLib fit that fails the same test is no fit (not counted as converged),
and a run where ours fails so is not compared either.

Ours is within 1.01x of QuantLib where its cost is within 1.01x of QuantLib's own cost (on QuantLib's engine)
or of where our calibration goes from QuantLib's fit, when our model takes its parameters: QuantLib's closed
forms lose their digits at small speeds (its Hull-White Jamshidian values a swaption 0.24 off at a speed of
1e-7), and its CIR is priced on a tree, so its own cost can be no cost of the model; our calibration from its
fit ends at the model's exact cost there or below. QuantLib's Hull-White and Vasicek fits are also costed by
Jamshidian's value in 120-digit decimals (tests/python/closedforms.py), and ours is within 1.01x where it is
within 1.01x of that cost. A fit whose QuantLib value moves by more than 1% of market
when its parameters move by 1e-4 of themselves is not compared with QuantLib's engine (counted as unsteady).

Run by hand: PYTHONPATH=build/python /usr/bin/python3 bench/calibration_random_starts.py [runs per model] [jobs]
[rows file] [first run number] (runs are numbered from it: a new first number draws new seeds). With a rows file each row is appended to it as its run ends, runs already there are not run again
(delete their lines to repeat them), and the table is made from the whole file."""

import json
import math
import os
import random
import subprocess
import sys
import threading
from collections import Counter
from concurrent.futures import ThreadPoolExecutor

MODELS = ("HW", "Vasicek", "CIR", "G2", "BK")
# seconds a run (ours and QuantLib's) may take: Black-Karasinski's trees take minutes on busy cores
LIMIT = 300
CURVES = ("flat", "upward", "inverted", "humped", "negative")
SETS = ("co-terminal", "diagonal", "full 5x5", "1M-1Y")


def draw(number):
    """The run of this number: model, market and start."""
    rng = random.Random(number)
    model = MODELS[number % len(MODELS)]
    curve, helper_set = rng.choice(CURVES), rng.choice(SETS)
    normal = curve == "negative" or rng.random() < 1 / 3
    error = rng.choice(("price", "vol"))

    def log_uniform(low, high):
        return math.exp(rng.uniform(math.log(low), math.log(high)))

    speeds = [log_uniform(1e-5, 3.0) for _ in range(2)]
    vols = [log_uniform(1e-4, 1.0) for _ in range(2)]
    rho = rng.uniform(-0.99, 0.99)
    return {"number": number, "model": model, "curve": curve, "set": helper_set, "normal": normal, "error": error,
            "speeds": speeds, "vols": vols, "rho": rho, "fraction": log_uniform(0.01, 0.99)}


CHILD = r'''
import json, math, sys
import QuantLib as ql
import selvarant as s
sys.path.insert(0, TESTS)
sys.path.insert(0, BENCH)
from closedforms import helper_error, hull_white_swaption, vasicek_swaption
from g2_swaption_reference import g2_swaption

today = ql.Date(15, ql.January, 2024)
ql.Settings.instance().evaluationDate = today
ZEROS = {"upward": [0.02, 0.025, 0.032, 0.041, 0.048, 0.052], "inverted": [0.05, 0.045, 0.04, 0.033, 0.03, 0.028],
         "humped": [0.02, 0.035, 0.042, 0.038, 0.032, 0.03], "negative": [-0.006, -0.005, -0.003, 0.0, 0.004, 0.008]}


def market(run):
    if run["curve"] == "flat":
        curve = ql.FlatForward(today, 0.03, ql.Actual365Fixed())
    else:
        dates = [today + ql.Period(years, ql.Years) for years in (0, 1, 2, 5, 10, 30)]
        curve = ql.ZeroCurve(dates, ZEROS[run["curve"]], ql.Actual365Fixed())
    handle = ql.YieldTermStructureHandle(curve)
    if run["set"] == "co-terminal":
        pairs = [(ql.Period(e, ql.Years), 10 - e) for e in (1, 2, 3, 4, 5, 7, 9)]
    elif run["set"] == "diagonal":
        pairs = [(ql.Period(e, ql.Years), e) for e in range(1, 6)]
    elif run["set"] == "full 5x5":
        pairs = [(ql.Period(e, ql.Years), l) for e in range(1, 6) for l in range(1, 6)]
    else:
        pairs = [(ql.Period(*p), l) for p in ((1, ql.Months), (3, ql.Months), (6, ql.Months), (1, ql.Years))
                 for l in (1, 2, 5)]
    vols = [(0.0060 if run["normal"] else 0.19) + (0.0030 if run["normal"] else 0.04) * ((3 * i) % 5) / 4
            for i in range(len(pairs))]
    return curve, handle, pairs, vols


def helpers(run, engine=None):
    curve, handle, pairs, vols = market(run)
    index = ql.Euribor6M(handle)
    error = ql.BlackCalibrationHelper.RelativePriceError if run["error"] == "price" else \
        ql.BlackCalibrationHelper.ImpliedVolError
    out = []
    for (expiry, length), vol in zip(pairs, vols):
        h = ql.SwaptionHelper(expiry, ql.Period(length, ql.Years), ql.QuoteHandle(ql.SimpleQuote(vol)), index,
                              ql.Period(1, ql.Years), ql.Thirty360(ql.Thirty360.BondBasis), ql.Actual360(), handle,
                              error, ql.nullDouble(), 1.0, ql.Normal if run["normal"] else ql.ShiftedLognormal)
        if engine is not None:
            h.setPricingEngine(engine)
        out.append(h)
    return out


def nothing_cost(run):
    """the cost of pricing every swaption at 0"""
    if run["error"] == "price":
        return float(len(market(run)[2]))
    floor = 0.00005 if run["normal"] else 0.001
    return sum((floor - v) ** 2 for v in market(run)[3])


def free(value):
    return ql.ConstantParameter(value, ql.NoConstraint())


def start(run):
    """our model, its start, its held parameters; QuantLib's model, engine and held parameters"""
    curve, handle, _, _ = market(run)
    (a, b), (sigma, eta) = run["speeds"], run["vols"]
    level = max(curve.zeroRate(1.0, ql.Continuous).rate(), 0.005)
    if run["model"] == "HW":
        q = ql.HullWhite(handle, a, sigma)
        return (s.core_HullWhite1FModel("HW", curve, free(a), free(sigma)), [a, sigma], [],
                q, ql.JamshidianSwaptionEngine(q), [])
    if run["model"] == "Vasicek":
        q = ql.Vasicek(level, a, level, sigma, 0.0)
        return (s.core_Vasicek1FModel("V", level, a, level, sigma), [level, a, level, sigma], [True] + [False] * 3,
                q, ql.JamshidianSwaptionEngine(q, handle), [False] * 3 + [True])
    if run["model"] == "CIR":
        bound = math.sqrt(2 * a * level)
        if sigma >= bound:
            sigma = bound * run["fraction"]
        q = ql.CoxIngersollRoss(level, level, a, sigma)
        return (s.core_CIR1FModel("C", level, a, level, sigma), [level, a, level, sigma], [True] + [False] * 3,
                q, ql.TreeSwaptionEngine(q, 50, handle), [False] * 3 + [True])
    if run["model"] == "G2":
        q = ql.G2(handle, a, sigma, b, eta, run["rho"])
        return (s.core_GTwoExtModel("G2", curve, a, sigma, b, eta, run["rho"]), [a, sigma, b, eta], [],
                q, ql.G2SwaptionEngine(q, 3.0, 20), [False] * 4 + [True])
    q = ql.BlackKarasinski(handle, a, sigma)
    return (s.core_BK1FModel("BK", curve, free(a), free(sigma)), [a, sigma], [], q, ql.TreeSwaptionEngine(q, 50), [])


def ours_at(run, theirs):
    """our model at QuantLib's fitted parameters, where it takes them"""
    curve = market(run)[0]
    if run["model"] == "HW":
        return s.core_HullWhite1FModel("HW", curve, free(theirs[0]), free(theirs[1]))
    if run["model"] == "Vasicek":
        a, b, sigma, _ = theirs
        return s.core_Vasicek1FModel("V", start(run)[1][0], a, b, sigma)
    if run["model"] == "CIR":
        theta, k, sigma, r0 = theirs
        return s.core_CIR1FModel("C", r0, k, theta, sigma)
    if run["model"] == "G2":
        return s.core_GTwoExtModel("G2", curve, *theirs)
    return s.core_BK1FModel("BK", curve, free(theirs[0]), free(theirs[1]))


def accurate(run, params):
    """each swaption's value under an accurate pricing of the fitted model, or None"""
    curve, handle, _, _ = market(run)
    if run["model"] == "HW":
        q = ql.HullWhite(handle, *params)
        engine = ql.JamshidianSwaptionEngine(q)
    elif run["model"] == "Vasicek":
        # QuantLib's Jamshidian on its Vasicek values a swap starting after the exercise as starting at it
        return [vasicek_swaption(h, curve, *params) for h in helpers(run)]
    elif run["model"] == "G2":
        # QuantLib's G2 formula finds its critical y in a fixed bracket, which degenerate fits leave, and loses
        # its digits at speeds of 1e-17: the reference reads the swaption as it does, exact in those limits
        return [g2_swaption(h, curve, *params, run["rho"]) for h in helpers(run)]
    elif run["model"] == "BK":
        q = ql.BlackKarasinski(handle, *params)
        engine = ql.TreeSwaptionEngine(q, 200)
    else:
        return None
    return [h.modelValue() for h in helpers(run, engine)]


def exact_cost(run, theirs):
    """the cost of QuantLib's Hull-White or Vasicek fit by Jamshidian's value in 120-digit decimals (QuantLib's
    own loses its digits at small speeds), or None"""
    curve = market(run)[0]
    if run["model"] == "HW":
        value = lambda h: hull_white_swaption(h, curve, *theirs)
    elif run["model"] == "Vasicek":
        value = lambda h: vasicek_swaption(h, curve, start(run)[1][0], *theirs[:3])
    else:
        return None
    return sum(helper_error(h, value(h), run["error"] != "price", run["normal"]) ** 2 for h in helpers(run))


def reference_cost(run, params):
    """the cost of a fit by the accurate pricing"""
    return sum(helper_error(h, v, run["error"] != "price", run["normal"]) ** 2
               for h, v in zip(helpers(run), accurate(run, params)))


def reliable(run, params, values, hs):
    """whether QuantLib's engine values the fit within 1% of market of where it values the fit moved by 1e-4
    of each parameter: QuantLib's closed forms lose every digit at small speeds (Hull-White's Jamshidian
    between speeds of 1e-7 and 1e-4), where a model's values move by about 1e-4 of themselves"""
    moved = accurate(run, [p * (1 + 1e-4) for p in params])
    return moved is not None and all(abs(v - m) <= 0.01 * h.marketValue() for v, m, h in zip(values, moved, hs))


def criteria():
    return ql.LevenbergMarquardt(1e-8, 1e-8, 1e-8), ql.EndCriteria(1000, 100, 1e-8, 1e-8, 1e-8)


run = json.loads(sys.argv[1])
row = dict(run)
ours, begin, fixed, theirs, engine, their_fixed = start(run)
row["start"], row["nothing cost"] = begin, nothing_cost(run)
hs = helpers(run)
try:
    params = list(s.core_ModelCalibrator().calibrate_model(ours, hs, *criteria(), ql.NoConstraint(), [], fixed))
    row["params"] = params
    row["cost"] = sum(h.calibrationError() ** 2 for h in hs)
    values = [h.modelValue() for h in hs]
    # a fit is a fixed point: a second call from it, same helpers and settings, must not lower the cost by more
    # than 0.1%
    try:
        again = list(s.core_ModelCalibrator().calibrate_model(ours, hs, *criteria(), ql.NoConstraint(), [], fixed))
        row["again cost"] = sum(h.calibrationError() ** 2 for h in hs)
        if run["model"] == "G2":
            # the helpers hold the pricing each fit was made on: the calibrator's integral, or the accurate one
            # after a refit on it; the two fits are compared on the reference's pricing
            try:
                row["accurate cost"], row["again accurate cost"] = (reference_cost(run, p) for p in (params, again))
            except Exception as error:
                row["accurate cost failure"] = str(error)[:120]
    except Exception as error:
        row["again failure"] = str(error)[:160]
    if run["model"] == "CIR":
        try:
            s.core_CIR1FModel("C", *params)
        except Exception as error:
            row["refused"] = str(error)[:120]
except Exception as error:
    row["failure"] = str(error)[:160]
print(json.dumps(row), flush=True)
# an accurate pricing (Black-Karasinski's tree of 200 steps on busy cores) can outlast the time limit:
# our row is out before them
if "params" in row:
    checked = {}
    try:
        reference = accurate(run, params)
    except Exception as error:
        # QuantLib's model may refuse our fit (a speed of 1e-25, say): that is no failure of ours
        reference, checked["accurate failure"] = None, str(error)[:120]
    if reference is not None and all(math.isfinite(v) for v in reference):
        try:
            steady = reliable(run, params, reference, hs)
        except Exception:
            steady = False
        if steady:
            checked["accurate gap"] = max(abs(v - r) / h.marketValue() for v, r, h in zip(values, reference, hs))
            if run["model"] in ("HW", "Vasicek", "G2"):
                # the cost a calibration reports is its fit's cost on the accurate pricing
                checked["accurate cost"] = sum(helper_error(h, r, run["error"] != "price", run["normal"]) ** 2
                                               for h, r in zip(hs, reference))
        else:
            checked["accurate failure"] = "QuantLib's engine is not steady at the fit"
    print(json.dumps(checked), flush=True)
theirs_hs = helpers(run, engine)
try:
    theirs.calibrate(theirs_hs, *criteria(), ql.NoConstraint(), [], their_fixed)
    quantlib = {"quantlib params": list(theirs.params()),
                "quantlib cost": sum(h.calibrationError() ** 2 for h in theirs_hs)}
    if run["model"] == "BK":
        # QuantLib's fit's estimated tree error, twice the gap to a tree of twice its steps, as our calibration
        # checks its own
        finer = [h.modelValue() for h in helpers(run, ql.TreeSwaptionEngine(theirs, 100))]
        quantlib["quantlib coarse"] = max(2 * abs(v - h.modelValue()) / h.marketValue()
                                          for v, h in zip(finer, theirs_hs))
except Exception as error:
    quantlib = {"quantlib failure": str(error)[:160]}
if "quantlib params" in quantlib:
    try:
        exact = exact_cost(run, quantlib["quantlib params"])
        if exact is not None:
            quantlib["quantlib exact cost"] = exact
    except Exception as error:
        quantlib["quantlib exact failure"] = str(error)[:120]
print(json.dumps(quantlib), flush=True)
# QuantLib's fit valued on our exact pricing: our calibration from it ends at that cost or below
if "quantlib params" in quantlib:
    try:
        again = helpers(run)
        s.core_ModelCalibrator().calibrate_model(ours_at(run, quantlib["quantlib params"]), again, *criteria(),
                                                 ql.NoConstraint(), [], fixed)
        print(json.dumps({"from quantlib cost": sum(h.calibrationError() ** 2 for h in again)}), flush=True)
    except Exception as error:
        print(json.dumps({"from quantlib failure": str(error)[:160]}), flush=True)
# where QuantLib's Vasicek fit left our model's bounds (a long-term level below 0): QuantLib's calibration from the
# same start held to them, every argument positive as ours is, its fit costed exactly
if run["model"] == "Vasicek" and "quantlib params" in quantlib and min(quantlib["quantlib params"][:3]) < 0:
    _, _, _, held, held_engine, _ = start(run)
    try:
        bounds = ql.NonhomogeneousBoundaryConstraint(ql.Array([0.0] * 3 + [-1e10]), ql.Array([1e10] * 4))
        held.calibrate(helpers(run, held_engine), *criteria(), bounds, [], their_fixed)
        print(json.dumps({"quantlib held params": list(held.params()),
                          "quantlib held cost": exact_cost(run, list(held.params()))}), flush=True)
    except Exception as error:
        print(json.dumps({"quantlib held failure": str(error)[:160]}), flush=True)
'''


def run_one(run, limit=LIMIT):
    """the run's row, ours and QuantLib's in one child process; QuantLib's calibration past the time limit
    counts as not converged, ours as a hang"""
    try:
        # QuantLib's lattices run OpenMP threads: one each keeps the parallel runs from contending
        bench = os.path.dirname(os.path.abspath(__file__))
        tests = os.path.join(bench, "..", "tests", "python")
        done = subprocess.run([sys.executable, "-c", "TESTS = %r\nBENCH = %r\n" % (tests, bench) + CHILD,
                               json.dumps(run)],
                              capture_output=True, text=True,
                              timeout=limit, env=dict(os.environ, OMP_NUM_THREADS="1"))
        out, failed = done.stdout, ("crash: " + done.stderr[-300:]) if done.returncode != 0 else None
    except subprocess.TimeoutExpired as expired:
        out = expired.stdout.decode() if isinstance(expired.stdout, bytes) else (expired.stdout or "")
        failed = "over %d s" % limit
    rows = [json.loads(line) for line in out.splitlines() if line.startswith("{")]
    if not rows:
        return dict(run, lost=failed)
    if failed and "params" in rows[0] and len(rows) == 1:
        rows.append({"accurate failure": "QuantLib's accurate engine " + failed})
    row = rows[0]
    for more in rows[1:] or [{"quantlib failure": failed}]:
        row.update(more)
    return row


def within(row):
    """ours within 1.01x of QuantLib's own cost, of its fit's exact cost, or of where our calibration goes from
    QuantLib's fit"""
    return any(row["cost"] <= 1.01 * c or row["cost"] - c <= 1e-20
               for c in (row["quantlib cost"], row.get("from quantlib cost", row["quantlib cost"]),
                         row.get("quantlib exact cost", row["quantlib cost"])))


def main():
    per_model = int(sys.argv[1]) if len(sys.argv) > 1 else 80
    jobs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    path = sys.argv[3] if len(sys.argv) > 3 else None
    first = int(sys.argv[4]) if len(sys.argv) > 4 else 0
    kept = {}
    if path and os.path.exists(path):
        with open(path) as rows_file:
            kept = {row["number"]: row for row in map(json.loads, rows_file)}
    numbers = range(first, first + per_model * len(MODELS))
    runs = [draw(n) for n in numbers if n not in kept]
    lock = threading.Lock()

    def keep(run):
        row = run_one(run)
        if path:
            with lock, open(path, "a") as rows_file:
                rows_file.write(json.dumps(row) + "\n")
        return row

    with ThreadPoolExecutor(jobs) as pool:
        rows = list(pool.map(keep, runs))
    rows = sorted(rows + [r for n, r in kept.items() if n in numbers], key=lambda r: r["number"])
    header = ("model", "runs", "converged", "failed (tree too coarse)", "fit = start", "no better than nothing",
              "accurate gap > 1%", "reported cost off the accurate one by > 0.01%", "QL engine unsteady at the fit", "QL converged (our model takes its fit)",
              "ours <= 1.01 QL (where our model takes QL's fit)",
              "of the others, ours <= 1.01 QL held to our bounds", "CIR refused", "second call > 0.1% lower",
              "over %d s / crashed" % LIMIT)
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    messages, exceptions = [], []
    for model in MODELS:
        mine = [r for r in rows if r["model"] == model]
        lost = [r for r in mine if "lost" in r]
        done = [r for r in mine if "lost" not in r]
        converged = [r for r in done if "params" in r]
        failed = [r for r in done if "failure" in r]
        same = [r for r in converged
                if all(abs(p - q) <= 1e-12 * abs(q) for p, q in zip(r["params"], r["start"]))]
        nothing = [r for r in converged if r["cost"] >= r["nothing cost"] * (1 - 1e-9)]
        gap = [r for r in converged if r.get("accurate gap", 0.0) > 0.01]
        unsteady = [r for r in converged if "not steady" in r.get("accurate failure", "")]
        # our calibration names the caller's tree too coarse for its fit: no comparison at these steps
        coarse = [r for r in failed if "on the calibrator's tree of" in r["failure"]]
        reference = [r for r in done if r not in coarse and "quantlib cost" in r and math.isfinite(r["quantlib cost"])
                     and r["quantlib cost"] < r["nothing cost"] * (1 - 1e-9) and r.get("quantlib coarse", 0.0) <= 0.01
                     and all(math.isfinite(p) for p in r["quantlib params"])]
        # QuantLib's fit where our model refuses its values (Vasicek's long-term level below 0, CIR past the
        # Feller bound with its own values): compared apart
        outside = [r for r in reference if "invalid value" in r.get("from quantlib failure", "")]
        good = [r for r in reference if "cost" in r and within(r)]
        held = [r for r in outside if r not in good and "cost" in r and "quantlib held cost" in r
                and r["cost"] <= 1.01 * r["quantlib held cost"]]
        refused = [r for r in converged if "refused" in r]
        misreported = [r for r in converged if "accurate cost" in r
                       and abs(r["cost"] - r["accurate cost"]) > 1e-4 * r["accurate cost"] + 1e-20]
        improved = [r for r in converged if "again failure" in r or
                    r.get("again accurate cost", r["again cost"]) < (1 - 1e-3) * r.get("accurate cost", r["cost"])]
        cells = (model, len(mine), len(converged), "%d (%d)" % (len(failed), len(coarse)), len(same), len(nothing),
                 len(gap) if model != "CIR" else "-", len(misreported) if model in ("HW", "Vasicek", "G2") else "-",
                 len(unsteady) if model != "CIR" else "-",
                 "%d (%d)" % (len(reference), len(reference) - len(outside)),
                 "%d (%d)" % (len(good), len([r for r in good if r not in outside])),
                 "%d of %d" % (len(held), len([r for r in outside if r not in good])) if model == "Vasicek" else "-",
                 len(refused) if model == "CIR" else "-", len(improved), len(lost))
        print("| " + " | ".join(str(c) for c in cells) + " |")
        messages.extend((model, "no fit: a helper's value on the calibrator's tree is too coarse" if r in coarse
                         else r["failure"].split(" at [")[0][:100]) for r in failed)
        exceptions.extend(r for r in reference if r not in good and r not in held)
        exceptions.extend(r for r in same + nothing + gap + misreported + refused + improved + lost)
    print()
    for (model, message), count in sorted(Counter(messages).items()):
        print("- %s, %d: %s" % (model, count, message))
    print()
    shown = set()
    for r in exceptions:
        if "lost" in r:
            print("- run %d %s %s %s: %s" % (r["number"], r["model"], r["curve"], r["set"], r["lost"][:200]))
            continue
        if r["number"] in shown:
            continue
        shown.add(r["number"])
        print("- run %d %s %s %s %s %s: start %s -> %s cost %s; QuantLib %s cost %s, ours from it %s%s%s" % (
            r["number"], r["model"], r["curve"], r["set"], "normal" if r["normal"] else "lognormal", r["error"],
            ["%.3g" % v for v in r["start"]], ["%.3g" % v for v in r.get("params", [])] or r.get("failure"),
            "%.3g" % r["cost"] if "cost" in r else "-",
            ["%.3g" % v for v in r.get("quantlib params", [])] or r.get("quantlib failure"),
            "%.3g" % r["quantlib cost"] if "quantlib cost" in r else "-",
            "%.3g" % r["from quantlib cost"] if "from quantlib cost" in r else r.get("from quantlib failure", "-")[:80],
            "; again %s" % ("%.3g" % r["again cost"] if "again cost" in r else r.get("again failure", "-")[:80]),
            "; " + ", ".join(k for k in ("refused", "lost") if k in r) if ("refused" in r or "lost" in r) else ""))


if __name__ == "__main__":
    main()
