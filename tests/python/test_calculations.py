"""One generation with two rate models and every kind of calculation: each
column equals an independent computation on the model columns read back
from the file (numpy, and QuantLib's own closed forms for the bond-based
ones), and calculatePath on the stored source paths equals the column."""
import math

import numpy as np
import pytest
import QuantLib as ql
import selvarant as s

SCENARIOS = 24
NULL = 3.4028234663852886e38
HW_A, HW_SIGMA = 0.1, 0.012
V_PARAMS = (0.02, 0.3, 0.04, 0.01)


def zero_curve(ref_date):
    dates = [ref_date + ql.Period(y, ql.Years) for y in (0, 1, 2, 5, 10, 30)]
    curve = ql.ZeroCurve(dates, [0.010, 0.013, 0.016, 0.021, 0.026, 0.030], ql.Actual365Fixed())
    curve.enableExtrapolation()
    return curve


def rate_models(ref_date, curve):
    hw = s.core_HullWhite1FModel("HW", curve, ql.ConstantParameter(HW_A, ql.NoConstraint()),
                                 ql.ConstantParameter(HW_SIGMA, ql.NoConstraint()))
    return hw, s.core_Vasicek1FModel("V", *V_PARAMS)


def calculations(hw, v, curve):
    """name: (calculation, its sources in calculatePath order)"""
    c = {}

    def add(calc, *sources):
        c[calc.getName()] = (calc, sources)
        return calc

    add(s.core_PlusOperCalc(hw), hw)
    minus = add(s.core_MinusOperCalc(v), v)
    bond = add(s.core_DiscountBondCalc("bond", hw, ql.Period(2, ql.Years)), hw)
    bondv = add(s.core_DiscountBondCalc("bondv", v, 5.0), v)
    for op in ("Addition", "Subtraction", "Multiplication", "Division"):
        # a divisor is known to stay above zero: a bond's price, not a short rate
        other = bondv if op == "Division" else v
        add(getattr(s, "core_%sOperCalc" % op)(hw, other), hw, other)
        add(getattr(s, "core_%sConstOperCalc" % op)(hw, 0.25), hw)
        add(getattr(s, "core_%sConstReverseOperCalc" % op)(1.5, other), other)
    add(s.core_IdentityWrapperCalc("id", v), v)
    add(s.core_LinearOperWrapperCalc("lin", hw, 2.0, 0.5), hw)
    spot = add(s.core_SpotRateCalc("spot", hw, ql.Period(6, ql.Months), ql.Simple), hw)
    spotv = add(s.core_SpotRateCalc("spotv", v, 2, ql.Continuous), v)
    add(s.core_ForwardRateCalc("fwd", hw, 0.5, 1.0, ql.Compounded), hw)
    add(s.core_ForwardRateCalc("fwdv", v, ql.Period(1, ql.Years), ql.Period(2, ql.Years), ql.SimpleThenCompounded),
        v)
    add(s.core_DiscountBondReturnCalc("bret", hw, 1.5, False), hw)
    add(s.core_DiscountBondReturnCalc("bretc", v, ql.Period(1, ql.Years), True), v)
    add(s.core_DiscountFactorCalc("df", hw), hw)
    add(s.core_LiborCalc("libor", hw, ql.Euribor6M()), hw)
    add(s.core_LiborCalc("liborf", v, ql.Euribor3M(), 0.025), v)
    add(s.core_SwapRateCalc("swap", hw, ql.EuriborSwapIsdaFixA(ql.Period(5, ql.Years))), hw)
    add(s.core_SwapRateCalc("swapf", v, ql.EuriborSwapIsdaFixA(ql.Period(3, ql.Years)), 0.031), v)
    add(s.core_YieldCurveValueCalc("ycspot", curve, "spot", ql.Simple))
    add(s.core_YieldCurveValueCalc("ycfwd", curve, "Forward_3m", ql.Continuous))
    add(s.core_YieldCurveValueCalc("ycdisc", curve, "DISCOUNT", ql.Compounded))
    add(s.core_FixedRateCMBondPositionCalc("pos", hw, 100.0, 0.04, ql.Period(6, ql.Months),
                                           ql.Period(5, ql.Years), curve), hw)
    # calculations of calculations
    add(s.core_ReturnWrapperCalc("cumlog", bond, "cumlogreturn"), bond)
    add(s.core_ReturnWrapperCalc("ret", bondv, "Returns"), bondv)
    add(s.core_ReturnWrapperCalc("diff", hw, "diff"), hw)
    add(s.core_ShiftWrapperCalc("late", spot, 2, NULL), spot)
    add(s.core_ShiftWrapperCalc("early", hw, -3, 0.0), hw)
    add(s.core_OverwriteWrapperCalc("over", hw, 3, [1.0, 2.0, 3.0, 4.0]), hw)
    add(s.core_FundWrapperCalc("fund", [0.6, 0.4], [bond, bondv]), bond, bondv)
    const = add(s.core_ConstantValueCalc("c", 0.05))
    add(s.core_ConstantArrayCalc("ca", [1.0, 2.0, 3.0]))
    add(s.core_MultiplicationOperCalc(const, spot), const, spot)
    add(s.core_UnaryFunctionWrapperCalc("logbond", bond, "log"), bond)
    add(s.core_UnaryFunctionWrapperCalc("expminus", minus, "EXP"), minus)
    add(s.core_BinaryFunctionWrapperCalc("mx", spot, spotv, "max"), spot, spotv)
    add(s.core_MultaryFunctionWrapperCalc("mn", [hw, v, spot], "min"), hw, v, spot)
    add(s.core_MathExprFunctionWrapperCalc("expr", [spot, hw], "x1 + 2*x2 + t*t_idx"), spot, hw)
    return c


