"""The conventions the README states for grids, calculations, models, random numbers, legs and killed runs, each
checked against a value worked out independently: the stored paths read back by NumPy, QuantLib's own models and
indexes, the file's own records."""
import os
import re
import signal
import subprocess
import sys
import time

import numpy as np
import pytest
import QuantLib as ql
import selvarant as s
from couponpaths import REF, Paths, generate
from isolated import child_environment, outcomes

ISDA = ql.ActualActual(ql.ActualActual.ISDA)


@pytest.fixture
def evaluation_date():
    ql.Settings.instance().evaluationDate = REF
    yield REF
    ql.Settings.instance().evaluationDate = ql.Date()


@pytest.mark.parametrize("start, years, per_year", [
    (REF, 30, 12), (ql.Date(31, ql.March, 2023), 7, 4), (ql.Date(29, ql.February, 2024), 3, 52),
    (REF, 2, 365)])
def test_an_equal_grid_times_its_nodes_by_their_dates_and_its_last_node_by_its_years(start, years, per_year):
    grid = s.core_TimeDateGrid_Equal(start, years, per_year)
    dates, times = grid.dates(), grid.times()
    assert list(times[:-1]) == [ISDA.yearFraction(start, d) for d in dates[:-1]]
    assert times[-1] == years and dates[-1] == start + ql.Period(years, ql.Years)
    # the year's days split into whole days per step, so the steps differ in time
    assert len(set(np.round(np.diff(times), 12))) > 1


def test_payoffs_and_the_reader_interpolate_linearly_inside_a_step(tmp_path, evaluation_date):
    reader = generate(tmp_path / "r.npz")
    paths = Paths(reader)
    eq = s.core_IndexPayoffMC("EQ")
    times, dates = paths.times, reader.timeGrid().dates()
    column = paths.data[:, paths.column["eq"], :]

    def linear(t):
        return np.array([np.interp(t, times, row) for row in column])

    for t in (0.01, times[3], 0.5 * (times[7] + times[8]), times[-1] - 1e-9, times[-1]):
        expected = linear(t)
        np.testing.assert_allclose([eq.calculate_path(k, float(t), reader) for k in range(len(column))], expected,
                                   rtol=1e-13, atol=0)
        np.testing.assert_allclose(reader.multiPathAllTPosInterpolateTime(float(t))[1], expected, rtol=1e-13, atol=0)
    # a date: linear in the Actual/Actual (ISDA) years of the node dates around it, by payoffs as by the reader,
    # in the last step too, whose time is exact where its date's years are not
    dated = np.array([ISDA.yearFraction(dates[0], d) for d in dates])
    assert dated[-1] > times[-1] and (dated[:-1] == times[:-1]).all()
    for date in (dates[0] + 1, dates[5] + 9, dates[-1] - 3, dates[-1]):
        by_dates = np.array([np.interp(ISDA.yearFraction(dates[0], date), dated, row) for row in column])
        np.testing.assert_allclose([eq.calculate_path(k, date, reader) for k in range(len(column))], by_dates,
                                   rtol=1e-13, atol=0)
        np.testing.assert_allclose(reader.multiPathAllTPosInterpolateDate(date)[1], by_dates, rtol=1e-13, atol=0)


