"""A generated scenario file and a NumPy view of its columns, for the coupon tests; and the reads of a product already
running, its past from a history stored in QuantLib's index manager."""
import math

import numpy as np
import QuantLib as ql
import selvarant as s

REF = ql.Date(15, ql.January, 2024)
ISDA = ql.ActualActual(ql.ActualActual.ISDA)
SCENARIOS = 30


def generate(path, start=REF):
    """Hull-White discounting, an equity and the path's discount factor; monthly for two years from start."""
    ql.Settings.instance().evaluationDate = start
    grid = s.core_TimeDateGrid_Equal(start, 2, 12)
    curve = ql.FlatForward(start, 0.03, ql.Actual365Fixed(), ql.Continuous)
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


# each column's history, one value a calendar day, each day its own: (level, swing)
LEVELS = {"EQ": (100.0, 10.0), "HW": (0.04, 0.02), "EUR6M": (0.035, 0.02)}


def stored(e, first, changes=(), names=("EQ", "HW"), today=False, calendar=ql.NullCalendar()):
    """Stores and gives the history, name -> {date: value}: a value of each column named on every business day of the
    calendar from first to the day before e (to e itself, today); changes ((name, date), value) set single values, or
    remove them for None."""
    days = [first + k for k in range(e + today - first) if calendar.isBusinessDay(first + k)]
    history = {}
    for name in names:
        level, swing = LEVELS[name]
        history[name] = {day: level + swing * math.sin(0.9 * day.serialNumber() + len(name)) for day in days}
    for (name, day), value in changes:
        if value is None:
            del history[name][day]
        else:
            history[name][day] = value
    for name, values in history.items():
        ql.IndexManager.instance().setHistory(name, ql.RealTimeSeries(list(values), list(values.values())))
    return history


class Reference:
    """What a product running at the evaluation date e reads, by hand: before e the history, on e the history where
    it holds that day, otherwise the file; a day the calendar does not publish, which the history does not hold,
    reads the business day before it"""

    def __init__(self, paths, e, history, calendar=ql.NullCalendar()):
        self.paths, self.e, self.history, self.calendar = paths, e, history, calendar
        self.n = len(paths.data)

    def held(self, name, date):
        return date < self.e or date in self.history[name]

    def past(self, name, date):
        values = self.history[name]
        return values[date] if date in values else values[self.calendar.adjust(date, ql.Preceding)]

    def split(self, name, day=None):
        """the first day the file gives: e, or the day after it where e's (or the day it reads) is history"""
        return self.e + 1 if self.held(name, self.e if day is None else day) else self.e

    def __call__(self, name, date):
        """the value fixed on a date, per scenario"""
        if self.held(name, date):
            return np.full(self.n, self.past(name, date))
        return self.paths.at(name.lower(), date)

    def accrual(self, name, start, end, calendar):
        """the mean of a column over an accrual period: its days before e (and e's, where the history holds the day it
        reads) from history, each read on its preceding business day, for their share of the period's days; for the
        rest the nodes from the start's nearest to the end's nearest, none before that split"""
        split = self.split(name, calendar.adjust(self.e, ql.Preceding))
        days = [start + k for k in range(min(end, split) - start)]
        past = np.mean([self.history[name][calendar.adjust(x, ql.Preceding)] for x in days]) if days else 0.0
        share = (min(max(start, split), end) - start) / (end - start)
        if share == 1.0:
            return np.full(self.n, past)
        first = max(self.paths.node(start), int(np.searchsorted(self.paths.serials, split.serialNumber())))
        future = self.paths.nodes(name.lower(), first, self.paths.node(end)).mean(axis=1)
        return share * past + (1.0 - share) * future

    def window(self, name, start, end):
        """the observations of a window read at its end: its start, each business day of the calendar after it and its
        end, those history holds from history, then the first of the others, the nodes strictly between its nearest node
        and the end's nearest node, and the end"""
        days = [start]
        while self.calendar.advance(days[-1], 1, ql.Days) <= end:
            days.append(self.calendar.advance(days[-1], 1, ql.Days))
        days += [] if days[-1] == end else [end]
        past = [x for x in days if self.held(name, x)]
        values = [np.full(self.n, self.past(name, x)) for x in past]
        if end < self.e or past[-1:] == [end]:
            return values
        first = min([x for x in days if x not in past] + [end])
        column = self.paths.column[name.lower()]
        inside = [self.paths.data[:, column, k] for k in range(self.paths.node(first) + 1, self.paths.node(end))]
        start_on_path = [] if first == end else [self.paths.at(name.lower(), first)]
        return values + start_on_path + inside + [self.paths.at(name.lower(), end)]
