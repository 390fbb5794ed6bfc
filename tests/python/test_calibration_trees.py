"""Black-Karasinski trees: a tree whose memory would be too large is refused before it is built, and a tree
that cannot be fitted to the curve says where and why. Each runs in a child interpreter, its address space
capped, so that a tree built after all fails the case instead of the machine."""
import ast
import re

import pytest
import QuantLib as ql
from isolated import SANITIZED, outcomes
from openmp import one_thread

# a co-terminal set on a curve of the case's choosing, and a model on it
SETUP = '''
import resource
if %r:
    resource.setrlimit(resource.RLIMIT_AS, (3 << 30, resource.RLIM_INFINITY))
today = ql.Date(15, ql.January, 2024)
ql.Settings.instance().evaluationDate = today


def flat(rate):
    return ql.FlatForward(today, rate, ql.Actual365Fixed())


def zero(rates):
    dates = [today + ql.Period(years, ql.Years) for years in (0, 1, 2, 3, 10)]
    return ql.ZeroCurve(dates, rates, ql.Actual365Fixed())


def calibrate(curve, alpha, sigma, steps):
    """Our calibration from (alpha, sigma), normal volatilities of 1%%: the message it fails with, and
    whether the model kept its start."""
    handle = ql.YieldTermStructureHandle(curve)
    index = ql.Euribor6M(handle)
    helpers = [ql.SwaptionHelper(ql.Period(e, ql.Years), ql.Period(6 - e, ql.Years),
                                 ql.QuoteHandle(ql.SimpleQuote(0.01)), index, ql.Period(1, ql.Years),
                                 ql.Thirty360(ql.Thirty360.BondBasis), ql.Actual360(), handle,
                                 ql.BlackCalibrationHelper.RelativePriceError, ql.nullDouble(), 1.0, ql.Normal)
               for e in range(1, 6)]
    model = s.core_BK1FModel("BK", curve, ql.ConstantParameter(alpha, ql.NoConstraint()),
                             ql.ConstantParameter(sigma, ql.NoConstraint()))
    try:
        s.core_ModelCalibrator(steps).calibrate_model(model, helpers, ql.LevenbergMarquardt(),
                                                      ql.EndCriteria(100, 10, 1e-8, 1e-8, 1e-8))
    except RuntimeError as error:
        return str(error), (model.para_alpha(), model.para_sigma()) == ((alpha,), (sigma,))
    return "fitted"
''' % (not SANITIZED)


def test_a_tree_too_large_is_refused_before_it_is_built():
    """A tree of n steps holds about 36 n^2 bytes (peak memory by bench/tree_memory.py: 33 to 36 at 2,000
    steps, 36 at 4,000, with a speed near 0, where the tree widens by a node on either side at every step): a calibrator of
    10^6 steps grew at 50 MB/s to std::bad_alloc, one of 10,000 held 3.4 GB. Past 5,000 steps it is refused
    at once, naming the model, the steps and the memory, and the model keeps its parameters. A simulation
    grid's tree (the analytic path here: 6,000 steps) is refused alike."""
    cases = [("calibrate(flat(0.03), 0.1, 0.2, 10 ** 6)", "a tree of 1000000 time steps would hold up to 36000.0 GB"),
             ("calibrate(flat(0.03), 0.1, 0.2, 5001)", "a tree of 5001 time steps would hold up to 0.9 GB"),
             ('s.core_BK1FModel("BK", flat(0.03), ql.ConstantParameter(0.1, ql.NoConstraint()), '
              'ql.ConstantParameter(0.2, ql.NoConstraint())).analyticPath(s.core_TimeDateGrid_Equal(today, 100, 60))',
              "a tree of 6000 time steps would hold up to 1.3 GB")]
    results = outcomes([code for code, _ in cases], SETUP, timeout=120)
    for (code, text), (kind, result) in zip(cases, results):
        # the analytic path fails in the child; the calibrations return the message and whether the model kept
        # its start
        message, kept = (result, True) if kind == "RuntimeError" else ast.literal_eval(result)
        assert message.startswith("Black-Karasinski model 'BK': " + text) and kept, (code, kind, result)
        assert message.endswith("(about 36 bytes x steps^2); at most 5000 steps are accepted (0.9 GB)"), message


