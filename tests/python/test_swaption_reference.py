"""The Jamshidian swaption references of closedforms against an independent valuation: the expected
exercise value over the Gaussian short rate at the expiry, by quadrature on bonds exact at any speed
(Vasicek's in 120-digit decimals, Hull-White's by expm1); and, where its speed keeps its bonds exact,
against QuantLib's Jamshidian on its Vasicek and Hull-White."""
import math

import numpy as np
import pytest
import QuantLib as ql
from closedforms import hull_white_swaption, vasicek_bond, vasicek_swaption

TODAY = ql.Date(15, ql.January, 2024)
DAYS = ql.Actual365Fixed()


def curve(kind):
    if kind == "flat":
        return ql.FlatForward(TODAY, 0.03, DAYS)
    dates = [TODAY + ql.Period(years, ql.Years) for years in (0, 1, 2, 5, 10, 30)]
    rates = {"upward": [0.02, 0.025, 0.032, 0.041, 0.048, 0.052],
             "inverted": [0.05, 0.045, 0.04, 0.033, 0.03, 0.028]}[kind]
    return ql.ZeroCurve(dates, rates, DAYS)


def helpers(kind, strike=ql.nullDouble(), fixing_days=2):
    """a 1x9, 5x5 and 9x1 swaption on the curve, at the money (receivers) or at a strike, on a Euribor 6M
    fixed fixing_days before the swap's start"""
    handle = ql.YieldTermStructureHandle(curve(kind))
    index = ql.IborIndex("Euribor6M", ql.Period(6, ql.Months), fixing_days, ql.EURCurrency(), ql.TARGET(),
                         ql.ModifiedFollowing, True, ql.Actual360(), handle)
    return [ql.SwaptionHelper(ql.Period(e, ql.Years), ql.Period(10 - e, ql.Years), ql.QuoteHandle(ql.SimpleQuote(0.2)),
                              index, ql.Period(1, ql.Years), ql.Thirty360(ql.Thirty360.BondBasis), ql.Actual360(),
                              handle, ql.BlackCalibrationHelper.RelativePriceError, strike)
            for e in (1, 5, 9)], handle


@pytest.fixture(autouse=True)
def evaluation_date():
    ql.Settings.instance().evaluationDate = TODAY
    yield
    ql.Settings.instance().evaluationDate = ql.Date()


def _root(f, lo, hi):
    """the rate where the decreasing f changes sign, by bisection to the last bits"""
    while hi - lo > 1e-15:
        mid = (lo + hi) / 2
        lo, hi = (mid, hi) if f(mid) > 0 else (lo, mid)
    return (lo + hi) / 2


def _schedule(helper):
    """the swap, the fixed leg's amounts (the notional with the last), the expiry's, the start's and the payments'
    times"""
    swap = helper.underlyingSwap()
    coupons = [ql.as_fixed_rate_coupon(c) for c in swap.fixedLeg()]
    amounts = [c.amount() for c in coupons]
    amounts[-1] += swap.nominal()
    return (swap, amounts, DAYS.yearFraction(TODAY, helper.swaptionExpiryDate()),
            DAYS.yearFraction(TODAY, coupons[0].accrualStartDate()),
            [DAYS.yearFraction(TODAY, c.date()) for c in coupons])


def _expected_exercise(swap, exercise, mean, deviation):
    """E[(+-exercise(z))^+] for z normal: the exercise boundary by bisection (an end of the range where it lies
    beyond), the integral by Gauss-Legendre on its side over 14 deviations"""
    lo, hi = mean - 14 * deviation, mean + 14 * deviation
    boundary = _root(exercise, lo, hi)
    receiver = swap.type() == ql.Swap.Receiver
    left, right = (lo, boundary) if receiver else (boundary, hi)
    nodes, weights = np.polynomial.legendre.leggauss(60)
    half = (right - left) / 2
    total = half * sum(w * exercise(z) * math.exp(-((z - mean) / deviation) ** 2 / 2)
                       for w, z in zip(weights, left + half * (nodes + 1)))
    return (1 if receiver else -1) * total / (deviation * math.sqrt(2 * math.pi))


def by_quadrature(helper, r0, a, b, sigma):
    """P(0, T) E^T[(+-(C(r) - N P(T, start, r)))^+]: at the expiry the fixed leg C against the notional's bond to
    the swap's start, over r = r(T), normal under the expiry's forward measure with the model's forward
    f(0, T) = r0 e^(-aT) + b (1 - e^(-aT)) - s^2 B^2 / 2 as its mean and s^2 (1 - e^(-2aT)) / 2a as its
    variance."""
    swap, amounts, T, start, pays = _schedule(helper)

    def exercise(r):
        return sum(x * vasicek_bond(a, b, sigma, T, t, r) for x, t in zip(amounts, pays)) - \
            swap.nominal() * vasicek_bond(a, b, sigma, T, start, r)

    decay = -math.expm1(-a * T) / a if a else T
    mean = r0 * math.exp(-a * T) + b * a * decay - sigma ** 2 * decay ** 2 / 2
    deviation = sigma * math.sqrt(-math.expm1(-2 * a * T) / (2 * a) if a else T)
    return _expected_exercise(swap, exercise, mean, deviation) * vasicek_bond(a, b, sigma, 0, T, r0)


