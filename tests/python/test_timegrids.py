"""Time-date grids and the user calendar from Python."""
import QuantLib as ql
import pytest

import _selvarant
import selvarant as s

HALF_YEARS = [0.5 * i for i in range(11)]

OVERLOAD_MESSAGE = (
    "Wrong number or type of arguments for overloaded function 'new_core_TimeDateGrid_Custom'.\n"
    "  Possible C/C++ prototypes are:\n"
    "    TimeDateGrid_Custom::TimeDateGrid_Custom(QuantLib::Date const &,QuantLib::Size,std::string const &,QuantLib::Size,QuantLib::Size)\n"
    "    TimeDateGrid_Custom::TimeDateGrid_Custom(QuantLib::Date const &,QuantLib::Size,std::string const &,QuantLib::Size)\n"
    "    TimeDateGrid_Custom::TimeDateGrid_Custom(QuantLib::Date const &,QuantLib::Size,std::string const &)\n"
    "    TimeDateGrid_Custom::TimeDateGrid_Custom(QuantLib::Date const &,QuantLib::Size)\n"
)


def all_grids(d):
    return [
        s.core_TimeDateGrid_Equal(d, 2, 12),
        s.core_TimeDateGrid_Times(d, HALF_YEARS),
        s.core_TimeDateGrid_Dates(d, [d + ql.Period(k, ql.Months) for k in (1, 2, 3)]),
        s.core_TimeDateGrid_Custom(d, 3, "endofquarter"),
    ]


def test_grid_queries(ref_date):
    grid = s.core_TimeDateGrid_Times(ref_date, HALF_YEARS)
    assert grid.times() == tuple(HALF_YEARS)
    assert grid.dts() == (0.5,) * 10
    assert grid.dates()[0] == grid.refDate() == ref_date
    cases = [(-1.0, 0), (6.0, 10), (0.25, 0), (0.26, 1), (3, 6)]
    for t, expected in cases:
        assert grid.closestIndex(t) == expected, t
    assert grid.closestTime(0.26) == 0.5
    assert grid.closestTime(4) == 4.0
    assert grid.index(0.5) == 1
    assert grid.closestIndex_Date(ref_date + 400) == 2
    with pytest.raises(RuntimeError) as info:
        grid.index(0.25)
    assert str(info.value) == (
        "using inadequate time grid: the nodes closest to the required time t = 0.25 are t1 = 0 and t2 = 0.5")
    beyond = "using inadequate time grid: all nodes are earlier than the required time t = %s (latest node is t1 = 5)"
    before = "using inadequate time grid: all nodes are later than the required time t = %s (earliest node is t1 = 0)"
    for t, message in [(float("inf"), beyond % "inf"), (1e300, beyond % "1e+300"),
                       (float("-inf"), before % "-inf"), (-1e300, before % "-1e+300")]:
        with pytest.raises(RuntimeError) as info:
            grid.index(t)
        assert str(info.value) == message


def test_every_grid_is_a_quantlib_time_grid(ref_date):
    for grid in all_grids(ref_date):
        assert isinstance(grid, ql.TimeGrid) and isinstance(grid, s.TimeDateGrid)
        times = grid.times()
        assert len(times) == len(grid.dts()) + 1 == len(grid.dates()) == len(grid)
        assert ql.TimeGrid.__len__(grid) == len(times)
        assert [grid[i] for i in range(len(grid))] == list(times)
        assert [grid.dt(i) for i in range(len(grid) - 1)] == list(grid.dts())
        assert grid.dates()[0] == grid.refDate()
        with pytest.raises(IndexError):
            grid.date_at(len(times))
        with pytest.raises(OverflowError):
            grid.date_at(-1)


