"""Payoffs and conditions on a stored scenario against numpy on the columns read back."""
import numpy as np
import pytest
import QuantLib as ql
import selvarant as s
from threemodels import NAMES, columns, generate

SCENARIOS = 12


@pytest.fixture(scope="module")
def stored(tmp_path_factory):
    """A file of three models on a monthly grid, and its columns as numpy reads them."""
    path = str(tmp_path_factory.mktemp("payoffs") / "r.npz")
    grid = generate(ql.Date(15, ql.January, 2021), SCENARIOS, path)
    data = columns(path, SCENARIOS, len(grid))
    return s.core_ScenarioResult(path), data, np.array(grid.times()), list(grid.dates())


@pytest.fixture(autouse=True)
def evaluation_date():
    """Ten days after the grid's first date, with EQ fixings before it."""
    saved = ql.Settings.instance().evaluationDate
    e = ql.Date(25, ql.January, 2021)
    ql.Settings.instance().evaluationDate = e
    days = [e - k for k in range(1, 30)]
    ql.IndexManager.instance().setHistory("EQ", ql.RealTimeSeries(days, [90.0 + k for k in range(1, 30)]))
    yield e
    ql.IndexManager.instance().clearHistories()
    ql.Settings.instance().evaluationDate = saved


def year_fraction(start, end):
    return ql.ActualActual(ql.ActualActual.ISDA).yearFraction(start, end)


def columns_at(data, times, scenario, t):
    """Every column at time t, linear between the nodes around it."""
    return {name.lower(): np.interp(t, times, data[scenario, a]) for a, name in enumerate(NAMES)}


def index(name):
    return s.core_IndexPayoffMC(name)


def combinators():
    """(payoff, numpy formula of the columns at the position)"""
    hw, eq, fx = index("HW"), index("eq"), index("Fx")
    cond = s.core_RelationalConditionMC(eq, ">", 100.0)
    return [
        (s.core_AdditionPayoffMC(eq, fx), lambda v: v["eq"] + v["fx"]),
        (s.core_SubtractionPayoffMC(eq, hw), lambda v: v["eq"] - v["hw"]),
        (s.core_MultiplicationPayoffMC(eq, fx), lambda v: v["eq"] * v["fx"]),
        (s.core_DivisionPayoffMC(eq, fx), lambda v: v["eq"] / v["fx"]),
        (s.core_AdditionConstPayoffMC(eq, 2.5), lambda v: v["eq"] + 2.5),
        (s.core_SubtractionConstReversePayoffMC(2.5, eq), lambda v: 2.5 - v["eq"]),
        (s.core_MultiplicationConstReversePayoffMC(3, hw), lambda v: 3 * v["hw"]),
        (s.core_DivisionConstReversePayoffMC(1.0, fx), lambda v: 1.0 / v["fx"]),
        (s.core_DivisionConstPayoffMC(eq, 4.0), lambda v: v["eq"] / 4.0),
        (s.core_LinearPayoffMC(hw, 100.0, 0.5), lambda v: 100.0 * v["hw"] + 0.5),
        (s.core_MinusPayoffMC(eq), lambda v: -v["eq"]),
        (s.core_PlusPayoffMC(fx), lambda v: v["fx"]),
        (s.core_MinPayoffMC(s.core_MultiplicationConstPayoffMC(fx, 90.0), eq),
         lambda v: min(90.0 * v["fx"], v["eq"])),
        (s.core_MaxPayoffMC(s.core_MultiplicationConstPayoffMC(fx, 90.0), eq),
         lambda v: max(90.0 * v["fx"], v["eq"])),
        (s.core_ConditionPayoffMC(cond, eq, s.core_ConstantPayoffMC(100.0)), lambda v: max(v["eq"], 100.0)),
        (s.core_ConditionPayoffMC(s.core_RangeConditionMC(fx, 1.05, 1.15), s.core_ConstantPayoffMC(1),
                                  s.core_ConstantPayoffMC(0)), lambda v: float(1.05 <= v["fx"] <= 1.15)),
        (s.core_ConditionPayoffMC(s.core_ANDConditionMC([cond, s.core_RelationalConditionMC(fx, "<", 1.1)]),
                                  s.core_ConstantPayoffMC(1), s.core_ConstantPayoffMC(0)),
         lambda v: float(v["eq"] > 100.0 and v["fx"] < 1.1)),
        (s.core_ConditionPayoffMC(s.core_NOTConditionMC(s.core_RelationalConditionMC(eq, "le", fx)),
                                  s.core_ConstantPayoffMC(1), s.core_ConstantPayoffMC(0)),
         lambda v: float(not v["eq"] <= v["fx"])),
        (s.core_ConditionPayoffMC(s.core_XORConditionMC(cond, s.core_RelationalConditionMC(1.1, "gt", fx)),
                                  s.core_ConstantPayoffMC(1), s.core_ConstantPayoffMC(0)),
         lambda v: float((v["eq"] > 100.0) != (1.1 > v["fx"]))),
    ]


