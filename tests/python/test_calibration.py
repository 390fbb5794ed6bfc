import math
import subprocess
import sys

import pytest
import QuantLib as ql
import selvarant as s
from closedforms import vasicek_swaption
from isolated import STOP_BOUND, interrupted, unexpected_outcomes
from openmp import one_thread, user_environment

TODAY = ql.Date(15, ql.February, 2002)
SETTLEMENT = ql.Date(19, ql.February, 2002)
DATA = [(1, 5, 0.1148), (2, 4, 0.1108), (3, 3, 0.1070), (4, 2, 0.1021), (5, 1, 0.1000)]


def swaption_helpers(data, index, handle, engine=None):
    """QuantLib's swaption helpers on (start, length, volatility) in years, priced by engine."""
    out = []
    for start, length, vol in data:
        h = ql.SwaptionHelper(ql.Period(start, ql.Years), ql.Period(length, ql.Years),
                              ql.QuoteHandle(ql.SimpleQuote(vol)), index, ql.Period(1, ql.Years),
                              ql.Thirty360(ql.Thirty360.BondBasis), ql.Actual360(), handle)
        if engine is not None:
            h.setPricingEngine(engine)
        out.append(h)
    return out


@pytest.fixture
def market():
    """QuantLib's cached Hull-White calibration: co-terminal swaptions on a flat curve."""
    ql.Settings.instance().evaluationDate = TODAY
    curve = ql.FlatForward(SETTLEMENT, 0.04875825, ql.Actual365Fixed())
    handle = ql.YieldTermStructureHandle(curve)
    index = ql.Euribor6M(handle)

    def helpers(engine=None):
        return swaption_helpers(DATA, index, handle, engine)

    yield curve, handle, helpers
    ql.Settings.instance().evaluationDate = ql.Date()


def method():
    return ql.LevenbergMarquardt(1e-8, 1e-8, 1e-8)


def criteria():
    return ql.EndCriteria(10000, 100, 1e-6, 1e-8, 1e-8)


def positive(value):
    return ql.ConstantParameter(value, ql.PositiveConstraint())


def test_hull_white_calibrates_as_quantlib_does(market):
    curve, handle, helpers = market
    reference = ql.HullWhite(handle)
    reference.calibrate(helpers(ql.JamshidianSwaptionEngine(reference)), method(), criteria())
    a, sigma = list(reference.params())
    assert a == pytest.approx(0.0464041, rel=1e-5) and sigma == pytest.approx(0.00579912, rel=1e-5)

    model = s.core_HullWhite1FModel("HW", curve, positive(0.1), positive(0.01))
    grid = s.core_TimeDateGrid_Equal(SETTLEMENT, 5, 12)  # the curve's date
    result = s.core_ModelCalibrator().calibrate_model(model, helpers(), method(), criteria())
    assert result == pytest.approx((a, sigma), rel=1e-4)
    assert result == model.para_alpha() + model.para_sigma()
    # closed forms and paths use the calibrated values
    fresh = s.core_HullWhite1FModel("HW", curve, positive(result[0]), positive(result[1]))
    assert model.model_discountBond(1.0, 4.0, 0.03) == fresh.model_discountBond(1.0, 4.0, 0.03)
    assert list(model.analyticPath(grid)) == list(fresh.analyticPath(grid))


@pytest.fixture
def readme_market():
    """The README's flat 3% curve, with co-terminal swaptions 1x5 ... 5x1 at 20% ... 16%."""
    today = ql.Date(15, ql.January, 2024)
    ql.Settings.instance().evaluationDate = today
    curve = ql.FlatForward(today, 0.03, ql.Actual365Fixed())
    handle = ql.YieldTermStructureHandle(curve)

    def helpers(engine=None, fixing_days=2):
        """on a Euribor 6M fixed fixing_days before the swap's start"""
        index = ql.IborIndex("Euribor6M", ql.Period(6, ql.Months), fixing_days, ql.EURCurrency(), ql.TARGET(),
                             ql.ModifiedFollowing, True, ql.Actual360(), handle)
        data = [(start, 6 - start, vol) for start, vol in zip(range(1, 6), (0.20, 0.19, 0.18, 0.17, 0.16))]
        return swaption_helpers(data, index, handle, engine)

    yield curve, handle, helpers
    ql.Settings.instance().evaluationDate = ql.Date()


def free(value):
    return ql.ConstantParameter(value, ql.NoConstraint())


