import gc

import numpy as np
import pytest
import QuantLib as ql
import selvarant as s

from couponpaths import REF, Paths, generate
from isolated import SANITIZED, STOP_BOUND, interrupted, outcomes

A365 = ql.Actual365Fixed()


@pytest.fixture(autouse=True)
def evaluation_date():
    ql.Settings.instance().evaluationDate = REF
    yield
    ql.IndexManager.instance().clearHistories()


def flow(day, amount=1.0):
    return ql.SimpleCashFlow(amount, REF + day)


def coupon(day):
    return s.core_SimpleCouponMC(REF + day, REF + day, s.core_IndexPayoffMC("EQ"), ql.TARGET())


def test_leg_forms():
    option = s.core_StructuredLegExerciseOption([REF + 10, REF + 20], [REF + 15, REF + 30], [100, 101.5])
    for leg in (s.core_VanillaLegInfo([coupon(1), coupon(1), coupon(2)], ql.USDCurrency()),
                s.core_StructuredLegInfo((coupon(1), coupon(2)), ql.KRWCurrency()),
                s.core_StructuredLegInfo(ql.Leg([coupon(1)]), ql.USDCurrency(), s.LegExerciseOption()),
                s.core_StructuredLegInfo([coupon(1)], ql.USDCurrency(), option)):
        assert isinstance(leg, s.LegInfo)
        assert leg.resultNames() == ()
        with pytest.raises(RuntimeError, match="^npv not provided$"):
            leg._get_result_value("NPV")
        assert all(isinstance(c, ql.CashFlow) for c in leg.coupons())
    kept = leg.coupons()[0]
    currency = leg.currency()
    del leg, option
    gc.collect()
    # what the leg handed out outlives it
    assert currency.code() == "USD" and kept.date() == REF + 1
    assert s.core_VanillaLegInfo([coupon(3), coupon(4)], ql.EURCurrency()).coupons()[1].date() == REF + 4


@pytest.mark.parametrize("make, args, error, text", [
    (s.core_VanillaLegInfo, ([], ql.USDCurrency()), RuntimeError, "coupons is empty"),
    (s.core_VanillaLegInfo, ([coupon(2), coupon(1)], ql.USDCurrency()), RuntimeError,
     "coupons must be pre-ordered by paymentDate: coupon 1 pays on 2024-01-16, before coupon 0 on 2024-01-17"),
    # a QuantLib cash flow has no value on a scenario: refused when the leg is built, by its place
    *[(make, ([coupon(1), flow(2)], ql.USDCurrency()), RuntimeError,
       "every cash flow of the leg must be a coupon evaluated on scenarios: cash flow 1 is not")
      for make in (s.core_VanillaLegInfo, s.core_StructuredLegInfo)],
    (s.core_VanillaLegInfo, ([flow(2), coupon(1)], ql.USDCurrency()), RuntimeError,
     "every cash flow of the leg must be a coupon evaluated on scenarios: cash flow 0 is not"),
    (s.core_VanillaLegInfo, (None, ql.USDCurrency()), ValueError,
     "invalid null reference in method 'new_core_VanillaLegInfo', argument 1 of type 'Leg const &'"),
    (s.core_VanillaLegInfo, ([flow(1), None], ql.USDCurrency()), TypeError,
     "in method 'new_core_VanillaLegInfo', argument 1 of type 'Leg const &'"),
    (s.core_VanillaLegInfo, ([flow(1)], None), ValueError,
     "invalid null reference in method 'new_core_VanillaLegInfo', argument 2 of type 'Currency const &'"),
    (s.core_VanillaLegInfo, ([flow(1)], ql.USDCurrency(), 3), TypeError,
     "new_core_VanillaLegInfo expected 2 arguments, got 3"),
    (s.core_StructuredLegInfo, ([flow(1)], ql.USDCurrency(), None), TypeError,
     "Wrong number or type of arguments for overloaded function 'new_core_StructuredLegInfo'"),
    (s.core_StructuredLegInfo, ([flow(1)],), TypeError,
     "Wrong number or type of arguments for overloaded function 'new_core_StructuredLegInfo'"),
    (s.core_StructuredLegExerciseOption, ([REF], [REF], [1.0, 2.0]), RuntimeError,
     "exerciseDates size must be same to amounts size"),
    (s.core_StructuredLegExerciseOption, ([REF, REF + 1], [REF, REF + 2], [100.0]), RuntimeError,
     "exerciseDates size must be same to amounts size"),
    (s.core_StructuredLegExerciseOption, ([REF, REF + 1, REF + 2], [REF, REF + 1]), RuntimeError,
     "exerciseDates size must be same to settlementDates size"),
    (s.core_StructuredLegExerciseOption, ([], []), RuntimeError, "exerciseDates is empty"),
    (s.core_StructuredLegExerciseOption, ([REF, REF], [REF, REF + 1]), RuntimeError,
     "exerciseDates must be increasing: 2024-01-15 then 2024-01-15"),
    (s.core_StructuredLegExerciseOption, ([REF, REF + 1], [REF + 1, REF + 1]), RuntimeError,
     "settlementDates must be increasing: 2024-01-16 then 2024-01-16"),
    (s.core_StructuredLegExerciseOption, ([REF, REF + 1], [REF, REF]), RuntimeError,
     "exercise 1 on 2024-01-16 settles on 2024-01-15, before it is exercised"),
    (s.core_StructuredLegExerciseOption, ([REF], [REF], 3.0), TypeError,
     "Wrong number or type of arguments for overloaded function 'new_core_StructuredLegExerciseOption'"),
    (s.core_StructuredLegExerciseOption, ([REF],), TypeError, "Wrong number or type of arguments"),
    (s.core_StructuredLegExerciseOption, ([REF], [REF], [], 1), TypeError, "new_core_StructuredLegExerciseOption "
                                                                           "expected at most 3 arguments, got 4"),
])
def test_leg_refusals(make, args, error, text):
    with pytest.raises(error) as e:
        getattr(s._selvarant, "new_" + make.__name__)(*args)
    assert str(e.value).startswith(text)