@pytest.mark.parametrize("case", range(len(combinators())))
def test_combinators_equal_numpy_at_nodes_times_and_dates(stored, evaluation_date, case):
    reader, data, times, dates = stored
    payoff, formula = combinators()[case]
    for scenario in (0, SCENARIOS - 1):
        for node in (1, 7, len(times) - 1):
            value = payoff.calculate_path(scenario, node, reader)
            assert value == pytest.approx(formula(columns_at(data, times, scenario, times[node])), rel=1e-12)
            assert payoff._get_result_value("NPV") == value
        for t in (0.3, 1.01, times[-1]):
            assert payoff.calculate_path(scenario, t, reader) == pytest.approx(
                formula(columns_at(data, times, scenario, t)), rel=1e-12)
        for date in (evaluation_date, dates[5] + 9, dates[-1]):
            t = year_fraction(dates[0], date)
            assert payoff.calculate_path(scenario, date, reader, ql.TARGET()) == pytest.approx(
                formula(columns_at(data, times, scenario, t)), rel=1e-12)


def test_math_expressions_equal_the_same_formula(stored):
    reader, data, times, _ = stored
    local = s.MathExpressionLocalDictionary()
    local.add("strike", 100.0)
    local.add("w", [0.25, 0.75])
    local.add("up", s.core_RelationalConditionMC(index("EQ"), ">", 100.0))
    local.add("payoff", s.core_MultiplicationPayoffMC(index("EQ"), index("FX")))
    payoff = s.core_MathExpressionPayoffMC("max(eq - strike, 0) + w[1] * payoff * up + hw", local)
    condition = s.core_MathExpressionConditionMC("eq > strike and fx < 1.1", local)
    for scenario in range(SCENARIOS):
        for node in (1, 5, len(times) - 1):
            v = columns_at(data, times, scenario, times[node])
            up = v["eq"] > 100.0
            expected = max(v["eq"] - 100.0, 0) + 0.75 * v["eq"] * v["fx"] * up + v["hw"]
            assert payoff.calculate_path(scenario, node, reader) == pytest.approx(expected, rel=1e-12)
            assert condition.check_path(scenario, node, reader) == (up and v["fx"] < 1.1)
            assert condition._get_result_bool() == (up and v["fx"] < 1.1)


# a dictionary vector read where another name follows it: hv = [3, 5], k = 2, x = 4 (values by hand)
VECTOR_THEN_NAME = [
    ("max(hv[0], k)", 3.0),
    ("max(k, hv[0])", 3.0),
    ("(hv[0] + x) * k", 14.0),
    ("hv[] + k", 4.0),
    ("if (x > 1) hv[0]; else k;", 3.0),
    ("switch { case x > 9 : hv[0]; default : k; }", 2.0),
    ("sum(hv) * k - x", 12.0),
    ("var u[hv[]] := hv; u[1] * k", 10.0),
    ("hv[1] * k + eq - eq", 10.0),
    # outside the vector were every name 0
    ("hv[k - 1] - x", 1.0),
    ("var u[2] := {7, 9}; u[k - 1] - x", 5.0),
    # exprtk's multi-switch runs every case that holds; null is NaN, which exprtk folds away
    ("var y := 0; [*] { case x > 1 : y += k; case x > 3 : y += hv[1]; case x > 5 : y += 100; }; y", 7.0),
    ("null + k", 2.0),
]


