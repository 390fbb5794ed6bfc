"""Calibrations whose optimiser meets trial points it cannot price, or where every swaption prices nothing.
Ours run in a child interpreter (a hang or a crash fails the case); QuantLib's own models and engines on the
same helpers are the reference."""
import ast
import math
import os
import re
import sys

import pytest
import QuantLib as ql
import selvarant as s
from closedforms import cir_swaption, helper_error, hull_white_swaption, vasicek_swaption

# the G2 reference in 120-digit decimals lives with the benches that read it
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench"))
from g2_swaption_reference import g2_swaption  # noqa: E402
from isolated import outcomes
from openmp import one_thread

# seven co-terminal swaptions on a 3% curve, an upward and an inverted one
MARKET = '''
today = ql.Date(15, ql.January, 2024)
ql.Settings.instance().evaluationDate = today


def curve(kind):
    if kind == "flat":
        return ql.FlatForward(today, 0.03, ql.Actual365Fixed())
    dates = [today + ql.Period(years, ql.Years) for years in (0, 1, 2, 5, 10, 30)]
    rates = {"upward": [0.02, 0.025, 0.032, 0.041, 0.048, 0.052], "inverted": [0.05, 0.045, 0.04, 0.033, 0.03, 0.028],
             "falling": [0.033, 0.03, 0.026, 0.02, 0.016, 0.015]}
    return ql.ZeroCurve(dates, rates[kind], ql.Actual365Fixed())


def euribor(handle, fixing_days=2):
    """Euribor 6M fixed fixing_days before the swap's start. QuantLib's Vasicek and CIR bond options take no
    start, so that its Jamshidian on them values a swap as if it started at the exercise: exact at 0 days"""
    return ql.IborIndex("Euribor6M", ql.Period(6, ql.Months), fixing_days, ql.EURCurrency(), ql.TARGET(),
                        ql.ModifiedFollowing, True, ql.Actual360(), handle)


def helpers(kind, engine=None, fixing_days=2):
    handle = ql.YieldTermStructureHandle(curve(kind))
    index = euribor(handle, fixing_days)
    out = []
    for e in (1, 2, 3, 4, 5, 7, 9):
        h = ql.SwaptionHelper(ql.Period(e, ql.Years), ql.Period(10 - e, ql.Years),
                              ql.QuoteHandle(ql.SimpleQuote(0.22 - 0.006 * e - 0.002 * (10 - e))), index,
                              ql.Period(1, ql.Years), ql.Thirty360(ql.Thirty360.BondBasis), ql.Actual360(), handle)
        if engine is not None:
            h.setPricingEngine(engine(handle))
        out.append(h)
    return out


def arguments():
    return ql.LevenbergMarquardt(1e-8, 1e-8, 1e-8), ql.EndCriteria(1000, 100, 1e-8, 1e-8, 1e-8)


def five(kind, vol, error, volatility_type=ql.ShiftedLognormal, engine=None, fixing_days=2):
    """five co-terminal swaptions, 1x9 to 9x1, at one volatility"""
    handle = ql.YieldTermStructureHandle(curve(kind))
    index = euribor(handle, fixing_days)
    out = []
    for e in (1, 3, 5, 7, 9):
        h = ql.SwaptionHelper(ql.Period(e, ql.Years), ql.Period(10 - e, ql.Years), ql.QuoteHandle(ql.SimpleQuote(vol)),
                              index, ql.Period(1, ql.Years), ql.Thirty360(ql.Thirty360.BondBasis), ql.Actual360(),
                              handle, error, ql.nullDouble(), 1.0, volatility_type)
        if engine is not None:
            h.setPricingEngine(engine(handle))
        out.append(h)
    return out


def free(value):
    return ql.ConstantParameter(value, ql.NoConstraint())
'''

# our calibration in the child: its parameters and each helper's model value
CALIBRATE = '''
def calibrate(model, kind, fixed=(), fixing_days=2):
    hs = helpers(kind, fixing_days=fixing_days)
    result = s.core_ModelCalibrator().calibrate_model(model, hs, *arguments(), ql.NoConstraint(), [], list(fixed))
    return list(result), [h.modelValue() for h in hs]


def calibrate_five(model, market, fixed=(), fixing_days=2):
    """on five(*market): the parameters, each helper's model value and the cost"""
    hs = five(*market, fixing_days=fixing_days)
    result = s.core_ModelCalibrator().calibrate_model(model, hs, *arguments(), ql.NoConstraint(), [], list(fixed))
    return list(result), [h.modelValue() for h in hs], sum(h.calibrationError() ** 2 for h in hs)
'''

exec(MARKET)


@pytest.fixture(autouse=True)
def evaluation_date():
    """The market's date, reset after each test as the other modules expect."""
    ql.Settings.instance().evaluationDate = today
    yield
    ql.Settings.instance().evaluationDate = ql.Date()


def ours(*cases):
    """Each case's parameters and model values, or the message it failed with."""
    # a hang bound, 30 times the longest call with every core busy (55 s)
    results = outcomes(cases, MARKET + CALIBRATE + SHORT_EXPIRIES + QUOTED, timeout=1800)
    return [ast.literal_eval(text) if kind == "ok" else (kind, text) for kind, text in results]


def cost(values, kind, fixing_days=2):
    return sum((v / h.marketValue() - 1.0) ** 2 for v, h in zip(values, helpers(kind, fixing_days=fixing_days)))


def quantlib_cost(model, engine, kind, fixed=(), priced=None, fixing_days=2):
    """QuantLib's fit from the same start on the same helpers, its cost priced by its engine or by priced."""
    hs = helpers(kind, engine, fixing_days)
    model.calibrate(hs, *arguments(), ql.NoConstraint(), [], list(fixed))
    for h in hs if priced else ():
        h.setPricingEngine(priced(h))
    return sum(h.calibrationError() ** 2 for h in hs)


def test_a_fit_where_every_swaption_prices_nothing_is_not_returned():
    """From a speed of 1e-6 the optimiser's first step in the long-term level lands where every swaption
    prices 0 and the cost is flat (7, below the start's): such points are infeasible, and the fit goes on
    from the start. From a volatility of 1e-6 (r0 held) the start itself prices nothing, and QuantLib's
    Vasicek stays there: ours starts from the nearest decade of a parameter that prices something. Each fit
    prices every swaption as QuantLib's Vasicek does, at a cost no higher than QuantLib's own fit (whose
    long-term level may go negative). The swaps start at their exercise, where QuantLib's Jamshidian is
    exact."""
    cases = [((0.03, 1e-6, 0.03, 0.01), [False] * 4), ((0.03, 0.1, 0.03, 1e-6), [True] + [False] * 3)]
    results = ours(*['calibrate(s.core_Vasicek1FModel("V", *%r), "flat", %r, 0)' % case for case in cases])
    for (start, fixed), result in zip(cases, results):
        assert isinstance(result[0], list), (start, result)
        params, values = result
        r0, a, b, sigma = params
        # the fit's speed may end near 0, where QuantLib's Vasicek bonds lose their digits; ours solves for
        # the critical rate to 1e-8
        hs = helpers("flat", fixing_days=0)
        reference = [vasicek_swaption(h, curve("flat"), r0, a, b, sigma) for h in hs]
        assert values == pytest.approx(reference, rel=1e-6), start
        assert all(v > 0.5 * h.marketValue() for v, h in zip(values, hs)), start
        theirs = ql.Vasicek(*start, 0.0)
        their_cost = quantlib_cost(theirs, lambda h: ql.JamshidianSwaptionEngine(theirs, h), "flat",
                                   fixed[1:] + [True], fixing_days=0)
        # ends where QuantLib's does, to the optimiser's tolerance (4e-10 of the cost measured)
        assert cost(values, "flat", 0) <= their_cost * (1 + 1e-8), start


def test_a_trial_point_that_cannot_be_priced_does_not_end_a_calibration():
    """Vasicek (r0 held): the refit along the bound tries points whose critical rate lies where bond prices
    overflow. G2: the optimiser tries speeds b of millions, where y* lies far beyond [-100, 100]. Each
    converges, to a fit as good as QuantLib's from the same start (for G2 within 1% of its cost: the two
    optimisers end in different places of a flat valley). Where b runs to millions, QuantLib's integral over
    3 deviations misses part of a swaption's value: ours ends priced accurately, and QuantLib's fit is costed
    on its own integral taken 6 deviations wide in 400 intervals."""
    kinds = ("flat", "upward", "inverted")
    vasicek, *g2 = ours('calibrate(s.core_Vasicek1FModel("V", 0.03, 0.1, 0.03, 0.5), "flat", [True] + [False] * 3)',
                        *['calibrate(s.core_GTwoExtModel("G2", curve("%s"), 0.05, 0.01, 0.3, 0.01, 0.3), "%s")'
                          % (kind, kind) for kind in kinds])
    assert isinstance(vasicek[0], list), vasicek
    # its speed ends near 0, where QuantLib's Vasicek bond prices are not finite: its fit is the reference
    params, values = vasicek
    assert all(v > 0.5 * h.marketValue() for v, h in zip(values, helpers("flat")))
    theirs = ql.Vasicek(0.03, 0.1, 0.03, 0.5, 0.0)
    assert cost(values, "flat") <= quantlib_cost(
        theirs, lambda h: ql.JamshidianSwaptionEngine(theirs, h), "flat", [False] * 3 + [True]) * (1 + 1e-6)

    for kind, result in zip(kinds, g2):
        assert isinstance(result[0], list), (kind, result)
        theirs = ql.G2(ql.YieldTermStructureHandle(curve(kind)), 0.05, 0.01, 0.3, 0.01, 0.3)
        assert cost(result[1], kind) <= quantlib_cost(
            theirs, lambda h: ql.G2SwaptionEngine(theirs, 3.0, 20), kind,
            priced=lambda h: ql.G2SwaptionEngine(theirs, 6.0, 400)) * 1.01, kind


# a falling negative curve, five diagonal swaptions at normal volatilities of 50 bp, price errors
NEGATIVE = """negative = ql.YieldTermStructureHandle(ql.ZeroCurve([today + ql.Period(n, ql.Years) for n in (0, 1, 5, 30)], \
[-0.02, -0.015, -0.01, -0.005], ql.Actual365Fixed()))
hs = [ql.SwaptionHelper(ql.Period(e, ql.Years), ql.Period(e, ql.Years), ql.QuoteHandle(ql.SimpleQuote(0.005)), \
ql.Euribor6M(negative), ql.Period(1, ql.Years), ql.Thirty360(ql.Thirty360.BondBasis), ql.Actual360(), negative, \
ql.BlackCalibrationHelper.PriceError, ql.nullDouble(), 1.0, ql.Normal) for e in range(1, 6)]
"""
NEGATIVE_G2 = NEGATIVE + """s.core_ModelCalibrator().calibrate_model(s.core_GTwoExtModel("G2", negative.currentLink(), %r, %r, %r, %r, -0.5), \
hs, *arguments())"""


def test_a_start_beyond_floating_point_is_named():
    """A Vasicek or CIR long-term level typed in percent (10 for 10%) puts the model's own bonds below the least
    double within 100 years, where QuantLib's curve of them failed with a bare "negative discount": the refusal
    names the model and its parameters, and a level of 8 still fits, as well as QuantLib's Vasicek from the same
    start. A G2 start where some swaption's critical rate lies beyond floating point names that swaption."""
    vasicek, cir, eight, g2 = ours(
        *['calibrate(s.%s("M", 0.03, 0.1, %r, 0.01), "flat", [True] + [False] * 3, 0)' % case
          for case in [("core_Vasicek1FModel", 10.0), ("core_CIR1FModel", 30.0), ("core_Vasicek1FModel", 8.0)]],
        NEGATIVE_G2 % (0.1, 5.0, 0.2, 0.5))
    assert vasicek == ("RuntimeError", "M's own curve cannot be built at r0 0.03, alpha 0.1, longterm 10 and sigma "
                                       "0.01 (rates are fractions: 10% is 0.1): its discount factor at 84.75 years is "
                                       "0, below floating point")
    assert cir[0] == "RuntimeError" and cir[1].startswith("M's own curve cannot be built at r0 0.03, alpha 0.1, "
                                                          "longterm 30 and sigma 0.01"), cir
    assert isinstance(eight[0], list), eight
    theirs = ql.Vasicek(0.03, 0.1, 8.0, 0.01, 0.0)
    assert cost(eight[1], "flat", 0) <= quantlib_cost(
        theirs, lambda h: ql.JamshidianSwaptionEngine(theirs, h), "flat", [False] * 3 + [True], fixing_days=0) * 1.01
    assert g2 == ("RuntimeError", "G2: helper 4 cannot be priced at [ 0.1; 5; 0.2; 0.5 ]: no root where the function is "
                                  "finite, searched out from [-100, 100]: the search ended at f(-257.673) = "
                                  "9.67167e+188"), g2


