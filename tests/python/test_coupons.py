import numpy as np
import pytest
import QuantLib as ql
import selvarant as s

from couponpaths import REF, Paths, generate

NULL = 3.4028234663852886e38
TARGET = ql.TARGET()
A360 = ql.Actual360()


@pytest.fixture(scope="module")
def paths(tmp_path_factory):
    return Paths(generate(tmp_path_factory.mktemp("coupons") / "scen.npz"))


@pytest.fixture(autouse=True)
def evaluation_date():
    ql.Settings.instance().evaluationDate = REF
    yield
    ql.IndexManager.instance().clearHistories()


def evaluate(paths, *coupons):
    """each coupon's amount and discount factor on every scenario, through the leg engine"""
    leg = s.core_VanillaLegInfo(sorted(coupons, key=lambda c: c.date()), ql.USDCurrency())
    totals = s.core_MCLegEngine().legAmounts(paths.reader, leg, "HW", "DF", REF + 5000)
    return np.array(totals)


def eq():
    return s.core_IndexPayoffMC("EQ")


def performance():
    return s.core_DivisionConstPayoffMC(eq(), 100.0)


def d(day, month, year):
    return ql.Date(day, month, year)


def floating(paths):
    start, end = d(12, 2, 2024), d(13, 5, 2024)
    c = s.core_FloatingRateCouponMC(end, 1e6, 2, s.core_IndexPayoffMC("HW"), start, end, TARGET, A360, 1.5, 0.002)
    fixing = TARGET.advance(start, -2, ql.Days, ql.Preceding)
    assert c.fixingDate() == fixing
    return c, 1e6 * A360.yearFraction(start, end) * (1.5 * paths.at("hw", fixing) + 0.002)


def floating_in_arrears(paths):
    start, end = d(15, 8, 2024), d(15, 11, 2024)
    c = s.core_FloatingRateCouponMC(end + 2, 100, 0, s.core_IndexPayoffMC("hw"), start, end, TARGET,
                                    ql.Thirty360(ql.Thirty360.BondBasis), -1.0, 0.05, True)
    return c, 100 * ql.Thirty360(ql.Thirty360.BondBasis).yearFraction(start, end) * (0.05 - paths.at("hw", end))


def floating_fixed_in_the_past(paths):
    start, end = d(8, 1, 2024), d(8, 4, 2024)
    fixing = TARGET.advance(start, -2, ql.Days, ql.Preceding)
    ql.IndexManager.instance().setHistory("HW", ql.RealTimeSeries([fixing], [0.0312]))
    c = s.core_FloatingRateCouponMC(end, 500.0, 2, s.core_IndexPayoffMC("HW"), start, end, TARGET, A360)
    return c, np.full(len(paths.data), 500.0 * A360.yearFraction(start, end) * 0.0312)


def ret(paths):
    c = s.core_ReturnCouponMC(d(20, 6, 2024), 250, d(3, 6, 2024), performance(), TARGET, A360)
    return c, 250 * paths.at("eq", d(3, 6, 2024)) / 100.0


def simple_after_the_grid(paths):
    """fixed on the grid's last node date and paid after it, within the last step (a read of EQ after it is
    refused, and a payment farther)"""
    c = s.core_SimpleCouponMC(d(10, 2, 2026), d(15, 1, 2026), eq(), TARGET)
    return c, paths.at("eq", d(15, 1, 2026))


def rate(paths):
    start, end = d(15, 3, 2025), d(15, 9, 2025)
    c = s.core_RateCouponMC(end, 1e4, d(12, 3, 2025), performance(), start, end, TARGET, A360)
    return c, 1e4 * paths.at("eq", d(12, 3, 2025)) / 100.0 * A360.yearFraction(start, end)


def return_accrual(paths):
    start, end = d(1, 4, 2024), d(1, 10, 2024)
    c = s.core_ReturnAccrualCouponMC(end + 5, 300.0, performance(), start, end, TARGET, A360)
    first, last = paths.node(start), paths.node(end)
    return c, 300.0 * paths.nodes("eq", first, last).mean(axis=1) / 100.0


