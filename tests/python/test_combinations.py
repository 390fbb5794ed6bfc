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

    # the curve's origin
]


def test_every_combination_holds_or_is_refused_by_name():
    cases = [("ql.Settings.instance().evaluationDate = REF\n" + code, kind, text)
             for _, _, code, kind, text in COMBINATIONS]
    assert unexpected_outcomes(cases, SETUP, timeout=600) == []