LEAK_SETUP = """
import os
REF = ql.Date(15, 1, 2024)
TEXT = "1" + " " * (1 << 20)

def coupon(day):
    # holds its 1 MB expression text until the last pointer to it goes
    return s.core_MathExpressionCouponMC(REF + day, 1.0, REF + day, s.core_IndexPayoffMC("EQ"), REF, REF + day,
                                         TEXT, ql.TARGET(), ql.Actual365Fixed())

def resident():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")

def attempt(build):
    try:
        build()
    except (RuntimeError, TypeError):
        pass

def retained(build):
    # coupons' worth of memory still held after five legs built and dropped
    attempt(build)
    before = resident()
    for _ in range(5):
        attempt(build)
    return round((resident() - before) / len(TEXT))
"""


@pytest.mark.skipif(SANITIZED, reason="the sanitizer's allocator keeps freed memory resident")
def test_legs_free_their_coupons():
    legs = {"vanilla": "s.core_VanillaLegInfo({}, ql.USDCurrency())",
            "structured": "s.core_StructuredLegInfo({}, ql.USDCurrency())",
            "with option": "s.core_StructuredLegInfo({}, ql.USDCurrency(), s.LegExerciseOption())"}
    coupons = {"list": "[coupon(1)]", "tuple": "(coupon(1), coupon(2))", "Leg": "ql.Leg([coupon(1)])",
               "unordered": "[coupon(2), coupon(1)]", "with None": "[coupon(1), None]"}
    cases = ["retained(lambda: %s)" % leg.format(items) for leg in legs.values() for items in coupons.values()]
    assert outcomes(cases, LEAK_SETUP, timeout=120) == [("ok", "0")] * len(cases)


