"""Objects that are each valid but taken together: wherever one object takes another's column, date, random
generator or curve, the relation it needs (the column's role, the file's span, the draws' law, the curve's origin)
holds or is refused by name. One row per place, each run in a child process, so that a crash or a hang fails the
row instead of the run."""
import os

import pytest
import QuantLib as ql

from isolated import outcomes, unexpected_outcomes

# A five-year monthly file from 2024-01-15 to 2029-01-15 with a Hull-White short rate (HW), its discount factor (DF),
# a six-month Libor on it (EUR6M) and an equity (EQ); QuantLib's evaluation date is the file's first node. The rows
# read `reader`, `grid`, `REF` (its first node date), `END` (its last) and the models `hw` and `eq`; `one_position(g)`
# reads a file of its own over the grid g.
SETUP = r"""
import os, tempfile
REF = ql.Date(15, ql.January, 2024)
ql.Settings.instance().evaluationDate = REF
grid = s.core_TimeDateGrid_Equal(REF, 5, 12)
END = grid.dates()[-1]
curve = ql.FlatForward(REF, 0.03, ql.Actual365Fixed(), ql.Continuous)
hw = s.core_HullWhite1FModel("HW", curve, ql.ConstantParameter(0.1, ql.NoConstraint()),
                             ql.ConstantParameter(0.01, ql.NoConstraint()))
eq = s.core_GBMConstModel("EQ", 100.0, 0.03, 0.01, 0.25)
FILE = os.path.join(tempfile.mkdtemp(), "combinations.npz")
s.core_ScenarioGenerator2([hw, eq], [s.core_DiscountFactorCalc("DF", hw), s.core_LiborCalc("EUR6M", hw, ql.Euribor6M())],
                          [[1.0, 0.3], [0.3, 1.0]], grid,
                          s.core_Rsg(20, (len(grid) - 1) * 2, 11, 0, False, "pseudo", "mersennetwister", "invnormal"),
                          FILE, False, "combinations", "{}").generate()
reader = s.core_ScenarioResult(FILE)
cal = ql.TARGET()

# a file over a grid: a dated mean, a window and an AND condition on its last three node dates, read at the last
# node, at its time and at its date, agree and hold the last node (the mean numpy's on the file)
def one_position(grid):
    name = os.path.join(tempfile.mkdtemp(), "grid.npz")
    model = s.core_GBMConstModel("EQ", 100.0, 0.03, 0.01, 0.25)
    s.core_ScenarioGenerator2([model], [], [[1.0]], grid, s.core_Rsg(12, len(grid) - 1, 11, 0, False, "pseudo",
                              "mersennetwister", "invnormal"), name, False, "", "{}").generate()
    on, EQ, dates, k = s.core_ScenarioResult(name), s.core_IndexPayoffMC("EQ"), list(grid.dates()), len(grid) - 1
    column = np.array([on.multiPath(n)[0] for n in range(12)])[:, -3:]
    items = [s.core_AverageDatesPayoffMC(EQ, dates[-3:]), s.core_MaximumBetweenDatesPayoffMC(EQ, dates[-3], dates[-1]),
             s.core_DatesConditionMC(s.core_RelationalConditionMC(EQ, ">", 100.0), dates[-3:], "&&")]
    read = [item.calculate_path if isinstance(item, s.PayoffMC) else item.check_path for item in items]
    reads = [[[at_item(n, at, on) for n in range(12)] for at in (k, grid.times()[k], dates[k])] for at_item in read]
    expected = [column.mean(axis=1), column.max(axis=1), (column > 100.0).all(axis=1)]
    return all(node == time == date and np.allclose(node, value, rtol=1e-12, atol=0)
               for (node, time, date), value in zip(reads, expected))
"""

# The file's span: observations and positions on it, written once for the rows and the test across entry points.
EQ, RATE, UP = 's.core_IndexPayoffMC("EQ")', 's.core_IndexPayoffMC("EUR6M")', \
    's.core_RelationalConditionMC(s.core_IndexPayoffMC("EQ"), ">", 0.0)'


def leg_amounts(coupon, engine="s.core_MCLegEngine()"):
    """The code valuing a leg of one coupon on the file, every payment counted."""
    return (f'{engine}.legAmounts(reader, s.core_VanillaLegInfo([{coupon}], ql.EURCurrency()), "HW", "DF", '
            f'ql.Date(31, ql.December, 2099))')


# what reads the file at a date: each code's {} is the date
DATED_READS = {
    "reader": "reader.multiPathTPosInterpolateDate(0, {})",
    "reader, every scenario": "reader.multiPathAllTPosInterpolateDate({})",
    "payoff": EQ + ".calculate_path(0, {}, reader)",
    "condition": UP + ".check_path(0, {}, reader)",
    "math-expression payoff": 's.core_MathExpressionPayoffMC("eq * 2").calculate_path(0, {}, reader)',
    "math-expression condition": 's.core_MathExpressionConditionMC("eq > 0").check_path(0, {}, reader)',
}
# what reads it at a date of its own, read there, at the last node or valued as a leg: each code's {} is the date (a
# dated list read within the file holds the dates the read has reached, never one after the file)
OWN_DATES = {
    "dated list": "s.core_AverageDatesPayoffMC(" + EQ + ", [END - 30, {0}]).calculate_path(0, {0}, reader)",
    "dates condition": "s.core_DatesConditionMC(" + UP + ', [END - 30, {0}], "&&").check_path(0, {0}, reader)',
    "window's end": "s.core_AverageBetweenDatesPayoffMC(" + EQ + ", END - 20, {}).calculate_path(0, 60, reader)",
    "return coupon's fixing": leg_amounts("s.core_SimpleCouponMC(END + 400, {}, " + EQ + ", cal)"),
    "floating coupon's fixing": leg_amounts("s.core_FloatingRateCouponMC(END + 400, 1e6, 0, " + RATE
                                            + ", {}, END + 400, cal, ql.Actual360())"),
    "math-expression coupon's fixing": leg_amounts("s.core_MathExpressionCouponMC(END + 400, 100.0, {}, " + EQ
                                                   + ', END + 400, END + 400, "notional_ * payoff_", cal, '
                                                     'ql.Actual360())'),
    "accrual coupon's end": leg_amounts("s.core_RateAccrualCouponMC({0}, 100.0, " + RATE
                                        + ", END - 100, {0}, cal, ql.Actual360())"),
    "auto-callable coupon's fixing": leg_amounts("s.core_AutoCallableCouponMC({}, " + UP + ", s.core_SimpleCouponMC("
                                                 "END + 400, END - 30, s.core_ConstantPayoffMC(100.0), cal))"),
}
# every coupon kind and holder paid on {} and, but for those in AFTER_THE_FILE, fixed, observed and called on the file
COUPON_KINDS = {
    "simple coupon": "s.core_SimpleCouponMC({0}, END - 30, " + EQ + ", cal)",
    "return coupon": "s.core_ReturnCouponMC({0}, 100.0, END - 30, " + EQ + ", cal, ql.Actual360())",
    "rate coupon": "s.core_RateCouponMC({0}, 1e6, END - 30, " + RATE + ", END - 180, END, cal, ql.Actual360())",
    "floating-rate coupon": "s.core_FloatingRateCouponMC({0}, 1e6, 2, " + RATE + ", END - 180, END, cal, "
                            "ql.Actual360())",
    "math-expression coupon": "s.core_MathExpressionCouponMC({0}, 100.0, END - 30, " + EQ
                              + ", END - 180, END, 'notional_ * payoff_ + hw', cal, ql.Actual360())",
    "rate accrual coupon": "s.core_RateAccrualCouponMC({0}, 1e6, " + RATE + ", END - 100, END, cal, ql.Actual360())",
    "return accrual coupon": "s.core_ReturnAccrualCouponMC({0}, 100.0, " + EQ + ", END - 100, END, cal, "
                             "ql.Actual360())",
    "auto-callable coupon": "s.core_AutoCallableCouponMC(END - 30, " + UP + ", s.core_SimpleCouponMC({0}, END - 30, "
                            + EQ + ", cal))",
    "accumulate coupon": "s.core_AccumulateCouponMC({0}, [s.core_SimpleCouponMC(END - 60, END - 60, " + EQ
                         + ", cal), s.core_AutoCallableCouponMC(END - 30, " + UP + ", s.core_ReturnCouponMC({0}, "
                         "100.0, END - 30, " + EQ + ", cal, ql.Actual360()))])",
    # fixed, observed and called after the file, and after until
    "simple coupon fixed after the file": "s.core_SimpleCouponMC({0}, END + 365, " + EQ + ", cal)",
    "floating-rate coupon fixed after the file": "s.core_FloatingRateCouponMC({0}, 1e6, 2, " + RATE
                                                 + ", END + 300, END + 390, cal, ql.Actual360())",
    "math-expression coupon fixed after the file": "s.core_MathExpressionCouponMC({0}, 100.0, END + 365, " + EQ
                                                   + ", END + 300, END + 390, 'notional_ * payoff_ + hw', cal, "
                                                     "ql.Actual360())",
    "rate accrual coupon observed after the file": "s.core_RateAccrualCouponMC({0}, 1e6, " + RATE
                                                   + ", END + 300, END + 390, cal, ql.Actual360())",
    "auto-callable coupon called after the file": "s.core_AutoCallableCouponMC(END + 365, " + UP
                                                  + ", s.core_SimpleCouponMC({0}, END + 365, " + EQ + ", cal))",
    "accumulate coupon of a call after the file": "s.core_AccumulateCouponMC({0}, [s.core_AutoCallableCouponMC("
                                                  "END + 365, " + UP + ", s.core_SimpleCouponMC({0}, END + 365, "
                                                  + EQ + ", cal))])",
    # a call of every condition family
    **{"auto-callable coupon called after the file on " + family: "s.core_AutoCallableCouponMC(END + 365, " + condition
       + ", s.core_SimpleCouponMC({0}, END + 365, s.core_ConstantPayoffMC(1.0), cal))"
       for family, condition in [
           ("a range", 's.core_RangeConditionMC(' + RATE + ', 0.0, 1.0)'),
           ("AND, OR, XOR and NOT", 's.core_XORConditionMC(s.core_ANDConditionMC(' + UP + ', ' + UP + '), '
                                    's.core_ORConditionMC(s.core_NOTConditionMC(' + UP + '), ' + UP + '))'),
           ("dates", 's.core_DatesConditionMC(' + UP + ', [END + 300, END + 365], "||")'),
           ("a math expression", 's.core_MathExpressionConditionMC("eq > 100 and eur6m < 0.05")'),
       ]},
}
AFTER_THE_FILE = [kind for kind in COUPON_KINDS if "after the file" in kind]
# the coupons holding a call c paid on d, paid on d
HOLDERS = {
    "an accumulate coupon": "s.core_AccumulateCouponMC(d, [simple(d - 10), c])",
    "an auto-callable coupon": "s.core_AutoCallableCouponMC(d, s.core_RelationalConditionMC("
                               "s.core_ConstantPayoffMC(0.0), '>', 1.0), c)",
    "an accumulate coupon in an accumulate coupon": "s.core_AccumulateCouponMC(d, [s.core_AccumulateCouponMC(d, [c])])",
}

# the leg engine's evaluation date, a coupon of 100 paid a year later: {} is the date
DUE = "ql.Settings.instance().evaluationDate + 365"
EVALUATION = ("ql.Settings.instance().evaluationDate = {}\n"
              + leg_amounts(f"s.core_SimpleCouponMC({DUE}, {DUE}, s.core_ConstantPayoffMC(100.0), cal)"))

# What a run is given as it stands when it starts: `built(kind, curve)` a model of the kind on the curve (its rate or
# risk-free curve), `ran(models, on, tag)` the file a generator of the models on a grid writes, as [scenario, column,
# node]; `short` a three-year grid of as many nodes as the table's.
STATE = r"""
def built(kind, curve):
    a, v = ql.ConstantParameter(0.1, ql.NoConstraint()), ql.ConstantParameter(0.01, ql.NoConstraint())
    zero = ql.FlatForward(REF, 0.0, ql.Actual365Fixed())
    return {"HullWhite1FModel": lambda: s.core_HullWhite1FModel("M", curve, a, v),
            "BK1FModel": lambda: s.core_BK1FModel("M", curve, a, ql.ConstantParameter(0.2, ql.NoConstraint())),
            "GTwoExtModel": lambda: s.core_GTwoExtModel("M", curve, 0.1, 0.01, 0.3, 0.008, -0.5),
            "GBMModel": lambda: s.core_GBMModel("M", 100.0, curve, zero, ql.BlackConstantVol(REF, cal, 0.2,
                                                                                         ql.Actual365Fixed())),
            "HestonModel": lambda: s.core_HestonModel("M", 100.0, curve, zero, 0.04, 1.0, 0.04, 0.3, -0.5),
            "Vasicek1FModel": lambda: s.core_Vasicek1FModel("M", 0.03, 0.1, 0.04, 0.01),
            "CIR1FModel": lambda: s.core_CIR1FModel("M", 0.03, 0.2, 0.05, 0.1),
            "GBMConstModel": lambda: s.core_GBMConstModel("M", 100.0, 0.03, 0.0, 0.2)}[kind]()
def generator_of(models, on, tag):
    factors = sum(2 if type(m).__name__ in ("core_GTwoExtModel", "core_HestonModel") else 1 for m in models)
    rsg = s.core_Rsg(20, (len(on) - 1) * factors, 3, 0, False, "pseudo", "mersennetwister", "invnormal")
    return s.core_ScenarioGenerator2(models, [], np.eye(len(models)).tolist(), on, rsg, FILE + tag, False, "", "{}")
def read_back(models, on, tag):
    with np.load(FILE + tag) as npz:
        return npz["data"].reshape(20, len(models), len(on))
def ran(models, on, tag):
    generator_of(models, on, tag).generate()
    return read_back(models, on, tag)
def quoted(rate):
    q = ql.SimpleQuote(rate)
    return q, ql.FlatForward(REF, ql.QuoteHandle(q), ql.Actual365Fixed(), ql.Continuous)
short = s.core_TimeDateGrid_Equal(REF, 3, 20)
"""
# A curve's last date: `short(extrapolate)` discounts to three years (forwards of 2%, then 5%), `read_past(c, years)`
# holds QuantLib's reading of c to six years (or those given) as nodes of a curve, `volatility` and `volatility_past` the same of a Black
# variance curve; `negative` is -100% simple, its discount factor 1 / (1 - t) below 0 past a year. `reading(kind,
# role, c)` is a model of the kind reading c in the role; `with_calcs(calcs)` a generator of hw and the calculations.
REACH = STATE + r"""
def short(extrapolate=False):
    c = ql.DiscountCurve([REF, REF + ql.Period(1, ql.Years), REF + ql.Period(3, ql.Years)],
                         [1.0, np.exp(-0.02), np.exp(-0.12)], ql.Actual365Fixed())
    if extrapolate:
        c.enableExtrapolation()
    return c
def read_past(c, years=6):
    dates = [REF + ql.Period(n, ql.Years) for n in (0, 1, 3, years)]
    return ql.DiscountCurve(dates, [c.discount(d, True) for d in dates], ql.Actual365Fixed())
def volatility(extrapolate=False):
    v = ql.BlackVarianceCurve(REF, [REF + ql.Period(n, ql.Years) for n in (1, 3)], [0.2, 0.3], ql.Actual365Fixed())
    if extrapolate:
        v.enableExtrapolation()
    return v
def volatility_past(v):
    dates = [REF + ql.Period(n, ql.Years) for n in (1, 3, 6)]
    return ql.BlackVarianceCurve(REF, dates, [v.blackVol(d, 100.0, True) for d in dates], ql.Actual365Fixed())
negative = ql.FlatForward(REF, -1.0, ql.Actual365Fixed(), ql.Simple)
flat = ql.FlatForward(REF, 0.0, ql.Actual365Fixed())
def reading(kind, role, c):
    if role == "fitting curve" or role == "risk-free curve":
        return built(kind, c)
    if kind == "HestonModel":
        return s.core_HestonModel("M", 100.0, flat, c, 0.04, 1.0, 0.04, 0.3, -0.5)
    if role == "dividend curve":
        return s.core_GBMModel("M", 100.0, flat, c, ql.BlackConstantVol(REF, cal, 0.2, ql.Actual365Fixed()))
    return s.core_GBMModel("M", 100.0, flat, flat, c)
def with_calcs(calcs):
    return s.core_ScenarioGenerator2([hw], calcs, [[1.0]], grid, s.core_Rsg(20, len(grid) - 1, 3, 0, False, "pseudo",
                                     "mersennetwister", "invnormal"), FILE + ".calcs", False, "", "{}")
"""
CURVE_ROLES = [("HullWhite1FModel", "fitting curve"), ("BK1FModel", "fitting curve"), ("GTwoExtModel", "fitting curve"),
               ("GBMModel", "risk-free curve"), ("GBMModel", "dividend curve"), ("GBMModel", "volatility"),
               ("HestonModel", "risk-free curve"), ("HestonModel", "dividend curve")]