def test_a_helper_read_after_a_calibration_failed_names_the_model_the_swaption_and_the_parameters():
    """A failed calibration leaves the model at its start and the helpers on its engines: a helper or its
    swaption read there said only what the engine met ("no root where the function is finite"). Each refusal
    now names the model, the swaption by its exercise and the parameters, with the calibration's own reason
    for the helper it failed on; the calibration names that helper by its number alone. G2 on its integral
    and Black-Karasinski on its tree, whose rates cannot fit a negative curve, each failing at its start; and G2
    from a volatility of 50% at normal volatilities of 50 bp, failing far out, where the fit's own checks price
    the helpers outside the optimiser (its message once read "G2: G2: the swaption exercised on ...")."""
    read = """
def read(f):
    try:
        return f()
    except RuntimeError as error:
        return str(error)
try:
    calibrator.calibrate_model(model, hs, *arguments())
    failed = None
except RuntimeError as error:
    failed = str(error)
failed, [(h.swaption().exercise().date(0).ISO(), read(h.modelValue), read(h.swaption().NPV)) for h in hs]"""
    # (model, code, whether it fails at its start)
    cases = [("G2", NEGATIVE + 'model = s.core_GTwoExtModel("G2", negative.currentLink(), 0.1, 5.0, 0.2, 0.5, -0.5)\n'
                     'calibrator = s.core_ModelCalibrator()' + read, True),
             ("BK", NEGATIVE + 'model = s.core_BK1FModel("BK", negative.currentLink(), free(0.1), free(0.2))\n'
                     'calibrator = s.core_ModelCalibrator(50)' + read, True),
             ("G2", 'flat = ql.YieldTermStructureHandle(curve("flat"))\n'
                    'hs = [ql.SwaptionHelper(ql.Period(e, ql.Years), ql.Period(10 - e, ql.Years), '
                    'ql.QuoteHandle(ql.SimpleQuote(0.5)), ql.Euribor6M(flat), ql.Period(1, ql.Years), '
                    'ql.Thirty360(ql.Thirty360.BondBasis), ql.Actual360(), flat, '
                    'ql.BlackCalibrationHelper.RelativePriceError, ql.nullDouble(), 1.0, ql.Normal) for e in range(1, 6)]\n'
                    'model = s.core_GTwoExtModel("G2", curve("flat"), 0.05, 0.01, 0.3, 0.01, 0.3)\n'
                    'calibrator = s.core_ModelCalibrator()' + read, False)]
    for (name, _, at_start), result in zip(cases, ours(*[code for _, code, _ in cases])):
        failed, reads = result
        found = re.fullmatch(re.escape(name) + r": helper (\d) cannot be priced at (\[[^]]*\]): (.*)", failed or "")
        assert found, (name, failed)
        number, params, reason = int(found.group(1)), found.group(2), found.group(3)
        assert name + ":" not in reason, failed
        if not at_start:
            # failed far from the start, which the model keeps and prices
            assert all(not isinstance(got, str) for _, value, npv in reads for got in (value, npv)), reads
            continue
        refused = [i for i, (_, value, npv) in enumerate(reads, 1) if isinstance(value, str) or isinstance(npv, str)]
        assert number in refused, (name, reads)
        for i, (exercise, value, npv) in enumerate(reads, 1):
            for got in (value, npv):
                if isinstance(got, str):
                    named = "%s: the swaption exercised on %s cannot be priced at %s: " % (name, exercise, params)
                    assert got.startswith(named) and (i != number or got == named + reason), (name, i, got)
                else:
                    assert math.isfinite(got), (name, i, got)


def test_a_calibration_that_fails_names_its_model():
    """The fit's own refusals name a helper, a point or a cost; a caller calibrating several models would not
    know whose: each names the model first. Hull-White with its volatility held at 3e-5, implied-volatility
    errors: every swaption's implied volatility is at QuantLib's floor at any speed. G2 with its first
    factor's volatility held at 50%: no second factor prices the swaptions below pricing nothing."""
    market = '("flat", 0.2, ql.BlackCalibrationHelper.%s)'
    hw, g2 = ours('calibrate_five(s.core_HullWhite1FModel("HW", curve("flat"), free(0.05), free(3e-5)), %s, '
                  '[False, True])' % (market % "ImpliedVolError"),
                  'calibrate_five(s.core_GTwoExtModel("G2", curve("flat"), 0.05, 0.5, 0.1, 0.01, 0.0), %s, '
                  '[True, True, True, False])' % (market % "PriceError"))
    assert hw == ("RuntimeError", "HW: no fit: every helper's error is at a clip (a model price of 0, or an implied "
                                  "volatility at QuantLib's floor or cap) at [ 0.05; 3e-05 ], and no point with one "
                                  "parameter 1 to 6 decades away lowers the cost"), hw
    assert g2[0] == "RuntimeError" and g2[1].startswith("G2: no fit: the cost ") and (
        "is no lower than that of pricing every helper at 0 or at its volatility cap" in g2[1]), g2


def test_a_start_where_every_volatility_is_clipped_is_left_or_named():
    """Hull-White, implied-volatility errors: from a volatility of 3e-5 every swaption's implied volatility
    is at QuantLib's floor (0.1%), from 2.0 at its cap (1000%), so the cost is flat and an optimiser hands
    the start back. Ours leaves the plateau and fits as QuantLib's Hull-White does from a volatility of
    1e-4, pricing as QuantLib's Jamshidian engine; with both parameters held it is refused saying why."""
    market = ("flat", 0.2, ql.BlackCalibrationHelper.ImpliedVolError)
    starts = [(0.05, 3e-5), (0.05, 2.0)]
    *fits, held = ours(*['calibrate_five(s.core_HullWhite1FModel("HW", curve("flat"), free(%r), free(%r)), %r)'
                         % (a, sigma, market) for a, sigma in starts],
                       'calibrate_five(s.core_HullWhite1FModel("HW", curve("flat"), free(0.05), free(3e-5)), %r, '
                       '[True, True])' % (market,))
    theirs = ql.HullWhite(ql.YieldTermStructureHandle(curve("flat")), 0.05, 1e-4)
    hs = five(*market, engine=lambda h: ql.JamshidianSwaptionEngine(theirs))
    theirs.calibrate(hs, *arguments())
    their_cost = sum(h.calibrationError() ** 2 for h in hs)
    assert their_cost < 1e-5
    for start, result in zip(starts, fits):
        assert isinstance(result[0], list), (start, result)
        (a, sigma), values, fit_cost = result
        assert (a, sigma) != start
        check = ql.HullWhite(ql.YieldTermStructureHandle(curve("flat")), a, sigma)
        assert values == pytest.approx([h.modelValue() for h in five(
            *market, engine=lambda h: ql.JamshidianSwaptionEngine(check))], rel=1e-6), start
        assert fit_cost <= their_cost * 1.01, start
    # with both held nothing is left to calibrate, refused before any pricing
    assert held == ("RuntimeError", "every parameter of HW is fixed: nothing is left to calibrate"), held


def test_a_fit_no_better_than_pricing_nothing_is_not_returned():
    """Vasicek (r0 held) on a falling curve, normal volatilities, price errors: from each start every
    swaption (a receiver) prices below 1e-10 of its market value, and one parameter a decade away prices them
    at 4e-10 to 3e-5 of theirs, where the optimiser finds no slope: a cost within 1e-5 of pricing nothing. Each
    calibration ends at QuantLib's Vasicek fit from a start that prices them (r0 0.033, speed 0.1, level
    0.01, volatility 0.005), well below the cost of pricing nothing, and prices as QuantLib's Vasicek (the
    swaps start at their exercise, where its Jamshidian is exact)."""
    market = ("falling", 0.006, ql.BlackCalibrationHelper.PriceError, ql.Normal)
    starts = [(0.033, 0.1, 0.0162, 5e-4), (0.033, 0.0344, 0.03, 2e-4), (0.033, 0.1, 0.03, 2e-4),
              (0.033, 0.0344, 0.05, 2e-4)]
    results = ours(*['calibrate_five(s.core_Vasicek1FModel("V", *%r), %r, [True] + [False] * 3, 0)'
                     % (start, market) for start in starts])
    theirs = ql.Vasicek(0.033, 0.1, 0.01, 0.005, 0.0)
    hs = five(*market, engine=lambda h: ql.JamshidianSwaptionEngine(theirs, h), fixing_days=0)
    theirs.calibrate(hs, *arguments(), ql.NoConstraint(), [], [False, False, False, True])
    their_cost = sum(h.calibrationError() ** 2 for h in hs)
    nothing = sum(h.marketValue() ** 2 for h in hs)
    assert their_cost < 0.01 * nothing
    for start, result in zip(starts, results):
        assert isinstance(result[0], list), (start, result)
        params, values, fit_cost = result
        assert fit_cost <= their_cost * 1.01, start
        check = ql.Vasicek(*params, 0.0)
        assert values == pytest.approx([h.modelValue() for h in five(
            *market, engine=lambda h: ql.JamshidianSwaptionEngine(check, h), fixing_days=0)], rel=1e-6), start


def one_factor_value(helper, kind, a, sigma):
    """Jamshidian's value on QuantLib's Hull-White (a, sigma) of the two-factor integral's swaption: paid
    from the swap's start T, coupons over the curve's year fractions between payments."""
    today_curve = curve(kind)
    swap = helper.underlyingSwap()
    day_counter = today_curve.dayCounter()
    time = lambda d: day_counter.yearFraction(today, d)
    start = time(swap.startDate())
    pays = [time(c.date()) for c in swap.fixedLeg()]
    coupons = [swap.fixedRate() * (t - u) for t, u in zip(pays, [start] + pays[:-1])]
    coupons[-1] += 1.0
    hw = ql.HullWhite(ql.YieldTermStructureHandle(today_curve), a, sigma)
    level = lambda r: sum(c * hw.discountBond(start, t, r) for c, t in zip(coupons, pays)) - 1.0
    low, high = -1.0, 1.0
    while level(low) < 0.0:
        low *= 2.0
    while level(high) > 0.0:
        high *= 2.0
    for _ in range(200):
        middle = 0.5 * (low + high)
        low, high = (middle, high) if level(middle) > 0.0 else (low, middle)
    spread = sigma * math.sqrt((1.0 - math.exp(-2.0 * a * start)) / (2.0 * a))
    payer = swap.type() == ql.Swap.Payer
    value = 0.0
    for c, t in zip(coupons, pays):
        strike = hw.discountBond(start, t, 0.5 * (low + high))
        deviation = spread * (1.0 - math.exp(-a * (t - start))) / a
        value += c * ql.blackFormula(ql.Option.Put if payer else ql.Option.Call,
                                     strike * today_curve.discount(start), today_curve.discount(t), deviation)
    return value


def test_a_two_factor_fit_is_priced_accurately():
    """G2 from (0.05, 0.01, 0.3, 0.01, rho 0.3): the fits end with eta about 1e-10, Hull-White (a, sigma)
    with a y that moves nothing, where the integral over 3 deviations of x in 20 intervals misses up to 2.2%
    of a swaption's market value. Each returned fit prices every helper within 1% of its market value of
    Jamshidian's exact value on QuantLib's Hull-White (QuantLib's integral 6 deviations wide in 400
    intervals where eta does not vanish). A large volatility on a falling curve (normal volatilities,
    relative errors) is held to the same, and so is the fit from sigma 1: the optimiser ends at sigma 2.7
    and eta 3, where the two-factor formula's integrand over x overflows (QuantLib's engine fails from that
    start), but the accurate pricing, integrated across the exercise boundary, values it and the fit goes on
    from there to Hull-White (a 2.5e-6, sigma 0.0053, eta 4e-9)."""
    cases = [("flat", (0.05, 0.01, 0.3, 0.01), 0.3), ("upward", (0.05, 0.01, 0.3, 0.01), 0.3),
             ("inverted", (0.05, 0.01, 0.3, 0.01), 0.3)]
    results = ours(*['calibrate(s.core_GTwoExtModel("G2", curve("%s"), *%r, %r), "%s")' % (kind, start, rho, kind)
                     for kind, start, rho in cases],
                   'calibrate_five(s.core_GTwoExtModel("G2", curve("falling"), 1.9e-4, 0.85, 3.6e-3, 1.5e-4, -0.45),'
                   ' ("falling", 0.006, ql.BlackCalibrationHelper.RelativePriceError, ql.Normal))',
                   'calibrate(s.core_GTwoExtModel("G2", curve("flat"), 1e-6, 1.0, 2e-6, 0.5, -0.5), "flat")')
    cases += [("falling", None, -0.45), ("flat", (1e-6, 1.0, 2e-6, 0.5), -0.5)]
    for (kind, start, rho), result in zip(cases, results):
        assert isinstance(result[0], list), (kind, result)
        (a, sigma, b, eta), values = result[:2]
        hs = helpers(kind) if start else five(kind, 0.006, ql.BlackCalibrationHelper.RelativePriceError, ql.Normal)
        # a second factor of volatility 1e-7 moves no value by 1e-6 of it at any speed, where QuantLib's integral may
        # find no critical y (a fit's dead factor at b 5871, eta 1.5e-8)
        if eta < 1e-7:
            reference = [one_factor_value(h, kind, a, sigma) for h in hs]
        else:
            g2 = ql.G2(ql.YieldTermStructureHandle(curve(kind)), a, sigma, b, eta, rho)
            for h in hs:
                h.setPricingEngine(ql.G2SwaptionEngine(g2, 6.0, 400))
            reference = [h.modelValue() for h in hs]
        gaps = [abs(v - r) / h.marketValue() for v, r, h in zip(values, reference, hs)]
        assert max(gaps) <= 0.01, (kind, result[0], gaps)