def rate_accrual_in_progress(paths):
    start, end = d(15, 12, 2023), d(15, 3, 2024)
    c = s.core_RateAccrualCouponMC(end, 1e3, performance(), start, end, TARGET, A360, 0.004)
    remaining = A360.yearFraction(REF, end) / A360.yearFraction(start, end)
    mean = paths.nodes("eq", paths.node(start), paths.node(end)).mean(axis=1) / 100.0
    return c, 1e3 * A360.yearFraction(start, end) * (remaining * mean + 0.004)


def math_expression(paths):
    start, end, fixing = d(15, 4, 2024), d(15, 10, 2024), d(2, 10, 2024)
    c = s.core_MathExpressionCouponMC(end, 1e4, fixing, performance(), start, end,
                                      "notional_ * accrual_period_ * max(payoff_ - 1, 0) + 100 * hw", TARGET, A360)
    tau = A360.yearFraction(start, end)
    return c, 1e4 * tau * np.maximum(paths.at("eq", fixing) / 100.0 - 1, 0) + 100 * paths.at("hw", fixing)


def auto_callable(paths):
    inner, expected = rate(paths)
    knock_out = s.core_RelationalConditionMC(performance(), ">=", 1.1)
    return s.core_AutoCallableCouponMC(d(12, 3, 2025), knock_out, inner), expected


def accumulating(paths):
    parts = [return_accrual(paths), floating(paths), ret(paths)]
    c = s.core_AccumulateCouponMC(d(1, 11, 2024), [p[0] for p in parts])
    return c, sum(p[1] for p in parts)


KINDS = [floating, floating_in_arrears, floating_fixed_in_the_past, ret, simple_after_the_grid, rate,
         return_accrual, rate_accrual_in_progress, math_expression, auto_callable, accumulating]


@pytest.mark.parametrize("kind", KINDS, ids=[k.__name__ for k in KINDS])
def test_amounts_and_discounts_equal_numpy(paths, kind):
    coupon, expected = kind(paths)
    total = evaluate(paths, coupon)
    amounts = np.array(coupon.accumulate_amounts())
    np.testing.assert_allclose(amounts, expected, rtol=1e-12, atol=0)
    discounts = paths.discount(REF, coupon.date())
    np.testing.assert_allclose(coupon.accumulate_discounts(), discounts, rtol=1e-12, atol=0)
    np.testing.assert_allclose(total, expected * discounts, rtol=1e-12, atol=0)
    # the last path's values stay as the coupon's amount and present value
    assert coupon.amount() == amounts[-1]
    assert coupon.pv() == pytest.approx(amounts[-1] * discounts[-1], rel=1e-15)
    assert coupon._get_result_value("Calculated_Value") == amounts[-1]
    assert coupon._get_result_value("npv") == coupon.pv()


def test_accrual_periods_follow_the_day_counters():
    start, end = d(31, 1, 2024), d(31, 7, 2024)
    for dc in (A360, ql.Thirty360(ql.Thirty360.BondBasis), ql.ActualActual(ql.ActualActual.ISMA),
               ql.Business252(TARGET), ql.Actual365Fixed()):
        c = s.core_RateCouponMC(end, 1.0, start, eq(), start, end, TARGET, dc)
        assert c.accrualPeriod() == dc.yearFraction(start, end)
        assert c.accrualDays() == dc.dayCount(start, end)
        assert c.dayCounter() == dc
        assert c.fixingDate_t() == dc.yearFraction(REF, start)


