"""Libor and swap rates on a dated grid whose times come from the fitting
curve's own day counter: at node 0 Hull-White and G2 reprice the curve, so
the columns equal the curve's forwards and QuantLib's forecasts of the same
indexes (fixed two days earlier, for value date node 0's date); later
nodes of Hull-White equal the rates of QuantLib's Hull-White bonds at the
stored short rates, on the file and on the direct route alike."""
import re

import numpy as np
import pytest
import QuantLib as ql
import selvarant as s

SCENARIOS = 12
TODAY = ql.Date(15, ql.January, 2021)
FIXING = ql.Date(13, ql.January, 2021)  # QuantLib's indexes fix two days ahead of their value date, TODAY
ISDA = ql.ActualActual(ql.ActualActual.ISDA)
HW_A, HW_SIGMA = 0.08, 0.011

LIBORS = {"E3M": ql.Euribor3M, "E6M": ql.Euribor6M, "E1Y": ql.Euribor1Y}
SWAPS = {"S2Y": ql.EuriborSwapIsdaFixA(ql.Period(2, ql.Years)), "S5Y": ql.EuriborSwapIsdaFixA(ql.Period(5, ql.Years)),
         "S10Y": ql.EuriborSwapIsdaFixA(ql.Period(10, ql.Years))}


@pytest.fixture(scope="module")
def generation(tmp_path_factory):
    saved = ql.Settings.instance().evaluationDate
    ql.Settings.instance().evaluationDate = TODAY
    dates = [TODAY + ql.Period(y, ql.Years) for y in (0, 1, 2, 5, 10, 30)]
    curve = ql.ZeroCurve(dates, [0.002, 0.011, 0.019, 0.027, 0.033, 0.036], ISDA)
    curve.enableExtrapolation()
    hw = s.core_HullWhite1FModel("HW", curve, ql.ConstantParameter(HW_A, ql.NoConstraint()),
                                 ql.ConstantParameter(HW_SIGMA, ql.NoConstraint()))
    g2 = s.core_GTwoExtModel("G2", curve, 0.1, 0.01, 0.3, 0.008, -0.75)
    calcs = {}
    for model in (hw, g2):
        for name, index in LIBORS.items():
            calcs[model.getName() + name] = (s.core_LiborCalc(model.getName() + name, model, index()), model)
        for name, index in SWAPS.items():
            calcs[model.getName() + name] = (s.core_SwapRateCalc(model.getName() + name, model, index), model)
    grid = s.core_TimeDateGrid_Equal(TODAY, 3, 12)
    path = str(tmp_path_factory.mktemp("rates") / "rates.npz")
    rsg = s.core_Rsg(SCENARIOS, (len(grid) - 1) * 3, 5, 0, False, "pseudo", "mersennetwister", "invnormal")
    s.core_ScenarioGenerator2([hw, g2], [c for c, _ in calcs.values()], [[1.0, 0.2], [0.2, 1.0]], grid, rsg, path,
                              False, "", "").generate()
    result = s.core_ScenarioResult(path)
    columns = {row[1]: result.assetPath(i) for i, row in enumerate(result.genInfo())}
    yield dict(curve=curve, calcs=calcs, columns=columns, grid=result.timeGrid(), hw=hw, g2=g2)
    ql.Settings.instance().evaluationDate = saved


def libor_period(index, start):
    end = index.fixingCalendar().advance(start, index.tenor(), index.businessDayConvention(), index.endOfMonth())
    return end, index.dayCounter().yearFraction(start, end)


def swap_payments(index):
    coupon = index.fixedLegTenor()  # the tenors here are whole years
    n = index.tenor().length() // coupon.length()
    paid = [index.fixingCalendar().advance(TODAY, coupon.length() * k, coupon.units(), index.fixedLegConvention(),
                                           False) for k in range(1, n + 1)]
    accruals = [index.dayCounter().yearFraction(start, end) for start, end in zip([TODAY] + paid[:-1], paid)]
    return paid, accruals


def forecasts(curve, today=TODAY, fixing=FIXING):
    """QuantLib's forecasts of the indexes fixed on `fixing`, for value date `today`"""
    handle = ql.YieldTermStructureHandle(curve)
    ql.Settings.instance().evaluationDate = fixing
    try:
        libors = {name: index(handle) for name, index in LIBORS.items()}
        swaps = {name: ql.EuriborSwapIsdaFixA(index.tenor(), handle) for name, index in SWAPS.items()}
        assert all(index.valueDate(fixing) == today for index in list(libors.values()) + list(swaps.values()))
        return {name: index.fixing(fixing, True) for name, index in list(libors.items()) + list(swaps.items())}
    finally:
        ql.Settings.instance().evaluationDate = today