def test_custom_defaults_and_overloads(ref_date):
    assert s.core_TimeDateGrid_Custom(ref_date, 10).dates() == \
        s.core_TimeDateGrid_Custom(ref_date, 10, "custom", 1, 1).dates()
    assert s.core_TimeDateGrid_Custom(ref_date, 1, "MONTHLY", 1).dates() == \
        s.core_TimeDateGrid_Custom(ref_date, 1, "monthly", 1, 1).dates()
    for args in [(ref_date, -1), (ref_date,), (), (None, 1), (ref_date, 1, 5)]:
        with pytest.raises(TypeError) as info:
            s.core_TimeDateGrid_Custom(*args)
        assert str(info.value) == OVERLOAD_MESSAGE, args
    with pytest.raises(TypeError, match="new_core_TimeDateGrid_Custom expected at most 5 arguments, got 6"):
        s.core_TimeDateGrid_Custom(ref_date, 1, "custom", 1, 1, 1)
    with pytest.raises(ValueError) as info:
        s.core_TimeDateGrid_Custom(ref_date, 10, None)
    assert str(info.value) == ("invalid null reference in method 'new_core_TimeDateGrid_Custom', "
                               "argument 3 of type 'std::string const &'")


def test_constructor_refusals(ref_date):
    vector_of = "std::vector< {0},std::allocator< {0} > > const &"
    cases = [
        (lambda: s.core_TimeDateGrid_Equal(None, 1, 12), ValueError,
         "invalid null reference in method 'new_core_TimeDateGrid_Equal', argument 1 of type 'QuantLib::Date const &'"),
        (lambda: s.core_TimeDateGrid_Equal("2021-01-15", 1, 12), TypeError,
         "in method 'new_core_TimeDateGrid_Equal', argument 1 of type 'QuantLib::Date const &'"),
        (lambda: s.core_TimeDateGrid_Equal(ref_date, -1, 12), OverflowError,
         "in method 'new_core_TimeDateGrid_Equal', argument 2 of type 'QuantLib::Size'"),
        (lambda: s.core_TimeDateGrid_Equal(ref_date, 1, "12"), TypeError,
         "in method 'new_core_TimeDateGrid_Equal', argument 3 of type 'QuantLib::Size'"),
        (lambda: s.core_TimeDateGrid_Times(ref_date, None), ValueError,
         "invalid null reference in method 'new_core_TimeDateGrid_Times', argument 2 of type '"
         + vector_of.format("Time") + "'"),
        (lambda: s.core_TimeDateGrid_Times(ref_date, [0.0, "a"]), TypeError,
         "in method 'new_core_TimeDateGrid_Times', argument 2 of type '" + vector_of.format("Time") + "'"),
        (lambda: s.core_TimeDateGrid_Dates(ref_date, None), ValueError,
         "invalid null reference in method 'new_core_TimeDateGrid_Dates', argument 2 of type '"
         + vector_of.format("Date") + "'"),
        (lambda: s.core_TimeDateGrid_Dates(ref_date, [1]), TypeError,
         "in method 'new_core_TimeDateGrid_Dates', argument 2 of type '" + vector_of.format("Date") + "'"),
        (lambda: s.core_TimeDateGrid_Times(ref_date, [0.0, 0.5]), RuntimeError,
         "too small times size : 2, at least 11 are needed"),
        (lambda: s.core_TimeDateGrid_Times(ref_date, []), RuntimeError,
         "too small times size : 0, at least 11 are needed"),
        (lambda: s.core_TimeDateGrid_Times(ref_date, [0.5 * k for k in range(10)] + [float("nan")]), RuntimeError,
         "time 10 is not a number"),
        (lambda: s.core_TimeDateGrid_Times(ref_date, [float("nan")] + list(range(1, 11))), RuntimeError,
         "time 0 is not a number"),
        (lambda: s.core_TimeDateGrid_Custom(ref_date, 1, "fortnight"), RuntimeError,
         "unknown timegrid frequency : FORTNIGHT\ncustom, day, week, month, quarter, semiannual, annual, firstofmonth,"
         " firstofquarter, firstofsemiannual, firstofannual, endofmonth, endofquarter, endofsemiannual, endofannual"),
        (lambda: s.core_TimeDateGrid_Dates(ref_date, []), RuntimeError, "empty time sequence"),
        (lambda: s.core_TimeDateGrid_Times(ql.Date(), range(11)), RuntimeError,
         "grid dates before 1901-01-01 are not supported"),
        (lambda: s.core_TimeDateGrid_Custom(ql.Date(), 1, "menual"), RuntimeError,
         "grid dates before 1901-01-01 are not supported"),
        (lambda: s.core_TimeDateGrid_Dates(ref_date, [ref_date - 1]), RuntimeError, "negative times not allowed"),
        # 366 steps a year in a year of 365 days: two nodes on one date, where a read at that date is one of them
        (lambda: s.core_TimeDateGrid_Times(ref_date, [k / 366 for k in range(1, 400)]), RuntimeError,
         "times 0 and 0.00273224 both fall on 2021-01-15: each node needs a date of its own"),
        (lambda: s.core_TimeDateGrid_Times(ref_date, [0.0, 0.5, 0.9999, 0.99995] + list(range(1, 10))), RuntimeError,
         "times 0.9999 and 0.99995 both fall on 2022-01-14: each node needs a date of its own"),
        (lambda: s.core_TimeDateGrid_Equal(ref_date, 1, 366), RuntimeError, "maximum nPerYear is 365"),
        (lambda: s.core_TimeDateGrid_Equal(ref_date, 2 ** 64 - 1, 1), RuntimeError, "maximum maxYear is 200 "),
        (lambda: s.core_TimeDateGrid_Custom(ref_date, 1, "custom", 0), RuntimeError, "month must between 1 to 12"),
        (lambda: s.core_TimeDateGrid_Custom(ref_date, 1, "custom", 1, 32), RuntimeError, "day must between 1 to 31"),
    ]
    for call, kind, message in cases:
        with pytest.raises(kind) as info:
            call()
        assert str(info.value) == message


