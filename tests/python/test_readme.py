"""The README's example, run as written, and its auto-callable note valued by hand on the file it wrote."""
import os
import re

import numpy as np
import pytest
import QuantLib as ql
import selvarant as s
from couponpaths import Paths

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
