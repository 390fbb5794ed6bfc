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
    # roles of columns

    # the file's span

    # dated payoffs and conditions read before their dates, windows inside one grid step

    # the draws' law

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
      ]],
]


def test_every_combination_holds_or_is_refused_by_name():
    cases = [("ql.Settings.instance().evaluationDate = REF\n" + code, kind, text)
             for _, _, code, kind, text in COMBINATIONS]
    assert unexpected_outcomes(cases, SETUP, timeout=600) == []
