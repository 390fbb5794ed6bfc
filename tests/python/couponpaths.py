"""A generated scenario file and a NumPy view of its columns, for the coupon tests."""
import numpy as np
import QuantLib as ql
import selvarant as s

REF = ql.Date(15, ql.January, 2024)
ISDA = ql.ActualActual(ql.ActualActual.ISDA)
SCENARIOS = 30


def generate(path):
    """Hull-White discounting, an equity and the path's discount factor; monthly for two years."""
    ql.Settings.instance().evaluationDate = REF
    grid = s.core_TimeDateGrid_Equal(REF, 2, 12)
    curve = ql.FlatForward(REF, 0.03, ql.Actual365Fixed(), ql.Continuous)
    hw = s.core_HullWhite1FModel("HW", curve, ql.ConstantParameter(0.1, ql.NoConstraint()),
                                 ql.ConstantParameter(0.01, ql.NoConstraint()))
    eq = s.core_GBMConstModel("EQ", 100.0, 0.03, 0.01, 0.25)
    df = s.core_DiscountFactorCalc("DF", hw)
    rsg = s.core_Rsg(SCENARIOS, (len(grid) - 1) * 2, 11, 0, False, "pseudo", "mersennetwister", "invnormal")
    s.core_ScenarioGenerator2([hw, eq], [df], [[1.0, 0.3], [0.3, 1.0]], grid, rsg, str(path), False,
                              "coupons", "{}").generate()
    return s.core_ScenarioResult(str(path))


class Paths:
    """Every scenario of the file read back, with the placements of the payoff language done in NumPy."""

    def __init__(self, reader):
        self.reader = reader
        grid = reader.timeGrid()
        self.times = np.array(grid.times())
        self.serials = np.array([d.serialNumber() for d in grid.dates()])
        self.first, self.last = grid.dates()[0], grid.dates()[-1]
        self.years = np.array([ISDA.yearFraction(self.first, d) for d in grid.dates()])
        self.data = np.array([reader.multiPath(k) for k in range(reader.simulNum())])
        self.column = {row[1].lower(): int(row[0]) for row in reader.genInfo()}

    def time(self, date):
        """a date on the grid's times: a node's date at its node's time, between two node dates linear in their
        Actual/Actual (ISDA) years; before the first date its years to it, after the last the years past it added
        to the last node's time"""
        years = ISDA.yearFraction(self.first, date)
        if years < 0:
            return years
        if date > self.last:
            return self.times[-1] + ISDA.yearFraction(self.last, date)
        return float(np.interp(years, self.years, self.times))

    def at(self, name, date):
        """per scenario: the column linear in Actual/Actual (ISDA) years between node dates, the end nodes beyond
        the grid"""
        t, col = self.time(date), self.column[name]
        return np.array([np.interp(t, self.times, row[col]) for row in self.data])

    def node(self, date):
        """the node of the nearest date, ties to the earlier"""
        distance = np.abs(self.serials - date.serialNumber())
        return int(np.argmin(distance))

    def nodes(self, name, first, last):
        return self.data[:, self.column[name], first:last + 1]

    def factor(self, date):
        """the path's discount factor at a date: carried from the last node strictly before it"""
        t = self.time(date)
        i = max(int(np.searchsorted(self.times, t, side="left")) - 1, 0)
        rate, df = self.data[:, self.column["hw"], i], self.data[:, self.column["df"], i]
        return np.exp(-rate * (t - self.times[i])) * df

    def discount(self, valuation, date):
        return self.factor(date) / self.factor(valuation)