def test_a_date_in_the_last_step_of_a_grid_whose_years_miss_its_date_is_read_alike_everywhere(tmp_path):
    """On a monthly grid from 1 March 2023 over a year, whose last node is at time 1 and 1.0023 Actual/Actual
    years on: a date of the last step read by a payoff, by the reader and by a payoff at its place in time are
    one value (at the date's own years a payoff would part from the reader by 2.7% of the step)."""
    start = ql.Date(1, ql.March, 2023)
    ql.Settings.instance().evaluationDate = start
    try:
        grid = s.core_TimeDateGrid_Equal(start, 1, 12)
        eq = s.core_GBMConstModel("EQ", 100.0, 0.03, 0.0, 0.3)
        rsg = s.core_Rsg(20, len(grid) - 1, 3, 0, False, "pseudo", "mersennetwister", "invnormal")
        path = str(tmp_path / "m.npz")
        s.core_ScenarioGenerator2([eq], [], [[1.0]], grid, rsg, path, False, "", "").generate()
        reader, payoff, dates, times = s.core_ScenarioResult(path), s.core_IndexPayoffMC("EQ"), grid.dates(), \
            grid.times()
        assert times[-1] == 1.0 and ISDA.yearFraction(start, dates[-1]) == pytest.approx(1.0023, abs=1e-4)
        step = np.array([reader.multiPath(k)[0][-1] - reader.multiPath(k)[0][-2] for k in range(20)])
        for d in (dates[-2] + k for k in range(1, dates[-1] - dates[-2] + 1)):
            share = ISDA.yearFraction(dates[-2], d) / ISDA.yearFraction(dates[-2], dates[-1])
            at_time = times[-2] + share * (times[-1] - times[-2])
            by_payoff = np.array([payoff.calculate_path(k, d, reader) for k in range(20)])
            assert np.abs((reader.multiPathAllTPosInterpolateDate(d)[0] - by_payoff) / step).max() < 1e-12, d
            np.testing.assert_allclose([payoff.calculate_path(k, at_time, reader) for k in range(20)], by_payoff,
                                       rtol=1e-13, atol=0, err_msg=str(d))
    finally:
        ql.Settings.instance().evaluationDate = ql.Date()


@pytest.mark.parametrize("today", [ql.Date(15, ql.January, 2024), ql.Date(17, ql.June, 2024),
                                   ql.Date(3, ql.March, 2025)])
def test_a_swap_rate_prices_the_evaluation_date_schedule_from_each_node_without_spot_lag(today):
    ql.Settings.instance().evaluationDate = today
    try:
        grid = s.core_TimeDateGrid_Equal(today, 2, 12)
        times = np.array(grid.times())
        short = 0.02 + 0.01 * np.sin(times)  # a given short-rate path
        for level, counter in ((0.03, ISDA), (0.05, ISDA), (0.03, ql.Actual365Fixed())):
            curve = ql.FlatForward(today, level, counter)
            hw = s.core_HullWhite1FModel("HW", curve, ql.ConstantParameter(0.08, ql.NoConstraint()),
                                         ql.ConstantParameter(0.009, ql.NoConstraint()))
            reference = ql.HullWhite(ql.YieldTermStructureHandle(curve), 0.08, 0.009)
            for years in (2, 5, 10):
                index = ql.EuriborSwapIsdaFixA(ql.Period(years, ql.Years), ql.YieldTermStructureHandle(curve))
                calc = s.core_SwapRateCalc("S", hw, index)
                # the fixed leg from the evaluation date, no spot lag, placed at the same distances from each node
                paid = [index.fixingCalendar().advance(today, k, ql.Years, index.fixedLegConvention())
                        for k in range(1, years + 1)]
                accruals = [index.dayCounter().yearFraction(a, b) for a, b in zip([today] + paid[:-1], paid)]
                offsets = [ISDA.yearFraction(today, d) for d in paid]

                def bond(i, offset):
                    return reference.discountBond(times[i], times[i] + offset, short[i])

                hand = [(1 - bond(i, offsets[-1])) / sum(a * bond(i, o) for a, o in zip(accruals, offsets))
                        for i in range(len(times))]
                np.testing.assert_allclose(calc.calculatePath(list(short), grid), hand, rtol=1e-10, atol=0)
                # at the start, QuantLib's index on the same curve: it starts two business days later, and reads
                # a curve of another day count at that count's times
                gap = (calc.analyticPath(grid)[0] - index.fixing(today)) * 1e4
                if counter == ISDA:
                    assert abs(gap) < 0.03, (today, level, years, gap)
                else:
                    assert -0.45 < gap < 1e-6, (today, years, gap)
        if today == REF:
            curve = ql.FlatForward(today, 0.03, ql.Actual360())
            hw = s.core_HullWhite1FModel("HW", curve, ql.ConstantParameter(0.08, ql.NoConstraint()),
                                         ql.ConstantParameter(0.009, ql.NoConstraint()))
            index = ql.EuriborSwapIsdaFixA(ql.Period(10, ql.Years), ql.YieldTermStructureHandle(curve))
            gap = (s.core_SwapRateCalc("S", hw, index).analyticPath(grid)[0] - index.fixing(today)) * 1e4
            assert gap == pytest.approx(-4.55, abs=0.05)
    finally:
        ql.Settings.instance().evaluationDate = ql.Date()
