"""The README's example, run as written, and its auto-callable note valued by hand on the file it wrote; the notes
the README gives on grids, compilation, the file's hash and text, past fixings, a between-dates payoff's days and a
leg's until date."""
import os
import re

import numpy as np
import pytest
import QuantLib as ql
import selvarant as s
from couponpaths import REF, Paths, generate

README = os.path.join(os.path.dirname(__file__), "..", "..", "README.md")


def example():
    with open(README) as f:
        text = f.read()
    section = text[text.index("## Example"):]
    return re.search(r"```python\n(.*?)```", section, re.S).group(1)


def test_the_readme_auto_callable_note_equals_a_hand_valuation(tmp_path, monkeypatch, capsys):
    monkeypatch.chdir(tmp_path)
    names = {}
    try:
        exec(compile(example(), "README.md", "exec"), names)
    finally:
        ql.Settings.instance().evaluationDate = ql.Date()
    values, dates, today = np.array(names["values"]), names["dates"], names["today"]
    assert float(capsys.readouterr().out) == pytest.approx(values.mean(), rel=1e-14)

    paths = Paths(s.core_ScenarioResult("scen.npz"))
    first, second = (paths.at("eq", d) >= 100.0 for d in dates[:2])
    discount = [paths.discount(today, d) for d in dates]
    # the first anniversary at or above 100 redeems; a note never called redeems on the third
    hand = 100.0 * np.select([first, second], discount[:2], discount[2])
    assert 0 < first.sum() and 0 < (~first & second).sum() and 0 < (~first & ~second).sum()
    np.testing.assert_allclose(values, hand, rtol=1e-12, atol=0)
    assert 0.8 < values.mean() / 100.0 < 1.0

    # a bare redemption inside the auto-callable coupons pays on every path still alive at their dates
    ql.Settings.instance().evaluationDate = today
    try:
        cal, bare = ql.TARGET(), s.core_ConstantPayoffMC(100.0)
        coupons = [s.core_AutoCallableCouponMC(d, names["call"], s.core_SimpleCouponMC(d, d, bare, cal))
                   for d in dates[:2]] + [s.core_SimpleCouponMC(dates[2], dates[2], bare, cal)]
        note = s.core_StructuredLegInfo(coupons, ql.EURCurrency())
        naive = np.array(s.core_MCLegEngine().legAmounts(paths.reader, note, "HW", "DF", dates[2]))
    finally:
        ql.Settings.instance().evaluationDate = ql.Date()
    alive = ~first
    np.testing.assert_allclose(naive, 100.0 * (discount[0] + alive * discount[1] + (alive & ~second) * discount[2]),
                               rtol=1e-12, atol=0)


def test_the_keyword_grids_take_month_and_day_as_the_readme_says():
    today = ql.Date(15, ql.January, 2024)
    grid = s.core_TimeDateGrid_Custom

    def dates(*args):
        return [d.ISO() for d in grid(today, 3, *args).dates()]

    assert dates("custom", 6, 30) == dates("custom") == ["2024-01-15", "2025-01-15", "2026-01-15", "2027-01-15"]
    assert dates("week", 6, 30) == dates("week")
    assert dates("month", 6, 20) == dates("month", 1, 20) and dates("month", 1, 20)[1:3] == ["2024-01-20", "2024-02-20"]
    assert dates("annual", 6, 30)[1] == "2024-06-30" and dates("annual", 1, 30)[1] == "2024-01-30"
    # up to one step past the horizon, 15 January 2027
    assert dates("annual")[-1] == "2028-01-01" and dates("annual", 6, 30)[-1] == "2027-06-30"


def test_the_readme_notes_on_a_generated_file_hold(tmp_path):
    reader = generate(tmp_path / "r.npz")
    paths = Paths(reader)
    # the hash code and the JSON text, where the README says they go
    assert reader.hashCode() == "coupons"
    with np.load(tmp_path / "r.npz") as npz:
        assert npz["input_json"]["contents"][0] == b"{}"
    ql.Settings.instance().evaluationDate = REF
    try:
        # a math expression is compiled when first evaluated
        payoff = s.core_MathExpressionPayoffMC("1 +* 2")
        with pytest.raises(RuntimeError, match="ERR007"):
            payoff.calculate_path(0, 1, reader)

        # a fixing before the grid: the history stored under the column's name
        cal, start, end = ql.TARGET(), ql.Date(16, ql.October, 2023), ql.Date(16, ql.April, 2024)
        fixing = cal.advance(start, -2, ql.Days)
        ql.IndexManager.instance().setHistory("EQ", ql.RealTimeSeries([fixing], [0.04]))
        coupon = s.core_FloatingRateCouponMC(end, 100.0, 2, s.core_IndexPayoffMC("EQ"), start, end, cal,
                                             ql.Actual360())
        amounts = s.core_MCLegEngine().legAmounts(reader, s.core_StructuredLegInfo([coupon], ql.EURCurrency()),
                                                  "HW", "DF", end)
        np.testing.assert_allclose(amounts, 100.0 * 0.04 * ql.Actual360().yearFraction(start, end)
                                   * paths.discount(REF, end), rtol=1e-12)

        # until: a coupon paid after it counts nothing
        dates = [REF + ql.Period(12, ql.Months), REF + ql.Period(20, ql.Months)]
        leg = s.core_StructuredLegInfo([s.core_SimpleCouponMC(d, d, s.core_ConstantPayoffMC(100.0), cal)
                                        for d in dates], ql.EURCurrency())
        np.testing.assert_allclose(s.core_MCLegEngine().legAmounts(reader, leg, "HW", "DF", dates[1] - 1),
                                   100.0 * paths.discount(REF, dates[0]), rtol=1e-12)
    finally:
        ql.IndexManager.instance().clearHistory("EQ")
        ql.Settings.instance().evaluationDate = ql.Date()


