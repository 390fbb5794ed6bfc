"""Swaption helpers quoted on a forwarding curve apart from their discount curve (a 6M curve over OIS): every
model prices the deterministic basis between the two, as QuantLib's Gaussian1d engines do, against that engine on
Gsr and against a quadrature of the payoff written coupon by coupon; a model fitting another curve than the
helpers discount on is refused by name."""
import math

import numpy as np
import pytest
import QuantLib as ql
import selvarant as s
from closedforms import vasicek_bond
from test_calibration import method, positive

TODAY = ql.Date(15, ql.January, 2024)
DAYS = ql.Actual365Fixed()


@pytest.fixture(autouse=True)
def evaluation_date():
    ql.Settings.instance().evaluationDate = TODAY
    yield
    ql.Settings.instance().evaluationDate = ql.Date()


PILLARS = (0, 1, 2, 5, 10, 30)
OIS = [0.030, 0.031, 0.032, 0.034, 0.036, 0.037]


def zero_curve(rates):
    return ql.ZeroCurve([TODAY + ql.Period(y, ql.Years) for y in PILLARS], rates, DAYS)


def market(basis, fixing_days=2):
    """the OIS curve's handle and a Euribor 6M, fixed fixing_days before its start, forwarding on OIS plus a
    basis that grows with the term to basis (0: forwarding on the OIS curve itself)"""
    discount = ql.YieldTermStructureHandle(zero_curve(OIS))
    forwarding = discount
    if basis != 0:
        forwarding = ql.YieldTermStructureHandle(
            zero_curve([r + basis * f for r, f in zip(OIS, (0.6, 0.7, 0.8, 0.9, 1.0, 1.0))]))
    return discount, ql.IborIndex("Euribor6M", ql.Period(6, ql.Months), fixing_days, ql.EURCurrency(), ql.TARGET(),
                                  ql.ModifiedFollowing, True, ql.Actual360(), forwarding)


def helpers(discount, index, shift=0.0, volatility=0.009, fixed_days=ql.Thirty360(ql.Thirty360.BondBasis)):
    """co-terminal 10-year swaptions on normal volatilities, struck at the money plus shift (receivers below the
    money, payers above), their fixed legs accrued on fixed_days"""
    out = []
    for e in (1, 3, 5, 7, 9):
        atm = ql.SwaptionHelper(ql.Period(e, ql.Years), ql.Period(10 - e, ql.Years),
                                ql.QuoteHandle(ql.SimpleQuote(volatility)), index, ql.Period(1, ql.Years),
                                fixed_days, ql.Actual360(), discount,
                                ql.BlackCalibrationHelper.RelativePriceError, ql.nullDouble(), 1.0, ql.Normal)
        strike = atm.underlyingSwap().fairRate() + shift if shift else ql.nullDouble()
        out.append(ql.SwaptionHelper(ql.Period(e, ql.Years), ql.Period(10 - e, ql.Years),
                                     ql.QuoteHandle(ql.SimpleQuote(volatility)), index, ql.Period(1, ql.Years),
                                     fixed_days, ql.Actual360(), discount,
                                     ql.BlackCalibrationHelper.RelativePriceError, strike, 1.0, ql.Normal))
    return out


def gsr_values(hs, discount, a, sigma):
    """QuantLib's Gaussian1dSwaptionEngine on Gsr (Hull-White) with the helpers' own curves"""
    gsr = ql.Gsr(discount, [], [ql.QuoteHandle(ql.SimpleQuote(sigma))], [ql.QuoteHandle(ql.SimpleQuote(a))], 20.0)
    engine = ql.Gaussian1dSwaptionEngine(gsr, 256, 8.0, True, False, discount)
    values = []
    for h in hs:
        swaption = ql.Swaption(h.underlyingSwap(), ql.EuropeanExercise(h.swaptionExpiryDate()))
        swaption.setPricingEngine(engine)
        values.append(swaption.NPV())
    return values


