"""Closed-form bonds of the short-rate models at mean-reversion speeds down to nothing, against the same
closed forms evaluated in 120-digit decimal arithmetic (and, below 1e-20, the limit of a Brownian rate)."""
import math
from decimal import Decimal, localcontext

import pytest
import selvarant as s

SPEEDS = [1e-2, 1e-4, 1e-6, 1e-7, 3e-8, 1e-9, 1e-12, 1e-300, 5e-324]
TERMS = [(0.0, 10.0), (2.0, 32.0), (5.0, 5.5)]
R = 0.03


def vasicek_bond(a, b, sigma, t, T, r):
    """A exp(-B r), A = exp((b - s^2 / 2a^2)(B - tau) - s^2 B^2 / 4a); the a -> 0 limit is
    exp(-r tau + s^2 tau^3 / 6), the bond of a Brownian rate"""
    with localcontext() as ctx:
        ctx.prec = 120
        a, b, s, r, tau = (Decimal(v) for v in (a, b, sigma, r, T - t))
        if a < Decimal("1e-20"):
            return float((-r * tau + s * s * tau ** 3 / 6).exp())
        B = (1 - (-a * tau).exp()) / a
        return float(((b - s * s / (2 * a * a)) * (B - tau) - s * s * B * B / (4 * a) - B * r).exp())


def cir_bond(k, theta, sigma, t, T, r):
    """A exp(-B r) with h = sqrt(k^2 + 2 s^2): A = (2 h e^((k + h) tau / 2) / D)^(2 k theta / s^2),
    B = 2 (e^(h tau) - 1) / D, D = 2 h + (k + h)(e^(h tau) - 1)"""
    with localcontext() as ctx:
        ctx.prec = 120
        k, theta, s, r, tau = (Decimal(v) for v in (k, theta, sigma, r, T - t))
        h = (k * k + 2 * s * s).sqrt()
        e = (h * tau).exp() - 1
        D = 2 * h + (k + h) * e
        A = (2 * h * ((k + h) * tau / 2).exp() / D).ln() * 2 * k * theta / (s * s)
        return float((A - 2 * e / D * r).exp())


# CIR's volatility obeys sigma^2 < 2 k theta, so it vanishes with the speed: sigma^2 = k theta / 2 here
MODELS = {
    "vasicek": (SPEEDS, lambda a: s.core_Vasicek1FModel("V", 0.03, a, 0.03, 0.01),
                lambda a, t, T: vasicek_bond(a, 0.03, 0.01, t, T, R)),
    "cir": (SPEEDS[:7], lambda a: s.core_CIR1FModel("C", 0.03, a, 0.03, math.sqrt(a * 0.015)),
            lambda a, t, T: cir_bond(a, 0.03, math.sqrt(a * 0.015), t, T, R)),
}


@pytest.mark.parametrize("name", MODELS)
def test_bonds_stay_exact_as_the_speed_vanishes(name):
    speeds, build, reference = MODELS[name]
    errors = []
    for a in speeds:
        model = build(a)
        for t, T in TERMS:
            exact = reference(a, t, T)
            got = model.model_discountBond(t, T, R)
            errors.append((abs(got / exact - 1), a, t, T, got, exact))
    worst = max(errors)
    assert worst[0] < 1e-13, worst