# each case: our model and its calibration arguments, QuantLib's model, its engine and arguments,
# which of QuantLib's parameters answer ours (ours hold r0 and no correlation or market price of risk),
# and the optimiser
CALIBRATIONS = {
    "hull-white, the README's start": (
        lambda c: s.core_HullWhite1FModel("HW", c, free(0.08), free(0.009)), (),
        lambda h: ql.HullWhite(h, 0.08, 0.009), lambda m, h: ql.JamshidianSwaptionEngine(m), (), [0, 1],
        ql.LevenbergMarquardt),
    "hull-white, a start far above": (
        lambda c: s.core_HullWhite1FModel("HW", c, free(0.3), free(0.02)), (),
        lambda h: ql.HullWhite(h, 0.3, 0.02), lambda m, h: ql.JamshidianSwaptionEngine(m), (), [0, 1],
        ql.LevenbergMarquardt),
    "hull-white, simplex": (
        lambda c: s.core_HullWhite1FModel("HW", c, free(0.08), free(0.009)), (),
        lambda h: ql.HullWhite(h, 0.08, 0.009), lambda m, h: ql.JamshidianSwaptionEngine(m), (), [0, 1],
        lambda: ql.Simplex(0.05)),
    "vasicek": (
        lambda c: s.core_Vasicek1FModel("V", 0.03, 0.1, 0.03, 0.01), (ql.NoConstraint(), [], [True] + [False] * 3),
        lambda h: ql.Vasicek(0.03, 0.1, 0.03, 0.01, 0.0), lambda m, h: ql.JamshidianSwaptionEngine(m, h),
        (ql.NoConstraint(), [], [False] * 3 + [True]), [None, 0, 1, 2], ql.LevenbergMarquardt),
    # G2's fit ends on the accurate pricing: QuantLib's integral taken 6 deviations wide in 400 intervals
    "g2": (
        lambda c: s.core_GTwoExtModel("G2", c, 0.1, 0.01, 0.1, 0.01, -0.75), (),
        lambda h: ql.G2(h, 0.1, 0.01, 0.1, 0.01, -0.75), lambda m, h: ql.G2SwaptionEngine(m, 6.0, 400),
        (ql.NoConstraint(), [], [False] * 4 + [True]), [0, 1, 2, 3], ql.LevenbergMarquardt),
}


@pytest.mark.parametrize("name", CALIBRATIONS)
def test_calibration_reaches_quantlibs_answer(readme_market, name):
    curve, handle, helpers = readme_market
    build, extra, reference, engine, reference_extra, answers, method = CALIBRATIONS[name]
    # QuantLib's Vasicek bond option takes no start, so that its Jamshidian values a swap as if it started
    # at the exercise: exact for swaps that do, on an index fixed on the swap's start
    fixing_days = 0 if name == "vasicek" else 2
    model = build(curve)
    start = list(model.params() if hasattr(model, "params") else model.para_alpha() + model.para_sigma())
    criteria = ql.EndCriteria(400, 100, 1e-8, 1e-8, 1e-8)
    ours = helpers(fixing_days=fixing_days)
    result = s.core_ModelCalibrator().calibrate_model(model, ours, method(), criteria, *extra)
    theirs = reference(handle)
    their_helpers = helpers(engine(theirs, handle), fixing_days)
    theirs.calibrate(their_helpers, method(), criteria, *reference_extra)
    if name == "g2":
        # QuantLib's speeds meet here (a = b): G2's one Hull-White factor, a saddle of the cost, which ours leaves
        # for a second factor 0.25% lower (before, ours ended on it too, at QuantLib's cost)
        cost = lambda hs: sum(h.calibrationError() ** 2 for h in hs)
        a, _, b, _, _ = theirs.params()
        assert abs(a - b) < 1e-3 * a, (a, b)
        assert cost(ours) < (1 - 1e-3) * cost(their_helpers), (cost(ours), cost(their_helpers))
        return
    expected = [start[i] if k is None else theirs.params()[k] for i, k in enumerate(answers)]
    assert result == pytest.approx(expected, abs=1e-6, rel=0)