def window_by_hand(paths, history, calendar, start, end, node):
    """Per scenario, the average of the window as defined: the start date and the calendar's business days after
    it up to the end date, those before the evaluation date from the history, and, unless the window ends before
    it, the path at the nodes nearest the two ends (placed at the dates themselves) and the nodes between them,
    up to the node evaluated."""
    days = [start] + [start + k for k in range(1, end - start + 1) if calendar.isBusinessDay(start + k)]
    past = [history[d] for d in days if d < REF]
    first, last = paths.node(start), paths.node(end)
    observed = []
    if end >= REF:
        for i in range(first, min(last, node) + 1):
            at = start if i == first else end if i == last else paths.reader.timeGrid().dates()[i]
            observed.append(paths.at("eq", at))
    return (sum(past) + sum(observed)) / (len(past) + len(observed))


def test_a_between_dates_average_steps_its_past_days_on_the_calendar(tmp_path):
    reader = generate(tmp_path / "r.npz")
    paths = Paths(reader)
    # a fixing on every calendar day before the evaluation date: 1 on 1 December 2023, 2 on the 2nd, ...
    days = [ql.Date(1, ql.December, 2023) + k for k in range(REF - ql.Date(1, ql.December, 2023))]
    history = {d: float(k + 1) for k, d in enumerate(days)}
    december = (ql.Date(1, ql.December, 2023), ql.Date(31, ql.December, 2023))
    windows = [december,
               (ql.Date(2, ql.December, 2023), ql.Date(31, ql.December, 2023)),  # a Saturday start counts
               (ql.Date(11, ql.December, 2023), ql.Date(10, ql.March, 2024)),  # across the evaluation date
               (ql.Date(20, ql.January, 2024), ql.Date(20, ql.June, 2024))]  # on the grid alone
    ql.Settings.instance().evaluationDate = REF
    ql.IndexManager.instance().setHistory("EQ", ql.RealTimeSeries(days, list(history.values())))
    try:
        eq = s.core_IndexPayoffMC("EQ")
        for calendar in (ql.NullCalendar(), ql.TARGET()):
            for window in windows:
                for node in (1, 5):
                    payoff = s.core_AverageBetweenDatesPayoffMC(eq, *window)
                    got = [payoff.calculate_path(k, node, reader, calendar) for k in range(len(paths.data))]
                    np.testing.assert_allclose(got, window_by_hand(paths, history, calendar, *window, node),
                                               rtol=1e-13, atol=0, err_msg=f"{calendar.name()} {window} {node}")

        # December: every day's mean is 16, TARGET's 19 business days' 14.74
        assert s.core_AverageBetweenDatesPayoffMC(eq, *december).calculate_path(0, 0, reader) == 16.0
        assert s.core_AverageBetweenDatesPayoffMC(eq, *december).calculate_path(
            0, 0, reader, ql.TARGET()) == pytest.approx(280 / 19, rel=1e-15)
        # one payoff evaluated on another calendar or evaluation date reads its history again, as a new one does
        # (TARGET's last December business day is the 29th)
        average, maximum = s.core_AverageBetweenDatesPayoffMC, s.core_MaximumBetweenDatesPayoffMC
        for kind, first, then, expected in ((average, ql.NullCalendar(), ql.TARGET(), 280 / 19),
                                            (average, ql.TARGET(), ql.NullCalendar(), 16),
                                            (maximum, ql.NullCalendar(), ql.TARGET(), 29),
                                            (maximum, ql.TARGET(), ql.NullCalendar(), 31)):
            payoff = kind(eq, *december)
            payoff.calculate_path(0, 0, reader, first)
            assert payoff.calculate_path(0, 0, reader, then) == pytest.approx(expected, rel=1e-15)
        payoff = s.core_AverageBetweenDatesPayoffMC(eq, *december)
        payoff.calculate_path(0, 0, reader)
        # fixings stored since are not seen while the days stay the same
        ql.IndexManager.instance().clearHistory("EQ")
        ql.IndexManager.instance().setHistory("EQ", ql.RealTimeSeries(days, [2 * v for v in history.values()]))
        assert payoff.calculate_path(0, 0, reader) == 16.0
        ql.Settings.instance().evaluationDate = ql.Date(11, ql.December, 2023)
        assert payoff.calculate_path(0, 0, reader) == 2 * 55 / 10
        # a history given is used as it is, divided by the days of each evaluation
        ql.Settings.instance().evaluationDate = REF
        given = s.core_AverageBetweenDatesPayoffMC(eq, *december, 100.0)
        for calendar, count in ((ql.NullCalendar(), 31), (ql.TARGET(), 19), (ql.NullCalendar(), 31)):
            assert given.calculate_path(0, 0, reader, calendar) == pytest.approx(100.0 / count, rel=1e-15)
    finally:
        ql.IndexManager.instance().clearHistory("EQ")
        ql.Settings.instance().evaluationDate = ql.Date()
