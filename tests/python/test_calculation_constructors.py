"""Constructors of the calculations from Python: forms, argument conversions
and refusals, as tables."""
import numpy as np
import pytest
import QuantLib as ql
import selvarant as s

NULL = 3.4028234663852886e38


@pytest.fixture
def env(ref_date):
    saved = ql.Settings.instance().evaluationDate
    ql.Settings.instance().evaluationDate = ref_date
    curve = ql.FlatForward(ref_date, 0.03, ql.Actual365Fixed(), ql.Continuous)
    hw = s.core_HullWhite1FModel("IR", curve, ql.ConstantParameter(0.1, ql.NoConstraint()),
                                 ql.ConstantParameter(0.01, ql.NoConstraint()))
    eq = s.core_GBMConstModel("EQ", 100.0, 0.03, 0.0, 0.2)
    yield dict(hw=hw, eq=eq, curve=curve, grid=s.core_TimeDateGrid_Equal(ref_date, 1, 4), g=s.ProcessValueVector([eq, hw]))
    ql.Settings.instance().evaluationDate = saved


def overloads(flat, *prototypes):
    return ("Wrong number or type of arguments for overloaded function '%s'.\n  Possible C/C++ prototypes are:\n"
            % flat + "".join("    %s\n" % p for p in prototypes))


PV = "ext::shared_ptr< ProcessValue > const &"


def forms(cls, *tails):
    """the overload text of a constructor whose forms differ after (name, pv)"""
    return overloads("new_core_" + cls, *("%s::%s(std::string,%s,%s)" % (cls, cls, PV, tail) for tail in tails))


SPOT = forms("SpotRateCalc", "Period const &,Compounding", "Real,Compounding")
FORWARD = forms("ForwardRateCalc", "Period const &,Period const &,Compounding", "Real,Real,Compounding")
RETURN = forms("DiscountBondReturnCalc", "Period const &,bool", "Real,bool")
LIBOR = forms("LiborCalc", "ext::shared_ptr< IborIndex > const &,Real", "ext::shared_ptr< IborIndex > const &")
SWAP = forms("SwapRateCalc", "ext::shared_ptr< SwapIndex > const &,Real", "ext::shared_ptr< SwapIndex > const &")


def swap_index(maturity, coupon):
    """a EUR swap index of the given tenor and fixed-leg tenor, (length, unit) each"""
    return ql.SwapIndex("s", ql.Period(*maturity), 2, ql.EURCurrency(), ql.TARGET(), ql.Period(*coupon), ql.Following,
                        ql.Thirty360(ql.Thirty360.BondBasis), ql.Euribor6M())
PX = "Boost assertion failed: px != 0"


def arg(flat, position, declared):
    return "in method '%s', argument %d of type '%s'" % (flat, position, declared)