INTERRUPTED_VALUATION = """
import sys
import QuantLib as ql
import selvarant as s
import couponpaths
from couponpaths import REF, generate
couponpaths.SCENARIOS = int(sys.argv[2])
reader = generate(sys.argv[1])
# a payoff reaching one index through 16,384 routes: the valuation takes several seconds
payoff = s.core_IndexPayoffMC("EQ")
for _ in range(14):
    payoff = s.core_AdditionPayoffMC(payoff, payoff)
coupons = [s.core_SimpleCouponMC(REF + 30 * k, REF + 30 * k, payoff, ql.TARGET()) for k in range(1, 24)]
leg = s.core_StructuredLegInfo(coupons, ql.USDCurrency())
print("go", flush=True)
s.core_MCLegEngine().legAmounts(reader, leg, "HW", "DF", REF + 720)
"""


def test_ctrl_c_stops_a_leg_valued_over_a_file(tmp_path):
    code, err, stopped = interrupted(INTERRUPTED_VALUATION, str(tmp_path / "r.npz"), "3000")
    assert code != 0 and err.rstrip().endswith("KeyboardInterrupt"), err
    # unchecked, the valuation goes on for some 20 CPU seconds
    assert stopped.cpu < STOP_BOUND, stopped


BINDING_VALUATION = """
import sys
import QuantLib as ql
import selvarant as s
from couponpaths import REF, generate
reader = generate(sys.argv[1])
eq = s.core_IndexPayoffMC("EQ")
cal, dc = ql.TARGET(), ql.Actual365Fixed()

def expression_coupon(k):
    return s.core_MathExpressionCouponMC(REF + 30, 1.0, REF + 30, eq, REF, REF + 30, "payoff_ * %d" % k, cal, dc)

def expression_payoff_coupon(k):
    return s.core_SimpleCouponMC(REF + 30, REF + 30, s.core_MathExpressionPayoffMC("eq * %d" % k), cal)

# every coupon pays after the valuation's end: the call binds 20,000 compiled expressions, several seconds
coupons = eval(sys.argv[2])
leg = s.core_StructuredLegInfo(coupons, ql.USDCurrency())
print("go", flush=True)
s.core_MCLegEngine().legAmounts(reader, leg, "HW", "DF", REF + 20)
"""


@pytest.mark.parametrize("coupons", [
    "[expression_coupon(k) for k in range(20000)]",
    "[s.core_AccumulateCouponMC(REF + 30, [expression_coupon(k) for k in range(20000)])]",
    "[s.core_AccumulateCouponMC(REF + 30, [expression_payoff_coupon(k) for k in range(20000)])]",
], ids=["expression coupons", "nested expression coupons", "nested expression payoffs"])
def test_ctrl_c_stops_a_leg_while_it_binds(tmp_path, coupons):
    code, err, stopped = interrupted(BINDING_VALUATION, str(tmp_path / "r.npz"), coupons)
    assert code != 0 and err.rstrip().endswith("KeyboardInterrupt"), err
    # unchecked, the binding goes on for some 7 CPU seconds
    assert stopped.cpu < STOP_BOUND, stopped


def test_exercise_option_handles():
    assert not s.LegExerciseOption()
    with pytest.raises(RuntimeError, match="px != 0"):
        s.LegExerciseOption().__deref__()
    with pytest.raises(TypeError, match="in method 'LegExerciseOption___bool__', argument 1 of type "
                                        "'ext::shared_ptr< LegExerciseOption > \\*'"):
        s._selvarant.LegExerciseOption___bool__(flow(1))
    assert s.core_VanillaLegInfo([coupon(1)], ql.USDCurrency()).get_calculated_cashflows()[0][1] == 1.0


