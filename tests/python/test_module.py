"""The module's conventions: names, cvar, constants, argument and error mapping."""
import QuantLib as ql
import pytest

import _selvarant
import selvarant as s


def test_quantlib_names_are_reexported():
    assert s.Date is ql.Date
    assert s.TimeGrid is ql.TimeGrid
    assert s.Following == ql.Following


def test_cvar_carries_the_linked_quantlib_version():
    assert s.cvar.__version__ == ql.__version__
    assert s.cvar.__hexversion__ == ql.__hexversion__
    assert str(s.cvar) == "(__version__, __hexversion__)"
    assert repr(s.cvar) == "<Swig global variables>"
    for name in ("__version__", "__hexversion__"):
        with pytest.raises(AttributeError, match=f"Variable {name} is read-only."):
            setattr(s.cvar, name, 1)
    with pytest.raises(AttributeError, match="Unknown C global variable 'nothing'"):
        s.cvar.nothing


SYSTEM_CONSTANTS = {
    "Interpolator1D_BackwardFlat": 1, "Interpolator1D_ForwardFlat": 2, "Interpolator1D_Linear": 3,
    "Interpolator1D_LogLinear": 4, "Interpolator1D_CubicNaturalSpline": 5,
    "Interpolator1D_LogcubicNaturalSpline": 6, "Interpolator1D_MonotonicCubicNaturalSpline": 7,
    "Interpolator1D_MonotonicLogCubicNaturalSpline": 8, "Interpolator1D_KrugerCubic": 9,
    "Interpolator1D_KrugerlogCubic": 10, "Interpolator1D_FritschButlandCubic": 11,
    "Interpolator1D_FritschButlandlogCubic": 12, "Interpolator1D_Parabolic": 13,
    "Interpolator1D_LogParabolic": 14, "Interpolator1D_MonotonicParabolic": 15,
    "Interpolator1D_MonotonicLogParabolic": 16,
    "Interpolator2D_BackwardflatLinear": 1, "Interpolator2D_Bilinear": 2, "Interpolator2D_Bicubic": 3,
    "Extrapolator1D_FlatForward": 1, "Extrapolator1D_FlatSpot": 2, "Extrapolator1D_SmithWilson": 3,
    "MarketCurveRate_Cash": 0, "MarketCurveRate_Swap": 1, "MarketCurveRate_Bond": 2,
}


def test_constants():
    assert _selvarant.SHARED_PTR_DISOWN == 0
    for name, value in SYSTEM_CONSTANTS.items():
        assert getattr(_selvarant, name) == value, name
        assert getattr(s, name) == value, name


def raised(call):
    with pytest.raises(Exception) as info:
        call()
    return type(info.value), str(info.value)


def test_argument_conversion_errors(ref_date):
    grid = s.core_TimeDateGrid_Equal(ref_date, 2, 4)
    cases = [
        (lambda: _selvarant.TimeDateGrid_closestIndex(grid, 1.0, 2),
         TypeError, "TimeDateGrid_closestIndex expected 2 arguments, got 3"),
        (lambda: grid.date_at(-1),
         OverflowError, "in method 'TimeDateGrid_date_at', argument 2 of type 'Size'"),
        (lambda: grid.date_at(2 ** 64),
         OverflowError, "in method 'TimeDateGrid_date_at', argument 2 of type 'Size'"),
        (lambda: grid.date_at(1.0),
         TypeError, "in method 'TimeDateGrid_date_at', argument 2 of type 'Size'"),
        (lambda: grid.index("0"),
         TypeError, "in method 'TimeDateGrid_index', argument 2 of type 'Time'"),
        (lambda: grid.closestTime(10 ** 400),
         TypeError, "in method 'TimeDateGrid_closestTime', argument 2 of type 'Time'"),
        (lambda: grid.closestIndex_Date(None),
         ValueError,
         "invalid null reference in method 'TimeDateGrid_closestIndex_Date', argument 2 of type 'Date const &'"),
        (lambda: grid.closestIndex_Date(3),
         TypeError, "in method 'TimeDateGrid_closestIndex_Date', argument 2 of type 'Date const &'"),
        (lambda: _selvarant.TimeDateGrid_refDate(None),
         ValueError,
         "invalid null reference in method 'TimeDateGrid_refDate', argument 1 of type 'TimeDateGrid const *'"),
        (lambda: _selvarant.TimeDateGrid_refDate(ref_date),
         TypeError, "in method 'TimeDateGrid_refDate', argument 1 of type 'TimeDateGrid const *'"),
        (lambda: _selvarant.delete_core_TimeDateGrid_Equal(s.core_TimeDateGrid_Custom(ref_date, 1)),
         TypeError, "in method 'delete_core_TimeDateGrid_Equal', argument 1 of type 'TimeDateGrid_Equal *'"),
        (lambda: _selvarant.delete_core_TimeDateGrid_Custom(grid),
         TypeError, "in method 'delete_core_TimeDateGrid_Custom', argument 1 of type 'TimeDateGrid_Custom *'"),
        (lambda: _selvarant.delete_UserCalendar(ql.NullCalendar()),
         TypeError, "in method 'delete_UserCalendar', argument 1 of type 'UserCalendar *'"),
        (lambda: _selvarant.delete_core_FixedBondMarketConvension(s.core_MarketConvension()),
         TypeError, "in method 'delete_core_FixedBondMarketConvension', argument 1 of type "
                    "'FixedBondMarketConvensionPtr *'"),
        (lambda: _selvarant.MarketConvension___bool__(grid),
         TypeError, "in method 'MarketConvension___bool__', argument 1 of type 'ext::shared_ptr< MarketConvension > *'"),
        (lambda: s.UserCalendar(None),
         TypeError, "in method 'new_UserCalendar', argument 1 of type 'std::string'"),
    ]
    for call, kind, message in cases:
        assert raised(call) == (kind, message)


