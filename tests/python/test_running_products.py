"""A product already running: what it fixes, observes, calls or accumulates before the evaluation date is read from the
index history, once, and on the evaluation date where the history holds that day; what comes later from the file. Valued on a file that starts at the evaluation date and
with the evaluation date moved inside an existing file (on a node, and between two), against NumPy on the file read
back and the history set. Also the dates a coupon takes: only a value used before it is known is refused."""
import os

import numpy as np
import pytest
import QuantLib as ql
import selvarant as s

from couponpaths import REF, Paths, Reference, generate, stored
from isolated import unexpected_outcomes

d = ql.Date
TARGET, A360 = ql.TARGET(), ql.Actual360()
# dates of the running products, around an evaluation date in mid-July 2024: PAST and RECENT before it, SOON and LATER
# after it
PAST, RECENT, SOON, LATER = d(15, 4, 2024), d(3, 6, 2024), d(15, 10, 2024), d(15, 1, 2025)
UNTIL = d(1, 1, 2026)
# the history stored: every calendar day from FIRST to the day before the evaluation date
FIRST = d(1, 12, 2023)


def eq():
    return s.core_IndexPayoffMC("EQ")


def hw():
    return s.core_IndexPayoffMC("HW")


def performance():
    return s.core_DivisionConstPayoffMC(eq(), 100.0)


def constant(value):
    return s.core_ConstantPayoffMC(value)


def tau(start, end):
    return A360.yearFraction(start, end)


@pytest.fixture(scope="module")
def files(tmp_path_factory):
    """A file from 2024-01-15, and one from its seventh node's date (mid-July 2024) on."""
    folder = tmp_path_factory.mktemp("running")
    before = Paths(generate(folder / "before.npz"))
    at = before.reader.timeGrid().dates()[6]
    return before, Paths(generate(folder / "at.npz", at)), at


@pytest.fixture(params=["file starts at e", "e on a node of the file", "e between nodes of the file"])
def running(request, files):
    """(the file, the evaluation date e), e set as QuantLib's evaluation date"""
    before, at, node = files
    paths, e = {"file starts at e": (at, node), "e on a node of the file": (before, node),
                "e between nodes of the file": (before, node + 3)}[request.param]
    ql.Settings.instance().evaluationDate = e
    yield paths, e
    ql.IndexManager.instance().clearHistories()
    ql.Settings.instance().evaluationDate = REF


def history(e, changes=(), today=False):
    return stored(e, FIRST, changes, today=today)


@pytest.fixture(params=[False, True], ids=["e's fixing not in the history", "e's fixing in the history"])
def today(request):
    """whether the history holds the evaluation date's own fixings, which a product fixed on it then reads"""
    return request.param


# Each case builds, on the reference r, the leg's coupons, the amount each coupon paid after e pays on every path
# (None for one paid by e, which the leg does not value) and the calling coupon's position on every path (None where
# nothing calls); the history holds the changes given.
def call_fixed_and_paid_before(r):
    """a call seen on PAST (EQ >= 100), the leg's second coupon, ends the note there: nothing is paid after e"""
    coupons = [s.core_SimpleCouponMC(RECENT - 90, RECENT - 90, eq(), TARGET),
               s.core_AutoCallableCouponMC(PAST, s.core_RelationalConditionMC(eq(), ">=", 100.0),
                                           s.core_SimpleCouponMC(PAST, PAST, constant(100.0), TARGET)),
               s.core_SimpleCouponMC(SOON, SOON, eq(), TARGET),
               s.core_RateCouponMC(LATER, 1e4, SOON, performance(), SOON, LATER, TARGET, A360)]
    alive = r("EQ", PAST) < 100.0
    return coupons, [None, None, alive * r("EQ", SOON), alive * 1e4 * r("EQ", SOON) / 100 * tau(SOON, LATER)], \
        np.where(alive, None, 1)


def call_paid_on_e(r):
    """a call seen on PAST and paid on e itself: the note has ended at e"""
    coupons = [s.core_AutoCallableCouponMC(PAST, s.core_RelationalConditionMC(eq(), ">=", 100.0),
                                           s.core_SimpleCouponMC(r.e, PAST, constant(100.0), TARGET)),
               s.core_SimpleCouponMC(SOON, SOON, eq(), TARGET)]
    alive = r("EQ", PAST) < 100.0
    return coupons, [None, alive * r("EQ", SOON)], np.where(alive, None, 0)


def call_fixed_before_paid_after(r):
    """a call seen on PAST and paid on SOON pays its coupon (fixed on RECENT) and ends the note there"""
    inner = s.core_RateCouponMC(SOON, 1e4, RECENT, performance(), PAST, SOON, TARGET, A360)
    coupons = [s.core_AutoCallableCouponMC(PAST, s.core_RelationalConditionMC(eq(), ">=", 100.0), inner),
               s.core_SimpleCouponMC(LATER, LATER, constant(100.0), TARGET)]
    alive = r("EQ", PAST) < 100.0
    return coupons, [1e4 * r("EQ", RECENT) / 100 * tau(PAST, SOON), 100.0 * alive], np.where(alive, None, 0)


def call_on_a_past_dates_condition(r):
    """a call on EQ above 105 on every listed day, two before e and one after"""
    listed = [PAST, RECENT, SOON]
    condition = s.core_DatesConditionMC(s.core_RelationalConditionMC(eq(), ">", 105.0), listed, "&&")
    coupons = [s.core_AutoCallableCouponMC(SOON, condition, s.core_SimpleCouponMC(SOON, SOON, constant(100.0),
                                                                                   TARGET)),
               s.core_SimpleCouponMC(LATER, LATER, constant(100.0), TARGET)]
    called = np.all([r("EQ", x) > 105.0 for x in listed], axis=0)
    return coupons, [np.full(r.n, 100.0), 100.0 * ~called], np.where(called, 0, None)