def test_a_two_factor_fit_returns_its_accurate_cost_and_is_a_fixed_point_there():
    """G2 on 25 swaptions 1-5Y into 1-5Y on a humped curve, and on seven co-terminal ones on an upward curve,
    normal volatilities, price errors. The fit was made on the calibrator's integral (3 deviations, 20
    intervals), within 1% of the accurate pricing, and its helpers kept that integral: the cost returned was
    0.11% below the fit's accurate cost, and QuantLib's own calibration on its integral 6 deviations wide in
    400 intervals went on from the fit 0.18% lower. The fit goes on with the accurate pricing, which the
    helpers keep: each value returned is QuantLib's fine one at the fit, and neither a second call nor
    QuantLib's calibration from the fit lowers the cost by 0.1%."""
    cases = [("humped", "FULL", (0.1992, 0.007597, 0.01055, 0.007031), -0.549),
             ("upward", "COTERMINAL", (0.5652, 0.008428, 0.02309, 0.01856), -0.6244)]
    results = ours(*["m = s.core_GTwoExtModel('G2', rates_handle(%r).currentLink(), *%r, %r)\n"
                     "first = calibrate_quoted(m, %r, %s, error=ql.BlackCalibrationHelper.PriceError)\n"
                     "first, calibrate_quoted(m, %r, %s, error=ql.BlackCalibrationHelper.PriceError)[2]"
                     % (kind, start, rho, kind, pairs, kind, pairs) for kind, pairs, start, rho in cases])
    for (kind, pairs, start, rho), result in zip(cases, results):
        assert isinstance(result[0], tuple), (kind, result)
        (params, values, first), again = result
        g2 = ql.G2(rates_handle(kind), *params, rho)
        hs = quoted(kind, globals()[pairs], engine=lambda h: ql.G2SwaptionEngine(g2, 6.0, 400),
                    error=ql.BlackCalibrationHelper.PriceError)
        gaps = [abs(v - h.modelValue()) / h.marketValue() for v, h in zip(values, hs)]
        assert max(gaps) <= 1e-6, (kind, params, gaps)
        fine = sum(h.calibrationError() ** 2 for h in hs)
        assert first == pytest.approx(fine, rel=1e-6), kind
        assert again >= (1 - 1e-3) * first, (kind, first, again)
        g2.calibrate(hs, *arguments(), ql.NoConstraint(), [], [False] * 4 + [True])
        assert sum(h.calibrationError() ** 2 for h in hs) >= (1 - 1e-3) * first, (kind, list(g2.params()))


def test_a_cir_fit_keeps_the_feller_condition_with_its_own_parameters():
    """sigma's bound holds the alpha and longterm a CIR model was built with: from small speeds (r0 held) the
    optimiser drove alpha and longterm towards 0 with sigma near its start, to fits 1e6 to 3e9 times past
    sigma^2 < 2 alpha longterm that core_CIR1FModel refuses. Each fit keeps the condition with its own
    parameters and the model builds from it."""
    starts = [(0.03, 0.01, 0.03, 0.0025), (0.03, 0.01, 0.03, 0.0122), (0.03, 0.1, 0.03, 0.00775)]
    results = ours(*['calibrate(s.core_CIR1FModel("C", *%r), "flat", [True, False, False, False])' % (start,)
                     for start in starts])
    for start, result in zip(starts, results):
        assert isinstance(result[0], list), (start, result)
        (r0, alpha, longterm, sigma), values = result
        assert sigma * sigma < 2.0 * alpha * longterm, (start, result[0])
        assert list(s.core_CIR1FModel("C", r0, alpha, longterm, sigma).params()) == result[0]


# CIR (r0 held) on five co-terminal swaptions, 1x5 to 5x1, at 35% lognormal, swaps starting at their exercise
HIGH_VOLATILITY = '''
def coterminal_at_35():
    handle = ql.YieldTermStructureHandle(curve("flat"))
    return [ql.SwaptionHelper(ql.Period(e, ql.Years), ql.Period(6 - e, ql.Years), ql.QuoteHandle(ql.SimpleQuote(0.35)),
                              euribor(handle, 0), ql.Period(1, ql.Years), ql.Thirty360(ql.Thirty360.BondBasis),
                              ql.Actual360(), handle) for e in range(1, 6)]


def cir_twice(hs, start):
    """the fit, its model values and the costs of a first call and of a second from its fit"""
    model, costs = s.core_CIR1FModel("C", 0.03, *start), []
    for _ in range(2):
        fit = list(s.core_ModelCalibrator().calibrate_model(model, hs, *arguments(), ql.NoConstraint(), [],
                                                            [True, False, False, False]))
        costs.append(sum(h.calibrationError() ** 2 for h in hs))
    return fit, [h.modelValue() for h in hs], costs
'''
exec(HIGH_VOLATILITY)


def cir_fits(market, starts, lowest, above):
    """Our fits (r0 held) from each start on the helpers market gives: each keeps the Feller condition, builds a
    model, prices as the closed form, costs at most 1 + above times the closed form's cost at the lowest point
    (alpha, longterm), on the Feller bound, that an independent search found, and is not lowered by a second call."""
    results = [ast.literal_eval(text) if kind == "ok" else (kind, text)
               for kind, text in outcomes(["cir_twice(%s, %r)" % (market, start) for start in starts],
                                          MARKET + HIGH_VOLATILITY, timeout=1800)]
    hs, flat, (alpha, longterm) = eval(market), curve("flat"), lowest
    on_bound = (0.03, alpha, longterm, (1 - 1e-9) * math.sqrt(2 * alpha * longterm))
    reference = sum((float(cir_swaption(h, flat, *on_bound)) / h.marketValue() - 1.0) ** 2 for h in hs)
    for start, result in zip(starts, results):
        assert isinstance(result[0], list), (start, result)
        fit, values, (first, again) = result
        assert fit[3] * fit[3] < 2.0 * fit[1] * fit[2], (start, fit)
        assert list(s.core_CIR1FModel("C", *fit).params()) == fit
        gaps = [abs(v - float(cir_swaption(h, flat, *fit))) / h.marketValue() for v, h in zip(values, hs)]
        assert max(gaps) <= 1e-5, (start, fit, gaps)
        assert first <= (1 + above) * reference, (start, fit, first, reference)
        assert again >= (1 - 1e-3) * first, (start, first, again)


def test_a_cir_fit_is_not_held_below_its_start_s_feller_bound():
    """sigma's constraint held the alpha and longterm the model was built with, so that no fit passed the start's
    sqrt(2 alpha longterm): on co-terminal swaptions 1x5 to 5x1 at 35%, from (0.0444, 0.01368, 0.0252) the fit
    ended on sigma = 0.03485 at a cost of 0.0298, a second call keeping it, where the market asks for sigma near
    0.077. The Feller bound with the current alpha and longterm is the only one: from each start the fit reaches
    the lowest cost, 8.53e-5 (alpha 0.092692, longterm 0.031951), within 0.1%."""
    cir_fits("coterminal_at_35()", [(0.0444, 0.01368, 0.0252), (0.0927, 0.03195, 0.05), (0.2, 0.03, 0.01)],
             (0.092692, 0.031951), 1e-3)


def test_a_cir_fit_goes_on_along_a_curving_feller_bound():
    """On co-terminal swaptions 1x9 to 9x1 at 35% the fits stopped on the Feller bound at costs of 0.0437, 0.0422
    and 0.0148, where along it the cost falls to 0.0141 (alpha 0.10330, longterm 0.028168): the Gauss-Newton step
    along the bound overshoots where it curves (from the first fit the whole step cost 0.736, its eighth 0.0453,
    its sixteenth 0.0421), and fixed parts of it crawled, ending 0.16% to 0.98% above. Gauss-Newton on alpha and
    longterm with sigma kept on the bound, re-linearised at each step, ends each within 0.1% (0.01% or less)."""
    cir_fits('five("flat", 0.35, ql.BlackCalibrationHelper.RelativePriceError, fixing_days=0)',
             [(0.0444, 0.01368, 0.0252), (0.0927, 0.03195, 0.05), (0.2, 0.03, 0.01)], (0.1032979, 0.0281676), 1e-3)


def test_a_cir_fit_whose_speed_ran_to_hundreds_is_a_fixed_point():
    """CIR (r0 held) from starts of the random-start sweep, humped curve, twelve 1M-1Y swaptions at lognormal
    volatilities: the speed ran to 976 and sigma to 1e-5, where neither moves a price. Of the resets of the two,
    four were tried, sigma's alone among them, which beside that speed price as the fit: the resets of both
    together never were, and the fits stopped at 0.303 (implied-volatility errors) and 6.92 (price errors),
    where QuantLib's CIR from the same starts ends at 0.304 and 6.19 on its tree. A second call, from sigma at
    0.01 or 0.1, reset the speed to 0.1 beside it and came down 29%, into the valley of a small speed and a
    large level (0.2136 and 4.892). Each fit now ends within 1% of that valley's cost, keeps the Feller
    condition with its own parameters and builds a model, and a second call lowers it by less than 0.1%.
    Sweep run 88147, seven co-terminal swaptions, implied-volatility errors: the fit stopped on the Feller
    bound, which curves there, and fixed parts of one step along it crawled, ending at 0.005489 where each
    second call went on 0.2% to 0.4% lower; along the bound the cost falls to 0.005418 (the fit from five
    other starts near it)."""
    level, price, vol = 0.03495901639344263, ql.BlackCalibrationHelper.RelativePriceError, \
        ql.BlackCalibrationHelper.ImpliedVolError
    # error, swaptions, start (alpha, sigma; r0 and longterm at the curve's 1Y rate), the valley's cost
    cases = [(vol, "SHORT", (0.1255582480348234, 0.0010789893377505363), 0.2136),
             (price, "SHORT", (1.1120383696825193, 0.010106446563234178), 4.892),
             (vol, "COTERMINAL", (0.6149677275416705, 0.010767603026540463), 0.005418)]
    twice = ('model = s.core_CIR1FModel("C", %r, %r, %r, %r)\n'
             '[calibrate_quoted(model, "humped", %s, [True] + [False] * 3, %d, normal=False) for _ in "ab"]')
    results = ours(*[twice % (level, alpha, level, sigma, pairs, error) for error, pairs, (alpha, sigma), _ in cases])
    for (error, _, start, valley), result in zip(cases, results):
        assert isinstance(result[0], tuple), (start, result)
        (fit, _, first), (_, _, again) = result
        assert fit[3] * fit[3] < 2.0 * fit[1] * fit[2], (start, fit)
        assert list(s.core_CIR1FModel("C", *fit).params()) == fit
        assert first <= 1.01 * valley, (start, fit, first)
        assert again >= (1 - 1e-3) * first, (start, first, again)


# twelve swaptions, 1M to 1Y into 1, 2 and 5 years, on a flat 1.91% curve, at 19% to 23% lognormal volatility
SHORT_EXPIRIES = '''
def short_expiries(engine=None, fixing_days=2):
    handle = ql.YieldTermStructureHandle(ql.FlatForward(today, 0.0191, ql.Actual365Fixed()))
    index = euribor(handle, fixing_days)
    out = []
    for i, expiry in enumerate((ql.Period(1, ql.Months), ql.Period(3, ql.Months), ql.Period(6, ql.Months),
                                ql.Period(1, ql.Years))):
        for j, length in enumerate((1, 2, 5)):
            h = ql.SwaptionHelper(expiry, ql.Period(length, ql.Years),
                                  ql.QuoteHandle(ql.SimpleQuote(0.19 + 0.01 * ((3 * i + j) % 5))), index,
                                  ql.Period(1, ql.Years), ql.Thirty360(ql.Thirty360.BondBasis), ql.Actual360(), handle)
            if engine is not None:
                h.setPricingEngine(engine(handle))
            out.append(h)
    return out


def calibrate_short(model, fixed, fixing_days=2):
    hs = short_expiries(fixing_days=fixing_days)
    s.core_ModelCalibrator().calibrate_model(model, hs, *arguments(), ql.NoConstraint(), [], fixed)
    return sum(h.calibrationError() ** 2 for h in hs)
'''
exec(SHORT_EXPIRIES)


def test_a_cir_fit_on_the_feller_bound_goes_on_along_it():
    """CIR (r0 held) on the short expiries, swaps starting at their exercise. Levenberg-Marquardt meets the
    Feller bound sigma^2 = 2 alpha longterm, which moves with alpha and longterm, only as refused steps, and
    stopped on it wherever it met it: from three starts the fits cost 0.0537, 0.126 and 0.0676. Along the
    bound, sigma kept on it as alpha and longterm take their Gauss-Newton step, each reaches 0.05354, within
    0.1% of the others, where every swaption prices as the closed form (Jamshidian on CIR's bond options)."""
    starts = [(0.1, 0.03, 0.05), (0.1, 0.1, 0.05), (1.0, 0.03, 0.01)]
    results = ours(*["hs = short_expiries(fixing_days=0)\n"
                     "fit = list(s.core_ModelCalibrator().calibrate_model(s.core_CIR1FModel('C', 0.0191, *%r), hs, "
                     "*arguments(), ql.NoConstraint(), [], [True, False, False, False]))\n"
                     "fit, [h.modelValue() for h in hs], sum(h.calibrationError() ** 2 for h in hs)" % (start,)
                     for start in starts])
    assert all(isinstance(r[0], list) for r in results), results
    costs = [cost for _, _, cost in results]
    assert max(costs) <= (1 + 1e-3) * min(costs), costs
    fit, values, _ = min(results, key=lambda r: r[2])
    hs = short_expiries(fixing_days=0)
    curve = ql.FlatForward(today, 0.0191, ql.Actual365Fixed())
    gaps = [abs(v - cir_swaption(h, curve, *fit)) / h.marketValue() for v, h in zip(values, hs)]
    assert max(gaps) <= 1e-5, (fit, gaps)


def test_a_speed_near_its_bound_does_not_leave_the_volatility_unfitted():
    """Vasicek from a speed of 1.75e-4 and a volatility of 2.48e-4 (r0 held): the optimiser's steps in the
    speed and the long-term level, which barely move the prices, cross their bound at 0 and are refused, and
    it crept to a speed of 4e-8 with sigma at its start, at a cost of 11.2 where QuantLib's Vasicek from the
    same start ends at 0.043. The fit ends within 1% of QuantLib's cost (the swaps start at their exercise,
    where its Jamshidian is exact)."""
    start = (0.0191, 1.75e-4, 0.0191, 2.48e-4)
    (result,) = ours('calibrate_short(s.core_Vasicek1FModel("V", *%r), [True, False, False, False], 0)' % (start,))
    theirs = ql.Vasicek(*start, 0.0)
    hs = short_expiries(lambda h: ql.JamshidianSwaptionEngine(theirs, h), 0)
    theirs.calibrate(hs, *arguments(), ql.NoConstraint(), [], [False, False, False, True])
    assert result <= 1.01 * sum(h.calibrationError() ** 2 for h in hs)