def test_errors_of_the_core_are_mapped(ref_date):
    grid = s.core_TimeDateGrid_Equal(ref_date, 1, 4)
    kind, _ = raised(lambda: grid.date_at(len(grid)))
    assert kind is IndexError
    assert raised(lambda: grid.index(0.1))[0] is RuntimeError
    assert raised(lambda: grid.index(float("nan"))) == (RuntimeError, "required time t is not a number")
    assert raised(lambda: s.core_TimeDateGrid_Equal(ref_date, 0, 4)) == (
        RuntimeError, "maxYear must be positive")


def test_explicit_delete_frees_once(ref_date):
    grid = s.core_TimeDateGrid_Equal(ref_date, 1, 4)
    _selvarant.delete_core_TimeDateGrid_Equal(grid)
    assert not hasattr(grid, "this")
    assert raised(lambda: _selvarant.delete_core_TimeDateGrid_Equal(grid)) == (
        TypeError, "in method 'delete_core_TimeDateGrid_Equal', argument 1 of type 'TimeDateGrid_Equal *'")
    del grid


SIGNATURES = [
    "TimeDateGrid_refDate(TimeDateGrid self) -> Date",
    "new_core_TimeDateGrid_Equal(Date refDate, QuantLib::Size maxYear, QuantLib::Size nPerYear)"
    " -> core_TimeDateGrid_Equal",
    "new_core_TimeDateGrid_Times(Date refDate, DoubleVector times) -> core_TimeDateGrid_Times",
    "new_core_TimeDateGrid_Dates(Date refDate, DateVector dates) -> core_TimeDateGrid_Dates",
    "new_UserCalendar(std::string name) -> UserCalendar",
    "new_core_FixedBondMarketConvension(Calendar calendar, DayCounter dayCounter,"
    " BusinessDayConvention businessDayConvention, Natural settlementDays, Period couponTenor,"
    " Compounding compounding, std::string familyname) -> core_FixedBondMarketConvension",
    "new_core_VanillaSwapMarketConvension(Calendar calendar, DayCounter dayCounter,"
    " BusinessDayConvention businessDayConvention, Natural settlementDays, Period couponTenor,"
    " ext::shared_ptr< IborIndex > const & iborIndex, std::string familyname) -> core_VanillaSwapMarketConvension",
    "new_SmithWilsonExtrapolation(QuantLib::Real alpha, QuantLib::Real ufr) -> SmithWilsonExtrapolation",
    "new_FlatExtrapolation(std::string rateType) -> FlatExtrapolation",
    "new_MarketCurveRate(std::string const & tenor, Real rate, MarketCurveRate::Type rateType) -> MarketCurveRate",
    "Extrapolation_type(Extrapolation self) -> Extrapolator1D::Type",
    "MarketCurveRate_tenor_get(MarketCurveRate self) -> std::string const &",
    "MarketCurveRate_tenor_set(MarketCurveRate self, std::string const & tenor)",
    "MarketCurveRate_rate_get(MarketCurveRate self) -> Real",
    "MarketCurveRate_rate_set(MarketCurveRate self, Real rate)",
    "MarketCurveRate_rateType_get(MarketCurveRate self) -> MarketCurveRate::Type",
    "MarketCurveRate_rateType_set(MarketCurveRate self, MarketCurveRate::Type rateType)",
    "new_core_ZeroYieldCurveExt(Date ref_date, StrVector periods_str, DoubleVector zero_rates,"
    " Interpolator1D::Type interpolator1DType, Extrapolator1D::Type extrapolator1DType, Calendar calendar,"
    " DayCounter dayCounter, BusinessDayConvention bdc, Compounding compounding) -> core_ZeroYieldCurveExt",
    "new_core_DiscountFactorCurveExt(Date ref_date, StrVector periods_str, DoubleVector discountFactors,"
    " Interpolator1D::Type interpolator1DType, Extrapolator1D::Type extrapolator1DType,"
    " std::string const & family_name) -> core_DiscountFactorCurveExt",
    "new_core_BootstapSwapCurveCCP(Date refDate, StrVector tenors_str, StrVector rateTypes, DoubleVector quotes,"
    " Interpolator1D::Type interpolatorID, Extrapolation extrapolation, std::string const & familyname,"
    " bool forSettlement) -> core_BootstapSwapCurveCCP",
    "PiecewiseConstantParameter2(DoubleVector times, Constraint constraint=QuantLib::NoConstraint())",
    "ProcessValue_analyticPath(ProcessValue self, TimeGrid timeGrid) -> Array",
    "ProcessModel_model_forward(ProcessModel self, Time now, Time start_t, Time forward_period_t, Real rate)"
    " -> Real",
    "ProcessValue_calculatePath(ProcessValue self, DoubleVector arr, TimeGrid timeGrid) -> Array",
    "ProcessValue_calculatePath(ProcessValue self, DoubleVectorVector arr2d, TimeGrid timeGrid) -> Array",
]

# where the flat function's name differs from the documented one
FLAT = {"PiecewiseConstantParameter2": "new_PiecewiseConstantParameter2"}


def test_docstrings_carry_signatures():
    documented = {}
    for signature in SIGNATURES:
        name = signature.split("(")[0]
        documented.setdefault(FLAT.get(name, name), []).append(signature)
    for name, forms in documented.items():
        # an overloaded function documents one line per form, between line breaks
        expected = forms[0] if len(forms) == 1 else "\n" + "\n".join(forms) + "\n"
        assert getattr(_selvarant, name).__doc__ == expected, name
    assert _selvarant.new_core_TimeDateGrid_Custom.__doc__.count("Parameters") == 1