def simulation_grid(kind, ref_date):
    if kind == "monthly":
        return s.core_TimeDateGrid_Equal(ref_date, 2, 12)
    # uneven and coarse: steps of three months to two years
    return s.core_TimeDateGrid_Dates(ref_date, [ref_date + ql.Period(n, u) for n, u in
                                                ((3, ql.Months), (1, ql.Years), (2, ql.Years), (3, ql.Years),
                                                 (5, ql.Years))])


@pytest.fixture(scope="module", params=["monthly", "coarse"])
def generation(tmp_path_factory, request):
    ref_date = ql.Date(15, ql.January, 2021)
    saved = ql.Settings.instance().evaluationDate
    ql.Settings.instance().evaluationDate = ref_date
    curve = zero_curve(ref_date)
    hw, v = rate_models(ref_date, curve)
    calcs = calculations(hw, v, curve)
    grid = simulation_grid(request.param, ref_date)
    path = str(tmp_path_factory.mktemp("calcs") / "calcs.npz")
    rsg = s.core_Rsg(SCENARIOS, (len(grid) - 1) * 2, 11, 0, False, "pseudo", "mersennetwister", "invnormal")
    s.core_ScenarioGenerator2([hw, v], [c for c, _ in calcs.values()], [[1.0, 0.3], [0.3, 1.0]], grid, rsg,
                              path, False, "", "").generate()
    result = s.core_ScenarioResult(path)
    names = [row[1] for row in result.genInfo()]
    columns = {name: result.assetPath(i) for i, name in enumerate(names)}
    with np.load(path) as npz:
        table = {row["name"].decode(): tuple(row[k].decode() for k in ("model_type", "output_type", "source"))
                 for row in npz["models"]}
    yield dict(result=result, names=names, columns=columns, calcs=calcs, curve=curve, hw=hw, v=v,
               ref_date=ref_date, grid=result.timeGrid(), table=table)
    ql.Settings.instance().evaluationDate = saved


def ql_models(g):
    return {"HW": ql.HullWhite(ql.YieldTermStructureHandle(g["curve"]), HW_A, HW_SIGMA),
            "V": ql.Vasicek(*V_PARAMS)}


def bonds(model, times, rates, term):
    """P(t, t + term) at every node of every scenario; term per node or one number"""
    terms = np.broadcast_to(term, times.shape)
    return np.array([[model.discountBond(t, t + m, r) for t, m, r in zip(times, terms, row)] for row in rates])