def test_a_tree_that_cannot_fit_the_curve_names_the_model_the_step_and_why():
    """QuantLib's solver said only "root not bracketed: f[-50,50] -> [...]". Black-Karasinski rates are
    positive: a curve whose forward rate is negative over a step (from the start at -0.5%, or between 2 and
    3 years of a humped zero curve, where the forward over the step is worked out from the zero rates) has no
    fit there. A volatility of 30 at a speed of 1e-4 spreads the tree's log-rate factor beyond the +-50 its
    level can offset."""
    humped = [0.03, 0.03, 0.035, 0.02, 0.025]
    # the start's own pricing fails, naming the model and the helper the optimiser asked for
    cases = [("calibrate(flat(-0.005), 0.1, 0.2, 50)", 1, "the model's rates are positive",
              "BK: helper 1 cannot be priced at [ 0.1; 0.2 ]: "),
             ("calibrate(zero(%r), 0.1, 0.2, 50)" % humped, 18, "the model's rates are positive",
              "BK: helper 1 cannot be priced at [ 0.1; 0.2 ]: "),
             ("calibrate(flat(0.03), 1e-4, 30.0, 50)", 4,
              "no log-rate level in [-50, 50] gives it on a tree whose factor spans -55.1886 to 55.1886 there "
              "(alpha 0.0001, sigma 30): too wide a tree", "BK: helper 1 cannot be priced at [ 0.0001; 30 ]: ")]
    today = ql.Date(15, ql.January, 2024)
    curves = [ql.FlatForward(today, -0.005, ql.Actual365Fixed()),
              ql.ZeroCurve([today + ql.Period(years, ql.Years) for years in (0, 1, 2, 3, 10)], humped,
                           ql.Actual365Fixed()),
              ql.FlatForward(today, 0.03, ql.Actual365Fixed())]
    results = outcomes([code for code, _, _, _ in cases], SETUP, timeout=120)
    for (code, step, reason, helper), curve, (kind, result) in zip(cases, curves, results):
        assert kind == "ok", (code, kind, result)
        message, kept = ast.literal_eval(result)
        found = re.fullmatch(re.escape(helper) + r"Black-Karasinski model 'BK' cannot fit its tree to the curve at step (\d+) of 48 "
                             r"\(t = (\S+) to (\S+)\): the curve's forward rate over the step is (\S+), and (.*)",
                             message)
        assert found and kept, (code, message)
        t1, t2, forward = (float(found.group(i)) for i in (2, 3, 4))
        assert (int(found.group(1)), found.group(5)) == (step, reason), message
        # the tree's own discount to the step's start is the curve's, fitted: its forward is the curve's
        assert forward == pytest.approx(curve.forwardRate(t1, t2, ql.Continuous).rate(), rel=1e-4, abs=1e-9)


# swaptions on a flat 3% curve: expiring in 1, 3, 6 and 12 months into the case's tenors at 20% Black
# volatility, or a co-terminal set (1 into 5 years ... 5 into 1 at 20% ... 16%)
SWAPTIONS = """
today = ql.Date(15, ql.January, 2024)
ql.Settings.instance().evaluationDate = today
curve = ql.FlatForward(today, 0.03, ql.Actual365Fixed())
handle = ql.YieldTermStructureHandle(curve)
index = ql.Euribor6M(handle)


def swaptions(tenors):
    if tenors == "co-terminal":
        quotes = [(ql.Period(e, ql.Years), 6 - e, v) for e, v in zip(range(1, 6), (0.20, 0.19, 0.18, 0.17, 0.16))]
    else:
        quotes = [(ql.Period(months, ql.Months), years, 0.20) for months in (1, 3, 6, 12) for years in tenors]
    return [ql.SwaptionHelper(expiry, ql.Period(years, ql.Years), ql.QuoteHandle(ql.SimpleQuote(vol)), index,
                              ql.Period(1, ql.Years), ql.Thirty360(ql.Thirty360.BondBasis), ql.Actual360(), handle)
            for expiry, years, vol in quotes]


def fit(tenors, steps):
    \"\"\"Our calibration from (0.1, 0.2): its parameters and each helper's value by the engine it keeps, or
    the message it fails with.\"\"\"
    helpers = swaptions(tenors)
    model = s.core_BK1FModel("BK", curve, ql.ConstantParameter(0.1, ql.PositiveConstraint()),
                             ql.ConstantParameter(0.2, ql.PositiveConstraint()))
    try:
        result = s.core_ModelCalibrator(steps).calibrate_model(model, helpers, ql.LevenbergMarquardt(),
                                                               ql.EndCriteria(100, 10, 1e-8, 1e-8, 1e-8))
    except RuntimeError as error:
        return str(error)
    return list(result), [h.modelValue() for h in helpers]
"""