PAST_CURVE = (" to the grid's last date 2029-01-15 (5 years), past the curve's last date 2027-01-15 (3.00274 "
              "years), and the curve does not allow extrapolation: end the grid or the read by its last date, or "
              "enable its extrapolation")
NOT_POSITIVE = " whose discount factor at %s is %s: a discount factor must be positive and finite"
# the calculations on a short-rate model m, and a wrapper
ON_RATES = {"SpotRateCalc": "s.core_SpotRateCalc('R', m, ql.Period(1, ql.Years), ql.Continuous)",
            "ForwardRateCalc": "s.core_ForwardRateCalc('R', m, ql.Period(6, ql.Months), ql.Period(1, ql.Years), "
                               "ql.Continuous)",
            "DiscountBondCalc": "s.core_DiscountBondCalc('R', m, ql.Period(1, ql.Years))",
            "DiscountBondReturnCalc": "s.core_DiscountBondReturnCalc('R', m, ql.Period(1, ql.Years), True)",
            "DiscountFactorCalc": "s.core_DiscountFactorCalc('R', m)",
            "LiborCalc": "s.core_LiborCalc('R', m, ql.Euribor6M())",
            "SwapRateCalc": "s.core_SwapRateCalc('R', m, ql.EuriborSwapIsdaFixA(ql.Period(2, ql.Years)))",
            "LinearOperWrapperCalc": "s.core_LinearOperWrapperCalc('R', m, 2.0, 0.01)"}

MODEL_KINDS = ["HullWhite1FModel", "BK1FModel", "GTwoExtModel", "GBMModel", "HestonModel", "Vasicek1FModel",
               "CIR1FModel", "GBMConstModel"]
CURVE_KINDS = MODEL_KINDS[:5]

# a Vasicek model calibrated with its r0 held
VASICEK = "model, fixed = s.core_Vasicek1FModel('VM', 0.02, 0.1, 0.04, 0.01), [True] + [False] * 3\n"

# A product running at the evaluation date e (the file's first node, or inside the file): what it fixes, observes,
# calls or accumulates before e comes from the index history, on or after e from the file. The rows start with
# `running(e, changes)`'s code, which sets e and a history of EQ, HW and EUR6M on every calendar day of the 400 before e
# (the changes set or, for None, remove single values in the history stored, not in the reference's) and gives `r`
# (the reads by hand: the history before e, numpy on the file from it), and the dates B (before e), A (after it) and
# PAY; and `holds(coupons, amounts, called)`: each coupon paid after e pays its amounts on every path (None for one
# paid by e), the leg their sum discounted, and the calls are those given.
SETUP += r"""
import sys
sys.path.insert(0, %r)
from couponpaths import Paths, Reference, stored
A360 = ql.Actual360()
EQ_, HW_, RATE_ = s.core_IndexPayoffMC("EQ"), s.core_IndexPayoffMC("HW"), s.core_IndexPayoffMC("EUR6M")
def running_at(e, changes=(), today=False, published=ql.NullCalendar()):
    ql.Settings.instance().evaluationDate = e
    ql.IndexManager.instance().clearHistories()
    kept = dict(today=today, calendar=published)
    r = Reference(Paths(reader), e, stored(e, e - 400, (), ("EQ", "HW", "EUR6M"), **kept), published)
    stored(e, e - 400, changes, ("EQ", "HW", "EUR6M"), **kept)
    return r, cal.adjust(e - 91, ql.Preceding), cal.adjust(e + 91), e + 200
def running_tau(start, end):
    return A360.yearFraction(start, end)
def running_simple(paid, fixed, payoff):
    return s.core_SimpleCouponMC(paid, fixed, payoff, cal)
def running_holds(coupons, amounts, called=None, calendar=ql.NullCalendar()):
    engine = s.core_MCLegEngine()
    try:
        totals = engine.legAmounts(reader, s.core_StructuredLegInfo(coupons, ql.EURCurrency()), "HW", "DF", END,
                                   calendar)
    finally:
        ql.IndexManager.instance().clearHistories()
    got = [np.array(c.accumulate_amounts()) for c in coupons]
    paid = [np.broadcast_to(np.asarray(x, dtype=float), (20,)) for x in amounts if x is not None]
    discounts = [np.array(c.accumulate_discounts()) for c, x in zip(coupons, amounts) if x is not None]
    return (all(x is None or np.allclose(g, x, rtol=1e-12, atol=0) for g, x in zip(got, amounts))
            and np.allclose(totals, sum(x * f for x, f in zip(paid, discounts)), rtol=1e-12, atol=0)
            and engine.calledCoupons() == (tuple(called) if called is not None else (None,) * 20))
""" % os.path.dirname(os.path.abspath(__file__))
# e on the file's first node, and inside the file between its nodes
RUNNING_DATES = {"a file that starts at e": ql.Date(15, ql.January, 2024),
                 "a file that starts before e": ql.Date(16, ql.January, 2025)}


def running(e, changes="()", today=False, published="ql.NullCalendar()"):
    """the row's start: e, the history with the changes (through e itself, today; on the published calendar's
    business days), and the helpers under the short names the rows use (the table's other rows use some of these
    names for their own)"""
    return ("e = ql.Date(%d, %d, %d)\nr, B, A, PAY = running_at(e, %s, %s, %s)\n"
            "tau, simple, holds = running_tau, running_simple, running_holds\n"
            % (e.dayOfMonth(), e.month(), e.year(), changes, today, published))


# each family of a running product, valued with dates before, on and after e: the code after `running`'s
RUNNING_FAMILIES = {
    "every coupon kind fixed before, on and after e": (
        "coupons, amounts = [], []\n"
        "for x in (B, e, A):\n"
        "    start = cal.advance(x, 2, ql.Days)\n"
        "    coupons += [s.core_FloatingRateCouponMC(PAY, 1e6, 2, RATE_, start, PAY, cal, A360, 1.0, 0.001),\n"
        "                s.core_RateCouponMC(PAY, 1e4, x, s.core_DivisionConstPayoffMC(EQ_, 100.0), B, PAY, cal,\n"
        "                                    A360),\n"
        "                s.core_ReturnCouponMC(PAY, 2.0, x, EQ_, cal, A360), simple(PAY, x, EQ_),\n"
        "                s.core_MathExpressionCouponMC(PAY, 100.0, x, RATE_, B, PAY, "
        "'notional_ * accrual_period_ * payoff_ + eq', cal, A360)]\n"
        "    amounts += [1e6 * tau(start, PAY) * (r('EUR6M', x) + 0.001), 100 * r('EQ', x) * tau(B, PAY), "
        "2 * r('EQ', x), r('EQ', x), 100 * tau(B, PAY) * r('EUR6M', x) + r('EQ', x)]\n"
        "holds(coupons, amounts)"),
    # calls fixed before e (paid before and after it), on it and after it, none seen before e; an accumulate of
    # components fixed before e (one paid before it), and after it
    "auto-callable and accumulate coupons, no call before e": (
        "never, rises, ten = s.core_RelationalConditionMC(EQ_, '>', 1e9), s.core_RelationalConditionMC(EQ_, '>=', "
        "100.5), s.core_ConstantPayoffMC(10.0)\n"
        "coupons = [s.core_AutoCallableCouponMC(e - 120, never, simple(e - 100, e - 100, ten)),\n"
        "           s.core_AutoCallableCouponMC(e - 60, never, simple(e + 10, e - 60, EQ_)),\n"
        "           s.core_AutoCallableCouponMC(e, rises, simple(e + 30, e, EQ_)),\n"
        "           s.core_AutoCallableCouponMC(e + 60, rises, simple(e + 60, e + 60, ten)),\n"
        "           s.core_AccumulateCouponMC(e + 150, [simple(e - 90, e - 90, EQ_), s.core_ReturnCouponMC(e + 20, "
        "2.0, e - 30, EQ_, cal, A360), simple(e + 150, e + 90, EQ_)])]\n"
        "first, second = r('EQ', e) >= 100.5, r('EQ', e + 60) >= 100.5\n"
        "alive = ~first & ~second\n"
        "holds(coupons, [None, r('EQ', e - 60), r('EQ', e), 10.0 * ~first, alive * (r('EQ', e - 90) "
        "+ 2 * r('EQ', e - 30) + r('EQ', e + 90))], [2 if f else 3 if t else None for f, t in zip(first, second)])"),
    "a call seen before e, paid after it": (
        "always = s.core_RelationalConditionMC(EQ_, '>=', 0.0)\n"
        "coupons = [s.core_AutoCallableCouponMC(e - 60, always, simple(e + 10, e - 60, EQ_)), simple(e + 90, e + 90, "
        "EQ_), s.core_AccumulateCouponMC(e + 150, [simple(e - 90, e - 90, EQ_), simple(e + 150, e + 90, EQ_)])]\n"
        "holds(coupons, [r('EQ', e - 60), 0.0, 0.0], [0] * 20)"),
    "a call seen and paid before e": (
        "always = s.core_RelationalConditionMC(EQ_, '>=', 0.0)\n"
        "coupons = [s.core_AutoCallableCouponMC(e - 60, always, simple(e - 30, e - 60, EQ_)), simple(e + 90, e + 90, "
        "EQ_), s.core_AutoCallableCouponMC(e + 100, always, simple(e + 100, e + 100, EQ_))]\n"
        "holds(coupons, [None, 0.0, 0.0], [0] * 20)"),
    "every payoff family fixed before, on and after e": (
        "payoffs = [(EQ_, lambda x: r('EQ', x)), (s.core_ConstantPayoffMC(7.0), lambda x: 7.0),\n"
        "           (s.core_AdditionPayoffMC(EQ_, s.core_MultiplicationConstPayoffMC(HW_, 100.0)), "
        "lambda x: r('EQ', x) + 100 * r('HW', x)),\n"
        "           (s.core_LinearPayoffMC(RATE_, 100.0, 0.5), lambda x: 100 * r('EUR6M', x) + 0.5),\n"
        "           (s.core_MaxPayoffMC(EQ_, s.core_ConstantPayoffMC(100.0)), lambda x: np.maximum(r('EQ', x), 100)),\n"
        "           (s.core_DivisionPayoffMC(EQ_, s.core_AdditionConstPayoffMC(EQ_, 1.0)), "
        "lambda x: r('EQ', x) / (r('EQ', x) + 1)),\n"
        "           (s.core_ConditionPayoffMC(s.core_RelationalConditionMC(HW_, '>', 0.04), EQ_, s.core_MinusPayoffMC("
        "EQ_)), lambda x: np.where(r('HW', x) > 0.04, 1, -1) * r('EQ', x)),\n"
        "           (s.core_MathExpressionPayoffMC('eq * 2 + hw'), lambda x: 2 * r('EQ', x) + r('HW', x))]\n"
        "coupons, amounts = [], []\n"
        "for x in (B, e, A):\n"
        "    for payoff, amount in payoffs + [(s.core_AverageDatesPayoffMC(EQ_, [x - 30, x]), "
        "lambda x: (r('EQ', x - 30) + r('EQ', x)) / 2)]:\n"
        "        coupons.append(simple(PAY, x, payoff))\n"
        "        amounts.append(amount(x))\n"
        "holds(coupons, amounts)"),
    "every condition fixed before, on and after e": (
        "above, band = s.core_RelationalConditionMC(EQ_, '>', 100.0), s.core_RangeConditionMC(HW_, 0.03, 0.05)\n"
        "def holding(x):\n"
        "    up, inside = r('EQ', x) > 100, (0.03 <= r('HW', x)) & (r('HW', x) <= 0.05)\n"
        "    return [(above, up), (band, inside), (s.core_ANDConditionMC(above, band), up & inside),\n"
        "            (s.core_ORConditionMC(above, band), up | inside),\n"
        "            (s.core_XORConditionMC(above, band), up ^ inside),\n"
        "            (s.core_NOTConditionMC(above), ~up),\n"
        "            (s.core_DatesConditionMC(above, [x - 30, x], '||'), up | (r('EQ', x - 30) > 100)),\n"
        "            (s.core_MathExpressionConditionMC('eq > 100 and hw < 0.05'), up & (r('HW', x) < 0.05))]\n"
        "one, zero = s.core_ConstantPayoffMC(1.0), s.core_ConstantPayoffMC(0.0)\n"
        "pairs = [(simple(PAY, x, s.core_ConditionPayoffMC(c, one, zero)), 1.0 * h) for x in (B, e, A) "
        "for c, h in holding(x)]\n"
        "holds([c for c, _ in pairs], [h for _, h in pairs])"),
    "every window before, across, from and after e": (
        "pairs = [(simple(PAY, end, window(EQ_, start, end)), summary(r.window('EQ', start, end), axis=0))\n"
        "         for start, end in ((e - 100, e - 20), (e - 40, e + 100), (e, e + 150), (e + 10, e + 150))\n"
        "         for window, summary in ((s.core_AverageBetweenDatesPayoffMC, np.mean), "
        "(s.core_MinimumBetweenDatesPayoffMC, np.min), (s.core_MaximumBetweenDatesPayoffMC, np.max))]\n"
        "holds([c for c, _ in pairs], [x for _, x in pairs])"),
    "every accrual before, across, from and after e": (
        "coupons, amounts = [], []\n"
        "for start, end, paid in ((e - 120, e - 30, e + 5), (e - 40, e + 100, e + 100), (e, e + 150, e + 150),\n"
        "                         (e + 10, e + 150, e + 150)):\n"
        "    coupons += [s.core_RateAccrualCouponMC(paid, 1e6, RATE_, start, end, cal, A360),\n"
        "                s.core_ReturnAccrualCouponMC(paid, 100.0, EQ_, start, end, cal, A360)]\n"
        "    amounts += [1e6 * tau(start, end) * r.accrual('EUR6M', start, end, cal), "
        "100 * r.accrual('EQ', start, end, cal)]\n"
        "holds(coupons, amounts)"),
}
# History on TARGET's business days only: every window, dated list, dates condition, accrual and coupon starting or
# fixed on a Saturday before e, on it (where e is one) and after it counts that day, from history as the Friday before
# it, on the path at its own date; legAmounts steps the windows on TARGET. A Monday and a Saturday e, inside the file.
NON_BUSINESS = (
    "starts = [ql.Date(2, 11, 2024), ql.Date(1, 3, 2025)] + ([] if cal.isBusinessDay(e) else [e])\n"
    "coupons, amounts = [], []\n"
    "for start in starts:\n"
    "    end = start + 150\n"
    "    for window, summary in ((s.core_AverageBetweenDatesPayoffMC, np.mean), (s.core_MinimumBetweenDatesPayoffMC, "
    "np.min), (s.core_MaximumBetweenDatesPayoffMC, np.max)):\n"
    "        coupons.append(simple(PAY + 200, end, window(EQ_, start, end)))\n"
    "        amounts.append(summary(r.window('EQ', start, end), axis=0))\n"
    "    listed, above = [start, end], s.core_RelationalConditionMC(EQ_, '>', 100.0)\n"
    "    coupons += [s.core_ReturnAccrualCouponMC(PAY + 200, 100.0, EQ_, start, end, cal, A360),\n"
    "                simple(PAY + 200, end, s.core_MinimumDatesPayoffMC(EQ_, listed)),\n"
    "                simple(PAY + 200, end, s.core_ConditionPayoffMC(s.core_DatesConditionMC(above, listed, '||'), "
    "s.core_ConstantPayoffMC(1.0), s.core_ConstantPayoffMC(0.0))),\n"
    "                simple(PAY + 200, start, EQ_)]\n"
    "    amounts += [100 * r.accrual('EQ', start, end, cal), np.minimum(r('EQ', start), r('EQ', end)),\n"
    "                1.0 * ((r('EQ', start) > 100) | (r('EQ', end) > 100)), r('EQ', start)]\n"
    "holds(coupons, amounts, calendar=cal)")