# normal (or lognormal) volatilities on curves of several shapes, implied-volatility errors
QUOTED = '''
RATES = {"negative": [-0.006, -0.005, -0.003, 0.0, 0.004, 0.008], "humped": [0.02, 0.035, 0.042, 0.038, 0.032, 0.03],
         "inverted": [0.05, 0.045, 0.04, 0.033, 0.03, 0.028], "upward": [0.02, 0.025, 0.032, 0.041, 0.048, 0.052]}
DIAGONAL = [(ql.Period(e, ql.Years), e) for e in range(1, 6)]
COTERMINAL = [(ql.Period(e, ql.Years), 10 - e) for e in (1, 2, 3, 4, 5, 7, 9)]
SHORT = [(ql.Period(*p), n) for p in ((1, ql.Months), (3, ql.Months), (6, ql.Months), (1, ql.Years)) for n in (1, 2, 5)]
FULL = [(ql.Period(e, ql.Years), n) for e in range(1, 6) for n in range(1, 6)]


def rates_handle(kind):
    if kind == "flat":
        return ql.YieldTermStructureHandle(ql.FlatForward(today, 0.03, ql.Actual365Fixed()))
    dates = [today + ql.Period(years, ql.Years) for years in (0, 1, 2, 5, 10, 30)]
    return ql.YieldTermStructureHandle(ql.ZeroCurve(dates, RATES[kind], ql.Actual365Fixed()))


def quoted(kind, pairs, engine=None, error=ql.BlackCalibrationHelper.ImpliedVolError, fixing_days=2, normal=True):
    """normal volatilities of 0.6% to 0.9%, or lognormal ones of 19% to 23%"""
    handle = rates_handle(kind)
    index = euribor(handle, fixing_days)
    out = []
    for i, (expiry, length) in enumerate(pairs):
        step = ((3 * i) % 5) / 4
        h = ql.SwaptionHelper(expiry, ql.Period(length, ql.Years),
                              ql.QuoteHandle(ql.SimpleQuote(0.006 + 0.003 * step if normal else 0.19 + 0.04 * step)),
                              index, ql.Period(1, ql.Years), ql.Thirty360(ql.Thirty360.BondBasis), ql.Actual360(),
                              handle, error, ql.nullDouble(), 1.0, ql.Normal if normal else ql.ShiftedLognormal)
        if engine is not None:
            h.setPricingEngine(engine(handle))
        out.append(h)
    return out


def calibrate_quoted(model, kind, pairs, fixed=(), error=ql.BlackCalibrationHelper.ImpliedVolError, fixing_days=2,
                     normal=True):
    hs = quoted(kind, pairs, error=error, fixing_days=fixing_days, normal=normal)
    result = s.core_ModelCalibrator().calibrate_model(model, hs, *arguments(), ql.NoConstraint(), [], list(fixed))
    return list(result), [h.modelValue() for h in hs], sum(h.calibrationError() ** 2 for h in hs)
'''
exec(QUOTED)


def test_a_fit_is_stationary_in_each_parameter():
    """Levenberg-Marquardt stops where a parameter of little effect (a speed near 0, G2's second speed)
    takes its steps, which go nowhere, while the volatility keeps its start. Vasicek from (a 0.154, sigma
    1.69e-4; r0 held) on a negative curve stopped at a cost of 8.5e-5 with sigma at its start, where
    QuantLib's Vasicek ends at 3.3e-5; G2 from (a 0.0045, sigma 0.1, b 3e-5, eta 2e-4, rho -0.589), normal
    volatilities of 1M-1Y swaptions on a humped curve, stopped at its start's cost of 0.11, 170 times that of
    pricing nothing, and failed, where QuantLib's G2 ends at 1.7e-5. Vasicek from (a 3.1e-4, sigma 0.0033) on
    an inverted curve starts within 0.1% of the cost of pricing nothing (every swaption's implied volatility
    near a clip, but not all at one), where no parameter a decade away does better: it failed without
    trying the optimiser, which QuantLib's takes to 1e-5. Each fit now ends within 1% of
    QuantLib's cost from the same start; Vasicek's values are QuantLib's at its parameters (QuantLib's G2
    engine cannot price the G2 fit, a second speed of 22: its critical rate is not bracketed in [-1, 1]; the
    calibration's own end checks that fit against the accurate integral). Vasicek's swaps start at their
    exercise, where QuantLib's Jamshidian is exact."""
    vasicek = (lambda p, kind: ql.Vasicek(*p, 0.0), lambda m: lambda h: ql.JamshidianSwaptionEngine(m, h),
               [False, False, False, True], 0)
    g2 = (lambda p, kind: ql.G2(rates_handle(kind), *p), lambda m: lambda h: ql.G2SwaptionEngine(m, 3.0, 20),
          [False] * 4 + [True], 2)
    cases = [("negative", "DIAGONAL", "Vasicek1FModel", (0.005, 0.1542673102317565, 0.005, 1.6909783525822212e-4),
              [True, False, False, False], vasicek),
             ("humped", "SHORT", "GTwoExtModel", (0.004493705338327382, 0.09996129128402298,
                                                  2.9975145105629698e-05, 0.0002003332075355945, -0.5890389156659752),
              [], g2),
             ("inverted", "COTERMINAL", "Vasicek1FModel", (0.04501366120218575, 3.105009396642223e-4,
                                                           0.04501366120218575, 0.003341604074520187),
              [True, False, False, False], vasicek)]
    # G2 takes the curve it is fitted to
    results = ours(*['calibrate_quoted(s.core_%s("M", %s*%r), "%s", %s, %r, fixing_days=%d)' % (
        name, "" if name == "Vasicek1FModel" else 'rates_handle("%s").currentLink(), ' % kind, start, kind, pairs,
        fixed, days) for kind, pairs, name, start, fixed, (_, _, _, days) in cases])
    for (kind, pairs, name, start, fixed, (model, engine, their_fixed, days)), result in zip(cases, results):
        assert isinstance(result[0], list), (kind, result)
        params, values, our_cost = result
        theirs = model(start, kind)
        hs = quoted(kind, globals()[pairs], engine(theirs), fixing_days=days)
        theirs.calibrate(hs, *arguments(), ql.NoConstraint(), [], their_fixed)
        assert our_cost <= 1.01 * sum(h.calibrationError() ** 2 for h in hs), (kind, params)
        if name == "Vasicek1FModel":
            reference = [h.modelValue() for h in quoted(kind, globals()[pairs], engine(model(params, kind)),
                                                              fixing_days=days)]
            assert values == pytest.approx(reference, rel=1e-6), (kind, params)


def test_a_fit_goes_on_along_the_drift_where_only_speed_times_level_matters():
    """Vasicek from a speed of 8.78e-5 and a volatility of 0.565 (r0 held), seven co-terminal swaptions at
    normal volatilities, price errors: at small speeds the drift is about alpha x longterm, and Levenberg-
    Marquardt crawled along that curved valley until its evaluations ran out, at 1.90 on a humped curve and
    1.92 on an inverted one, where QuantLib's Vasicek from the same start ends at 0.988 and 1.10. Each fit
    now ends within 1% of QuantLib's cost; its values are Jamshidian's at its parameters, exact at small
    speeds. The swaps start at their exercise, where QuantLib's Jamshidian is exact."""
    start = (8.78e-5, 0.035, 0.565)
    error = ql.BlackCalibrationHelper.RelativePriceError
    kinds = ("humped", "inverted")
    r0 = {kind: rates_handle(kind).zeroRate(0.01, ql.Continuous).rate() for kind in kinds}
    results = ours(*['calibrate_quoted(s.core_Vasicek1FModel("V", %r, *%r), "%s", COTERMINAL, %r, %r, 0)'
                     % (r0[kind], start, kind, [True, False, False, False], error) for kind in kinds])
    for kind, result in zip(kinds, results):
        assert isinstance(result[0], list), (kind, result)
        params, values, our_cost = result
        theirs = ql.Vasicek(r0[kind], *start, 0.0)
        hs = quoted(kind, COTERMINAL, lambda h: ql.JamshidianSwaptionEngine(theirs, h), error, 0)
        theirs.calibrate(hs, *arguments(), ql.NoConstraint(), [], [False, False, False, True])
        assert our_cost <= 1.01 * sum(h.calibrationError() ** 2 for h in hs), (kind, params)
        curve = rates_handle(kind).currentLink()
        reference = [vasicek_swaption(h, curve, *params)
                     for h in quoted(kind, COTERMINAL, error=error, fixing_days=0)]
        # ours solves for the critical rate to 1e-8
        assert values == pytest.approx(reference, rel=1e-6), (kind, params)


def test_a_fit_climbs_back_from_a_parameter_run_to_zero():
    """A positive parameter run to 0 where it moves no price gives the optimiser no slope back, its steps
    scaled by its size; swaps start two days after their exercise, implied-volatility errors. Vasicek from
    (a 3.1e-4, longterm 0.045, sigma 0.0033; r0 held), inverted curve, seven co-terminal swaptions at normal
    volatilities: the speed ran to 4e-28, where the drift alpha (longterm - r) and the level's every effect
    vanish, and the fit stopped at 2.7e-5 with the level at its start; QuantLib's fit is 1.0e-5. Vasicek from
    (a 2.3e-4, sigma 2.4e-4), humped curve, twelve 1M-1Y swaptions at lognormal volatilities: sigma ran to
    1.8e-8, where every swaption is worth its intrinsic value, at 0.300; QuantLib's fit is 0.293. G2 from
    (a 0.75, sigma 2e-4, b 1.2e-5, eta 0.052, rho -0.887), upward curve, five diagonal swaptions at
    lognormal volatilities: b ran to 1e-9 at 4.84e-4; QuantLib's fit is 4.28e-4, and ours with the factors'
    roles swapped 4.30e-4. Each fit now ends within 1% of QuantLib's cost from the same start, Vasicek's
    costed by Jamshidian's exact value (QuantLib's values these swaps as if they started at the exercise),
    and its values are that value at its parameters."""
    vasicek = (lambda p, kind: ql.Vasicek(*p, 0.0), lambda m: lambda h: ql.JamshidianSwaptionEngine(m, h),
               [False, False, False, True])
    g2 = (lambda p, kind: ql.G2(rates_handle(kind), *p), lambda m: lambda h: ql.G2SwaptionEngine(m, 3.0, 20),
          [False] * 4 + [True])
    cases = [("inverted", "COTERMINAL", True, "Vasicek1FModel",
              (0.04501366120218575, 3.105009396642223e-4, 0.04501366120218575, 0.003341604074520187),
              [True, False, False, False], vasicek),
             ("humped", "SHORT", False, "Vasicek1FModel",
              (0.03495901639344263, 2.252971658452085e-4, 0.03495901639344263, 2.361743507274613e-4),
              [True, False, False, False], vasicek),
             ("upward", "DIAGONAL", False, "GTwoExtModel",
              (0.7547888231028812, 2.0133743665499507e-4, 1.2290637417335984e-05, 0.05242499302434592,
               -0.8868416519105052), [], g2)]
    results = ours(*['calibrate_quoted(s.core_%s("M", %s*%r), "%s", %s, %r, normal=%r)' % (
        name, "" if name == "Vasicek1FModel" else 'rates_handle("%s").currentLink(), ' % kind, start, kind, pairs,
        fixed, normal) for kind, pairs, normal, name, start, fixed, _ in cases])
    for (kind, pairs, normal, name, start, fixed, (model, engine, their_fixed)), result in zip(cases, results):
        assert isinstance(result[0], list), (kind, result)
        params, values, our_cost = result
        theirs = model(start, kind)
        hs = quoted(kind, globals()[pairs], engine(theirs), normal=normal)
        theirs.calibrate(hs, *arguments(), ql.NoConstraint(), [], their_fixed)
        their_cost = sum(h.calibrationError() ** 2 for h in hs)
        if name == "Vasicek1FModel":
            curve = rates_handle(kind).currentLink()
            exact = quoted(kind, globals()[pairs], normal=normal)
            fitted = list(theirs.params())[:3]
            their_cost = sum(helper_error(h, vasicek_swaption(h, curve, start[0], *fitted), True, normal) ** 2
                             for h in exact)
            # ours solves for the critical rate to 1e-8
            assert values == pytest.approx([vasicek_swaption(h, curve, *params) for h in exact], rel=1e-6), (
                kind, params)
        assert our_cost <= 1.01 * their_cost, (kind, params)