@pytest.mark.parametrize("steps", [None, 30])
def test_black_karasinski_calibrates_on_its_tree_as_quantlib_does(readme_market, steps):
    """The calibrator prices a Black-Karasinski model's helpers on QuantLib's tree swaption engine over the
    model's own tree, of 50 steps unless it is given another count."""
    curve, handle, helpers = readme_market
    criteria = ql.EndCriteria(400, 100, 1e-8, 1e-8, 1e-8)
    model = s.core_BK1FModel("BK", curve, free(0.3), free(0.3))
    calibrator = s.core_ModelCalibrator() if steps is None else s.core_ModelCalibrator(steps)
    result = calibrator.calibrate_model(model, helpers()[1::2], ql.LevenbergMarquardt(), criteria)
    theirs = ql.BlackKarasinski(handle, 0.3, 0.3)
    with one_thread():
        theirs.calibrate(helpers(ql.TreeSwaptionEngine(theirs, steps or 50))[1::2], ql.LevenbergMarquardt(),
                         criteria)
    assert result == pytest.approx(list(theirs.params()), abs=1e-6, rel=0)
    assert result == model.para_alpha() + model.para_sigma() and result != (0.3, 0.3)
    with pytest.raises(RuntimeError, match="^the tree needs at least one time step$"):
        s.core_ModelCalibrator(0)


def test_calibrated_paths_follow_the_parameters(market, tmp_path):
    curve, handle, helpers = market
    grid = s.core_TimeDateGrid_Equal(SETTLEMENT, 3, 12)  # the curve's date

    def generator(m, name):
        rsg = s.core_Rsg(20, len(grid) - 1, 42, 0, False, "pseudo", "mersennetwister", "invnormal")
        return s.core_ScenarioGenerator2([m], [], [[1.0]], grid, rsg, str(tmp_path / name), False, "", "")

    def paths(name):
        return s.core_ScenarioResult(str(tmp_path / name)).assetPath(0)

    model = s.core_HullWhite1FModel("HW", curve, positive(0.1), positive(0.01))
    built = generator(model, "a.npz")  # prepares the steps for the grid
    result = s.core_ModelCalibrator().calibrate_model(model, helpers(), method(), criteria())
    built.generate()
    fresh = s.core_HullWhite1FModel("HW", curve, positive(result[0]), positive(result[1]))
    generator(fresh, "b.npz").generate()
    assert (paths("a.npz") == paths("b.npz")).all()


FEW_HELPERS_SETUP = '''
TODAY, SETTLEMENT = ql.Date(15, ql.February, 2002), ql.Date(19, ql.February, 2002)
ql.Settings.instance().evaluationDate = TODAY
curve = ql.FlatForward(SETTLEMENT, 0.04875825, ql.Actual365Fixed())
handle = ql.YieldTermStructureHandle(curve)
def helpers(count):
    return [ql.SwaptionHelper(ql.Period(k, ql.Years), ql.Period(6 - k, ql.Years), ql.QuoteHandle(ql.SimpleQuote(0.11)),
                              ql.Euribor6M(handle), ql.Period(1, ql.Years), ql.Thirty360(ql.Thirty360.BondBasis),
                              ql.Actual360(), handle) for k in range(1, count + 1)]
p = lambda x: ql.ConstantParameter(x, ql.PositiveConstraint())
models = {"G2": lambda: s.core_GTwoExtModel("G2", curve, 0.1, 0.01, 0.1, 0.01, -0.75),
          "HW": lambda: s.core_HullWhite1FModel("HW", curve, p(0.1), p(0.01)),
          "BK": lambda: s.core_BK1FModel("BK", curve, p(0.1), p(0.1)),
          "V": lambda: s.core_Vasicek1FModel("V", 0.04, 0.1, 0.04, 0.01),
          "CIR": lambda: s.core_CIR1FModel("CIR", 0.04, 0.1, 0.04, 0.05)}
def calibrate(name, count, *extra):
    model = models[name]()
    before = list(model.params() if hasattr(model, "params") else model.para_alpha() + model.para_sigma())
    try:
        s.core_ModelCalibrator().calibrate_model(model, helpers(count), ql.LevenbergMarquardt(),
                                                 ql.EndCriteria(400, 100, 1e-8, 1e-8, 1e-8), *extra)
    finally:
        after = list(model.params() if hasattr(model, "params") else model.para_alpha() + model.para_sigma())
        assert after == before
'''


@pytest.mark.parametrize("name, free, count, extra", [
    ("G2", 4, 3, ""), ("HW", 2, 1, ""), ("BK", 2, 1, ""), ("V", 4, 3, ""), ("CIR", 4, 3, ""),
    ("V", 3, 2, ", ql.NoConstraint(), [], [True, False, False, False]"),
])
def test_fewer_helpers_than_free_parameters_are_refused_by_name(name, free, count, extra):
    """Levenberg-Marquardt fits no more parameters than it has helpers: QuantLib's "less functions (3) than
    available variables (4)" named neither; the model keeps its parameters."""
    message = ("%s has %d free parameters and %d calibration helpers: Levenberg-Marquardt needs at least as many "
               "helpers as free parameters" % (name, free, count))
    assert not unexpected_outcomes([("calibrate(%r, %d%s)" % (name, count, extra), "RuntimeError", message)],
                                   FEW_HELPERS_SETUP, timeout=120)


