"""A calibrated model's helpers read after the evaluation date moved: each helper's model value, and its swaption's
value read before it, is the model's price from the new date where the model's curve and the helpers' move with
it, or is refused naming the dates that no longer agree. Ours run in a child interpreter (a hang or a crash fails the case); the references are the closed
forms and QuantLib's own engines, built afresh at the new date."""
import ast

import pytest
import QuantLib as ql
import selvarant as s
from closedforms import cir_swaption, hull_white_swaption, vasicek_swaption
from isolated import outcomes

# five co-terminal swaptions into six years on a curve rising from 2% to 5%, dated at the calibration's date
# ("fixed") or at the evaluation date as it moves ("moving"); the index fixes at the swap's start, which the CIR
# reference needs
MARKET = '''
today = ql.Date(15, ql.January, 2024)
ql.Settings.instance().evaluationDate = today
calendar = ql.TARGET()
dc = ql.Actual365Fixed()
RHO = -0.7  # G2's correlation, which is not calibrated


def curve(kind):
    quotes = [ql.DepositRateHelper(r, ql.Period(n, ql.Years), 0, calendar, ql.Following, False, dc)
              for n, r in ((1, 0.02), (3, 0.035), (10, 0.05))]
    if kind == "fixed":
        return ql.PiecewiseLogCubicDiscount(today, quotes, dc)
    return ql.PiecewiseLogCubicDiscount(0, calendar, quotes, dc)


def helpers(crv):
    handle = ql.YieldTermStructureHandle(crv)
    index = ql.IborIndex("I6M", ql.Period(6, ql.Months), 0, ql.EURCurrency(), calendar, ql.ModifiedFollowing, False,
                         ql.Actual360(), handle)
    return [ql.SwaptionHelper(ql.Period(e, ql.Years), ql.Period(6 - e, ql.Years), ql.QuoteHandle(ql.SimpleQuote(
        0.25 - 0.01 * e)), index, ql.Period(1, ql.Years), ql.Thirty360(ql.Thirty360.BondBasis), ql.Actual360(),
        handle) for e in range(1, 6)]
'''

# our calibration, then the move: the parameters and each helper's model value read at the new date
MOVED = '''
def positive(value):
    return ql.ConstantParameter(value, ql.PositiveConstraint())


def model(name, crv):
    return {"HW": lambda: s.core_HullWhite1FModel("HW", crv, positive(0.05), positive(0.01)),
            "BK": lambda: s.core_BK1FModel("BK", crv, positive(0.05), positive(0.2)),
            "G2": lambda: s.core_GTwoExtModel("G2", crv, 0.1, 0.01, 0.3, 0.01, RHO),
            "Vasicek": lambda: s.core_Vasicek1FModel("Vasicek", 0.02, 0.1, 0.04, 0.01),
            "CIR": lambda: s.core_CIR1FModel("CIR", 0.02, 0.1, 0.04, 0.05)}[name]()


def moved(name, kind, days):
    ql.Settings.instance().evaluationDate = today
    crv = curve(kind)
    hs = helpers(crv)
    fixed = [True, False, False, False] if name in ("Vasicek", "CIR") else []
    params = s.core_ModelCalibrator(200).calibrate_model(model(name, crv), hs, ql.LevenbergMarquardt(),
                                                         ql.EndCriteria(400, 100, 1e-8, 1e-8, 1e-8),
                                                         ql.NoConstraint(), [], fixed)
    ql.Settings.instance().evaluationDate = today + days
    # each helper's swaption first, which the calibration's probes must not have left on another engine
    swaptions = [h.swaption().NPV() for h in hs]
    return list(params), [h.modelValue() for h in hs], swaptions
'''

exec(MARKET)


def references(name, crv, params):
    """each helper's value by the model at params, its times from the curve's date as it stands"""
    hs = helpers(crv)
    if name == "HW":
        return hs, [hull_white_swaption(h, crv, *params) for h in hs]
    if name == "Vasicek":
        return hs, [vasicek_swaption(h, crv, *params) for h in hs]
    if name == "CIR":
        return hs, [cir_swaption(h, crv, *params) for h in hs]
    handle = ql.YieldTermStructureHandle(crv)
    engine = (ql.G2SwaptionEngine(ql.G2(handle, *params, RHO), 6.0, 400) if name == "G2"
              else ql.TreeSwaptionEngine(ql.BlackKarasinski(handle, *params), 200))
    for h in hs:
        h.setPricingEngine(engine)
    return hs, [h.modelValue() for h in hs]


