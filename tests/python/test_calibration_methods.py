"""Every optimisation method QuantLib offers ends a calibration of every model with a fit or a refusal naming
what failed. A fit is no worse than QuantLib's own calibration with the same method from the same start by
more than 1% (where QuantLib's fit lies inside our model's bounds; its fit costed by the decimal references),
and a second call from it lowers its cost by no more than 0.1%. Ours run in a child interpreter."""
import ast
import os

import pytest
from isolated import outcomes

HERE = os.path.dirname(os.path.abspath(__file__))

# five co-terminal swaptions 1x5 to 5x1 on an upward curve; an index of 0 fixing days, on which QuantLib's
# Jamshidian engine on its Vasicek prices as ours does
SETUP = '''
import sys
sys.path[:0] = [%r, %r]
from closedforms import hull_white_swaption, vasicek_swaption
from g2_swaption_reference import g2_swaption

today = ql.Date(15, ql.January, 2024)
ql.Settings.instance().evaluationDate = today
dates = [today + ql.Period(years, ql.Years) for years in (0, 1, 2, 5, 10, 30)]
curve = ql.ZeroCurve(dates, [0.02, 0.025, 0.032, 0.041, 0.048, 0.052], ql.Actual365Fixed())
handle = ql.YieldTermStructureHandle(curve)
flat = ql.FlatForward(today, 0.03, ql.Actual365Fixed())


def helpers(engine=None, on=curve, swaptions=[(e, 6 - e, 0.2 - 0.01 * e) for e in range(1, 6)]):
    """swaption helpers (expiry and length in years, Black volatility) on the curve"""
    on_handle = ql.YieldTermStructureHandle(on)
    index = ql.IborIndex("Euribor6M", ql.Period(6, ql.Months), 0, ql.EURCurrency(), ql.TARGET(),
                         ql.ModifiedFollowing, True, ql.Actual360(), on_handle)
    out = []
    for e, n, v in swaptions:
        h = ql.SwaptionHelper(ql.Period(e, ql.Years), ql.Period(n, ql.Years), ql.QuoteHandle(ql.SimpleQuote(v)),
                              index, ql.Period(1, ql.Years), ql.Thirty360(ql.Thirty360.BondBasis), ql.Actual360(),
                              on_handle)
        if engine is not None:
            h.setPricingEngine(engine)
        out.append(h)
    return out


METHODS = {"LevenbergMarquardt": lambda: ql.LevenbergMarquardt(1e-8, 1e-8, 1e-8), "Simplex": lambda: ql.Simplex(0.01),
           "BFGS": ql.BFGS, "ConjugateGradient": ql.ConjugateGradient, "SteepestDescent": ql.SteepestDescent}
positive = lambda value: ql.ConstantParameter(value, ql.PositiveConstraint())
# each model's start: ours, its held parameters, and QuantLib's model with its engine, held ones and the value of
# a swaption on its parameters by a decimal reference
MODELS = {
    "HW": (lambda: s.core_HullWhite1FModel("HW", curve, positive(0.1), positive(0.01)), [],
           lambda: ql.HullWhite(handle, 0.1, 0.01), lambda m: ql.JamshidianSwaptionEngine(m, handle), [],
           lambda h, p: hull_white_swaption(h, curve, *p)),
    "Vasicek": (lambda: s.core_Vasicek1FModel("Vasicek", 0.03, 0.2, 0.015, 0.0003), [True, False, False, False],
                lambda: ql.Vasicek(0.03, 0.2, 0.015, 0.0003), lambda m: ql.JamshidianSwaptionEngine(m, handle),
                [False, False, False, True], lambda h, p: vasicek_swaption(h, curve, 0.03, *p[:3])),
    "G2": (lambda: s.core_GTwoExtModel("G2", curve, 0.05, 0.005, 0.01, 0.004, -0.5), [],
           lambda: ql.G2(handle, 0.05, 0.005, 0.01, 0.004, -0.5), lambda m: ql.G2SwaptionEngine(m, 6.0, 400),
           [False, False, False, False, True], lambda h, p: g2_swaption(h, curve, *p)),
    "CIR": (lambda: s.core_CIR1FModel("CIR", 0.03, 0.2, 0.04, 0.02), [True, False, False, False], None, None, None,
            None),
    "BK": (lambda: s.core_BK1FModel("BK", curve, positive(0.1), positive(0.1)), [], None, None, None, None)}
criteria = lambda: ql.EndCriteria(1000, 100, 1e-8, 1e-8, 1e-8)
cost = lambda hs: sum(h.calibrationError() ** 2 for h in hs)


def twice(model, method, reused=False):
    """our costs after a first call and a second from its fit, or the failure's message; with one method object
    for both where reused"""
    ours, fixed = MODELS[model][:2]
    m, hs, costs = ours(), helpers(), []
    steps = 100 if model == "BK" else 50
    one = METHODS[method]()
    try:
        for _ in range(2):
            s.core_ModelCalibrator(steps).calibrate_model(m, hs, one if reused else METHODS[method](), criteria(),
                                                          ql.NoConstraint(), [], fixed)
            costs.append(cost(hs))
    except RuntimeError as error:
        return str(error)
    return costs


def g2_twice(on, swaptions, start, lower):
    """our G2 costs (rho -0.5) after a first call and a second from its fit, and the cost of the lower point by
    the decimal reference"""
    m, hs, costs = s.core_GTwoExtModel("G2", on, *start, -0.5), helpers(None, on, swaptions), []
    for _ in range(2):
        s.core_ModelCalibrator().calibrate_model(m, hs, METHODS["LevenbergMarquardt"](), criteria())
        costs.append(cost(hs))
    return costs, sum(((g2_swaption(h, on, *lower, -0.5) - h.marketValue()) / h.marketValue()) ** 2 for h in hs)


def quantlib(model, method):
    """the cost of QuantLib's fit with the same method from the same start, where it lies inside our bounds, by
    the decimal reference: QuantLib's closed forms lose their digits at small speeds (its G2 fit by
    Levenberg-Marquardt, speeds 1.7e-5 and 2.8e-6, costs 0.0127 on its engine and 0.0178 by the reference;
    both speeds halved, 0.0083 on its engine)"""
    theirs, engine, fixed, value = MODELS[model][2:]
    if theirs is None:
        return None
    m = theirs()
    hs = helpers(engine(m))
    try:
        m.calibrate(hs, METHODS[method](), criteria(), ql.NoConstraint(), [], fixed)
    except RuntimeError:
        return None
    params = list(m.params())
    if not all(p > 0 for p, held in zip(params, fixed) if not held):
        return None
    return sum(((value(h, params) - h.marketValue()) / h.marketValue()) ** 2 for h in hs)
''' % (HERE, os.path.join(HERE, "..", "..", "bench"))