def accumulate_keeps_its_past(r):
    """the sum of a rate coupon fixed and paid before e, a return coupon fixed before e and paid after it, and a simple
    coupon fixed after e"""
    parts = [s.core_RateCouponMC(RECENT, 1e3, PAST, performance(), PAST, RECENT, TARGET, A360),
             s.core_ReturnCouponMC(SOON, 250.0, RECENT, performance(), TARGET, A360),
             s.core_SimpleCouponMC(LATER, SOON, eq(), TARGET)]
    amount = 10 * r("EQ", PAST) * tau(PAST, RECENT) + 2.5 * r("EQ", RECENT) + r("EQ", SOON)
    return [s.core_AccumulateCouponMC(LATER, parts)], [amount], None


def accumulate_wholly_past(r):
    """every component fixed and paid before e: a holder paid after e keeps them"""
    parts = [s.core_SimpleCouponMC(PAST, PAST, constant(10.0), TARGET),
             s.core_SimpleCouponMC(RECENT, PAST, eq(), TARGET)]
    return [s.core_AccumulateCouponMC(SOON, parts)], [10.0 + r("EQ", PAST)], None


def expression_coupons(r):
    """texts read at a fixing before e: payoff_ the payoff's history, the items named their history there"""
    texts = {"notional_ * accrual_period_ * min(payoff_, 0.05)": lambda p: 100 * tau(PAST, SOON) * np.minimum(p, 0.05),
             "1000": lambda p: np.full(r.n, 1000.0),
             "notional_ * hw + eq": lambda p: 100 * r("HW", PAST) + r("EQ", PAST)}
    coupons = [s.core_MathExpressionCouponMC(SOON, 100.0, PAST, hw(), PAST, SOON, text, TARGET, A360) for text in texts]
    return coupons, [f(r("HW", PAST)) for f in texts.values()], None


def expression_payoffs_and_conditions(r):
    """payoffs and conditions of texts and of combinators read at fixings before e, where HW's history is 7%, and
    3%, and on e and after it on the file"""
    def indicator(condition):
        return s.core_ConditionPayoffMC(condition, constant(1.0), constant(0.0))
    payoffs = [(s.core_MathExpressionPayoffMC("42"), lambda at: np.full(r.n, 42.0)),
               (s.core_MathExpressionPayoffMC("100 * min(hw, 0.05)"), lambda at: 100 * np.minimum(r("HW", at), 0.05)),
               (s.core_MultiplicationConstPayoffMC(s.core_MinPayoffMC(hw(), constant(0.05)), 100.0),
                lambda at: 100 * np.minimum(r("HW", at), 0.05)),
               (indicator(s.core_MathExpressionConditionMC("hw >= 0.05")), lambda at: 1.0 * (r("HW", at) >= 0.05)),
               (indicator(s.core_MathExpressionConditionMC("hw < 0.05")), lambda at: 1.0 * (r("HW", at) < 0.05)),
               (indicator(s.core_ANDConditionMC(s.core_RelationalConditionMC(hw(), ">=", 0.05),
                                                s.core_RangeConditionMC(eq(), 50.0, 150.0))),
                lambda at: 1.0 * ((r("HW", at) >= 0.05) & (50 <= r("EQ", at)) & (r("EQ", at) <= 150)))]
    coupons, amounts = [], []
    for fixing in (PAST, RECENT, r.e, SOON):
        for payoff, amount in payoffs:
            coupons.append(s.core_SimpleCouponMC(LATER, fixing, payoff, TARGET))
            amounts.append(amount(fixing))
    return coupons, amounts, None


def coupons_fixed_before_on_and_after_e(r):
    """floating-rate (in advance and in arrears), simple, return and rate coupons fixed before e, on it and after it"""
    coupons, amounts = [], []
    for fixing in (PAST, r.e, SOON):
        start = TARGET.advance(fixing, 2, ql.Days)
        c = s.core_FloatingRateCouponMC(LATER, 1e6, 2, hw(), start, LATER, TARGET, A360, 1.5, 0.002)
        assert c.fixingDate() == fixing
        coupons.append(c)
        amounts.append(1e6 * tau(start, LATER) * (1.5 * r("HW", fixing) + 0.002))
    for fixing in (PAST, r.e, SOON):
        coupons += [s.core_SimpleCouponMC(LATER, fixing, eq(), TARGET),
                    s.core_ReturnCouponMC(LATER, 250.0, fixing, performance(), TARGET, A360),
                    s.core_RateCouponMC(LATER, 1e4, fixing, performance(), PAST, LATER, TARGET, A360)]
        amounts += [r("EQ", fixing), 2.5 * r("EQ", fixing), 100 * r("EQ", fixing) * tau(PAST, LATER)]
    arrears = s.core_FloatingRateCouponMC(SOON + 2, 100.0, 2, hw(), PAST, RECENT, TARGET, A360, 1.0, 0.0, True)
    coupons.append(arrears)
    amounts.append(100 * tau(PAST, RECENT) * r("HW", TARGET.advance(RECENT, -2, ql.Days, ql.Preceding)))
    order = sorted(range(len(coupons)), key=lambda k: coupons[k].date())
    return [coupons[k] for k in order], [amounts[k] for k in order], None


def accrual_coupons(r):
    """rate and return accrual coupons accruing before e, across it and after it (from a start whose nearest node
    is before e where e is between nodes)"""
    coupons, amounts = [], []
    for start, end, paid in ((PAST, RECENT + 30, SOON), (RECENT, SOON, SOON + 2), (r.e + 5, SOON, SOON + 2),
                             (SOON, LATER, LATER)):
        coupons += [s.core_RateAccrualCouponMC(paid, 1e3, performance(), start, end, TARGET, A360),
                    s.core_ReturnAccrualCouponMC(paid, 300.0, performance(), start, end, TARGET, A360)]
        mean = r.accrual("EQ", start, end, TARGET) / 100.0
        amounts += [1e3 * tau(start, end) * mean, 300.0 * mean]
    return coupons, amounts, None