def expected_columns(g):
    col, times = g["columns"], np.array([g["grid"][i] for i in range(len(g["grid"]))])
    hw, v = col["HW"], col["V"]
    models = ql_models(g)
    e = {"(+1)*HW": hw, "(-1)*V": -v, "HW+V": hw + v, "HW-V": hw - v, "HW*V": hw * v,
         "HW+0.250000": hw + 0.25, "HW-0.250000": hw - 0.25, "HW*0.250000": hw * 0.25, "HW/0.250000": hw / 0.25,
         "1.500000+V": 1.5 + v, "1.500000-V": 1.5 - v, "1.500000*V": 1.5 * v,
         "id": v, "lin": 2.0 * hw + 0.5}
    e["spot"] = (1.0 / bonds(models["HW"], times, hw, 0.5) - 1.0) / 0.5
    e["spotv"] = -np.log(bonds(models["V"], times, v, 2.0)) / 2.0
    start, end = bonds(models["HW"], times, hw, 0.5), bonds(models["HW"], times, hw, 1.5)
    e["fwd"] = (start / end) ** (1.0 / 1.0) - 1.0
    start, end = bonds(models["V"], times, v, 1.0), bonds(models["V"], times, v, 3.0)
    e["fwdv"] = (start / end) ** (1.0 / 2.0) - 1.0
    e["bond"] = bonds(models["HW"], times, hw, 2.0)
    e["bondv"] = bonds(models["V"], times, v, 5.0)
    e["HW/bondv"], e["1.500000/bondv"] = hw / e["bondv"], 1.5 / e["bondv"]
    steps = np.diff(times)
    e["df"] = np.exp(-np.concatenate([np.zeros((SCENARIOS, 1)), np.cumsum(hw[:, :-1] * steps, axis=1)], axis=1))
    dates = g["grid"].dates()
    # bonds mature at their dates' times as the grid measures them; rates accrue over the day counts
    isda = ql.ActualActual(ql.ActualActual.ISDA)
    for name, model, rates, index, fixing in (("libor", models["HW"], hw, ql.Euribor6M(), None),
                                              ("liborf", models["V"], v, ql.Euribor3M(), 0.025)):
        cal, dc = index.fixingCalendar(), index.dayCounter()
        ends = [cal.advance(d, index.tenor(), index.businessDayConvention(), index.endOfMonth()) for d in dates]
        tau = np.array([dc.yearFraction(d, end) for d, end in zip(dates, ends)])
        span = np.array([isda.yearFraction(d, end) for d, end in zip(dates, ends)])
        e[name] = (1.0 / bonds(model, times, rates, span) - 1.0) / tau
        if fixing is not None:
            e[name][:, 0] = fixing
    for name, model, rates, years, fixing in (("swap", models["HW"], hw, 5, None), ("swapf", models["V"], v, 3, 0.031)):
        index = ql.EuriborSwapIsdaFixA(ql.Period(years, ql.Years))
        cal, dc, coupon = index.fixingCalendar(), index.dayCounter(), index.fixedLegTenor()
        paid = [cal.advance(g["ref_date"], coupon.length() * k, coupon.units(), index.fixedLegConvention(), False)
                for k in range(1, years + 1)]
        accruals = np.diff([0.0] + [dc.yearFraction(g["ref_date"], d) for d in paid])
        pay = [isda.yearFraction(g["ref_date"], d) for d in paid]
        annuity = sum(a * bonds(model, times, rates, t) for a, t in zip(accruals, pay))
        e[name] = (1.0 - bonds(model, times, rates, pay[-1])) / annuity
        if fixing is not None:
            e[name][:, 0] = fixing
    # realised log returns of QuantLib's bonds between the stored states: to 1.5, and one year after each step
    logs = lambda model, rates, start, maturity: np.log([[model.discountBond(t, m, r) for t, m, r in
                                                          zip(start, maturity, row)] for row in rates])
    for name, model, rates, maturity in (("bret", models["HW"], hw, np.full(len(times) - 1, 1.5)),
                                         ("bretc", models["V"], v, times[1:] + 1.0)):
        alive = times[1:] <= maturity
        cut = np.where(alive, maturity, times[1:])
        steps = logs(model, rates[:, 1:], times[1:], cut) - logs(model, rates[:, :-1], times[:-1], cut)
        e[name] = np.concatenate([np.zeros((SCENARIOS, 1)), np.where(alive, steps, 0.0)], axis=1)
    curve = g["curve"]
    once = lambda f: np.tile([f(t) for t in times], (SCENARIOS, 1))
    e["ycspot"] = once(lambda t: curve.zeroRate(t, ql.Simple, ql.Annual, True).rate())
    e["ycfwd"] = once(lambda t: curve.forwardRate(t, t + 0.25, ql.Continuous, ql.Annual, True).rate())
    e["ycdisc"] = once(lambda t: curve.discount(t, True))
    zeros = [curve.zeroRate(0.5 * j, ql.Continuous, ql.Annual, False).rate() for j in range(1, 11)]
    shift = hw - hw[:, :1]
    e["pos"] = sum(2.0 * np.exp(-0.5 * j * (shift + zeros[j - 1])) for j in range(1, 10)) + \
        102.0 * np.exp(-5.0 * (shift + zeros[9]))
    e["cumlog"] = np.log(e["bond"] / e["bond"][:, :1])
    e["cumlog"][:, 0] = 1.0
    e["ret"] = np.concatenate([np.ones((SCENARIOS, 1)), e["bondv"][:, 1:] / e["bondv"][:, :-1] - 1.0], axis=1)
    e["diff"] = np.concatenate([np.zeros((SCENARIOS, 1)), np.diff(hw, axis=1)], axis=1)
    e["late"] = np.concatenate([np.repeat(e["spot"][:, :1], 2, axis=1), e["spot"][:, :-2]], axis=1)
    e["early"] = np.concatenate([hw[:, 3:], np.zeros((SCENARIOS, 3))], axis=1)
    # the source's path outside the nodes written; the values beyond the last node are dropped
    e["over"] = hw.copy()
    e["over"][:, 3:7] = [1.0, 2.0, 3.0, 4.0][:len(times) - 3]
    e["fund"] = 0.6 * e["bond"] + 0.4 * e["bondv"]
    e["c"] = np.full_like(hw, 0.05)
    e["ca"] = np.zeros_like(hw)
    e["ca"][:, :3] = [1.0, 2.0, 3.0]
    e["c*spot"] = 0.05 * e["spot"]
    e["logbond"] = np.log(e["bond"])
    e["expminus"] = np.exp(-v)
    e["mx"] = np.maximum(e["spot"], e["spotv"])
    e["mn"] = np.minimum(np.minimum(hw, v), e["spot"])
    e["expr"] = e["spot"] + 2.0 * hw + times * np.arange(len(times))
    return e