BUILDS = [
    (lambda e: s.core_PlusOperCalc(e["eq"]), "(+1)*EQ", ""),
    (lambda e: s.core_MinusOperCalc(e["eq"]), "(-1)*EQ", "multiplication"),
    (lambda e: s.core_AdditionOperCalc(e["eq"], e["hw"]), "EQ+IR", "addition"),
    (lambda e: s.core_DivisionConstOperCalc(e["eq"], 4), "EQ/4.000000", "division"),
    (lambda e: s.core_SubtractionConstReverseOperCalc(0.25, e["eq"]), "0.250000-EQ", "subtraction"),
    (lambda e: s.core_MultiplicationConstOperCalc(e["eq"], True), "EQ*1.000000", "multiplication"),
    (lambda e: s.core_MultiplicationConstReverseOperCalc(np.float64(2), e["eq"]), "2.000000*EQ", "multiplication"),
    (lambda e: s.core_IdentityWrapperCalc("id", e["eq"]), "id", ""),
    (lambda e: s.core_LinearOperWrapperCalc("lin", e["eq"], 2, 0.5), "lin", "linearoperwrapper"),
    (lambda e: s.core_UnaryFunctionWrapperCalc("l", e["eq"], "Log"), "l", "unaryfunction_Log"),
    (lambda e: s.core_BinaryFunctionWrapperCalc("m", e["eq"], e["hw"], "max"), "m", "binaryfunction_max"),
    (lambda e: s.core_MultaryFunctionWrapperCalc("m", e["g"], "MIN"), "m", "multaryfunction_MIN"),
    (lambda e: s.core_MultaryFunctionWrapperCalc("m", (e["eq"], e["hw"]), "MIN"), "m", "multaryfunction_MIN"),
    (lambda e: s.core_ReturnWrapperCalc("r", e["eq"], "logreturns"), "r", "return"),
    (lambda e: s.core_MathExprFunctionWrapperCalc("e", [e["eq"], e["hw"]], "x1 + 2 * x2 + t"), "e",
     "mathexprfunction_[x1 + 2 * x2 + t]"),
    (lambda e: s.core_ConstantValueCalc("c", 3), "c", "constantvalue"),
    (lambda e: s.core_ConstantArrayCalc("a", [1, 2.5]), "a", "constantarray"),
    (lambda e: s.core_OverwriteWrapperCalc("o", e["eq"], 2, []), "o", "overwrite"),
    (lambda e: s.core_ShiftWrapperCalc("s", e["eq"], -2, 0.0), "s", "shift"),
    (lambda e: s.core_FundWrapperCalc("f", [0.6, 0.4], e["g"]), "f", "fund"),
    (lambda e: s.core_SpotRateCalc("sp", e["hw"], ql.Period(3, ql.Months), ql.Simple), "sp", "spotrate"),
    (lambda e: s.core_SpotRateCalc("sp", e["hw"], 1, ql.Simple), "sp", "spotrate"),
    (lambda e: s.core_SpotRateCalc("sp", e["hw"], 1, ql.CompoundedThenSimple), "sp", "spotrate"),
    (lambda e: s.core_ForwardRateCalc("f", e["hw"], 0.5, 1, ql.Continuous), "f", "forwardrate"),
    (lambda e: s.core_DiscountBondCalc("b", e["hw"], ql.Period(1, ql.Years)), "b", "discountbond"),
    (lambda e: s.core_DiscountBondReturnCalc("b", e["hw"], 1.0, True), "b", "discountbondreturn"),
    (lambda e: s.core_DiscountFactorCalc("d", e["hw"]), "d", "discountfactor"),
    (lambda e: s.core_LiborCalc("l", e["hw"], ql.Euribor6M(), NULL), "l", "libor"),
    (lambda e: s.core_LiborCalc("l", e["hw"], None), "l", "libor"),
    (lambda e: s.core_SwapRateCalc("w", e["hw"], ql.EuriborSwapIsdaFixA(ql.Period(18, ql.Months))), "w", "swaprate"),
    (lambda e: s.core_YieldCurveValueCalc("y", e["curve"], "forward_3m", ql.Simple), "y", "forward_3m"),
    (lambda e: s.core_YieldCurveValueCalc("y", e["curve"], "spot_rate", ql.Simple), "y", "spot_rate"),
    (lambda e: s.core_FixedRateCMBondPositionCalc("p", e["hw"], 1.0, 0.04, ql.Period(1, ql.Years),
                                                  ql.Period(1, ql.Years), e["curve"]), "p", "fixedratecmbond"),
]


@pytest.mark.parametrize("build,name,output", BUILDS)
def test_builds(env, build, name, output):
    calc = build(env)
    assert calc.getName() == name
    assert calc.outputType() == output
    assert isinstance(calc, s.ProcessValue)


SHORT_RATE = "pv must be a short-rate model (HullWhite1F, BK1F, Vasicek1F, CIR1F, G2EXT), "