@pytest.mark.parametrize("model", ["HW", "G2"])
def test_node_zero_equals_the_curves_forwards_and_quantlibs_forecasts(generation, model):
    curve, columns = generation["curve"], generation["columns"]
    forecast = forecasts(curve)
    for name, index in LIBORS.items():
        end, tau = libor_period(index(), TODAY)
        expected = (curve.discount(TODAY) / curve.discount(end) - 1.0) / tau
        assert forecast[name] == pytest.approx(expected, rel=1e-13, abs=0)
        np.testing.assert_allclose(columns[model + name][:, 0], expected, rtol=0, atol=1e-12, err_msg=name)
    for name, index in SWAPS.items():
        paid, accruals = swap_payments(index)
        expected = (1.0 - curve.discount(paid[-1])) / sum(a * curve.discount(d) for a, d in zip(accruals, paid))
        assert forecast[name] == pytest.approx(expected, rel=1e-12, abs=0)
        np.testing.assert_allclose(columns[model + name][:, 0], expected, rtol=0, atol=1e-12, err_msg=name)


def test_hull_white_rates_at_every_node_on_both_routes(generation):
    g = generation
    grid, columns = g["grid"], g["columns"]
    times, dates = [grid[i] for i in range(len(grid))], grid.dates()
    reference = ql.HullWhite(ql.YieldTermStructureHandle(g["curve"]), HW_A, HW_SIGMA)
    rates = columns["HW"]
    for name, index in LIBORS.items():
        periods = [libor_period(index(), d) for d in dates]
        expected = np.array([[(1.0 / reference.discountBond(t, t + ISDA.yearFraction(d, end), r) - 1.0) / tau
                              for t, d, (end, tau), r in zip(times, dates, periods, row)] for row in rates])
        np.testing.assert_allclose(columns["HW" + name], expected, rtol=1e-12, atol=0, err_msg=name)
    for name, index in SWAPS.items():
        paid, accruals = swap_payments(index)
        offsets = [ISDA.yearFraction(TODAY, d) for d in paid]
        bond = lambda t, m, r: reference.discountBond(t, t + m, r)
        expected = np.array([[(1.0 - bond(t, offsets[-1], r)) / sum(a * bond(t, m, r) for a, m in zip(accruals, offsets))
                              for t, r in zip(times, row)] for row in rates])
        np.testing.assert_allclose(columns["HW" + name], expected, rtol=1e-12, atol=0, err_msg=name)
    for name, (calc, model) in g["calcs"].items():
        if model.getName() == "HW":
            for scenario in (0, SCENARIOS - 1):
                np.testing.assert_allclose(np.array(calc.calculatePath(list(rates[scenario]), grid)),
                                           columns[name][scenario], rtol=1e-13, atol=0, err_msg=name)


def test_two_factor_model_refuses_the_direct_route_of_libor_and_swap_rates(generation):
    g = generation
    path = list(g["columns"]["G2"][0])
    for name, (calc, model) in g["calcs"].items():
        if model.getName() == "G2":
            operation = "libor_calc" if calc.outputType() == "libor" else "swap_calc"
            with pytest.raises(RuntimeError, match=r"^not support from this model\( %s \) : G2EXT$" % operation):
                calc.calculatePath(path, g["grid"])


@pytest.mark.parametrize("today, fixing", [(ql.Date(31, ql.October, 2023), ql.Date(27, ql.October, 2023)),
                                           (ql.Date(30, ql.May, 2025), ql.Date(28, ql.May, 2025))])
