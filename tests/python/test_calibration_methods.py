"""Every optimisation method QuantLib offers ends a calibration of every model with a fit or a refusal naming
what failed. A fit is no worse than QuantLib's own calibration with the same method from the same start by
more than 1% (where QuantLib's fit lies inside our model's bounds), and a second call from it lowers its cost
by no more than 0.1%. Ours run in a child interpreter."""
import ast

import pytest
from isolated import outcomes

# five co-terminal swaptions 1x5 to 5x1 on an upward curve; an index of 0 fixing days, on which QuantLib's
# Jamshidian engine on its Vasicek prices as ours does
SETUP = '''
today = ql.Date(15, ql.January, 2024)
ql.Settings.instance().evaluationDate = today
dates = [today + ql.Period(years, ql.Years) for years in (0, 1, 2, 5, 10, 30)]
curve = ql.ZeroCurve(dates, [0.02, 0.025, 0.032, 0.041, 0.048, 0.052], ql.Actual365Fixed())
handle = ql.YieldTermStructureHandle(curve)
index = ql.IborIndex("Euribor6M", ql.Period(6, ql.Months), 0, ql.EURCurrency(), ql.TARGET(), ql.ModifiedFollowing,
                     True, ql.Actual360(), handle)


def helpers(engine=None):
    out = []
    for e in range(1, 6):
        h = ql.SwaptionHelper(ql.Period(e, ql.Years), ql.Period(6 - e, ql.Years),
                              ql.QuoteHandle(ql.SimpleQuote(0.2 - 0.01 * e)), index, ql.Period(1, ql.Years),
                              ql.Thirty360(ql.Thirty360.BondBasis), ql.Actual360(), handle)
        if engine is not None:
            h.setPricingEngine(engine)
        out.append(h)
    return out


METHODS = {"LevenbergMarquardt": lambda: ql.LevenbergMarquardt(1e-8, 1e-8, 1e-8), "Simplex": lambda: ql.Simplex(0.01),
           "BFGS": ql.BFGS, "ConjugateGradient": ql.ConjugateGradient, "SteepestDescent": ql.SteepestDescent}
positive = lambda value: ql.ConstantParameter(value, ql.PositiveConstraint())
# each model's start: ours, its held parameters, and QuantLib's model with its engine and held ones
MODELS = {
    "HW": (lambda: s.core_HullWhite1FModel("HW", curve, positive(0.1), positive(0.01)), [],
           lambda: ql.HullWhite(handle, 0.1, 0.01), lambda m: ql.JamshidianSwaptionEngine(m, handle), []),
    "Vasicek": (lambda: s.core_Vasicek1FModel("Vasicek", 0.03, 0.2, 0.015, 0.0003), [True, False, False, False],
                lambda: ql.Vasicek(0.03, 0.2, 0.015, 0.0003), lambda m: ql.JamshidianSwaptionEngine(m, handle),
                [False, False, False, True]),
    "G2": (lambda: s.core_GTwoExtModel("G2", curve, 0.05, 0.005, 0.01, 0.004, -0.5), [],
           lambda: ql.G2(handle, 0.05, 0.005, 0.01, 0.004, -0.5), lambda m: ql.G2SwaptionEngine(m, 6.0, 400),
           [False, False, False, False, True]),
    "CIR": (lambda: s.core_CIR1FModel("CIR", 0.03, 0.2, 0.04, 0.02), [True, False, False, False], None, None, None),
    "BK": (lambda: s.core_BK1FModel("BK", curve, positive(0.1), positive(0.1)), [], None, None, None)}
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


def quantlib(model, method):
    """QuantLib's cost with the same method from the same start, where its fit lies inside our bounds"""
    theirs, engine, fixed = MODELS[model][2:]
    if theirs is None:
        return None
    m = theirs()
    hs = helpers(engine(m))
    try:
        m.calibrate(hs, METHODS[method](), criteria(), ql.NoConstraint(), [], fixed)
    except RuntimeError:
        return None
    free = [p for p, held in zip(m.params(), fixed) if not held]
    return cost(hs) if all(p > 0 for p in free) else None
'''

# where a method still ends short of the rule: the model, the method and what is left
SHORT = {("CIR", "SteepestDescent"): "crawls down the valley of the speed times the level, about 0.3% a round of "
                                     "1,000 iterations: the 20 rounds run out short of a fixed point, and a second "
                                     "call goes 2.6% lower",
         ("G2", "LevenbergMarquardt"): "ends 37% above QuantLib's fit, at a = b"}

CASES = [pytest.param(model, method, marks=pytest.mark.xfail(reason=SHORT[model, method], strict=True)
                      if (model, method) in SHORT else ())
         for model in ("HW", "BK", "Vasicek", "CIR", "G2")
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


@pytest.mark.parametrize("method", ["BFGS", "ConjugateGradient", "SteepestDescent"])
def test_a_method_object_given_again_fits_as_a_new_one(method):
    """QuantLib's line searches keep the last gradient of a run, and BFGS its inverse Hessian: before, the
    calibration's own runs went on from the state of the run before (one with other parameters held threw
    "arrays with different sizes"), and a second call with the same object from another state than a new one."""
    (kind, text), = outcomes(["twice('Vasicek', %r, reused=True) == twice('Vasicek', %r)" % (method, method)], SETUP,
                             timeout=600)
    assert (kind, text) == ("ok", "True")