@pytest.mark.parametrize("text, value", VECTOR_THEN_NAME)
def test_names_after_a_dictionary_vector_are_bound(stored, text, value):
    reader = stored[0]
    local = s.MathExpressionLocalDictionary()
    local.add("hv", [3.0, 5.0])
    local.add("k", 2.0)
    local.add("x", 4.0)
    assert s.core_MathExpressionPayoffMC(text, local).calculate_path(0, 3, reader) == value
    for expected, holds in ((value, True), (value + 1, False)):
        condition = s.core_MathExpressionConditionMC("~{%s} == %r" % (text, expected), local)
        assert condition.check_path(0, 3, reader) == holds


def test_window_payoffs_use_fixings_before_the_evaluation_date(stored, evaluation_date):
    """Read at a node, each observes the history and the dates (for a window: its first day on or after the
    evaluation date, its end and the nodes strictly between their nearest nodes) whose times the node has reached;
    a day before the evaluation date is history alone, never read on the path as well."""
    reader, data, times, dates = stored
    eq = index("EQ")
    listed = [evaluation_date - 3, evaluation_date + 40, dates[6] + 3, dates[-2] + 3]
    fixing = 93.0
    bounds = (evaluation_date - 5, evaluation_date + 200)
    start_node, end_node = (int(np.argmin([abs(d - b) for d in dates])) for b in (evaluation_date, bounds[1]))
    history = [90.0 + k for k in range(1, 6)]
    for scenario, node in zip(range(SCENARIOS), [1, 2, 7, 8, 9, len(dates) - 1] * SCENARIOS):
        def observed(at):
            return np.interp(year_fraction(dates[0], at), times, data[scenario, 1])

        def reached(at):
            return year_fraction(dates[0], at) <= times[node]
        future = [observed(d) for d in listed[1:] if reached(d)]
        listing = [fixing] + future
        cases = [(s.core_MinimumDatesPayoffMC(eq, listed), min(listing)),
                 (s.core_MaximumDatesPayoffMC(eq, listed), max(listing)),
                 (s.core_AverageDatesPayoffMC(eq, listed), np.mean(listing))]
        for payoff, expected in cases:
            assert payoff.calculate_path(scenario, node, reader) == pytest.approx(expected, rel=1e-12)
        inside = [dates[i] for i in range(start_node + 1, end_node) if times[i] <= times[node]]
        window = [observed(at) for at in [evaluation_date] + inside + [bounds[1]] if reached(at)]
        cases = [(s.core_MinimumBetweenDatesPayoffMC(eq, *bounds), min(history + window)),
                 (s.core_MaximumBetweenDatesPayoffMC(eq, *bounds), max(history + window)),
                 (s.core_AverageBetweenDatesPayoffMC(eq, *bounds), np.mean(history + window)),
                 (s.core_AverageBetweenDatesPayoffMC(eq, *bounds, 1000.0),
                  (1000.0 + sum(window)) / (len(history) + len(window)))]
        for payoff, expected in cases:
            assert payoff.calculate_path(scenario, node, reader) == pytest.approx(expected, rel=1e-12)


