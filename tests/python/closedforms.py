"""Bonds of the constant-parameter short-rate models as their textbook closed forms, evaluated in
120-digit decimal arithmetic: references for the models' own forms."""
from decimal import MAX_EMAX, MIN_EMIN, Decimal, getcontext, localcontext

import QuantLib as ql


def vasicek_bond(a, b, sigma, t, T, r):
    """A exp(-B r), A = exp((b - s^2 / 2a^2)(B - tau) - s^2 B^2 / 4a); the a -> 0 limit is
    exp(-r tau + s^2 tau^3 / 6), the bond of a Brownian rate"""
    with localcontext() as ctx:
        ctx.prec = 120
        ctx.Emax, ctx.Emin = MAX_EMAX, MIN_EMIN
        a, b, s, r, tau = (Decimal(v) for v in (a, b, sigma, r, T - t))
        if a < Decimal("1e-20"):
            return float((-r * tau + s * s * tau ** 3 / 6).exp())
        B = (1 - (-a * tau).exp()) / a
        return float(((b - s * s / (2 * a * a)) * (B - tau) - s * s * B * B / (4 * a) - B * r).exp())


def cir_bond(k, theta, sigma, t, T, r):
    """A exp(-B r) with h = sqrt(k^2 + 2 s^2): A = (2 h e^((k + h) tau / 2) / D)^(2 k theta / s^2),
    B = 2 (e^(h tau) - 1) / D, D = 2 h + (k + h)(e^(h tau) - 1); at s = 1e-10 the exponent of A
    loses about 25 of the 120 digits"""
    with localcontext() as ctx:
        ctx.prec = 120
        ctx.Emax, ctx.Emin = MAX_EMAX, MIN_EMIN
        k, theta, s, r, tau = (Decimal(v) for v in (k, theta, sigma, r, T - t))
        h = (k * k + 2 * s * s).sqrt()
        e = (h * tau).exp() - 1
        D = 2 * h + (k + h) * e
        A = (2 * h * ((k + h) * tau / 2).exp() / D).ln() * 2 * k * theta / (s * s)
        return float((A - 2 * e / D * r).exp())


_PI = Decimal("3.14159265358979323846264338327950288419716939937510582097494459230781640628620899863")
# B_2n / (2n (2n - 1)) for n = 1..10, the coefficients of Stirling's series
_STIRLING = [Decimal(n) / Decimal(d) for n, d in (
    (1, 12), (-1, 360), (1, 1260), (-1, 1680), (1, 1188), (-691, 360360), (1, 156), (-3617, 122400),
    (43867, 244188), (-174611, 125400))]


def _log_gamma(a):
    """ln Gamma(a) by Stirling's series at a + n >= 40, then the recurrence down to a"""
    shift = Decimal(0)
    while a < 40:
        shift += a.ln()
        a += 1
    series = sum(c / a ** (2 * n + 1) for n, c in enumerate(_STIRLING))
    return (a - Decimal("0.5")) * a.ln() - a + (2 * _PI).ln() / 2 + series - shift


def _gamma_cdf(a, z):
    """the regularised lower incomplete gamma function P(a, z), by its series of positive terms"""
    term = 1 / a
    total, n = term, 1
    while term > total * Decimal("1e-60"):
        term = term * z / (a + n)
        total += term
        n += 1
    return (a * z.ln() - z - _log_gamma(a)).exp() * total


def _chi_square_cdf(df, noncentrality, x):
    """the non-central chi-square distribution as its Poisson mixture of central ones"""
    if x <= 0:
        return Decimal(0)
    half = noncentrality / 2
    weight, total, j = (-half).exp(), Decimal(0), 0
    while True:
        term = weight * _gamma_cdf(df / 2 + j, x / 2)
        total += term
        j += 1
        weight = weight * half / j
        if j > half and term < total * Decimal("1e-40"):
            return total