def test_a_fit_comes_back_from_a_parameter_run_to_hundreds():
    """A speed run to hundreds, where halving it moves no error by 0.1%, leaves the optimiser as little slope
    as one run to 0; swaps start two days after their exercise. Vasicek from (a 0.88, sigma 0.0014; r0 held),
    upward curve, 25 swaptions 1-5Y into 1-5Y at lognormal volatilities, implied-volatility errors: the speed
    ran to 2320 and the fit stopped at 0.209. QuantLib's Vasicek fails from that start (its Jamshidian's
    critical rate is not bracketed at a trial point); from sigma 0.1 it ends at 0.0230, costed by Jamshidian's
    exact value. CIR from (alpha 0.90, sigma 0.0032; r0 held), upward curve, twelve 1M-1Y swaptions at normal
    volatilities, relative price errors: alpha ran to 973 at 8.52, where QuantLib's CIR from that start ends on
    a tree of 200 steps (883 on its 50); our calibration from its 50-step fit ends at 2.31. Each fit now ends
    within 1% of that reference, and a second call from it lowers its cost by less than 0.1%."""
    level = 0.024986338797814246
    vasicek = (level, 0.8795984805005838, level, 0.0013780522572320476)
    cir = (level, 0.8965482945324356, level, 0.0032485343054589923)
    held = [True, False, False, False]
    price = ql.BlackCalibrationHelper.RelativePriceError
    theirs = ql.Vasicek(*vasicek[:3], 0.1, 0.0)
    theirs.calibrate(quoted("upward", FULL, lambda h: ql.JamshidianSwaptionEngine(theirs, h), normal=False),
                     *arguments(), ql.NoConstraint(), [], [False, False, False, True])
    exact = quoted("upward", FULL, normal=False)
    curve = rates_handle("upward").currentLink()
    vasicek_reference = sum(helper_error(h, vasicek_swaption(h, curve, level, *list(theirs.params())[:3]), True,
                                         False) ** 2 for h in exact)
    # QuantLib's CIR takes (r0, longterm, alpha, sigma) and fits (longterm, alpha, sigma, r0)
    their_cir = ql.CoxIngersollRoss(cir[0], cir[2], cir[1], cir[3])
    # its lattice on one thread, as ours: OpenMP's threads wait for each other on busy cores
    with one_thread():
        their_cir.calibrate(quoted("upward", SHORT, lambda h: ql.TreeSwaptionEngine(their_cir, 50, h), price),
                            *arguments(), ql.NoConstraint(), [], [False, False, False, True])
    longterm, alpha, sigma, r0 = their_cir.params()
    twice = 'model = s.core_%s("M", *%r)\n[calibrate_quoted(model, "upward", %s, %r, %r, normal=%r)[2] for _ in "ab"]'
    cases = [twice % ("Vasicek1FModel", vasicek, "FULL", held, ql.BlackCalibrationHelper.ImpliedVolError, False),
             twice % ("CIR1FModel", cir, "SHORT", held, price, True)]
    *results, (from_theirs, _) = ours(*cases, twice % ("CIR1FModel", (r0, alpha, longterm, sigma), "SHORT", held,
                                                       price, True))
    for case, reference, result in zip(cases, (vasicek_reference, from_theirs), results):
        assert isinstance(result[0], float), (case, result)
        first, again = result
        assert first <= 1.01 * reference, (case, first, reference)
        assert again >= (1 - 1e-3) * first, (case, first, again)



def test_a_fit_from_a_random_start_reaches_the_reference_and_stays_there():
    """Starts from the random-start sweep, r0 held, where the optimiser's end needs a restart that no pricing
    ranks. Vasicek from (a 0.0039, sigma 0.148), flat curve, 25 lognormal swaptions, price errors: the speed
    ran to 3e-16 and the level to 1e15 along their product, at a cost of 9.76 (a first fit at 0.0995 before
    that, which a second call took to 0.0867). Vasicek from (a 7.9e-4, sigma 0.96), inverted curve, 25 normal
    swaptions: the start prices them at 1e67 times their value, and the fit priced 24 of them at 0 (23.99).
    Vasicek from (a 1.45, sigma 9.9e-4), upward curve, twelve 1M-1Y swaptions, implied-volatility errors: the
    speed ran to 984 and sigma to 5e-7, neither moving a price, and a refit of either alone stayed at 0.355.
    G2 from (2.6e-5, 0.0011, 3.9e-4, 0.0033, rho -0.68), humped curve, five diagonal normal swaptions, price
    errors: its second speed on its bound at 0, Levenberg-Marquardt stopped at 0.069, a second call going on
    to 0.057. Hull-White from (a 1.1e-5, sigma 0.35), upward curve, seven co-terminal lognormal swaptions,
    price errors: the fit settled at a speed of 0.184 (0.0643), stationary, where the valley of a speed near 0
    towards its start reaches 0.0614. Two starts that cost more than pricing every swaption at nothing, whose
    own fit lands in a valley above QuantLib's from the same start, where the start moved by a decade in any
    parameter reaches it: Vasicek from (a 2.01, sigma 0.0233), upward curve, twelve 1M-1Y lognormal
    swaptions, price errors, ended at 1.32 where QuantLib's fit costs 1.03; G2 from (a 0.105, sigma 0.00125,
    b 9.9e-4, eta 0.0709, rho -0.852), inverted curve, the same swaptions, implied-volatility errors, ended
    with a factor of speed 114 at 0.00408 where QuantLib's fit costs 0.00347. Vasicek from (a 1.76, sigma
    0.0056), r0 and level at 0.5%, negative curve, five diagonal normal swaptions, implied-volatility errors:
    the first round ran the speed to 18.6 and the level to 0, and the fit settled at 2.35e-5 with the speed at
    14.5, where the fit with the speed back at 1.76 is already lower and leads to QuantLib's valley of a speed
    of 0.07 (3.68e-6). Each reference is QuantLib's
    calibration from the fit's neighbourhood (its values to two digits; Hull-White's and the last two from
    the start), costed by Jamshidian's exact value (Vasicek, Hull-White), QuantLib's G2 engine, or the G2
    reference in 120-digit decimals (the last); each fit ends within 1% of it, and a second call from the
    fit lowers its cost by less than 0.1%."""
    price, vol = ql.BlackCalibrationHelper.RelativePriceError, ql.BlackCalibrationHelper.ImpliedVolError
    level = {kind: max(rates_handle(kind).currentLink().zeroRate(1.0, ql.Continuous).rate(), 0.005)
             for kind in ("flat", "inverted", "upward", "negative")}
    # Vasicek: curve, swaptions, normal, error, start (a, sigma), QuantLib's start (a, level, sigma)
    vasicek = [("flat", "FULL", False, price, (0.003906659680577591, 0.14793188378281533), (0.036, 0.019, 0.0051)),
               ("inverted", "FULL", True, price, (7.892476823473221e-4, 0.9597399283626065), (0.3, 0.018, 0.0091)),
               ("upward", "SHORT", False, vol, (1.4498082612518803, 9.923813527105009e-4), (0.65, 0.048, 0.023)),
               ("upward", "SHORT", False, price, (2.0128322510972407, 0.023319147997508626),
                (2.0128322510972407, level["upward"], 0.023319147997508626)),
               ("negative", "DIAGONAL", True, vol, (1.7560724341434557, 0.005603474965253262), (0.07, 0.038, 0.016))]
    # the second call from the first's fit
    twice = 'model = %s\n[calibrate_quoted(model, "%s", %s, %r, %r, normal=%r)[2] for _ in "ab"]'
    cases = [twice % ('s.core_Vasicek1FModel("V", %r, %r, %r, %r)' % (level[kind], a, level[kind], sigma), kind,
                      pairs, [True, False, False, False], error, normal)
             for kind, pairs, normal, error, (a, sigma), _ in vasicek]
    references = []
    for kind, pairs, normal, error, _, near in vasicek:
        theirs = ql.Vasicek(level[kind], *near, 0.0)
        theirs.calibrate(quoted(kind, globals()[pairs], lambda h: ql.JamshidianSwaptionEngine(theirs, h), error,
                                normal=normal), *arguments(), ql.NoConstraint(), [], [False, False, False, True])
        curve = rates_handle(kind).currentLink()
        references.append(sum(helper_error(h, vasicek_swaption(h, curve, level[kind], *list(theirs.params())[:3]),
                                           error == vol, normal) ** 2
                              for h in quoted(kind, globals()[pairs], error=error, normal=normal)))
    rho = -0.6846970170983937
    cases.append(twice % ('s.core_GTwoExtModel("G2", rates_handle("humped").currentLink(), 2.5529581276155518e-05, '
                          '0.001110914944906228, 3.880084629165836e-4, 0.003274415599552936, %r)' % rho, "humped",
                          "DIAGONAL", [], price, True))
    theirs = ql.G2(rates_handle("humped"), 1.6, 0.014, 0.01, 0.0077, rho)
    hs = quoted("humped", DIAGONAL, lambda h: ql.G2SwaptionEngine(theirs, 3.0, 20), price)
    theirs.calibrate(hs, *arguments(), ql.NoConstraint(), [], [False] * 4 + [True])
    references.append(sum(h.calibrationError() ** 2 for h in hs))
    start = (1.1360262017442826e-05, 0.3505513677801081)
    cases.append(twice % ('s.core_HullWhite1FModel("HW", rates_handle("upward").currentLink(), '
                          'ql.ConstantParameter(%r, ql.PositiveConstraint()), '
                          'ql.ConstantParameter(%r, ql.PositiveConstraint()))' % start, "upward", "COTERMINAL", [],
                          price, False))
    theirs = ql.HullWhite(rates_handle("upward"), *start)
    theirs.calibrate(quoted("upward", COTERMINAL, lambda h: ql.JamshidianSwaptionEngine(theirs, h), price,
                            normal=False), *arguments(), ql.NoConstraint())
    curve = rates_handle("upward").currentLink()
    references.append(sum(helper_error(h, hull_white_swaption(h, curve, *list(theirs.params())), False, False) ** 2
                          for h in quoted("upward", COTERMINAL, error=price, normal=False)))
    g2 = (0.10496099723511466, 0.0012480460456328105, 0.000992281722794671, 0.07085586223797202)
    rho = -0.8517734386900856
    cases.append(twice % ('s.core_GTwoExtModel("G2", rates_handle("inverted").currentLink(), *%r, %r)' % (g2, rho),
                          "inverted", "SHORT", [], vol, False))
    theirs = ql.G2(rates_handle("inverted"), *g2, rho)
    theirs.calibrate(quoted("inverted", SHORT, lambda h: ql.G2SwaptionEngine(theirs, 3.0, 20), vol, normal=False),
                     *arguments(), ql.NoConstraint(), [], [False] * 4 + [True])
    curve = rates_handle("inverted").currentLink()
    references.append(sum(helper_error(h, g2_swaption(h, curve, *list(theirs.params())), True, False) ** 2
                          for h in quoted("inverted", SHORT, error=vol, normal=False)))
    for case, reference, result in zip(cases, references, ours(*cases)):
        assert isinstance(result[0], float), (case, result)
        first, again = result
        assert first <= 1.01 * reference, (case, first, reference)
        assert again >= (1 - 1e-3) * first, (case, first, again)

