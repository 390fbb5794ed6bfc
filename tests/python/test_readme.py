"""The README's example, run as written, and its auto-callable note valued by hand on the file it wrote; the notes
the README gives on grids, compilation, the file's hash and text, past fixings, a between-dates payoff's days and a
leg's until date; its later examples run after it, its class index against the module, its file layout against a
moment-matched file, and a Ctrl-C that comes once the new file is in place."""
import inspect
import os
import pydoc
import re
import subprocess
import sys
import zipfile

import numpy as np
import pytest
import QuantLib as ql
import selvarant as s
from couponpaths import REF, Paths, generate
from isolated import child_environment

README = os.path.join(os.path.dirname(__file__), "..", "..", "README.md")


def readme():
    with open(README) as f:
        return f.read()


def section(title):
    text = readme()
    start = text.index("\n## " + title + "\n")
    end = text.find("\n## ", start + 1)
    return text[start:end if end >= 0 else len(text)]


def example():
    return re.search(r"```python\n(.*?)```", section("Example"), re.S).group(1)


def later_examples():
    """the Python blocks after the example, in order"""
    text = readme()
    return re.findall(r"```python\n(.*?)```", text[text.index("## Example"):], re.S)[1:]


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

        # a fixing before the grid: the history stored under the (rate) column's name
        cal, start, end = ql.TARGET(), ql.Date(16, ql.October, 2023), ql.Date(16, ql.April, 2024)
        fixing = cal.advance(start, -2, ql.Days)
        ql.IndexManager.instance().setHistory("HW", ql.RealTimeSeries([fixing], [0.04]))
        coupon = s.core_FloatingRateCouponMC(end, 100.0, 2, s.core_IndexPayoffMC("HW"), start, end, cal,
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
        ql.IndexManager.instance().clearHistory("HW")
        ql.Settings.instance().evaluationDate = ql.Date()


def window_by_hand(paths, history, calendar, start, end, node):
    """Per scenario, the average of the window as defined: the start and end dates and the calendar's business days
    between them, those before the evaluation date from the history, and, unless the window ends before
    it, the path at the two ends and the nodes strictly between their nearest nodes, those the node evaluated has
    reached."""
    days = [start] + [start + k for k in range(1, end - start) if calendar.isBusinessDay(start + k)] + [end]
    past = [history[d] for d in days if d < REF]
    first, last = paths.node(start), paths.node(end)
    inside = list(paths.reader.timeGrid().dates())[first + 1:last]
    reached = [at for at in [start] + inside + [end] if paths.time(at) <= paths.times[node]]
    observed = [paths.at("eq", at) for at in reached] if end >= REF else []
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

        # December: every day's mean is 16; on TARGET its 19 business days and its end, Sunday the 31st, 15.55
        assert s.core_AverageBetweenDatesPayoffMC(eq, *december).calculate_path(0, 0, reader) == 16.0
        assert s.core_AverageBetweenDatesPayoffMC(eq, *december).calculate_path(
            0, 0, reader, ql.TARGET()) == pytest.approx(311 / 20, rel=1e-15)
        # one payoff evaluated on another calendar or evaluation date reads its history again, as a new one does
        # (on TARGET, the 30th, a Saturday, is not one of them)
        average, maximum = s.core_AverageBetweenDatesPayoffMC, s.core_MaximumBetweenDatesPayoffMC
        for kind, first, then, expected in ((average, ql.NullCalendar(), ql.TARGET(), 311 / 20),
                                            (average, ql.TARGET(), ql.NullCalendar(), 16),
                                            (maximum, ql.NullCalendar(), ql.TARGET(), 31),
                                            (maximum, ql.TARGET(), ql.NullCalendar(), 31)):
            payoff = kind(eq, *december)
            payoff.calculate_path(0, 0, reader, first)
            assert payoff.calculate_path(0, 0, reader, then) == pytest.approx(expected, rel=1e-15)
        payoff = s.core_AverageBetweenDatesPayoffMC(eq, *december)
        payoff.calculate_path(0, 0, reader)
        # fixings stored since are read as they stand, as a new payoff reads them
        ql.IndexManager.instance().clearHistory("EQ")
        ql.IndexManager.instance().setHistory("EQ", ql.RealTimeSeries(days, [2 * v for v in history.values()]))
        assert payoff.calculate_path(0, 0, reader) == 32.0
        # a payoff built before the evaluation date moved reads as one built after it (its days, its window's end
        # no longer past)
        ql.Settings.instance().evaluationDate = ql.Date(11, ql.December, 2023)
        assert payoff.calculate_path(0, 0, reader) \
            == s.core_AverageBetweenDatesPayoffMC(eq, *december).calculate_path(0, 0, reader)
        # a history given is used as it is, divided by the days of each evaluation
        ql.Settings.instance().evaluationDate = REF
        given = s.core_AverageBetweenDatesPayoffMC(eq, *december, 100.0)
        for calendar, count in ((ql.NullCalendar(), 31), (ql.TARGET(), 20), (ql.NullCalendar(), 31)):
            assert given.calculate_path(0, 0, reader, calendar) == pytest.approx(100.0 / count, rel=1e-15)
    finally:
        ql.IndexManager.instance().clearHistory("EQ")
        ql.Settings.instance().evaluationDate = ql.Date()


def test_the_readme_later_examples_run_after_the_first_and_value_what_they_say(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    names = {}
    try:
        exec(compile(example(), "README.md", "exec"), names)
        for block in later_examples():
            exec(compile(block, "README.md", "exec"), names)

        # the capped floater pays the floater's amounts scaled by min(rate, cap) / rate, on every path
        result, start, end, rate = names["result"], names["start"], names["end"], names["rate"]
        fixed = np.array([rate.calculate_path(k, start, result) for k in range(result.simulNum())])
        engine = s.core_MCLegEngine()

        def amounts(coupon):
            return np.array(engine.legAmounts(result, s.core_StructuredLegInfo([coupon], ql.EURCurrency()),
                                              "HW", "DF", end))

        floater = amounts(names["floater"])
        assert 0 < (fixed > 0.035).sum() < len(fixed)
        np.testing.assert_allclose(names["capped_values"], floater * np.minimum(fixed, 0.035) / fixed,
                                   rtol=1e-12, atol=0)
        # the coupon's text, in mixed case, caps at 5%
        np.testing.assert_allclose(amounts(names["capped_text"]), floater * np.minimum(fixed, 0.05) / fixed,
                                   rtol=1e-12, atol=0)
        # coupon texts read the file's assets in any case; payoff texts take /* */ comments too
        eq_coupon = s.core_MathExpressionCouponMC(end, 1.0, start, rate, start, end, "Eq", names["cal"],
                                                  ql.Actual360())
        at_start = np.array([names["eq"].calculate_path(k, start, result) for k in range(result.simulNum())])
        np.testing.assert_allclose(amounts(eq_coupon), floater * at_start / (1e6 * fixed * ql.Actual360()
                                   .yearFraction(start, end)), rtol=1e-12, atol=0)
        assert s.core_MathExpressionPayoffMC("/* EQ */ eq").calculate_path(0, 5, result) == result.multiPath(0)[1][5]
        assert names["every_fourth"].calculatePath([[0.0] * len(names["grid"])] * 2, names["grid"])[0] == 0.0
        assert s.core_MathExprFunctionWrapperCalc("PI", [names["hw"]], "pi + 0 * epsilon + 1 / inf").calculatePath(
            [0.0] * len(names["grid"]), names["grid"])[1] == pytest.approx(np.pi, rel=1e-15)
    finally:
        ql.Settings.instance().evaluationDate = ql.Date()


def test_the_readme_class_index_names_the_module_classes_with_their_arguments():
    index = section("Classes by kind")
    named = re.findall(r"`(core_\w+)\(([^`]*?)\)", index)
    assert len(named) > 60
    for name, arguments in named:
        assert hasattr(s, name), name
        if "(" in arguments:
            continue  # an example, not a signature
        parameters = list(inspect.signature(getattr(s, name).__init__).parameters)[1:]
        if parameters == ["args"]:
            continue  # overloaded: SWIG dispatches on the arguments
        written = [a.strip() for a in arguments.replace("[", ",").replace("]", "").split(",") if a.strip()]
        assert written == parameters, name
    # the families the index names by their first member
    for family in ("Addition", "Subtraction", "Multiplication", "Division"):
        for form in ("OperCalc", "ConstOperCalc", "ConstReverseOperCalc", "PayoffMC", "ConstPayoffMC",
                     "ConstReversePayoffMC"):
            assert hasattr(s, "core_" + family + form)
    for kind in ("Average", "Maximum", "Minimum"):
        assert hasattr(s, "core_" + kind + "DatesPayoffMC") and hasattr(s, "core_" + kind + "BetweenDatesPayoffMC")
    # the lower-case rule, in the payoff's and the condition's help
    assert '"EQ - K"' in s.core_MathExpressionPayoffMC.__doc__ and '"EQ > K"' in s.core_MathExpressionConditionMC.__doc__


def test_the_readme_layout_lists_a_moment_matched_file_entry_by_entry(tmp_path):
    table = section("The result file's layout")
    listed = re.findall(r"^\| `(\w+)` \|", table, re.M)
    path = str(tmp_path / "mm.npz")
    today = ql.Date(15, ql.January, 2024)
    grid = s.core_TimeDateGrid_Equal(today, 2, 4)
    curve = ql.FlatForward(today, 0.03, ql.Actual365Fixed())
    g2 = s.core_GTwoExtModel("G2", curve, 0.1, 0.01, 0.2, 0.008, -0.5)
    eq = s.core_GBMConstModel("EQ", 100.0, 0.03, 0.0, 0.2)
    rsg = s.core_Rsg(50, (len(grid) - 1) * 3, 5, 0, False, "pseudo", "mersennetwister", "invnormal")
    calc = s.core_DiscountFactorCalc("DF", g2)
    s.core_ScenarioGenerator2([g2, eq], [calc], [[1.0, 0.2], [0.2, 1.0]], grid, rsg, path, True, "mm", "{}").generate()
    with zipfile.ZipFile(path) as z:
        assert [i.filename for i in z.infolist()] == [name + ".npy" for name in listed]
        assert {i.compress_type for i in z.infolist()} == {zipfile.ZIP_STORED}
    with np.load(path) as npz:
        assert npz["data"].shape == (50, 3, len(grid))
        assert npz["average_data"].shape == (2, len(grid)) and npz["mm_average_data"].shape == (3, len(grid))
        assert npz["analytic_data"].shape == (2, len(grid)) and npz["correlation"].shape == (2, 2)
        assert npz["correlation_chol"].shape == (3, 3)  # G2's two factors, then EQ's
        for entry in ("gen_info", "timegrid", "models"):
            row = table.split(f"| `{entry}` |")[1].split("\n")[0]
            fields = {}
            for names, dtype in re.findall(r"((?:`\w+`(?:, )?)+) \(`([<\w]+)`", row):
                fields.update((name, dtype) for name in re.findall(r"`(\w+)`", names))
            assert list(fields) == list(npz[entry].dtype.names), entry
            assert [npz[entry].dtype[f].str.lstrip("|") for f in fields] == list(fields.values()), entry
        assert npz["input_json"].dtype.names == ("contents",) and npz["input_json"]["contents"][0] == b"{}"


_CTRL_C_AFTER_THE_FILE = r'''
import signal, sys, threading, time
import QuantLib as ql
import selvarant as s

signal.signal(signal.SIGINT, signal.default_int_handler)  # even where the parent was started ignoring it
path = sys.argv[1]
today = ql.Date(15, ql.January, 2024)
ql.Settings.instance().evaluationDate = today
grid = s.core_TimeDateGrid_Equal(today, 10, 12)
curve = ql.FlatForward(today, 0.03, ql.Actual365Fixed())


def run(hash_code):
    hw = s.core_HullWhite1FModel("HW", curve, ql.ConstantParameter(0.08, ql.NoConstraint()),
                                 ql.ConstantParameter(0.009, ql.NoConstraint()))
    rsg = s.core_Rsg(2000, len(grid) - 1, 42, 0, False, "pseudo", "mersennetwister", "invnormal")
    return s.core_ScenarioGenerator2([hw], [], [[1.0]], grid, rsg, path, False, hash_code, "{}")


run("first").generate()
second = run("second")
# the other thread waits for Python's lock, which generate() holds: its SIGINT comes once the call has
# ended, its file in place. A switch interval longer than the child may live hands the lock over only where
# this thread blocks (in start() and the sleeps): with one of a second, a stall of this thread on a busy
# machine between set() and the call let the signal in before the call started
sys.setswitchinterval(1e4)
started = threading.Event()
main = threading.main_thread().ident
threading.Thread(target=lambda: (started.wait(), signal.pthread_kill(main, signal.SIGINT))).start()
started.set()
try:
    second.generate()
    for _ in range(3000):  # short sleeps: a signal caught just before one begins does not wait for its end
        time.sleep(0.01)
    print("not interrupted")
except KeyboardInterrupt:
    print("interrupted")
'''


def test_a_ctrl_c_once_the_new_file_is_in_place_raises_with_the_new_file_complete(tmp_path):
    path = tmp_path / "scen.npz"
    done = subprocess.run([sys.executable, "-c", _CTRL_C_AFTER_THE_FILE, str(path)], capture_output=True, text=True,
                          timeout=120, env=child_environment())
    assert done.returncode == 0 and done.stdout.split() == ["interrupted"], done.stderr[-2000:]
    with zipfile.ZipFile(path) as z:
        assert z.testzip() is None
    reader = s.core_ScenarioResult(str(path))
    assert reader.hashCode() == "second" and reader.simulNum() == 2000
    assert sorted(os.listdir(tmp_path)) == ["scen.npz"]


def test_the_curve_classes_are_indexed_and_their_help_names_every_choice():
    index = section("Classes by kind")
    for cls in (s.core_ZeroYieldCurveExt, s.core_DiscountFactorCurveExt):
        assert f"`{cls.__name__}(" in index
        shown = pydoc.render_doc(cls)
        for kind in ("Interpolator1D", "Extrapolator1D"):
            choices = [name[len(kind) + 1:] for name in dir(s) if name.startswith(kind + "_")]
            assert len(choices) >= 3
            assert [c for c in choices if kind + "_" + c not in shown] == [], kind
    # the zero rates are continuously compounded whatever the compounding argument says
    today = ql.Date(15, ql.January, 2024)
    far = today + ql.Period(20, ql.Years)
    t = ql.Actual365Fixed().yearFraction(today, far)
    for compounding in (ql.Continuous, ql.Compounded, ql.Simple):
        curve = s.core_ZeroYieldCurveExt(today, ["1Y", "20Y"], [0.03, 0.03], s.Interpolator1D_Linear,
                                         s.Extrapolator1D_FlatForward, ql.NullCalendar(), ql.Actual365Fixed(),
                                         ql.Following, compounding)
        assert curve.discount(far) == pytest.approx(np.exp(-0.03 * t), rel=1e-14)
        assert 1 - curve.discount(far) / 1.03 ** -t == pytest.approx(0.0088, abs=5e-5)
    assert "discounts 0.88% below 1.03^-20" in " ".join(index.split())


def test_a_times_grid_takes_at_least_11_times():
    today = ql.Date(15, ql.January, 2024)
    assert "takes at least 11 times" in section("Classes by kind")
    assert len(s.core_TimeDateGrid_Times(today, [0.5 * k for k in range(11)])) == 11
    with pytest.raises(RuntimeError, match="at least 11"):
        s.core_TimeDateGrid_Times(today, [0.5 * k for k in range(10)])


# the seeds beside 42 over which the README gives its figures' range
OTHER_SEEDS = (1, 7, 100, 2024, 12345, 31337, 99999)


def log_variance_shortfall(path, kind, sub, scenarios, per_year, seed=42):
    """1 - Var ln S(5y) / (0.2^2 x 5) of a driftless 20% GBM on the generator, and the grid"""
    today = ql.Date(15, ql.January, 2024)
    ql.Settings.instance().evaluationDate = today
    try:
        grid = s.core_TimeDateGrid_Equal(today, 5, per_year)
        rsg = s.core_Rsg(scenarios, len(grid) - 1, seed, 0, False, kind, sub, "invnormal")
        s.core_ScenarioGenerator2([s.core_GBMConstModel("EQ", 100.0, 0.0, 0.0, 0.2)], [], [[1.0]], grid, rsg,
                                  str(path), False, "", "").generate()
    finally:
        ql.Settings.instance().evaluationDate = ql.Date()
    with np.load(path) as npz:
        log_s = np.log(npz["data"][:, 0, -1] / 100.0)
    return 1 - log_s.var() / (0.04 * grid.times()[-1]), grid


@pytest.mark.parametrize("kind, sub, scenarios, monthly, weekly", [
    ("sobol", "joekuod7", 4096, 0.08, 0.20),
    ("sobol", "joekuod7", 10000, 0.04, 0.11),
    ("sobol", "joekuod7", 50000, 0.01, 0.03),
    ("sobol", "sobollevitan", 4096, 0.03, 0.01),
    ("halton", "", 4096, 0.01, 0.14),
])
def test_low_discrepancy_draws_understate_the_path_variance_as_the_readme_says(tmp_path, kind, sub, scenarios,
                                                                              monthly, weekly):
    for per_year, figure in ((12, monthly), (52, weekly)):
        shortfall, grid = log_variance_shortfall(tmp_path / "r.npz", kind, sub, scenarios, per_year)
        assert round(shortfall, 2) == figure, (per_year, shortfall)
    if kind == "sobol" and scenarios == 4096:
        # QuantLib's Sobol generator, each step a dimension, summed the same way
        directions = {"joekuod7": ql.SobolRsg.JoeKuoD7, "sobollevitan": ql.SobolRsg.SobolLevitan}[sub]
        draws = ql.InvCumulativeSobolGaussianRsg(ql.SobolRsg(len(grid) - 1, 42, directions))
        z = np.array([draws.nextSequence().value() for _ in range(scenarios)])
        summed = (z * 0.2 * np.sqrt(np.diff(grid.times()))).sum(axis=1)
        assert 1 - summed.var() / (0.04 * grid.times()[-1]) == pytest.approx(shortfall, abs=1e-12)


@pytest.mark.parametrize("kind, sub, monthly, weekly", [
    ("sobol", "joekuod7", (0.08, 0.08), (0.20, 0.20)),
    ("sobol", "sobollevitan", (0.00, 0.06), (-0.03, 0.05)),
    ("halton", "", (-0.01, 0.07), (-0.20, 0.21)),
])
def test_the_readme_gives_the_seed_of_its_low_discrepancy_figures_and_their_range(tmp_path, kind, sub, monthly,
                                                                                  weekly):
    """At 4,096 scenarios, the range over the README's other seeds of what it gives at seed 42."""
    text = " ".join(section("Classes by kind").split())
    assert "with Halton at seed 42 (their draws depend on the seed: at seeds 1, 7, 100, 2024, 12345, 31337 and " \
           "99999 `sobollevitan` gives 0% to 6% and -3% to 5%, Halton -1% to 7% and -20% to 21%" in text
    for per_year, (low, high) in ((12, monthly), (52, weekly)):
        figures = [round(log_variance_shortfall(tmp_path / "r.npz", kind, sub, 4096, per_year, seed)[0], 2)
                   for seed in OTHER_SEEDS]
        assert (min(figures), max(figures)) == (low, high), (per_year, figures)


def test_model_time_is_actual_actual_and_a_curve_read_at_dates_misses_the_deflator(tmp_path):
    today = ql.Date(15, ql.January, 2024)
    ql.Settings.instance().evaluationDate = today
    path = str(tmp_path / "r.npz")
    try:
        grid = s.core_TimeDateGrid_Equal(today, 1, 12)
        curve = ql.FlatForward(today, 0.03, ql.Actual365Fixed())
        hw = s.core_HullWhite1FModel("HW", curve, ql.ConstantParameter(0.08, ql.NoConstraint()),
                                     ql.ConstantParameter(0.009, ql.NoConstraint()))
        runs = {}
        for seed in (42,) + OTHER_SEEDS:
            rsg = s.core_Rsg(20000, len(grid) - 1, seed, 0, False, "pseudo", "mersennetwister", "invnormal")
            s.core_ScenarioGenerator2([hw], [s.core_DiscountFactorCalc("DF", hw)], [[1.0]], grid, rsg, path, False,
                                      "", "").generate()
            with np.load(path) as npz:
                runs[seed] = npz["data"][:, 1, :]
    finally:
        ql.Settings.instance().evaluationDate = ql.Date()
    assert 1 - curve.discount(grid.dates()[12]) / curve.discount(grid.times()[12]) == pytest.approx(8.2e-5, rel=0.01)
    assert "at seed 42 (5 to 10 at seeds 1, 7, 100, 2024, 12345, 31337 and 99999, where the mean is within 1.3 " \
           "standard errors of the curve read at the grid's times)" in " ".join(section("Classes by kind").split())
    for seed, deflators in runs.items():
        low, high = (6, 9) if seed == 42 else (5, 10)
        for node in (2, 3):
            mean, error = deflators[:, node].mean(), deflators[:, node].std() / np.sqrt(len(deflators))
            assert low < (mean - curve.discount(grid.dates()[node])) / error < high, (seed, node)
            assert abs(mean - curve.discount(grid.times()[node])) / error < 1.3, (seed, node)


def test_libor_and_swap_columns_have_no_spot_lag():
    today = ql.Date(15, ql.January, 2024)
    ql.Settings.instance().evaluationDate = today
    try:
        grid = s.core_TimeDateGrid_Equal(today, 1, 12)
        isda = ql.ActualActual(ql.ActualActual.ISDA)
        rising = ql.ZeroCurve([today, today + ql.Period(1, ql.Years), today + ql.Period(30, ql.Years)],
                              [0.02, 0.04, 0.05], isda)
        gaps = []
        for curve in (ql.FlatForward(today, 0.03, ql.Actual365Fixed()), rising):
            hw = s.core_HullWhite1FModel("HW", curve, ql.ConstantParameter(0.08, ql.NoConstraint()),
                                         ql.ConstantParameter(0.009, ql.NoConstraint()))
            index = ql.Euribor6M(ql.YieldTermStructureHandle(curve))
            gaps.append((index.fixing(today) - s.core_LiborCalc("L", hw, index).analyticPath(grid)[0]) * 1e4)
        # the flat curve: the day counts alone; the rising Actual/Actual one: the lag alone, the period started
        # on the evaluation date
        start, end = today, index.maturityDate(today)
        unlagged = (rising.discount(start) / rising.discount(end) - 1) / ql.Actual360().yearFraction(start, end)
        assert unlagged == pytest.approx(index.fixing(today) - gaps[1] * 1e-4, rel=1e-12)
    finally:
        ql.Settings.instance().evaluationDate = ql.Date()
    assert [round(g, 2) for g in gaps] == [0.82, 2.18]
    text = " ".join(section("Classes by kind").split())
    assert "0.82 bp below it on a flat 3% Actual/365 Fixed curve" in text and "2.18 bp below" in text


def test_a_leg_discounts_between_nodes_on_the_short_rate_and_never_exercises_its_option(tmp_path):
    reader = generate(tmp_path / "r.npz")
    paths = Paths(reader)
    ql.Settings.instance().evaluationDate = REF
    try:
        grid, cal = reader.timeGrid(), ql.NullCalendar()
        paid = grid.dates()[5] + 10
        leg = s.core_StructuredLegInfo([s.core_SimpleCouponMC(paid, paid, s.core_ConstantPayoffMC(100.0), cal)],
                                       ql.EURCurrency())
        values = np.array(s.core_MCLegEngine().legAmounts(reader, leg, "HW", "DF", paid))
        np.testing.assert_allclose(values, 100.0 * paths.factor(paid), rtol=1e-13, atol=0)
        read = np.array([s.core_IndexPayoffMC("DF").calculate_path(k, paid, reader) for k in range(len(values))])
        np.testing.assert_allclose(read, paths.at("df", paid), rtol=1e-13, atol=0)
        assert np.abs(values / (100.0 * read) - 1).min() > 1e-8
        # an option on the leg changes nothing legAmounts gives
        eq = s.core_IndexPayoffMC("EQ")
        coupons = [s.core_SimpleCouponMC(d, d, eq, cal) for d in grid.dates()[6::6]]
        option = s.core_StructuredLegExerciseOption([grid.dates()[12]], [grid.dates()[12]], [1000.0])
        plain, held = (s.core_MCLegEngine().legAmounts(reader, s.core_StructuredLegInfo(coupons, ql.EURCurrency(),
                                                                                        *extra), "HW", "DF",
                                                       grid.dates()[-1]) for extra in ((), (option,)))
        assert plain == held
        # a payoff or condition read before the evaluation date is refused
        for read_at in (eq.calculate_path, s.core_RelationalConditionMC(eq, ">", 100.0).check_path):
            with pytest.raises(RuntimeError):
                read_at(0, REF - 1, reader)
        # the history given to a window: the sum of its past days for the average, their extreme otherwise
        december = (ql.Date(1, ql.December, 2023), ql.Date(31, ql.December, 2023))
        assert s.core_AverageBetweenDatesPayoffMC(eq, *december, 62.0).calculate_path(0, 0, reader) == 2.0
        across = (ql.Date(1, ql.December, 2023), ql.Date(20, ql.February, 2024))
        assert s.core_MaximumBetweenDatesPayoffMC(eq, *across, 500.0).calculate_path(0, 1, reader) == 500.0
        assert s.core_MaximumBetweenDatesPayoffMC(eq, *across, 5.0).calculate_path(0, 1, reader) > 5.0
        assert s.core_MinimumBetweenDatesPayoffMC(eq, *across, 5.0).calculate_path(0, 1, reader) == 5.0
        assert s.core_MinimumBetweenDatesPayoffMC(eq, *across, 500.0).calculate_path(0, 1, reader) < 500.0
    finally:
        ql.Settings.instance().evaluationDate = ql.Date()