def windows(r):
    """average, minimum and maximum of EQ over windows before e, across it and after it, read at their ends"""
    coupons, amounts = [], []
    for start, end in ((PAST, RECENT), (RECENT, d(20, 11, 2024)), (SOON, d(20, 12, 2024))):
        observed = r.window("EQ", start, end)
        for window, summary in ((s.core_AverageBetweenDatesPayoffMC, np.mean),
                                (s.core_MinimumBetweenDatesPayoffMC, np.min),
                                (s.core_MaximumBetweenDatesPayoffMC, np.max)):
            coupons.append(s.core_SimpleCouponMC(LATER, end, window(eq(), start, end), TARGET))
            amounts.append(summary(observed, axis=0))
    return coupons, amounts, None


def down_and_out_call(barrier):
    """a call struck at 100 paid on LATER, knocked out where EQ was at or below the barrier on any day from PAST"""
    def case(r):
        alive = s.core_RelationalConditionMC(s.core_MinimumBetweenDatesPayoffMC(eq(), PAST, LATER), ">", barrier)
        payoff = s.core_ConditionPayoffMC(alive, s.core_MaxPayoffMC(s.core_SubtractionConstPayoffMC(eq(), 100.0),
                                                                    constant(0.0)), constant(0.0))
        knocked = np.min(r.window("EQ", PAST, LATER), axis=0) <= barrier
        return [s.core_SimpleCouponMC(LATER, LATER, payoff, TARGET)], \
            [np.maximum(r("EQ", LATER) - 100.0, 0.0) * ~knocked], None
    return case


RUNNING = {
    "past call": (call_fixed_and_paid_before, [(("EQ", PAST), 120.0)]),
    "past call not triggered": (call_fixed_and_paid_before, [(("EQ", PAST), 80.0)]),
    "past call paid on e": (call_paid_on_e, [(("EQ", PAST), 120.0)]),
    "past call paid after e": (call_fixed_before_paid_after, [(("EQ", PAST), 120.0)]),
    "past call paid after e, not triggered": (call_fixed_before_paid_after, [(("EQ", PAST), 80.0)]),
    "call on a dates condition": (call_on_a_past_dates_condition, [(("EQ", RECENT), 120.0), (("EQ", PAST), 110.0)]),
    "accumulate": (accumulate_keeps_its_past, []),
    "accumulate of past components": (accumulate_wholly_past, []),
    "expression coupons": (expression_coupons, [(("HW", PAST), 0.07)]),
    "expression payoffs and conditions": (expression_payoffs_and_conditions,
                                          [(("HW", PAST), 0.07), (("HW", RECENT), 0.03)]),
    "coupons fixed before, on and after e": (coupons_fixed_before_on_and_after_e, []),
    "accrual coupons": (accrual_coupons, []),
    "windows": (windows, []),
    # the history stays above 85: the paths alone knock it out, or a past day at 70
    "down-and-out call": (down_and_out_call(85.0), []),
    "down-and-out call knocked out before e": (down_and_out_call(85.0), [(("EQ", d(2, 5, 2024)), 70.0)]),
}


@pytest.mark.parametrize("case", list(RUNNING))
def test_a_running_product_reads_its_past_from_history_and_its_future_from_the_file(running, today, case):
    paths, e = running
    build, changes = RUNNING[case]
    r = Reference(paths, e, history(e, changes, today))
    coupons, amounts, called = build(r)
    engine = s.core_MCLegEngine()
    totals = engine.legAmounts(paths.reader, s.core_StructuredLegInfo(coupons, ql.EURCurrency()), "HW", "DF", UNTIL)
    expected = np.zeros(r.n)
    for k, (coupon, amount) in enumerate(zip(coupons, amounts)):
        if amount is None:
            assert coupon.date() <= e
            continue
        amount = np.broadcast_to(np.asarray(amount, dtype=float), (r.n,))
        np.testing.assert_allclose(coupon.accumulate_amounts(), amount, rtol=1e-12, atol=0, err_msg=f"coupon {k}")
        expected += amount * paths.discount(e, coupon.date())
    np.testing.assert_allclose(totals, expected, rtol=1e-12, atol=0)
    assert engine.calledCoupons() == (tuple(called) if called is not None else (None,) * r.n)


def test_a_second_valuation_reads_the_history_as_it_then_stands(running):
    """The past is read once a valuation, from the history as the valuation starts: a fixing stored since, and a call
    the new history no longer triggers, are read by the next one."""
    paths, e = running
    start = TARGET.advance(PAST, 2, ql.Days)
    coupons = [s.core_AutoCallableCouponMC(PAST, s.core_RelationalConditionMC(eq(), ">=", 100.0),
                                           s.core_SimpleCouponMC(SOON, PAST, eq(), TARGET)),
               s.core_FloatingRateCouponMC(LATER, 1e6, 2, hw(), start, LATER, TARGET, A360)]
    leg, engine = s.core_StructuredLegInfo(coupons, ql.EURCurrency()), s.core_MCLegEngine()
    for level, rate in ((120.0, 0.07), (80.0, 0.01)):
        history(e, [(("EQ", PAST), level), (("HW", PAST), rate)])
        totals = engine.legAmounts(paths.reader, leg, "HW", "DF", UNTIL)
        expected = level * paths.discount(e, SOON) \
            + (level < 100.0) * 1e6 * tau(start, LATER) * rate * paths.discount(e, LATER)
        np.testing.assert_allclose(totals, expected, rtol=1e-12, atol=0, err_msg=str(level))
        assert engine.calledCoupons() == ((None,) if level < 100.0 else (0,)) * len(paths.data)