def test_dates_conditions_observe_history_and_path(stored, evaluation_date):
    reader, data, times, dates = stored
    above = s.core_RelationalConditionMC(index("EQ"), ">=", 92.0)
    observation = [evaluation_date - 2, dates[4], dates[8]]
    both = s.core_DatesConditionMC(above, observation, "&&")
    one = s.core_DatesConditionMC(above, observation, "or")
    failed_before = s.core_DatesConditionMC(above, [evaluation_date - 1, dates[4]], "and")
    for scenario in range(SCENARIOS):
        path = data[scenario, 1]
        # the fixing on e - 2 (92) holds; a node observes the dates its time has reached
        assert both.check_path(scenario, 2, reader)
        assert both.check_path(scenario, 4, reader) == (path[4] >= 92.0)
        assert both.check_path(scenario, 8, reader) == (path[4] >= 92.0 and path[8] >= 92.0)
        assert one.check_path(scenario, 2, reader)
        assert not failed_before.check_path(scenario, 2, reader)
        payoff = s.core_AdditionPayoffMC(
            s.core_ConditionPayoffMC(both, s.core_ConstantPayoffMC(1), s.core_ConstantPayoffMC(0)), index("EQ"))
        # read between nodes 4 and 5, it observes node 4's date, and leaves the position as it was
        t = 0.37
        assert times[4] < t < times[5]
        expected = float(path[4] >= 92.0) + np.interp(t, times, path)
        assert payoff.calculate_path(scenario, t, reader) == pytest.approx(expected, rel=1e-12)


def test_positions_and_results(stored, evaluation_date):
    reader, data, times, _ = stored
    eq = index("EQ")
    assert eq.calculate_path(0, 3, reader) == data[0, 1, 3]
    assert eq.calculate_path(0, 1.0, reader) == pytest.approx(np.interp(1.0, times, data[0, 1]), rel=1e-12)
    assert eq.calculate_path(0, True, reader) == data[0, 1, 1]
    assert eq._get_result_value("npv") == 0.0
    assert s.core_ConstantPayoffMC(2.5)._get_result_value("") == 2.5
    refusals = [
        (lambda: eq.calculate_path(0, len(times), reader), IndexError, "node 25 is past the grid's last node (24)"),
        (lambda: eq.calculate_path(0, times[-1] + 0.1, reader), IndexError,
         "time 2.1 is past the grid's last time (2)"),
        (lambda: eq.calculate_path(SCENARIOS, 0, reader), IndexError,
         "scenario %d is past the file's last scenario (%d)" % (SCENARIOS, SCENARIOS - 1)),
        (lambda: eq.calculate_path(0, evaluation_date - 1, reader), RuntimeError,
         "date 2021-01-24 is before the evaluation date 2021-01-25: a read on the file is at or after it"),
        (lambda: index("CD91").calculate_path(0, 0, reader), RuntimeError,
         "index does not exist in scenario - CD91"),
        (lambda: s.core_MathExpressionPayoffMC("eq +").calculate_path(0, 0, reader), RuntimeError, "eq + -> "),
        (lambda: s.core_MathExpressionPayoffMC("EQ * 2").calculate_path(0, 0, reader), RuntimeError,
         "unknown variable - EQ"),
        (lambda: s.PayoffMC.calculate_path(None, 0, 0, reader), TypeError,
         "in method 'PayoffMC_calculate_path', argument 1 of type 'PayoffMC const *'"),
        (lambda: eq.calculate_path(0, 0, None), TypeError, "Wrong number or type of arguments"),
        (lambda: eq.calculate_path(-1, 0, reader), IndexError, "scenario -1 is before the file's first scenario (0)"),
        (lambda: eq.calculate_path(2 ** 70, 0, reader), IndexError,
         "scenario 1180591620717411303424 is past the file's last scenario"),
    ]
    for call, error, message in refusals:
        with pytest.raises(error) as raised:
            call()
        if message:
            assert str(raised.value).startswith(message)