def test_a_discount_bond_return_is_the_log_return_of_a_fixed_or_rolling_bond_its_tenor_in_years(evaluation_date):
    grid = s.core_TimeDateGrid_Equal(REF, 3, 4)
    times = np.array(grid.times())
    short = 0.03 + 0.02 * np.cos(3 * times)
    curve = ql.FlatForward(REF, 0.03, ISDA)
    hw = s.core_HullWhite1FModel("HW", curve, ql.ConstantParameter(0.08, ql.NoConstraint()),
                                 ql.ConstantParameter(0.009, ql.NoConstraint()))
    reference = ql.HullWhite(ql.YieldTermStructureHandle(curve), 0.08, 0.009)

    def bond(i, maturity):
        return reference.discountBond(times[i], maturity, short[i])

    # 18 months and 78 weeks are 1.5 years; 547 days are 547/365 years, not the dates' span
    for tenor, years in ((ql.Period(18, ql.Months), 1.5), (ql.Period(78, ql.Weeks), 1.5),
                         (ql.Period(547, ql.Days), 547 / 365), (1.5, 1.5)):
        rolling = s.core_DiscountBondReturnCalc("R", hw, tenor, True).calculatePath(list(short), grid)
        held = s.core_DiscountBondReturnCalc("R", hw, tenor, False).calculatePath(list(short), grid)
        expected_rolling = [0.0] + [np.log(bond(i, times[i] + years) / bond(i - 1, times[i] + years))
                                    for i in range(1, len(times))]
        # the bond maturing at the tenor's years from the start, 0 once it has matured
        expected_held = [0.0] + [np.log(bond(i, years) / bond(i - 1, years)) if times[i] <= years else 0.0
                                 for i in range(1, len(times))]
        np.testing.assert_allclose(rolling, expected_rolling, rtol=1e-10, atol=1e-15)
        np.testing.assert_allclose(held, expected_held, rtol=1e-10, atol=1e-15)


def test_g2_meets_another_model_through_its_first_factor(tmp_path, evaluation_date):
    grid = s.core_TimeDateGrid_Equal(REF, 1, 4)
    curve = ql.FlatForward(REF, 0.03, ql.Actual365Fixed())
    g2 = s.core_GTwoExtModel("G2", curve, 0.1, 0.01, 0.2, 0.008, -0.5)
    eq = s.core_GBMConstModel("EQ", 100.0, 0.0, 0.0, 0.2)
    rsg = s.core_Rsg(20, (len(grid) - 1) * 3, 5, 0, False, "pseudo", "mersennetwister", "invnormal")
    path = str(tmp_path / "g2.npz")
    s.core_ScenarioGenerator2([g2, eq], [], [[1.0, 0.4], [0.4, 1.0]], grid, rsg, path, False, "", "").generate()
    with np.load(path) as npz:
        factor = npz["correlation_chol"]
    # factors: G2's first (x), G2's second (y), EQ's
    np.testing.assert_allclose(factor @ factor.T, [[1, 0, 0.4], [0, 1, 0], [0.4, 0, 1]], rtol=0, atol=1e-15)