def by_quadrature(helper, discount, forwarding, expiry_bond, mean, deviation):
    """E^T[(payer's or receiver's exercise value)^+] P(0, T) over the state x at the expiry T, normal (mean,
    deviation) under T's forward measure, expiry_bond(t, x) the model's bond from T to t: each floating coupon
    pays its accrual times its forward, the forwarding curve's over its fixing period at the discount curve's
    model bonds (beta P(T, s) / P(T, e) - 1) / span, at its payment; the fixed leg its amounts"""
    swap = helper.underlyingSwap()
    floating = [ql.as_floating_rate_coupon(c) for c in swap.floatingLeg()]
    fixed = [ql.as_fixed_rate_coupon(c) for c in swap.fixedLeg()]
    time = lambda d: DAYS.yearFraction(TODAY, d)
    terms = []
    for c in floating:
        start, end = c.accrualStartDate(), c.accrualEndDate()
        span = ql.Actual360().yearFraction(start, end)
        beta = (forwarding.discount(start) / forwarding.discount(end)) / \
            (discount.discount(start) / discount.discount(end))
        terms.append((c.nominal() * c.accrualPeriod() / span, beta, time(start), time(end), time(c.date())))

    def payer(x):
        legs = sum(a * (b * expiry_bond(ts, x) / expiry_bond(te, x) - 1) * expiry_bond(tp, x)
                   for a, b, ts, te, tp in terms)
        return legs - sum(c.amount() * expiry_bond(time(c.date()), x) for c in fixed)

    # the payer's value rises with x: Gauss-Legendre on the exercised side of its root, 14 deviations out
    lo, hi = mean - 14 * deviation, mean + 14 * deviation
    a, b = lo, hi
    while b - a > 1e-15 * (1 + abs(a)):
        middle = (a + b) / 2
        a, b = (a, middle) if payer(middle) > 0 else (middle, b)
    left, right = (a, hi) if swap.type() == ql.Swap.Payer else (lo, a)
    sign = 1 if swap.type() == ql.Swap.Payer else -1
    nodes, weights = np.polynomial.legendre.leggauss(80)
    half = (right - left) / 2
    return half * sum(w * sign * payer(x) * math.exp(-((x - mean) / deviation) ** 2 / 2)
                      for w, x in zip(weights, left + half * (nodes + 1))) / (deviation * math.sqrt(2 * math.pi))


def hull_white_by_quadrature(helper, discount, forwarding, a, sigma):
    T = DAYS.yearFraction(TODAY, helper.swaptionExpiryDate())
    variance = sigma ** 2 * -math.expm1(-2 * a * T) / (2 * a)

    def bond(t, x):
        B = -math.expm1(-a * (t - T)) / a
        return discount.discount(t) / discount.discount(T) * math.exp(-B * x - B * B * variance / 2)

    return by_quadrature(helper, discount, forwarding, bond, 0.0, math.sqrt(variance)) * discount.discount(T)


def vasicek_by_quadrature(helper, discount, forwarding, r0, a, b, sigma):
    T = DAYS.yearFraction(TODAY, helper.swaptionExpiryDate())
    decay = -math.expm1(-a * T) / a
    mean = r0 * math.exp(-a * T) + b * a * decay - sigma ** 2 * decay ** 2 / 2
    deviation = sigma * math.sqrt(-math.expm1(-2 * a * T) / (2 * a))
    bond = lambda t, r: vasicek_bond(a, b, sigma, T, t, r)
    return by_quadrature(helper, discount, forwarding, bond, mean, deviation) * vasicek_bond(a, b, sigma, 0, T, r0)


def calibrated(model, hs, fixed=(), steps=50):
    criteria = ql.EndCriteria(2000, 100, 1e-8, 1e-8, 1e-8)
    return s.core_ModelCalibrator(steps).calibrate_model(model, hs, method(), criteria, ql.NoConstraint(), [],
                                                         list(fixed))


# (basis, strike shift): a 6M curve above OIS and one below, at the money and a percent either side
SETS = [(0.003, 0.0), (0.003, -0.01), (0.003, 0.01), (-0.002, 0.0), (-0.002, 0.01)]


