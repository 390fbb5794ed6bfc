import QuantLib as ql
import pytest
import selvarant as s
from selvarant import _selvarant


def grid(ref_date):
    return s.core_TimeDateGrid_Equal(ref_date, 1, 4)


def model(ref_date):
    curve = ql.FlatForward(ref_date, 0.03, ql.Actual365Fixed(), ql.Continuous)
    return s.core_HullWhite1FModel("HW", curve, ql.ConstantParameter(0.1, ql.NoConstraint()),
                                   ql.ConstantParameter(0.01, ql.NoConstraint()))


def curve(ref_date):
    return s.core_ZeroYieldCurveExt(ref_date, ["1Y", "2Y"], [0.02, 0.03], s.Interpolator1D_Linear,
                                    s.Extrapolator1D_FlatForward, ql.NullCalendar(), ql.Actual365Fixed(),
                                    ql.ModifiedFollowing, ql.Continuous)


def rsg(ref_date):
    return s.core_Rsg(20, 4, 7, 0, False, "pseudo", "mersennetwister", "invnormal")


def in_method(name, argument, kind):
    return "in method '%s', argument %d of type '%s'" % (name, argument, kind)


# an object deleted explicitly, then used by its own methods, by QuantLib's
# methods, as an argument, and deleted again
@pytest.mark.parametrize("make, delete, use, message", [
    (grid, "delete_core_TimeDateGrid_Equal", lambda g: g.dates(),
     in_method("TimeDateGrid_dates", 1, "TimeDateGrid const *")),
    (grid, "delete_core_TimeDateGrid_Equal", len, in_method("TimeGrid___len__", 1, "TimeGrid const *")),
    (grid, "delete_core_TimeDateGrid_Equal", lambda g: s.core_GBMConstModel("EQ", 1, 0, 0, 0.2).analyticPath(g),
     in_method("ProcessValue_analyticPath", 2, "TimeGrid const &")),
    (lambda d: s.UserCalendar("A"), "delete_UserCalendar", lambda c: c.isHoliday(ql.Date(1, 1, 2021)),
     in_method("Calendar_isHoliday", 1, "Calendar *")),
    (model, "delete_core_HullWhite1FModel", lambda m: m.factors(),
     in_method("ProcessModel_factors", 1, "ProcessModel const *")),
    (model, "delete_core_HullWhite1FModel",
     lambda m: s.core_ScenarioGenerator([m], [[1.0]], ql.TimeGrid(1.0, 4), rsg(None), False, "r.npz", False),
     in_method("new_core_ScenarioGenerator", 1, "ProcessModelVector const &")),
    (curve, "delete_core_ZeroYieldCurveExt", lambda c: c.smithwilsonAlpha(),
     in_method("YieldCurveExt_smithwilsonAlpha", 1, "YieldCurveExt *")),
    (rsg, "delete_core_Rsg", lambda r: r.nextSequence(),
     in_method("IRsgWrapper_nextSequence", 1, "ext::shared_ptr< IRsgWrapper > const *")),
    (rsg, "delete_core_Rsg", lambda r: s.core_RsgLatinHs(r, 8, "uniform"),
     in_method("new_core_RsgLatinHs", 1, "ext::shared_ptr< QuantLib::IRsgWrapper > const &")),
    (lambda d: s.FlatExtrapolation("spot"), "delete_FlatExtrapolation", lambda e: e.type(),
     in_method("Extrapolation_type", 1, "ext::shared_ptr< Extrapolation > const *")),
    (lambda d: s.MarketCurveRate("1Y", 0.1, s.MarketCurveRate_Cash), "delete_MarketCurveRate",
     lambda r: r.rate, in_method("MarketCurveRate_rate_get", 1, "MarketCurveRate *")),
])
def test_deleted_objects_are_refused(ref_date, make, delete, use, message):
    obj = make(ref_date)
    getattr(_selvarant, delete)(obj)
    with pytest.raises(TypeError) as info:
        use(obj)
    assert str(info.value) == message
    with pytest.raises(TypeError) as info:
        getattr(_selvarant, delete)(obj)
    assert str(info.value).startswith("in method '%s', argument 1 of type" % delete)


def test_deleted_curve_is_refused_by_quantlib(ref_date):
    c = curve(ref_date)
    _selvarant.delete_core_ZeroYieldCurveExt(c)
    for call in (lambda: c.discount(1.0), lambda: ql.YieldTermStructureHandle(c)):
        with pytest.raises(TypeError, match="^Wrong number or type of arguments for overloaded function"):
            call()


VECTORS = [s.DoubleVectorVector, s.IntVectorVector, s.StrVectorVector, s.BoolVectorVector,
           s.MarketCurveRateVector, s.ProcessModelVector, s.ProcessValueVector]


# the unchecked iterator members are not offered; the checked forms raise
@pytest.mark.parametrize("cls", VECTORS)
def test_empty_vectors_raise(cls):
    v = cls()
    for name in ("front", "back", "pop_back", "erase", "insert", "begin", "end", "rbegin", "rend", "iterator"):
        assert not hasattr(v, name)
    cases = [
        (lambda: v.pop(), "pop from empty container"),
        (lambda: v[-1], "index out of range"),
        (lambda: v.__delitem__(0), "index out of range"),
    ]
    for call, message in cases:
        with pytest.raises(IndexError) as info:
            call()
        assert str(info.value) == message
    assert list(v) == []


@pytest.mark.parametrize("v", [
    s.DoubleVectorVector([[1.0], [2.0, 3.0]]),
    s.StrVectorVector([["a"], []]),
    s.MarketCurveRateVector([s.MarketCurveRate("1Y", 0.1, s.MarketCurveRate_Cash)] * 2),
])
def test_iteration_survives_the_vector_changing(v):
    it = iter(v)
    next(it)
    v.clear()
    assert list(it) == []


def test_iteration_yields_the_items():
    assert list(s.DoubleVectorVector([[1.0], [2.0, 3.0]])) == [(1.0,), (2.0, 3.0)]
    assert [r.tenor for r in s.MarketCurveRateVector([s.MarketCurveRate("1Y", 0.1, 0),
                                                        s.MarketCurveRate("2Y", 0.2, 1)])] == ["1Y", "2Y"]


class Liar(list):
    """A list whose length and items, asked through Python, are false."""

    def __len__(self):
        return 5

    def __getitem__(self, i):
        raise KeyError(i)


@pytest.mark.parametrize("corr", [
    [Liar([1.0, 0.4]), [0.4, 1.0]],
    Liar([[1.0, 0.4], Liar([0.4, 1.0])]),
    ((1.0, 0.4), (0.4, 1.0)),
])
def test_correlation_rows_are_read_as_stored(ref_date, tmp_path, corr):
    models = [model(ref_date), s.core_GBMConstModel("EQ", 100.0, 0.03, 0.0, 0.2)]
    generator = s.core_ScenarioGenerator(models, corr, grid(ref_date),
                                         s.core_Rsg(20, 8, 7, 0, False, "pseudo", "mersennetwister", "invnormal"),
                                         True, str(tmp_path / "r.npz"), False)
    assert generator
    assert s.core_ScenarioResult(str(tmp_path / "r.npz")).simulNum() == 20