def test_an_auto_callable_note(tmp_path):
    """Quarterly auto-callable coupons on an equity, called at 110% or above, and an accumulating final
    coupon of the last quarter's floating rate and average performance, discounted on Hull-White paths:
    valued against NumPy on the file's columns with the same rules."""
    paths = Paths(generate(tmp_path / "note.npz"))
    eq = s.core_IndexPayoffMC("EQ")
    performance = s.core_DivisionConstPayoffMC(eq, 100.0)
    knock_out = s.core_RelationalConditionMC(performance, ">=", 1.1)
    cal, dc, notional = ql.TARGET(), ql.Actual360(), 1e6
    schedule = [cal.adjust(REF + ql.Period(3 * q, ql.Months)) for q in range(8)]
    coupons, expected = [], []
    for start, end in zip(schedule[:-2], schedule[1:-1]):
        fixing = cal.advance(end, -5, ql.Days)
        inner = s.core_RateCouponMC(end, notional, fixing, s.core_MultiplicationConstPayoffMC(performance, 0.08),
                                    start, end, cal, dc)
        coupons.append(s.core_AutoCallableCouponMC(fixing, knock_out, inner))
        expected.append(notional * 0.08 * paths.at("eq", fixing) / 100.0 * dc.yearFraction(start, end))
    start, end = schedule[-2], schedule[-1]
    rate = s.core_FloatingRateCouponMC(end, notional, 2, s.core_IndexPayoffMC("HW"), start, end, cal, dc, 1.0, 0.01)
    average = s.core_ReturnAccrualCouponMC(end, notional, performance, start, end, cal, dc)
    coupons.append(s.core_AccumulateCouponMC(end + 2, [rate, average]))
    rate_fixing = cal.advance(start, -2, ql.Days, ql.Preceding)
    expected.append(notional * dc.yearFraction(start, end) * (paths.at("hw", rate_fixing) + 0.01)
                    + notional * paths.nodes("eq", paths.node(start), paths.node(end)).mean(axis=1) / 100.0)

    # the first coupon whose fixing performance reaches 110% pays, and nothing paid after it does
    calls = np.array([paths.at("eq", c.fixingDate()) / 100.0 >= 1.1 for c in coupons[:-1]])
    first = np.where(calls.any(axis=0), calls.argmax(axis=0), -1)
    paid = np.array([c.date().serialNumber() for c in coupons])
    last = np.where(first >= 0, paid[first], paid[-1])
    alive = paid[:, None] <= last[None, :]
    assert 0 < np.count_nonzero(first >= 0) < len(first)

    option = s.core_StructuredLegExerciseOption([c.fixingDate() for c in coupons[:-1]],
                                                [c.date() for c in coupons[:-1]])
    leg = s.core_StructuredLegInfo(coupons, ql.USDCurrency(), option)
    engine = s.core_MCLegEngine("note")
    totals = np.array(engine.legAmounts(paths.reader, leg, "hw", "DF", end + 2))

    assert engine.calledCoupons() == tuple(int(k) if k >= 0 else None for k in first)
    amounts = np.array([c.accumulate_amounts() for c in coupons])
    discounts = np.array([paths.discount(REF, c.date()) for c in coupons])
    np.testing.assert_allclose(amounts, np.array(expected) * alive, rtol=1e-12, atol=0)
    np.testing.assert_allclose([c.accumulate_discounts() for c in coupons], discounts, rtol=1e-12, atol=0)
    np.testing.assert_allclose(totals, (amounts * discounts).sum(axis=0), rtol=1e-12, atol=0)
    # the leg tabulates each coupon as the last scenario left it
    table = np.array(leg.get_calculated_cashflows())
    np.testing.assert_allclose(table[:, 2], amounts[:, -1] * discounts[:, -1], rtol=1e-14)
    np.testing.assert_allclose(table[:, 1], notional)
    assert np.all(table[:, 4] > 0) and np.all(np.diff(table[:, 4]) > 0)
    # a second run starts the per-scenario record afresh; a coupon after the end is not valued
    again = engine.legAmounts(paths.reader, leg, "HW", "DF", end)
    assert len(coupons[0].accumulate_amounts()) == len(totals)
    assert coupons[-1].accumulate_amounts() == ()
    np.testing.assert_allclose(again, (amounts[:-1] * discounts[:-1]).sum(axis=0), rtol=1e-12)
    # a leg without auto-callable coupons is never called
    engine.legAmounts(paths.reader, s.core_VanillaLegInfo(coupons[-1:], ql.USDCurrency()), "HW", "DF", end + 2)
    assert engine.calledCoupons() == (None,) * len(totals)