@pytest.mark.parametrize("start", [ql.Date(15, ql.January, 2021), ql.Date(15, ql.January, 2024),
                                   ql.Date(1, ql.March, 2023)])
def test_a_times_grid_of_days_has_a_node_on_every_day(start):
    """k / 365 years is k days after the anniversary (k / 366 in a leap year), not one less where the division
    falls short of k by its rounding"""
    per_year = 366 if ql.Date.isLeap(start.year()) else 365
    grid = s.core_TimeDateGrid_Times(start, [k / per_year for k in range(per_year)])
    assert list(grid.dates()) == [start + k for k in range(per_year)]


def test_sequences_of_ints_and_tuples_are_accepted(ref_date):
    grid = s.core_TimeDateGrid_Times(ref_date, tuple(range(11)))
    assert grid.times() == tuple(float(i) for i in range(11))
    assert grid.date_at(1) == ref_date + ql.Period(1, ql.Years)
    assert s.core_TimeDateGrid_Times(ref_date, ql.DoubleVector(HALF_YEARS)).times() == tuple(HALF_YEARS)


def test_grid_passes_to_quantlib_functions(ref_date):
    grid = s.core_TimeDateGrid_Equal(ref_date, 1, 12)
    assert len(grid) == 13
    assert _selvarant.TimeDateGrid_refDate(grid) == ref_date
    assert ql.TimeGrid.dt(grid, 0) == grid.dts()[0]
    assert ql.TimeGrid.__getitem__(grid, -1) == 1.0


def test_user_calendars_share_one_rule_set():
    first, second = s.UserCalendar("A"), s.UserCalendar("B")
    assert isinstance(first, ql.Calendar)
    assert first.name() == second.name()
    saturday, monday = ql.Date(6, 3, 2021), ql.Date(8, 3, 2021)
    assert not first.isBusinessDay(saturday) and first.isBusinessDay(monday)
    holiday = ql.Date(2, 3, 2021)
    first.addHoliday(holiday)
    assert not second.isBusinessDay(holiday)
    assert not s.UserCalendar("C").isBusinessDay(holiday)
    assert second.adjust(holiday) == ql.Date(3, 3, 2021)
    first.removeHoliday(holiday)
    assert second.isBusinessDay(holiday)


def test_step_lengths_are_bounds_checked(ref_date):
    grid = s.core_TimeDateGrid_Equal(ref_date, 1, 4)
    assert grid.dt(-1) == grid.dts()[-1]
    single = s.core_TimeDateGrid_Custom(ref_date, 1, "menual")
    for g, i in [(grid, 4), (grid, -5), (single, 0), (single, -1)]:
        with pytest.raises(IndexError, match="time-grid step index out of range"):
            g.dt(i)