NON_BUSINESS_DATES = {"e a Monday": ql.Date(3, 2, 2025), "e a Saturday": ql.Date(1, 2, 2025)}

# the same families with one past value missing: (family, the history's change, the refusal's date from e)
RUNNING_MISSING = [
    ("every coupon kind fixed before, on and after e", "EQ", lambda e: ql.TARGET().adjust(e - 91, ql.Preceding)),
    ("every coupon kind fixed before, on and after e", "EUR6M", lambda e: ql.TARGET().adjust(e - 91, ql.Preceding)),
    ("auto-callable and accumulate coupons, no call before e", "EQ", lambda e: e - 60),
    ("auto-callable and accumulate coupons, no call before e", "EQ", lambda e: e - 90),
    ("a call seen and paid before e", "EQ", lambda e: e - 60),
    ("every payoff family fixed before, on and after e", "HW", lambda e: ql.TARGET().adjust(e - 91, ql.Preceding)),
    ("every condition fixed before, on and after e", "EQ", lambda e: e - 30),
    ("every window before, across, from and after e", "EQ", lambda e: e - 20),
    ("every accrual before, across, from and after e", "EQ", lambda e: e - 7),
]

# (place, relation, code, exception name or "ok", text the message or repr holds): the code's last line is
# evaluated after the lines before it ran, in one child for the whole table, each row from a fresh evaluation date.
COMBINATIONS = [
    # roles of columns: the engine discounts on a short-rate model's own column and the discount-factor calculation
    # on it; a coupon whose rate is a column takes one the file records as a rate (or records no role for)
    *[("MCLegEngine.legAmounts", "rate: a short-rate model's own column; discount: the discountfactor on it",
       "d = cal.adjust(REF + ql.Period(%d, ql.Years))\n"
       "leg = s.core_VanillaLegInfo([s.core_SimpleCouponMC(d, d, s.core_ConstantPayoffMC(100.0), cal)], "
       "ql.EURCurrency())\n"
       "s.core_MCLegEngine().legAmounts(reader, leg, %r, %r, d)" % (years, rate, discount), "RuntimeError", text)
      for years, rate, discount, text in [
          (3, "DF", "HW", "rate column DF is a discountfactor calculation on HW, not a short-rate model's own "
                          "column (HullWhite1F, BK1F, Vasicek1F, CIR1F, G2EXT)"),
          (3, "HW", "HW", "discount column HW is a HullWhite1F model's column, not the discount factor of the rate "
                          "column HW (a discountfactor calculation on it)"),
          (3, "DF", "DF", "rate column DF is a discountfactor calculation on HW, not a short-rate model's own column"),
          (3, "EUR6M", "EUR6M", "rate column EUR6M is a libor calculation on HW, not a short-rate model's own column"),
          (3, "EQ", "DF", "rate column EQ is a GBMCONST model's column, not a short-rate model's own column"),
          (3, "hw", "EUR6M", "discount column EUR6M is a libor calculation on HW, not the discount factor of the "
                             "rate column hw"),
          # paid past the grid's end
          (6, "DF", "DF", "rate column DF is a discountfactor calculation on HW, not a short-rate model's own column"),
      ]],
    *[(place, "a column taken as a rate holds one", "end = REF + 182\n" + code + "\n"
       "s.core_MCLegEngine().legAmounts(reader, s.core_VanillaLegInfo([c], ql.EURCurrency()), 'HW', 'DF', END)",
       "RuntimeError", "the %s paying on 2024-07-15 takes %s as its rate, but %s" % (kind, column, what))
      for place, code, kind, column, what in [
          ("FloatingRateCouponMC.setLocation",
           "c = s.core_FloatingRateCouponMC(end, 1e6, 0, s.core_IndexPayoffMC('EQ'), REF, end, cal, ql.Actual360())",
           "floating-rate coupon", "EQ", "EQ is a GBMCONST model's column, which holds no rate"),
          ("FloatingRateCouponMC.setLocation",
           "c = s.core_FloatingRateCouponMC(end, 1e6, 0, s.core_IndexPayoffMC('DF'), REF, end, cal, ql.Actual360())",
           "floating-rate coupon", "DF", "DF is a discountfactor calculation on HW, which holds no rate"),
          ("RateCouponMC.setLocation",
           "c = s.core_RateCouponMC(end, 1e6, REF, s.core_IndexPayoffMC('eq'), REF, end, cal, ql.Actual360())",
           "rate coupon", "eq", "eq is a GBMCONST model's column, which holds no rate"),
          ("RateAccrualCouponMC.setLocation",
           "c = s.core_RateAccrualCouponMC(end, 1e6, s.core_IndexPayoffMC('DF'), REF, end, cal, ql.Actual360())",
           "rate accrual coupon", "DF", "DF is a discountfactor calculation on HW, which holds no rate"),
          # the coupons that wrap others bind them, and so check them
          ("AutoCallableCouponMC.setLocation",
           "c = s.core_AutoCallableCouponMC(end, s.core_RelationalConditionMC(s.core_IndexPayoffMC('EQ'), '>=', 100.0), "
           "s.core_FloatingRateCouponMC(end, 1e6, 0, s.core_IndexPayoffMC('EQ'), REF, end, cal, ql.Actual360()))",
           "floating-rate coupon", "EQ", "EQ is a GBMCONST model's column, which holds no rate"),
          ("AccumulateCouponMC.setLocation",
           "c = s.core_AccumulateCouponMC(end, [s.core_RateCouponMC(end, 1e6, REF, s.core_IndexPayoffMC('DF'), REF, "
           "end, cal, ql.Actual360())])",
           "rate coupon", "DF", "DF is a discountfactor calculation on HW, which holds no rate"),
      ]],

    # the file's span
    *[(place + " after the file", "a date observed on the file is not after its last node date",
       code.format("END + 365"), "IndexError", "date 2030-01-15 is past the grid's last date (2029-01-15)")
      for place, code in {**DATED_READS, **OWN_DATES}.items()],
    ("constant coupon's fixing after the file", "a fixing after the file that reads no column is valued",
     "np.allclose(" + leg_amounts("s.core_SimpleCouponMC(END + 31, END + 20, s.core_ConstantPayoffMC(100.0), cal)")
     + ", 100.0 * Paths(reader).discount(REF, END + 31), rtol=1e-12, atol=0)", "ok", "True"),
    # a payment past the last node is discounted from it at its short rate as far as the last step spans (31 days,
    # to 2029-02-15), and refused farther; a leg's coupons after until, whatever they read, are not read
    *[(kind + " paid " + when, relation, code.format(paid=COUPON_KINDS[kind].format(pay)), outcome, text)
      for kind in COUPON_KINDS for when, pay, relation, code, outcome, text in [
          ("a step past the file's last node", "END + 31", "discounted from the last node at its rate",
           "c = {paid}\n" + leg_amounts("c") + "\nbool(np.allclose(c.accumulate_discounts(), "
           "Paths(reader).discount(REF, END + 31), rtol=1e-12, atol=0))", "ok", "True"),
          ("more than a step past the file's last node", "END + 32", "a payment within a step of the last node",
           leg_amounts("{paid}"), "IndexError", "payment date 2029-02-16 is past the grid's last date (2029-01-15) "
                                                "by more than its last step (2029-02-15)"),
          ("and fixed after until and the file", "END + 400", "a coupon after until is not read",
           "reads = s.core_SimpleCouponMC(END - 30, END - 30, s.core_ConstantPayoffMC(100.0), cal)\n"
           "got = s.core_MCLegEngine().legAmounts(reader, s.core_VanillaLegInfo([reads, {paid}], ql.EURCurrency()), "
           "'HW', 'DF', END)\n"
           "bool(np.allclose(got, 100.0 * Paths(reader).discount(REF, END - 30), rtol=1e-12, atol=0))", "ok", "True"),
      ] if kind not in AFTER_THE_FILE or pay == "END + 400"],
    # a call held by a coupon of the leg ends the note at the holder's payment wherever it is held; one fixed after
    # until cuts nothing counted and is not read, one paid after it cuts nothing counted
    *[("auto-callable coupon held by " + holder, relation,
       "always = s.core_RelationalConditionMC(%s, '>', -1.0)\n"
       "def simple(d, amount=1.0):\n    return s.core_SimpleCouponMC(d, d, s.core_ConstantPayoffMC(amount), cal)\n"
       "def call(f, d):\n    return s.core_AutoCallableCouponMC(f, always, simple(d, 100.0))\n"
       "def holder(c, d):\n    return %s\n" % (EQ, build) + code, "ok", "True")
      for holder, build in HOLDERS.items() for relation, code in [
          ("a call held ends the note at its holder's payment",
           "engine = s.core_MCLegEngine()\ncoupons = [holder(call(END - 90, END - 60), END - 60), simple(END - 30)]\n"
           "got = engine.legAmounts(reader, s.core_VanillaLegInfo(coupons, ql.EURCurrency()), 'HW', 'DF', END)\n"
           "engine.calledCoupons() == (0,) * 20 and coupons[1].accumulate_amounts() == (0.0,) * 20 and "
           "coupons[0].accumulate_amounts()[0] >= 100.0"),
          ("a call held, paid after until, cuts nothing counted",
           "engine = s.core_MCLegEngine()\ncoupons = [simple(END - 30), holder(call(END - 90, END + 20), END + 20)]\n"
           "got = engine.legAmounts(reader, s.core_VanillaLegInfo(coupons, ql.EURCurrency()), 'HW', 'DF', END)\n"
           "engine.calledCoupons() == (1,) * 20 and coupons[0].accumulate_amounts() == (1.0,) * 20"),
          ("a call held, fixed after until and the file, is not read",
           "engine = s.core_MCLegEngine()\n"
           "coupons = [simple(END - 30), holder(call(END + 365, END + 400), END + 400)]\n"
           "got = engine.legAmounts(reader, s.core_VanillaLegInfo(coupons, ql.EURCurrency()), 'HW', 'DF', END)\n"
           "engine.calledCoupons() == (None,) * 20 and coupons[0].accumulate_amounts() == (1.0,) * 20"),
      ]],
    ("MCLegEngine.legAmounts: a coupon cut by a call", "a payment counted within a step of the last node",
     "always = s.core_RelationalConditionMC(%s, '>', -1.0)\n"
     "coupons = [s.core_AutoCallableCouponMC(END - 90, always, s.core_SimpleCouponMC(END - 90, END - 90, %s, cal)), "
     "s.core_SimpleCouponMC(END + 400, END - 30, %s, cal)]\n"
     "s.core_MCLegEngine().legAmounts(reader, s.core_VanillaLegInfo(coupons, ql.EURCurrency()), 'HW', 'DF', END + 400)"
     % (EQ, EQ, EQ), "IndexError", "payment date 2030-02-19 is past the grid's last date (2029-01-15) by more than "
                                   "its last step (2029-02-15)"),
    ("payoff, before the file", "a date on or after the evaluation date is not before the file's first node date",
     "ql.Settings.instance().evaluationDate = REF - 30\n" + DATED_READS["payoff"].format("REF - 1"), "IndexError",
     "date 2024-01-14 is before the grid's first date (2024-01-15)"),
    ("dated list, before the file", "a listed date on or after the evaluation date is on the file",
     "ql.Settings.instance().evaluationDate = REF - 30\ns.core_AverageDatesPayoffMC(" + EQ
     + ", [REF - 1, END - 30]).calculate_path(0, 60, reader)", "IndexError",
     "date 2024-01-14 is before the grid's first date (2024-01-15)"),
    ("dates condition, before the file", "a listed date on or after the evaluation date is on the file",
     "ql.Settings.instance().evaluationDate = REF - 30\ns.core_DatesConditionMC(" + UP
     + ', [REF - 1, END - 30], "&&").check_path(0, 60, reader)', "IndexError",
     "date 2024-01-14 is before the grid's first date (2024-01-15)"),
    ("leg engine after the file", "the evaluation date is not after the file's last node date",
     EVALUATION.format("ql.Date(15, ql.January, 2044)"), "IndexError",
     "evaluation date 2044-01-15 is past the grid's last date (2029-01-15)"),
    ("leg engine before the file", "the evaluation date is not before the file's first node date",
     EVALUATION.format("REF - 365"), "IndexError", "evaluation date 2023-01-15 is before the grid's first date "
                                                   "(2024-01-15)"),
    # one refusal, one type: a position off the file is an IndexError from the reader as from the items
    ("reader, a scenario", "the scenario is one of the file's", "reader.multiPath(20)", "IndexError",
     "scenario 20 is past the file's last scenario (19)"),
    ("payoff, a scenario", "the scenario is one of the file's", EQ + ".calculate_path(20, 0, reader)", "IndexError",
     "scenario 20 is past the file's last scenario (19)"),
    ("condition, a scenario", "the scenario is one of the file's", UP + ".check_path(-1, 0, reader)", "IndexError",
     "scenario -1 is before the file's first scenario (0)"),
    ("reader, a node", "the node is one of the file's", "reader.multiPathTPos(0, 61)", "IndexError",
     "node 61 is past the grid's last node (60)"),
    ("reader, a time", "the time is within the file's", "reader.multiPathAllTPosInterpolateTime(5.5)", "IndexError",
     "time 5.5 is past the grid's last time (5)"),
    ("condition, a time", "the time is within the file's", UP + ".check_path(0, -0.5, reader)", "IndexError",
     "time -0.5 is before the grid's first time (0)"),

    # dated payoffs and conditions read before their dates, windows inside one grid step
    ("AverageDatesPayoffMC read at a node", "observes the dates the node has reached: none is refused",
     'EQ = s.core_IndexPayoffMC("EQ")\n'
     's.core_AverageDatesPayoffMC(EQ, [ql.Date(15, ql.March, 2027)]).calculate_path(0, 12, reader)',
     "RuntimeError", "EQ.average(dates) is read at node 12 (2025-01-15), before its first date 2027-03-15, "
                     "where it has observed nothing"),
    ("MinimumDatesPayoffMC read at a date", "observes the dates up to the read date",
     'EQ, early, late = s.core_IndexPayoffMC("EQ"), ql.Date(15, ql.June, 2024), ql.Date(15, ql.March, 2027)\n'
     'at = ql.Date(15, ql.January, 2025)\n'
     'dated = s.core_MinimumDatesPayoffMC(EQ, [early, late])\n'
     'all(dated.calculate_path(k, at, reader) == EQ.calculate_path(k, early, reader) for k in range(20))',
     "ok", "True"),
    ("MaximumDatesPayoffMC read at a date", "observes the dates up to the read date",
     'EQ, early, late = s.core_IndexPayoffMC("EQ"), ql.Date(15, ql.June, 2024), ql.Date(15, ql.March, 2027)\n'
     'at = ql.Date(15, ql.January, 2025)\n'
     'dated = s.core_MaximumDatesPayoffMC(EQ, [early, late])\n'
     'all(dated.calculate_path(k, at, reader) == EQ.calculate_path(k, early, reader) for k in range(20))',
     "ok", "True"),
    ("coupon fixed on a dated payoff", "reads the dates up to its fixing: none is refused",
     'EQ = s.core_IndexPayoffMC("EQ")\n'
     'dated = s.core_AverageDatesPayoffMC(EQ, [ql.Date(15, ql.March, 2027)])\n'
     'coupon = s.core_SimpleCouponMC(ql.Date(15, ql.July, 2025), ql.Date(15, ql.January, 2025), dated, cal)\n'
     's.core_MCLegEngine().legAmounts(reader, s.core_VanillaLegInfo([coupon], ql.EURCurrency()), "HW", "DF", END)',
     "RuntimeError", "EQ.average(dates) is read on 2025-01-15, before its first date 2027-03-15"),
    ("DatesConditionMC read at a node", "holds on the dates the node has reached: none is refused",
     'above = s.core_RelationalConditionMC(s.core_IndexPayoffMC("EQ"), ">", 95.0)\n'
     's.core_DatesConditionMC(above, [ql.Date(15, ql.March, 2027)], "&&").check_path(0, 6, reader)',
     "RuntimeError", ", before its first date 2027-03-15, where it has observed nothing"),
    ("DatesConditionMC read at a date", "holds on any of the dates up to the read date",
     'EQ, early, late = s.core_IndexPayoffMC("EQ"), ql.Date(15, ql.June, 2024), ql.Date(15, ql.March, 2027)\n'
     'some = s.core_DatesConditionMC(s.core_RelationalConditionMC(EQ, ">", 95.0), [early, late], "||")\n'
     'at = ql.Date(15, ql.January, 2025)\n'
     'all(some.check_path(k, at, reader) == (EQ.calculate_path(k, early, reader) > 95.0) for k in range(20))',
     "ok", "True"),
    ("auto-callable check on a dates condition", "reads the dates up to its fixing: none is refused",
     'above = s.core_RelationalConditionMC(s.core_IndexPayoffMC("EQ"), ">", 95.0)\n'
     'called = s.core_DatesConditionMC(above, [ql.Date(15, ql.March, 2027)], "&&")\n'
     'pay = s.core_SimpleCouponMC(ql.Date(15, ql.July, 2025), ql.Date(15, ql.January, 2025), '
     's.core_ConstantPayoffMC(1.0), cal)\n'
     'note = s.core_StructuredLegInfo([s.core_AutoCallableCouponMC(ql.Date(15, ql.January, 2025), called, pay)], '
     'ql.EURCurrency())\n'
     's.core_MCLegEngine().legAmounts(reader, note, "HW", "DF", END)',
     "RuntimeError", "is read on 2025-01-15, before its first date 2027-03-15"),
    ("AverageBetweenDatesPayoffMC within one grid step", "observes both ends (nodes 2025-03-16 and 2025-04-16)",
     'EQ, start, end = s.core_IndexPayoffMC("EQ"), ql.Date(20, ql.March, 2025), ql.Date(25, ql.March, 2025)\n'
     'window = s.core_AverageBetweenDatesPayoffMC(EQ, start, end)\n'
     'both = [(EQ.calculate_path(k, start, reader) + EQ.calculate_path(k, end, reader)) / 2 for k in range(20)]\n'
     'all(abs(window.calculate_path(k, at, reader) - both[k]) < 1e-12 * both[k] for k in range(20) '
     'for at in (end, ql.Date(16, ql.April, 2025), ql.Date(15, ql.March, 2027)))', "ok", "True"),
    ("MinimumBetweenDatesPayoffMC without a node between its ends", "observes both ends from the end date on",
     'EQ, start, end = s.core_IndexPayoffMC("EQ"), ql.Date(20, ql.March, 2025), ql.Date(10, ql.April, 2025)\n'
     'window = s.core_MinimumBetweenDatesPayoffMC(EQ, start, end)\n'
     'all(window.calculate_path(k, end, reader) '
     '== min(EQ.calculate_path(k, start, reader), EQ.calculate_path(k, end, reader)) for k in range(20))',
     "ok", "True"),
    ("MaximumBetweenDatesPayoffMC read at its end's nearest node", "observes no end date after the node",
     'EQ, start, end = s.core_IndexPayoffMC("EQ"), ql.Date(20, ql.March, 2025), ql.Date(20, ql.May, 2025)\n'
     'window = s.core_MaximumBetweenDatesPayoffMC(EQ, start, end)\n'
     'all(window.calculate_path(k, 16, reader) '
     '== max(EQ.calculate_path(k, start, reader), EQ.calculate_path(k, 15, reader)) for k in range(20))',
     "ok", "True"),

    # a run reads one state of what it is given: a model's curve and its quote as they stand when the run starts
    # (the file is that of a model built afresh on the moved curve), and its slot and grid in the generator that runs
    # it (a model in a second generator, on a grid of as many nodes, after another model)
    *[("ScenarioGenerator2.generate: " + kind, "the curve's quote as it stands when the run starts, moved " + when,
       STATE + "q, c = quoted(0.03)\nm = built(%r, c)\n" % kind
       + ("q.setValue(0.05)\ng = generator_of([m], grid, '.moved')\n" if when == "after the model is built" else
          "g = generator_of([m], grid, '.moved')\nq.setValue(0.05)\n")
       + "g.generate()\n"
       "np.array_equal(read_back([m], grid, '.moved'), ran([built(%r, quoted(0.05)[1])], grid, '.fresh'))" % kind,
       "ok", "True")
      for kind in CURVE_KINDS for when in ("after the model is built", "after the generator is built")],
    *[("ScenarioGenerator2.generate: " + kind + " in two generators",
       "the model's slot and grid are the running generator's",
       STATE + "c = ql.FlatForward(REF, 0.03, ql.Actual365Fixed(), ql.Continuous)\nm = built(%r, c)\n" % kind
       + "g1 = generator_of([m], grid, '.g1')\n"
         "g2 = generator_of([s.core_GBMConstModel('OTHER', 1.0, 0.0, 0.0, 0.1), m], short, '.g2')\n"
         "g1.generate()\n"
         "np.array_equal(read_back([m], grid, '.g1'), ran([built(%r, c)], grid, '.alone'))" % kind, "ok", "True")
      for kind in MODEL_KINDS],

    # models correlated at +1 or -1: each kind's first factor and an equity's, the file's factor reproducing the
    # factors' correlation; correlations no factor reproduces are refused naming the models
    *[("ScenarioGenerator2: %s correlated at %+d with an equity" % (kind, rho), "the factor reproduces the correlation",
       STATE + "m = built(%r, ql.FlatForward(REF, 0.03, ql.Actual365Fixed(), ql.Continuous))\n" % kind
       + "f = 2 if type(m).__name__ in ('core_GTwoExtModel', 'core_HestonModel') else 1\n"
         "rsg = s.core_Rsg(20, (len(short) - 1) * (f + 1), 3, 0, False, 'pseudo', 'mersennetwister', 'invnormal')\n"
         "s.core_ScenarioGenerator2([m, s.core_GBMConstModel('Q', 100.0, 0.03, 0.0, 0.2)], [], [[1.0, %r], [%r, 1.0]],"
         " short, rsg, FILE + '.rho', False, '', '{}').generate()\n"
         "L, E = np.load(FILE + '.rho')['correlation_chol'], np.eye(f + 1)\n"
         "E[0, f] = E[f, 0] = %r\n"
         "bool(np.abs(L @ L.T - E).max() <= 1e-15)" % (rho, rho, rho), "ok", "True")
      for kind in MODEL_KINDS for rho in (1.0, -1.0)],
    *[("ScenarioGenerator2: %s and two equities" % kind, "a correlation no factor reproduces",
       STATE + "m = built(%r, ql.FlatForward(REF, 0.03, ql.Actual365Fixed(), ql.Continuous))\n" % kind
       + "f = 2 if type(m).__name__ in ('core_GTwoExtModel', 'core_HestonModel') else 1\n"
         "q, r = (s.core_GBMConstModel(n, 100.0, 0.03, 0.0, 0.2) for n in ('Q', 'R'))\n"
         "rsg = s.core_Rsg(20, (len(short) - 1) * (f + 2), 3, 0, False, 'pseudo', 'mersennetwister', 'invnormal')\n"
         "s.core_ScenarioGenerator2([m, q, r], [], [[1.0, 0.9, 0.9], [0.9, 1.0, -0.9], [0.9, -0.9, 1.0]], short, rsg,"
         " FILE + '.psd', False, '', '{}')", "RuntimeError",
       "correlation matrix is not positive semidefinite: the correlations of R (0.9 with M, -0.9 with Q) contradict "
       "those among M and Q")
      for kind in MODEL_KINDS],

    # an overwrite on a generator's grid: the source's column with the values that fit written over it from its
    # start (numpy on the file); a start past the grid's last node refused
    *[("ScenarioGenerator2: core_OverwriteWrapperCalc", "start_pos %s" % where,
       STATE + "rsg = s.core_Rsg(20, len(short) - 1, 3, 0, False, 'pseudo', 'mersennetwister', 'invnormal')\n"
       "o = s.core_OverwriteWrapperCalc('O', hw, len(short) - %d, [7.0, 8.0, 9.0])\n" % back
       + "s.core_ScenarioGenerator2([hw], [o], [[1.0]], short, rsg, FILE + '.over', False, '', '{}').generate()\n"
         "data = np.load(FILE + '.over')['data']\n"
         "expected = data[:, 0, :].copy()\n"
         "expected[:, len(short) - %d:] = [7.0, 8.0, 9.0][:%d]\n" % (back, back)
       + "np.array_equal(data[:, 1, :], expected)", kind, text)
      for where, back, kind, text in [("on the last node but one", 2, "ok", "True"),
                                      ("past the last node", 0, "IndexError",
                                       "O (overwrite): start_pos 61 is past the last node (60)")]],

    # an expression copies its local dictionary when built: a change to the dictionary after that is refused by name
    # at the next read, and an expression built again reads the entries as they stand (numpy on the column)
    *[("MathExpression%sMC: its local dictionary changed after it is built" % kind, "refused by name at the next read",
       "d = s.MathExpressionLocalDictionary()\nd.add('k', 2.0)\ne = s.core_MathExpression%sMC(%r, d)\n%s\n"
       "e.%s(0, 5, reader)" % (kind, text, change, read), "RuntimeError",
       text + " was built on its local dictionary before the dictionary changed: build it again to read the entries "
              "as they stand")
      for kind, text, read in [("Payoff", "eq * k", "calculate_path"), ("Condition", "eq > k", "check_path")]
      for change in ("d.add('k', 3.0)", "d.add('j', [1.0])", "d.remove('k')", "d.clear()",
                     "d.add('p', s.core_ConstantPayoffMC(1.0))")],
    ("MathExpressionPayoffMC built again after its dictionary changed", "reads the entries as they stand",
     "d = s.MathExpressionLocalDictionary()\nd.add('k', 2.0)\ns.core_MathExpressionPayoffMC('eq * k', d)\n"
     "d.add('k', 3.0)\np = s.core_MathExpressionPayoffMC('eq * k', d)\n"
     "z = np.load(FILE)\nEQ = z['data'][:, [x.decode() for x in z['models']['name']].index('EQ'), 5]\n"
     "np.array_equal([p.calculate_path(n, 5, reader) for n in range(20)], 3.0 * EQ)", "ok", "True"),

    # a product's own dates in order: a coupon fixed, or accruing, after it is paid would pay a later value
    # discounted to an earlier date; a holder paid before a coupon it holds, the same; a call fixed after its own
    # payment would cancel coupons paid before the call is seen. Refused when built, naming the kind and the dates;
    # equal dates are in order. `on(d, m, y)` is a date.
    *[(place, relation, "def on(d, m, y):\n    return ql.Date(d, m, y)\n" + code, kind, text)
      for place, relation, code, kind, text in [
          ("RateCouponMC", "fixed not after it is paid",
           leg_amounts("s.core_RateCouponMC(on(16, 7, 2025), 1e6, on(16, 5, 2027), " + RATE
                       + ", on(16, 1, 2025), on(16, 7, 2025), cal, ql.Actual360())"),
           "RuntimeError", "the rate coupon paying on 2025-07-16 is fixed on 2027-05-16, after it is paid"),
          ("RateCouponMC", "accrual start not after its end",
           leg_amounts("s.core_RateCouponMC(on(16, 7, 2025), 1e6, on(16, 1, 2025), " + RATE
                       + ", on(16, 7, 2025), on(16, 1, 2025), cal, ql.Actual360())"),
           "RuntimeError", "the rate coupon paying on 2025-07-16 starts accruing on 2025-07-16, after its accrual "
                           "end 2025-01-16"),
          # paid before its accrual ends, fixed at its start (interest in advance): valued as the rate on its accrual
          ("RateCouponMC", "fixed not after it is paid, accruing past it",
           "c = s.core_RateCouponMC(on(16, 7, 2025), 1e6, on(16, 1, 2025), " + RATE
           + ", on(16, 1, 2025), on(16, 1, 2026), cal, ql.Actual360())\n" + leg_amounts("c") + "\n"
           "bool(np.allclose(c.accumulate_amounts(), [1e6 * ql.Actual360().yearFraction(on(16, 1, 2025), "
           "on(16, 1, 2026)) * " + RATE + ".calculate_path(k, on(16, 1, 2025), reader) for k in range(20)], "
           "rtol=1e-12, atol=0))", "ok", "True"),
          ("ReturnCouponMC", "fixed not after it is paid",
           leg_amounts("s.core_ReturnCouponMC(on(15, 1, 2025), 100.0, on(15, 1, 2028), " + EQ
                       + ", cal, ql.Actual365Fixed())"),
           "RuntimeError", "the return coupon paying on 2025-01-15 is fixed on 2028-01-15, after it is paid"),
          ("SimpleCouponMC", "fixed not after it is paid",
           leg_amounts("s.core_SimpleCouponMC(on(15, 1, 2025), on(15, 1, 2028), " + EQ + ", cal)"),
           "RuntimeError", "the simple coupon paying on 2025-01-15 is fixed on 2028-01-15, after it is paid"),
          ("MathExpressionCouponMC", "fixed not after it is paid",
           leg_amounts("s.core_MathExpressionCouponMC(on(15, 1, 2025), 100.0, on(15, 1, 2028), " + EQ
                       + ', on(15, 1, 2024), on(15, 1, 2025), "notional_ * payoff_", cal, ql.Actual360())'),
           "RuntimeError", "the math-expression coupon paying on 2025-01-15 is fixed on 2028-01-15, after it is paid"),
          ("MathExpressionCouponMC", "fixed not after it is paid, accruing past it",
           "c = s.core_MathExpressionCouponMC(on(15, 1, 2025), 100.0, on(15, 1, 2025), " + EQ
           + ', on(15, 1, 2024), on(15, 1, 2028), "notional_ * payoff_", cal, ql.Actual360())\n'
           + leg_amounts("c") + "\nbool(np.allclose(c.accumulate_amounts(), [100.0 * " + EQ
           + ".calculate_path(k, 12, reader) for k in range(20)], rtol=1e-12, atol=0))", "ok", "True"),
          ("FloatingRateCouponMC", "fixed not after it is paid, accruing past it",
           "c = s.core_FloatingRateCouponMC(on(15, 7, 2025), 1e6, 2, " + RATE
           + ", on(15, 1, 2025), on(15, 1, 2026), cal, ql.Actual360())\n" + leg_amounts("c") + "\n"
           "bool(np.allclose(c.accumulate_amounts(), [1e6 * ql.Actual360().yearFraction(on(15, 1, 2025), "
           "on(15, 1, 2026)) * " + RATE + ".calculate_path(k, on(13, 1, 2025), reader) for k in range(20)], "
           "rtol=1e-12, atol=0))", "ok", "True"),
          ("FloatingRateCouponMC in arrears", "fixed not after it is paid",
           leg_amounts("s.core_FloatingRateCouponMC(on(15, 7, 2025), 1e6, 0, " + RATE
                       + ", on(15, 1, 2025), on(15, 1, 2026), cal, ql.Actual360(), 1.0, 0.0, True)"),
           "RuntimeError", "the floating-rate coupon paying on 2025-07-15 is fixed on 2026-01-15, after it is paid"),
          ("RateAccrualCouponMC", "its days observed not after it is paid",
           leg_amounts("s.core_RateAccrualCouponMC(on(15, 7, 2025), 1e6, " + RATE
                       + ", on(15, 1, 2025), on(15, 1, 2026), cal, ql.Actual360())"),
           "RuntimeError", "the rate accrual coupon paying on 2025-07-15 observes its accrual until 2026-01-14, "
                           "after it is paid"),
          ("ReturnAccrualCouponMC", "accrual start not after its end",
           leg_amounts("s.core_ReturnAccrualCouponMC(on(15, 7, 2025), 1e6, " + EQ
                       + ", on(15, 7, 2025), on(15, 1, 2025), cal, ql.Actual360())"),
           "RuntimeError", "the return accrual coupon paying on 2025-07-15 starts accruing on 2025-07-15, after its "
                           "accrual end 2025-01-15"),
          ("AccumulateCouponMC", "paid not before what it holds is fixed",
           leg_amounts("s.core_AccumulateCouponMC(on(15, 1, 2025), [s.core_SimpleCouponMC(on(15, 1, 2027), "
                       "on(15, 1, 2027), " + EQ + ", cal), s.core_SimpleCouponMC(on(15, 1, 2028), on(15, 1, 2028), "
                       + EQ + ", cal)])"),
           "RuntimeError", "the accumulate coupon paying on 2025-01-15 is paid before what it holds is fixed: the "
                           "simple coupon paying on 2027-01-15 is fixed on 2027-01-15"),
          ("AutoCallableCouponMC", "a call fixed not after what it cancels is paid",
           "note = s.core_StructuredLegInfo([s.core_AutoCallableCouponMC(on(15, 1, 2028), s.core_RelationalConditionMC("
           + EQ + ', ">=", 100.0), s.core_SimpleCouponMC(on(15, 1, 2025), on(15, 1, 2025), '
           "s.core_ConstantPayoffMC(100.0), cal)), s.core_SimpleCouponMC(on(15, 1, 2026), on(15, 1, 2026), "
           "s.core_ConstantPayoffMC(1.0), cal)], ql.EURCurrency())\n"
           's.core_MCLegEngine().legAmounts(reader, note, "HW", "DF", END)',
           "RuntimeError", "the auto-callable coupon paying on 2025-01-15 is fixed on 2028-01-15, after it is paid"),
          # fixed on the date it is paid, the call cancels what is paid after it, where EQ there is 100 or above
          ("AutoCallableCouponMC", "a call fixed on its own payment date",
           "engine = s.core_MCLegEngine()\n"
           "engine.legAmounts(reader, s.core_StructuredLegInfo([s.core_AutoCallableCouponMC(on(15, 1, 2025), "
           "s.core_RelationalConditionMC(" + EQ + ', ">=", 100.0), s.core_SimpleCouponMC(on(15, 1, 2025), '
           "on(15, 1, 2025), s.core_ConstantPayoffMC(100.0), cal)), s.core_SimpleCouponMC(on(15, 1, 2026), "
           "on(15, 1, 2026), s.core_ConstantPayoffMC(1.0), cal)], ql.EURCurrency()), 'HW', 'DF', END)\n"
           "engine.calledCoupons() == tuple(0 if " + EQ + ".calculate_path(k, on(15, 1, 2025), reader) >= 100.0 "
           "else None for k in range(20))",
           "ok", "True"),
          ("RateCouponMC", "fixed and accruing until the date it is paid",
           "c = s.core_RateCouponMC(on(16, 7, 2025), 1e6, on(16, 7, 2025), " + RATE
           + ", on(16, 1, 2025), on(16, 7, 2025), cal, ql.Actual360())\n" + leg_amounts("c") + "\n"
           "tau = ql.Actual360().yearFraction(on(16, 1, 2025), on(16, 7, 2025))\n"
           "np.allclose(c.accumulate_amounts(), [1e6 * tau * " + RATE + ".calculate_path(k, on(16, 7, 2025), reader) "
           "for k in range(20)], rtol=1e-12, atol=0)",
           "ok", "True"),
          ("VanillaLegInfo", "coupons in order of payment",
           "s.core_VanillaLegInfo([s.core_SimpleCouponMC(on(15, 1, 2026), on(15, 1, 2025), " + EQ + ", cal), "
           "s.core_SimpleCouponMC(on(15, 1, 2025), on(15, 1, 2025), " + EQ + ", cal)], ql.EURCurrency())",
           "RuntimeError", "coupons must be pre-ordered by paymentDate: coupon 1 pays on 2025-01-15, before coupon 0 "
                           "on 2026-01-15"),
          # a call ends the leg at its payment, cancelling what is paid after it; the call that ends it is the first
          # seen: a call fixed after the note was called is not observed, though its coupon, paid before the calling
          # one's, pays
          *[(leg + " with auto-callable coupons", "the first call seen ends the leg",
             ("always = s.core_RelationalConditionMC(%s, '>', -1.0)\n"
              "def simple(d, amount=1.0):\n    return s.core_SimpleCouponMC(d, d, s.core_ConstantPayoffMC(amount), cal)\n"
              "coupons = [s.core_AutoCallableCouponMC(on(15, 10, 2024), always, simple(on(15, 10, 2024))), "
              "s.core_AutoCallableCouponMC(on(15, 4, 2024), always, simple(on(15, 11, 2024), 100.0)), "
              "simple(on(15, 12, 2024))]\nengine = s.core_MCLegEngine()\n"
              "engine.legAmounts(reader, s.core_%s(coupons, ql.EURCurrency()), 'HW', 'DF', END)\n"
              "(engine.calledCoupons(), [list(c.accumulate_amounts()) for c in coupons]) "
              "== ((1,) * 20, [[1.0] * 20, [100.0] * 20, [0.0] * 20])") % (EQ, leg), "ok", "True")
            for leg in ("VanillaLegInfo", "StructuredLegInfo")],
          # a call paid after until is still seen: fixed first, it leaves a later-fixed call paid before until
          # cutting nothing
          ("VanillaLegInfo with a call paid after until", "the first call seen ends the leg, whenever it pays",
           ("always = s.core_RelationalConditionMC(%s, '>', -1.0)\n"
            "def simple(d, amount=1.0):\n    return s.core_SimpleCouponMC(d, d, s.core_ConstantPayoffMC(amount), cal)\n"
            "coupons = [s.core_AutoCallableCouponMC(on(15, 5, 2024), always, simple(on(20, 5, 2024), 13.0)), "
            "simple(on(1, 7, 2024), 2.0), s.core_AutoCallableCouponMC(on(3, 3, 2024), always, "
            "simple(on(15, 12, 2024), 15.0))]\nengine = s.core_MCLegEngine()\n"
            "engine.legAmounts(reader, s.core_VanillaLegInfo(coupons, ql.EURCurrency()), 'HW', 'DF', on(1, 9, 2024))\n"
            "(engine.calledCoupons(), [list(c.accumulate_amounts()) for c in coupons]) "
            "== ((2,) * 20, [[13.0] * 20, [2.0] * 20, []])") % EQ, "ok", "True"),
          # paid with the call, a coupon placed before it is paid; one placed after it, paid later, is cancelled; a
          # coupon paid between the call's fixing and its payment (a notice period) is paid
          *[("StructuredLegInfo with an auto-callable coupon", "a coupon paid by the call's payment is paid",
             ("def simple(d, amount=1.0):\n    return s.core_SimpleCouponMC(d, d, s.core_ConstantPayoffMC(amount), cal)\n"
              "coupons = [simple(%s), s.core_AutoCallableCouponMC(on(15, 4, 2024), "
              "s.core_RelationalConditionMC(%s, '>', -1.0), simple(on(15, 10, 2024), 100.0)), "
              "simple(on(15, 1, 2025))]\nengine = s.core_MCLegEngine()\n"
              "engine.legAmounts(reader, s.core_StructuredLegInfo(coupons, ql.EURCurrency()), 'HW', 'DF', END)\n"
              "(engine.calledCoupons(), [list(c.accumulate_amounts()) for c in coupons]) "
              "== ((1,) * 20, [[1.0] * 20, [100.0] * 20, [0.0] * 20])") % (paid, EQ), "ok", "True")
            for paid in ("on(15, 10, 2024)", "on(15, 7, 2024)")],
          # a leg holds coupons evaluated on scenarios: a QuantLib coupon (here one accruing backwards) is refused
          # when the leg is built, by its place
          *[(leg, "every cash flow a coupon evaluated on scenarios",
             "s.core_%s([s.core_SimpleCouponMC(on(15, 1, 2025), on(15, 1, 2025), %s, cal), "
             "ql.FixedRateCoupon(on(15, 7, 2025), 1.0, 0.05, ql.Actual360(), on(15, 6, 2025), on(15, 3, 2025))], "
             "ql.EURCurrency())" % (leg, EQ), "RuntimeError",
             "every cash flow of the leg must be a coupon evaluated on scenarios: cash flow 1 is not")
            for leg in ("VanillaLegInfo", "StructuredLegInfo")],
          ("StructuredLegExerciseOption", "settled not before it is exercised",
           "s.core_StructuredLegExerciseOption([on(15, 1, 2025), on(15, 1, 2026)], [on(20, 1, 2025), "
           "on(10, 1, 2026)])",
           "RuntimeError", "exercise 1 on 2026-01-15 settles on 2026-01-10, before it is exercised"),
      ]],

    # a node is one point in time: on every kind of grid, the last node, its time and its date are one position
    *[("dated payoffs and conditions on TimeDateGrid_" + kind, "read at a node, its time and its date: one position",
       "one_position(%s)" % grid, "ok", "True") for kind, grid in [
          ("Equal (last time not its date's Actual/Actual years)", "s.core_TimeDateGrid_Equal(REF, 1, 4)"),
          ("Equal, monthly", "s.core_TimeDateGrid_Equal(REF, 2, 12)"),
          ("Times (node dates cut to days)", "s.core_TimeDateGrid_Times(REF, [0.1 * k for k in range(1, 13)])"),
          ("Dates", "s.core_TimeDateGrid_Dates(REF, [REF + 40 * k for k in range(1, 12)])"),
          *[("Custom " + keyword, "s.core_TimeDateGrid_Custom(REF, %d, %r, 6, 20)" % (years, keyword))
            for keyword, years in [("custom", 3), ("day", 1), ("week", 1), ("month", 1), ("quarter", 1),
                                   ("semiannual", 2), ("annual", 4), ("firstofmonth", 1), ("firstofquarter", 1),
                                   ("firstofsemiannual", 2), ("firstofannual", 4), ("endofmonth", 1),
                                   ("endofquarter", 1), ("endofsemiannual", 2), ("endofannual", 4)]],
      ]],
    ("TimeDateGrid_Times", "each node on a date of its own (a read at a date is one node)",
     "s.core_TimeDateGrid_Times(REF, [k / 366 for k in range(1, 400)])", "RuntimeError",
     "times 1 and 1.00273 both fall on 2025-01-15: each node needs a date of its own"),
    ("ScenarioGenerator2.generate: a grid without dates", "a file's nodes each have a date (no dated read without)",
     "s.core_ScenarioGenerator2([s.core_GBMConstModel('ND', 100.0, 0.03, 0.01, 0.25)], [], [[1.0]], "
     "ql.TimeGrid(1.0, 4), s.core_Rsg(12, 4, 11, 0, False, 'pseudo', 'mersennetwister', 'invnormal'), "
     "FILE + '.nodates', False, '', '{}').generate()", "IndexError",
     "the scenario result file needs a date per grid node: 0 dates for 5 nodes"),

    # a read after the evaluation date moved: the object built before the move reads it, and QuantLib's index history,
    # as they stand when the read starts (the same values as one built after the move); EQ's history holds 77 and 95
    # on the dates of nodes 6 and 12, the evaluation date moves to node 13's
    *[(place, "the evaluation date and the history as they stand when the read starts",
       "D = grid.dates()\nEQ = s.core_IndexPayoffMC('EQ')\n"
       "ql.IndexManager.instance().setHistory('EQ', ql.RealTimeSeries([D[6], D[12]], [77.0, 95.0]))\n"
       "read = " + read + "\nearly = " + build + "\nql.Settings.instance().evaluationDate = D[13]\n"
       "bool(np.array_equal(read(early), read(" + build + ")))", "ok", "True")
      for place, build, read in [
          ("MCLegEngine.legAmounts", "s.core_MCLegEngine()",
           "lambda e: e.legAmounts(reader, s.core_VanillaLegInfo([s.core_SimpleCouponMC(D[24], D[24], "
           "s.core_ConstantPayoffMC(100.0), cal)], ql.EURCurrency()), 'HW', 'DF', END)"),
          ("AverageDatesPayoffMC", "s.core_AverageDatesPayoffMC(EQ, [D[6], D[12], D[24]])",
           "lambda p: [p.calculate_path(k, 30, reader) for k in range(20)]"),
          ("DatesConditionMC", "s.core_DatesConditionMC(s.core_RelationalConditionMC(EQ, '>', 90.0), [D[6], D[12], "
                               "D[24]], '||')", "lambda c: [c.check_path(k, 30, reader) for k in range(20)]"),
          ("AverageBetweenDatesPayoffMC", "s.core_AverageBetweenDatesPayoffMC(EQ, D[6], D[7], 3200.0)",
           "lambda p: [p.calculate_path(k, 30, reader) for k in range(20)]"),
          ("SwapRateCalc.analyticPath", "s.core_SwapRateCalc('SW', hw, ql.EuriborSwapIsdaFixA(ql.Period(5, ql.Years)))",
           "lambda c: c.analyticPath(grid)"),
          ("ScenarioGenerator2.generate: SwapRateCalc",
           "s.core_ScenarioGenerator2([hw], [s.core_SwapRateCalc('SW', hw, ql.EuriborSwapIsdaFixA(ql.Period(5, "
           "ql.Years)))], [[1.0]], grid, s.core_Rsg(20, len(grid) - 1, 3, 0, False, 'pseudo', 'mersennetwister', "
           "'invnormal'), FILE + '.swap', False, '', '{}')",
           "lambda g: (g.generate(), s.core_ScenarioResult(FILE + '.swap').multiPath(0))[1]"),
      ]],
    # one item read on a second file whose columns are in another order reads that file's columns: numpy on it
    *[(place, "the columns of the file it is read on, as they stand when the read starts",
       "SECOND = FILE + '.second'\n"
       "s.core_ScenarioGenerator2([eq, hw], [s.core_DiscountFactorCalc('DF', hw)], np.eye(2).tolist(), grid, "
       "s.core_Rsg(20, (len(grid) - 1) * 2, 5, 0, False, 'pseudo', 'mersennetwister', 'invnormal'), SECOND, False, "
       "'', '{}').generate()\n"
       "second = s.core_ScenarioResult(SECOND)\n"
       "with np.load(SECOND) as npz:\n"
       "    x = npz['data'].reshape(20, 3, len(grid))\n"
       "D = grid.dates()\nEQ = s.core_IndexPayoffMC('EQ')\n"
       "item = " + build + "\nread = " + read + "\nread(item, reader)\n"
       "bool(np.allclose(read(item, second), " + reference + ", rtol=1e-12, atol=0))", "ok", "True")
      for place, build, read, reference in [
          ("IndexPayoffMC on a second file", "EQ", "lambda p, r: [p.calculate_path(k, 30, r) for k in range(20)]",
           "x[:, 0, 30]"),
          ("RelationalConditionMC on a second file", "s.core_RelationalConditionMC(EQ, '>', 100.0)",
           "lambda c, r: [c.check_path(k, 30, r) for k in range(20)]", "x[:, 0, 30] > 100.0"),
          ("MathExpressionPayoffMC on a second file", "s.core_MathExpressionPayoffMC('eq * 2 + hw')",
           "lambda p, r: [p.calculate_path(k, 30, r) for k in range(20)]", "x[:, 0, 30] * 2 + x[:, 1, 30]"),
          ("MathExpressionConditionMC on a second file", "s.core_MathExpressionConditionMC('eq > 100')",
           "lambda c, r: [c.check_path(k, 30, r) for k in range(20)]", "x[:, 0, 30] > 100"),
          ("AverageDatesPayoffMC on a second file", "s.core_AverageDatesPayoffMC(EQ, [D[6], D[12]])",
           "lambda p, r: [p.calculate_path(k, 30, r) for k in range(20)]", "(x[:, 0, 6] + x[:, 0, 12]) / 2"),
          ("MathExpressionCouponMC on a second file",
           "s.core_MathExpressionCouponMC(D[24], 100.0, D[12], EQ, D[12], D[24], 'notional_ * payoff_ + hw', cal, "
           "ql.Actual360())",
           "lambda c, r: s.core_MCLegEngine().legAmounts(r, s.core_VanillaLegInfo([c], ql.EURCurrency()), 'HW', "
           "'DF', END)", "(100 * x[:, 0, 12] + x[:, 1, 12]) * x[:, 2, 24]"),
      ]],

    ("ScenarioResult after its path is written again", "the file as it was when the reader opened it",
     "AGAIN = FILE + '.again'\n"
     "def written(seed):\n"
     "    s.core_ScenarioGenerator2([eq], [], [[1.0]], grid, s.core_Rsg(20, len(grid) - 1, seed, 0, False, 'pseudo', "
     "'mersennetwister', 'invnormal'), AGAIN, False, '', '{}').generate()\n"
     "written(1)\nopened = s.core_ScenarioResult(AGAIN)\nfirst = np.array(opened.multiPath(3))\nwritten(2)\n"
     "[bool(np.array_equal(opened.multiPath(3), first)), "
     "bool(np.array_equal(s.core_ScenarioResult(AGAIN).multiPath(3), first))]", "ok", "[True, False]"),

    # the draws' law
    # a GBM at 3%/20% over the file's five years on 2000 scenarios: its mean at the end within four standard errors
    # of 100 exp(0.03 T), or the generator refused (uniform draws gave a mean near 600)
    *[("scenario generator", "draws standard normal (a user's own taken as given)",
       "law = s.core_GBMConstModel('LAW', 100.0, 0.03, 0.0, 0.2)\n"
       "s.core_ScenarioGenerator2([law], [], [[1.0]], grid, %s, FILE + '.law', False, '', '').generate()\n"
       "end = s.core_ScenarioResult(FILE + '.law').multiPathAllTPos(len(grid) - 1)[0]\n"
       "bool(abs(end.mean() - 100.0 * np.exp(0.03 * grid.times()[-1])) < 4.0 * end.std() / len(end) ** 0.5)" % rsg,
       kind, text) for rsg, kind, text in [
        ("s.core_Rsg(2000, 60, 5, 0, False, 'pseudo', 'mersennetwister', 'uniform')", "RuntimeError",
         "rsg transform Uniform does not give standard normal draws, which the models need: InvNormal, "
         "BoxMullerNormal and CentralLimitNormal do, and external draws are taken as given"),
        ("s.core_Rsg(2000, 60, 5, 0, False, 'pseudo', 'knuth', 'possion')", "RuntimeError",
         "rsg transform Possion does not give standard normal draws"),
        ("s.core_Rsg(2000, 60, 5, 0, False, 'sobol', 'jaeckel', 'uniform')", "RuntimeError",
         "rsg transform Uniform does not give standard normal draws"),
        ("s.core_RsgLatinHs(s.core_Rsg(2000, 60, 5, 0, False, 'pseudo', 'mersennetwister', 'uniform'), 60, 'uniform')",
         "RuntimeError", "rsg transform Uniform does not give standard normal draws"),
        # Latin hypercube numbers were uniform whatever other transform they were given, and named it
        ("s.core_RsgLatinHs(s.core_Rsg(2000, 60, 5, 0, False, 'pseudo', 'mersennetwister', 'uniform'), 60, 'studentt')",
         "RuntimeError", "Latin hypercube numbers are Uniform or InvNormal, not StudentT"),
        ("s.core_RsgLatinHs(s.core_Rsg(2000, 60, 5, 0, False, 'pseudo', 'mersennetwister', 'uniform'), 60, "
         "'boxmullernormal')", "RuntimeError", "Latin hypercube numbers are Uniform or InvNormal, not BoxMullerNormal"),
        ("s.core_Rsg(2000, 60, 5, 0, False, 'pseudo', 'mersennetwister', 'invnormal')", "ok", "True"),
        ("s.core_Rsg(2000, 60, 5, 0, False, 'pseudo', 'knuth', 'boxmullernormal')", "ok", "True"),
        ("s.core_Rsg(2000, 60, 5, 0, False, 'pseudo', 'mersennetwister', 'centrallimitnormal')", "ok", "True"),
        ("s.core_Rsg(2000, 60, 5, 0, False, 'sobol', 'joekuod7', 'invnormal')", "ok", "True"),
        ("s.core_Rsg(2000, 60, 5, 0, False, 'halton', '', 'invnormal')", "ok", "True"),
        ("s.core_RsgLatinHs(s.core_Rsg(2000, 60, 5, 0, False, 'pseudo', 'mersennetwister', 'uniform'), 60, "
         "'invnormal')", "ok", "True"),
        ("s.core_RsgExternal(2000, 60, np.random.default_rng(5).standard_normal((2000, 60)))", "ok", "True"),
    ]],
    # a Latin hypercube places each base number inside a stratum of [0, 1): normal base numbers fell outside it
    ("Latin hypercube", "base numbers uniform (a user's own taken as given)",
     "s.core_RsgLatinHs(s.core_Rsg(20, 4, 1, 0, False, 'pseudo', 'mersennetwister', 'invnormal'), 4, 'uniform')",
     "RuntimeError", "the Latin hypercube takes uniform numbers from its base generator, not InvNormal ones"),

    # the curve's origin: a curve a model or calculation reads by time is dated at the grid's first date, and the
    # helpers' curves at the calibrated model's curve's date, else refused naming both dates. `zero(D)` rises from
    # 2% to 5% from D; `moving(days)` rises likewise from `days` business days after the evaluation date, as it
    # stands when combined; `generator` builds a scenario generator on the table's grid.
    *[(place, relation,
       "def zero(D):\n"
       "    return ql.ZeroCurve([D + ql.Period(n, ql.Years) for n in (0, 1, 3, 10)], [0.02, 0.02, 0.035, 0.05], "
       "ql.Actual365Fixed())\n"
       "def moving(days):\n"
       "    return ql.PiecewiseLogCubicDiscount(days, cal, [ql.DepositRateHelper(r, ql.Period(n, ql.Years), days, "
       "cal, ql.Following, False, ql.Actual365Fixed()) for n, r in ((1, 0.02), (3, 0.035), (10, 0.05))], "
       "ql.Actual365Fixed())\n"
       "def generator(models, calcs=(), factors=1):\n"
       "    return s.core_ScenarioGenerator2(models, list(calcs), np.eye(len(models)).tolist(), grid, s.core_Rsg(20, "
       "(len(grid) - 1) * factors, 11, 0, False, 'pseudo', 'mersennetwister', 'invnormal'), FILE + '.origin', "
       "False, '', '{}')\n"
       "a = ql.ConstantParameter(0.1, ql.PositiveConstraint())\n"
       "v = ql.ConstantParameter(0.01, ql.PositiveConstraint())\n"
       "flat = ql.FlatForward(REF, 0.03, ql.Actual365Fixed())\n" + code, kind, text)
      for place, relation, code, kind, text in [
          ("ScenarioGenerator2: HullWhite1FModel", "the fitting curve is dated at the grid's first date",
           "generator([s.core_HullWhite1FModel('HWA', zero(REF - 365), a, v)])",
           "RuntimeError", "HWA reads HWA's fitting curve dated 2023-01-15 on a grid starting 2024-01-15: a curve's "
                           "reference date must be the grid's first date"),
          ("ScenarioGenerator2: BK1FModel", "the fitting curve is dated at the grid's first date",
           "generator([s.core_BK1FModel('BKA', zero(REF - 365), a, v)])",
           "RuntimeError", "BKA reads BKA's fitting curve dated 2023-01-15 on a grid starting 2024-01-15"),
          ("ScenarioGenerator2: GTwoExtModel", "the fitting curve is dated at the grid's first date",
           "generator([s.core_GTwoExtModel('G2A', zero(REF + 365), 0.1, 0.01, 0.2, 0.008, -0.5)], factors=2)",
           "RuntimeError", "G2A reads G2A's fitting curve dated 2025-01-14 on a grid starting 2024-01-15"),
          ("ScenarioGenerator2: GBMModel", "the risk-free and dividend curves are dated at the grid's first date",
           "generator([s.core_GBMModel('GBMA', 100.0, zero(REF - 365), flat, ql.BlackConstantVol(REF, cal, 0.2, "
           "ql.Actual365Fixed()))])",
           "RuntimeError", "GBMA reads GBMA's risk-free curve dated 2023-01-15 on a grid starting 2024-01-15"),
          ("ScenarioGenerator2: GBMModel", "the volatility is dated at the grid's first date",
           "D = REF - 365\n"
           "generator([s.core_GBMModel('GBMV', 100.0, flat, flat, ql.BlackVarianceCurve(D, [D + ql.Period(n, "
           "ql.Years) for n in (1, 3, 10)], [0.1, 0.2, 0.3], ql.Actual365Fixed()))])",
           "RuntimeError", "GBMV reads GBMV's volatility dated 2023-01-15 on a grid starting 2024-01-15"),
          ("ScenarioGenerator2: HestonModel", "the risk-free and dividend curves are dated at the grid's first date",
           "generator([s.core_HestonModel('HES', 100.0, flat, zero(REF - 365), 0.04, 1.0, 0.04, 0.3, -0.5)], "
           "factors=2)",
           "RuntimeError", "HES reads HES's dividend curve dated 2023-01-15 on a grid starting 2024-01-15"),
          ("ScenarioGenerator2: a spot curve", "a curve of settlement days is dated at the grid's first date",
           "generator([s.core_HullWhite1FModel('HWS', moving(2), a, v)])",
           "RuntimeError", "HWS reads HWS's fitting curve dated 2024-01-17 on a grid starting 2024-01-15"),
          ("ScenarioGenerator2: a curve moving with the evaluation date",
           "the curve's date as it stands when combined",
           "m = s.core_HullWhite1FModel('HWM', moving(0), a, v)\n"
           "ql.Settings.instance().evaluationDate = REF + ql.Period(1, ql.Months)\n"
           "generator([m])",
           "RuntimeError", "HWM reads HWM's fitting curve dated 2024-02-15 on a grid starting 2024-01-15"),
          ("ScenarioGenerator2.generate: a curve moving with the evaluation date",
           "the curve's date as it stands when the run starts",
           "g = generator([s.core_HullWhite1FModel('HWM', moving(0), a, v)])\n"
           "ql.Settings.instance().evaluationDate = REF + ql.Period(1, ql.Months)\n"
           "g.generate()",
           "RuntimeError", "HWM reads HWM's fitting curve dated 2024-02-15 on a grid starting 2024-01-15"),
          ("ProcessValue.analyticPath", "a model's curves are dated at the grid's first date",
           "s.core_HullWhite1FModel('HWA', zero(REF - 365), a, v).analyticPath(grid)",
           "RuntimeError", "HWA reads HWA's fitting curve dated 2023-01-15 on a grid starting 2024-01-15"),
          ("ProcessValue.calculatePath", "a calculation's models' curves are dated at the grid's first date",
           "m = s.core_HullWhite1FModel('HWA', zero(REF - 365), a, v)\n"
           "s.core_LiborCalc('LIBA', m, ql.Euribor6M()).calculatePath([0.03] * len(grid), grid)",
           "RuntimeError", "LIBA reads HWA's fitting curve dated 2023-01-15 on a grid starting 2024-01-15"),
          ("ScenarioGenerator2: YieldCurveValueCalc", "the curve is dated at the grid's first date",
           "generator([hw], [s.core_YieldCurveValueCalc('YCA', zero(REF - 365), 'discount', ql.Continuous)])",
           "RuntimeError", "YCA reads YCA's curve dated 2023-01-15 on a grid starting 2024-01-15"),
          ("ScenarioGenerator2: FixedRateCMBondPositionCalc", "the initial curve is dated at the grid's first date",
           "generator([hw], [s.core_FixedRateCMBondPositionCalc('BONDA', hw, 100.0, 0.03, ql.Period(1, ql.Years), "
           "ql.Period(5, ql.Years), zero(REF - 365))])",
           "RuntimeError", "BONDA reads BONDA's discount curve dated 2023-01-15 on a grid starting 2024-01-15"),
          ("LiborCalc: the index's forwarding curve", "not read: the rate is the model's, the index gives conventions",
           "with_curve = ql.Euribor6M(ql.YieldTermStructureHandle(zero(REF - 365)))\n"
           "np.array_equal(s.core_LiborCalc('L1', hw, with_curve).analyticPath(grid), "
           "s.core_LiborCalc('L2', hw, ql.Euribor6M()).analyticPath(grid))",
           "ok", "True"),
          *[("ModelCalibrator.calibrate_model", "the helpers' curves are dated at the model's curve's date",
             "market, forwarding = %s\n" % curves +
             "helpers = [ql.SwaptionHelper(ql.Period(e, ql.Years), ql.Period(5 - e, ql.Years), "
             "ql.QuoteHandle(ql.SimpleQuote(0.2)), ql.Euribor6M(ql.YieldTermStructureHandle(forwarding)), "
             "ql.Period(1, ql.Years), ql.Thirty360(ql.Thirty360.BondBasis), ql.Actual360(), "
             "ql.YieldTermStructureHandle(market)) for e in (1, 2, 3)]\n"
             "s.core_ModelCalibrator().calibrate_model(s.core_HullWhite1FModel('HWC', zero(REF), a, v), helpers, "
             "ql.LevenbergMarquardt(), ql.EndCriteria(400, 100, 1e-8, 1e-8, 1e-8))",
             "RuntimeError", text)
            for curves, text in [
                ("moving(2), moving(2)", "helper 1 reads a discount curve dated 2024-01-17 and HWC its curve dated "
                                         "2024-01-15: a helper's curves must be dated as the model's"),
                ("zero(REF), zero(REF - 365)", "helper 1 reads a forwarding curve dated 2023-01-15 and HWC its curve "
                                               "dated 2024-01-15"),
            ]],
          # the helpers' market values run their volatilities from the evaluation date, the model from its curve's
          # date: a curve dated 200 days before fitted Hull-White a 0.4728, sigma 0.01524 where it fits a 0.02855;
          # a spot curve, dated two TARGET days after, is taken as QuantLib's own calibrations take it
          *[("ModelCalibrator.calibrate_model", "the model's curve is dated at the evaluation date or its spot date",
             "D = REF - %d\n" % days +
             "curve = ql.FlatForward(D, 0.03, ql.Actual365Fixed())\n"
             "helpers = [ql.SwaptionHelper(ql.Period(e, ql.Years), ql.Period(6 - e, ql.Years), "
             "ql.QuoteHandle(ql.SimpleQuote(0.2)), ql.Euribor6M(ql.YieldTermStructureHandle(curve)), "
             "ql.Period(1, ql.Years), ql.Thirty360(ql.Thirty360.BondBasis), ql.Actual365Fixed(), "
             "ql.YieldTermStructureHandle(curve)) for e in range(1, 6)]\n" + model +
             "s.core_ModelCalibrator().calibrate_model(model, helpers, ql.LevenbergMarquardt(), "
             "ql.EndCriteria(400, 100, 1e-8, 1e-8, 1e-8))",
             "RuntimeError", text)
            for days, model, text in [
                (200, "model = s.core_HullWhite1FModel('HWE', curve, a, v)\n",
                 "HWE's curve is dated 2023-06-29 and helper 1 runs its volatility from the evaluation date "
                 "2024-01-15 (its spot date 2024-01-17): a calibrated model's curve must be dated at the evaluation "
                 "date or the helpers' spot date"),
                (-3, "model = s.core_GTwoExtModel('G2E', curve, 0.1, 0.01, 0.2, 0.008, -0.5)\n",
                 "G2E's curve is dated 2024-01-18 and helper 1 runs its volatility from the evaluation date "
                 "2024-01-15 (its spot date 2024-01-17)"),
                # a model built on the evaluation date it then had, calibrated after it moved
                (0, "model = s.core_BK1FModel('BKE', curve, a, v)\n"
                    "ql.Settings.instance().evaluationDate = REF + 200\n",
                 "BKE's curve is dated 2024-01-15 and helper 1 runs its volatility from the evaluation date "
                 "2024-08-02 (its spot date 2024-08-06)"),
            ]],
          # a model fitting a curve discounts the helpers' payments on it: the helpers' discount curve, or another
          # object giving the same discount factors; a forwarding curve apart from it is priced as its basis.
          # Vasicek's and CIR's own curves follow their parameters and discount on no helper's curve.
          *[("ModelCalibrator.calibrate_model", relation,
             "def shifted(by):\n"
             "    return ql.ZeroCurve([REF + ql.Period(n, ql.Years) for n in (0, 1, 3, 10)], [r + by for r in "
             "(0.02, 0.02, 0.035, 0.05)], ql.Actual365Fixed())\n"
             "discount = ql.YieldTermStructureHandle(shifted(0.0))\n"
             "helpers = [ql.SwaptionHelper(ql.Period(e, ql.Years), ql.Period(5 - e, ql.Years), "
             "ql.QuoteHandle(ql.SimpleQuote(0.2)), ql.Euribor6M(ql.YieldTermStructureHandle(shifted(0.003))), "
             "ql.Period(1, ql.Years), ql.Thirty360(ql.Thirty360.BondBasis), ql.Actual360(), discount) "
             "for e in (1, 2, 3)]\n" + code, kind, text)
            for relation, code, kind, text in [
                ("the model's curve discounts as the helpers' discount curve",
                 "s.core_ModelCalibrator().calibrate_model(s.core_HullWhite1FModel('HWD', shifted(0.003), a, v), "
                 "helpers, ql.LevenbergMarquardt(), ql.EndCriteria(400, 100, 1e-8, 1e-8, 1e-8))",
                 "RuntimeError", "HWD's curve discounts 2025-01-17 by 0.9770372754 and helper 1's discount curve by "
                                 "0.9799969523: a model fitting a curve is calibrated to helpers discounting on it"),
                # a tree discounts the swap's value at the exercise back to today
                ("the model's curve discounts as the helpers' discount curve at the exercise too",
                 "exercises = [h.swaption().exercise().dates()[0] for h in helpers]\n"
                 "dates = sorted({REF + ql.Period(m, ql.Months) for m in range(121)} | set(exercises) | {d for h in "
                 "helpers for leg in (h.underlyingSwap().fixedLeg(), h.underlyingSwap().floatingLeg()) for c in leg "
                 "for d in (ql.as_coupon(c).accrualStartDate(), c.date())})\n"
                 "off = ql.DiscountCurve(dates, [discount.discount(d) * (1.0001 if d == exercises[0] else 1.0) "
                 "for d in dates], ql.Actual365Fixed())\n"
                 "s.core_ModelCalibrator().calibrate_model(s.core_BK1FModel('BKX', off, a, v), helpers, "
                 "ql.LevenbergMarquardt(), ql.EndCriteria(400, 100, 1e-8, 1e-8, 1e-8))",
                 "RuntimeError", "BKX's curve discounts 2025-01-15 by 0.9802429798 and helper 1's discount curve by "
                                 "0.9801449653: a model fitting a curve is calibrated to helpers discounting on it"),
                ("another object holding the helpers' discount curve is that curve",
                 "len(s.core_ModelCalibrator().calibrate_model(s.core_HullWhite1FModel('HWD', shifted(0.0), a, v), "
                 "helpers, ql.LevenbergMarquardt(), ql.EndCriteria(400, 100, 1e-8, 1e-8, 1e-8)))",
                 "ok", "2"),
                ("a model's own curve is its parameters'",
                 "len(s.core_ModelCalibrator().calibrate_model(s.core_Vasicek1FModel('VD', 0.03, 0.1, 0.04, 0.01), "
                 "helpers, ql.LevenbergMarquardt(), ql.EndCriteria(400, 100, 1e-8, 1e-8, 1e-8), ql.NoConstraint(), "
                 "[], [True, False, False, False]))",
                 "ok", "4"),
            ]],
          # the calibrator's engines price swaptions: QuantLib's cap helper met them with "wrong argument type"
          ("ModelCalibrator.calibrate_model", "the helpers are swaption helpers",
           "helpers = [ql.CapHelper(ql.Period(n, ql.Years), ql.QuoteHandle(ql.SimpleQuote(0.2)), "
           "ql.Euribor6M(ql.YieldTermStructureHandle(flat)), ql.Semiannual, ql.Actual360(), False, "
           "ql.YieldTermStructureHandle(flat)) for n in (2, 3)]\n"
           "s.core_ModelCalibrator().calibrate_model(s.core_HullWhite1FModel('HWK', flat, a, v), helpers, "
           "ql.LevenbergMarquardt(), ql.EndCriteria(400, 100, 1e-8, 1e-8, 1e-8))",
           "RuntimeError", "helper 1 is a cap helper: HWK is calibrated to swaptions only"),
          # a helper read after the calibration, once the evaluation date moved: a model whose curve keeps its date
          # (fitted to a curve of a fixed date) no longer agrees with the helper's volatility; Vasicek's and CIR's
          # own curves move with the evaluation date, and a helper's curve of a fixed date no longer agrees with it
          *[("ModelCalibrator: a helper's model value after the evaluation date moved", relation,
             "market = %s\n" % market +
             "helpers = [ql.SwaptionHelper(ql.Period(e, ql.Years), ql.Period(5 - e, ql.Years), "
             "ql.QuoteHandle(ql.SimpleQuote(0.2)), ql.Euribor6M(ql.YieldTermStructureHandle(market)), "
             "ql.Period(1, ql.Years), ql.Thirty360(ql.Thirty360.BondBasis), ql.Actual360(), "
             "ql.YieldTermStructureHandle(market)) for e in (1, 2, 3)]\n" + model +
             "s.core_ModelCalibrator().calibrate_model(model, helpers, ql.LevenbergMarquardt(), "
             "ql.EndCriteria(400, 100, 1e-8, 1e-8, 1e-8), ql.NoConstraint(), [], fixed)\n"
             "ql.Settings.instance().evaluationDate = REF + ql.Period(1, ql.Months)\n"
             "helpers[0].modelValue() > 0.0", kind, text)
            for market, model, relation, kind, text in [
                ("zero(REF)", "model, fixed = s.core_HullWhite1FModel('HWM', market, a, v), []\n",
                 "the model's curve is dated at the evaluation date or its spot date when read", "RuntimeError",
                 "HWM's curve is dated 2024-01-15 and the swaption exercised on 2025-01-15 runs its volatility "
                 "from the evaluation date 2024-02-15 (its spot date 2024-02-19): a calibrated model's curve must "
                 "be dated at the evaluation date or the helpers' spot date"),
                ("zero(REF)", VASICEK,
                 "the helpers' curves are dated at the model's curve's date when read", "RuntimeError",
                 "the swaption exercised on 2025-01-15 reads a discount curve dated 2024-01-15 and VM its curve dated "
                 "2024-02-15: a helper's curves must be dated as the model's"),
                ("moving(0)", VASICEK,
                 "the model's and the helpers' curves moved together: priced from the new date", "ok", "True"),
            ]],
      ]],
    # a curve is read within its range unless it allows extrapolation, as QuantLib reads it, and at positive discount
    # factors: a grid past a curve's end, or a read past it, is refused naming the reader, the curve and both dates;
    # the same curve allowing extrapolation is read as QuantLib reads it (the run equals one on a curve holding that
    # reading as nodes, to the rounding of forward rates read by differences, 1e-9); a bond position reads its curve
    # to its maturity, not the grid's end
    *[(place, "the curve reaches the grid's last date, or allows extrapolation", REACH + code, kind, text)
      for kind_, role in CURVE_ROLES
      for place, code, kind, text in [
          ("ScenarioGenerator2: %s's %s" % (kind_, role),
           "generator_of([reading(%r, %r, %s)], grid, '.r')" % (kind_, role,
                                                               "volatility()" if role == "volatility" else "short()"),
           "RuntimeError", "M reads M's " + role + PAST_CURVE),
          ("ProcessValue.analyticPath: %s's %s" % (kind_, role),
           "reading(%r, %r, %s).analyticPath(grid)" % (kind_, role,
                                                     "volatility()" if role == "volatility" else "short()"),
           "RuntimeError", "M reads M's " + role + PAST_CURVE),
          ("ScenarioGenerator2.generate: %s's %s allowing extrapolation" % (kind_, role),
           ("v = volatility(True)\nnp.allclose(ran([reading(%r, %r, v)], grid, '.x'), "
            "ran([reading(%r, %r, volatility_past(v))], grid, '.y'), rtol=1e-9, atol=1e-12)"
            if role == "volatility" else
            "c = short(True)\nnp.allclose(ran([reading(%r, %r, c)], grid, '.x'), "
            "ran([reading(%r, %r, read_past(c))], grid, '.y'), rtol=1e-9, atol=1e-12)") % (kind_, role, kind_, role),
           "ok", "True"),
          *([] if role == "volatility" else [
              ("ScenarioGenerator2: %s's %s" % (kind_, role), "generator_of([reading(%r, %r, negative)], grid, '.n')"
               % (kind_, role), "RuntimeError", "M reads M's " + role + NOT_POSITIVE % ("2025-01-15 (1.0001 years)",
                                                                                       "-9542.14"))]),
      ]],
    *[(place, "the model's curve reaches the grid's last date, or allows extrapolation", REACH + code, kind, text)
      for calc, built_on in ON_RATES.items() for kind_ in ("HullWhite1FModel", "GTwoExtModel")
      for place, code, kind, text in [
          ("ProcessValue.analyticPath: %s on %s" % (calc, kind_),
           "m = built(%r, short())\n%s.analyticPath(grid)" % (kind_, built_on), "RuntimeError",
           "R reads M's fitting curve" + PAST_CURVE),
          ("ProcessValue.analyticPath: %s on %s, the curve allowing extrapolation" % (calc, kind_),
           "c = short(True)\nm = built(%r, c)\nx = %s.analyticPath(grid)\nm = built(%r, read_past(c, 10))\n"
           "np.allclose(x, %s.analyticPath(grid), rtol=1e-9, atol=1e-12)" % (kind_, built_on, kind_, built_on),
           "ok", "True"),
      ]],
    # positive on the grid, negative past 5.26 years: the bonds a rate reads at a node plus its tenor
    *[("ScenarioGenerator2: %s on %s" % (calc, kind_), "the model's curve has positive discount factors where the "
       "calculation reads it", REACH + "m = built(%r, ql.FlatForward(REF, -0.19, ql.Actual365Fixed(), ql.Simple))\n"
       "s.core_ScenarioGenerator2([m], [%s], [[1.0]], grid, s.core_Rsg(20, (len(grid) - 1) * %d, 3, 0, False, 'pseudo', "
       "'mersennetwister', 'invnormal'), FILE + '.t', False, '', '{}').generate()" % (kind_, built_on, factors),
       "RuntimeError", "a discount factor must be positive and finite")
      for calc, built_on in ON_RATES.items() if calc not in ("DiscountFactorCalc", "LinearOperWrapperCalc")
      for kind_, factors in (("HullWhite1FModel", 1), ("GTwoExtModel", 2))],
    # a grid's times are Actual/Actual (ISDA) years, a curve's its own day counter's: the same last date may fall past
    ("ProcessValue.analyticPath: a curve ending on the grid's last date, past it on its own day counter",
     "the curve reaches the grid's last time, or allows extrapolation",
     REACH + "c = ql.DiscountCurve([REF, END], [1.0, 0.9], ql.Thirty360(ql.Thirty360.BondBasis))\n"
             "s.core_GBMModel('M', 100.0, c, c, ql.BlackConstantVol(REF, cal, 0.2, ql.Actual365Fixed())).analyticPath("
             "s.core_TimeDateGrid_Dates(REF, [REF + ql.Period(n, ql.Years) for n in range(1, 6)]))",
     "RuntimeError", "M reads M's risk-free curve to the grid's last date 2029-01-15 (5.0001 years), past the curve's "
                     "last date 2029-01-15 (5 years), and the curve does not allow extrapolation (a curve is read by "
                     "the grid's times, which its own day counter puts past its end)"),
    ("ProcessValue.analyticPath: a grid without dates", "the curve reaches the grid's last time, or allows "
     "extrapolation", REACH + "built('HullWhite1FModel', short()).analyticPath(ql.TimeGrid(5.0, 10))", "RuntimeError",
     "M reads M's fitting curve to the grid's last time 5 years, past the curve's last date 2027-01-15 (3.00274 "
     "years), and the curve does not allow extrapolation"),
    *[(place, "the curve reaches what the calculation reads, or allows extrapolation", REACH + code, kind, text)
      for place, code, kind, text in [
          *[("ScenarioGenerator2: YieldCurveValueCalc, " + output,
             "with_calcs([s.core_YieldCurveValueCalc('YC', short(), %r, ql.Continuous)])" % output,
             "RuntimeError", "YC reads YC's curve" + PAST_CURVE) for output in ("discount", "spot", "forward_1y")],
          *[("YieldCurveValueCalc.analyticPath: %s allowing extrapolation" % output,
             "c = short(True)\n"
             "np.allclose(s.core_YieldCurveValueCalc('YC', c, %r, ql.Continuous).analyticPath(grid), [%s for t in "
             "grid.times()], rtol=1e-15, atol=0)" % (output, read), "ok", "True")
            for output, read in [("discount", "c.discount(t, True)"),
                                 ("spot", "c.zeroRate(t, ql.Continuous, ql.Annual, True).rate()"),
                                 ("forward_1y", "c.forwardRate(t, t + 1.0, ql.Continuous, ql.Annual, True).rate()")]],
          ("YieldCurveValueCalc.analyticPath: a forward's tenor past the curve",
           "c = ql.DiscountCurve([REF, REF + ql.Period(66, ql.Months)], [1.0, 0.85], ql.Actual365Fixed())\n"
           "s.core_YieldCurveValueCalc('YC', c, 'forward_1y', ql.Continuous).analyticPath(grid)",
           "RuntimeError", "YC reads YC's curve to 6 years, the grid's last node and the forward's tenor, past "
                           "the curve's last date 2029-07-15 (5.50137 years), and the curve does not allow "
                           "extrapolation"),
          ("ScenarioGenerator2: YieldCurveValueCalc on discount factors below 0",
           "with_calcs([s.core_YieldCurveValueCalc('YC', negative, 'discount', ql.Continuous)])",
           "RuntimeError", "YC reads YC's curve" + NOT_POSITIVE % ("2025-01-15 (1.0001 years)", "-9542.14")),
          ("FixedRateCMBondPositionCalc.analyticPath: the maturity past the curve",
           "s.core_FixedRateCMBondPositionCalc('BOND', hw, 100.0, 0.03, ql.Period(1, ql.Years), ql.Period(10, "
           "ql.Years), read_past(short(True))).analyticPath(grid)",
           "RuntimeError", "BOND reads BOND's discount curve to its maturity, 10 years, past the curve's last date "
                           "2030-01-15 (6.00548 years), and the curve does not allow extrapolation"),
          ("ScenarioGenerator2.generate: FixedRateCMBondPositionCalc, the maturity past the curve",
           "with_calcs([s.core_FixedRateCMBondPositionCalc('BOND', hw, 100.0, 0.03, ql.Period(1, ql.Years), "
           "ql.Period(10, ql.Years), read_past(short(True)))]).generate()",
           "RuntimeError", "BOND reads BOND's discount curve to its maturity, 10 years, past the curve's last date"),
          # the grid runs past the curve, the bond's payments do not
          ("FixedRateCMBondPositionCalc.analyticPath: a bond within the curve on a longer grid",
           "c = short()\n"
           "np.isclose(s.core_FixedRateCMBondPositionCalc('BOND', hw, 100.0, 0.03, ql.Period(1, ql.Years), "
           "ql.Period(2, ql.Years), c).analyticPath(grid)[0], 3.0 * c.discount(1.0) + 103.0 * c.discount(2.0), "
           "rtol=1e-14, atol=0)", "ok", "True"),
          ("FixedRateCMBondPositionCalc.analyticPath: the curve allowing extrapolation",
           "c = short(True)\n"
           "np.isclose(s.core_FixedRateCMBondPositionCalc('BOND', hw, 100.0, 0.03, ql.Period(1, ql.Years), "
           "ql.Period(10, ql.Years), c).analyticPath(grid)[0], sum(3.0 * c.discount(j, True) for j in range(1, 10)) "
           "+ 103.0 * c.discount(10.0, True), rtol=1e-14, atol=0)", "ok", "True"),
          ("FixedRateCMBondPositionCalc.analyticPath: discount factors below 0",
           "s.core_FixedRateCMBondPositionCalc('BOND', hw, 100.0, 0.03, ql.Period(1, ql.Years), ql.Period(2, "
           "ql.Years), negative).analyticPath(grid)",
           "RuntimeError", "BOND reads BOND's discount curve" + NOT_POSITIVE % ("1 years", "inf")),
      ]],
    # a model function reads the model's curve at the times it is given: within its range unless it allows
    # extrapolation (then as QuantLib's Hull-White reads it), at positive discount factors
    *[("ProcessModel." + call.split("(")[0] + ": " + kind_, "the curve reaches the call's last time, or allows "
       "extrapolation", REACH + "m = built(%r, short())\nm.%s" % (kind_, call), "RuntimeError",
       "M's %s reads M's fitting curve to %s years, past the curve's last date 2027-01-15 (3.00274 years), and the "
       "curve does not allow extrapolation" % (call, last))
      for kind_, call, last in [("HullWhite1FModel", "model_discount(4)", 4),
                                ("HullWhite1FModel", "model_discountBond(1, 4, 0.03)", 4),
                                ("HullWhite1FModel", "model_spot(1, 3, 0.03)", 4),
                                ("HullWhite1FModel", "model_forward(1, 1, 2, 0.03)", 4),
                                ("BK1FModel", "model_discount(8)", 8)]],
    *[("ProcessModel." + call.split("(")[0] + ": HullWhite1FModel", "the curve allowing extrapolation",
       REACH + "c = short(True)\nm = built('HullWhite1FModel', c)\n"
               "q = ql.HullWhite(ql.YieldTermStructureHandle(c), 0.1, 0.01)\n"
               "np.isclose(m.%s, %s, rtol=1e-13, atol=0)" % (call, reference), "ok", "True")
      for call, reference in [("model_discount(4)", "c.discount(4.0, True)"),
                              ("model_discountBond(1, 4, 0.03)", "q.discountBond(1.0, 4.0, 0.03)"),
                              ("model_spot(1, 3, 0.03)", "-np.log(q.discountBond(1.0, 4.0, 0.03)) / 3.0"),
                              ("model_forward(1, 1, 2, 0.03)", "np.log(q.discountBond(1.0, 2.0, 0.03) / "
                                                               "q.discountBond(1.0, 4.0, 0.03)) / 2.0")]],
    *[("ProcessModel.model_discount: " + kind_, "discount factors below 0",
       REACH + "built(%r, negative).model_discount(2)" % kind_, "RuntimeError",
       "M's model_discount(2) reads M's fitting curve" + NOT_POSITIVE % ("2 years", "-1"))
      for kind_ in ("HullWhite1FModel", "BK1FModel")],
    # a calibration reads the model's curve at the helpers' payments
    *[("ModelCalibrator.calibrate_model: " + kind_, relation,
       REACH + "market = read_past(short(True))\n"
               "helpers = [ql.SwaptionHelper(ql.Period(e, ql.Years), ql.Period(5 - e, ql.Years), "
               "ql.QuoteHandle(ql.SimpleQuote(0.2)), ql.Euribor6M(ql.YieldTermStructureHandle(market)), "
               "ql.Period(1, ql.Years), ql.Thirty360(ql.Thirty360.BondBasis), ql.Actual360(), "
               "ql.YieldTermStructureHandle(market)) for e in (1, 2, 3)]\n"
               "len(s.core_ModelCalibrator().calibrate_model(built(%r, short(%s)), helpers, ql.LevenbergMarquardt(), "
               "ql.EndCriteria(400, 100, 1e-8, 1e-8, 1e-8)))" % (kind_, extrapolate), kind, text)
      for kind_ in ("HullWhite1FModel", "BK1FModel")
      for relation, extrapolate, kind, text in [
          ("the model's curve reaches the helpers' payments", False, "RuntimeError",
           "M's helper 1 reads M's curve to 2027-01-18 (3.01096 years), past the curve's last date 2027-01-15 (3.00274 "
           "years), and the curve does not allow extrapolation"),
          ("the model's curve allowing extrapolation is read past its end", True, "ok", "2")]],
    # a source's sign: a logarithm, a return or a divisor takes only a column known to stay above zero (an equity,
    # a discount factor or bond, a positive combination of them), and refuses a short rate by name
    *[(place, "the source stays above zero", code, "RuntimeError",
       "%s needs values above zero: HW (HullWhite1F) is not known to stay above zero" % text)
      for place, code, text in [
          *[("ReturnWrapperCalc: " + kind, "s.core_ReturnWrapperCalc('R', hw, '%s')" % kind, "R (%s)" % kind)
            for kind in ("return", "logreturn", "cumreturn", "cumlogreturn")],
          ("UnaryFunctionWrapperCalc: log", "s.core_UnaryFunctionWrapperCalc('L', hw, 'log')", "L (log)"),
          ("DivisionOperCalc: the divisor", "s.core_DivisionOperCalc(eq, hw)", "EQ/HW (division)"),
          ("DivisionConstReverseOperCalc", "s.core_DivisionConstReverseOperCalc(1.0, hw)", "1.000000/HW (division)"),
      ]],
    ("ReturnWrapperCalc over a product with a difference", "the source stays above zero",
     "s.core_ReturnWrapperCalc('R', s.core_MultiplicationOperCalc(eq, s.core_SubtractionConstOperCalc(eq, 1.0)), "
     "'return')", "RuntimeError", "R (return) needs values above zero: EQ*EQ-1.000000 (GBMCONST, GBMCONST) is not "
                                  "known to stay above zero"),
    *[(place, "the source stays above zero", code, "ok", "61")
      for place, code in [
          ("ReturnWrapperCalc over an equity", "len(s.core_ReturnWrapperCalc('R', eq, 'logreturn').analyticPath(grid))"),
          ("DivisionOperCalc over a discount factor", "len(s.core_DivisionOperCalc(eq, s.core_DiscountFactorCalc("
           "'D', hw)).analyticPath(grid))"),
      ]],
    ("ScenarioGenerator2.generate: a column of an expression", "every value written is finite",
     "g = s.core_ScenarioGenerator2([hw], [s.core_MathExprFunctionWrapperCalc('LOGHW', [hw], 'log(x1)')], [[1.0]], "
     "grid, s.core_Rsg(200, len(grid) - 1, 1, 0, False, 'pseudo', 'mersennetwister', 'invnormal'), FILE + '.nan', "
     "False, '', '{}')\n"
     "g.generate()", "RuntimeError", "LOGHW is NaN at scenario "),
    # a payoff or coupon takes the file's columns: what it hands back is finite, or refused naming it and the read
    ("PayoffMC.calculate_path: a quotient by the file's columns", "every value handed back is finite",
     "s.core_DivisionPayoffMC(%s, s.core_SubtractionPayoffMC(%s, %s)).calculate_path(3, 12, reader)" % (EQ, EQ, EQ),
     "RuntimeError", "is inf at scenario 3, read at node 12 (2025-01-15): a result holds finite numbers only"),
    ("MCLegEngine.legAmounts: a coupon's quotient by the file's columns", "every value handed back is finite",
     leg_amounts("s.core_ReturnCouponMC(REF + 400, 100.0, REF + 365, s.core_DivisionPayoffMC(%s, "
                 "s.core_SubtractionPayoffMC(%s, %s)), cal, ql.Actual365Fixed())" % (EQ, EQ, EQ)), "RuntimeError",
     "the amount of the return coupon paying on 2025-02-18 is inf at scenario 0, valued on 2024-01-15"),
    # a product already running: its past read from history once, its future from the file, on a file that starts at
    # the evaluation date and on one that starts before it; a missing past value refused by name
    *[("running product: " + family, "valued at e on " + where, running(e) + code, "ok", "True")
      for family, code in RUNNING_FAMILIES.items() for where, e in RUNNING_DATES.items()],
    *[("running product: " + family, "a missing %s value before e on %s" % (name, where),
       running(e, "[((%r, ql.Date(%d, %d, %d)), None)]" % (name, day(e).dayOfMonth(), day(e).month(), day(e).year()))
       + RUNNING_FAMILIES[family], "RuntimeError", "Missing %s fixing for %s" % (name, day(e).ISO()))
      for family, name, day in RUNNING_MISSING for where, e in RUNNING_DATES.items()],
    # on the evaluation date, the history's fixing where it holds that day: each family with e's fixings stored
    *[("running product: " + family, "valued at e on %s, e's fixings in the history" % where,
       running(e, today=True) + code, "ok", "True")
      for family, code in RUNNING_FAMILIES.items() for where, e in RUNNING_DATES.items()],
    *[("running product: a day the calendar does not publish", "%s, history on business days" % where,
       running(e, today=True, published="cal") + NON_BUSINESS, "ok", "True")
      for where, e in NON_BUSINESS_DATES.items()],
    # what history cannot give, refused naming what was given
    ("running product: a window stepped on NullCalendar", "a history of business days lacks its Saturday start",
     running(ql.Date(3, 2, 2025), published="cal")
     + "holds([simple(PAY, PAY, s.core_AverageBetweenDatesPayoffMC(EQ_, ql.Date(1, 2, 2025) - 7, PAY))], [0.0])",
     "RuntimeError", "Missing EQ fixing for 2025-01-25; EQ.average(start, end) steps its days on the business days of "
                     "the calendar it is valued with (Null), and 2025-01-25 is one of them"),
    ("running product: a NaN fixing", "read by a coupon from the history",
     running(ql.Date(3, 2, 2025), "[(('EQ', ql.Date(2, 1, 2025)), float('nan'))]")
     + "holds([simple(PAY, ql.Date(2, 1, 2025), EQ_)], [0.0])", "RuntimeError",
     "the simple coupon paying on 2025-08-22, read from the history: the EQ fixing for 2025-01-02 in the history is "
     "nan"),
    *[("running product: a history value given to a window", "none of its days before e",
       running(ql.Date(3, 2, 2025)) + "holds([simple(PAY, PAY, s.core_%sBetweenDatesPayoffMC(EQ_, e, PAY, 161.74))], "
                                      "[0.0])" % kind,
       "RuntimeError", "EQ.%s(start, end) is given the history value 161.74, but none of its days, from 2025-02-03, "
                       "is history on the evaluation date 2025-02-03" % kind.lower())
      for kind in ("Minimum", "Maximum", "Average")],
]