MODEL_DATE = ("{0}'s curve is dated 2024-01-15 and the swaption exercised on 2025-01-15 runs its volatility from the "
              "evaluation date 2024-02-14 (its spot date 2024-02-14): a calibrated model's curve must be dated at the "
              "evaluation date or the helpers' spot date")
HELPER_DATE = ("the swaption exercised on 2025-01-15 reads a discount curve dated 2024-01-15 and {0} its curve dated "
               "2024-02-14: a helper's curves must be dated as the model's")
# (model, helpers' curve, days the evaluation date moves after the calibration, refusal or None, gap allowed over
# market): Vasicek's and CIR's own curves move with the evaluation date, the fitted models' with their curve's
CASES = [(name, kind, days, None if refusal is None else refusal.format(name), gap)
         for name, gap, refusal in [("HW", 1e-6, MODEL_DATE), ("BK", 1e-6, MODEL_DATE), ("G2", 1e-6, MODEL_DATE),
                                    ("Vasicek", 1e-6, HELPER_DATE), ("CIR", 1e-6, HELPER_DATE)]
         for kind, days, refusal in [("fixed", 0, None), ("moving", 30, None), ("fixed", 30, refusal)]]


@pytest.fixture(autouse=True)
def evaluation_date():
    yield
    ql.Settings.instance().evaluationDate = ql.Date()


def test_a_helper_read_after_the_evaluation_date_moved_is_priced_from_it_or_refused_by_name():
    # a hang bound, 30 times the slowest case with every core busy
    results = outcomes(["moved(%r, %r, %d)" % case[:3] for case in CASES], MARKET + MOVED, timeout=1800)
    for (name, kind, days, refusal, gap), (outcome, text) in zip(CASES, results):
        if refusal is not None:
            assert (outcome, text) == ("RuntimeError", refusal), (name, kind, days)
            continue
        assert outcome == "ok", (name, kind, days, text)
        params, values, swaptions = ast.literal_eval(text)
        assert swaptions == pytest.approx(values, rel=1e-12), (name, kind, days)
        ql.Settings.instance().evaluationDate = today + days
        hs, expected = references(name, curve(kind), params)
        gaps = [abs(v - e) / h.marketValue() for v, e, h in zip(values, expected, hs)]
        assert max(gaps) < gap, (name, kind, days, gaps)


# our calibration on helpers whose curves a relinkable handle holds, the first helper's swaption kept; then the
# handle relinked to a curve dated at the helpers' spot date, two days on
RELINKED = '''
def relinked(name):
    ql.Settings.instance().evaluationDate = today
    dated = ql.FlatForward(today, 0.03, dc)
    handle = ql.RelinkableYieldTermStructureHandle(dated)
    index = ql.IborIndex("I6M", ql.Period(6, ql.Months), 2, ql.EURCurrency(), calendar, ql.ModifiedFollowing, False,
                         ql.Actual360(), handle)
    hs = [ql.SwaptionHelper(ql.Period(e, ql.Years), ql.Period(6 - e, ql.Years), ql.QuoteHandle(ql.SimpleQuote(
        0.25 - 0.01 * e)), index, ql.Period(1, ql.Years), ql.Thirty360(ql.Thirty360.BondBasis), ql.Actual360(),
        handle) for e in range(1, 6)]
    fixed = [True, False, False, False] if name in ("Vasicek", "CIR") else []
    s.core_ModelCalibrator(200).calibrate_model(model(name, dated), hs, ql.LevenbergMarquardt(),
                                                ql.EndCriteria(400, 100, 1e-8, 1e-8, 1e-8), ql.NoConstraint(), [],
                                                fixed)
    kept = hs[0].swaption()
    kept.NPV()
    handle.linkTo(ql.FlatForward(calendar.advance(today, 2, ql.Days), 0.03, dc))
    return kept, hs[0]
'''


