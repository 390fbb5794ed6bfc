"""A node is one point in time: on every kind of grid, a dated list, a window, a dates condition and the coupons
fixed or accruing on them, read at node k, at node k's time and at node k's date, observe the same dates (node k's
own among them, no later one) and give one value, equal to numpy on the file read back. A date between two nodes is
read linearly in the Actual/Actual (ISDA) years of the two nodes' dates."""
import numpy as np
import pytest
import QuantLib as ql
import selvarant as s

REF = ql.Date(15, ql.January, 2024)
ISDA = ql.ActualActual(ql.ActualActual.ISDA)
EQ = s.core_IndexPayoffMC("EQ")
SCENARIOS = 12
# every builder, and each keyword of the keyword grids: the equal grids and "custom" end at a time that is not their
# last date's Actual/Actual years, and the grid of times has node dates that are its times cut to whole days
GRIDS = {
    "equal 1y quarterly": lambda: s.core_TimeDateGrid_Equal(REF, 1, 4),
    "equal 2y monthly": lambda: s.core_TimeDateGrid_Equal(REF, 2, 12),
    "times": lambda: s.core_TimeDateGrid_Times(REF, [0.1 * k for k in range(1, 13)] + [1.37, 2.0]),
    "dates": lambda: s.core_TimeDateGrid_Dates(REF, [REF + 40 * k for k in range(1, 12)]),
    **{"custom " + keyword: (lambda keyword=keyword, years=years:
                             s.core_TimeDateGrid_Custom(REF, years, keyword, 6, 20))
       for keyword, years in [("custom", 3), ("day", 1), ("week", 1), ("month", 1), ("quarter", 1),
                              ("semiannual", 2), ("annual", 4), ("firstofmonth", 1), ("firstofquarter", 1),
                              ("firstofsemiannual", 2), ("firstofannual", 4), ("endofmonth", 1),
                              ("endofquarter", 1), ("endofsemiannual", 2), ("endofannual", 4)]},
}
SUMMARIES = [(s.core_AverageDatesPayoffMC, s.core_AverageBetweenDatesPayoffMC, np.mean),
             (s.core_MinimumDatesPayoffMC, s.core_MinimumBetweenDatesPayoffMC, np.min),
             (s.core_MaximumDatesPayoffMC, s.core_MaximumBetweenDatesPayoffMC, np.max)]
PAST, HISTORY = REF - 10, 97.5


class File:
    """A generated file on a grid and its columns read back, with the dates placed in numpy."""

    def __init__(self, grid, path):
        hw = s.core_HullWhite1FModel("HW", ql.FlatForward(REF, 0.03, ql.Actual365Fixed(), ql.Continuous),
                                     ql.ConstantParameter(0.1, ql.NoConstraint()),
                                     ql.ConstantParameter(0.01, ql.NoConstraint()))
        eq = s.core_GBMConstModel("EQ", 100.0, 0.03, 0.01, 0.25)
        rsg = s.core_Rsg(SCENARIOS, (len(grid) - 1) * 2, 7, 0, False, "pseudo", "mersennetwister", "invnormal")
        s.core_ScenarioGenerator2([hw, eq], [s.core_DiscountFactorCalc("DF", hw)], [[1.0, 0.3], [0.3, 1.0]], grid,
                                  rsg, str(path), False, "", "{}").generate()
        self.reader = s.core_ScenarioResult(str(path))
        self.dates = list(self.reader.timeGrid().dates())
        self.times = np.array(self.reader.timeGrid().times())
        self.years = np.array([ISDA.yearFraction(REF, d) for d in self.dates])
        data = np.array([self.reader.multiPath(k) for k in range(SCENARIOS)])
        self.hw, self.eq, self.df = data[:, 0, :], data[:, 1, :], data[:, 2, :]

    def at(self, date):
        """EQ per scenario at a date: linear in the Actual/Actual years of the node dates around it"""
        return np.array([np.interp(ISDA.yearFraction(REF, date), self.years, row) for row in self.eq])