def test_fresh_coupon_results():
    c = s.core_ReturnCouponMC(d(1, 6, 2024), 2.0, d(1, 5, 2024), eq(), TARGET, A360)
    assert (c.pv(), c.discount(), c.amount(), c.accruedAmount()) == (0.0, 0.0, 0.0, 0.0)
    assert c._get_result_value("Amount") == 0.0 and c._get_result_value("NPV") == c.pv()
    assert c._get_result_value("") == NULL
    assert c.get_result_arr("pv") == ()
    assert c.accumulate_amounts() == () and c.accumulate_discounts() == ()
    assert (c.accrualStartDate(), c.accrualEndDate(), c.fixingDate()) == (d(1, 6, 2024), d(1, 6, 2024), d(1, 5, 2024))
    assert c.accrualPeriod() == 0.0 and c.accrualDays() == 0
    assert c.date() == d(1, 6, 2024) and not c.hasOccurred(REF)
    leg = ql.Leg()
    leg.append(c)
    assert leg[0].date() == d(1, 6, 2024)


def test_floating_accrued_amount_follows_the_evaluation_date():
    start, end, pay = d(15, 1, 2024), d(15, 4, 2024), d(17, 4, 2024)
    c = s.core_FloatingRateCouponMC(pay, 50.0, 0, s.core_IndexPayoffMC("cd"), start, end, ql.NullCalendar(), A360)
    assert c.accruedAmount() == 0.0
    ql.IndexManager.instance().setHistory("CD", ql.RealTimeSeries([start], [0.04]))
    for today, until in ((d(1, 3, 2024), d(1, 3, 2024)), (pay, end)):
        ql.Settings.instance().evaluationDate = today
        assert c.accruedAmount() == pytest.approx(50.0 * 0.04 * A360.yearFraction(start, until), rel=1e-15)
    ql.Settings.instance().evaluationDate = pay + 1
    assert c.accruedAmount() == 0.0
    assert c.fixingDate_t() < 0.0


DATE, LATER = d(15, 2, 2024), d(15, 5, 2024)


def floating_args(*changes):
    args = [LATER, 100.0, 2, s.core_IndexPayoffMC("hw"), DATE, LATER, TARGET, A360]
    for i, v in changes:
        args[i] = v
    return args


@pytest.mark.parametrize("args, error, text", [
    (floating_args((3, None)), RuntimeError, "IndexPayoffMC type is required"),
    (floating_args((3, s.core_ConstantPayoffMC(1.0))), RuntimeError, "IndexPayoffMC type is required"),
    (floating_args() + [0.0], RuntimeError, "Null gearing not allowed - 0"),
    (floating_args((1, -5)), RuntimeError, "negative notional is not allowed - -5"),
    (floating_args((4, LATER + 1)), RuntimeError,
     "the floating-rate coupon paying on 2024-05-15 starts accruing on 2024-05-16, after its accrual end 2024-05-15"),
    (floating_args()[:7], TypeError, "Wrong number or type of arguments for overloaded function "
                                     "'new_core_FloatingRateCouponMC'"),
    (floating_args() + [1.0, 0.0, 1], TypeError, "Wrong number or type"),
    (floating_args((2, -1)), TypeError, "Wrong number or type"),
    (floating_args((2, 2.0)), TypeError, "Wrong number or type"),
    (floating_args((6, None)), TypeError, "Wrong number or type"),
    (floating_args() + [1.0, 0.0, False, 1], TypeError,
     "new_core_FloatingRateCouponMC expected at most 11 arguments, got 12"),
])
def test_floating_refusals(args, error, text):
    with pytest.raises(error) as e:
        s._selvarant.new_core_FloatingRateCouponMC(*args)
    assert str(e.value).startswith(text)


def test_floating_forms():
    c = s.core_FloatingRateCouponMC(*floating_args((1, 100), (2, True)))
    assert c.notional() == 100.0 and c.fixingDate() == TARGET.advance(DATE, -1, ql.Days, ql.Preceding)
    arrears = s.core_FloatingRateCouponMC(*floating_args(), -1.0, 0.0, True)
    assert arrears.fixingDate() == TARGET.advance(LATER, -2, ql.Days, ql.Preceding)
    payoff = s.core_IndexPayoffMC("hw")
    kept = s.core_FloatingRateCouponMC(*floating_args((3, payoff), (5, DATE), (0, DATE)))
    del payoff
    assert kept.accrualPeriod() == 0.0 and kept.accrualDays() == 0


