import QuantLib as ql
import pytest
import selvarant as s


def fixed_bond_args():
    return [ql.SouthKorea(ql.SouthKorea.KRX), ql.Actual365Fixed(), ql.ModifiedFollowing, 1,
            ql.Period(6, ql.Months), ql.Compounded, "ktb"]


def swap_args(index):
    return [ql.NullCalendar(), ql.Actual360(), ql.Following, 2, ql.Period(3, ql.Months),
            index, "IRSKRW_KRCCP"]


def krwcd():
    return s.MakeIborIndexExt("krwcd", "3M", ql.RelinkableYieldTermStructureHandle())


def test_empty_handles():
    for handle in (s.MarketConvension(), s.core_MarketConvension()):
        assert not handle
        assert handle.__nonzero__() is False
        with pytest.raises(RuntimeError, match="^Boost assertion failed: px != 0$"):
            handle.__deref__()
    assert issubclass(s.core_MarketConvension, s.MarketConvension)
    with pytest.raises(TypeError):
        s.MarketConvension(1)


@pytest.mark.parametrize("patch", [
    {},
    {2: 99, 5: -5},                    # conventions are not validated
    {0: s.UserCalendar("user")},
    {3: 4294967295, 6: "anything"},
])
def test_fixed_bond_is_built(patch):
    args = fixed_bond_args()
    for position, value in patch.items():
        args[position] = value
    convention = s.core_FixedBondMarketConvension(*args)
    assert convention
    assert convention.__nonzero__() is True
    assert isinstance(convention, s.core_MarketConvension)
    assert "MarketConvension *" in repr(convention.__deref__())


@pytest.mark.parametrize("cls", [s.core_FixedBondMarketConvension,
                                 s.core_VanillaSwapMarketConvension])
@pytest.mark.parametrize("position, value, error, kind", [
    (0, None, ValueError, "invalid null reference in method '{}', argument 1 of type 'Calendar'"),
    (0, 1, TypeError, "in method '{}', argument 1 of type 'Calendar'"),
    (1, None, ValueError, "invalid null reference in method '{}', argument 2 of type 'DayCounter'"),
    (1, ql.NullCalendar(), TypeError, "in method '{}', argument 2 of type 'DayCounter'"),
    (2, 1.0, TypeError, "in method '{}', argument 3 of type 'BusinessDayConvention'"),
    (2, 2 ** 31, OverflowError, "in method '{}', argument 3 of type 'BusinessDayConvention'"),
    (3, "1", TypeError, "in method '{}', argument 4 of type 'Natural'"),
    (3, -1, OverflowError, "in method '{}', argument 4 of type 'Natural'"),
    (3, 2 ** 32, OverflowError, "in method '{}', argument 4 of type 'Natural'"),
    (4, None, ValueError, "invalid null reference in method '{}', argument 5 of type 'Period'"),
    (4, "6M", TypeError, "in method '{}', argument 5 of type 'Period'"),
    (6, None, TypeError, "in method '{}', argument 7 of type 'std::string'"),
    (6, 7, TypeError, "in method '{}', argument 7 of type 'std::string'"),
])
def test_argument_errors(cls, position, value, error, kind):
    args = fixed_bond_args() if cls is s.core_FixedBondMarketConvension else swap_args(krwcd())
    args[position] = value
    name = "new_" + cls.__name__
    with pytest.raises(error) as raised:
        cls(*args)
    assert str(raised.value) == kind.format(name)


@pytest.mark.parametrize("value, error", [
    (1.5, TypeError), (-2 ** 31 - 1, OverflowError)])
def test_compounding_errors(value, error):
    args = fixed_bond_args()
    args[5] = value
    with pytest.raises(error, match="^in method 'new_core_FixedBondMarketConvension', "
                                    "argument 6 of type 'Compounding'$"):
        s.core_FixedBondMarketConvension(*args)


@pytest.mark.parametrize("cls", [s.core_FixedBondMarketConvension,
                                 s.core_VanillaSwapMarketConvension])
@pytest.mark.parametrize("count", [6, 8])
def test_argument_count(cls, count):
    args = (fixed_bond_args() + [None])[:count]
    flat = getattr(s._selvarant, "new_" + cls.__name__)
    with pytest.raises(TypeError) as raised:
        flat(*args)
    assert str(raised.value) == "new_{} expected 7 arguments, got {}".format(cls.__name__, count)


def test_vanilla_swap_takes_the_extension_only():
    index = krwcd()
    convention = s.core_VanillaSwapMarketConvension(*swap_args(index))
    assert convention
    del index      # the record keeps its own reference
    assert convention.__deref__() is not None

    for refused in (ql.USDLibor(ql.Period(3, ql.Months)), ql.Euribor6M(), None):
        with pytest.raises(RuntimeError, match="^IborIndexExt is required$"):
            s.core_VanillaSwapMarketConvension(*swap_args(refused))
    with pytest.raises(TypeError) as raised:
        s.core_VanillaSwapMarketConvension(*swap_args("krwcd"))
    assert str(raised.value) == ("in method 'new_core_VanillaSwapMarketConvension', argument 6 "
                                 "of type 'ext::shared_ptr< IborIndex > const &'")


def test_ibor_index_extension():
    curve = ql.FlatForward(ql.Date(15, 1, 2021), 0.02, ql.Actual365Fixed())
    handle = ql.RelinkableYieldTermStructureHandle(curve)
    index = s.MakeIborIndexExt("Default", "6M", handle)
    assert isinstance(index, ql.IborIndex)
    assert index.name() == "Default6M Actual/365 (Fixed)"
    assert index.fixingCalendar() == ql.NullCalendar()
    assert index.forwardingTermStructure().referenceDate() == ql.Date(15, 1, 2021)
    with pytest.raises(RuntimeError) as raised:
        s.MakeIborIndexExt("libor", "3M", handle)
    assert str(raised.value) == "unknown index name : libor\navailable - krwcd, default"
    with pytest.raises(RuntimeError, match="^unknown '3X' unit$"):
        s.MakeIborIndexExt("krwcd", "3X", handle)
    with pytest.raises(ValueError):
        s.MakeIborIndexExt("krwcd", "3M", None)
    with pytest.raises(TypeError):
        s.MakeIborIndexExt("krwcd", "3M", ql.YieldTermStructureHandle(curve))


@pytest.mark.parametrize("call", [
    lambda: s.MarketConvension.__bool__(None),
    lambda: s.MarketConvension.__deref__(None),
    lambda: s.TimeDateGrid.refDate(None),
])
def test_methods_on_none_raise(call):
    with pytest.raises(ValueError, match="^invalid null reference in method"):
        call()