@pytest.fixture(scope="module", params=list(GRIDS), ids=list(GRIDS))
def file(request, tmp_path_factory):
    ql.Settings.instance().evaluationDate = REF
    try:
        return File(GRIDS[request.param](), tmp_path_factory.mktemp("nodes") / "scen.npz")
    finally:
        ql.Settings.instance().evaluationDate = ql.Date()


@pytest.fixture(autouse=True)
def evaluation_date():
    ql.Settings.instance().evaluationDate = REF
    ql.IndexManager.instance().setHistory("EQ", ql.RealTimeSeries([PAST], [HISTORY]))
    yield
    ql.IndexManager.instance().clearHistory("EQ")
    ql.Settings.instance().evaluationDate = ql.Date()


def read_nodes(file):
    """the last node, and one inside the grid with a node after it"""
    last = len(file.dates) - 1
    return sorted({last, max(2, last // 2)})


def three_ways(item, file, k):
    """per scenario, the item read at node k, at its time and at its date"""
    evaluate = item.calculate_path if isinstance(item, s.PayoffMC) else item.check_path
    reads = (k, float(file.times[k]), file.dates[k])
    return [np.array([evaluate(n, read, file.reader) for n in range(SCENARIOS)]) for read in reads]


def listed(file, k):
    """a date between nodes k - 2 and k - 1 where they are apart, nodes k - 1 and k, and the node after k"""
    before, after = file.dates[k - 2], file.dates[k - 1]
    between = [before + (after - before) // 2] if after - before > 1 else []
    return between + file.dates[k - 1:k + 2]


@pytest.mark.parametrize("dated, window, summary", SUMMARIES, ids=["average", "minimum", "maximum"])
def test_a_dated_list_and_a_window_read_at_a_node_its_time_and_its_date_observe_that_node(file, dated, window,
                                                                                         summary):
    for k in read_nodes(file):
        dates = listed(file, k)
        # a date before the evaluation date comes from history
        observed = [np.full(SCENARIOS, HISTORY)] + [file.at(d) for d in dates if d <= file.dates[k]]
        node, time, date = three_ways(dated(EQ, [PAST] + dates), file, k)
        np.testing.assert_array_equal(node, time, err_msg=f"node {k}")
        np.testing.assert_array_equal(node, date, err_msg=f"node {k}")
        np.testing.assert_allclose(node, summary(observed, axis=0), rtol=1e-12, atol=0, err_msg=f"node {k}")
        # the window from node k - 2 to node k holds the three nodes
        node, time, date = three_ways(window(EQ, file.dates[k - 2], file.dates[k]), file, k)
        np.testing.assert_array_equal(node, time, err_msg=f"node {k}")
        np.testing.assert_array_equal(node, date, err_msg=f"node {k}")
        np.testing.assert_allclose(node, summary(file.eq[:, k - 2:k + 1], axis=1), rtol=1e-12, atol=0,
                                   err_msg=f"node {k}")
        # node k's date alone is observed there
        for read in three_ways(dated(EQ, [file.dates[k]]), file, k):
            np.testing.assert_array_equal(read, file.eq[:, k], err_msg=f"node {k}")


@pytest.mark.parametrize("operand, summary", [("&&", np.all), ("||", np.any)])
def test_a_dates_condition_read_at_a_node_its_time_and_its_date_holds_on_that_node(file, operand, summary):
    for k in read_nodes(file):
        dates = listed(file, k)
        # a level at node k's median: the node decides for some scenarios
        level = float(np.median(file.eq[:, k]))
        condition = s.core_DatesConditionMC(s.core_RelationalConditionMC(EQ, ">", level), dates, operand)
        node, time, date = three_ways(condition, file, k)
        np.testing.assert_array_equal(node, time, err_msg=f"node {k}")
        np.testing.assert_array_equal(node, date, err_msg=f"node {k}")
        np.testing.assert_array_equal(node, summary([file.at(d) > level for d in dates if d <= file.dates[k]],
                                                    axis=0), err_msg=f"node {k}")
    # with node k's date alone, it is observed at node k
    last = len(file.dates) - 1
    alone = s.core_DatesConditionMC(s.core_RelationalConditionMC(EQ, ">", 0.0), [file.dates[last]], operand)
    assert all(all(read) for read in three_ways(alone, file, last))


# coupons fixed on, or accruing up to, node k's date (`paid`, node k - 1's `before`) on `average`, the dated mean of
# both: the coupon, and its amount per scenario from `both` (the mean of the two nodes), `eq` and `hw` (the columns)
NULL, A365 = ql.NullCalendar(), ql.Actual365Fixed()
COUPONS = {
    "simple": (lambda paid, before, average: s.core_SimpleCouponMC(paid, paid, average, NULL),
               lambda both, eq, hw, k, share: both),
    "return": (lambda paid, before, average: s.core_ReturnCouponMC(paid, 2.0, paid, average, NULL, A365),
               lambda both, eq, hw, k, share: 2.0 * both),
    "rate": (lambda paid, before, average: s.core_RateCouponMC(paid, 2.0, paid, average, before, paid, NULL, A365),
             lambda both, eq, hw, k, share: 2.0 * both * share),
    "math expression": (lambda paid, before, average: s.core_MathExpressionCouponMC(
        paid, 2.0, paid, average, before, paid, "notional_ * payoff_", NULL, A365),
        lambda both, eq, hw, k, share: 2.0 * both),
    # read at node k - 1 the average holds that node alone, at node k both
    "return accrual": (lambda paid, before, average: s.core_ReturnAccrualCouponMC(paid, 2.0, average, before, paid,
                                                                                  NULL, A365),
                       lambda both, eq, hw, k, share: 2.0 * (eq[:, k - 1] + both) / 2),
    # fixed in arrears on node k's date: that node's short rate
    "floating in arrears": (lambda paid, before, average: s.core_FloatingRateCouponMC(
        paid, 2.0, 0, s.core_IndexPayoffMC("HW"), before, paid, NULL, A365, 1.0, 0.0, True),
        lambda both, eq, hw, k, share: 2.0 * share * hw[:, k]),
}


@pytest.mark.parametrize("kind", list(COUPONS))
def test_a_coupon_fixed_or_accruing_up_to_a_node_date_pays_that_node_and_is_discounted_there(file, kind):
    """Its amount holds node k, and its discount is the file's DF at node k."""
    coupon_at, amount = COUPONS[kind]
    for k in read_nodes(file):
        paid, before = file.dates[k], file.dates[k - 1]
        coupon = coupon_at(paid, before, s.core_AverageDatesPayoffMC(EQ, [before, paid]))
        s.core_MCLegEngine().legAmounts(file.reader, s.core_VanillaLegInfo([coupon], ql.EURCurrency()), "HW", "DF",
                                        paid)
        np.testing.assert_allclose(coupon.accumulate_discounts(), file.df[:, k], rtol=1e-12, atol=0,
                                   err_msg=f"node {k}")
        both = file.eq[:, k - 1:k + 1].mean(axis=1)
        np.testing.assert_allclose(coupon.accumulate_amounts(),
                                   amount(both, file.eq, file.hw, k, A365.yearFraction(before, paid)), rtol=1e-12,
                                   atol=0, err_msg=f"node {k}")


@pytest.mark.parametrize("operand, summary", [("&&", np.all), ("||", np.any)])
def test_an_auto_callable_check_fixed_on_a_node_date_sees_that_node(file, operand, summary):
    for k in read_nodes(file):
        paid, level = file.dates[k], float(np.median(file.eq[:, k]))
        check = s.core_DatesConditionMC(s.core_RelationalConditionMC(EQ, ">", level), file.dates[k - 1:k + 1], operand)
        called = s.core_AutoCallableCouponMC(paid, check, s.core_SimpleCouponMC(paid, paid, s.core_ConstantPayoffMC(
            1.0), NULL))
        engine = s.core_MCLegEngine()
        engine.legAmounts(file.reader, s.core_StructuredLegInfo([called], ql.EURCurrency()), "HW", "DF", paid)
        np.testing.assert_array_equal([c == 0 for c in engine.calledCoupons()],
                                      summary(file.eq[:, k - 1:k + 1] > level, axis=1), err_msg=f"node {k}")
