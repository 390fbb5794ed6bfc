"""The README's example, run as written, and its auto-callable note valued by hand on the file it wrote; the notes
the README gives on grids, compilation, the file's hash and text, past fixings and a leg's until date."""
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