def test_a_fit_the_random_starts_reached_is_a_fixed_point():
    """Fits of the random-start sweep that a second call from them, same helpers and arguments, lowered by
    more than 0.1%. G2 from (a 2.58, sigma 0.507, b 0.945, eta 0.433, rho 0.0334), negative curve, seven
    co-terminal swaptions at normal volatilities, relative price errors: the rounds on the calibrator's
    integral ran out at a cost of 0.356 with b still falling, the refit on the accurate pricing went on to
    (9.76, 4.9e-7, 3e-8, 0.0070) at 0.155 with the first factor vanished, and no refit start was tried
    there; a second call tried sigma at 0.1, and a first factor of a large speed and volatility, 8.2% lower.
    Vasicek (r0 held) from a fit the sweep reported (a 2.785, level 33.2, sigma 22.8), negative curve, twelve
    1M-1Y swaptions at normal volatilities, implied-volatility errors: every round crawled up the valley of
    the three growing together, a thousand evaluations 0.3% lower, until the rounds ran out at 7.8e-5, and a
    second call crawled on 6.6% lower (its fit now 3.1e-5). G2 from (a 0.00795, sigma 0.00474, b 1.85, eta
    0.221, rho -0.923), upward curve, five diagonal swaptions at lognormal volatilities, implied-volatility
    errors: the rounds ended with a at 7e-9, on its bound and vanished, and the fit on its bound crowded the
    last of a's resets out of the four refit starts tried; the refit took a to 6e-25, off the bound, at
    4.91e-4, and a second call tried a at 1, the factors' roles swapped, 13% lower. G2 from (a 0.0735, sigma
    0.00919, b 0.210, eta 0.0185, rho 0.477), the same market as the first: the refit on the accurate pricing
    took a from 4e-4 to 3e-7 (b at 4e-5), 1e-5 lower, and tried no refit start there; a second call reset
    both speeds and went 8.2% lower (a factor of speed 3e7 beside one of 5e-4). G2 from (a 2.00, sigma
    0.0125, b 0.419, eta 0.300, rho -0.0729), inverted curve, 25 swaptions 1-5Y into 1-5Y at lognormal
    volatilities, relative price errors: the first factor died, its speed run to 1,643 and its volatility to
    5e-5, and the resets of both together (speed 1 beside volatility 1e-3, 0.1 beside 0.01, ...) were
    crowded out by the speed's alone, or rose on their short fits; the fit ended with a at 2.3e10, and a
    second call, where both had run to hundreds, reset both to 0.01, 1.2% lower. G2 from (a 0.165, sigma
    0.198, b 0.164, eta 1.3e-4, rho -0.357), inverted curve, five diagonal lognormal swaptions,
    implied-volatility errors: the refit on the accurate pricing took the fit's second speed from 0.121 to
    the ridge where the speeds meet (0.042), whose refit starts neither pricing tried, and a second call went
    7.2% lower. G2 from (a 0.00146, sigma 1.3e-4, b 4.0e-4, eta 4.6e-4, rho 0.141), flat curve, seven
    co-terminal lognormal swaptions, price errors: the refit took b from 1.5e-6 to 0.17 (eta vanished instead),
    and a second call went 5.8% lower. G2 from (a 0.0088, sigma 0.155, b 0.977, eta 0.764, rho 0.871),
    inverted curve, seven co-terminal normal swaptions, price errors: beside b at 1e8, a refit start took
    eta from 0.036 to 0.36 at the same cost, where no refit start was tried, and a second call's own step of
    eta went 9.3% lower. G2 from (a 0.0081, sigma 0.0013, b 5.0e-5, eta 0.443, rho 0.827), inverted curve,
    seven co-terminal lognormal swaptions, implied-volatility errors: the calibrator's fit (eta 2.19, the
    rest vanished) priced every swaption at a clip on the accurate pricing, whose refit went on to eta
    0.0054, its cost 1e-5 of the fit's, the same parameters vanished, where no refit start was tried, and
    a second call went 0.54% lower. Vasicek (r0 held) from (a 1.41, sigma 6.8e-4), negative curve, seven
    co-terminal normal swaptions, price errors: the fit's polish took the speed and sigma from 1.4e5 and 3.85
    to 9.9e7 and 1,259 at the same cost, both vanished there, which no refit start was tried from, and a
    second call's joint reset of both went 10.5% lower. G2 from (a 0.0230, sigma 2.3e-4, b 0.334, eta 0.0028,
    rho -0.246), upward curve, 25 swaptions 1-5Y into 1-5Y at lognormal volatilities, implied-volatility
    errors: the first factor died, its speed at 4.9e9 and its volatility at 4 (which moved no price but was
    no parameter run to hundreds), beside b at 1.2e-17, and the resets of the vanished speeds alike rose on
    their short fits; a second call's own step of the first speed, read off a Jacobian of rounding noise,
    revived the factor (1.04, 0.0058) 8.8% lower. G2 from (a 0.0647, sigma 0.0132, b 1.1e-4, eta 0.0110, rho
    0.643), inverted curve, seven co-terminal normal swaptions, price errors: the first factor died (a 2.17,
    sigma 1.2e-9) at 0.1603; the short fit from its speed and volatility reset to 0.1 ran out of evaluations
    on its way to a speed of 5 and a volatility of 0.12, 0.05% above the fit, and was dropped, where a
    second call's went 0.15% below it and on, off the second speed's bound, to 2.9e7 and 2.7e9, 9.3% lower.
    G2 from (a 1.4e-5, sigma 0.0257, b 1.34, eta 0.0135, rho 0.0156), humped curve, seven co-terminal
    lognormal swaptions, price errors: the second factor died (b 6.1e8, eta 6.1e-9), and the first factor's
    speed and volatility, each fitted alone by its own step, zigzagged down their valley until the rounds
    ran out at 0.1876; a second call zigzagged on 21% lower. Each fit is no worse than QuantLib's from the same start where QuantLib fits (its G2
    costed by its integral 6 deviations wide in 400 intervals, or 3 in 100 where the wide one leaves
    QuantLib's bracket of the critical y, its Vasicek by Jamshidian's exact value: QuantLib's values the swap
    as starting at the exercise; its Vasicek cannot price the Vasicek starts, nor its G2 two of the others),
    and a second call lowers it by less than 0.1%."""
    price, vol = ql.BlackCalibrationHelper.RelativePriceError, ql.BlackCalibrationHelper.ImpliedVolError

    def fine_g2(theirs, kind, pairs, error, normal):
        # QuantLib's formula seeks its critical y in [-1, 1], which a wider integral leaves at some fits: there
        # its fit is costed on its integral 3 deviations wide in 100 intervals
        for width, intervals in ((6.0, 400), (3.0, 100)):
            try:
                hs = quoted(kind, pairs, lambda h: ql.G2SwaptionEngine(theirs, width, intervals), error,
                            normal=normal)
                return sum(h.calibrationError() ** 2 for h in hs)
            except RuntimeError as failure:
                assert "root not bracketed" in str(failure) and width > 3.0, (list(theirs.params()), failure)

    def exact_vasicek(theirs, kind, pairs, error, normal):
        curve = rates_handle(kind).currentLink()
        r0, (a, level, sigma, _) = 0.005, list(theirs.params())
        return sum(helper_error(h, vasicek_swaption(h, curve, r0, a, level, sigma), error == vol, normal) ** 2
                   for h in quoted(kind, pairs, error=error, normal=normal))

    g2 = (lambda p, kind: ql.G2(rates_handle(kind), *p), lambda m: lambda h: ql.G2SwaptionEngine(m, 3.0, 20),
          [False] * 4 + [True], fine_g2)
    vasicek = (lambda p, kind: ql.Vasicek(*p, 0.0), lambda m: lambda h: ql.JamshidianSwaptionEngine(m, h),
               [False] * 3 + [True], exact_vasicek)
    # curve, swaptions, error, normal volatilities, model, start, held, QuantLib's model, engine, held and its
    # fit's cost
    cases = [("negative", "COTERMINAL", price, True, "GTwoExtModel",
              (2.576994909596512, 0.5066977048615098, 0.9447875174760081, 0.433026136426874, 0.03340938329622789),
              [], g2),
             ("negative", "SHORT", vol, True, "Vasicek1FModel", (0.005, 2.785, 33.2, 22.8), [True] + [False] * 3,
              vasicek),
             ("upward", "DIAGONAL", vol, False, "GTwoExtModel",
              (0.007954675516252037, 0.0047433577395517325, 1.8516154325189196, 0.22117145009298458,
               -0.9232522286650642), [], g2),
             ("negative", "COTERMINAL", price, True, "GTwoExtModel",
              (0.07353889481467005, 0.009193695832856936, 0.20957994967472762, 0.018524732970484202,
               0.47725117986414856), [], g2),
             ("inverted", "FULL", price, False, "GTwoExtModel",
              (1.997253391601147, 0.012533778886856225, 0.41929283888980584, 0.3003927506578796,
               -0.07292673601900601), [], g2),
             ("flat", "COTERMINAL", price, False, "GTwoExtModel",
              (0.0014554544037565101, 0.00012553959496325532, 0.0004023748695627437, 0.00045818700343876797,
               0.14122292889615906), [], g2),
             ("inverted", "DIAGONAL", vol, False, "GTwoExtModel",
              (0.16510437659352353, 0.1978828135540602, 0.16400065287378363, 0.00013245895694011792,
               -0.3574578601927084), [], g2),
             ("inverted", "COTERMINAL", price, True, "GTwoExtModel",
              (0.008786081541777863, 0.1547875553793936, 0.9768219658818673, 0.7637616387889404,
               0.8712421763469518), [], g2),
             ("inverted", "COTERMINAL", vol, False, "GTwoExtModel",
              (0.008122295352612241, 0.0013096748913023783, 5.020925382372149e-05, 0.44308411734298886,
               0.8269370113928816), [], g2),
             ("negative", "COTERMINAL", price, True, "Vasicek1FModel",
              (0.005, 1.405799197124198, 0.005, 0.000683807754866297), [True] + [False] * 3, vasicek),
             ("upward", "FULL", vol, False, "GTwoExtModel",
              (0.022986488241189304, 0.0002285652563384864, 0.3344502275754639, 0.002787660127186239,
               -0.24643885650124997), [], g2),
             ("inverted", "COTERMINAL", price, True, "GTwoExtModel",
              (0.06472735433190457, 0.013193966483522362, 0.00011460829491998021, 0.010966120145883532,
               0.6430461454192815), [], g2),
             ("humped", "COTERMINAL", price, False, "GTwoExtModel",
              (1.4401315689248736e-05, 0.025726034596643566, 1.3355103080899167, 0.013511767564984142,
               0.015617722519441601), [], g2)]
    twice = 'model = s.core_%s("M", %s*%r)\n[calibrate_quoted(model, "%s", %s, %r, %d, normal=%r)[2] for _ in "ab"]'
    # G2 takes the curve it is fitted to
    results = ours(*[twice % (name, "" if name == "Vasicek1FModel" else 'rates_handle("%s").currentLink(), ' % kind,
                              start, kind, pairs, fixed, error, normal)
                     for kind, pairs, error, normal, name, start, fixed, _ in cases])
    for (kind, pairs, error, normal, name, start, fixed, (model, engine, their_fixed, costed)), result in \
            zip(cases, results):
        assert isinstance(result[0], float), (kind, name, result)
        first, again = result
        assert again >= (1 - 1e-3) * first, (kind, name, first, again)
        theirs = model(start, kind)
        try:
            theirs.calibrate(quoted(kind, globals()[pairs], engine(theirs), error, normal=normal), *arguments(),
                             ql.NoConstraint(), [], their_fixed)
        except RuntimeError as failure:
            # QuantLib's Vasicek finds no critical rate at the Vasicek start, its G2 no critical y in [-1, 1]
            assert "root not bracketed" in str(failure), (kind, name, failure)
            continue
        assert first <= costed(theirs, kind, globals()[pairs], error, normal), (kind, name, list(theirs.params()))


# a zero curve by its nodes (years, rate), swaptions by (expiry, length in years) at quoted volatilities
NODES = """
def node_curve(nodes):
    dates = [today + ql.Period(int(round(12 * t)), ql.Months) for t, _ in nodes]
    return ql.YieldTermStructureHandle(ql.ZeroCurve(dates, [r for _, r in nodes], ql.Actual365Fixed()))


def twice_on_nodes(model, nodes, pairs, vols, normal, error, fixed, basis=0.0):
    handle = node_curve(nodes)
    # the index forwards on the curve shifted by the basis, the swaptions discount on the curve
    index = ql.Euribor6M(node_curve([(t, r + basis) for t, r in nodes]) if basis else handle)
    hs = [ql.SwaptionHelper(ql.Period(e) if isinstance(e, str) else ql.Period(e, ql.Years), ql.Period(l, ql.Years),
                            ql.QuoteHandle(ql.SimpleQuote(v)), index, ql.Period(1, ql.Years),
                            ql.Thirty360(ql.Thirty360.BondBasis), ql.Actual360(), handle, error, ql.nullDouble(), 1.0,
                            ql.Normal if normal else ql.ShiftedLognormal) for (e, l), v in zip(pairs, vols)]
    costs = []
    for _ in "ab":
        s.core_ModelCalibrator().calibrate_model(model, hs, ql.LevenbergMarquardt(),
                                                 ql.EndCriteria(1000, 100, 1e-8, 1e-8, 1e-8), ql.NoConstraint(), [],
                                                 fixed)
        costs.append(sum(h.calibrationError() ** 2 for h in hs))
    return costs
"""