def hull_white_by_quadrature(helper, handle, a, sigma):
    """P(0, T) E^T[(+-(C(x) - N P(T, start, x)))^+]: at the expiry the fixed leg C against the notional's
    bond to the swap's start, over x = r(T) - f(0, T), normal of mean 0 and variance s^2 (1 - e^(-2aT)) / 2a
    under the expiry's forward measure, where the bond to t is P(0, t) / P(0, T) exp(-B x - B^2 V / 2),
    B = (1 - e^(-a (t - T))) / a by expm1."""
    swap, amounts, T, start, pays = _schedule(helper)
    variance = sigma ** 2 * (-math.expm1(-2 * a * T) / (2 * a) if a else T)

    def bond(t, x):
        B = -math.expm1(-a * (t - T)) / a if a else t - T
        return handle.discount(t) / handle.discount(T) * math.exp(-B * x - B * B * variance / 2)

    def exercise(x):
        return sum(c * bond(t, x) for c, t in zip(amounts, pays)) - swap.nominal() * bond(start, x)

    return _expected_exercise(swap, exercise, 0.0, math.sqrt(variance)) * handle.discount(T)


# each model: our reference, the quadrature, QuantLib's model, where its speed is
MODELS = {
    "vasicek": (lambda h, handle, p: vasicek_swaption(h, handle, *p), lambda h, handle, p: by_quadrature(h, *p),
                lambda handle, p: ql.Vasicek(*p, 0.0), 1),
    "hull-white": (lambda h, handle, p: hull_white_swaption(h, handle, *p),
                   lambda h, handle, p: hull_white_by_quadrature(h, handle, *p),
                   lambda handle, p: ql.HullWhite(handle, *p), 0),
}

# (model, curve, strike, parameters): speeds from 3 to 0, vols 1e-3 to 0.05, at the money (receivers) and
# at 5% (payers)
CASES = [
    ("vasicek", "flat", None, (0.03, 3.0, 0.03, 0.05)),
    ("vasicek", "upward", None, (0.02, 1.0, 0.05, 0.03)),
    ("vasicek", "inverted", None, (0.03, 0.1, 0.03, 0.01)),
    ("vasicek", "flat", 0.05, (0.04, 0.01, 0.02, 0.001)),
    ("vasicek", "inverted", 0.05, (0.03, 1e-4, 0.03, 0.01)),
    ("vasicek", "flat", None, (0.03, 1.1e-7, 2e4, 0.01)),
    ("vasicek", "upward", None, (0.03, 1e-12, 0.03, 0.005)),
    ("vasicek", "flat", 0.05, (0.03, 1e-20, 0.03, 0.01)),
    ("vasicek", "inverted", None, (0.03, 0.0, 0.03, 0.01)),
    ("hull-white", "flat", None, (3.0, 0.05)),
    ("hull-white", "upward", 0.05, (0.1, 0.01)),
    ("hull-white", "inverted", None, (0.01, 0.001)),
    ("hull-white", "flat", 0.05, (1e-4, 0.005)),
    ("hull-white", "upward", None, (1e-7, 0.01)),
    ("hull-white", "inverted", 0.05, (1e-12, 0.01)),
    ("hull-white", "flat", None, (0.0, 0.01)),
]


@pytest.mark.parametrize("model, kind, strike, parameters", CASES)
def test_the_jamshidian_reference_is_the_expected_exercise_value(model, kind, strike, parameters):
    reference, quadrature, quantlib, speed = MODELS[model]
    strike = ql.nullDouble() if strike is None else strike
    # the swaps start two days after the expiry; QuantLib's Jamshidian is exact for Vasicek where they
    # start at it only, as its Vasicek bond option takes no start
    for fixing_days in (2, 0) if parameters[speed] >= 1e-2 else (2,):
        hs, handle = helpers(kind, strike, fixing_days)
        for h in hs:
            got = reference(h, handle, parameters)
            assert got == pytest.approx(quadrature(h, handle, parameters), rel=1e-10, abs=1e-15), \
                (h.swaptionExpiryDate(), fixing_days)
            if parameters[speed] >= 1e-2 and (model == "hull-white" or fixing_days == 0):
                # QuantLib's bonds are exact here; it solves for the critical rate to 1e-8 only (3e-7 of an
                # at-the-money value measured, 2e-6 of the 7e-8 of a deep out-of-the-money one)
                h.setPricingEngine(ql.JamshidianSwaptionEngine(quantlib(handle, parameters), handle))
                assert got == pytest.approx(h.modelValue(), rel=1e-6, abs=1e-12), (h.swaptionExpiryDate(), fixing_days)