# A missing past value is refused by name; each row run in a child (a crash or a hang fails the row), on a file that
# starts at e and with e moved inside one. The rows read `e`, `reader`, the dates above and `EQ`, `HW`.
MISSING_SETUP = """
import sys
sys.path.insert(0, {here!r})
import os, tempfile
from couponpaths import generate
d = ql.Date
TARGET, A360 = ql.TARGET(), ql.Actual360()
PAST, RECENT, SOON, LATER = d(15, 4, 2024), d(3, 6, 2024), d(15, 10, 2024), d(15, 1, 2025)
folder = tempfile.mkdtemp()
before = generate(os.path.join(folder, "before.npz"))
e = before.timeGrid().dates()[6]
readers = {{"at": generate(os.path.join(folder, "at.npz"), e), "before": before}}
EQ, HW = s.core_IndexPayoffMC("EQ"), s.core_IndexPayoffMC("HW")

def history(name, missing):
    # EQ and HW on every day from 2023-12-01 to the day before e, but the named one's missing days
    ql.Settings.instance().evaluationDate = e
    ql.IndexManager.instance().clearHistories()
    days = [d(1, 12, 2023) + k for k in range(e - d(1, 12, 2023))]
    for column, level in (("EQ", 100.0), ("HW", 0.04)):
        kept = [x for x in days if column != name or x not in missing]
        ql.IndexManager.instance().setHistory(column, ql.RealTimeSeries(kept, [level] * len(kept)))

def value(file, *coupons):
    leg = s.core_StructuredLegInfo(list(coupons), ql.EURCurrency())
    return s.core_MCLegEngine().legAmounts(readers[file], leg, "HW", "DF", d(1, 1, 2026))
"""
MISSING = [
    ("a call fixed and paid before e",
     "s.core_AutoCallableCouponMC(PAST, s.core_RelationalConditionMC(EQ, '>=', 100.0), "
     "s.core_SimpleCouponMC(PAST, PAST, s.core_ConstantPayoffMC(100.0), TARGET)), "
     "s.core_SimpleCouponMC(LATER, LATER, s.core_ConstantPayoffMC(100.0), TARGET)", "EQ", "PAST"),
    ("a call fixed before e and paid after it",
     "s.core_AutoCallableCouponMC(PAST, s.core_RelationalConditionMC(EQ, '>=', 100.0), "
     "s.core_SimpleCouponMC(SOON, SOON, s.core_ConstantPayoffMC(100.0), TARGET))", "EQ", "PAST"),
    ("a call on a dates condition",
     "s.core_AutoCallableCouponMC(SOON, s.core_DatesConditionMC(s.core_RelationalConditionMC(EQ, '>', 90.0), "
     "[PAST, SOON], '||'), s.core_SimpleCouponMC(SOON, SOON, s.core_ConstantPayoffMC(100.0), TARGET))", "EQ", "PAST"),
    ("a simple coupon", "s.core_SimpleCouponMC(SOON, PAST, EQ, TARGET)", "EQ", "PAST"),
    ("a return coupon", "s.core_ReturnCouponMC(SOON, 2.0, PAST, EQ, TARGET, A360)", "EQ", "PAST"),
    ("a rate coupon", "s.core_RateCouponMC(SOON, 2.0, PAST, s.core_DivisionConstPayoffMC(EQ, 100.0), PAST, SOON, "
                      "TARGET, A360)", "EQ", "PAST"),
    ("a floating-rate coupon", "s.core_FloatingRateCouponMC(SOON, 1e6, 0, HW, PAST, SOON, TARGET, A360)", "HW",
     "PAST"),
    ("an expression coupon's payoff",
     "s.core_MathExpressionCouponMC(SOON, 1.0, PAST, EQ, PAST, SOON, 'notional_ * payoff_', TARGET, A360)", "EQ",
     "PAST"),
    ("an item an expression coupon's text names",
     "s.core_MathExpressionCouponMC(SOON, 1.0, PAST, HW, PAST, SOON, 'payoff_ + eq', TARGET, A360)", "EQ", "PAST"),
    ("an expression payoff", "s.core_SimpleCouponMC(SOON, PAST, s.core_MathExpressionPayoffMC('eq * 2'), TARGET)",
     "EQ", "PAST"),
    ("an expression condition",
     "s.core_SimpleCouponMC(SOON, PAST, s.core_ConditionPayoffMC(s.core_MathExpressionConditionMC('eq > 1'), "
     "s.core_ConstantPayoffMC(1.0), s.core_ConstantPayoffMC(0.0)), TARGET)", "EQ", "PAST"),
    ("an accumulated component paid before e",
     "s.core_AccumulateCouponMC(SOON, [s.core_SimpleCouponMC(RECENT, PAST, EQ, TARGET), "
     "s.core_SimpleCouponMC(SOON, SOON, EQ, TARGET)])", "EQ", "PAST"),
    ("a day of an accrual coupon", "s.core_ReturnAccrualCouponMC(SOON, 1.0, EQ, PAST, SOON, TARGET, A360)", "EQ",
     "RECENT"),
    ("a day of a window", "s.core_SimpleCouponMC(LATER, SOON, s.core_AverageBetweenDatesPayoffMC(EQ, PAST, SOON), "
                          "TARGET)", "EQ", "RECENT"),
    ("a date of a dated list", "s.core_SimpleCouponMC(LATER, SOON, s.core_MaximumDatesPayoffMC(EQ, [PAST, SOON]), "
                               "TARGET)", "EQ", "PAST"),
]