def coupon_cases():
    p = performance()
    cond = s.core_RelationalConditionMC(p, ">", 1.0)
    inner = s.core_SimpleCouponMC(LATER, DATE, p, TARGET)
    return [
        (s.core_ReturnCouponMC, (LATER, 1.0, DATE, None, TARGET, A360), RuntimeError, "payoffMC is null"),
        (s.core_ReturnCouponMC, (LATER, -1.0, DATE, p, TARGET, A360), RuntimeError,
         "negative notional is not allowed - -1"),
        (s.core_ReturnCouponMC, (None, 1.0, DATE, p, TARGET, A360), ValueError,
         "invalid null reference in method 'new_core_ReturnCouponMC', argument 1 of type 'Date const &'"),
        (s.core_ReturnCouponMC, (LATER, "1", DATE, p, TARGET, A360), TypeError,
         "in method 'new_core_ReturnCouponMC', argument 2 of type 'Real'"),
        (s.core_ReturnCouponMC, (LATER, 1.0, DATE, p, TARGET), TypeError,
         "new_core_ReturnCouponMC expected 6 arguments, got 5"),
        (s.core_SimpleCouponMC, (LATER, DATE, None, TARGET), RuntimeError, "payoffMC is null"),
        (s.core_SimpleCouponMC, (DATE, LATER, p, TARGET), RuntimeError,
         "the simple coupon paying on 2024-02-15 is fixed on 2024-05-15, after it is paid"),
        (s.core_SimpleCouponMC, (DATE, LATER, p), TypeError, "new_core_SimpleCouponMC expected 4 arguments, got 3"),
        (s.core_RateCouponMC, (LATER, 1.0, DATE, p, LATER, DATE, TARGET, A360), RuntimeError,
         "the rate coupon paying on 2024-05-15 starts accruing on 2024-05-15, after its accrual end 2024-02-15"),
        (s.core_ReturnAccrualCouponMC, (LATER, 1.0, None, DATE, LATER, TARGET, A360), RuntimeError,
         "payoffMC is null"),
        (s.core_ReturnAccrualCouponMC, (LATER, 1.0, p, DATE, LATER, TARGET, A360, None), TypeError,
         "Wrong number or type of arguments for overloaded function 'new_core_ReturnAccrualCouponMC'"),
        (s.core_RateAccrualCouponMC, (LATER, 1.0, p, DATE, LATER, TARGET), TypeError,
         "Wrong number or type of arguments for overloaded function 'new_core_RateAccrualCouponMC'"),
        (s.core_ReturnAccrualCouponMC, (LATER, 1.0, p, DATE, LATER, TARGET, A360, 0.1, 2), TypeError,
         "new_core_ReturnAccrualCouponMC expected at most 8 arguments, got 9"),
        (s.core_MathExpressionCouponMC, (LATER, 1.0, DATE, None, DATE, LATER, "1", TARGET, A360), RuntimeError,
         "payoffMC is null"),
        (s.core_MathExpressionCouponMC, (LATER, -2.0, DATE, p, DATE, LATER, "1", TARGET, A360), RuntimeError,
         "negative notional is not allowed - -2"),
        (s.core_MathExpressionCouponMC, (LATER, 1.0, DATE, p, DATE, LATER, None, TARGET, A360), TypeError,
         "in method 'new_core_MathExpressionCouponMC', argument 7 of type 'std::string'"),
        (s.core_AutoCallableCouponMC, (DATE, None, inner), ValueError,
         "invalid null reference in method 'new_core_AutoCallableCouponMC', argument 2"),
        (s.core_AutoCallableCouponMC, (DATE, cond, None), RuntimeError, "Boost assertion failed: px != 0"),
        (s.core_AccumulateCouponMC, (LATER, []), RuntimeError, "coupons is empty"),
    ]


@pytest.mark.parametrize("case", range(len(coupon_cases())))
def test_coupon_refusals(case):
    make, args, error, text = coupon_cases()[case]
    with pytest.raises(error) as e:
        getattr(s._selvarant, "new_" + make.__name__)(*args)
    assert str(e.value).startswith(text)