def test_a_fit_whose_refit_starts_were_cut_short_is_a_fixed_point():
    """Vasicek (r0 held) from (a 0.0145, level 1e-12, sigma 2.63), negative curve, five co-terminal swaptions
    at normal volatilities, price errors: the refit starts' short rounds, counted with the others, used up
    the twenty rounds with starts left, and a second call's speed reset to 1 went 60% lower (a 2.9e5, sigma
    2.6e4); Vasicek from (a 1e-6, level 0.0569, sigma 1.60), flat curve, five diagonal normal swaptions,
    price errors, the same (30% lower). CIR (r0 held) from (alpha 1755, level 0.0245, sigma 0.0024), upward
    curve, five co-terminal lognormal swaptions, implied-volatility errors: its speed and volatility ran to
    hundreds together, and their resets alike at 0.1 and 1 broke the Feller bound and were dropped, where a
    speed of 1 beside a volatility of 0.1 reaches 15% lower, as a second call did from a fit whose
    volatility had not run out. G2 from (a 0.295, sigma 0.0097, b 2.4e5, eta 1e-6, rho -0.277), upward curve,
    25 swaptions 1-5Y into 1-5Y at lognormal volatilities, price errors: with the rounds no longer cut short
    they settled, the second factor dead (b 4e18) and a at 4e-17, and the refit on the accurate pricing tried
    no refit start; a second call's reset of b and eta to 1e-3 beside a at 4e-17 went 2.1% lower (b 0.79).
    G2 from (a 0.538, sigma 0.0178, b 0.0474, eta 0.0161, rho -0.732), inverted curve, five diagonal lognormal
    swaptions, price errors: the rounds crawled to the ridge where the speeds meet (0.1654, 0.1660), whose
    refit starts rose, and the refit on the accurate pricing moved along it by 1e-5 (0.16625, 0.16624); a
    second call's first round from there left the ridge, 42.5% lower (a 0.143, b 0.254). G2 from (a 0.875,
    sigma 0.0093, b 1.61, eta 0.0044, rho 0.481), flat curve, five diagonal normal swaptions, relative price
    errors: each pass's refit on the accurate pricing ended short and the next went on (2.52e-6, 2.42e-6,
    2.35e-6) until the three passes ran out, and a second call went 4.8% lower (b vanished). G2 from (a 0.873,
    sigma 0.0057, b 0.189, eta 0.0082, rho 0.472), negative curve, five diagonal normal swaptions, price
    errors: b vanished at 2.5e-9, whose differences, rounding noise, held the refit on the accurate pricing
    at a 3.9, where a second call's refit from b at 2.5e-17 ran a and sigma off to 6e7 and 1.3e9 down the
    dead factor's valley, 2.2% lower. G2 from (a 4.6e-4, sigma 0.0282, b 0.0278, eta 0.0047, rho -0.0732),
    flat curve, twelve 1M-1Y swaptions into 1-5Y at normal volatilities, relative price errors: the refit with
    the vanished speeds held first ended lower than the refit of all, which had taken a to 6.5e-4 and b to 1e-9,
    and no pass went on from it; a second call went 0.5% lower. Vasicek (r0 held) from (a 0.0089, level 0.0504,
    sigma 0.0081), humped curve, the index forwarding 19 bp below it, 25 swaptions 1-5Y into 1-5Y at lognormal
    volatilities, price errors: the rounds crawled down the drift's valley with sigma at 0.0507, and a second
    call's refit start left it for the valley of sigma at 0.167, 0.8% lower. The markets of three runs of a
    held-out sweep (theirs are not at hand), where random starts and quotes came nearest: Vasicek (r0 held),
    humped curve, the index forwarding 34 bp above it, seven co-terminal lognormal swaptions,
    implied-volatility errors (a second call 0.077% lower); CIR (r0 held), humped curve, twelve 1M-1Y
    lognormal swaptions, implied-volatility errors; G2, negative curve, five diagonal normal swaptions, price
    errors (0.088% lower). Each calibration returns the start of a call of its fit that lowered the cost by
    less than 0.1%, which a second call makes first."""
    vol, price = ql.BlackCalibrationHelper.ImpliedVolError, ql.BlackCalibrationHelper.PriceError
    negative = [(0, -0.006), (2, -0.004), (10, 0.002), (30, 0.006)]
    flat = [(0, 0.03), (30, 0.03)]
    upward = [(0, 0.01), (2, 0.02), (10, 0.035), (30, 0.04)]
    inverted = [(0, 0.05), (1, 0.046), (2, 0.041), (5, 0.034), (10, 0.028), (30, 0.025)]
    negative5 = [(0, -0.005), (1, -0.004), (2, -0.002), (5, 0.001), (10, 0.004), (30, 0.005)]
    humped = [(0, 0.02), (1, 0.035), (2, 0.042), (5, 0.038), (10, 0.032), (30, 0.03)]
    months = [(e, l) for e in ("1M", "3M", "6M", "1Y") for l in (1, 2, 5)]
    coterminal, diagonal = [(i, 6 - i) for i in range(1, 6)], [(i, i) for i in range(1, 6)]
    long_coterminal = [(i, 10 - i) for i in (1, 2, 3, 4, 5, 7, 9)]
    five = [(e, l) for e in range(1, 6) for l in range(1, 6)]
    constant = 's.core_%s("M", *%r)'
    held = [True, False, False, False]
    cases = [(constant % ("Vasicek1FModel", (0.03888770688733954, 0.014471582744239778, 1e-12, 2.633678328692568)),
              negative, coterminal, [0.00861998332051487, 0.005245233694993277, 0.01058350404447021,
                                     0.007702430121856899, 0.006610324644769625], True, price, held),
             (constant % ("Vasicek1FModel", (0.0327230, 1e-06, 0.0569282, 1.59620)), flat, diagonal,
              [0.004763, 0.00954, 0.005826, 0.009067, 0.010739], True, price, held),
             (constant % ("CIR1FModel", (0.036325291533369435, 1754.52944107273, 0.024460025331900666,
                                         0.002437412735086157)),
              upward, coterminal, [0.3737975872140117, 0.2468307259032393, 0.2437516013207348, 0.44630890367866194,
                                   0.4030188740399451], False, vol, held),
             ('s.core_GTwoExtModel("M", node_curve(%r).currentLink(), 0.2947965261946133, 0.009717654238904715, '
              '237370.56896757137, 1e-06, -0.276774008361383)' % upward, upward, five,
              [0.3388273283532178, 0.15478304723586642, 0.3721151698906364, 0.41881483180845436, 0.1673620628945973,
               0.19900889704180907, 0.3278435976002821, 0.15232821888746442, 0.3625972481032721, 0.2186062915234298,
               0.34550582008925446, 0.2048756324893192, 0.3776985802065047, 0.44430187492605255, 0.4163399654144492,
               0.19798797625364759, 0.22953497799864803, 0.16617539551550917, 0.42392679332470584, 0.333272480271345,
               0.4396461988412752, 0.17523181582041225, 0.23041847220643252, 0.2553206934007307, 0.4184791928581675], False,
              price, []),
             ('s.core_GTwoExtModel("M", node_curve(%r).currentLink(), 0.537739988600325, 0.017776306586050162, '
              '0.04737777020447266, 0.016123289308899977, -0.7316347389147814)' % inverted, inverted, diagonal,
              [0.33079, 0.32328, 0.31577, 0.30826, 0.30074], False, price, []),
             ('s.core_GTwoExtModel("M", node_curve(%r).currentLink(), 0.8747260123186039, 0.009269959205178167, '
              '1.614804417260288, 0.00443437028561827, 0.48072392046975676)' % flat, flat, diagonal,
              [0.00855, 0.00843, 0.00831, 0.00819, 0.00808], True, ql.BlackCalibrationHelper.RelativePriceError, []),
             ('s.core_GTwoExtModel("M", node_curve(%r).currentLink(), 0.8734527706659857, 0.005716346412279589, '
              '0.18855584932603958, 0.008211439732748294, 0.4719845185653807)' % negative5, negative5, diagonal,
              [0.00738, 0.00742, 0.0071, 0.00721, 0.00726], True, price, []),
             ('s.core_GTwoExtModel("M", node_curve(%r).currentLink(), 0.00046155986586589743, 0.02817578829622044, '
              '0.0278140013041563, 0.004720862797365081, -0.0732224965973145)' % flat, flat, months,
              [0.0088295948, 0.0097164774, 0.0091040539, 0.0089597238, 0.0083870159, 0.0092626192, 0.0101178468,
               0.0091499329, 0.0098798547, 0.0081618958, 0.0091614632, 0.0081565985], True,
              ql.BlackCalibrationHelper.RelativePriceError, []),
             (constant % ("Vasicek1FModel", (0.0237397540983608, 0.008914423412793505, 0.05038556169695157,
                                             0.008077943890215005)),
              humped, five, [0.24228, 0.21352, 0.20683, 0.22383, 0.19977, 0.21513, 0.20046, 0.19659, 0.22295, 0.22135,
                             0.2152, 0.1953, 0.20802, 0.18884, 0.19219, 0.18447, 0.21023, 0.20105, 0.19129, 0.20116,
                             0.20063, 0.20016, 0.17877, 0.17652, 0.1934], False, price, held, -0.00194),
             (constant % ("Vasicek1FModel", (0.02, 1.8797922222346648, 0.07966316753528281, 0.7250261574772808)),
              humped, long_coterminal, [0.1667, 0.2805, 0.2629, 0.2382, 0.3948, 0.2823, 0.3598], False, vol, held,
              0.00337),
             (constant % ("CIR1FModel", (0.02, 0.9291652034602245, 0.03, 0.21250277383640645)), humped, months,
              [0.4483, 0.1639, 0.3892, 0.4073, 0.2459, 0.2649, 0.3241, 0.4257, 0.27, 0.414, 0.3776, 0.1957], False,
              vol, held),
             ('s.core_GTwoExtModel("M", node_curve(%r).currentLink(), 1.5094735923007816, 0.005383544058313556, '
              '0.6477395456153126, 0.00010195868214344507, -0.09830305070135748)' % negative5, negative5, diagonal,
              [0.00933, 0.00637, 0.01067, 0.01041, 0.00518], True, price, [])]
    # an eighth item, where there is one, is the basis the index forwards at over the curve
    results = outcomes(['twice_on_nodes(%s, %r, %r, %r, %r, %d, %r, *%r)' % (case[:7] + (case[7:],)) for case in cases],
                       MARKET + NODES, timeout=600)
    for case, (kind, text) in zip(cases, results):
        assert kind == "ok", (case, text)
        first, again = ast.literal_eval(text)
        assert again >= (1 - 1e-3) * first, (case, first, again)



def test_a_fit_where_the_helpers_read_only_ratios_is_left():
    """Vasicek (r0 held) from a held-out sweep's fit (a 190, level 0.046, sigma 32.9), humped curve, the index
    forwarding 32 bp above it, seven co-terminal lognormal swaptions, implied-volatility errors: the prices
    there turn on the speed's and volatility's ratio alone, and the fit ended at a 80, sigma 38.8, a cost of
    0.0908, 384 times above the fit from a plain start (a 0.1, sigma 0.01). It now ends within 1% of that
    fit, and a second call from it lowers it by less than 0.1%."""
    humped = [(0, 0.02), (1, 0.035), (2, 0.042), (5, 0.038), (10, 0.032), (30, 0.03)]
    pairs = [(i, 10 - i) for i in (1, 2, 3, 4, 5, 7, 9)]
    vols = [0.22 - 0.006 * e - 0.002 * (10 - e) for e, _ in pairs]
    cases = ['twice_on_nodes(s.core_Vasicek1FModel("M", *%r), %r, %r, %r, False, %d, [True] + [False] * 3, 0.0032)'
             % (start, humped, pairs, vols, ql.BlackCalibrationHelper.ImpliedVolError)
             for start in ((0.02, 190.0, 0.046, 32.9), (0.02, 0.1, 0.03, 0.01))]
    (far, far_text), (plain, plain_text) = outcomes(cases, MARKET + NODES, timeout=600)
    assert (far, plain) == ("ok", "ok"), (far_text, plain_text)
    (first, again), (reference, _) = ast.literal_eval(far_text), ast.literal_eval(plain_text)
    assert first <= 1.01 * reference, (first, reference)
    assert again >= (1 - 1e-3) * first, (first, again)


def test_a_cir_fit_may_cross_the_feller_bound_on_its_way():
    """CIR from (alpha 0.0052, sigma 2.5e-4; r0 and longterm 3%, r0 held), five diagonal swaptions at normal
    volatilities, price errors: the Feller bound with the current parameters, which the fit keeps, stopped
    the optimiser as alpha fell towards it, and the fit ended at a cost of 0.227 where QuantLib's CIR from the
    same start (which bounds sigma by the values it was built with only) ends at 0.053 on its tree. The fit
    now ends within 1% of QuantLib's cost and keeps the bound (its exact pricing is QuantLib's Jamshidian's
    on CIR, a C++ test; QuantLib's tree is no reference for values at a volatility of 1e-6)."""
    start, error = (0.03000000000000008, 0.005224383786917001, 0.03000000000000008, 0.0002517337648342103), \
        ql.BlackCalibrationHelper.RelativePriceError
    (result,) = ours('calibrate_quoted(s.core_CIR1FModel("C", *%r), "flat", DIAGONAL, [True] + [False] * 3, %d)'
                     % (start, error))
    assert isinstance(result[0], list), result
    (r0, alpha, longterm, sigma), values, our_cost = result
    assert sigma * sigma < 2.0 * alpha * longterm
    # QuantLib's CIR takes (r0, longterm, alpha, sigma)
    theirs = ql.CoxIngersollRoss(start[0], start[2], start[1], start[3])
    hs = quoted("flat", DIAGONAL, lambda h: ql.TreeSwaptionEngine(theirs, 50, h), error)
    # its lattice on one thread, as ours: OpenMP's threads wait for each other on busy cores
    with one_thread():
        theirs.calibrate(hs, *arguments(), ql.NoConstraint(), [], [False, False, False, True])
        their_cost = sum(h.calibrationError() ** 2 for h in hs)
    assert our_cost <= 1.01 * their_cost


# a first calibration and a second from its fit, same helpers and arguments: both costs
AGAIN = '''
ZEROS = {"upward": [0.02, 0.025, 0.032, 0.041, 0.048, 0.052], "humped": [0.02, 0.035, 0.042, 0.038, 0.032, 0.03],
         "low upward": [0.02, 0.025, 0.03, 0.035, 0.037, 0.04], "inverted": [0.05, 0.045, 0.04, 0.033, 0.03, 0.028]}


def calibrate_twice(model, kind, pairs, error, fixed, evaluations):
    """lognormal volatilities on (expiry in years, length, volatility)"""
    dates = [today + ql.Period(years, ql.Years) for years in (0, 1, 2, 5, 10, 30)]
    handle = ql.YieldTermStructureHandle(ql.ZeroCurve(dates, ZEROS[kind], ql.Actual365Fixed()))
    index = ql.Euribor6M(handle)
    hs = [ql.SwaptionHelper(ql.Period(e, ql.Years), ql.Period(l, ql.Years), ql.QuoteHandle(ql.SimpleQuote(v)), index,
                            ql.Period(1, ql.Years), ql.Thirty360(ql.Thirty360.BondBasis), ql.Actual360(), handle,
                            error, ql.nullDouble(), 1.0, ql.ShiftedLognormal) for e, l, v in pairs]
    arguments = (ql.LevenbergMarquardt(1e-8, 1e-8, 1e-8), ql.EndCriteria(evaluations, 100, 1e-8, 1e-8, 1e-8),
                 ql.NoConstraint(), [], list(fixed))
    costs = []
    for _ in range(2):
        s.core_ModelCalibrator().calibrate_model(model, hs, *arguments)
        costs.append(sum(h.calibrationError() ** 2 for h in hs))
    return costs
'''