@pytest.mark.parametrize("file", ["at", "before"], ids=["file starts at e", "e inside the file"])
def test_a_missing_past_value_is_refused_by_name(file):
    missing = {"PAST": d(15, 4, 2024), "RECENT": d(3, 6, 2024)}
    cases = [("history(%r, [%s])\nvalue(%r, %s)" % (name, day, file, coupons), "RuntimeError",
              "Missing %s fixing for %s" % (name, missing[day].ISO()))
             for _, coupons, name, day in MISSING]
    setup = MISSING_SETUP.format(here=os.path.dirname(os.path.abspath(__file__)))
    assert unexpected_outcomes(cases, setup, timeout=300) == []


# The dates a coupon takes: a month-end schedule (accruing to Saturday 2026-01-31, paid on Friday 2026-01-30, TARGET's
# Modified Following) and a coupon paid in advance (fixed and paid at its accrual start) are valued; a fixing after
# the payment, and a holder paid before what it holds is fixed, are refused by name. Each case gives its name, a
# builder on the file (the coupon and its amount per path; the coupon alone where refused) and the refusal's words.
MONTH_END, PAID = (d(31, 7, 2025), d(31, 1, 2026)), d(30, 1, 2026)
IN_ADVANCE = (d(15, 1, 2025), d(15, 7, 2025))
EXPRESSION = "notional_ * accrual_period_ * payoff_ + 100 * hw"


DATE_CASES = [
    ("rate, month end", lambda p: (
        s.core_RateCouponMC(PAID, 1e4, MONTH_END[0], performance(), *MONTH_END, TARGET, A360),
        100 * p.at("eq", MONTH_END[0]) * tau(*MONTH_END)), None),
    ("floating-rate, month end", lambda p: (
        s.core_FloatingRateCouponMC(PAID, 1e6, 2, hw(), *MONTH_END, TARGET, A360),
        1e6 * tau(*MONTH_END) * p.at("hw", TARGET.advance(MONTH_END[0], -2, ql.Days, ql.Preceding))), None),
    ("rate accrual, month end", lambda p: (
        s.core_RateAccrualCouponMC(PAID, 1e3, performance(), *MONTH_END, TARGET, A360),
        10 * tau(*MONTH_END) * p.nodes("eq", p.node(MONTH_END[0]), p.node(MONTH_END[1])).mean(axis=1)), None),
    ("return accrual, month end", lambda p: (
        s.core_ReturnAccrualCouponMC(PAID, 300.0, performance(), *MONTH_END, TARGET, A360),
        3 * p.nodes("eq", p.node(MONTH_END[0]), p.node(MONTH_END[1])).mean(axis=1)), None),
    ("expression, month end", lambda p: (
        s.core_MathExpressionCouponMC(PAID, 1e4, MONTH_END[0], performance(), *MONTH_END, EXPRESSION, TARGET, A360),
        100 * tau(*MONTH_END) * p.at("eq", MONTH_END[0]) + 100 * p.at("hw", MONTH_END[0])), None),
    ("rate, in advance", lambda p: (
        s.core_RateCouponMC(IN_ADVANCE[0], 1e4, IN_ADVANCE[0], performance(), *IN_ADVANCE, TARGET, A360),
        100 * p.at("eq", IN_ADVANCE[0]) * tau(*IN_ADVANCE)), None),
    ("floating-rate, in advance", lambda p: (
        s.core_FloatingRateCouponMC(IN_ADVANCE[0], 1e6, 0, hw(), *IN_ADVANCE, TARGET, A360),
        1e6 * tau(*IN_ADVANCE) * p.at("hw", IN_ADVANCE[0])), None),
    ("expression, in advance", lambda p: (
        s.core_MathExpressionCouponMC(IN_ADVANCE[0], 1e4, IN_ADVANCE[0], performance(), *IN_ADVANCE, EXPRESSION,
                                      TARGET, A360),
        100 * tau(*IN_ADVANCE) * p.at("eq", IN_ADVANCE[0]) + 100 * p.at("hw", IN_ADVANCE[0])), None),
    ("rate, fixed after it is paid", lambda p: s.core_RateCouponMC(
        d(15, 7, 2025), 1e4, d(15, 8, 2025), performance(), *IN_ADVANCE, TARGET, A360),
     ["the rate coupon paying on 2025-07-15 is fixed on 2025-08-15, after it is paid"]),
    ("simple, fixed after it is paid", lambda p: s.core_SimpleCouponMC(d(15, 7, 2025), d(15, 8, 2025), eq(), TARGET),
     ["the simple coupon paying on 2025-07-15 is fixed on 2025-08-15, after it is paid"]),
    ("return, fixed after it is paid", lambda p: s.core_ReturnCouponMC(
        d(15, 7, 2025), 1.0, d(15, 8, 2025), eq(), TARGET, A360),
     ["the return coupon paying on 2025-07-15 is fixed on 2025-08-15, after it is paid"]),
    ("expression, fixed after it is paid", lambda p: s.core_MathExpressionCouponMC(
        d(15, 7, 2025), 1.0, d(15, 8, 2025), eq(), *IN_ADVANCE, EXPRESSION, TARGET, A360),
     ["the math-expression coupon paying on 2025-07-15 is fixed on 2025-08-15, after it is paid"]),
    ("floating-rate in arrears, fixed after it is paid", lambda p: s.core_FloatingRateCouponMC(
        d(15, 7, 2025), 1e6, 0, hw(), d(15, 2, 2025), d(15, 8, 2025), TARGET, A360, 1.0, 0.0, True),
     ["the floating-rate coupon paying on 2025-07-15 is fixed on 2025-08-15, after it is paid"]),
    ("accumulate paid before what it holds is fixed", lambda p: s.core_AccumulateCouponMC(
        d(15, 7, 2025), [s.core_SimpleCouponMC(d(15, 8, 2025), d(15, 8, 2025), eq(), TARGET)]),
     ["the accumulate coupon paying on 2025-07-15 ", "the simple coupon paying on 2025-08-15"]),
    ("auto-callable, fixed after what it holds is paid", lambda p: s.core_AutoCallableCouponMC(
        d(15, 8, 2025), s.core_RelationalConditionMC(eq(), ">=", 100.0),
        s.core_SimpleCouponMC(d(15, 7, 2025), d(15, 7, 2025), constant(100.0), TARGET)),
     ["the auto-callable coupon paying on 2025-07-15 is fixed on 2025-08-15, after it is paid"]),
]