def test_coupon_forms():
    p = performance()
    assert s.core_ReturnCouponMC(LATER, 0, DATE, p, TARGET, A360).notional() == 0.0
    assert s.core_RateCouponMC(LATER, 100, DATE, p, DATE, LATER, TARGET, A360).notional() == 100.0
    # a negative nominal is no refusal of the accrual coupons
    assert s.core_ReturnAccrualCouponMC(LATER, -1.0, p, DATE, LATER, TARGET, A360).notional() == -1.0
    assert s.core_RateAccrualCouponMC(LATER, 1, p, DATE, LATER, TARGET, A360, NULL).accruedAmount() == 0.0
    inner = s.core_SimpleCouponMC(LATER, DATE, p, TARGET)
    auto = s.core_AutoCallableCouponMC(DATE, s.core_ConditionMC(), inner)
    assert (auto.date(), auto.notional(), auto.dayCounter()) == (LATER, 1.0, ql.Actual365Fixed())
    for c in (inner, auto, s.core_AccumulateCouponMC(LATER, [inner])):
        assert isinstance(c, s.CouponMC) and isinstance(c, ql.CashFlow)
    with pytest.raises(TypeError, match="in method 'delete_core_RateCouponMC', argument 1 of type 'RateCouponMC \\*'"):
        s._selvarant.delete_core_RateCouponMC(inner)
    with pytest.raises(TypeError, match="in method 'delete_CouponMC', argument 1 of type 'CouponMC \\*'"):
        s._selvarant.delete_CouponMC(p)
    with pytest.raises((TypeError, ValueError), match="in method 'CouponMC_pv', argument 1"):
        s._selvarant.CouponMC_pv(None)


# Every coupon and product kind with one date that moves, `x`: on PAY (its payment date, or the date it must not
# pass) the dates are in order, equal ones among them, and the leg is valued as NumPy values it on the file. A month
# later (LATE) the kind refuses a value used before it is known (a fixing after the payment, an accrual's days
# observed after it, a held coupon fixed after its holder pays) or an accrual starting after its end, naming itself
# and the dates; a rate fixed at the accrual's start and paid before its end is the market's convention (interest in
# advance) and is valued. Each builder gives the leg and its expected totals.
PAY, LATE, START = d(15, 7, 2025), d(15, 8, 2025), d(15, 1, 2025)


def alone(paths, coupon, amounts):
    """a leg of one coupon and its discounted amounts"""
    return s.core_VanillaLegInfo([coupon], ql.USDCurrency()), amounts * paths.discount(REF, coupon.date())


def tau(start, end):
    return A360.yearFraction(start, end)


def floating_ending(paths, x):
    fixing = TARGET.advance(START, -2, ql.Days, ql.Preceding)
    c = s.core_FloatingRateCouponMC(PAY, 1e6, 2, s.core_IndexPayoffMC("HW"), START, x, TARGET, A360)
    return alone(paths, c, 1e6 * tau(START, x) * paths.at("hw", fixing))


def floating_in_arrears(paths, x):
    c = s.core_FloatingRateCouponMC(PAY, 1e6, 0, s.core_IndexPayoffMC("HW"), START, x, TARGET, A360, 1.0, 0.0, True)
    return alone(paths, c, 1e6 * tau(START, x) * paths.at("hw", x))


def floating_starting(paths, x):
    c = s.core_FloatingRateCouponMC(LATE, 1e6, 0, s.core_IndexPayoffMC("HW"), x, PAY, TARGET, A360)
    return alone(paths, c, 1e6 * tau(x, PAY) * paths.at("hw", x))


def return_fixed(paths, x):
    return alone(paths, s.core_ReturnCouponMC(PAY, 250, x, performance(), TARGET, A360), 2.5 * paths.at("eq", x))


def simple_fixed(paths, x):
    return alone(paths, s.core_SimpleCouponMC(PAY, x, eq(), TARGET), paths.at("eq", x))