def test_columns_follow_the_models_named_and_typed(generation):
    g = generation
    assert g["names"] == ["HW", "V"] + list(g["calcs"])
    table = g["table"]
    for name, (calc, _) in g["calcs"].items():
        # the file's fields are of fixed width
        assert table[name] == (calc.modelType()[:30], calc.outputType()[:30], calc.sourceName()[:200])
    assert table["spot"] == ("HullWhite1F", "spotrate", "HW")
    assert table["HW+V"] == ("HullWhite1F, Vasicek1F", "addition", "HW, V")
    assert table["ycfwd"] == ("yieldcurve", "Forward_3m", "yieldcurve")
    assert table["(+1)*HW"] == ("HullWhite1F", "", "")
    assert g["calcs"]["expr"][0].outputType() == "mathexprfunction_[x1 + 2*x2 + t*t_idx]"


def test_reader_rows_keep_fields_that_hold_commas(generation):
    g = generation
    rows = g["result"].genInfo()
    assert rows == [(str(n), name) + g["table"][name] for n, name in enumerate(g["names"])]
    assert rows[g["names"].index("HW+V")][2:] == ("HullWhite1F, Vasicek1F", "addition", "HW, V")
    # the joined texts keep their one-comma-between-fields form
    assert g["result"]._genInfo() == tuple(",".join(row) for row in rows)


def test_columns_equal_an_independent_computation(generation):
    expected = expected_columns(generation)
    assert set(expected) == set(generation["calcs"])
    for name, values in expected.items():
        np.testing.assert_allclose(generation["columns"][name], values, rtol=1e-12, atol=1e-15, err_msg=name)
    grid, bret = generation["grid"], generation["columns"]["bret"]
    alive = np.array([grid[i] for i in range(1, len(grid))]) <= 1.5
    assert (bret[:, 0] == 0.0).all() and (bret[:, 1:][:, alive] != 0.0).all() and (bret[:, 1:][:, ~alive] == 0.0).all()


@pytest.mark.parametrize("scenario", [0, SCENARIOS - 1])
def test_calculate_path_equals_the_column(generation, scenario):
    g = generation
    for name, (calc, sources) in g["calcs"].items():
        paths = [list(g["columns"][source.getName()][scenario]) for source in sources]
        if not paths:
            paths = [[0.0] * len(g["grid"])]
        given = paths[0] if len(paths) == 1 else paths
        np.testing.assert_allclose(np.array(list(calc.calculatePath(given, g["grid"]))),
                                   g["columns"][name][scenario], rtol=1e-12, atol=1e-15, err_msg=name)
