"""Closed-form bonds of the short-rate models at mean-reversion speeds down to nothing, against the same
closed forms evaluated in 120-digit decimal arithmetic (and, below 1e-20, the limit of a Brownian rate)."""
import math

import pytest
import selvarant as s
from closedforms import cir_bond, vasicek_bond

SPEEDS = [1e-2, 1e-4, 1e-6, 1e-7, 3e-8, 1e-9, 1e-12, 1e-300, 5e-324]
TERMS = [(0.0, 10.0), (2.0, 32.0), (5.0, 5.5)]
R = 0.03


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