def test_swap_rates_from_a_month_end_equal_quantlibs_forecasts(tmp_path, today, fixing):
    """from the 30th or 31st, 30/360 fractions from the start do not add up to the periods' own"""
    saved = ql.Settings.instance().evaluationDate
    ql.Settings.instance().evaluationDate = today
    try:
        curve = ql.ZeroCurve([today + ql.Period(m, ql.Months) for m in (0, 3, 18, 84, 360)],
                             [0.041, 0.043, 0.031, 0.030, 0.036], ISDA)
        curve.enableExtrapolation()
        hw = s.core_HullWhite1FModel("HW", curve, ql.ConstantParameter(HW_A, ql.NoConstraint()),
                                     ql.ConstantParameter(HW_SIGMA, ql.NoConstraint()))
        g2 = s.core_GTwoExtModel("G2", curve, 0.1, 0.01, 0.3, 0.008, -0.75)
        calcs = {model.getName() + name: s.core_SwapRateCalc(model.getName() + name, model, index)
                 for model in (hw, g2) for name, index in SWAPS.items()}
        grid = s.core_TimeDateGrid_Equal(today, 1, 4)
        path = str(tmp_path / "rates.npz")
        rsg = s.core_Rsg(SCENARIOS, (len(grid) - 1) * 3, 5, 0, False, "pseudo", "mersennetwister", "invnormal")
        s.core_ScenarioGenerator2([hw, g2], list(calcs.values()), [[1.0, 0.2], [0.2, 1.0]], grid, rsg, path,
                                  False, "", "").generate()
        result = s.core_ScenarioResult(path)
        columns = {row[1]: result.assetPath(i) for i, row in enumerate(result.genInfo())}
        forecast = forecasts(curve, today, fixing)
        for name, calc in calcs.items():
            np.testing.assert_allclose(columns[name][:, 0], forecast[name[2:]], rtol=1e-12, atol=0, err_msg=name)
        for name in SWAPS:
            given = calcs["HW" + name].calculatePath(list(columns["HW"][0]), result.timeGrid())
            assert given[0] == pytest.approx(forecast[name], rel=1e-12, abs=0)
    finally:
        ql.Settings.instance().evaluationDate = saved


def test_a_rate_that_reads_its_curve_past_its_end_is_named(tmp_path):
    """A two-year grid on a curve of two and a half years: the models alone run, while a one-year Libor and a
    two-year swap rate read the curve up to three years and more, on every route that reads it."""
    saved = ql.Settings.instance().evaluationDate
    ql.Settings.instance().evaluationDate = TODAY
    try:
        curve = ql.ZeroCurve([TODAY, TODAY + ql.Period(1, ql.Years), TODAY + ql.Period(30, ql.Months)],
                             [0.01, 0.02, 0.025], ISDA)
        hw = s.core_HullWhite1FModel("HW", curve, ql.ConstantParameter(HW_A, ql.NoConstraint()),
                                     ql.ConstantParameter(HW_SIGMA, ql.NoConstraint()))
        g2 = s.core_GTwoExtModel("G2", curve, 0.1, 0.01, 0.3, 0.008, -0.75)
        grid = s.core_TimeDateGrid_Equal(TODAY, 2, 12)
        path = str(tmp_path / "r.npz")

        def run(models, calcs):
            factors = sum(2 if m is g2 else 1 for m in models)
            rsg = s.core_Rsg(SCENARIOS, (len(grid) - 1) * factors, 5, 0, False, "pseudo", "mersennetwister",
                             "invnormal")
            correlation = [[1.0 if i == j else 0.0 for j in models] for i in models]
            s.core_ScenarioGenerator2(models, calcs, correlation, grid, rsg, path, False, "", "").generate()

        run([hw, g2], [])
        for model in (hw, g2):
            for calc, kind in ((s.core_LiborCalc(model.getName() + "E1Y", model, ql.Euribor1Y()), "libor"),
                               (s.core_SwapRateCalc(model.getName() + "S2Y", model, SWAPS["S2Y"]), "swaprate")):
                calls = [lambda: run([model], [calc]), lambda: calc.analyticPath(grid)]
                if model is hw:
                    calls.append(lambda: calc.calculatePath([0.02] * len(grid), grid))
                for call in calls:
                    with pytest.raises(RuntimeError) as error:
                        call()
                    assert re.fullmatch(
                        r"%s \(%s on %s\): time \(\S+\) is past max curve time \(2\.49589\): %s's fitting curve "
                        r"ends 2023-07-15, the grid 2023-01-15; its model's curve must reach the last grid node plus "
                        r"the rate's tenor, its end moved to a business day, or allow extrapolation"
                        % (calc.getName(), kind, model.getName(), model.getName()), str(error.value)), str(error.value)
    finally:
        ql.Settings.instance().evaluationDate = saved