@pytest.fixture
def evaluation_date():
    """The market's date as QuantLib's evaluation date in this process, the previous one back after."""
    saved = ql.Settings.instance().evaluationDate
    ql.Settings.instance().evaluationDate = ql.Date(15, ql.January, 2024)
    yield
    ql.Settings.instance().evaluationDate = saved


def _quantlib_values(tenors, params, steps, only=None):
    """Each helper's value (or only that one's, numbered from 1) by QuantLib's own Black-Karasinski at params
    on its tree of that many steps, and its market value."""
    scope = {"ql": ql}
    exec(SWAPTIONS, scope)
    helpers = scope["swaptions"](tenors)
    helpers = helpers[only - 1:only] if only else helpers
    model = ql.BlackKarasinski(ql.YieldTermStructureHandle(scope["curve"]), *params)
    engine = ql.TreeSwaptionEngine(model, steps)
    with one_thread():
        for h in helpers:
            h.setPricingEngine(engine)
        return [(h.modelValue(), h.marketValue()) for h in helpers]


def test_a_fit_on_too_coarse_a_tree_fails_naming_the_helper(evaluation_date):
    """QuantLib's tree converges at about 1/steps, so a value on N steps is off by about twice its gap to
    the value on 2N. A tree of 50 steps over a year gives a 1M option four steps: the fit's 1M swaption into
    a year is worth 3% (12% into 5 years) of its market value less there than on 100 steps. On 200 steps
    the 1M into a year parts from 400 steps by 0.7% of market, which a bound on the gap let through, while
    the 200-step value is 1.1% off a tree of 1,600 steps. Each fails naming the helper, both values (QuantLib's
    own model priced on its own tree of that many steps at the parameters named), both step counts and the
    estimated error, twice the gap; and each is right to: the named value is more than 1% of market off
    QuantLib's tree of 8N steps."""
    cases = [((1,), 50, 1), ((1,), 100, 1), ((1, 2, 5), 50, 3), ((1,), 200, 1)]
    # a hang bound: 38 s with every core busy
    results = outcomes(["fit(%r, %d)" % (tenors, steps) for tenors, steps, _ in cases], SWAPTIONS, timeout=600)
    gaps = []
    for (tenors, steps, helper), (kind, result) in zip(cases, results):
        assert kind == "ok", (tenors, steps, kind, result)
        message = ast.literal_eval(result)
        number = r"([-+0-9.e]+)"
        found = re.fullmatch(r"BK: no fit: helper (\d+) prices %s on the calibrator's tree of (\d+) steps and %s on a "
                             r"tree of (\d+) steps at \[ %s; %s \]: its value on (\d+) steps is off by about %s%% "
                             r"of its market value \(twice the gap, the tree converging at about 1/steps\); the "
                             r"tree of (\d+) steps is too coarse for that helper; calibrate with more steps \(at "
                             r"most 5000\)" % ((number,) * 5), message)
        assert found, message
        named, finer, alpha, sigma, error = (float(found.group(i)) for i in (2, 4, 6, 7, 9))
        assert [int(found.group(i)) for i in (1, 3, 5, 8, 10)] == [helper, steps, 2 * steps, steps, steps], message
        (on_n, market), (on_2n, _), (on_8n, _) = (_quantlib_values(tenors, (alpha, sigma), k * steps, helper)[0]
                                                  for k in (1, 2, 8))
        assert [named, finer] == pytest.approx([on_n, on_2n], rel=2e-5), message
        assert error == pytest.approx(200 * abs(on_2n - on_n) / market, rel=1e-4) and error > 1, message
        assert abs(on_n - on_8n) > 0.01 * market, message
        gaps.append(abs(on_2n - on_n) / market)
    # the last fit passed a bound of 1% on the gap itself
    assert gaps[-1] < 0.01, gaps


def test_a_fit_on_a_fine_enough_tree_holds_on_a_finer_one(evaluation_date):
    """80 steps are enough for the co-terminal swaptions (the 1M swaption into a year fails on 200
    steps and fits on 400, in about a minute): the fit is returned, each helper's value by the engine it keeps is the 80-step
    tree's (QuantLib's own, at the fit), within 1% of its market value of QuantLib's tree of 640 steps."""
    (kind, result), = outcomes(['fit("co-terminal", 80)'], SWAPTIONS, timeout=300)
    assert kind == "ok", result
    params, kept = ast.literal_eval(result)
    on_80 = _quantlib_values("co-terminal", params, 80)
    on_640 = _quantlib_values("co-terminal", params, 640)
    assert kept == pytest.approx([value for value, _ in on_80], rel=1e-6)
    for value, (accurate, market) in zip(kept, on_640):
        assert abs(value - accurate) < 0.01 * market, (value, accurate, market)