def test_positions_off_the_grid_are_named_with_the_grid_s_ends(stored):
    reader, data, times, _ = stored
    eq = index("EQ")
    up = s.core_RelationalConditionMC(eq, ">", 100.0)
    before_node = (IndexError, "node -1 is before the grid's first node (0)")
    past_node = "node 25 is past the grid's last node (24)"
    cases = [
        # a negative node is a node, not a time
        (lambda: eq.calculate_path(0, -1, reader), before_node),
        (lambda: up.check_path(0, -1, reader), before_node),
        (lambda: reader.multiPathTPos(0, -1), before_node),
        (lambda: reader.multiPathAllTPos(-(2 ** 70)), (IndexError, "node -1180591620717411303424 is before the "
                                                                   "grid's first node (0)")),
        (lambda: eq.calculate_path(0, 2 ** 70, reader), (IndexError, "node 1180591620717411303424 is past the "
                                                                      "grid's last node")),
        (lambda: eq.calculate_path(0, 25, reader), (IndexError, past_node)),
        (lambda: up.check_path(0, 25, reader), (IndexError, past_node)),
        (lambda: reader.multiPathTPos(0, 25), (IndexError, past_node)),
        (lambda: reader.multiPathAllTPos(25), (IndexError, past_node)),
        (lambda: eq.calculate_path(0, 2.5, reader), (IndexError, "time 2.5 is past the grid's last time (2)")),
        (lambda: up.check_path(0, 2.0000001, reader),
         (IndexError, "time 2.0000001 is past the grid's last time (2)")),
        (lambda: reader.multiPathTPosInterpolateTime(0, 2.5), (IndexError, "time 2.5 is past the grid's last time (2)")),
        (lambda: reader.multiPathAllTPosInterpolateTime(float("inf")),
         (IndexError, "time inf is past the grid's last time (2)")),
        (lambda: reader.multiPathAllTPosInterpolateTime(float("nan")), (RuntimeError, "t must be a number")),
        (lambda: up.check_path(0, -0.5, reader), (IndexError, "time -0.5 is before the grid's first time (0)")),
    ]
    for call, expected in cases:
        with pytest.raises(Exception) as raised:
            call()
        assert (type(raised.value), str(raised.value)) == expected
    # the ends themselves are read
    assert eq.calculate_path(0, 24, reader) == eq.calculate_path(0, 2.0, reader) == data[0, 1, 24]
    # node 0, its time and its date are one point, before the evaluation date: refused alike
    before = "is before the evaluation date 2021-01-25: a read on the file is at or after it"
    for at, position in ((0, "the read at node 0 (2021-01-15)"), (0.0, "the read at node 0 (2021-01-15)"),
                         (ql.Date(15, ql.January, 2021), "date 2021-01-15")):
        with pytest.raises(RuntimeError) as raised:
            eq.calculate_path(0, at, reader)
        assert str(raised.value) == position + " " + before
    assert eq.calculate_path(0, 1, reader) == data[0, 1, 1] == pytest.approx(eq.calculate_path(0, times[1], reader),
                                                                              rel=1e-15)


# a payoff or a condition of every family, each placed at a time
TIME_ITEMS = {
    "index": lambda eq, fx, up, e: eq,
    "combinator": lambda eq, fx, up, e: s.core_AdditionPayoffMC(eq, fx),
    "expression": lambda eq, fx, up, e: s.core_MathExpressionPayoffMC("eq * fx"),
    # with a day of history each, which is all they have observed at the first node
    "window": lambda eq, fx, up, e: s.core_AverageBetweenDatesPayoffMC(eq, e - 1, e + 90),
    "dates": lambda eq, fx, up, e: s.core_MaximumDatesPayoffMC(eq, [e - 1, e + 30]),
    "conditional": lambda eq, fx, up, e: s.core_ConditionPayoffMC(up, eq, fx),
    "relational condition": lambda eq, fx, up, e: up,
    "expression condition": lambda eq, fx, up, e: s.core_MathExpressionConditionMC("eq > 100 and fx < 1.1"),
    "dates condition": lambda eq, fx, up, e: s.core_DatesConditionMC(up, [e - 1, e + 30], "or"),
}