# CIR by SteepestDescent crawls down the valley of the speed times the level, about 0.3% a round: its calls go on
# from each other's ends until one gains less than 0.1% (before, the 20 rounds of one call ran out short, and a second
# call went 2.6% lower)
CASES = [(model, method) for model in ("HW", "BK", "Vasicek", "CIR", "G2")
         for method in ("LevenbergMarquardt", "Simplex", "BFGS", "ConjugateGradient", "SteepestDescent")]


@pytest.mark.parametrize("model, method", CASES)
def test_every_method_ends_a_calibration_with_a_fit_or_a_named_refusal(model, method):
    """Before, BFGS, ConjugateGradient and SteepestDescent failed with the model's bare "negative volatility
    given": QuantLib's gradient steps either side of the point without asking the constraint, and set a
    volatility near its bound at -1e-8."""
    # a hang bound, 30 times the slowest case on busy cores
    (kind, text), = outcomes(["twice(%r, %r), quantlib(%r, %r)" % (model, method, model, method)], SETUP,
                             timeout=1800)
    assert kind == "ok", text
    ours, theirs = ast.literal_eval(text)
    if isinstance(ours, str):
        # refused naming the model, not in QuantLib's bare words from it
        assert model in ours, ours
        return
    first, again = ours
    assert again >= (1 - 1e-3) * first, (first, again)
    if theirs is not None:
        assert first <= 1.01 * theirs, (first, theirs)


# G2 with its two speeds equal is one Hull-White factor: a Hull-White fit there is a stationary point of G2's cost
# whatever its volatilities, and where a second factor lowers the cost, a saddle that holds the optimiser. Each
# case: the curve, the swaptions (expiry and length in years, Black volatility), the start, and a point off the
# ridge lower than the fit on it (0.01744651 and 0.03150654 before, at a = b = 0.0339 and 0.0265)
RIDGES = {"co-terminal 1x5 to 5x1, upward": ("curve", [(e, 6 - e, 0.2 - 0.01 * e) for e in range(1, 6)],
                                             (0.05, 0.005, 0.01, 0.004), (0.044287, 0.0091568, 1.8117, 0.0040461)),
          "co-terminal 1x9 to 9x1, flat": ("flat", [(e, 10 - e, 0.205 - 0.005 * e) for e in (1, 3, 5, 7, 9)],
                                           (0.05, 0.01, 0.3, 0.01), (0.029397, 0.0060254, 1.1492, 0.00098827))}


@pytest.mark.parametrize("case", RIDGES)
def test_g2_leaves_the_ridge_where_its_speeds_meet(case):
    """Before, Levenberg-Marquardt ended at a = b, 1.35% and 0.19% above the point off it"""
    on, swaptions, start, lower = RIDGES[case]
    (kind, text), = outcomes(["g2_twice(%s, %r, %r, %r)" % (on, swaptions, start, lower)], SETUP, timeout=600)
    assert kind == "ok", text
    (first, again), reference = ast.literal_eval(text)
    assert first <= (1 + 1e-3) * reference, (first, reference)
    assert again >= (1 - 1e-3) * first, (first, again)


@pytest.mark.parametrize("method", ["BFGS", "ConjugateGradient", "SteepestDescent"])
def test_a_method_object_given_again_fits_as_a_new_one(method):
    """QuantLib's line searches keep the last gradient of a run, and BFGS its inverse Hessian: before, the
    calibration's own runs went on from the state of the run before (one with other parameters held threw
    "arrays with different sizes"), and a second call with the same object from another state than a new one."""
    (kind, text), = outcomes(["twice('Vasicek', %r, reused=True) == twice('Vasicek', %r)" % (method, method)], SETUP,
                             timeout=600)
    assert (kind, text) == ("ok", "True")