def test_a_call_ends_the_leg_after_its_payment_date(tmp_path):
    """Coupons paid on the calling coupon's date pay; later ones record 0 and their discount, whichever of two
    auto-callable coupons calls: valued against NumPy on the file's columns."""
    paths = Paths(generate(tmp_path / "calls.npz"))
    cal, eq = ql.TARGET(), s.core_IndexPayoffMC("EQ")
    d1, d2, d3 = (cal.adjust(REF + ql.Period(m, ql.Months)) for m in (3, 6, 9))
    simple = lambda day: s.core_SimpleCouponMC(day, day, eq, cal)
    coupons = [s.core_AutoCallableCouponMC(d1, s.core_RelationalConditionMC(eq, ">=", 100.0), simple(d1)), simple(d1),
               s.core_AutoCallableCouponMC(d2, s.core_RelationalConditionMC(eq, ">=", 0.0), simple(d2)), simple(d2),
               simple(d3)]
    engine = s.core_MCLegEngine()
    totals = engine.legAmounts(paths.reader, s.core_VanillaLegInfo(coupons, ql.USDCurrency()), "HW", "DF", d3)

    first = np.where(paths.at("eq", d1) >= 100.0, 0, 2)
    assert 0 < np.count_nonzero(first == 0) < len(first)
    paid = np.array([c.date().serialNumber() for c in coupons])
    alive = paid[:, None] <= paid[first][None, :]
    amounts = np.array([paths.at("eq", c.date()) for c in coupons]) * alive
    discounts = np.array([paths.discount(REF, c.date()) for c in coupons])
    assert engine.calledCoupons() == tuple(first)
    np.testing.assert_allclose([c.accumulate_amounts() for c in coupons], amounts, rtol=1e-12, atol=0)
    np.testing.assert_allclose([c.accumulate_discounts() for c in coupons], discounts, rtol=1e-12, atol=0)
    np.testing.assert_allclose(totals, (amounts * discounts).sum(axis=0), rtol=1e-12, atol=0)


@pytest.mark.parametrize("leg, rate, message", [
    ([coupon(10)], "CD91", "index does not exist in scenario - CD91"),
    ([s.core_SimpleCouponMC(REF + 10, REF + 10, s.core_MathExpressionPayoffMC("1 +* 2"), ql.TARGET())], "HW",
     "1 +* 2 -> ERR007 - Invalid token sequence: '+' and '*' , variables : []"),
    ([coupon(10)], "DF", "rate column DF is a discountfactor calculation on HW, not a short-rate model's own column "
                         "(HullWhite1F, BK1F, Vasicek1F, CIR1F, G2EXT)"),
    ([s.core_FloatingRateCouponMC(REF + 90, 100.0, 0, s.core_IndexPayoffMC("EQ"), REF, REF + 90, ql.TARGET(),
                                  ql.Actual360())], "HW",
     "the floating-rate coupon paying on 2024-04-14 takes EQ as its rate, but EQ is a GBMCONST model's column, "
     "which holds no rate"),
])
def test_engine_refusals_leave_no_earlier_legs_calls(tmp_path, leg, rate, message):
    """calledCoupons() tells the calls of the last legAmounts: after one that failed, none, not those of the
    leg valued before it."""
    reader = generate(tmp_path / "r.npz")
    eq = s.core_IndexPayoffMC("EQ")
    called = s.core_AutoCallableCouponMC(REF + 40, s.core_RelationalConditionMC(eq, ">=", 100.0), coupon(40))
    engine = s.core_MCLegEngine()
    engine.legAmounts(reader, s.core_VanillaLegInfo([called, coupon(80)], ql.USDCurrency()), "HW", "DF", REF + 100)
    assert 0 in engine.calledCoupons()
    with pytest.raises(RuntimeError) as error:
        engine.legAmounts(reader, s.core_VanillaLegInfo(leg, ql.USDCurrency()), rate, "DF", REF + 100)
    assert str(error.value) == message
    assert engine.calledCoupons() == ()