@pytest.mark.parametrize("kind", TIME_ITEMS)
def test_items_refuse_the_times_before_the_grid_as_the_reader_does(stored, evaluation_date, kind):
    reader, data, times, _ = stored
    eq = index("EQ")
    item = TIME_ITEMS[kind](eq, index("FX"), s.core_RelationalConditionMC(eq, ">", 100.0), evaluation_date)
    evaluate = item.calculate_path if isinstance(item, s.PayoffMC) else item.check_path
    for t, text in ((-1e-12, "-1e-12"), (-1.0, "-1"), (-100.0, "-100"), (-1e300, "-1e+300")):
        with pytest.raises(IndexError) as read:
            reader._multiPathTPosInterpolateTime(0, t)
        with pytest.raises(IndexError) as raised:
            evaluate(0, t, reader)
        assert str(raised.value) == str(read.value) == f"time {text} is before the grid's first time (0)"
    # the first node, by its node or its time, is one point before the evaluation date: refused alike
    refusal = "the read at node 0 (2021-01-15) is before the evaluation date 2021-01-25: a read on the file is at or after it"
    for at in (0.0, 0):
        with pytest.raises(RuntimeError) as raised:
            evaluate(0, at, reader)
        assert str(raised.value) == refusal


def test_evaluation_outlives_the_python_children(stored):
    reader, data, _, _ = stored
    total = s.core_AdditionPayoffMC(index("EQ"), index("FX"))
    import gc
    gc.collect()
    assert total.calculate_path(1, 2, reader) == pytest.approx(data[1, 1, 2] + data[1, 2, 2], rel=1e-12)