REFUSALS = [
    (lambda e: s.core_PlusOperCalc(None), RuntimeError, PX),
    (lambda e: s.core_AdditionOperCalc(e["eq"], None), RuntimeError, PX),
    (lambda e: s._selvarant.new_core_AdditionOperCalc(e["eq"]), TypeError, "new_core_AdditionOperCalc expected 2 arguments, got 1"),
    (lambda e: s.core_AdditionConstOperCalc(e["eq"], "1"), TypeError, arg("new_core_AdditionConstOperCalc", 2, "Real")),
    (lambda e: s.core_AdditionConstOperCalc(1.0, e["eq"]), TypeError, arg("new_core_AdditionConstOperCalc", 1, PV)),
    (lambda e: s.core_AdditionConstOperCalc(e["eq"], np.int64(1)), TypeError,
     arg("new_core_AdditionConstOperCalc", 2, "Real")),
    (lambda e: s.core_IdentityWrapperCalc(b"id", e["eq"]), TypeError, arg("new_core_IdentityWrapperCalc", 1, "std::string")),
    (lambda e: s.core_IdentityWrapperCalc("id", None), RuntimeError, PX),
    (lambda e: s.core_ReturnWrapperCalc("r", None, "diff"), RuntimeError, PX),
    (lambda e: s.core_UnaryFunctionWrapperCalc("l", e["eq"], "sqrt"), RuntimeError,
     "unknown unary function type : sqrt\navailable - log, exp"),
    (lambda e: s.core_BinaryFunctionWrapperCalc("m", e["eq"], e["hw"], "avg"), RuntimeError,
     "unknown binary function type : avg\navailable - min, max"),
    (lambda e: s.core_MultaryFunctionWrapperCalc("m", [e["eq"]], "MIN"), RuntimeError,
     "processvalue size must be greater than 2"),
    (lambda e: s.core_MultaryFunctionWrapperCalc("m", [], "avg"), RuntimeError, "m: the list of process values is empty"),
    (lambda e: s.core_MultaryFunctionWrapperCalc("m", [e["eq"]], "avg"), RuntimeError,
     "unknown multary function type : avg\navailable - min, max"),
    (lambda e: s.core_MultaryFunctionWrapperCalc("m", None, "MIN"), ValueError,
     "invalid null reference " + arg("new_core_MultaryFunctionWrapperCalc", 2, "ProcessValueVector const &")),
    (lambda e: s.core_MultaryFunctionWrapperCalc("m", [e["eq"], None], "MIN"), TypeError,
     arg("new_core_MultaryFunctionWrapperCalc", 2, "ProcessValueVector const &")),
    (lambda e: s.core_MultaryFunctionWrapperCalc("m", "EQ", "MIN"), TypeError,
     arg("new_core_MultaryFunctionWrapperCalc", 2, "ProcessValueVector const &")),
    (lambda e: s.core_ReturnWrapperCalc("r", e["eq"], "simple"), RuntimeError,
     "unknown return type : simple\navailable - return, logreturn, cumreturn, cumlogreturn, diff"),
    (lambda e: s.core_ConstantArrayCalc("a", []), RuntimeError, "a (constantarray): values is empty"),
    (lambda e: s.core_ConstantArrayCalc("a", None), TypeError,
     arg("new_core_ConstantArrayCalc", 2, "std::vector< double,std::allocator< double > >")),
    (lambda e: s.core_OverwriteWrapperCalc("o", e["eq"], -1, [1.0]), OverflowError,
     arg("new_core_OverwriteWrapperCalc", 3, "Size")),
    (lambda e: s.core_OverwriteWrapperCalc("o", e["eq"], 1.0, [1.0]), TypeError,
     arg("new_core_OverwriteWrapperCalc", 3, "Size")),
    # beyond the core's int: refused, not wrapped to a negative position
    (lambda e: s.core_OverwriteWrapperCalc("o", e["eq"], 2 ** 31, [1.0]), OverflowError,
     arg("new_core_OverwriteWrapperCalc", 3, "Size")),
    (lambda e: s.core_OverwriteWrapperCalc("o", e["eq"], 2 ** 64, [1.0]), OverflowError,
     arg("new_core_OverwriteWrapperCalc", 3, "Size")),
    (lambda e: s.core_ShiftWrapperCalc("s", e["eq"], 2 ** 31, 0.0), OverflowError,
     arg("new_core_ShiftWrapperCalc", 3, "int")),
    (lambda e: s._selvarant.new_core_ShiftWrapperCalc("s", e["eq"], 1), TypeError, "new_core_ShiftWrapperCalc expected 4 arguments, got 3"),
    (lambda e: s.core_FundWrapperCalc("f", [0.5, 0.5], [e["eq"]]), RuntimeError, "f (fund): 2 weights for 1 process value"),
    (lambda e: s.core_FundWrapperCalc("f", [], [e["eq"]]), RuntimeError, "f (fund): weights is empty"),
    (lambda e: s.core_FundWrapperCalc("f", [1.0], []), RuntimeError, "f: the list of process values is empty"),
    (lambda e: s.core_SpotRateCalc("sp", e["hw"], None, ql.Simple), TypeError, SPOT),
    (lambda e: s.core_SpotRateCalc("sp", e["hw"], 1, 2.0), TypeError, SPOT),
    (lambda e: s.core_SpotRateCalc("sp", e["hw"], 1, 2 ** 31), TypeError, SPOT),
    (lambda e: s.core_SpotRateCalc("sp", e["hw"], 1, ql.Simple, 1), TypeError,
     "new_core_SpotRateCalc expected at most 4 arguments, got 5\nAdditional information:\n" + SPOT),
    (lambda e: s.core_SpotRateCalc("sp", e["hw"], 1), TypeError, SPOT),
    (lambda e: s.core_SpotRateCalc(None, e["hw"], 1, ql.Simple), TypeError, arg("new_core_SpotRateCalc", 1, "std::string")),
    (lambda e: s.core_SpotRateCalc(1, e["hw"], 1, ql.Simple), TypeError, SPOT),
    (lambda e: s.core_SpotRateCalc("sp", None, 1, ql.Simple), RuntimeError, "sp: " + SHORT_RATE + "none was given"),
    (lambda e: s.core_SpotRateCalc("sp", e["eq"], 1, ql.Simple), RuntimeError, "sp: " + SHORT_RATE + "EQ is GBMCONST"),
    (lambda e: s.core_SpotRateCalc("sp", s.core_ConstantValueCalc("c", 1), 1, ql.Simple), RuntimeError,
     "sp: " + SHORT_RATE + "c is constantvalue"),
    (lambda e: s.core_ForwardRateCalc("f", e["hw"], ql.Period(1, ql.Years), 1.0, ql.Simple), TypeError, FORWARD),
    (lambda e: s.core_DiscountBondReturnCalc("b", e["hw"], 1.0, 1), TypeError, RETURN),
    (lambda e: s.core_LiborCalc("l", e["hw"], ql.Euribor6M(), None), TypeError, LIBOR),
    (lambda e: s.core_SwapRateCalc("w", e["hw"], None), RuntimeError, PX),
    (lambda e: s.core_SwapRateCalc("w", None, None), RuntimeError, "w: " + SHORT_RATE + "none was given"),
    (lambda e: s.core_SwapRateCalc("w", e["hw"], ql.EuriborSwapIsdaFixA(ql.Period(1, ql.Years)), None), TypeError, SWAP),
    (lambda e: s.core_SwapRateCalc("w", e["hw"], swap_index((6, ql.Months), (1, ql.Years))),
     RuntimeError, "couponPeriod is longer than maturityPeriod"),
    # a fixed-leg tenor that is not positive would divide the maturity into infinitely or negatively many payments
    (lambda e: s.core_SwapRateCalc("w", e["hw"], swap_index((10, ql.Years), (0, ql.Days))),
     RuntimeError, "non-positive fixed-leg tenor (0D) not allowed"),
    (lambda e: s.core_SwapRateCalc("w", e["hw"], swap_index((0, ql.Days), (0, ql.Days))),
     RuntimeError, "non-positive fixed-leg tenor (0D) not allowed"),
    (lambda e: s.core_SwapRateCalc("w", e["hw"], swap_index((10, ql.Years), (-1, ql.Years))),
     RuntimeError, "non-positive fixed-leg tenor (-1Y) not allowed"),
    (lambda e: s.core_YieldCurveValueCalc("y", e["curve"], "spot", 2 ** 31), OverflowError,
     arg("new_core_YieldCurveValueCalc", 4, "Compounding")),
    (lambda e: s.core_YieldCurveValueCalc("y", e["curve"], "spot", 2.0), TypeError,
     arg("new_core_YieldCurveValueCalc", 4, "Compounding")),
    (lambda e: s.core_YieldCurveValueCalc("y", None, "spot", ql.Simple), RuntimeError,
     "y (yieldcurve): ts is required, none was given"),
    (lambda e: s.core_FixedRateCMBondPositionCalc("p", e["hw"], 1.0, 0.04, ql.Period(1, ql.Years),
                                                  ql.Period(6, ql.Months), e["curve"]), RuntimeError,
     "p (bond position): maturity 6M is shorter than couponTenor 1Y: the bond pays no coupon"),
    (lambda e: s.core_FixedRateCMBondPositionCalc("p", e["hw"], 1.0, 0.04, ql.Period(0, ql.Months),
                                                  ql.Period(6, ql.Months), e["curve"]), RuntimeError,
     "p (bond position): couponTenor 0M is not positive"),
    (lambda e: s.core_FixedRateCMBondPositionCalc("p", e["hw"], 1.0, 0.04, ql.Period(6, ql.Months),
                                                  ql.Period(-1, ql.Years), e["curve"]), RuntimeError,
     "p (bond position): maturity -1Y is not positive"),
    # a coupon per day for two billion years would ask for terabytes of discount rates
    (lambda e: s.core_FixedRateCMBondPositionCalc("p", e["hw"], 1.0, 0.04, ql.Period(1, ql.Days),
                                                  ql.Period(2 ** 31 - 1, ql.Years), e["curve"]), RuntimeError,
     "p (bond position): couponTenor 1D to maturity 2147483647Y makes 7.83832e+11 coupons, at most 100000 are paid"),
    (lambda e: s.core_FixedRateCMBondPositionCalc("p", e["hw"], 1.0, 0.04, None, ql.Period(6, ql.Months), e["curve"]),
     ValueError, "invalid null reference " + arg("new_core_FixedRateCMBondPositionCalc", 5, "Period const &")),
    (lambda e: s.core_FixedRateCMBondPositionCalc("p", None, 1.0, 0.04, ql.Period(1, ql.Years),
                                                  ql.Period(1, ql.Years), e["curve"]), RuntimeError, PX),
    (lambda e: s.core_FixedRateCMBondPositionCalc("p", e["hw"], 1.0, 0.04, ql.Period(1, ql.Years),
                                                  ql.Period(1, ql.Years), None), RuntimeError,
     "p (bond position): discountCurve is required"),
    (lambda e: s._selvarant.new_core_DiscountFactorCalc("d"), TypeError, "new_core_DiscountFactorCalc expected 2 arguments, got 1"),
    (lambda e: s.core_DiscountFactorCalc(1, e["hw"]), TypeError, arg("new_core_DiscountFactorCalc", 1, "std::string")),
    (lambda e: s._selvarant.delete_core_PlusOperCalc(s.core_MinusOperCalc(e["eq"])), TypeError,
     arg("delete_core_PlusOperCalc", 1, "PlusOperCalc *")),
]