@pytest.mark.parametrize("rate, discount, message", [
    ("EQ", "DF", "rate column EQ is a GBMCONST model's column, not a short-rate model's own column "
                 "(HullWhite1F, BK1F, Vasicek1F, CIR1F, G2EXT)"),
    ("HW", "eq", "discount column eq is a GBMCONST model's column, not the discount factor of the rate column HW "
                 "(a discountfactor calculation on it)"),
])
def test_a_column_not_of_a_short_rate_model_is_not_discounted_with(tmp_path, rate, discount, message):
    """The file's "models" entry gives each column's model type: an equity near 100 taken as the short rate
    would discount a payment to nearly nothing."""
    reader = generate(tmp_path / "r.npz")
    leg = s.core_VanillaLegInfo([coupon(40)], ql.USDCurrency())
    with pytest.raises(RuntimeError) as error:
        s.core_MCLegEngine().legAmounts(reader, leg, rate, discount, REF + 100)
    assert str(error.value) == message


def test_a_leg_is_valued_only_from_the_files_first_node_on(tmp_path):
    """A year before the file's first node its discount is not known: the engine refuses to make it up from the
    first node's rate (an evaluation date after its last node likewise, in the combinations' table)."""
    paths = Paths(generate(tmp_path / "r.npz"))
    last = paths.reader.maxDate()
    paid = [REF + 40, last + 20]
    # a constant fixed after the last node reads no column there: only a read of one is refused
    leg = s.core_VanillaLegInfo([s.core_SimpleCouponMC(day, day, s.core_ConstantPayoffMC(100.0), ql.TARGET())
                                 for day in paid], ql.USDCurrency())
    # the engine reads the evaluation date at each call: the same engine refuses, then values
    engine = s.core_MCLegEngine()
    ql.Settings.instance().evaluationDate = REF - 365
    with pytest.raises(IndexError) as error:
        engine.legAmounts(paths.reader, leg, "HW", "DF", last + 400)
    ql.Settings.instance().evaluationDate = REF
    assert str(error.value) == "evaluation date 2023-01-15 is before the grid's first date (2024-01-15)"
    totals = engine.legAmounts(paths.reader, leg, "HW", "DF", last + 400)
    np.testing.assert_allclose(totals, 100.0 * sum(paths.discount(REF, day) for day in paid), rtol=1e-12, atol=0)


def test_a_payment_is_discounted_at_most_a_step_past_the_files_last_node(tmp_path):
    """Past the file's last node a payment's discount factor is carried from that node at its short rate, as far as
    the grid's last step spans: a coupon paid a few days after the file's last observation. Farther, the rate held
    flat would make up a discount whose convexity grows with the gap (100 paid 30 years past a ten-year Hull-White
    file was worth 1.31 times the curve's), and the payment is refused naming its date, the last node's and the
    bound; one paid after until is not discounted, and not refused."""
    paths = Paths(generate(tmp_path / "r.npz"))
    dates = paths.reader.timeGrid().dates()
    last = dates[-1]
    bound = last + (last - dates[-2])
    engine = s.core_MCLegEngine()

    def valued(day, until):
        c = s.core_SimpleCouponMC(day, last, s.core_ConstantPayoffMC(100.0), ql.TARGET())
        return engine.legAmounts(paths.reader, s.core_VanillaLegInfo([c], ql.USDCurrency()), "HW", "DF", until), c

    for day in (last + 1, bound):
        totals, c = valued(day, bound)
        np.testing.assert_allclose(c.accumulate_discounts(), paths.discount(REF, day), rtol=1e-12, atol=0)
        np.testing.assert_allclose(totals, 100.0 * paths.discount(REF, day), rtol=1e-12, atol=0)
    for day in (bound + 1, last + 365):
        with pytest.raises(IndexError) as error:
            valued(day, day)
        assert str(error.value) == ("payment date %s is past the grid's last date (%s) by more than its last step "
                                    "(%s)" % (day.ISO(), last.ISO(), bound.ISO()))
        assert valued(day, bound)[0] == (0.0,) * len(paths.data)