@pytest.mark.parametrize("call, error, message", [
    (lambda p: s.core_AdditionPayoffMC(None, p), RuntimeError, "first payoffMC is null"),
    (lambda p: s.core_SubtractionPayoffMC(p, None), RuntimeError, "second payoffMC is null"),
    (lambda p: s.core_AdditionConstPayoffMC(None, 1.0), RuntimeError, "payoffMC is null"),
    (lambda p: s.core_MinPayoffMC(None, p), ValueError,
     "invalid null reference in method 'new_core_MinPayoffMC', argument 1 of type "
     "'boost::shared_ptr< PayoffMC > const &'"),
    (lambda p: s.core_LinearPayoffMC(p, "2", 0.0), TypeError,
     "in method 'new_core_LinearPayoffMC', argument 2 of type 'Real'"),
    (lambda p: s.core_MinimumDatesPayoffMC(p, []), RuntimeError, "dates is empty"),
    (lambda p: s.core_MinimumDatesPayoffMC(p, [1]), TypeError,
     "in method 'new_core_MinimumDatesPayoffMC', argument 2 of type "
     "'std::vector< Date,std::allocator< Date > > const &'"),
    (lambda p: s.core_MinimumDatesPayoffMC(p, None), ValueError, "invalid null reference in method"),
    (lambda p: s.core_MaximumBetweenDatesPayoffMC(p, ql.Date(1, 1, 2024), ql.Date(1, 1, 2024)), RuntimeError,
     "startDate(2024-01-01) must be strictly earlier than endDate(2024-01-01)"),
    (lambda p: s.core_AverageBetweenDatesPayoffMC(None, ql.Date(1, 1, 2024), ql.Date(2, 1, 2024)),
     RuntimeError, "payoffMC is null"),
    (lambda p: s.core_ANDConditionMC([p > 1 if False else s.core_RelationalConditionMC(p, "<", 1)]),
     RuntimeError, "at least 2 conditions is required"),
    (lambda p: s.core_ORConditionMC([]), RuntimeError, "at least 2 conditions is required"),
    (lambda p: s.core_ANDConditionMC([s.core_RelationalConditionMC(p, "<", 1), s.core_ConditionMC()]),
     RuntimeError, "condition[1] is null"),
    (lambda p: s.core_ANDConditionMC([s.core_RelationalConditionMC(p, "<", 1), None]), TypeError,
     "in method 'new_core_ANDConditionMC', argument 1 of type"),
    (lambda p: s.core_XORConditionMC(s.core_ConditionMC(), s.core_ConditionMC()), RuntimeError,
     "first condition is null"),
    (lambda p: s.core_NOTConditionMC(s.core_ConditionMC()), RuntimeError, "condition is null"),
    (lambda p: s.core_NOTConditionMC(None), ValueError, "invalid null reference in method 'new_core_NOTConditionMC'"),
    (lambda p: s.core_RangeConditionMC(None, 1, 2), RuntimeError, "payoffMC is null"),
    (lambda p: s.core_DatesConditionMC(s.core_ConditionMC(), [], "and"), RuntimeError, "dates is empty"),
    (lambda p: s.core_DatesConditionMC(s.core_ConditionMC(), [ql.Date(1, 1, 2030)], "and"), RuntimeError,
     "condition is null"),
    (lambda p: s.core_DatesConditionMC(s.core_RelationalConditionMC(p, "<", 1), [ql.Date(1, 1, 2030)], "AND"),
     RuntimeError, "unknown operand for DatesCondition - AND availables are [&&, ||]"),
    (lambda p: s.core_DatesConditionMC(s.core_RelationalConditionMC(p, "<", 1), [ql.Date(1, 1, 2030)], " &&"),
     RuntimeError, "unknown operand for DatesCondition -  && availables are [&&, ||]"),
    (lambda p: s.core_RelationalConditionMC(p, "LT", 1), RuntimeError,
     "unknown operand for RelationalCondition - LT availables are [<, <=, ==, !=, >, >=]"),
    (lambda p: s.core_RelationalConditionMC(p, "=", 1), RuntimeError,
     "unknown operand for RelationalCondition - = availables are [<, <=, ==, !=, >, >=]"),
    (lambda p: s.core_RelationalConditionMC(1, "<", 2), TypeError,
     "Wrong number or type of arguments for overloaded function 'new_core_RelationalConditionMC'"),
    (lambda p: s.core_ConditionPayoffMC(None, p, p), ValueError,
     "invalid null reference in method 'new_core_ConditionPayoffMC', argument 1"),
    (lambda p: s.core_ConditionPayoffMC(s.core_ConditionMC(), p, p).calculate_path(0, 0, None), TypeError,
     "Wrong number or type"),
    (lambda p: s.ConditionMC._get_result_bool(None), TypeError, "in method 'ConditionMC__get_result_bool'"),
    (lambda p: s.core_MathExpressionPayoffMC(1), TypeError,
     "Wrong number or type of arguments for overloaded function 'new_core_MathExpressionPayoffMC'"),
    (lambda p: s.VariableDictionary().add("s", "text"), TypeError,
     "Wrong number or type of arguments for overloaded function 'VariableDictionary_add'"),
    (lambda p: s.VariableDictionary().get_value("Missing"), RuntimeError, "missing not provided"),
    (lambda p: s.IdentityMatrix(2.0), TypeError, "in method 'IdentityMatrix', argument 1 of type 'int'"),
    (lambda p: s.IdentityMatrix(2 ** 31), OverflowError, "in method 'IdentityMatrix', argument 1 of type 'int'"),
    (lambda p: s.IdentityMatrix(-1), RuntimeError, "dim must not be negative: -1"),
    (lambda p: s.IdentityMatrix(1001), RuntimeError, "dim must not exceed 1000: 1001"),
    (lambda p: s.IdentityMatrix(2 ** 31 - 1), RuntimeError, "dim must not exceed 1000"),
])
def test_refusals(call, error, message):
    with pytest.raises(error) as raised:
        call(s.core_ConstantPayoffMC(1.0))
    assert str(raised.value).startswith(message)


def test_dictionaries_are_case_insensitive_and_copied():
    d = s.VariableDictionary()
    d.add("X", True)
    d.add("n", 1)
    d.add("m", [[1, 2], [3]])
    assert d.get_boolean("x") is True and d.get_value("N") == 1.0
    assert d.get_arr2d("M") == ((1.0, 2.0), (3.0,))
    with pytest.raises(RuntimeError, match="boost::bad_any_cast"):
        d.get_value("x")
    local = s.MathExpressionLocalDictionary()
    local.add("P", None)
    assert local.get_payoffMC("p") is None
    cond = s.core_MathExpressionConditionMC("x > 1", local)
    local.add("x", 2.0)
    assert cond.name() == "MathExpressionConditionMC(x > 1)"
    assert s.core_RelationalConditionMC(s.core_ConstantPayoffMC(1), "<", 2)
    assert not s.core_ConditionMC() and not s.ConditionMC()
    identity = s.IdentityMatrix(3)
    assert [[identity[i][j] for j in range(3)] for i in range(3)] == np.eye(3).tolist()
    assert s.IdentityMatrix(0).rows() == 0
    largest = s.IdentityMatrix(1000)
    assert largest.rows() == 1000 and largest[999][999] == 1.0 and largest[999][998] == 0.0


