"""Numbers a calculation, payoff, condition or coupon is built on: those that have no meaning as
infinity or NaN are refused at construction, naming the argument, instead of giving NaN files."""
import math

import pytest
import QuantLib as ql
import selvarant as s

INF, NAN = math.inf, math.nan


@pytest.fixture
def env():
    # dates are placed around whatever evaluation date holds
    today = ql.Settings.instance().evaluationDate
    curve = ql.FlatForward(today, 0.03, ql.Actual365Fixed(), ql.Continuous)
    return dict(hw=s.core_Vasicek1FModel("IR", 0.02, 0.1, 0.03, 0.01),
                eq=s.core_GBMConstModel("EQ", 100.0, 0.03, 0.0, 0.2), curve=curve, po=s.core_IndexPayoffMC("EQ"),
                d=today)


def bond(e, notional, rate):
    return s.core_FixedRateCMBondPositionCalc("p", e["hw"], notional, rate, ql.Period(1, ql.Years),
                                              ql.Period(2, ql.Years), e["curve"])


def floating(e, nominal, gearing, spread):
    return s.core_FloatingRateCouponMC(e["d"] + 180, nominal, 2, e["po"], e["d"] + 90, e["d"] + 180, ql.TARGET(),
                                       ql.Actual360(), gearing, spread)


def accrual(e, nominal, rate):
    return s.core_ReturnAccrualCouponMC(e["d"] + 180, nominal, e["po"], e["d"] - 10, e["d"] + 170, ql.TARGET(),
                                        ql.Actual360(), rate)


# (build from the number x, the argument's name, a value it accepts)
FINITE = [
    (lambda e, x: s.core_AdditionConstOperCalc(e["eq"], x), "v", 1.0),
    (lambda e, x: s.core_DivisionConstReverseOperCalc(x, e["eq"]), "v", 1.0),
    (lambda e, x: s.core_MultiplicationConstOperCalc(e["eq"], x), "v", 1.0),
    (lambda e, x: s.core_LinearOperWrapperCalc("l", e["eq"], x, 0.0), "multiple", 2.0),
    (lambda e, x: s.core_LinearOperWrapperCalc("l", e["eq"], 2.0, x), "spread", 0.5),
    (lambda e, x: s.core_OverwriteWrapperCalc("o", e["eq"], 1, [1.0, x]), "arr", 2.0),
    (lambda e, x: s.core_ConstantValueCalc("c", x), "v", 1.0),
    (lambda e, x: s.core_ConstantArrayCalc("c", [1.0, x]), "values", 2.0),
    (lambda e, x: s.core_ShiftWrapperCalc("s", e["eq"], 1, x), "fill_value", 0.0),
    (lambda e, x: s.core_FundWrapperCalc("f", [0.5, x], [e["eq"], e["hw"]]), "weights", 0.5),
    (lambda e, x: s.core_SpotRateCalc("r", e["hw"], x, ql.Continuous), "maturity_t", 1.0),
    (lambda e, x: s.core_ForwardRateCalc("r", e["hw"], x, 1.0, ql.Simple), "start_t", 0.5),
    (lambda e, x: s.core_ForwardRateCalc("r", e["hw"], 0.5, x, ql.Simple), "maturity_t", 1.0),
    (lambda e, x: s.core_DiscountBondCalc("b", e["hw"], x), "maturity_t", 2.0),
    (lambda e, x: s.core_DiscountBondReturnCalc("b", e["hw"], x, True), "maturity_t", 2.0),
    (lambda e, x: s.core_LiborCalc("l", e["hw"], ql.Euribor6M(), x), "fixing", 0.01),
    (lambda e, x: s.core_SwapRateCalc("w", e["hw"], ql.EuriborSwapIsdaFixA(ql.Period(2, ql.Years)), x), "fixing",
     0.01),
    (lambda e, x: bond(e, x, 0.04), "notional", 100.0),
    (lambda e, x: bond(e, 100.0, x), "fixedRate", 0.04),
    (lambda e, x: s.core_AdditionConstPayoffMC(e["po"], x), "v", 1.0),
    (lambda e, x: s.core_MultiplicationConstPayoffMC(e["po"], x), "v", 1.0),
    (lambda e, x: s.core_DivisionConstReversePayoffMC(x, e["po"]), "v", 1.0),
    (lambda e, x: s.core_SubtractionConstPayoffMC(e["po"], x), "v", 1.0),
    (lambda e, x: s.core_LinearPayoffMC(e["po"], x, 0.0), "multiple", 2.0),
    (lambda e, x: s.core_LinearPayoffMC(e["po"], 2.0, x), "spread", 0.5),
    (lambda e, x: s.core_MaximumBetweenDatesPayoffMC(e["po"], e["d"] - 5, e["d"] + 5, x), "hist_minimum", 90.0),
    (lambda e, x: floating(e, x, 1.0, 0.0), "nominal", 100.0),
    (lambda e, x: floating(e, 100.0, x, 0.0), "gearing", 1.5),
    (lambda e, x: floating(e, 100.0, 1.0, x), "spread", 0.002),
    (lambda e, x: s.core_ReturnCouponMC(e["d"] + 30, x, e["d"] + 20, e["po"], ql.TARGET(), ql.Actual360()),
     "nominal", 100.0),
    (lambda e, x: s.core_RateCouponMC(e["d"] + 30, x, e["d"] + 20, e["po"], e["d"], e["d"] + 30, ql.TARGET(),
                                      ql.Actual360()), "nominal", 100.0),
    (lambda e, x: s.core_MathExpressionCouponMC(e["d"] + 30, x, e["d"] + 20, e["po"], e["d"], e["d"] + 30,
                                                "payoff_", ql.TARGET(), ql.Actual360()), "nominal", 100.0),
    (lambda e, x: accrual(e, 100.0, x), "accruedRate", 0.01),
    (lambda e, x: s.core_RateAccrualCouponMC(e["d"] + 180, 100.0, e["po"], e["d"] - 10, e["d"] + 170, ql.TARGET(),
                                             ql.Actual360(), x), "accruedRate", 0.01),
    (lambda e, x: s.core_StructuredLegExerciseOption([e["d"] + 10, e["d"] + 20], [e["d"] + 12, e["d"] + 22],
                                                     [100.0, x]), "amounts", 101.0),
]


