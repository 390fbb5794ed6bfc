"""No number in a file is NaN or infinite without an error: generation refuses such a value in any column, naming
it, the scenario and the node; calculations that would make one of a legal source (a logarithm, a return or a
quotient of a short rate) refuse the source when built; models refuse a start price that is not above zero."""
import os
import re

import numpy as np
import pytest
import QuantLib as ql
import selvarant as s

from isolated import unexpected_outcomes

REF = ql.Date(15, ql.January, 2024)
SCENARIOS = 200


@pytest.fixture
def market():
    saved = ql.Settings.instance().evaluationDate
    ql.Settings.instance().evaluationDate = REF
    curve = ql.FlatForward(REF, 0.005, ql.Actual365Fixed(), ql.Continuous)
    hw = s.core_HullWhite1FModel("HW", curve, ql.ConstantParameter(0.1, ql.NoConstraint()),
                                 ql.ConstantParameter(0.01, ql.NoConstraint()))
    eq = s.core_GBMConstModel("EQ", 100.0, 0.03, 0.0, 0.2)
    grid = s.core_TimeDateGrid_Equal(REF, 5, 12)
    yield dict(hw=hw, eq=eq, grid=grid)
    ql.Settings.instance().evaluationDate = saved


def generate(m, calcs, path, momentMatch=False):
    grid = m["grid"]
    rsg = s.core_Rsg(SCENARIOS, (len(grid) - 1) * 2, 3, 0, False, "pseudo", "mersennetwister", "invnormal")
    s.core_ScenarioGenerator2([m["hw"], m["eq"]], calcs, [[1.0, 0.3], [0.3, 1.0]], grid, rsg, str(path), momentMatch,
                              "", "").generate()


# (column, expression over [HW, EQ], the same over the file's columns in NumPy)
NON_FINITE = [
    ("LOGHW", "log(x1)", lambda hw, eq, t: np.log(hw)),
    ("POLE", "x2 / (t_idx - 3)", lambda hw, eq, t: eq / (t - 3.0)),
    ("HUGE", "exp(10 * x2)", lambda hw, eq, t: np.exp(10.0 * eq)),
    ("ZERO", "x1 / (x2 - x2)", lambda hw, eq, t: hw / (eq - eq)),
]


@pytest.mark.parametrize("momentMatch", [False, True])
@pytest.mark.parametrize("name, expression, numpy", NON_FINITE, ids=[row[0] for row in NON_FINITE])
def test_generation_refuses_a_non_finite_value_naming_column_scenario_and_node(tmp_path, market, momentMatch, name,
                                                                               expression, numpy):
    """The first value refused is the first the models' own file gives to NumPy, scenario by scenario; the earlier
    file at the path stays as it was."""
    models = tmp_path / "models.npz"
    generate(market, [], models, momentMatch)
    result = s.core_ScenarioResult(str(models))
    hw, eq = result.assetPath(0), result.assetPath(1)
    with np.errstate(all="ignore"):
        values = numpy(hw, eq, np.arange(len(market["grid"]), dtype=float))
    scenario, node = np.argwhere(~np.isfinite(values))[0]
    value = values[scenario, node]
    shown = "NaN" if np.isnan(value) else ("inf" if value > 0 else "-inf")
    date = market["grid"].dates()[int(node)].ISO()
    before = models.read_bytes()
    calc = s.core_MathExprFunctionWrapperCalc(name, [market["hw"], market["eq"]], expression)
    with pytest.raises(RuntimeError) as error:
        generate(market, [calc], models, momentMatch)
    assert str(error.value) == "%s is %s at scenario %d, node %d (%s): a result holds finite numbers only" % (
        name, shown, scenario, node, date)
    assert models.read_bytes() == before and os.listdir(tmp_path) == ["models.npz"]