@pytest.mark.parametrize("basis, shift", SETS)
def test_hull_white_prices_the_basis_as_gaussian1d_on_gsr_and_a_quadrature(basis, shift):
    discount, index = market(basis)
    hs = helpers(discount, index, shift)
    a, sigma = calibrated(s.core_HullWhite1FModel("HW", discount.currentLink(), positive(0.05), positive(0.01)), hs)
    references = gsr_values(hs, discount, a, sigma)
    # the basis dropped, as QuantLib's Jamshidian engine drops it: what the fixture shows
    dropped = ql.JamshidianSwaptionEngine(ql.HullWhite(discount, a, sigma), discount)
    for h, reference in zip(hs, references):
        ours = h.modelValue()
        assert ours == pytest.approx(reference, rel=5e-4), h.swaptionExpiryDate()
        forwarding = index.forwardingTermStructure()
        assert ours == pytest.approx(hull_white_by_quadrature(h, discount, forwarding, a, sigma), rel=5e-4)
        swaption = ql.Swaption(h.underlyingSwap(), ql.EuropeanExercise(h.swaptionExpiryDate()))
        swaption.setPricingEngine(dropped)
        assert abs(swaption.NPV() / reference - 1) > 0.01


@pytest.mark.parametrize("basis, shift", SETS[:2] + SETS[3:4])
def test_vasicek_prices_the_basis_as_a_quadrature_of_its_payoff(basis, shift):
    discount, index = market(basis)
    hs = helpers(discount, index, shift)
    r0 = 0.03
    a, b, sigma = calibrated(s.core_Vasicek1FModel("V", r0, 0.1, 0.04, 0.01), hs, [True] + [False] * 3)[1:]
    for h in hs:
        reference = vasicek_by_quadrature(h, discount, index.forwardingTermStructure(), r0, a, b, sigma)
        assert h.modelValue() == pytest.approx(reference, rel=5e-4)


@pytest.mark.parametrize("basis, shift", SETS[:3])
def test_g2_with_a_vanishing_second_factor_prices_the_basis_as_gsr(basis, shift):
    # G2's swaption takes its factors' law at the swap's start and accrues its fixed leg over the curve's times:
    # a swap that starts at the expiry, accrued on the curve's day counter
    discount, index = market(basis, fixing_days=0)
    hs = helpers(discount, index, shift, fixed_days=DAYS)
    g2 = s.core_GTwoExtModel("G2", discount.currentLink(), 0.05, 0.01, 0.5, 1e-9, 0.0)
    a, sigma = calibrated(g2, hs, [False, False, True, True])[:2]
    # as close as with one curve: G2's bonds by its integral, Gsr's by its own
    for h, reference in zip(hs, gsr_values(hs, discount, a, sigma)):
        assert h.modelValue() == pytest.approx(reference, rel=1e-3), h.swaptionExpiryDate()


@pytest.mark.parametrize("name", ["HW", "G2", "BK"])
def test_a_model_fitting_another_curve_than_the_helpers_discount_on_is_refused_naming_both(name):
    discount, index = market(0.003)
    six = index.forwardingTermStructure().currentLink()
    model = {"HW": lambda c: s.core_HullWhite1FModel("HW", c, positive(0.05), positive(0.01)),
             "G2": lambda c: s.core_GTwoExtModel("G2", c, 0.05, 0.01, 0.5, 0.01, -0.5),
             "BK": lambda c: s.core_BK1FModel("BK", c, positive(0.1), positive(0.2))}[name]
    with pytest.raises(RuntimeError) as error:
        calibrated(model(six), helpers(discount, index), [False] * (4 if name == "G2" else 2))
    message = str(error.value)
    assert message.startswith(name + "'s curve discounts 2025-01-17 by 0.96") and \
        "and helper 1's discount curve by 0.96" in message and \
        message.endswith(": a model fitting a curve is calibrated to helpers discounting on it"), message
    # another object holding the discount curve's values is that curve (a tree fine enough for these helpers)
    fit = [calibrated(model(curve), helpers(discount, index), [False] * (4 if name == "G2" else 2), steps=200)
           for curve in (zero_curve(OIS), discount.currentLink())]
    assert fit[0] == fit[1]
    # one off it only at an exercise is another: a tree discounts the swap's value there back to today
    hs = helpers(discount, index)
    exercises = [h.swaption().exercise().dates()[0] for h in hs]
    dates = sorted({TODAY + ql.Period(m, ql.Months) for m in range(361)} | set(exercises) |
                   {d for h in hs for leg in (h.underlyingSwap().fixedLeg(), h.underlyingSwap().floatingLeg())
                    for c in leg for d in (ql.as_coupon(c).accrualStartDate(), c.date())})
    off = ql.DiscountCurve(dates, [discount.discount(d) * (1 + 1e-4 if d == exercises[0] else 1) for d in dates], DAYS)
    with pytest.raises(RuntimeError) as error:
        calibrated(model(off), hs, [False] * (4 if name == "G2" else 2))
    assert str(error.value).startswith(name + "'s curve discounts 2025-01-15 by "), str(error.value)