@pytest.mark.parametrize("call,error,message", REFUSALS)
def test_refusals(env, call, error, message):
    with pytest.raises(error) as caught:
        call(env)
    assert str(caught.value) == message


LATER = [
    (lambda e: s.core_OverwriteWrapperCalc("o", e["eq"], 2, []), "o (overwrite): arr is empty, there is nothing to write"),
    (lambda e: s.core_ShiftWrapperCalc("s", e["eq"], 5, 0.0), "shift(5) is greater than timegrid size(5)"),
    (lambda e: s.core_SpotRateCalc("sp", e["hw"], 1, ql.CompoundedThenSimple), "unknown compounding convention (4)"),
    (lambda e: s.core_YieldCurveValueCalc("y", e["curve"], "spot_rate", ql.Simple),
     "unknown return type : spot_rate\navailable - spot, forward_(1Y, 3M, ... , ex - forward_3m), discount"),
    (lambda e: s.core_LiborCalc("l", e["hw"], None), PX),
]


@pytest.mark.parametrize("build,message", LATER)
def test_refusals_on_the_grid(env, build, message):
    with pytest.raises(RuntimeError) as caught:
        build(env).analyticPath(env["grid"])
    assert str(caught.value) == message


def test_operator_names_do_not_follow_renamed_sources(env):
    calc = s.core_AdditionOperCalc(env["eq"], env["hw"])
    env["eq"].setName("other")
    assert calc.getName() == "EQ+IR"
    assert calc.sourceName() == "other, IR"