def cir_bond_option(call, strike, t, T, r0, k, theta, sigma):
    """The European option at t on the bond maturing at T (Cox, Ingersoll and Ross; Brigo and
    Mercurio): P(0, T) chi2(2 r* (rho + psi + B); df, 2 rho^2 r0 e^(h t) / (rho + psi + B))
    - K P(0, t) chi2(2 r* (rho + psi); df, 2 rho^2 r0 e^(h t) / (rho + psi)), with
    rho = 2 h / (s^2 (e^(h t) - 1)), psi = (k + h) / s^2, df = 4 k theta / s^2 and r* the rate at
    which the bond at t is worth the strike"""
    with localcontext() as ctx:
        ctx.prec = 80
        ctx.Emax, ctx.Emin = MAX_EMAX, MIN_EMIN
        k, theta, s, r0, K, t, T = (Decimal(v) for v in (k, theta, sigma, r0, strike, t, T))
        s2 = s * s
        h = (k * k + 2 * s2).sqrt()

        def factors(tau):
            e = (h * tau).exp() - 1
            D = 2 * h + (k + h) * e
            return (2 * h * ((k + h) * tau / 2).exp() / D).ln() * 2 * k * theta / s2, 2 * e / D

        def bond(tau):
            log_a, b = factors(tau)
            return (log_a - b * r0).exp()

        log_a, b = factors(T - t)
        critical = (log_a - K.ln()) / b
        rho = 2 * h / (s2 * ((h * t).exp() - 1))
        psi = (k + h) / s2
        df, lift = 4 * k * theta / s2, 2 * rho * rho * r0 * (h * t).exp()
        value = bond(T) * _chi_square_cdf(df, lift / (rho + psi + b), 2 * critical * (rho + psi + b)) - \
            K * bond(t) * _chi_square_cdf(df, lift / (rho + psi), 2 * critical * (rho + psi))
        return float(value if call else value - bond(T) + K * bond(t))


def _chi_square_cdf_by_inversion(df, noncentrality, x):
    """the non-central chi-square distribution by inverting its characteristic function
    phi(u) = exp(i l u / (1 - 2 i u)) (1 - 2 i u)^(-df / 2) (Gil-Pelaez):
    1/2 - (1 / pi) int_0^inf Im(exp(-i u x) phi(u)) / u du, over u in units of the deviation;
    its terms do not grow with df and the noncentrality, as the Poisson mixture's do"""
    import mpmath as mp
    deviation = mp.sqrt(2 * (df + 2 * noncentrality))

    def integrand(w):
        u = w / deviation
        log_phi = 1j * noncentrality * u / (1 - 2j * u) - df / 2 * mp.log(1 - 2j * u)
        return mp.im(mp.exp(log_phi - 1j * u * x)) / w

    nodes = [0, 0.5, 1, 2, 3, 4, 6, 8, 11, 15, 20, 30, 45, mp.inf]
    return mp.mpf(1) / 2 - mp.quad(integrand, nodes) / mp.pi


def cir_bond_option_by_inversion(call, strike, t, T, r0, k, theta, sigma):
    """cir_bond_option in 50-digit mpmath arithmetic with the distribution by inversion: a
    reference at small volatilities, where df = 4 k theta / s^2 and the noncentrality reach 1e20.
    It made the values the C++ tests hold; no test calls it, as it needs Debian's python3-mpmath,
    which the build does not install"""
    import mpmath as mp
    with mp.workdps(50):
        k, theta, s, r0, K, t, T = (mp.mpf(v) for v in (k, theta, sigma, r0, strike, t, T))
        s2 = s * s
        h = mp.sqrt(k * k + 2 * s2)

        def factors(tau):
            e = mp.expm1(h * tau)
            D = 2 * h + (k + h) * e
            return mp.log(2 * h * mp.exp((k + h) * tau / 2) / D) * 2 * k * theta / s2, 2 * e / D

        def bond(tau):
            log_a, b = factors(tau)
            return mp.exp(log_a - b * r0)

        log_a, b = factors(T - t)
        critical = (log_a - mp.log(K)) / b
        rho = 2 * h / (s2 * mp.expm1(h * t))
        psi = (k + h) / s2
        df, lift = 4 * k * theta / s2, 2 * rho * rho * r0 * mp.exp(h * t)
        value = bond(T) * _chi_square_cdf_by_inversion(df, lift / (rho + psi + b), 2 * critical * (rho + psi + b)) - \
            K * bond(t) * _chi_square_cdf_by_inversion(df, lift / (rho + psi), 2 * critical * (rho + psi))
        return float(value if call else value - bond(T) + K * bond(t))


def _normal_cdf(x):
    """Phi(x) in the context's precision: 1/2 + phi(x) sum x^(2n+1) / (2n+1)!! (its terms are positive for
    x > 0 and lose no more than log10 e^(x^2/2) digits for x < 0), and below -10 the continued fraction
    Phi(x) = phi(x) / (|x| + 1 / (|x| + 2 / (|x| + ...))); above 10, 1 - Phi(-x) (the series' terms
    would overflow where x is huge, a deviation of 1e-12)"""
    if x > 10:
        return 1 - _normal_cdf(-x)
    density = (-x * x / 2).exp() / (2 * _PI).sqrt()
    if x < -10:
        tail = -x
        for n in range(400, 0, -1):
            tail = -x + n / tail
        return density / tail
    term = total = x
    n = 1
    while abs(term) > abs(total) * Decimal(10) ** -(getcontext().prec + 2) or n < 3:
        term = term * x * x / (2 * n + 1)
        total += term
        n += 1
    return Decimal("0.5") + density * total