def test_heston_long_term_vol_is_the_long_term_variance(tmp_path, evaluation_date):
    grid = s.core_TimeDateGrid_Equal(REF, 10, 4)
    flat = ql.FlatForward(REF, 0.0, ql.Actual365Fixed())
    heston = s.core_HestonModel("H", 100.0, flat, flat, 0.04, 3.0, 0.09, 0.3, -0.5)
    rsg = s.core_Rsg(20000, (len(grid) - 1) * 2, 7, 0, False, "pseudo", "mersennetwister", "invnormal")
    path = str(tmp_path / "h.npz")
    s.core_ScenarioGenerator2([heston], [], [[1.0]], grid, rsg, path, False, "", "").generate()
    with np.load(path) as npz:
        prices, times = npz["data"][:, 0, :], npz["timegrid"]["time"]
    # over the last five years the variance per year of the log returns is the long-term 0.09, not 0.09^2
    late = np.diff(np.log(prices), axis=1)[:, -20:] / np.sqrt(np.diff(times)[-20:])
    assert late.var() == pytest.approx(0.09, rel=0.03)


def test_a_piecewise_constant_parameter_holds_one_value_per_time_and_refuses_others():
    parameter = s.PiecewiseConstantParameter2([1.0, 3.0])
    assert parameter.size() == 2 and list(parameter.params()) == [0.0, 0.0]
    assert ql.PiecewiseConstantParameter([1.0, 3.0], ql.NoConstraint()).size() == 3
    parameter.setParam(0, 0.1)
    parameter.setParam(1, 0.2)
    # the value at t is that of the first time not before t, the last one's beyond it
    assert [parameter(t) for t in (0.0, 1.0, 1.5, 3.0, 5.0)] == [0.1, 0.1, 0.2, 0.2, 0.2]
    # past the values QuantLib's setParam writes beyond the array: a crash, or memory overwritten unseen
    results = outcomes(["p = s.PiecewiseConstantParameter2([1.0, 3.0])\np.setParam(%d, 9.0)" % i
                        for i in (2, 100000000)] +
                       ["p = s.PiecewiseConstantParameter2([1.0, 3.0])\np.setParam(-1, 9.0)",
                        "p = s.PiecewiseConstantParameter2([1.0, 3.0])\np.setParam(1, 9.0)\nlist(p.params())"])
    message = "PiecewiseConstantParameter2 holds one value per time, 2: no value %d"
    assert results[:2] == [("IndexError", message % 2), ("IndexError", message % 100000000)]
    assert results[2][0] == "OverflowError" and results[3] == ("ok", "[0.0, 9.0]")


def test_external_draws_are_read_model_by_model_each_model_steps_in_order(tmp_path, evaluation_date):
    grid = s.core_TimeDateGrid_Equal(REF, 1, 4)
    steps = len(grid) - 1
    times = np.array(grid.times())
    draws = np.random.default_rng(1).standard_normal((3, 2 * steps))
    models = [s.core_GBMConstModel("A", 100.0, 0.0, 0.0, 0.2), s.core_GBMConstModel("B", 50.0, 0.0, 0.0, 0.3)]
    path = str(tmp_path / "e.npz")
    s.core_ScenarioGenerator2(models, [], [[1.0, 0.5], [0.5, 1.0]], grid, s.core_RsgExternal(3, 2 * steps, draws),
                              path, False, "", "").generate()
    reader = s.core_ScenarioResult(path)
    dt = np.diff(times)
    for k, row in enumerate(draws):
        a, b = reader.multiPath(k)
        shock_a = (np.diff(np.log(a)) + 0.5 * 0.04 * dt) / (0.2 * np.sqrt(dt))
        shock_b = (np.diff(np.log(b)) + 0.5 * 0.09 * dt) / (0.3 * np.sqrt(dt))
        # A's steps first, then B's, correlated through the Cholesky factor
        np.testing.assert_allclose(shock_a, row[:steps], rtol=0, atol=1e-13)
        np.testing.assert_allclose(shock_b, 0.5 * row[:steps] + np.sqrt(0.75) * row[steps:], rtol=0, atol=1e-13)