def rate_fixed(paths, x):
    c = s.core_RateCouponMC(PAY, 1e4, x, performance(), START, PAY, TARGET, A360)
    return alone(paths, c, 100 * paths.at("eq", x) * tau(START, PAY))


def rate_ending(paths, x):
    c = s.core_RateCouponMC(PAY, 1e4, START, performance(), START, x, TARGET, A360)
    return alone(paths, c, 100 * paths.at("eq", START) * tau(START, x))


def rate_starting(paths, x):
    c = s.core_RateCouponMC(LATE, 1e4, START, performance(), x, PAY, TARGET, A360)
    return alone(paths, c, 100 * paths.at("eq", START) * tau(x, PAY))


def return_accrual_ending(paths, x):
    c = s.core_ReturnAccrualCouponMC(PAY, 300.0, performance(), START, x, TARGET, A360)
    return alone(paths, c, 3.0 * paths.nodes("eq", paths.node(START), paths.node(x)).mean(axis=1))


def return_accrual_starting(paths, x):
    c = s.core_ReturnAccrualCouponMC(LATE, 300.0, performance(), x, PAY, TARGET, A360)
    return alone(paths, c, 3.0 * paths.nodes("eq", paths.node(x), paths.node(PAY)).mean(axis=1))


def rate_accrual_ending(paths, x):
    c = s.core_RateAccrualCouponMC(PAY, 1e3, performance(), START, x, TARGET, A360)
    return alone(paths, c, 10.0 * tau(START, x) * paths.nodes("eq", paths.node(START), paths.node(x)).mean(axis=1))


EXPRESSION = "notional_ * accrual_period_ * max(payoff_ - 1, 0) + 100 * hw"


def expression_fixed(paths, x):
    c = s.core_MathExpressionCouponMC(PAY, 1e4, x, performance(), START, PAY, EXPRESSION, TARGET, A360)
    return alone(paths, c, 1e4 * tau(START, PAY) * np.maximum(paths.at("eq", x) / 100 - 1, 0)
                 + 100 * paths.at("hw", x))


def expression_ending(paths, x):
    c = s.core_MathExpressionCouponMC(PAY, 1e4, START, performance(), START, x, EXPRESSION, TARGET, A360)
    return alone(paths, c, 1e4 * tau(START, x) * np.maximum(paths.at("eq", START) / 100 - 1, 0)
                 + 100 * paths.at("hw", START))


def auto_callable_fixed(paths, x):
    """100 paid on PAY and 1 paid on 2025-12-15, which a call seen at x (EQ >= 100) cancels"""
    later = d(15, 12, 2025)
    call = s.core_RelationalConditionMC(eq(), ">=", 100.0)
    leg = [s.core_AutoCallableCouponMC(x, call, s.core_SimpleCouponMC(PAY, PAY, s.core_ConstantPayoffMC(100.0),
                                                                       TARGET)),
           s.core_SimpleCouponMC(later, later, s.core_ConstantPayoffMC(1.0), TARGET)]
    alive = paths.at("eq", x) < 100.0
    assert 0 < np.count_nonzero(alive) < len(alive)
    return (s.core_StructuredLegInfo(leg, ql.USDCurrency()),
            100 * paths.discount(REF, PAY) + alive * paths.discount(REF, later))


def accumulate_holding(paths, x):
    """a return coupon paid on START and a simple one fixed and paid on x"""
    parts = [s.core_ReturnCouponMC(START, 250, START, performance(), TARGET, A360),
             s.core_SimpleCouponMC(x, x, eq(), TARGET)]
    return alone(paths, s.core_AccumulateCouponMC(PAY, parts), 2.5 * paths.at("eq", START) + paths.at("eq", x))


def accumulate_holding_paid_later(paths, x):
    """a return coupon paid on START and a simple one paid on x, fixed on START: known when the holder pays"""
    parts = [s.core_ReturnCouponMC(START, 250, START, performance(), TARGET, A360),
             s.core_SimpleCouponMC(x, START, eq(), TARGET)]
    return alone(paths, s.core_AccumulateCouponMC(PAY, parts), 3.5 * paths.at("eq", START))