def test_g2_calibrates_through_its_own_engine(market):
    curve, handle, helpers = market
    model = s.core_GTwoExtModel("G2", curve, 0.1, 0.01, 0.1, 0.01, -0.75)
    ours = helpers()
    result = s.core_ModelCalibrator().calibrate_model(model, ours, method(), criteria())
    assert result == model.params() and len(result) == 4
    # the helpers keep the accurate pricing the fit ends on: QuantLib's integral 6 deviations wide in 400
    # intervals, calibrated from the same start, costs no less
    reference = ql.G2(handle, 0.1, 0.01, 0.1, 0.01, -0.75)
    theirs = helpers(ql.G2SwaptionEngine(reference, 6.0, 400))
    reference.calibrate(theirs, method(), criteria(), ql.NoConstraint(), [], [False] * 4 + [True])
    error = lambda hs: sum(h.calibrationError() ** 2 for h in hs)
    assert error(ours) <= error(theirs) * (1 + 1e-5)
    check = ql.G2(handle, *result, -0.75)
    for h in ours:
        value = h.modelValue()
        h.setPricingEngine(ql.G2SwaptionEngine(check, 6.0, 400))
        assert h.modelValue() == pytest.approx(value, rel=1e-7, abs=1e-13)


def test_call_forms(market):
    curve, handle, helpers = market
    # Vasicek's curve is dated at the evaluation date, which the helpers' curve must share
    ql.Settings.instance().evaluationDate = SETTLEMENT
    calibrator = s.core_ModelCalibrator()
    forms = [(), (ql.PositiveConstraint(),), (ql.PositiveConstraint(), [1.0] * 5),
             (ql.PositiveConstraint(), [1.0] * 5, [False, True, False, False])]
    for extra in forms:
        model = s.core_Vasicek1FModel("V", 0.04, 0.2, 0.05, 0.01)
        result = calibrator.calibrate_model(model, helpers(), method(), criteria(), *extra)
        assert result == model.params() and len(result) == 4
        assert all(math.isfinite(v) for v in result)
    model = s.core_Vasicek1FModel("V", 0.04, 0.2, 0.05, 0.01)
    result = calibrator.calibrate_model(model, helpers(), method(), criteria(), ql.NoConstraint(), [],
                                        [True, False, True, True])
    assert (result[0], result[2], result[3]) == (0.04, 0.05, 0.01)