def test_calculations_outlive_their_python_objects(env, tmp_path):
    inner = s.core_MultiplicationConstOperCalc(env["hw"], 2.0)
    outer = s.core_ReturnWrapperCalc("r", inner, "diff")
    del inner
    grid = env["grid"]
    rsg = s.core_Rsg(12, (len(grid) - 1) * 1, 7, 0, False, "pseudo", "mersennetwister", "invnormal")
    s.core_ScenarioGenerator2([env["hw"]], [outer], [[1.0]], grid, rsg, str(tmp_path / "r.npz"), False, "", "").generate()
    del outer
    result = s.core_ScenarioResult(str(tmp_path / "r.npz"))
    path = result.multiPath(1)
    np.testing.assert_allclose(path[1][1:], np.diff(2.0 * path[0]), rtol=1e-14)


@pytest.mark.parametrize("kind", ["spot", "forward", "bond", "libor", "swap"])
def test_cox_ingersoll_ross_on_a_given_path(env, kind):
    cir = s.core_CIR1FModel("C", 0.03, 0.2, 0.05, 0.1)
    # QuantLib's model is time-homogeneous: P(t, t + m) at rate r is the discount to m from r
    grid = env["grid"]
    rates = [0.03, 0.035, 0.02, 0.04, 0.05]
    times = [grid[i] for i in range(len(grid))]
    P = lambda t, m, r: ql.CoxIngersollRoss(r, 0.05, 0.2, 0.1).discount(m)
    if kind == "spot":
        calc, expected = s.core_SpotRateCalc("x", cir, 2.0, ql.Compounded), \
            [P(t, 2.0, r) ** -0.5 - 1.0 for t, r in zip(times, rates)]
    elif kind == "forward":
        calc, expected = s.core_ForwardRateCalc("x", cir, 1.0, 0.5, ql.Simple), \
            [(P(t, 1.0, r) / P(t, 1.5, r) - 1.0) / 0.5 for t, r in zip(times, rates)]
    elif kind == "bond":
        calc, expected = s.core_DiscountBondCalc("x", cir, 3.0), [P(t, 3.0, r) for t, r in zip(times, rates)]
    elif kind == "libor":
        # accrued over the index's day count; the bond matures at the end date's time on the grid
        index, isda = ql.Euribor3M(), ql.ActualActual(ql.ActualActual.ISDA)
        cal, dc = index.fixingCalendar(), index.dayCounter()
        ends = [cal.advance(d, index.tenor(), index.businessDayConvention(), index.endOfMonth()) for d in grid.dates()]
        calc, expected = s.core_LiborCalc("x", cir, index), \
            [(1.0 / P(t, isda.yearFraction(d, end), r) - 1.0) / dc.yearFraction(d, end)
             for t, d, end, r in zip(times, grid.dates(), ends, rates)]
    else:
        index, isda = ql.EuriborSwapIsdaFixA(ql.Period(2, ql.Years)), ql.ActualActual(ql.ActualActual.ISDA)
        calc = s.core_SwapRateCalc("x", cir, index, 0.02)
        today = ql.Settings.instance().evaluationDate
        paid = [index.fixingCalendar().advance(today, k, ql.Years, index.fixedLegConvention()) for k in (1, 2)]
        accrued = [index.dayCounter().yearFraction(today, d) for d in paid]
        pay = [isda.yearFraction(today, d) for d in paid]
        expected = [(1.0 - P(t, pay[1], r)) / (accrued[0] * P(t, pay[0], r) + (accrued[1] - accrued[0]) * P(t, pay[1], r))
                    for t, r in zip(times, rates)]
        expected[0] = 0.02
    np.testing.assert_allclose(list(calc.calculatePath(rates, grid)), expected, rtol=1e-12)
    np.testing.assert_allclose(list(calc.calculatePath(rates[:3], grid)), expected[:3], rtol=1e-12)