def _black(call, forward, strike, deviation):
    """Black's formula for an option on a bond worth forward, struck at strike, of log deviation
    deviation"""
    d1 = (forward / strike).ln() / deviation + deviation / 2
    d2 = d1 - deviation
    if call:
        return forward * _normal_cdf(d1) - strike * _normal_cdf(d2)
    return strike * _normal_cdf(-d2) - forward * _normal_cdf(-d1)


def _decay(a, t):
    """(1 - e^(-a t)) / a, t at a = 0"""
    return t if a == 0 else (1 - (-a * t).exp()) / a


def _jamshidian(helper, times, log_bond, option):
    """The swaption of a SwaptionHelper by Jamshidian's decomposition in a one-factor model whose bond
    at the expiry is exp(c_i - B_i x) for a state x. times(date) is a date's time, log_bond(t) the pair
    (c, B) of the bond maturing at t, option(call, strike, t) the option at the expiry on the bond
    maturing at t, struck at strike per unit of the value at the swap's start. The critical state x*,
    where the fixed leg at the swap's start is worth par, is solved by Newton's method on the leg's log to
    the context's precision: the log of the leg, a sum of exponentials, falls convexly in x and is near
    linear far out, where Newton on the leg itself gains only 1/B a step (a critical state at -1e4)."""
    swap = helper.underlyingSwap()
    coupons = [ql.as_fixed_rate_coupon(c) for c in swap.fixedLeg()]
    nominal = Decimal(swap.nominal())
    amounts = [Decimal(c.amount()) for c in coupons]
    amounts[-1] += nominal
    pays = [times(c.date()) for c in coupons]
    start = log_bond(times(coupons[0].accrualStartDate()))
    bonds = [log_bond(t) for t in pays]

    def leg(x):
        """the fixed leg per unit of the bond at the swap's start, and its derivative in x"""
        terms = [(a * (c - start[0] - (b - start[1]) * x).exp(), b - start[1]) for a, (c, b) in zip(amounts, bonds)]
        return sum(v for v, _ in terms), -sum(v * b for v, b in terms)

    x = Decimal(0)
    tolerance = Decimal(10) ** -(getcontext().prec - 10)
    for _ in range(200):
        value, slope = leg(x)
        step = (value.ln() - nominal.ln()) * value / slope
        x -= step
        if abs(step) <= tolerance * (1 + abs(x)):
            break
    else:
        raise ArithmeticError("the critical state did not converge")
    call = swap.type() == ql.Swap.Receiver
    return float(sum(a * option(call, (c - start[0] - (b - start[1]) * x).exp(), t)
                     for a, (c, b), t in zip(amounts, bonds, pays)))


def vasicek_swaption(helper, curve, r0, a, b, sigma):
    """Jamshidian's value of a SwaptionHelper's swaption on Vasicek (r0, a, b, sigma), its times by the
    curve's day counter from its reference date (as QuantLib's engine takes them), in 120-digit decimals,
    exact as a -> 0 (B -> tau, the variance of r(T) -> s^2 T; below 1e-20, as vasicek_bond, the limit of a
    Brownian rate). As hull_white_swaption's, each bond option is on the bond to t against the bond to the
    swap's start, which may follow the expiry, of log deviation |B(T, t) - B(T, start)| times that of r(T).
    (QuantLib's Jamshidian on its Vasicek, whose bond option takes no start, values the swap as if it
    started at the expiry.)"""
    with localcontext() as ctx:
        ctx.prec = 120
        ctx.Emax, ctx.Emin = MAX_EMAX, MIN_EMIN
        r0, a, b, s = (Decimal(v) for v in (r0, a, b, sigma))
        a = a if a >= Decimal("1e-20") else Decimal(0)
        def times(date):
            return Decimal(curve.dayCounter().yearFraction(curve.referenceDate(), date))

        expiry = times(helper.swaptionExpiryDate())

        def log_bond_from(t0, t):
            """ln A and B of the bond from t0 to t; ln A = -b (tau - B) + s^2 / 2 int_0^tau B(u)^2 du"""
            tau = t - t0
            B = _decay(a, tau)
            if a == 0:
                return s * s * tau ** 3 / 6, B
            return (b - s * s / (2 * a * a)) * (B - tau) - s * s * B * B / (4 * a), B

        def bond(t):
            log_a, B = log_bond_from(0, t)
            return (log_a - B * r0).exp()

        deviation = s * (_decay(2 * a, expiry)).sqrt()
        start = times(ql.as_fixed_rate_coupon(helper.underlyingSwap().fixedLeg()[0]).accrualStartDate())

        def option(call, strike, t):
            return _black(call, bond(t), strike * bond(start),
                          deviation * abs(_decay(a, t - expiry) - _decay(a, start - expiry)))

        return _jamshidian(helper, times, lambda t: log_bond_from(expiry, t), option)