def test_refusals(market):
    curve, handle, helpers = market
    calibrator = s.core_ModelCalibrator()
    hw = s.core_HullWhite1FModel("HW", curve, positive(0.1), positive(0.01))
    name = "core_ModelCalibrator_calibrate_model"
    overload = "Wrong number or type of arguments for overloaded function '%s'." % name
    null = "invalid null reference in method '%s', argument %%d of type '%%s'" % name
    cases = [
        ((s.core_GBMConstModel("E", 100, 0.03, 0.01, 0.2), helpers(), method(), criteria()), RuntimeError,
         "E is not a calibrated model: the short-rate models are calibrated to swaptions; CalibratedModel type is "
         "required"),
        ((None, helpers(), method(), criteria()), RuntimeError, "CalibratedModel type is required"),
        ((hw, helpers(), method(), criteria(), ql.NoConstraint(), [1.0]), RuntimeError,
         "HW: mismatch between number of instruments (5) and weights (1)"),
        ((hw, helpers(), method(), criteria(), ql.NoConstraint(), [1.0] * 6), RuntimeError,
         "HW: mismatch between number of instruments (5) and weights (6)"),
        ((hw, helpers(), method(), criteria(), ql.NoConstraint(), [], [True]), RuntimeError,
         "HW: mismatch between number of parameters (2) and fixed-parameter specs (1)"),
        ((hw, helpers(), method(), criteria(), ql.NoConstraint(), [], [False] * 3), RuntimeError,
         "HW: mismatch between number of parameters (2) and fixed-parameter specs (3)"),
        ((hw, helpers(), method()), TypeError, overload),
        ((hw, helpers(), method(), criteria(), ql.NoConstraint(), [], [], 1), TypeError, overload),
        ((hw, [1], method(), criteria()), TypeError, overload),
        ((hw, None, method(), criteria()), ValueError,
         null % (3, "std::vector< ext::shared_ptr< CalibrationHelper >,std::allocator< "
                    "ext::shared_ptr< CalibrationHelper > > > const &")),
        ((hw, helpers(), None, criteria()), ValueError, null % (4, "OptimizationMethod &")),
        ((hw, helpers(), method(), None), ValueError, null % (5, "EndCriteria const &")),
        ((hw, helpers(), method(), criteria(), None), ValueError, null % (6, "Constraint const &")),
    ]
    index = ql.Euribor6M(handle)
    quoted = lambda vol: helpers() + swaption_helpers([(2, 3, vol)], index, handle)
    box = ql.NonhomogeneousBoundaryConstraint(ql.Array([0.2, 0.0]), ql.Array([1.0, 1.0]))
    swaption = lambda quote, strike, shift=0.0: ql.SwaptionHelper(
        ql.Period(2, ql.Years), ql.Period(3, ql.Years), quote, index, ql.Period(1, ql.Years),
        ql.Thirty360(ql.Thirty360.BondBasis), ql.Actual360(), handle, ql.BlackCalibrationHelper.RelativePriceError,
        strike, 1.0, ql.ShiftedLognormal, shift)
    unnamed = s.core_HullWhite1FModel("", curve, positive(0.1), positive(0.01))
    cap = ql.CapHelper(ql.Period(3, ql.Years), ql.QuoteHandle(ql.SimpleQuote(0.2)), index, ql.Semiannual,
                       ql.Actual360(), False, handle)
    # what QuantLib would refuse in its own words, or take: a negative weight maximises the errors
    cases += [
        ((hw, helpers(), method(), criteria(), ql.NoConstraint(), [1.0, 1.0, -1.0, 1.0, 1.0]), RuntimeError,
         "HW's weight 3 is -1: a calibration's weights are not negative"),
        ((hw, helpers(), method(), criteria(), ql.NoConstraint(), [], [True, True]), RuntimeError,
         "every parameter of HW is fixed: nothing is left to calibrate"),
        ((hw, helpers(), ql.Simplex(0.01), criteria(), ql.NoConstraint(), [], [True, True]), RuntimeError,
         "every parameter of HW is fixed: nothing is left to calibrate"),
        ((hw, helpers(), method(), criteria(), box), RuntimeError,
         "HW's start [ 0.1; 0.01 ] is outside the constraint given: a calibration starts inside it"),
        ((hw, helpers(), ql.Simplex(0.01), criteria(), box), RuntimeError,
         "HW's start [ 0.1; 0.01 ] is outside the constraint given: a calibration starts inside it"),
        ((hw, quoted(float("nan")), method(), criteria()), RuntimeError,
         "HW: helper 6's volatility quote is nan: a volatility above 0 is needed"),
        ((hw, quoted(-0.2), method(), criteria()), RuntimeError,
         "HW: helper 6's volatility quote is -0.2: a volatility above 0 is needed"),
        ((hw, quoted(0.0), method(), criteria()), RuntimeError,
         "HW: helper 6's volatility quote is 0: a volatility above 0 is needed"),
        ((hw, helpers() + [cap], method(), criteria()), RuntimeError,
         "helper 6 is a cap helper: HW is calibrated to swaptions only"),
        # QuantLib's own words name neither the helper nor the model
        ((hw, helpers() + [swaption(ql.QuoteHandle(), ql.nullDouble())], method(), criteria()), RuntimeError,
         "HW: helper 6's volatility quote cannot be read: empty Handle cannot be dereferenced"),
        # the swap is built: Black's formula refuses the quote at its strike
        ((hw, helpers() + [swaption(ql.QuoteHandle(ql.SimpleQuote(0.2)), -0.01)], method(), criteria()),
         RuntimeError, "HW: helper 6's lognormal volatility quote cannot price its swaption at the strike -0.01: a "
                       "lognormal quote needs the strike plus its displacement non-negative"),
        ((hw, helpers() + [swaption(ql.QuoteHandle(ql.SimpleQuote(0.2)), -0.01, 0.005)], method(), criteria()),
         RuntimeError, "HW: helper 6's shifted lognormal volatility quote (displacement 0.005) cannot price its "
                       "swaption at the strike -0.01: a lognormal quote needs the strike plus its displacement "
                       "non-negative"),
        ((hw, helpers() + [swaption_helpers([(2, 3, 0.2)], ql.Euribor6M(), handle)[0]], method(), criteria()),
         RuntimeError, "HW: helper 6's swaption cannot be built on its index's forwarding curve and its discount "
                       "curve: 2nd leg: null term structure set to this instance of Euribor6M"),
        ((hw, helpers() + [swaption_helpers([(2, 3, 0.2)], index, ql.YieldTermStructureHandle())[0]], method(),
          criteria()), RuntimeError, "HW: helper 6's swaption cannot be built on its index's forwarding curve and "
                                     "its discount curve: empty Handle cannot be dereferenced"),
        ((unnamed, helpers(), method(), criteria(), ql.NoConstraint(), [], [True, True]), RuntimeError,
         "every parameter of the unnamed HullWhite1F model is fixed: nothing is left to calibrate"),
    ]
    for args, error, message in cases:
        with pytest.raises(error) as info:
            calibrator.calibrate_model(*args)
        assert message in str(info.value), args
        assert hw.para_alpha() + hw.para_sigma() == (0.1, 0.01)