@pytest.mark.parametrize("build, name, accepted", FINITE)
def test_numbers_without_meaning_as_infinity_or_nan_are_refused(env, build, name, accepted):
    assert build(env, accepted)
    for x in (NAN, INF, -INF):
        with pytest.raises(RuntimeError) as info:
            build(env, x)
        assert str(info.value) == name + " must be finite", x


# bounds, constants of comparisons, constant payoffs (caps and floors): an infinity leaves a side
# open, NaN compares with nothing
COMPARED = [
    (lambda e, x: s.core_ConstantPayoffMC(x), "v"),
    (lambda e, x: s.core_RangeConditionMC(e["po"], x, 1.0), "a"),
    (lambda e, x: s.core_RangeConditionMC(e["po"], 0.0, x), "b"),
    (lambda e, x: s.core_RelationalConditionMC(e["po"], "<", x), "v"),
    (lambda e, x: s.core_RelationalConditionMC(x, ">=", e["po"]), "v"),
]


@pytest.mark.parametrize("build, name", COMPARED)
def test_compared_numbers_may_be_infinite_but_not_nan(env, build, name):
    for x in (INF, -INF, 0.5):
        assert build(env, x)
    with pytest.raises(RuntimeError) as info:
        build(env, NAN)
    assert str(info.value) == name + " must be a number"


def const(x):
    return ql.ConstantParameter(x, ql.NoConstraint())


def pieces(values):
    p = s.PiecewiseConstantParameter2([1.0, 2.0])
    for i, x in enumerate(values):
        p.setParam(i, x)
    return p


# every model's numbers: (model type, the model's maker from its numeric arguments, those arguments accepted, their
# names); a fitted model's parameters are a constant and a piecewise one
MODELS = [
    ("HullWhite1F", lambda e, a, s1, s2: s.core_HullWhite1FModel("M", e["curve"], const(a), pieces([s1, s2])),
     [0.1, 0.01, 0.012], ["alpha", "sigma", "sigma"]),
    ("BK1F", lambda e, a, s1, s2: s.core_BK1FModel("M", e["curve"], pieces([a, 0.1]), const(s1 + s2)),
     [0.1, 0.1, 0.1], ["alpha", "sigma", "sigma"]),
    ("G2EXT", lambda e, *x: s.core_GTwoExtModel("M", e["curve"], *x), [0.1, 0.01, 0.3, 0.008, -0.5],
     ["alpha1", "sigma1", "alpha2", "sigma2", "correlation"]),
    ("Vasicek1F", lambda e, *x: s.core_Vasicek1FModel("M", *x), [0.03, 0.1, 0.04, 0.01],
     ["r0", "alpha", "longterm", "sigma"]),
    ("CIR1F", lambda e, *x: s.core_CIR1FModel("M", *x), [0.03, 0.2, 0.05, 0.1], ["r0", "alpha", "longterm", "sigma"]),
    ("GBM", lambda e, x0: s.core_GBMModel("M", x0, e["curve"], e["curve"], ql.BlackConstantVol(e["d"], ql.TARGET(),
                                                                                              0.2, ql.Actual365Fixed())),
     [100.0], ["x0"]),
    ("GBMCONST", lambda e, *x: s.core_GBMConstModel("M", *x), [100.0, 0.03, 0.0, 0.2], ["x0", "rf", "div", "vol"]),
    ("Heston", lambda e, x0, *v: s.core_HestonModel("M", x0, e["curve"], e["curve"], *v),
     [100.0, 0.04, 1.0, 0.04, 0.3, -0.5], ["x0", "v0", "volRevertingSpeed", "longTermVol", "volOfVol", "rho"]),
]


@pytest.mark.parametrize("kind, build, accepted, names", MODELS, ids=[m[0] for m in MODELS])
def test_a_models_numbers_that_are_not_finite_are_refused_naming_the_model_and_the_parameter(env, kind, build,
                                                                                             accepted, names):
    assert build(env, *accepted)
    for i, name in enumerate(names):
        for x in (NAN, INF, -INF):
            numbers = list(accepted)
            numbers[i] = x
            with pytest.raises(RuntimeError) as info:
                build(env, *numbers)
            assert str(info.value) == "%s M: %s must be finite" % (kind, name), (name, x)