def g2(e):
    return s.core_GTwoExtModel("G2", e["curve"], 0.1, 0.01, 0.3, 0.008, -0.75)


DIRECT = [
    (lambda e: s.core_SpotRateCalc("sp", e["hw"], 1, ql.Simple).calculatePath([0.01], e["grid"]), RuntimeError,
     "sp (spotrate) needs given paths of at least 2 values (the grid's first nodes): path 0 holds 1"),
    (lambda e: s.core_AdditionOperCalc(e["eq"], e["hw"]).calculatePath([[1, 2], [1, 2, 3]], e["grid"]), RuntimeError,
     "EQ+IR (addition) needs given paths of one length: path 0 holds 2 values, path 1 3"),
    (lambda e: s.core_AdditionOperCalc(e["eq"], e["hw"]).calculatePath([1, 2], e["grid"]), RuntimeError,
     "EQ+IR (addition) takes 2 paths, 1 was given"),
    (lambda e: s.core_MultaryFunctionWrapperCalc("m", [e["eq"], e["hw"]], "max").calculatePath([[1, 2], [1]], e["grid"]),
     RuntimeError, "m (multaryfunction_max) needs given paths of at least 2 values (the grid's first nodes): path 1 holds 1"),
    (lambda e: s.core_YieldCurveValueCalc("y", e["curve"], "spot", ql.Simple).calculatePath([[1, 2], [1, 2]], e["grid"]),
     RuntimeError, "y (spot) takes 1 path, 2 were given"),
    (lambda e: s.core_MathExprFunctionWrapperCalc("e", [e["eq"], e["hw"]], "x1").calculatePath(
        [[1, 2], [1, 2], [1, 2]], e["grid"]), RuntimeError, "e (mathexprfunction_[x1]) takes 2 paths, 3 were given"),
    (lambda e: s.core_OverwriteWrapperCalc("o", e["eq"], 3, [1.0]).calculatePath([1, 2, 3], e["grid"]),
     IndexError, "o (overwrite): start_pos 3 is past the last node (2)"),
    (lambda e: s.core_OverwriteWrapperCalc("o", e["eq"], 5, [1.0]).analyticPath(e["grid"]),
     IndexError, "o (overwrite): start_pos 5 is past the last node (4)"),
    (lambda e: s.core_ShiftWrapperCalc("s", e["eq"], -2 ** 31, 0.0).analyticPath(e["grid"]), RuntimeError,
     "shift(-2147483648) is greater than timegrid size(5)"),
    (lambda e: s.core_ShiftWrapperCalc("s", e["eq"], 3, 0.0).calculatePath([1, 2, 3], e["grid"]), RuntimeError,
     "shift(3) is greater than timegrid size(3)"),
    # a grid without node dates has no date to accrue the index from
    (lambda e: s.core_LiborCalc("l", e["hw"], ql.Euribor6M()).analyticPath(ql.TimeGrid(1.0, 4)), IndexError, None),
    # a two-factor model evaluates its own factors, not a given rate path
    *((lambda e, make=make: make(g2(e)).calculatePath([0.03] * 5, e["grid"]), RuntimeError,
       "not support from this model( %s ) : G2EXT" % operation)
      for make, operation in ((lambda m: s.core_LiborCalc("l", m, ql.Euribor3M()), "libor_calc"),
                              (lambda m: s.core_SwapRateCalc("w", m, ql.EuriborSwapIsdaFixA(ql.Period(2, ql.Years))),
                               "swap_calc"))),
]