def leg_in_payment_order(paths, x):
    leg = [s.core_SimpleCouponMC(x, START, eq(), TARGET), s.core_SimpleCouponMC(PAY, PAY, eq(), TARGET)]
    return (s.core_VanillaLegInfo(leg, ql.USDCurrency()),
            (paths.at("eq", START) + paths.at("eq", PAY)) * paths.discount(REF, PAY))


def exercise_settled(paths, x):
    """an option exercised on x and settled on PAY, held by the leg and never exercised"""
    option = s.core_StructuredLegExerciseOption([x], [PAY], [100.0])
    leg = s.core_StructuredLegInfo([s.core_SimpleCouponMC(PAY, PAY, eq(), TARGET)], ql.USDCurrency(), option)
    return leg, paths.at("eq", PAY) * paths.discount(REF, PAY)


def out_of_order(kind, what):
    return "the %s paying on 2025-07-15 %s" % (kind, what)


FIXED_LATE = "is fixed on 2025-08-15, after it is paid"
# an accrual's days are observed until the day before its end, on TARGET's business days
OBSERVED_LATE = "observes its accrual until 2025-08-14, after it is paid"
STARTING_LATE = "the %s paying on 2025-08-15 starts accruing on 2025-08-15, after its accrual end 2025-07-15"
DATED_KINDS = [
    (floating_ending, None),
    (floating_in_arrears, out_of_order("floating-rate coupon", FIXED_LATE)),
    (floating_starting, STARTING_LATE % "floating-rate coupon"),
    (return_fixed, out_of_order("return coupon", FIXED_LATE)),
    (simple_fixed, out_of_order("simple coupon", FIXED_LATE)),
    (rate_fixed, out_of_order("rate coupon", FIXED_LATE)),
    (rate_ending, None),
    (rate_starting, STARTING_LATE % "rate coupon"),
    (return_accrual_ending, out_of_order("return accrual coupon", OBSERVED_LATE)),
    (return_accrual_starting, STARTING_LATE % "return accrual coupon"),
    (rate_accrual_ending, out_of_order("rate accrual coupon", OBSERVED_LATE)),
    (expression_fixed, out_of_order("math-expression coupon", FIXED_LATE)),
    (expression_ending, None),
    (auto_callable_fixed, out_of_order("auto-callable coupon", FIXED_LATE)),
    (accumulate_holding, out_of_order("accumulate coupon", "is paid before what it holds is fixed: the simple coupon "
                                                          "paying on 2025-08-15 is fixed on 2025-08-15")),
    (accumulate_holding_paid_later, None),
    (leg_in_payment_order, "coupons must be pre-ordered by paymentDate: coupon 1 pays on 2025-07-15, before coupon 0 "
                           "on 2025-08-15"),
    (exercise_settled, "exercise 0 on 2025-08-15 settles on 2025-07-15, before it is exercised"),
]


@pytest.mark.parametrize("kind, refusal", DATED_KINDS, ids=[k.__name__ for k, _ in DATED_KINDS])
def test_a_kind_takes_its_dates_in_order_and_refuses_them_out_of_order(paths, kind, refusal):
    for x in (PAY, LATE) if refusal is None else (PAY,):
        leg, expected = kind(paths, x)
        totals = s.core_MCLegEngine().legAmounts(paths.reader, leg, "HW", "DF", REF + 5000)
        np.testing.assert_allclose(totals, expected, rtol=1e-12, atol=0)
    if refusal is not None:
        with pytest.raises(RuntimeError) as e:
            kind(paths, LATE)
        assert str(e.value) == refusal