def test_short_rate_model_classes(market):
    curve, handle, helpers = market
    g2 = s.core_GTwoExtModel("G2", curve, 0.1, 0.01, 0.3, 0.008, -0.75)
    assert (g2.modelType(), g2.factors(), g2.params()) == ("G2EXT", 2, (0.1, 0.01, 0.3, 0.008))
    bk = s.core_BK1FModel("BK", curve, positive(0.1), ql.ConstantParameter(0.2, ql.NoConstraint()))
    assert (bk.modelType(), bk.factors(), bk.para_alpha(), bk.para_sigma()) == ("BK1F", 1, (0.1,), (0.2,))
    assert bk.model_discount(70.0) == pytest.approx(curve.discount(70.0, True), rel=1e-15)
    piecewise = s.PiecewiseConstantParameter2([1.0, 2.0])
    assert len(s.core_BK1FModel("BK", curve, piecewise, positive(0.2)).para_alpha()) == 2
    grid = s.core_TimeDateGrid_Equal(SETTLEMENT, 2, 4)  # the curve's date
    f0 = curve.forwardRate(0.0, 0.0, ql.Continuous, ql.NoFrequency).rate()
    assert bk.analyticPath(grid)[0] == pytest.approx(f0, rel=1e-15)
    g2new, bknew = "new_core_GTwoExtModel", "new_core_BK1FModel"
    cases = [
        (lambda: s.core_GTwoExtModel("G2", curve, 0.1, 0.01, 0.3, 0.008, 1.5), RuntimeError,
         "correlation must be in [-1, 1]: 1.5"),
        (lambda: s.core_GTwoExtModel("G2", curve, 0.0, 0.01, 0.3, 0.008, 0.0), RuntimeError, "0: invalid value"),
        (lambda: s.core_GTwoExtModel("G2", curve, 0.1, -0.01, 0.3, 0.008, 0.0), RuntimeError,
         "-0.01: invalid value"),
        (lambda: s.core_GTwoExtModel("G2", curve, 0.1, 0.01, 0.3, "0.008", 0.0), TypeError,
         "in method '%s', argument 6 of type 'Real'" % g2new),
        (lambda: s.core_GTwoExtModel("G2", "curve", 0.1, 0.01, 0.3, 0.008, 0.0), TypeError,
         "in method '%s', argument 2 of type 'ext::shared_ptr< QuantLib::YieldTermStructure > const &'" % g2new),
        (lambda: s.core_GTwoExtModel(None, curve, 0.1, 0.01, 0.3, 0.008, 0.0), ValueError,
         "invalid null reference in method '%s', argument 1 of type 'std::string const &'" % g2new),
        (lambda: s.core_GTwoExtModel("G2", curve, 0.1, 0.01, 0.3, 0.008), TypeError,
         "missing 1 required positional argument: 'correlation'"),
        (lambda: s.core_GTwoExtModel("G2", None, 0.1, 0.01, 0.3, 0.008, 0.0).analyticPath(grid), RuntimeError,
         "empty Handle cannot be dereferenced"),
        (lambda: s.core_GTwoExtModel.params(bk), TypeError,
         "in method 'core_GTwoExtModel_params', argument 1 of type 'G2Ext_Model const *'"),
        (lambda: g2.model_discount(1.0), RuntimeError,
         "G2EXT G2: model_discount is offered by the one-factor short-rate models only"),
        (lambda: s.core_BK1FModel("BK", curve, positive(0.1), None), ValueError,
         "invalid null reference in method '%s', argument 4 of type 'Parameter const &'" % bknew),
        (lambda: s.core_BK1FModel("BK", None, positive(0.1), positive(0.1)), RuntimeError,
         "Boost assertion failed: px != 0"),
        (lambda: s.core_BK1FModel("BK", curve, ql.ConstantParameter(-0.1, ql.NoConstraint()), positive(0.1)),
         RuntimeError, "negative a given"),
        (lambda: s.core_BK1FModel("BK", curve, positive(0.1), ql.ConstantParameter(-0.1, ql.NoConstraint())),
         RuntimeError, "BK1F BK: sigma must be positive: the tree fitted to the curve spaces its nodes by sigma, here "
                       "-0.1"),
        (lambda: bk.model_discountBond(0.0, 1.0, 0.02), RuntimeError,
         "BK1F BK: Black-Karasinski has no closed-form bond price: model_discountBond, model_spot, model_forward "
         "and the rate calculations that price bonds are not offered"),
        (lambda: s.core_BK1FModel.para_alpha(g2), TypeError,
         "in method 'core_BK1FModel_para_alpha', argument 1 of type 'BK1F_Model const *'"),
    ]
    for build, error, message in cases:
        with pytest.raises(error) as info:
            build()
        assert message in str(info.value)