def payoff_kinds():
    """One payoff of each family: every one is accepted wherever a payoff is required."""
    eq = index("EQ")
    cond = s.core_RelationalConditionMC(eq, ">", 100.0)
    return [s.core_ConstantPayoffMC(1.0), eq, s.core_MathExpressionPayoffMC("eq * 2"),
            s.core_MinPayoffMC(eq, eq), s.core_AdditionConstPayoffMC(eq, 1.0),
            s.core_AverageDatesPayoffMC(eq, [ql.Date(1, 2, 2021)]),
            s.core_MaximumBetweenDatesPayoffMC(eq, ql.Date(1, 2, 2021), ql.Date(1, 3, 2021)),
            s.core_ConditionPayoffMC(cond, eq, eq)]


def condition_kinds():
    c = s.core_RelationalConditionMC(index("EQ"), "<", 1.0)
    return [c, s.core_ANDConditionMC([c, c]), s.core_NOTConditionMC(c), s.core_RangeConditionMC(index("FX"), 0, 1),
            s.core_DatesConditionMC(c, [ql.Date(1, 2, 2021)], "or"),
            s.core_MathExpressionConditionMC("eq > 1", s.MathExpressionLocalDictionary()), s.core_ConditionMC()]


PAYOFF_REQUIRED = "boost::shared_ptr< PayoffMC > const &"
CONDITION_REQUIRED = "boost::shared_ptr< ConditionMC > const &"
DATES = [ql.Date(1, 2, 2021)]
# class, its arguments with the required ones as P (payoff) or C (condition)
REQUIRED_ARGUMENTS = [
    ("core_PlusPayoffMC", ["P"]), ("core_MinusPayoffMC", ["P"]), ("core_IdentityPayoffMC", ["P"]),
    ("core_LinearPayoffMC", ["P", 2.0, 0.5]), ("core_MinimumDatesPayoffMC", ["P", DATES]),
    ("core_MaximumDatesPayoffMC", ["P", DATES]), ("core_AverageDatesPayoffMC", ["P", DATES]),
    ("core_MinPayoffMC", ["P", "P"]), ("core_MaxPayoffMC", ["P", "P"]), ("core_ConditionPayoffMC", ["C", "P", "P"]),
]


@pytest.mark.parametrize("name, pattern", REQUIRED_ARGUMENTS)
def test_required_payoffs_and_conditions(name, pattern):
    cls = getattr(s, name)
    kinds = {"P": payoff_kinds(), "C": condition_kinds()}
    declared = {"P": PAYOFF_REQUIRED, "C": CONDITION_REQUIRED}
    wrong = {"P": [3.0, s.core_ConditionMC(), ql.Date(1, 2, 2021), "eq"],
             "C": [3.0, s.core_ConstantPayoffMC(1.0), "eq"]}

    def filled(position=None, value=None):
        return [value if i == position else (kinds[a][0] if a in ("P", "C") else a) for i, a in enumerate(pattern)]

    for i, a in enumerate(pattern):
        if a not in ("P", "C"):
            continue
        for valid in kinds[a]:
            assert cls(*filled(i, valid)).name()
        text = f"in method 'new_{name}', argument {i + 1} of type '{declared[a]}'"
        with pytest.raises(ValueError) as refused:
            cls(*filled(i, None))
        assert str(refused.value) == "invalid null reference " + text
        for other in wrong[a]:
            with pytest.raises(TypeError) as refused:
                cls(*filled(i, other))
            assert str(refused.value) == text