@pytest.mark.parametrize("build, refusal", [case[1:] for case in DATE_CASES], ids=[case[0] for case in DATE_CASES])
def test_a_date_check_refuses_only_a_value_used_before_it_is_known(files, build, refusal):
    _, paths, e = files
    ql.Settings.instance().evaluationDate = e
    try:
        if refusal:
            with pytest.raises(RuntimeError) as error:
                build(paths)
            assert all(part in str(error.value) for part in refusal), str(error.value)
            return
        coupon, amount = build(paths)
        totals = s.core_MCLegEngine().legAmounts(paths.reader, s.core_VanillaLegInfo([coupon], ql.EURCurrency()),
                                                 "HW", "DF", UNTIL + 400)
        np.testing.assert_allclose(coupon.accumulate_amounts(), amount, rtol=1e-12, atol=0)
        np.testing.assert_allclose(totals, amount * paths.discount(e, coupon.date()), rtol=1e-12, atol=0)
    finally:
        ql.Settings.instance().evaluationDate = REF


def test_a_coupon_fixed_on_the_evaluation_date_reads_that_day_s_fixing_as_quantlib_does(files):
    """A six-month coupon fixed on e (no fixing days): with e's fixing in the history, its amount is QuantLib's
    IborCoupon's with the same history; without it, the file's rate at e."""
    _, paths, e = files
    ql.Settings.instance().evaluationDate = e
    euribor = ql.Euribor6M(ql.YieldTermStructureHandle(ql.FlatForward(e, 0.03, ql.Actual365Fixed())))
    end = TARGET.advance(e, 6, ql.Months)
    reference = ql.IborCoupon(end, 100.0, e, end, 0, euribor)
    reference.setPricer(ql.BlackIborCouponPricer())
    try:
        for fixing in (0.05, None):
            ql.IndexManager.instance().clearHistories()
            if fixing is not None:
                euribor.addFixing(e, fixing)
                ql.IndexManager.instance().setHistory("HW", ql.RealTimeSeries([e], [fixing]))
            coupon = s.core_FloatingRateCouponMC(end, 100.0, 0, hw(), e, end, TARGET, euribor.dayCounter())
            s.core_MCLegEngine().legAmounts(paths.reader, s.core_VanillaLegInfo([coupon], ql.EURCurrency()), "HW",
                                            "DF", UNTIL)
            expected = reference.amount() if fixing is not None else 100 * tau(e, end) * paths.at("hw", e)
            np.testing.assert_allclose(coupon.accumulate_amounts(), np.broadcast_to(expected, (len(paths.data),)),
                                       rtol=1e-14, atol=0, err_msg=str(fixing))
    finally:
        ql.IndexManager.instance().clearHistories()
        ql.Settings.instance().evaluationDate = REF


@pytest.mark.parametrize("close", [105.0, 95.0])
def test_an_auto_callable_observed_on_the_evaluation_date_reads_that_day_s_close(running, close):
    """Called where today's close in the history is at or above 100, on every path, and on none where it is below;
    the file's node at e (100 on a file that starts there) does not decide."""
    paths, e = running
    r = Reference(paths, e, history(e, [(("EQ", e), close)]))
    coupons = [s.core_AutoCallableCouponMC(e, s.core_RelationalConditionMC(eq(), ">=", 100.0),
                                           s.core_SimpleCouponMC(SOON, e, constant(100.0), TARGET)),
               s.core_SimpleCouponMC(LATER, LATER, eq(), TARGET)]
    engine = s.core_MCLegEngine()
    engine.legAmounts(paths.reader, s.core_StructuredLegInfo(coupons, ql.EURCurrency()), "HW", "DF", UNTIL)
    called = close >= 100.0
    np.testing.assert_allclose(coupons[1].accumulate_amounts(), r("EQ", LATER) * (not called), rtol=1e-12, atol=0)
    assert engine.calledCoupons() == ((0 if called else None),) * r.n


def test_on_the_evaluation_date_an_item_reads_the_history_only_where_it_holds_every_index_it_reads(running):
    """EQ's history holds e, HW's does not: what reads EQ alone takes e's fixing; what reads both, combinators and
    texts alike, the file for both, as the text's items do in an expression coupon."""
    paths, e = running
    r = Reference(paths, e, history(e, [(("EQ", e), 123.0)]))
    both = lambda: r.paths.at("eq", e) + r.paths.at("hw", e)
    cases = [(eq(), lambda: np.full(r.n, 123.0)),
             (s.core_MathExpressionPayoffMC("eq * 2"), lambda: np.full(r.n, 246.0)),
             (s.core_AdditionPayoffMC(eq(), hw()), both),
             (s.core_MathExpressionPayoffMC("eq + hw"), both),
             (s.core_MaxPayoffMC(eq(), hw()), lambda: np.maximum(r.paths.at("eq", e), r.paths.at("hw", e))),
             (s.core_ConditionPayoffMC(s.core_MathExpressionConditionMC("hw < 1"), eq(), constant(0.0)),
              lambda: r.paths.at("eq", e))]
    coupons = [s.core_SimpleCouponMC(SOON, e, payoff, TARGET) for payoff, _ in cases]
    coupons += [s.core_MathExpressionCouponMC(SOON, 1.0, e, eq(), e, SOON, "payoff_ + hw", TARGET, A360),
                s.core_MathExpressionCouponMC(SOON, 1.0, e, eq(), e, SOON, "payoff_ * 2", TARGET, A360)]
    expected = [f() for _, f in cases] + [both(), np.full(r.n, 246.0)]
    s.core_MCLegEngine().legAmounts(paths.reader, s.core_StructuredLegInfo(coupons, ql.EURCurrency()), "HW", "DF",
                                    UNTIL)
    for k, (coupon, amount) in enumerate(zip(coupons, expected)):
        np.testing.assert_allclose(coupon.accumulate_amounts(), amount, rtol=1e-12, atol=0, err_msg=f"coupon {k}")