@pytest.fixture(scope="module")
def monthly(tmp_path_factory):
    """EQ on nodes on the 15th of every month from 2025-01-15."""
    start = d(15, 1, 2025)
    ql.Settings.instance().evaluationDate = start
    grid = s.core_TimeDateGrid_Custom(start, 1, "month", 1, 15)
    curve = ql.FlatForward(start, 0.03, ql.Actual365Fixed(), ql.Continuous)
    hw = s.core_HullWhite1FModel("HW", curve, ql.ConstantParameter(0.1, ql.NoConstraint()),
                                 ql.ConstantParameter(0.01, ql.NoConstraint()))
    equity = s.core_GBMConstModel("EQ", 100.0, 0.03, 0.01, 0.25)
    rsg = s.core_Rsg(20, (len(grid) - 1) * 2, 5, 0, False, "pseudo", "mersennetwister", "invnormal")
    path = str(tmp_path_factory.mktemp("monthly") / "scen.npz")
    s.core_ScenarioGenerator2([hw, equity], [s.core_DiscountFactorCalc("DF", hw)], [[1.0, 0.3], [0.3, 1.0]], grid,
                              rsg, path, False, "", "{}").generate()
    return Paths(s.core_ScenarioResult(path))


WINDOWS = [(s.core_AverageBetweenDatesPayoffMC, np.mean), (s.core_MinimumBetweenDatesPayoffMC, np.min),
           (s.core_MaximumBetweenDatesPayoffMC, np.max)]


@pytest.mark.parametrize("window, summary", WINDOWS)
def test_a_window_read_inside_itself_holds_what_it_has_observed(monthly, window, summary):
    """A window of 2025-03-03 to 2025-05-20 observes its start, the nodes strictly between its start's nearest
    (03-15) and its end's nearest (05-15), and its end, each from its own date on: the end from 05-20, not from the
    05-15 node. Before its start it has observed nothing."""
    ql.Settings.instance().evaluationDate = monthly.first
    start, end = d(3, 3, 2025), d(20, 5, 2025)
    dates = list(monthly.reader.timeGrid().dates())
    assert (dates[2], dates[3], dates[4]) == (d(15, 3, 2025), d(15, 4, 2025), d(15, 5, 2025))
    payoff = window(eq(), start, end)
    observed = [monthly.at("eq", start), monthly.nodes("eq", 3, 3)[:, 0], monthly.at("eq", end)]
    reads = [(start, 1), (d(10, 3, 2025), 1), (d(15, 3, 2025), 1), (d(14, 4, 2025), 1), (d(15, 4, 2025), 2),
             (d(16, 5, 2025), 2), (d(19, 5, 2025), 2), (end, 3), (d(1, 9, 2025), 3)]
    for at, count in reads:
        expected = summary(observed[:count], axis=0)
        by_date = [payoff.calculate_path(k, at, monthly.reader) for k in range(20)]
        np.testing.assert_allclose(by_date, expected, rtol=1e-12, atol=0, err_msg=str(at))
        # at the date's time, its node's for a node's date, the same
        by_time = [payoff.calculate_path(k, monthly.time(at), monthly.reader) for k in range(20)]
        np.testing.assert_allclose(by_time, expected, rtol=1e-12, atol=0, err_msg=str(at))
    # fixed inside the window, a coupon pays what it has observed
    cal = ql.NullCalendar()
    coupons = [s.core_SimpleCouponMC(d(16, 6, 2025), fixing, payoff, cal)
               for fixing in (start, d(10, 3, 2025), d(15, 3, 2025))]
    for c in coupons:
        s.core_MCLegEngine().legAmounts(monthly.reader, s.core_VanillaLegInfo([c], ql.USDCurrency()), "HW", "DF",
                                        d(1, 7, 2025))
        np.testing.assert_allclose(c.accumulate_amounts(), observed[0], rtol=1e-12, atol=0)
    for before, where in ((d(2, 3, 2025), "on 2025-03-02"), (1, "at node 1 (2025-02-15)")):
        with pytest.raises(RuntimeError) as error:
            payoff.calculate_path(0, before, monthly.reader)
        assert str(error.value) == "%s is read %s, before its start date 2025-03-03, where it has observed nothing" \
            % (payoff.name(), where)