def spread_market(months, spread):
    """the OIS curve's handle and a Euribor of months, fixed on its start, forwarding on OIS plus spread(t) (t in
    years from today), the forwarding curve's discount factors taken month by month"""
    discount = ql.YieldTermStructureHandle(zero_curve(OIS))
    dates, factors, lost = [TODAY], [1.0], 0.0
    for m in range(1, 361):
        dates.append(TODAY + ql.Period(m, ql.Months))
        lost += spread((m - 0.5) / 12) * DAYS.yearFraction(dates[-2], dates[-1])
        factors.append(discount.discount(dates[-1]) * math.exp(-lost))
    forwarding = ql.YieldTermStructureHandle(ql.DiscountCurve(dates, factors, DAYS))
    return discount, ql.IborIndex("Euribor%dM" % months, ql.Period(months, ql.Months), 0, ql.EURCurrency(),
                                  ql.TARGET(), ql.ModifiedFollowing, True, ql.Actual360(), forwarding)


def g2_by_quadrature(helper, discount, forwarding, a, sigma, b, eta, rho, step=0.01):
    """P(0, T) E^T[(payer's or receiver's exercise value)^+] at the swap's start T, each floating coupon priced
    on its own bonds as in by_quadrature (beta P(T, s) / P(T, e) - 1 its forward), by a trapezoid of step
    deviations over both factors' normals, 8 deviations out. At T, P(T, t) = P(0, t) / P(0, T) exp(-Ba X - Bb Y
    - Var(Ba X + Bb Y) / 2), X and Y the factors less their means, of G2's variances: a bond a martingale"""
    swap = helper.underlyingSwap()
    floating = [ql.as_floating_rate_coupon(c) for c in swap.floatingLeg()]
    time = lambda d: DAYS.yearFraction(TODAY, d)
    T = time(floating[0].accrualStartDate())
    integral = lambda k, t: -math.expm1(-k * t) / k
    vx, vy = sigma ** 2 * integral(2 * a, T), eta ** 2 * integral(2 * b, T)
    cxy = rho * sigma * eta * integral(a + b, T)
    rxy = max(-1.0, min(1.0, cxy / math.sqrt(vx * vy)))
    z = np.arange(-8.0, 8.0 + step / 2, step)
    # X = sqrt(vx) z1, Y = sqrt(vy) (rxy z1 + sqrt(1 - rxy^2) z2): each bond's factor is a product of one of z1
    # and one of z2, and so is each coupon's
    def log_bond(t):
        ba, bb = integral(a, t - T), integral(b, t - T)
        return (-(ba * math.sqrt(vx) + bb * math.sqrt(vy) * rxy) * z, -bb * math.sqrt(vy * (1 - rxy ** 2)) * z,
                -(ba * ba * vx + bb * bb * vy + 2 * ba * bb * cxy) / 2 + math.log(discount.discount(t) /
                                                                                discount.discount(T)))
    payoff = np.zeros((len(z), len(z)))

    def add(amount, *logs):
        u = sum(l[0] for l in logs)
        v = sum(l[1] for l in logs)
        c = sum(l[2] for l in logs)
        payoff[:] += amount * math.exp(c) * np.outer(np.exp(u), np.exp(v))

    for c in floating:
        start, end = c.accrualStartDate(), c.accrualEndDate()
        accrual = c.nominal() * c.accrualPeriod() / ql.Actual360().yearFraction(start, end)
        beta = (forwarding.discount(start) / forwarding.discount(end)) / \
            (discount.discount(start) / discount.discount(end))
        s_, e_, p_ = log_bond(time(start)), log_bond(time(end)), log_bond(time(c.date()))
        add(accrual * beta, s_, p_, tuple(-x for x in e_))
        add(-accrual, p_)
    for c in swap.fixedLeg():
        add(-c.amount(), log_bond(time(c.date())))
    sign = 1 if swap.type() == ql.Swap.Payer else -1
    weight = np.exp(-z * z / 2) / math.sqrt(2 * math.pi) * step
    weight[0] /= 2
    weight[-1] /= 2
    return discount.discount(T) * weight @ np.maximum(sign * payoff, 0.0) @ weight