# Saturdays around the evaluation dates below: one before, one after, and e itself where it is one
SAT_BEFORE, SAT_AFTER, WINDOW_END, SUN_END = d(1, 6, 2024), d(3, 8, 2024), d(20, 11, 2024), d(30, 6, 2024)


@pytest.mark.parametrize("file, e", [("at", None), ("before", d(15, 7, 2024)), ("before", d(20, 7, 2024))],
                         ids=["file starts at e, a Tuesday", "e a Monday inside the file",
                              "e a Saturday inside the file"])
def test_a_day_the_calendar_does_not_publish_reads_the_last_fixing_before_it(files, file, e):
    """History on TARGET's business days only, through e: windows, dated lists, conditions, accruals and a coupon
    starting or fixed on a Saturday before, on and after e count that day, read from history as the Friday before it
    and on the path at its own date; legAmounts steps the windows on TARGET."""
    before, at, node = files
    paths, e = {"at": at, "before": before}[file], e or node
    ql.Settings.instance().evaluationDate = e
    try:
        r = Reference(paths, e, stored(e, FIRST, today=True, calendar=TARGET), TARGET)
        starts = [SAT_BEFORE, SAT_AFTER, d(13, 4, 2024)] + ([e] if not TARGET.isBusinessDay(e) else [])
        coupons, amounts = [], []
        windows = [(x, d(5, 6, 2024) if x < SAT_BEFORE else WINDOW_END) for x in starts]
        # a window ending on a Sunday counts that day as it counts its start: before e, the Friday's fixing
        for start, end in windows + [(SAT_BEFORE, SUN_END)]:
            for window, summary in ((s.core_AverageBetweenDatesPayoffMC, np.mean),
                                    (s.core_MinimumBetweenDatesPayoffMC, np.min),
                                    (s.core_MaximumBetweenDatesPayoffMC, np.max)):
                coupons.append(s.core_SimpleCouponMC(LATER, end, window(eq(), start, end), TARGET))
                amounts.append(summary(r.window("EQ", start, end), axis=0))
            coupons.append(s.core_ReturnAccrualCouponMC(LATER, 100.0, eq(), start, end, TARGET, A360))
            amounts.append(100 * r.accrual("EQ", start, end, TARGET))
            listed = [start, SOON]
            coupons += [s.core_SimpleCouponMC(LATER, SOON, s.core_AverageDatesPayoffMC(eq(), listed), TARGET),
                        s.core_SimpleCouponMC(LATER, SOON, s.core_ConditionPayoffMC(s.core_DatesConditionMC(
                            s.core_RelationalConditionMC(eq(), ">", 100.0), listed, "&&"), constant(1.0),
                            constant(0.0)), TARGET),
                        s.core_SimpleCouponMC(LATER, start, eq(), TARGET)]
            amounts += [(r("EQ", start) + r("EQ", SOON)) / 2, 1.0 * ((r("EQ", start) > 100) & (r("EQ", SOON) > 100)),
                        r("EQ", start)]
        s.core_MCLegEngine().legAmounts(paths.reader, s.core_StructuredLegInfo(coupons, ql.EURCurrency()), "HW",
                                        "DF", UNTIL, TARGET)
        for k, (coupon, amount) in enumerate(zip(coupons, amounts)):
            np.testing.assert_allclose(coupon.accumulate_amounts(), amount, rtol=1e-12, atol=0, err_msg=f"coupon {k}")
    finally:
        ql.IndexManager.instance().clearHistories()
        ql.Settings.instance().evaluationDate = REF


# refusals of what history cannot give, each naming what was given: (name, the history's change, the coupons valued on
# the file that starts at e, the words)
HISTORY_REFUSALS = [
    ("a NaN fixing, read by a coupon", [(("EQ", PAST), float("nan"))], lambda: [s.core_SimpleCouponMC(
        SOON, PAST, eq(), TARGET)], ["the simple coupon paying on 2024-10-15, read from the history: the EQ fixing "
                                     "for 2024-04-15 in the history is nan"]),
    ("a NaN fixing, read by a window", [(("EQ", RECENT), float("nan"))], lambda: [s.core_SimpleCouponMC(
        SOON, SOON, s.core_MaximumBetweenDatesPayoffMC(eq(), PAST, SOON), TARGET)],
     ["the EQ fixing for 2024-06-03 in the history is nan"]),
    ("a NaN fixing, read by an accrual", [(("EQ", RECENT), float("nan"))], lambda: [s.core_ReturnAccrualCouponMC(
        SOON, 1.0, eq(), PAST, SOON, TARGET, A360)],
     ["the return accrual coupon paying on 2024-10-15, read from the history: the EQ fixing for 2024-06-03 in the "
      "history is nan"]),
    ("a NaN fixing, read by a text", [(("HW", PAST), float("nan"))], lambda: [s.core_MathExpressionCouponMC(
        SOON, 1.0, PAST, eq(), PAST, SOON, "payoff_ + hw", TARGET, A360)],
     ["the math-expression coupon paying on 2024-10-15, read from the history: the HW fixing for 2024-04-15 in the "
      "history is nan"]),
    ("a history value for a window with no day before e", [], lambda: [s.core_SimpleCouponMC(
        LATER, LATER, s.core_MinimumBetweenDatesPayoffMC(eq(), SOON, LATER, 5000.0), TARGET)],
     ["EQ.minimum(start, end) is given the history value 5000, but none of its days, from 2024-10-15, is history on "
      "the evaluation date 2024-07-16"]),
]