# a Black-Karasinski calibration on the README's market, run as a user runs it: the host's OpenMP settings
_TREE_CALIBRATION = r'''
import os, sys
import QuantLib as ql
import selvarant as s
today = ql.Date(15, ql.January, 2024)
ql.Settings.instance().evaluationDate = today
curve = ql.FlatForward(today, 0.03, ql.Actual365Fixed())
handle = ql.YieldTermStructureHandle(curve)
index = ql.Euribor6M(handle)
copies, steps = int(sys.argv[1]), int(sys.argv[2])
helpers = [ql.SwaptionHelper(ql.Period(start, ql.Years), ql.Period(6 - start, ql.Years),
                             ql.QuoteHandle(ql.SimpleQuote(vol)), index, ql.Period(1, ql.Years),
                             ql.Thirty360(ql.Thirty360.BondBasis), ql.Actual360(), handle)
           for start, vol in zip(range(1, 6), (0.20, 0.19, 0.18, 0.17, 0.16))] * copies
model = s.core_BK1FModel("BK", curve, ql.ConstantParameter(0.3, ql.NoConstraint()),
                         ql.ConstantParameter(0.3, ql.NoConstraint()))
print("go", flush=True)
s.core_ModelCalibrator(steps).calibrate_model(model, helpers, ql.LevenbergMarquardt(),
                                              ql.EndCriteria(400, 100, 1e-8, 1e-8, 1e-8))
# an OpenMP region keeps its team's threads for the next one
print(len(os.listdir("/proc/self/task")))
'''


def test_a_tree_calibration_does_not_wait_for_busy_cores():
    """QuantLib's lattices step back on OpenMP threads; with every core busy, a region waits for each of
    its threads to be scheduled: the host's default threads took minutes where one takes a second. The
    calibrator prices its trees on the calling thread alone, and the process runs no other (QuantLib's
    own engine starts one per core)."""
    done = subprocess.run([sys.executable, "-c", _TREE_CALIBRATION, "1", "80"], capture_output=True,
                          text=True, timeout=120, env=user_environment())
    assert done.returncode == 0, done.stderr[-2000:]
    assert int(done.stdout.split()[-1]) == 1


def test_ctrl_c_stops_a_tree_calibration():
    """Ctrl-C is looked for between two pricings of a helper (each some milliseconds here)."""
    code, err, stopped = interrupted(_TREE_CALIBRATION, "20", "400")
    assert code != 0 and err.rstrip().endswith("KeyboardInterrupt"), err[-2000:]
    assert stopped.cpu < STOP_BOUND, stopped


@pytest.mark.parametrize("steps", ["2000", "5000"])
@pytest.mark.parametrize("later", [0.0, 1.0])
def test_ctrl_c_stops_a_calibration_inside_a_large_tree(steps, later):
    """One pricing on thousands of steps takes seconds to build its tree, fit it and roll the swaption
    back: Ctrl-C is looked for inside each, so a calibration stops within a second wherever it is."""
    code, err, stopped = interrupted(_TREE_CALIBRATION, "1", steps, work=0.5 + later)
    assert code != 0 and err.rstrip().endswith("KeyboardInterrupt"), err[-2000:]
    assert stopped.cpu < STOP_BOUND, stopped


VOLS = (0.20, 0.19, 0.18, 0.17, 0.16)
SWAPTION_SETS = {"co-terminal": [(start, 6 - start, vol) for start, vol in zip(range(1, 6), VOLS)],
                 "diagonal": [(start, start, vol) for start, vol in zip(range(1, 6), VOLS)]}