@pytest.mark.parametrize("days", [31, 45, 59])
def test_an_evaluation_date_between_nodes_is_valued_from_the_node_before_it(tmp_path, days):
    """As help(core_MCLegEngine) says: off the node dates, the evaluation date's discount factor is carried from
    the node before it at that node's short rate, as a payment's is (15 February is a node, 29 February and 14
    March lie between two)."""
    paths = Paths(generate(tmp_path / "r.npz"))
    paid = [REF + 400, REF + 500]
    leg = s.core_VanillaLegInfo([s.core_SimpleCouponMC(day, day, s.core_ConstantPayoffMC(100.0), ql.TARGET())
                                 for day in paid], ql.USDCurrency())
    evaluation = REF + days
    ql.Settings.instance().evaluationDate = evaluation
    try:
        totals = s.core_MCLegEngine().legAmounts(paths.reader, leg, "HW", "DF", REF + 700)
    finally:
        ql.Settings.instance().evaluationDate = REF
    expected = sum(100.0 * paths.factor(day) for day in paid) / paths.factor(evaluation)
    np.testing.assert_allclose(totals, expected, rtol=1e-12, atol=0)


def test_a_paid_floating_coupon_needs_no_fixing(tmp_path):
    """A leg holding a coupon paid before the evaluation date, whose fixing is not stored, values the rest."""
    paths = Paths(generate(tmp_path / "paid.npz"))
    cal, dc = ql.TARGET(), ql.Actual360()
    paid, live = (s.core_FloatingRateCouponMC(end, 100.0, 2, s.core_IndexPayoffMC("HW"), start, end, cal, dc, 1.0, 0.01)
                  for start, end in ((REF - 120, REF - 30), (REF + 10, REF + 90)))
    leg = s.core_VanillaLegInfo([paid, live], ql.USDCurrency())
    totals = s.core_MCLegEngine().legAmounts(paths.reader, leg, "HW", "DF", REF + 300)
    fixing = cal.advance(REF + 10, -2, ql.Days, ql.Preceding)
    expected = 100.0 * dc.yearFraction(REF + 10, REF + 90) * (paths.at("hw", fixing) + 0.01)
    np.testing.assert_allclose(totals, expected * paths.discount(REF, REF + 90), rtol=1e-12, atol=0)


@pytest.mark.parametrize("threshold", [1e9, 105.0], ids=["never called", "called at 105"])
@pytest.mark.parametrize("until", ["inside the file", "on its last node"])
def test_a_call_fixed_after_until_is_not_read(tmp_path, threshold, until):
    """A five-year note with yearly calls on a two-year file, valued up to until within the file: a call fixed after
    until is paid after it and seen after every call that could cut a coupon counted, so it is not read (it was
    refused as a read past the file). The value is the note's cut at its last call fixed by until, and NumPy's on the
    file: the first call seen by until ends the note at its payment."""
    paths = Paths(generate(tmp_path / "note.npz"))
    end = {"inside the file": REF + 500, "on its last node": paths.last}[until]
    cal, eq = ql.TARGET(), s.core_IndexPayoffMC("EQ")
    call = s.core_RelationalConditionMC(eq, ">=", threshold)
    fixings = [REF + ql.Period(k, ql.Years) for k in range(1, 6)]
    coupons = [s.core_AutoCallableCouponMC(f, call, s.core_SimpleCouponMC(f + 5, f, s.core_ConstantPayoffMC(5.0), cal))
               for f in fixings]
    coupons.append(s.core_SimpleCouponMC(fixings[-1] + 5, fixings[-1], s.core_ConstantPayoffMC(100.0), cal))
    engine = s.core_MCLegEngine()
    totals = engine.legAmounts(paths.reader, s.core_VanillaLegInfo(coupons, ql.USDCurrency()), "HW", "DF", end)
    called = engine.calledCoupons()

    read = [f for f in fixings if f <= end]
    calls = np.array([paths.at("eq", f) >= threshold for f in read])
    first = np.where(calls.any(axis=0), calls.argmax(axis=0), -1)
    assert called == tuple(int(k) if k >= 0 else None for k in first)
    assert (threshold < 1e9) == bool(np.any(first >= 0))
    paid = np.array([c.date().serialNumber() for c in coupons])
    counted = paid <= end.serialNumber()
    alive = np.where(first >= 0, paid[first], paid[-1])[None, :] >= paid[counted][:, None]
    discounts = np.array([paths.discount(REF, c.date()) for c, n in zip(coupons, counted) if n])
    np.testing.assert_allclose(totals, (5.0 * alive * discounts).sum(axis=0), rtol=1e-12, atol=0)
    cut = engine.legAmounts(paths.reader, s.core_VanillaLegInfo(coupons[:len(read)], ql.USDCurrency()), "HW", "DF",
                            end)
    assert cut == totals and engine.calledCoupons() == called


