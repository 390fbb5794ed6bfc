"""Dated payoffs, windows and dates conditions read at a position hold what that position has reached, against
numpy on the file read back: each listed date, window end or node inside a window from its own time on, the dates
read linearly between nodes in Actual/Actual (ISDA) time. Read where they have observed nothing, they refuse."""
import numpy as np
import pytest
import QuantLib as ql
import selvarant as s
from couponpaths import REF, Paths, generate

d = ql.Date
EQ = s.core_IndexPayoffMC("EQ")
SUMMARIES = [pytest.param(s.core_AverageDatesPayoffMC, s.core_AverageBetweenDatesPayoffMC, np.mean, id="average"),
             pytest.param(s.core_MinimumDatesPayoffMC, s.core_MinimumBetweenDatesPayoffMC, np.min, id="minimum"),
             pytest.param(s.core_MaximumDatesPayoffMC, s.core_MaximumBetweenDatesPayoffMC, np.max, id="maximum")]
# on the grid's nodes of 2024-03-16, 2024-04-15, ..., 2025-12-15 (the 14th to the 16th of each month)
LISTED = [d(20, 3, 2024), d(3, 7, 2024), d(10, 2, 2025), d(20, 11, 2025)]


@pytest.fixture(scope="module")
def paths(tmp_path_factory):
    return Paths(generate(tmp_path_factory.mktemp("dated") / "scen.npz"))


@pytest.fixture(autouse=True)
def evaluation_date():
    ql.Settings.instance().evaluationDate = REF
    yield
    ql.Settings.instance().evaluationDate = ql.Date()


def reached(paths, dates, read):
    """the dates whose Actual/Actual (ISDA) times the read position's time has reached"""
    t = paths.time(read) if isinstance(read, ql.Date) else paths.times[read]
    return [x for x in dates if paths.time(x) <= t]


def per_scenario(item, paths, read):
    evaluate = item.calculate_path if isinstance(item, s.PayoffMC) else item.check_path
    return np.array([evaluate(k, read, paths.reader) for k in range(len(paths.data))])


def refusal(call):
    with pytest.raises(RuntimeError) as error:
        call()
    return str(error.value)


@pytest.mark.parametrize("dated, _, summary", SUMMARIES)
def test_a_dated_list_read_before_its_last_date_summarises_the_dates_up_to_the_read(paths, dated, _, summary):
    payoff = dated(EQ, LISTED)
    reads = [LISTED[0], d(1, 5, 2024), LISTED[1], 6, d(9, 2, 2025), 13, d(1, 6, 2025), LISTED[3], 24]
    for read in reads:
        observed = reached(paths, LISTED, read)
        expected = summary([paths.at("eq", x) for x in observed], axis=0)
        np.testing.assert_allclose(per_scenario(payoff, paths, read), expected, rtol=1e-12, atol=0,
                                   err_msg=str(read))
    # before its first date it has observed nothing
    name = payoff.name()
    assert refusal(lambda: payoff.calculate_path(0, LISTED[0] - 1, paths.reader)) \
        == f"{name} is read on 2024-03-19, before its first date 2024-03-20, where it has observed nothing"
    assert refusal(lambda: payoff.calculate_path(0, 2, paths.reader)) \
        == f"{name} is read at node 2 (2024-03-16), before its first date 2024-03-20, where it has observed nothing"


@pytest.mark.parametrize("dated, _, summary", SUMMARIES)
def test_a_coupon_fixed_on_a_dated_list_pays_the_dates_up_to_its_fixing(paths, dated, _, summary):
    payoff = dated(EQ, LISTED)
    fixings = [LISTED[0], d(15, 8, 2024), d(15, 5, 2025), LISTED[3]]
    coupons = [s.core_SimpleCouponMC(fixing + 10, fixing, payoff, ql.NullCalendar()) for fixing in fixings]
    s.core_MCLegEngine().legAmounts(paths.reader, s.core_VanillaLegInfo(coupons, ql.EURCurrency()), "HW", "DF",
                                    d(15, 1, 2026))
    for fixing, coupon in zip(fixings, coupons):
        expected = summary([paths.at("eq", x) for x in reached(paths, LISTED, fixing)], axis=0)
        np.testing.assert_allclose(coupon.accumulate_amounts(), expected, rtol=1e-12, atol=0, err_msg=str(fixing))
    early = s.core_SimpleCouponMC(d(15, 2, 2024), d(1, 2, 2024), payoff, ql.NullCalendar())
    assert refusal(lambda: s.core_MCLegEngine().legAmounts(
        paths.reader, s.core_VanillaLegInfo([early], ql.EURCurrency()), "HW", "DF", d(15, 1, 2026))) \
        == f"{payoff.name()} is read on 2024-02-01, before its first date 2024-03-20, where it has observed nothing"