# every return, logarithm and quotient of a column known to stay above zero, against NumPy on the file read back
POSITIVE = [
    ("R", lambda m: s.core_ReturnWrapperCalc("R", m["eq"], "return"),
     lambda c: np.concatenate([np.ones((SCENARIOS, 1)), c["EQ"][:, 1:] / c["EQ"][:, :-1] - 1.0], axis=1)),
    ("LR", lambda m: s.core_ReturnWrapperCalc("LR", m["eq"], "logreturn"),
     lambda c: np.concatenate([np.ones((SCENARIOS, 1)), np.diff(np.log(c["EQ"]), axis=1)], axis=1)),
    ("CLR", lambda m: s.core_ReturnWrapperCalc("CLR", s.core_DiscountFactorCalc("DF", m["hw"]), "cumlogreturn"),
     lambda c: np.concatenate([np.ones((SCENARIOS, 1)), np.log(c["DF1"][:, 1:] / c["DF1"][:, :1])], axis=1)),
    ("LOG", lambda m: s.core_UnaryFunctionWrapperCalc("LOG", s.core_FundWrapperCalc("F", [0.5, 2.0], [
        m["eq"], s.core_DiscountFactorCalc("DF2", m["hw"])]), "log"),
     lambda c: np.log(0.5 * c["EQ"] + 2.0 * c["DF1"])),
    ("EQ/DF", lambda m: s.core_DivisionOperCalc(m["eq"], s.core_DiscountFactorCalc("DF", m["hw"])),
     lambda c: c["EQ"] / c["DF1"]),
    ("2.000000/EQ", lambda m: s.core_DivisionConstReverseOperCalc(2.0, m["eq"]), lambda c: 2.0 / c["EQ"]),
]


def test_returns_logarithms_and_quotients_of_positive_columns_equal_numpy(tmp_path, market):
    path = tmp_path / "r.npz"
    calcs = [s.core_DiscountFactorCalc("DF1", market["hw"])] + [make(market) for _, make, _ in POSITIVE]
    generate(market, calcs, path)
    result = s.core_ScenarioResult(str(path))
    columns = {row[1]: result.assetPath(i) for i, row in enumerate(result.genInfo())}
    for name, _, numpy in POSITIVE:
        np.testing.assert_allclose(columns[name], numpy(columns), rtol=1e-12, atol=1e-15, err_msg=name)


SETUP = """
REF = ql.Date(15, ql.January, 2024)
ql.Settings.instance().evaluationDate = REF
curve = ql.FlatForward(REF, 0.03, ql.Actual365Fixed(), ql.Continuous)
vol = ql.BlackConstantVol(REF, ql.NullCalendar(), 0.2, ql.Actual365Fixed())
a, v = ql.ConstantParameter(0.1, ql.NoConstraint()), ql.ConstantParameter(0.01, ql.NoConstraint())
rates = {"HW": s.core_HullWhite1FModel("HW", curve, a, v), "BK": s.core_BK1FModel("BK", curve, a, v),
         "G2": s.core_GTwoExtModel("G2", curve, 0.1, 0.01, 0.2, 0.008, -0.5),
         "V": s.core_Vasicek1FModel("V", 0.03, 0.1, 0.03, 0.01), "CIR": s.core_CIR1FModel("CIR", 0.03, 0.1, 0.03, 0.05)}
"""

TYPES = {"HW": "HullWhite1F", "BK": "BK1F", "G2": "G2EXT", "V": "Vasicek1F", "CIR": "CIR1F"}
# (code over a short-rate model r, what the refusal calls it): a short rate can reach zero or below
ON_A_RATE = [
    *[("s.core_ReturnWrapperCalc('R', r, '%s')" % kind, "R (%s)" % kind)
      for kind in ("return", "Returns", "logreturn", "cumreturn", "CUMLOGRETURNS")],
    ("s.core_UnaryFunctionWrapperCalc('L', r, 'Log')", "L (log)"),
    ("s.core_DivisionOperCalc(s.core_ConstantValueCalc('C', 1.0), r)", "C/{} (division)"),
    ("s.core_DivisionConstReverseOperCalc(1.0, r)", "1.000000/{} (division)"),
]
REFUSALS = [("r = rates[%r]\n%s" % (model, code), "RuntimeError",
             "%s needs values above zero: %s (%s) is not known to stay above zero"
             % (user.format(model), model, TYPES[model]))
            for model in TYPES for code, user in ON_A_RATE]
REFUSALS += [
    ("s.core_ReturnWrapperCalc('D', rates['HW'], 'diff').getName()", "ok", "'D'"),
    ("s.core_DivisionConstOperCalc(rates['HW'], 0.0)", "RuntimeError", "HW/0.000000 (division) divides by zero"),
    # a start price at or below zero gives paths at or below zero, as the start price itself
    *[(code % x0, "RuntimeError", message)
      for code in ("s.core_GBMModel('EQ', %s, curve, curve, vol)", "s.core_GBMConstModel('EQ', %s, 0.03, 0.0, 0.2)",
                   "s.core_HestonModel('EQ', %s, curve, curve, 0.04, 1.0, 0.04, 0.3, -0.5)")
      for x0, message in (("-100.0", "x0 must be positive: -100"), ("0.0", "x0 must be positive: 0"),
                          ("float('nan')", "x0 must be finite"))],
    ("s.core_GBMConstModel('EQ', 1e-300, 0.03, 0.0, 0.2).getName()", "ok", "'EQ'"),
]