def test_called_coupons_gives_the_position_of_the_calling_coupon_in_the_leg(tmp_path, evaluation_date):
    reader = generate(tmp_path / "r.npz")
    paths = Paths(reader)
    cal, eq = ql.NullCalendar(), s.core_IndexPayoffMC("EQ")
    call = s.core_RelationalConditionMC(eq, ">=", 100.0)
    dates = [REF + ql.Period(m, ql.Months) for m in (3, 9, 15, 21)]
    paid = s.core_ConstantPayoffMC(1.0)
    # a plain coupon first, then three auto-callable ones: positions 1 to 3
    coupons = [s.core_SimpleCouponMC(dates[0], dates[0], paid, cal)]
    coupons += [s.core_AutoCallableCouponMC(d, call, s.core_SimpleCouponMC(d, d, paid, cal)) for d in dates[1:]]
    engine = s.core_MCLegEngine()
    engine.legAmounts(reader, s.core_StructuredLegInfo(coupons, ql.EURCurrency()), "HW", "DF", dates[-1])
    above = np.array([paths.at("eq", d) >= 100.0 for d in dates[1:]])
    expected = [next((1 + j for j in range(3) if above[j, k]), None) for k in range(above.shape[1])]
    assert list(engine.calledCoupons()) == expected
    assert None in expected and {1, 2} <= set(expected)


_SLOW_RUN = r'''
import sys
import time
import QuantLib as ql
import selvarant as s

today = ql.Date(15, ql.January, 2024)
ql.Settings.instance().evaluationDate = today
grid = s.core_TimeDateGrid_Equal(today, 1, 12)
curve = ql.FlatForward(today, 0.03, ql.Actual365Fixed())
hw = s.core_HullWhite1FModel("HW", curve, ql.ConstantParameter(0.08, ql.NoConstraint()),
                             ql.ConstantParameter(0.009, ql.NoConstraint()))
# a calculation that takes its time at every node keeps the run going until it is killed
slow = s.core_MathExprFunctionWrapperCalc("SLOW", [hw], "var y := 0; for (var i := 0; i < 100000; i += 1) { y += x1 }; y")
rsg = s.core_Rsg(100000, len(grid) - 1, 42, 0, False, "pseudo", "mersennetwister", "invnormal")
s.core_ScenarioGenerator2([hw], [slow], [[1.0]], grid, rsg, sys.argv[1], sys.argv[2] == "matched", "", "").generate()
'''


@pytest.mark.parametrize("matching, left", [("plain", ["part"]), ("matched", ["part", "scenarios"])])
def test_a_killed_run_leaves_its_temporary_files_beside_the_target(tmp_path, matching, left):
    target = tmp_path / "scen.npz"
    target.write_bytes(b"earlier")
    child = subprocess.Popen([sys.executable, "-c", _SLOW_RUN, str(target), matching], env=child_environment(),
                             stderr=subprocess.PIPE)
    pattern = re.compile(r"scen\.npz\.(%s)-[A-Za-z0-9]{16}$" % "|".join(left))
    try:
        for _ in range(6000):  # at most a minute for the run to start writing
            if len([n for n in os.listdir(tmp_path) if pattern.match(n)]) == len(left) or child.poll() is not None:
                break
            time.sleep(0.01)
    finally:
        child.send_signal(signal.SIGKILL)
        _, errors = child.communicate(timeout=60)
    assert child.returncode == -signal.SIGKILL, errors[-2000:]
    names = sorted(os.listdir(tmp_path))
    assert names[0] == "scen.npz" and target.read_bytes() == b"earlier"
    assert [pattern.match(n).group(1) for n in names[1:]] == left, names