def test_a_second_calibration_from_the_fit_does_not_lower_its_cost():
    """A calibration's rounds go on until one lowers the cost by less than 0.1%, so that calibrating again from
    the fit, with the same helpers and arguments, finds no lower cost. Before, each stage stopped on its own
    symptom: CIR (r0 held) from (speed 0.1, level 0.035, sigma 0.03), seven co-terminal swaptions, price errors,
    ended with sigma on its bound at 1.907e-6 and the second call slid along it to 1.767e-6 (7.4% lower);
    Vasicek (r0 held), diagonal swaptions, implied-volatility errors, came down 7.95% again with its speed and
    level along their product; G2 on diagonal swaptions, price errors, from a second speed near 0 came down
    92% again. G2 from (a 7.9e-4, sigma 0.0012, b 2.6e-4, eta 0.0014, rho -0.64) on an inverted curve, 25
    swaptions 1-5Y into 1-5Y at 19% to 23%, implied-volatility errors, 1,000 evaluations: the polish of its
    fit ended 0.027% lower, too little to move it, and a second call, starting from that end, found a
    bound-held refit from there 0.46% lower."""
    math_exp = "__import__('math').exp"
    coterminal = ["(%d, %d, 0.12 + 0.08 * %s(-%d / 3) + 0.03 * %s(-%d / 5))" % (e, 10 - e, math_exp, e, math_exp, 10 - e)
                  for e in (1, 2, 3, 4, 5, 7, 9)]
    cases = [('s.core_CIR1FModel("C", 0.02, 0.1, 0.035, 0.03)', "low upward", "[%s]" % ", ".join(coterminal),
              "ql.BlackCalibrationHelper.PriceError", [True] + [False] * 3, 500),
             ('s.core_Vasicek1FModel("V", 0.03697, 0.01612, 0.04316, 0.1057)', "humped",
              repr([(e, e, v) for e, v in zip(range(1, 6), (0.209, 0.183, 0.171, 0.151, 0.154))]),
              "ql.BlackCalibrationHelper.ImpliedVolError", [True] + [False] * 3, 500),
             ('s.core_GTwoExtModel("G2", rates_handle("upward").currentLink(), 3.74e-4, 1.0e-4, 1.92e-4, 1.24e-3, '
              '-0.5846)', "upward", repr([(e, e, v) for e, v in zip(range(1, 6), (0.198, 0.180, 0.166, 0.156, 0.148))]),
              "ql.BlackCalibrationHelper.PriceError", [], 500),
             ('s.core_GTwoExtModel("G2", rates_handle("inverted").currentLink(), 7.942623721723019e-4, '
              '1.1700132942337007e-3, 2.6159473904228703e-4, 1.4446957760817496e-3, -0.6411230407165815)', "inverted",
              repr([(e, n, 0.19 + 0.01 * ((3 * (5 * e + n - 6)) % 5)) for e in range(1, 6) for n in range(1, 6)]),
              "ql.BlackCalibrationHelper.ImpliedVolError", [], 1000)]
    # a hang bound, 30 times the whole table's 59 s on busy cores
    results = outcomes(['calibrate_twice(%s, "%s", %s, %s, %r, %d)' % case for case in cases],
                       MARKET + QUOTED + AGAIN, timeout=1800)
    for case, (kind, text) in zip(cases, results):
        assert kind == "ok", (case[0], kind, text)
        first, again = ast.literal_eval(text)
        assert again >= (1 - 1e-3) * first, (case[0], first, again)


def test_a_fit_whose_rounds_crossed_a_ridge_is_refitted_from_the_start_s_values():
    """Random starts, r0 held, 1Y forward 6M swaptions at the sweep's volatilities, price errors, where the
    rounds carried a parameter decades from its start across a ridge the optimiser does not cross back, and
    the fit with that parameter back at its start's value goes on to a valley QuantLib's calibration from the
    same start misses too. CIR from (k 0.0662, level 0.025, sigma 0.00326), upward curve, seven co-terminal
    lognormal swaptions starting at their expiry: the speed ran to 6.2 (0.0437), where the valley of a speed
    near 0 and a level near 90 reaches 0.0295. Vasicek from (a 0.0142, level 0.025, sigma 1.2e-4), the same swaptions: the speed ran
    to 6.2 (0.0437), where a speed of 0.078 reaches 0.0237. G2 from (a 0.0369, sigma 0.0035, b 0.0034, eta
    0.87, rho -0.064), inverted curve, twelve 1M-1Y lognormal swaptions: a ran to 26.8 (0.0940), where a at
    6e-8 beside b at 0.57 reaches 0.0843. Each reference is that valley's point to three digits,
    costed by the closed form (CIR), Jamshidian's value in 120-digit decimals (Vasicek) or the G2 reference."""
    price = ql.BlackCalibrationHelper.RelativePriceError
    upward = rates_handle("upward").currentLink()
    inverted = rates_handle("inverted").currentLink()
    level = upward.zeroRate(1.0, ql.Continuous).rate()
    # model, curve, swaptions, fixing days (the CIR closed form takes swaps starting at their expiry), held;
    # the valley's point and its accurate value of a helper
    rows = [('s.core_CIR1FModel("C", %r, 0.06622434904584558, %r, 0.0032645568186714506)' % (level, level),
             "upward", "COTERMINAL", 0, [True, False, False, False], (level, 7.32e-5, 89.6, 0.0989),
             lambda h, p: cir_swaption(h, upward, *p)),
            ('s.core_Vasicek1FModel("V", %r, 0.014180734849535437, %r, 0.00011917768011280944)' % (level, level),
             "upward", "COTERMINAL", 2, [True, False, False, False], (level, 0.0778, 0.151, 0.0264),
             lambda h, p: vasicek_swaption(h, upward, *p)),
            ('s.core_GTwoExtModel("G2", rates_handle("inverted").currentLink(), 0.0368707803568278, '
             '0.003488407357849143, 0.0034153920615253523, 0.8715290761427262, -0.06434722676924354)',
             "inverted", "SHORT", 2, [], (5.82e-8, 0.00584, 0.574, 0.00859),
             lambda h, p: g2_swaption(h, inverted, *p, -0.06434722676924354))]
    cases = ['calibrate_quoted(%s, "%s", %s, %r, %r, %d, normal=False)[2]' % (model, kind, pairs, held, price, days)
             for model, kind, pairs, days, held, _, _ in rows]
    for case, row, result in zip(cases, rows, ours(*cases)):
        assert isinstance(result, float), (case, result)
        _, kind, pairs, days, _, point, value = row
        reference = sum(helper_error(h, value(h, point), False, False) ** 2
                        for h in quoted(kind, globals()[pairs], error=price, fixing_days=days, normal=False))
        assert result <= 1.01 * reference, (case, result, reference)


G2_FAR_STARTS = [
    # curve (dates' zero rates or a flat rate), swaptions (expiry, length), volatilities, displacement, rho, a,
    # sigma a decade above a start that fits, b, eta
    (0.03, [(n, n) for n in range(1, 6)], [0.22199, 0.22919, 0.23638, 0.24358, 0.25078], 0.0,
     0.27008812316089703, 0.013825010855411279, 0.23741186523063965, 1.2156273249328426, 0.01710239763036121),
    ([-0.005, -0.004, -0.002, 0.001, 0.004, 0.005], [(n, 10 - n) for n in range(1, 10)],
     [0.35366, 0.35089, 0.34812, 0.34534, 0.34257, 0.33979, 0.33702, 0.33424, 0.33147], 0.02,
     0.11836185201772398, 0.09383951623416732, 0.5056550981478111, 1.2052348224237421, 0.01490901021721739),
    ([0.05, 0.046, 0.041, 0.034, 0.028, 0.025], [(n, n) for n in range(1, 6)],
     [0.31123, 0.31738, 0.30857, 0.31121, 0.30787], 0.0,
     -0.3367321768531547, 0.05056840579800374, 0.26766710041461883, 0.24012819582247877, 0.013413545079369291)]


@pytest.mark.parametrize("rates, pairs, vols, displacement, rho, a, sigma, b, eta", G2_FAR_STARTS)
def test_a_g2_start_that_reaches_no_fit_is_moved_by_a_decade(rates, pairs, vols, displacement, rho, a, sigma, b,
                                                             eta):
    """G2, lognormal implied-volatility errors: from each start, with its first volatility at 0.24 to 0.51,
    the rounds reached no fit (every implied volatility at its cap, left by a decade up where rounding lowered
    one helper's error; or a fit out where the accurate pricing fails), where the same start with that
    volatility a decade lower fits. Each now fits as that start does, and its helpers price as the G2
    reference at the fit."""
    if isinstance(rates, float):
        yield_curve = ql.FlatForward(today, rates, ql.Actual365Fixed())
    else:
        yield_curve = ql.ZeroCurve([today + ql.Period(y, ql.Years) for y in (0, 1, 2, 5, 10, 30)], rates,
                                   ql.Actual365Fixed())
    handle = ql.YieldTermStructureHandle(yield_curve)

    def fitted(first_volatility):
        hs = [ql.SwaptionHelper(ql.Period(e, ql.Years), ql.Period(n, ql.Years), ql.QuoteHandle(ql.SimpleQuote(v)),
                                ql.Euribor6M(handle), ql.Period(1, ql.Years), ql.Thirty360(ql.Thirty360.BondBasis),
                                ql.Actual360(), handle, ql.BlackCalibrationHelper.ImpliedVolError, ql.nullDouble(),
                                1.0, ql.ShiftedLognormal, displacement) for (e, n), v in zip(pairs, vols)]
        model = s.core_GTwoExtModel("G2", yield_curve, a, first_volatility, b, eta, rho)
        fit = list(s.core_ModelCalibrator().calibrate_model(model, hs, *arguments()))
        return fit, hs, sum(h.calibrationError() ** 2 for h in hs)

    _, _, nearer = fitted(sigma / 10)
    fit, hs, far = fitted(sigma)
    nothing = sum((0.001 - v) ** 2 for v in vols)
    assert far <= (1 + 1e-3) * nearer < 1e-2 * nothing, (fit, far, nearer)
    for h in hs:
        reference = g2_swaption(h, yield_curve, *fit, rho)
        assert h.modelValue() == pytest.approx(reference, rel=1e-4, abs=1e-10), (fit, h.modelValue(), reference)


# held-out fits that a second call from them lowered by 0.1% or more: the model (r0 held), the curve's zero
# rates at 0, 1, 2, 5, 10 and 30 years, the forwarding curve's (None: one curve) and its index, the swaptions
# (expiry, its unit, length in years) and their quotes, normal or lognormal, the error, the start and the cost a
# second call then reached
HELD_OUT = {
    "CIR, a 6M curve over a flat one, diagonal, implied volatilities: sigma vanished, revived 45% lower":
        ("CIR", [0.031146] * 6, [0.032463, 0.032562, 0.03266, 0.032955, 0.033447, 0.033447], "6M",
         [(n, "Y", n) for n in range(1, 6)], [0.33883, 0.372674, 0.363633, 0.352249, 0.346968], False,
         ql.BlackCalibrationHelper.ImpliedVolError,
         (0.031146, 3.898950105307021, 0.0433824396968841, 0.0003371458590852454), 8.698107e-05),
    "CIR, inverted curve, diagonal, normal quotes, price errors: 30.5% lower":
        ("CIR", [0.049178, 0.044178, 0.039178, 0.032178, 0.029178, 0.027178], None, "6M",
         [(n, "Y", n) for n in range(1, 6)], [0.010989, 0.012149, 0.011868, 0.013306, 0.012336], True,
         ql.BlackCalibrationHelper.PriceError,
         (0.044178, 0.0017380195533258467, 0.027156805056122675, 0.0015231033429202602), 7.960538e-06),
    "Vasicek, a 3M curve about a humped one, 1M-1Y into 1-5Y, implied volatilities: the level at 270, 2.6% lower":
        ("Vasicek", [0.000722, 0.015722, 0.022722, 0.018722, 0.012722, 0.010722],
         [-0.001629, 0.013699, 0.021026, 0.018009, 0.013647, 0.011647], "3M",
         [(e, u, n) for e, u in ((1, "M"), (3, "M"), (6, "M"), (1, "Y")) for n in (1, 2, 5)],
         [0.213327, 0.242104, 0.207217, 0.212594, 0.214914, 0.239533, 0.213159, 0.229061, 0.20394, 0.229254,
          0.231714, 0.218062], False, ql.BlackCalibrationHelper.ImpliedVolError,
         (0.015722, 0.0017080800100929881, 0.02150891971505035, 0.003251429487542583), 0.2927367),
}


@pytest.mark.parametrize("case", HELD_OUT)
def test_a_fit_a_second_call_lowered_is_now_that_call_s_end(case):
    """Each fit ends at least as low as the second call from the old fit did, and a second call from it lowers
    it by less than 0.1%: the calibration made that call itself before returning."""
    name, zeros, forwarding, tenor, pairs, quotes, normal, error, start, second = HELD_OUT[case]
    today = ql.Date(15, ql.January, 2024)
    ql.Settings.instance().evaluationDate = today

    def zero_curve(rates):
        return ql.ZeroCurve([today + ql.Period(y, ql.Years) for y in (0, 1, 2, 5, 10, 30)], rates,
                            ql.Actual365Fixed())

    handle = ql.YieldTermStructureHandle(zero_curve(zeros))
    index = (ql.Euribor3M if tenor == "3M" else ql.Euribor6M)(
        ql.YieldTermStructureHandle(zero_curve(forwarding)) if forwarding else handle)
    hs = [ql.SwaptionHelper(ql.Period(e, ql.Months if unit == "M" else ql.Years), ql.Period(n, ql.Years),
                            ql.QuoteHandle(ql.SimpleQuote(v)), index, ql.Period(1, ql.Years),
                            ql.Thirty360(ql.Thirty360.BondBasis), ql.Actual360(), handle, error, ql.nullDouble(),
                            1.0, ql.Normal if normal else ql.ShiftedLognormal, 0.0)
          for (e, unit, n), v in zip(pairs, quotes)]
    model = (s.core_CIR1FModel if name == "CIR" else s.core_Vasicek1FModel)(name, *start)
    calibrator, fixed = s.core_ModelCalibrator(), [True, False, False, False]
    costs = []
    for _ in range(2):
        calibrator.calibrate_model(model, hs, *arguments(), ql.NoConstraint(), [], fixed)
        costs.append(sum(h.calibrationError() ** 2 for h in hs))
    assert costs[0] <= (1 + 1e-3) * second and costs[1] >= (1 - 1e-3) * costs[0], (list(model.params()), costs)