def test_calculations_and_models_refuse_by_name_what_gives_no_finite_number():
    assert unexpected_outcomes(REFUSALS, SETUP) == []


# Results handed back to a user hold finite numbers only. The file is legal: EQ, its discount factor DF on HW, and Z,
# the node's index less 2 (0 at node 2, below 0 before it); a quotient by Z is infinite at node 2, its logarithm
# NaN at node 1, and both are finite from node 3 on.
@pytest.fixture
def valued(tmp_path, market):
    path = tmp_path / "valued.npz"
    z = s.core_MathExprFunctionWrapperCalc("Z", [market["eq"]], "x1 - x1 + t_idx - 2")
    generate(market, [s.core_DiscountFactorCalc("DF", market["hw"]), z], path)
    reader = s.core_ScenarioResult(str(path))
    columns = {row[1]: reader.assetPath(i) for i, row in enumerate(reader.genInfo())}
    return reader, columns, list(market["grid"].dates()), list(market["grid"].times())


# (payoff, its name, the node where it is not finite, as the refusal writes it, the same in NumPy at node k)
PAYOFFS = [
    (lambda: s.core_DivisionPayoffMC(s.core_IndexPayoffMC("EQ"), s.core_IndexPayoffMC("Z")), "EQ/Z", 2, "inf",
     lambda c, k: c["EQ"][:, k] / c["Z"][:, k]),
    (lambda: s.core_MathExpressionPayoffMC("log(z) + eq"), "MathExpressionPayoffMC(log(z) + eq)", 1, "NaN",
     lambda c, k: np.log(c["Z"][:, k]) + c["EQ"][:, k]),
]
# where a payoff is read: by node, at the node's time and at its date, and how the refusal says it
READS = [("node", lambda d, t, k: k, lambda d, k: "at node %d (%s)" % (k, d[k].ISO())),
         ("time", lambda d, t, k: t[k], lambda d, k: "at node %d (%s)" % (k, d[k].ISO())),
         ("date", lambda d, t, k: d[k], lambda d, k: "on " + d[k].ISO())]
FINITE_NODE = 4


@pytest.mark.parametrize("read, at, where", READS, ids=[r[0] for r in READS])
@pytest.mark.parametrize("make, name, bad, shown, numpy", PAYOFFS, ids=[p[1] for p in PAYOFFS])
def test_a_payoff_read_where_it_is_not_finite_is_refused_by_name(valued, make, name, bad, shown, numpy, read, at,
                                                                 where):
    """Where it is finite it equals NumPy on the file, every scenario; the same payoff read where it is not is
    refused, naming it, the scenario and the read."""
    reader, columns, dates, times = valued
    payoff = make()
    assert payoff.name() == name
    values = [payoff.calculate_path(n, at(dates, times, FINITE_NODE), reader) for n in range(SCENARIOS)]
    np.testing.assert_allclose(values, numpy(columns, FINITE_NODE), rtol=1e-13, atol=0)
    with pytest.raises(RuntimeError) as error:
        payoff.calculate_path(7, at(dates, times, bad), reader)
    assert str(error.value) == "%s is %s at scenario 7, read %s: a result holds finite numbers only" % (
        name, shown, where(dates, bad))


def test_a_sub_payoff_that_is_not_finite_is_refused_where_its_value_is_read(valued):
    """A comparison with NaN keeps its meaning inside a condition (it does not hold); the sub-payoff's own last
    value, when a user asks for it, is refused."""
    reader, columns, _, _ = valued
    log = s.core_MathExpressionPayoffMC("log(z)")
    outer = s.core_ConditionPayoffMC(s.core_RelationalConditionMC(log, ">", 0.0), s.core_ConstantPayoffMC(1.0),
                                      s.core_ConstantPayoffMC(0.0))
    assert outer.calculate_path(5, 1, reader) == 0.0
    with pytest.raises(RuntimeError, match=r"^MathExpressionPayoffMC\(log\(z\)\) is NaN in its last evaluation: "):
        log._get_result_value("value")
    assert outer.calculate_path(5, FINITE_NODE, reader) == 1.0
    assert log._get_result_value("value") == pytest.approx(np.log(columns["Z"][5, FINITE_NODE]), rel=1e-14)