def readme_curves():
    """The README's flat 3% curve, a flat 1% one and an upward-sloping one, on the README's date."""
    today = ql.Date(15, ql.January, 2024)
    dates = [today + ql.Period(years, ql.Years) for years in (0, 1, 2, 5, 10, 30)]
    return {"flat 3%": ql.FlatForward(today, 0.03, ql.Actual365Fixed()),
            "flat 1%": ql.FlatForward(today, 0.01, ql.Actual365Fixed()),
            "sloped": ql.ZeroCurve(dates, [0.02, 0.025, 0.032, 0.041, 0.048, 0.052], ql.Actual365Fixed())}


@pytest.mark.parametrize("curve_name", ["flat 3%", "flat 1%", "sloped"])
def test_vasicek_calibrates_from_a_small_speed(readme_market, curve_name):
    """From alpha = 1e-6 the optimiser's trial points put Jamshidian's critical rate far beyond QuantLib's
    bracket of [-10, 10] (long-term levels of hundreds), where every model price is 0: those points are
    infeasible, so the fit goes on where the swaptions have prices, each as Jamshidian's decomposition gives
    it."""
    curve = readme_curves()[curve_name]
    handle = ql.YieldTermStructureHandle(curve)
    index = ql.Euribor6M(handle)
    criteria = ql.EndCriteria(400, 100, 1e-8, 1e-8, 1e-8)
    for name, data in SWAPTION_SETS.items():
        model = s.core_Vasicek1FModel("V", 0.03, 1e-6, 0.03, 0.01)
        ours = swaption_helpers(data, index, handle)
        result = s.core_ModelCalibrator().calibrate_model(model, ours, ql.LevenbergMarquardt(), criteria,
                                                          ql.NoConstraint(), [], [True, False, False, False])
        assert result != (0.03, 1e-6, 0.03, 0.01) and result == model.params(), name
        for mine in ours:
            # the fit's speed ends at 1e-3 or below, where QuantLib's Vasicek bonds lose digits; ours solves
            # for the critical rate to 1e-8
            closed = vasicek_swaption(mine, curve, *result)
            assert mine.modelValue() == pytest.approx(closed, rel=1e-6), name
            assert mine.modelValue() > 1e-3 * mine.marketValue(), name


@pytest.mark.parametrize("curve_name, set_name, steps", [
    ("flat 3%", "diagonal", 30), ("flat 3%", "diagonal", 50), ("flat 3%", "co-terminal", 80),
    ("flat 3%", "co-terminal", 100), ("flat 1%", "co-terminal", 80), ("sloped", "co-terminal", 80)])
def test_black_karasinski_from_a_low_start_fits_as_well_as_quantlib(readme_market, curve_name, set_name, steps):
    """From (0.05, 0.1) on the co-terminal set the optimiser's steps point to a negative alpha near 0:
    Levenberg-Marquardt meets them as infeasible points and stops on the bound with sigma unfitted (43%
    errors). QuantLib's own model goes on in some cases only because its Ornstein-Uhlenbeck variance ignores
    a speed below 1.5e-8, so its step in alpha vanishes there. Ours fits sigma along the bound, then both
    again: a cost no higher than QuantLib's in every case, the same fit where QuantLib's goes on."""
    curve = readme_curves()[curve_name]     # on the date readme_market sets, and resets after
    handle = ql.YieldTermStructureHandle(curve)
    index = ql.Euribor6M(handle)
    criteria = ql.EndCriteria(400, 100, 1e-8, 1e-8, 1e-8)
    model = s.core_BK1FModel("BK", curve, free(0.05), free(0.1))
    ours = swaption_helpers(SWAPTION_SETS[set_name], index, handle)
    result = s.core_ModelCalibrator(steps).calibrate_model(model, ours, ql.LevenbergMarquardt(), criteria)
    theirs = ql.BlackKarasinski(handle, 0.05, 0.1)
    helpers = swaption_helpers(SWAPTION_SETS[set_name], index, handle, ql.TreeSwaptionEngine(theirs, steps))
    with one_thread():
        theirs.calibrate(helpers, ql.LevenbergMarquardt(), criteria)
        their_errors = [h.calibrationError() for h in helpers]
    # the helpers keep the calibrator's engine, which prices on this thread
    errors = [h.calibrationError() for h in ours]
    assert sum(e * e for e in errors) <= sum(e * e for e in their_errors) * (1 + 1e-6)
    assert max(map(abs, errors)) < (0.005 if set_name == "diagonal" else 0.15)
    if set_name == "diagonal":
        assert result == pytest.approx(list(theirs.params()), abs=1e-6, rel=0)
