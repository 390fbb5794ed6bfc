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

    # the curve's origin
]


def test_every_combination_holds_or_is_refused_by_name():
    cases = [("ql.Settings.instance().evaluationDate = REF\n" + code, kind, text)
             for _, _, code, kind, text in COMBINATIONS]
    assert unexpected_outcomes(cases, SETUP, timeout=600) == []