DIVIDED = 's.core_DivisionPayoffMC(s.core_IndexPayoffMC("EQ"), s.core_IndexPayoffMC("Z"))'
# (coupon over its fixing and payment dates, its kind, what its amount is in NumPy at the fixing node k)
COUPONS = [
    ("s.core_ReturnCouponMC(pay, 100.0, fix, %s, cal, ql.Actual365Fixed())" % DIVIDED, "return coupon",
     lambda c, k: 100.0 * c["EQ"][:, k] / c["Z"][:, k]),
    ("s.core_MathExpressionCouponMC(pay, 100.0, fix, s.core_IndexPayoffMC('EQ'), fix, fix, "
     "'notional_ * log(z)', cal, ql.Actual365Fixed())", "math-expression coupon",
     lambda c, k: 100.0 * np.log(c["Z"][:, k])),
    ("s.core_AccumulateCouponMC(pay, [s.core_SimpleCouponMC(fix, fix, %s, cal)])" % DIVIDED, "accumulate coupon",
     lambda c, k: c["EQ"][:, k] / c["Z"][:, k]),
]


@pytest.mark.parametrize("code, kind, numpy", COUPONS, ids=[c[1] for c in COUPONS])
def test_leg_amounts_refuse_a_coupon_amount_that_is_not_finite(valued, code, kind, numpy):
    """Fixed at node 4 and paid at node 5, the leg's values, amounts and discounts equal NumPy on the file (the
    evaluation date is node 0, where DF is 1); fixed where its amount is not finite, the leg is refused, naming
    the coupon, the scenario and the valuation, and no amount is kept for that scenario."""
    reader, columns, dates, _ = valued
    cal, engine = ql.NullCalendar(), s.core_MCLegEngine()

    def value(fixing):
        fix, pay = dates[fixing], dates[fixing + 1]
        coupon = eval(code, {"s": s, "ql": ql, "cal": cal, "fix": fix, "pay": pay})
        leg = s.core_VanillaLegInfo([coupon], ql.EURCurrency())
        return coupon, engine.legAmounts(reader, leg, "HW", "DF", dates[-1])

    coupon, totals = value(FINITE_NODE)
    amounts = numpy(columns, FINITE_NODE)
    np.testing.assert_allclose(coupon.accumulate_amounts(), amounts, rtol=1e-13, atol=0)
    np.testing.assert_allclose(coupon.accumulate_discounts(), columns["DF"][:, FINITE_NODE + 1], rtol=1e-13, atol=0)
    np.testing.assert_allclose(totals, amounts * columns["DF"][:, FINITE_NODE + 1], rtol=1e-13, atol=0)
    for fixing in (1, 2):
        with np.errstate(all="ignore"):
            first = numpy(columns, fixing)
        if np.isfinite(first).all():
            continue
        n = int(np.argmax(~np.isfinite(first)))
        with pytest.raises(RuntimeError) as error:
            coupon, _ = value(fixing)
        # a quotient by zero read between nodes may meet a zero of either sign
        shown = "NaN" if np.isnan(first[n]) else "-?inf"
        assert re.fullmatch("the amount of the %s paying on %s is %s at scenario %d, valued on %s: a result holds "
                            "finite numbers only" % (kind, dates[fixing + 1].ISO(), shown, n, dates[0].ISO()),
                            str(error.value)), str(error.value)


# (calculation, a source path it gives no finite number on, its node and words, a source path it does)
CALCULATED = [
    ("s.core_ReturnWrapperCalc('R', eq, 'return')", [100.0, 0.0, 50.0, 60.0, 70.0], 2, "inf",
     [100.0, 50.0, 60.0, 75.0, 80.0], lambda p: np.concatenate([[1.0], p[1:] / p[:-1] - 1.0])),
    ("s.core_UnaryFunctionWrapperCalc('L', eq, 'log')", [100.0, 50.0, 0.0, 60.0, 70.0], 2, "-inf",
     [100.0, 50.0, 60.0, 75.0, 80.0], np.log),
]


@pytest.mark.parametrize("code, bad, node, shown, good, numpy", CALCULATED, ids=[c[0].split("'")[1] for c in CALCULATED])
def test_a_calculated_path_that_is_not_finite_is_refused_by_name(market, code, bad, node, shown, good, numpy):
    grid = s.core_TimeDateGrid_Equal(REF, 1, 4)
    calc = eval(code, {"s": s, "eq": market["eq"]})
    np.testing.assert_allclose(calc.calculatePath(good, grid), numpy(np.array(good)), rtol=1e-14, atol=0)
    with pytest.raises(RuntimeError) as error:
        calc.calculatePath(bad, grid)
    assert str(error.value) == "%s is %s at node %d (%s) of its calculated path: a result holds finite numbers only" % (
        calc.getName(), shown, node, grid.dates()[node].ISO())