def g2_helpers(discount, index, terms, volatility=0.0075):
    """helpers at the money on normal volatilities, (expiry months, years), yearly fixed payments accrued on the
    curve's day counter, as G2's swaption accrues them"""
    return [ql.SwaptionHelper(ql.Period(e, ql.Months), ql.Period(n, ql.Years),
                              ql.QuoteHandle(ql.SimpleQuote(volatility)), index, ql.Period(1, ql.Years), DAYS,
                              ql.Actual360(), discount, ql.BlackCalibrationHelper.RelativePriceError, ql.nullDouble(),
                              1.0, ql.Normal) for e, n in terms]


FLAT = lambda basis: (lambda t: basis)
# +30 bp and -30 bp half-year by half-year: a 6M basis changing sign from one coupon to the next
ALTERNATING = lambda t: 0.003 if int(2 * t + 1e-9) % 2 == 0 else -0.003

# (index months, basis, G2's start (a, sigma, b, eta, rho), the parameters fixed, helpers (expiry months, years))
G2_SETS = [
    # a fit whose first factor is dead, a 3M curve 60 bp over OIS
    (3, FLAT(0.006), (34.9, 2.5e-16, 1.5e-12, 0.0075, 0.0), [True, True, True, False], [(1, 1), (1, 5)]),
    (3, FLAT(-0.003), (34.9, 2.5e-16, 1.5e-12, 0.0075, 0.0), [True, True, True, False], [(1, 1), (1, 5)]),
    # 6M coupons beside yearly fixed payments at first speeds of 0.1, 1 and 2.7
    (6, FLAT(0.003), (0.1, 0.01, 0.5, 0.008, -0.75), [True, False, True, True], [(24, 5), (60, 5)]),
    (6, ALTERNATING, (0.1, 0.01, 0.5, 0.008, -0.75), [True, False, True, True], [(24, 5), (60, 5)]),
    (6, FLAT(0.003), (1.0, 0.01, 0.1, 0.008, -0.5), [True, False, True, True], [(12, 5), (36, 7)]),
    (6, ALTERNATING, (1.0, 0.01, 0.1, 0.008, -0.5), [True, False, True, True], [(12, 5), (36, 7)]),
    (6, ALTERNATING, (2.7, 0.02, 0.05, 0.006, 0.3), [True, False, True, True], [(12, 3), (24, 10)]),
    # correlations near +-1, the factors' speeds apart and together
    (6, FLAT(0.003), (0.5, 0.01, 0.05, 0.008, 0.999), [True, False, True, True], [(12, 5), (36, 7)]),
    (3, FLAT(0.006), (0.3, 0.01, 0.3, 0.008, -0.999), [True, False, True, True], [(12, 5), (36, 7)]),
    (6, ALTERNATING, (0.3, 0.012, 1.2, 0.009, -0.999), [True, False, True, True], [(12, 5), (36, 7)]),
]


@pytest.mark.parametrize("months, spread, start, fixed, terms", G2_SETS)
def test_g2_prices_each_basis_bond_at_its_own_date_as_a_coupon_by_coupon_integral(months, spread, start, fixed,
                                                                                 terms):
    discount, index = spread_market(months, spread)
    hs = g2_helpers(discount, index, terms)
    g2 = s.core_GTwoExtModel("G2", discount.currentLink(), *start)
    a, sigma, b, eta = calibrated(g2, hs, fixed)
    for h in hs:
        reference = g2_by_quadrature(h, discount, index.forwardingTermStructure(), a, sigma, b, eta, start[4])
        # the reference's trapezoid is off by some 4e-6 where a factor is dead (the payoff's kink along a
        # line of nodes); bonds taken onto the fixed payments were off by 1.4e-4 to 1.8e-4 in four rows
        assert h.modelValue() == pytest.approx(reference, rel=2e-5), (h.swaptionExpiryDate(), a, sigma, b, eta)