def test_a_swaption_kept_from_before_its_curves_were_relinked_to_another_date_is_refused_as_its_helper_is():
    names = ["HW", "BK", "G2", "Vasicek", "CIR"]
    cases = ["relinked(%r)[0].NPV()" % name for name in names] + ["relinked(%r)[1].modelValue()" % name
                                                                    for name in names]
    results = outcomes(cases, MARKET + MOVED + RELINKED, timeout=1800)
    # the helper builds its swap again on the relinked curves, the kept swaption stays exercised as built
    refusal = ("the swaption exercised on {0} reads a discount curve dated 2024-01-17 and {1} its curve dated "
               "2024-01-15: a helper's curves must be dated as the model's")
    for name, kept, helper in zip(names, results[:5], results[5:]):
        assert helper == ("RuntimeError", refusal.format("2025-01-17", name)), name
        assert kept == ("RuntimeError", refusal.format("2025-01-15", name)), name


@pytest.mark.parametrize("change", ["a frozen curve's jump moved", "extrapolation turned off"])
def test_a_helper_read_after_its_curve_changed_unannounced_reads_it_as_it_stands(change):
    """QuantLib lets a curve change without notifying: a frozen bootstrapped curve applies its jumps as it
    reads, and turning its extrapolation off refuses reads past its end. Hull-White fitted on such a curve,
    the change made after the calibration: each helper's value read then equals QuantLib's Jamshidian on the
    curve as it stands (which moved by 3% at five years), or is refused where QuantLib's is."""
    ql.Settings.instance().evaluationDate = ql.Date(15, ql.January, 2024)
    today = ql.Settings.instance().evaluationDate
    swaps = [ql.SwapRateHelper(ql.QuoteHandle(ql.SimpleQuote(r)), ql.Period(n, ql.Years), ql.TARGET(), ql.Annual,
                               ql.Unadjusted, ql.Thirty360(ql.Thirty360.BondBasis), ql.Euribor6M())
             for n, r in ((2, 0.032), (5, 0.034), (10, 0.036))]
    jump = ql.SimpleQuote(0.999)
    crv = ql.PiecewiseFlatForward(today, swaps, ql.Actual365Fixed(), [ql.QuoteHandle(jump)],
                                  [ql.Date(31, ql.December, 2025)])
    crv.enableExtrapolation()
    handle = ql.YieldTermStructureHandle(crv)

    def swaptions():
        return [ql.SwaptionHelper(ql.Period(e, ql.Years), ql.Period(n, ql.Years), ql.QuoteHandle(ql.SimpleQuote(v)),
                                  ql.Euribor6M(handle), ql.Period(1, ql.Years), ql.Thirty360(ql.Thirty360.BondBasis),
                                  ql.Actual360(), handle) for e, n, v in ((1, 5, 0.20), (2, 5, 0.19), (5, 10, 0.16))]

    positive = lambda value: ql.ConstantParameter(value, ql.PositiveConstraint())  # noqa: E731
    hw = s.core_HullWhite1FModel("HW", crv, positive(0.05), positive(0.01))
    ours = swaptions()
    s.core_ModelCalibrator().calibrate_model(hw, ours, ql.LevenbergMarquardt(1e-8, 1e-8, 1e-8),
                                             ql.EndCriteria(1000, 100, 1e-8, 1e-8, 1e-8))
    theirs = swaptions()
    for h in theirs:
        h.setPricingEngine(ql.JamshidianSwaptionEngine(ql.HullWhite(handle, hw.para_alpha()[0], hw.para_sigma()[0])))
    assert [h.modelValue() for h in ours] == pytest.approx([h.modelValue() for h in theirs], rel=1e-10)
    before = crv.discount(5.0)
    if change == "a frozen curve's jump moved":
        crv.freeze()
        jump.setValue(0.97)
        assert crv.discount(5.0) < 0.98 * before
    else:
        crv.disableExtrapolation()

    def read(h):
        try:
            return h.modelValue()
        except RuntimeError as error:
            return str(error).split(": ")[-1]
    for mine, reference in zip(ours, theirs):
        expected = read(reference)
        assert read(mine) == (expected if isinstance(expected, str) else pytest.approx(expected, rel=1e-10)), change
