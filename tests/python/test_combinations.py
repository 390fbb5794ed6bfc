"""Objects that are each valid but taken together: wherever one object takes another's column, date, random
generator or curve, the relation it needs (the column's role, the file's span, the draws' law, the curve's origin)
holds or is refused by name. One row per place, each run in a child process, so that a crash or a hang fails the
row instead of the run."""
import pytest

from isolated import unexpected_outcomes

# A five-year monthly file from 2024-01-15 to 2029-01-15 with a Hull-White short rate (HW), its discount factor (DF),
# a six-month Libor on it (EUR6M) and an equity (EQ); QuantLib's evaluation date is the file's first node. The rows
# read `reader`, `grid`, `REF` (its first node date), `END` (its last) and the models `hw` and `eq`.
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
"""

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

    # dated payoffs and conditions read before their dates, windows inside one grid step

    # the draws' law

    # the curve's origin
]


def test_every_combination_holds_or_is_refused_by_name():
    cases = [("ql.Settings.instance().evaluationDate = REF\n" + code, kind, text)
             for _, _, code, kind, text in COMBINATIONS]
    assert unexpected_outcomes(cases, SETUP, timeout=600) == []
