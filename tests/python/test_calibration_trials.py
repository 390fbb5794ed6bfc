"""Calibrations whose optimiser meets trial points it cannot price, or where every swaption prices nothing.
Ours run in a child interpreter (a hang or a crash fails the case); QuantLib's own models and engines on the
same helpers are the reference."""
import ast

import pytest
import QuantLib as ql
import selvarant as s
from isolated import outcomes

# seven co-terminal swaptions on a 3% curve, an upward and an inverted one
MARKET = '''
today = ql.Date(15, ql.January, 2024)
ql.Settings.instance().evaluationDate = today


def curve(kind):
    if kind == "flat":
        return ql.FlatForward(today, 0.03, ql.Actual365Fixed())
    dates = [today + ql.Period(years, ql.Years) for years in (0, 1, 2, 5, 10, 30)]
    rates = {"upward": [0.02, 0.025, 0.032, 0.041, 0.048, 0.052], "inverted": [0.05, 0.045, 0.04, 0.033, 0.03, 0.028]}
    return ql.ZeroCurve(dates, rates[kind], ql.Actual365Fixed())


def helpers(kind, engine=None):
    handle = ql.YieldTermStructureHandle(curve(kind))
    index = ql.Euribor6M(handle)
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
'''

# our calibration in the child: its parameters and each helper's model value
CALIBRATE = '''
def calibrate(model, kind, fixed=()):
    hs = helpers(kind)
    result = s.core_ModelCalibrator().calibrate_model(model, hs, *arguments(), ql.NoConstraint(), [], list(fixed))
    return list(result), [h.modelValue() for h in hs]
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
    results = outcomes(cases, MARKET + CALIBRATE + SHORT_EXPIRIES, timeout=300)
    return [ast.literal_eval(text) if kind == "ok" else (kind, text) for kind, text in results]


def cost(values, kind):
    return sum((v / h.marketValue() - 1.0) ** 2 for v, h in zip(values, helpers(kind)))


def quantlib_cost(model, engine, kind, fixed=()):
    """QuantLib's fit from the same start on the same helpers."""
    hs = helpers(kind, engine)
    model.calibrate(hs, *arguments(), ql.NoConstraint(), [], list(fixed))
    return sum(h.calibrationError() ** 2 for h in hs)


def test_a_fit_where_every_swaption_prices_nothing_is_not_returned():
    """From a speed of 1e-6 the optimiser's first step in the long-term level lands where every swaption
    prices 0 and the cost is flat (7, below the start's): such points are infeasible, and the fit goes on
    from the start. From a volatility of 1e-6 (r0 held) the start itself prices nothing, and QuantLib's
    Vasicek stays there: ours starts from the nearest decade of a parameter that prices something. Each fit
    prices every swaption as QuantLib's Vasicek does, at a cost no higher than QuantLib's own fit (whose
    long-term level may go negative)."""
    cases = [((0.03, 1e-6, 0.03, 0.01), [False] * 4), ((0.03, 0.1, 0.03, 1e-6), [True] + [False] * 3)]
    results = ours(*['calibrate(s.core_Vasicek1FModel("V", *%r), "flat", %r)' % case for case in cases])
    for (start, fixed), result in zip(cases, results):
        assert isinstance(result[0], list), (start, result)
        params, values = result
        r0, a, b, sigma = params
        reference = [h.modelValue() for h in helpers("flat", lambda h: ql.JamshidianSwaptionEngine(
            ql.Vasicek(r0, a, b, sigma, 0.0), h))]
        # QuantLib solves for the critical rate to 1e-8
        assert values == pytest.approx(reference, rel=1e-6), start
        assert all(v > 0.5 * h.marketValue() for v, h in zip(values, helpers("flat"))), start
        theirs = ql.Vasicek(*start, 0.0)
        their_cost = quantlib_cost(theirs, lambda h: ql.JamshidianSwaptionEngine(theirs, h), "flat",
                                   fixed[1:] + [True])
        assert cost(values, "flat") <= their_cost, start


def test_a_trial_point_that_cannot_be_priced_does_not_end_a_calibration():
    """Vasicek (r0 held): the refit along the bound tries points whose critical rate lies where bond prices
    overflow. G2: the optimiser tries speeds b of millions, where y* lies far beyond [-100, 100]. Each
    converges, to a fit as good as QuantLib's from the same start (for G2 within 1% of its cost: the two
    optimisers end in different places of a flat valley)."""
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
            theirs, lambda h: ql.G2SwaptionEngine(theirs, 3.0, 20), kind) * 1.01, kind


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


# twelve swaptions, 1M to 1Y into 1, 2 and 5 years, on a flat 1.91% curve, at 19% to 23% lognormal volatility
SHORT_EXPIRIES = '''
def short_expiries(engine=None):
    handle = ql.YieldTermStructureHandle(ql.FlatForward(today, 0.0191, ql.Actual365Fixed()))
    index = ql.Euribor6M(handle)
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


def calibrate_short(model, fixed):
    hs = short_expiries()
    s.core_ModelCalibrator().calibrate_model(model, hs, *arguments(), ql.NoConstraint(), [], fixed)
    return sum(h.calibrationError() ** 2 for h in hs)
'''
exec(SHORT_EXPIRIES)


def test_a_speed_near_its_bound_does_not_leave_the_volatility_unfitted():
    """Vasicek from a speed of 1.75e-4 and a volatility of 2.48e-4 (r0 held): the optimiser's steps in the
    speed and the long-term level, which barely move the prices, cross their bound at 0 and are refused, and
    it crept to a speed of 4e-8 with sigma at its start, at a cost of 11.2 where QuantLib's Vasicek from the
    same start ends at 0.043. The fit ends within 1% of QuantLib's cost."""
    start = (0.0191, 1.75e-4, 0.0191, 2.48e-4)
    (result,) = ours('calibrate_short(s.core_Vasicek1FModel("V", *%r), [True, False, False, False])' % (start,))
    theirs = ql.Vasicek(*start, 0.0)
    hs = short_expiries(lambda h: ql.JamshidianSwaptionEngine(theirs, h))
    theirs.calibrate(hs, *arguments(), ql.NoConstraint(), [], [False, False, False, True])
    assert result <= 1.01 * sum(h.calibrationError() ** 2 for h in hs)