def simple(day, payoff):
    return s.core_SimpleCouponMC(day, day, payoff, ql.TARGET())


# a coupon of the leg holding the call: (the holder of the call paid on the date, what the holder pays besides it)
HOLDERS = {
    "an accumulate coupon": (lambda call, day: s.core_AccumulateCouponMC(
        day, [call, simple(day, s.core_ConstantPayoffMC(2.0))]), 2.0),
    "an auto-callable coupon": (lambda call, day: s.core_AutoCallableCouponMC(
        call.date(), s.core_RelationalConditionMC(s.core_IndexPayoffMC("EQ"), ">", 1e9), call), 0.0),
    "an accumulate coupon in an accumulate coupon": (lambda call, day: s.core_AccumulateCouponMC(
        day + 10, [s.core_AccumulateCouponMC(day, [call])]), 0.0),
    "auto-callable coupons in an accumulate coupon": (lambda call, day: s.core_AccumulateCouponMC(day, [
        s.core_AutoCallableCouponMC(call.date(), s.core_RelationalConditionMC(s.core_IndexPayoffMC("EQ"), ">", 1e9),
                                    call)]),
        0.0),
}


@pytest.mark.parametrize("holder", HOLDERS)
def test_a_held_call_ends_the_note_at_its_holders_payment(tmp_path, holder):
    """An auto-callable coupon held by another coupon, whose condition holds, ends the note as one in the leg does:
    the holder pays, the coupons paid after it do not (they were paid on every path), and calledCoupons() gives the
    holder's position. Whichever call is seen first ends it: a call in the leg fixed before the held one, where it
    holds, and paid after the holder, ends it at its own payment. NumPy on the file."""
    paths = Paths(generate(tmp_path / "held.npz"))
    cal, eq = ql.TARGET(), s.core_IndexPayoffMC("EQ")
    early, fixing, paid, later = (cal.adjust(REF + ql.Period(m, ql.Months)) for m in (2, 3, 4, 9))
    build, besides = HOLDERS[holder]
    held = s.core_AutoCallableCouponMC(fixing, s.core_RelationalConditionMC(eq, ">=", 100.0), simple(fixing, eq))
    first = s.core_AutoCallableCouponMC(early, s.core_RelationalConditionMC(eq, ">=", 110.0), simple(later, eq))
    coupons = [build(held, paid), first, simple(later, eq)]
    engine = s.core_MCLegEngine()
    totals = engine.legAmounts(paths.reader, s.core_VanillaLegInfo(coupons, ql.USDCurrency()), "HW", "DF",
                               later + 30)

    by_first, by_held = paths.at("eq", early) >= 110.0, paths.at("eq", fixing) >= 100.0
    assert np.any(by_first) and np.any(by_held & ~by_first) and not np.all(by_held | by_first)
    assert engine.calledCoupons() == tuple(1 if f else 0 if h else None for f, h in zip(by_first, by_held))
    # the held call seen first cuts both coupons paid after its holder
    alive = ~(by_held & ~by_first)
    amounts = [paths.at("eq", fixing) + besides, paths.at("eq", later) * alive, paths.at("eq", later) * alive]
    np.testing.assert_allclose([c.accumulate_amounts() for c in coupons], amounts, rtol=1e-12, atol=0)
    discounts = [paths.discount(REF, c.date()) for c in coupons]
    np.testing.assert_allclose(totals, sum(a * d for a, d in zip(amounts, discounts)), rtol=1e-12, atol=0)