def test_every_combination_holds_or_is_refused_by_name():
    cases = [("ql.Settings.instance().evaluationDate = REF\n" + code, kind, text)
             for _, _, code, kind, text in COMBINATIONS]
    assert unexpected_outcomes(cases, SETUP, timeout=600) == []


def test_a_read_off_the_file_is_refused_alike_by_every_entry_point():
    """The reader, payoffs, conditions, windows, dated lists, coupons and the leg engine refuse the same date with
    the same type and the same words: `except IndexError` around any of them catches it."""
    past, before = "{} is past the grid's last date (2029-01-15)", "{} is before the grid's first date (2024-01-15)"
    cases = [(code.format("END + 1"), "date 2029-01-16") for code in {**DATED_READS, **OWN_DATES}.values()]
    cases.append((EVALUATION.format("END + 1"), "evaluation date 2029-01-16"))
    # from an evaluation date before the file: what it observes on or after that date
    early = "ql.Settings.instance().evaluationDate = REF - 30\n"
    cases += [(early + code.format("REF - 1"), "date 2024-01-14")
              for code in [*DATED_READS.values(), OWN_DATES["dated list"], OWN_DATES["dates condition"]]]
    cases.append((EVALUATION.format("REF - 1"), "evaluation date 2024-01-14"))
    results = outcomes(["ql.Settings.instance().evaluationDate = REF\n" + code for code, _ in cases], SETUP,
                       timeout=600)
    expected = [("IndexError", (past if "2029" in what else before).format(what)) for _, what in cases]
    assert results == expected