@pytest.mark.parametrize("changes, coupons, words", [case[1:] for case in HISTORY_REFUSALS],
                         ids=[case[0] for case in HISTORY_REFUSALS])
def test_what_history_cannot_give_is_refused_naming_it(files, changes, coupons, words):
    _, paths, e = files
    ql.Settings.instance().evaluationDate = e
    try:
        history(e, changes)
        with pytest.raises(RuntimeError) as error:
            s.core_MCLegEngine().legAmounts(paths.reader, s.core_StructuredLegInfo(coupons(), ql.EURCurrency()),
                                            "HW", "DF", UNTIL)
        assert all(w in str(error.value) for w in words), str(error.value)
    finally:
        ql.IndexManager.instance().clearHistories()
        ql.Settings.instance().evaluationDate = REF


def test_a_window_stepped_on_a_calendar_that_asks_for_a_day_the_history_lacks_says_so(files):
    """History on TARGET's business days, a window from a Saturday valued without legAmounts' calendar: the missing
    Saturday is named with the calendar the days step on; with TARGET, a missing Friday with the Saturday it stands
    for."""
    _, paths, e = files
    ql.Settings.instance().evaluationDate = e
    try:
        stored(e, FIRST, calendar=TARGET)
        coupon = s.core_SimpleCouponMC(SOON, SOON, s.core_AverageBetweenDatesPayoffMC(eq(), SAT_BEFORE, SOON), TARGET)
        leg = s.core_StructuredLegInfo([coupon], ql.EURCurrency())
        with pytest.raises(RuntimeError, match="Missing EQ fixing for 2024-06-01; EQ.average\\(start, end\\) steps its "
                                               "days on the business days of the calendar it is valued with \\(Null\\), "
                                               "and 2024-06-01 is one of them"):
            s.core_MCLegEngine().legAmounts(paths.reader, leg, "HW", "DF", UNTIL)
        s.core_MCLegEngine().legAmounts(paths.reader, leg, "HW", "DF", UNTIL, TARGET)
        # on TARGET, the Saturday reads the Friday before it, and names both where that one is missing too
        stored(e, FIRST, [(("EQ", d(31, 5, 2024)), None)], calendar=TARGET)
        with pytest.raises(RuntimeError, match="Missing EQ fixing for 2024-05-31, read for 2024-06-01, a day TARGET "
                                               "publishes no fixing for"):
            s.core_MCLegEngine().legAmounts(paths.reader, leg, "HW", "DF", UNTIL, TARGET)
    finally:
        ql.IndexManager.instance().clearHistories()
        ql.Settings.instance().evaluationDate = REF


@pytest.mark.parametrize("held", [True, False], ids=["e's fixing in the history", "e's fixing not in the history"])
def test_the_accrued_amount_of_a_coupon_reads_only_a_known_rate(files, held):
    """Fixed before e, QuantLib's accrued amount with the same history; in arrears and fixed on e, the history's rate
    over the days elapsed where the history holds e's fixing, else refused; in arrears and fixed after e, refused
    saying why."""
    _, _, e = files
    ql.Settings.instance().evaluationDate = e
    euribor = ql.Euribor6M(ql.YieldTermStructureHandle(ql.FlatForward(e, 0.03, ql.Actual365Fixed())))
    fixings = {PAST: 0.031, e: 0.05} if held else {PAST: 0.031}
    try:
        ql.IndexManager.instance().setHistory("HW", ql.RealTimeSeries(list(fixings), list(fixings.values())))
        for day, value in fixings.items():
            euribor.addFixing(day, value)
        advance = ql.IborCoupon(SOON, 100.0, PAST, SOON, 0, euribor)
        advance.setPricer(ql.BlackIborCouponPricer())
        ours = s.core_FloatingRateCouponMC(SOON, 100.0, 0, hw(), PAST, SOON, TARGET, A360)
        assert ours.accruedAmount() == pytest.approx(advance.accruedAmount(e), rel=1e-14, abs=0)
        on_e = s.core_FloatingRateCouponMC(SOON, 100.0, 0, hw(), PAST, e, TARGET, A360, 1.0, 0.0, True)
        after = s.core_FloatingRateCouponMC(LATER, 100.0, 0, hw(), PAST, SOON, TARGET, A360, 1.0, 0.0, True)
        if held:
            assert on_e.accruedAmount() == pytest.approx(100 * 0.05 * tau(PAST, e), rel=1e-14, abs=0)
        else:
            with pytest.raises(RuntimeError, match="the accrued amount of the floating-rate coupon paying on "
                                                   "2024-10-15 is not known on the evaluation date %s: its rate is "
                                                   "fixed on %s, a day the history holds no fixing for"
                                                   % (e.ISO(), e.ISO())):
                on_e.accruedAmount()
        with pytest.raises(RuntimeError, match="the accrued amount of the floating-rate coupon paying on 2025-01-15 "
                                               "is not known on the evaluation date %s: its rate is fixed on "
                                               "2024-10-15, after it" % e.ISO()):
            after.accruedAmount()
    finally:
        ql.IndexManager.instance().clearHistories()
        ql.Settings.instance().evaluationDate = REF