@pytest.mark.parametrize("call,error,message", DIRECT)
def test_direct_route_refusals(env, call, error, message):
    with pytest.raises(error) as caught:
        call(env)
    assert message is None or str(caught.value) == message


def test_non_finite_values_are_refused_by_kind_and_node(env):
    """calculatePath hands back finite numbers only: it refuses the first NaN or infinity, naming its kind, node and
    date; a node past the first is reached by a path finite before it"""
    grid, nan = env["grid"], float("nan")
    spot = s.core_SpotRateCalc("sp", env["hw"], 1, ql.Simple)
    log = s.core_UnaryFunctionWrapperCalc("l", env["eq"], "log")
    for calc, name, path, kind, node in [(spot, "sp", [nan, 0.01, nan], "NaN", 0),
                                         (spot, "sp", [0.01, 0.01, nan], "NaN", 2),
                                         (log, "l", [0.0, -1.0, 1.0], "-inf", 0), (log, "l", [1.0, -1.0, 1.0], "NaN", 1)]:
        with pytest.raises(RuntimeError) as error:
            calc.calculatePath(path, grid)
        assert str(error.value) == ("%s is %s at node %d (%s) of its calculated path: a result holds finite numbers only"
                                    % (name, kind, node, grid.dates()[node].ISO())), (path, kind, node)
    assert list(log.calculatePath([1.0, 1.0, 1.0], grid)) == [0.0, 0.0, 0.0]


def test_explicit_delete_leaves_a_refused_object(env):
    source = s.core_MultiplicationConstOperCalc(env["hw"], 2.0)
    calc = s.core_ReturnWrapperCalc("r", source, "diff")
    assert s._selvarant.delete_core_MultiplicationConstOperCalc(source) is None
    with pytest.raises(TypeError):
        source.outputType()
    # the calculation built on it keeps its own share
    assert calc.sourceName() == "IR*2.000000"
    assert len(calc.analyticPath(env["grid"])) == len(env["grid"])