def cir_swaption(helper, curve, r0, k, theta, sigma):
    """Jamshidian's value of a SwaptionHelper's swaption on CIR (r0, k, theta, sigma) whose swap starts at
    its expiry, its times by the curve's day counter from its reference date: the bond at the expiry T to t
    is A exp(-B r(T)) (cir_bond's A and B over t - T), each option on it cir_bond_option's."""
    with localcontext() as ctx:
        ctx.prec = 80
        ctx.Emax, ctx.Emin = MAX_EMAX, MIN_EMIN
        k_, theta_, s = (Decimal(v) for v in (k, theta, sigma))
        h = (k_ * k_ + 2 * s * s).sqrt()

        def times(date):
            return Decimal(curve.dayCounter().yearFraction(curve.referenceDate(), date))

        expiry = times(helper.swaptionExpiryDate())
        start = times(ql.as_fixed_rate_coupon(helper.underlyingSwap().fixedLeg()[0]).accrualStartDate())
        assert start == expiry, "the swap must start at the expiry"

        def log_bond(t):
            e = (h * (t - expiry)).exp() - 1
            D = 2 * h + (k_ + h) * e
            return (2 * h * ((k_ + h) * (t - expiry) / 2).exp() / D).ln() * 2 * k_ * theta_ / (s * s), 2 * e / D

        def option(call, strike, t):
            return Decimal(cir_bond_option(call, strike, expiry, t, r0, k, theta, sigma))

        return _jamshidian(helper, times, log_bond, option)


def hull_white_swaption(helper, curve, a, sigma):
    """Jamshidian's value of a SwaptionHelper's swaption on Hull-White (a, sigma) fitted to the curve, its
    times by the curve's day counter, in 120-digit decimals, exact as a -> 0. At the expiry T the bond to t
    is P(0, t) / P(0, T) exp(-B x - B^2 V / 2), B = B(T, t), with x = r(T) - f(0, T) of variance
    V = s^2 (1 - e^(-2aT)) / 2a; each bond option is on the bond to t against the bond to the swap's start,
    of log deviation |B(T, t) - B(T, start)| sqrt(V)."""
    with localcontext() as ctx:
        ctx.prec = 120
        ctx.Emax, ctx.Emin = MAX_EMAX, MIN_EMIN
        a, s = Decimal(a), Decimal(sigma)

        def times(date):
            return Decimal(curve.dayCounter().yearFraction(curve.referenceDate(), date))

        def discount(t):
            return Decimal(curve.discount(float(t)))

        expiry = times(helper.swaptionExpiryDate())
        variance = s * s * _decay(2 * a, expiry)

        def log_bond(t):
            B = _decay(a, t - expiry)
            return (discount(t) / discount(expiry)).ln() - B * B * variance / 2, B

        start = times(ql.as_fixed_rate_coupon(helper.underlyingSwap().fixedLeg()[0]).accrualStartDate())

        def option(call, strike, t):
            deviation = abs(_decay(a, t - expiry) - _decay(a, start - expiry)) * variance.sqrt()
            return _black(call, discount(t), strike * discount(start), deviation)

        return _jamshidian(helper, times, log_bond, option)


def helper_error(helper, value, implied_volatility, normal):
    """a swaption helper's calibration error at a model value, as QuantLib's helper works it out: relative
    to its market price, or its implied volatility's gap to its quote, clipped at QuantLib's floor and cap"""
    if not implied_volatility:
        return (value - helper.marketValue()) / helper.marketValue()
    low, high = (0.00005, 0.5) if normal else (0.001, 10.0)
    if value <= helper.blackPrice(low):
        implied = low
    elif value >= helper.blackPrice(high):
        implied = high
    else:
        implied = helper.impliedVolatility(value, 1e-12, 5000, low, high)
    return implied - helper.volatility().value()