@pytest.mark.parametrize("operand, summary", [("&&", np.all), ("||", np.any)])
def test_a_dates_condition_read_early_holds_on_the_dates_up_to_the_read(paths, operand, summary):
    level = 100.0
    condition = s.core_DatesConditionMC(s.core_RelationalConditionMC(EQ, ">", level), LISTED, operand)
    for read in [LISTED[0], 5, d(10, 2, 2025), 20, 24]:
        observed = np.array([paths.at("eq", x) > level for x in reached(paths, LISTED, read)])
        np.testing.assert_array_equal(per_scenario(condition, paths, read), summary(observed, axis=0),
                                      err_msg=str(read))
    for read, where in ((1, "at node 1 (2024-02-14)"), (0.1, "at time 0.1"), (d(19, 3, 2024), "on 2024-03-19")):
        assert refusal(lambda: condition.check_path(0, read, paths.reader)) \
            == f"{condition.name()} is read {where}, before its first date 2024-03-20, where it has observed nothing"
    # an auto-callable check fixed before the condition's dates is refused, not decided by later nodes
    called = s.core_AutoCallableCouponMC(d(1, 3, 2024), condition,
                                         s.core_SimpleCouponMC(d(15, 3, 2024), d(1, 3, 2024),
                                                               s.core_ConstantPayoffMC(1.0), ql.NullCalendar()))
    assert refusal(lambda: s.core_MCLegEngine().legAmounts(
        paths.reader, s.core_StructuredLegInfo([called], ql.EURCurrency()), "HW", "DF", d(15, 1, 2026))) \
        == f"{condition.name()} is read on 2024-03-01, before its first date 2024-03-20, where it has observed nothing"


def window_reference(paths, start, end, read):
    """per scenario: the summary's observations, the start, the nodes strictly between the start's and the end's
    nearest nodes, and the end, those the read position has reached"""
    inside = list(paths.reader.timeGrid().dates())[paths.node(start) + 1:paths.node(end)]
    return [paths.at("eq", x) for x in reached(paths, [start] + inside + [end], read)]


# (start, end): ends sharing the node of 2024-05-16; ends with neighbouring nearest nodes and no node between
# them; windows over nodes whose end lies after, or before, its nearest node (2024-08-15)
WINDOWS = [(d(20, 5, 2024), d(25, 5, 2024)), (d(20, 5, 2024), d(10, 6, 2024)), (d(20, 5, 2024), d(20, 8, 2024)),
           (d(20, 5, 2024), d(10, 8, 2024))]


@pytest.mark.parametrize("_, window, summary", SUMMARIES)
@pytest.mark.parametrize("start, end", WINDOWS, ids=["one node", "no node between", "end after its node",
                                                     "end before its node"])
def test_a_window_observes_both_ends_and_only_what_the_read_has_reached(paths, _, window, summary, start, end):
    payoff = window(EQ, start, end)
    reads = [4, start, start + 2, end - 1, end, 5, 6, 7, 8, d(16, 8, 2024), 24]
    for read in reads:
        if reached(paths, [start], read):
            expected = summary(window_reference(paths, start, end, read), axis=0)
            np.testing.assert_allclose(per_scenario(payoff, paths, read), expected, rtol=1e-12, atol=0,
                                       err_msg=str(read))
        else:
            assert refusal(lambda: payoff.calculate_path(0, read, paths.reader)).startswith(
                f"{payoff.name()} is read at node {read} (")
    # a coupon fixed on the end date pays every observation
    coupon = s.core_SimpleCouponMC(end + 5, end, payoff, ql.NullCalendar())
    s.core_MCLegEngine().legAmounts(paths.reader, s.core_VanillaLegInfo([coupon], ql.EURCurrency()), "HW", "DF",
                                    d(15, 1, 2026))
    np.testing.assert_allclose(coupon.accumulate_amounts(), summary(window_reference(paths, start, end, 24), axis=0),
                               rtol=1e-12, atol=0)
