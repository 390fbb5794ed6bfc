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

PV = "ext::shared_ptr< ProcessValue > const &"
OPERATIONS = ("Addition", "Subtraction", "Multiplication", "Division")
# constructor arguments as the docstrings of the calculations give them
CALCULATION_ARGUMENTS = {
    "PlusOperCalc": f"{PV} pv", "MinusOperCalc": f"{PV} pv",
    **{f"{op}OperCalc": f"{PV} pv1, {PV} pv2" for op in OPERATIONS},
    **{f"{op}ConstOperCalc": f"{PV} pv, Real v" for op in OPERATIONS},
    **{f"{op}ConstReverseOperCalc": f"Real v, {PV} pv" for op in OPERATIONS},
    "IdentityWrapperCalc": f"std::string name, {PV} pv",
    "LinearOperWrapperCalc": f"std::string name, {PV} pv, Real multiple, Real spread",
    "UnaryFunctionWrapperCalc": f"std::string name, {PV} pv, std::string func_type",
    "BinaryFunctionWrapperCalc": f"std::string name, {PV} pv1, {PV} pv2, std::string func_type",
    "MultaryFunctionWrapperCalc": "std::string name, ProcessValueVector pv_arr, std::string func_type",
    "OverwriteWrapperCalc": f"std::string name, {PV} pv, Size start_pos, DoubleVector arr",
    "ReturnWrapperCalc": f"std::string name, {PV} pv, std::string return_type",
    "MathExprFunctionWrapperCalc": "std::string name, ProcessValueVector pv_arr, std::string expr",
    "ConstantValueCalc": "std::string name, Real v",
    "ConstantArrayCalc": "std::string name, DoubleVector values",
    "ShiftWrapperCalc": f"std::string name, {PV} pv, int shift, Real fill_value",
    "FundWrapperCalc": "std::string name, DoubleVector weights, ProcessValueVector pv_arr",
}
RATE_CALCULATIONS = ["SpotRateCalc", "ForwardRateCalc", "DiscountFactorCalc", "DiscountBondCalc",
                     "DiscountBondReturnCalc", "LiborCalc", "SwapRateCalc", "YieldCurveValueCalc",
                     "FixedRateCMBondPositionCalc"]
EXT, BOOST = "ext::shared_ptr< PayoffMC > const &", "boost::shared_ptr< PayoffMC > const &"
PAYOFF_ARGUMENTS = {
    "PlusPayoffMC": f"{BOOST} po", "MinusPayoffMC": f"{BOOST} po", "IdentityPayoffMC": f"{BOOST} po",
    **{f"{op}PayoffMC": f"{EXT} po1, {EXT} po2" for op in OPERATIONS},
    **{f"{op}ConstPayoffMC": f"{EXT} po, Real v" for op in OPERATIONS},
    **{f"{op}ConstReversePayoffMC": f"Real v, {EXT} po" for op in OPERATIONS},
    "LinearPayoffMC": f"{BOOST} po, Real multiple, Real spread",
    "ConstantPayoffMC": "Real v", "IndexPayoffMC": "std::string name",
    **{f"{k}DatesPayoffMC": f"{BOOST} payoffMC, DateVector dates" for k in ("Minimum", "Maximum", "Average")},
    "MinPayoffMC": f"{BOOST} po1, {BOOST} po2", "MaxPayoffMC": f"{BOOST} po1, {BOOST} po2",
    "ConditionPayoffMC": "boost::shared_ptr< ConditionMC > const & conditionMC, "
                         f"{BOOST} payoffMCTrue, {BOOST} payoffMCFalse",
}
YTS = "ext::shared_ptr< YieldTermStructure > const &"
MODEL_ARGUMENTS = {
    "HullWhite1FModel": f"std::string const & name, {YTS} fittingCurve, Parameter alphaPara, Parameter sigmaPara",
    "BK1FModel": f"std::string const & name, {YTS} fittingCurve, Parameter alphaPara, Parameter sigmaPara",
    "Vasicek1FModel": "std::string const & name, Real r0, Real alpha, Real longterm, Real sigma",
    "CIR1FModel": "std::string const & name, Real r0, Real alpha, Real longterm, Real sigma",
    "GTwoExtModel": "std::string const & name, ext::shared_ptr< QuantLib::YieldTermStructure > const & fittingCurve,"
                    " Real alpha1, Real sigma1, Real alpha2, Real sigma2, Real correlation",
    "GBMModel": f"std::string const & name, Real x0, {YTS} rfCurve, {YTS} divCurve,"
                " ext::shared_ptr< BlackVolTermStructure > const & volTs",
    "HestonModel": f"std::string name, double x0, {YTS} rfCurve, {YTS} divCurve, double v0,"
                   " double volRevertingSpeed, double longTermVol, double volOfVol, double rho",
}
MODEL_ACCESSORS = {"HullWhite1FModel": ("para_alpha", "para_sigma"), "BK1FModel": ("para_alpha", "para_sigma"),
                   "Vasicek1FModel": ("params",), "CIR1FModel": ("params",), "GTwoExtModel": ("params",)}
DEFAULTED_PAYOFF = ("core_{}BetweenDatesPayoffMC(ext::shared_ptr< PayoffMC > const & payoffMC, Date startDate,"
                    " Date endDate, Real hist_minimum=Null< Real >())")
SIGNATURES += [
    f"new_core_{cls}({arguments}) -> core_{cls}"
    for table in (CALCULATION_ARGUMENTS, PAYOFF_ARGUMENTS, MODEL_ARGUMENTS) for cls, arguments in table.items()
] + [
    f"delete_core_{cls}(core_{cls} self)"
    for cls in [*CALCULATION_ARGUMENTS, *RATE_CALCULATIONS, *PAYOFF_ARGUMENTS, *MODEL_ARGUMENTS, "GBMConstModel",
                "ModelCalibrator", "MathExpressionConditionMC", "MathExpressionPayoffMC",
                *(f"{k}BetweenDatesPayoffMC" for k in ("Minimum", "Maximum", "Average"))]
] + [
    f"core_{cls}_{accessor}(core_{cls} self) -> DoubleVector"
    for cls, accessors in MODEL_ACCESSORS.items() for accessor in accessors
] + [
    f"core_{cls}_model_yieldcurve(core_{cls} self) -> ext::shared_ptr< YieldTermStructure >"
    for cls in ("Vasicek1FModel", "CIR1FModel")
] + [
    "new_core_DiscountFactorCalc(std::string name, ext::shared_ptr< ProcessValue > const & pv)"
    " -> core_DiscountFactorCalc",
    "new_core_YieldCurveValueCalc(std::string name, ext::shared_ptr< YieldTermStructure > const & ts,"
    " std::string output_type, Compounding compounding) -> core_YieldCurveValueCalc",
    "new_core_FixedRateCMBondPositionCalc(std::string name, ext::shared_ptr< ProcessValue > const & pv,"
    " Real notional, Real fixedRate, Period couponTenor, Period maturity,"
    " ext::shared_ptr< YieldTermStructure > const & discountCurve) -> core_FixedRateCMBondPositionCalc",
    *("PayoffMC_calculate_path(PayoffMC self, Size scenCount, %s, core_ScenarioResult scenRes,"
      " Calendar calendar=NullCalendar()) -> Real" % position for position in ("Date date", "Size t_pos", "Time t")),
    "PayoffMC__get_result_value(PayoffMC self, std::string const & name) -> Real",
    "delete_PayoffMC(PayoffMC self)",
    "core_ModelCalibrator_calibrate_model(core_ModelCalibrator self, ext::shared_ptr< ProcessModel > const &"
    " processModel, CalibrationHelperVector helpers, OptimizationMethod method, EndCriteria criteria,"
    " Constraint constraint=Constraint(), DoubleVector weights=std::vector< Real >(),"
    " BoolVector fixParameters=std::vector< bool >()) -> DoubleVector",
    "new_VariableDictionary() -> VariableDictionary",
    *("VariableDictionary_add(VariableDictionary self, std::string const & name, %s)" % value
      for value in ("bool tf", "Real v", "DoubleVector arr", "DoubleVectorVector arr2d")),
    *("VariableDictionary_get_%s(VariableDictionary self, std::string const & name) -> %s" % getter
      for getter in (("boolean", "bool"), ("value", "Real"), ("arr", "DoubleVector"),
                     ("arr2d", "DoubleVectorVector"))),
    "VariableDictionary_remove(VariableDictionary self, std::string const & name)",
    "VariableDictionary_clear(VariableDictionary self)",
    "delete_VariableDictionary(VariableDictionary self)",
    "new_MathExpressionLocalDictionary() -> MathExpressionLocalDictionary",
    "MathExpressionLocalDictionary_get_payoffMC(MathExpressionLocalDictionary self, std::string const & name)"
    " -> ext::shared_ptr< PayoffMC >",
    "MathExpressionLocalDictionary_add(MathExpressionLocalDictionary self, std::string const & name,"
    " ext::shared_ptr< PayoffMC > payoffMC)",
    "MathExpressionLocalDictionary_add(MathExpressionLocalDictionary self, std::string const & name,"
    " ConditionMC conditionMC)",
    "MathExpressionLocalDictionary_get_conditionMC(MathExpressionLocalDictionary self, std::string const & name)"
    " -> ConditionMC",
    "delete_MathExpressionLocalDictionary(MathExpressionLocalDictionary self)",
    "new_MathExpressionGlobalDictionary() -> MathExpressionGlobalDictionary",
    "delete_MathExpressionGlobalDictionary(MathExpressionGlobalDictionary self)",
    "new_SettingVariableDictionary() -> SettingVariableDictionary",
    "SettingVariableDictionary_get_string(SettingVariableDictionary self, std::string const & name) -> std::string",
    "SettingVariableDictionary_add(SettingVariableDictionary self, std::string const & name,"
    " std::string const & str)",
    "delete_SettingVariableDictionary(SettingVariableDictionary self)",
    "IdentityMatrix(int dim) -> Matrix",
    "core_MCLegEngine_legAmounts(core_MCLegEngine self, core_ScenarioResult reader, LegInfo leg,"
    " std::string const & rateName, std::string const & discountName, Date until,"
    " Calendar calendar=QuantLib::NullCalendar()) -> DoubleVector",
    "delete_core_MCLegEngine(core_MCLegEngine self)",
]


def overloaded(*forms):
    return "\n" + "\n".join(forms) + "\n"


def tenor_or_time(cls, tenor_arguments, time_arguments):
    head = f"std::string name, {PV} pv, "
    return overloaded(f"core_{cls}({head}{tenor_arguments})", f"new_core_{cls}({head}{time_arguments}) -> core_{cls}")


# docstrings that name the class rather than the flat function: constructors with defaults
WHOLE_DOCSTRINGS = {
    "core_MCLegEngine_calledCoupons": "\ncalledCoupons(core_MCLegEngine self) -> tuple\n\n"
                                      "per scenario of the last legAmounts: the position in the leg (0 for its first\n"
                                      "coupon) of the auto-callable coupon that called the leg, or of the leg's "
                                      "coupon\nholding it, None where none did; empty after a legAmounts that "
                                      "failed\n",
    "new_core_SpotRateCalc": tenor_or_time("SpotRateCalc", "Period maturityTenor, Compounding compounding",
                                           "Real maturity_t, Compounding compounding"),
    "new_core_ForwardRateCalc": tenor_or_time(
        "ForwardRateCalc", "Period startTenor, Period maturityTenor, Compounding compounding",
        "Real start_t, Real maturity_t, Compounding compounding"),
    "new_core_DiscountBondCalc": tenor_or_time("DiscountBondCalc", "Period maturityTenor", "Real maturity_t"),
    "new_core_DiscountBondReturnCalc": tenor_or_time("DiscountBondReturnCalc",
                                                     "Period maturityTenor, bool isConstantMaturity",
                                                     "Real maturity_t, bool isConstantMaturity"),
    **{f"new_core_{cls}": f"core_{cls}(std::string name, {PV} pv, ext::shared_ptr< {index} > const & {arg},"
                          " Real fixing=Null< Real >())"
       for cls, index, arg in (("LiborCalc", "IborIndex", "iborIndex"), ("SwapRateCalc", "SwapIndex", "swapIndex"))},
    **{f"new_core_{k}BetweenDatesPayoffMC": DEFAULTED_PAYOFF.format(k) for k in ("Minimum", "Maximum", "Average")},
    **{f"new_core_{cls}": f"core_{cls}(std::string expr,"
                          " MathExpressionLocalDictionary dictionary=MathExpressionLocalDictionary())"
       for cls in ("MathExpressionConditionMC", "MathExpressionPayoffMC")},
    "new_core_GBMConstModel": "core_GBMConstModel(std::string const & name, Real x0, Real rf, Real div, Real vol,"
                              " Compounding compounding=Continuous)",
    "new_core_MCLegEngine": 'core_MCLegEngine(std::string text="")',
    "new_core_ModelCalibrator": "core_ModelCalibrator(Size treeSteps=50)",
}

# legs and coupons: checked once the module has them
PENDING_SIGNATURES = [
    "LegExerciseOption___deref__(LegExerciseOption self) -> LegExerciseOption *",
    "LegExerciseOption___nonzero__(LegExerciseOption self) -> bool",
    "LegExerciseOption___bool__(LegExerciseOption self) -> bool",
    "new_LegExerciseOption() -> LegExerciseOption",
    "delete_LegExerciseOption(LegExerciseOption self)",
    "delete_core_StructuredLegExerciseOption(core_StructuredLegExerciseOption self)",
    "LegInfo_coupons(LegInfo self) -> Leg",
    "LegInfo_currency(LegInfo self) -> Currency",
    "LegInfo_resultNames(LegInfo self) -> StrVector",
    "LegInfo__get_result_value(LegInfo self, std::string const & name) -> Real",
    "delete_LegInfo(LegInfo self)",
    "new_core_VanillaLegInfo(Leg coupons, Currency currency) -> core_VanillaLegInfo",
    "delete_core_VanillaLegInfo(core_VanillaLegInfo self)",
    "delete_core_StructuredLegInfo(core_StructuredLegInfo self)",
    *(f"CouponMC_{method}(CouponMC self) -> {result}" for method, result in (
        ("accruedAmount", "Real"), ("fixingDate", "Date"),
        ("fixingDate_t", "Real"), ("notional", "Real"), ("accrualStartDate", "Date"), ("accrualEndDate", "Date"),
        ("accrualPeriod", "Time"), ("accrualDays", "BigInteger"), ("dayCounter", "DayCounter"),
        ("accumulate_amounts", "DoubleVector"), ("accumulate_discounts", "DoubleVector"))),
    "CouponMC__get_result_value(CouponMC self, std::string const & name) -> Real",
    "CouponMC_get_result_arr(CouponMC self, std::string const & name) -> DoubleVector",
    "delete_CouponMC(CouponMC self)",
    "new_core_ReturnCouponMC(Date paymentDate, Real nominal, Date fixingDate, ext::shared_ptr< PayoffMC > const &"
    " payoffMC, Calendar calendar, DayCounter dayCounter) -> core_ReturnCouponMC",
    "delete_core_FloatingRateCouponMC(core_FloatingRateCouponMC self)",
    "delete_core_ReturnCouponMC(core_ReturnCouponMC self)",
]
PENDING_WHOLE_DOCSTRINGS = {
    "core_MCLegEngine_calledCoupons": "\ncalledCoupons(core_MCLegEngine self) -> tuple\n\n"
                                      "per scenario of the last legAmounts: the position in the leg (0 for its first\n"
                                      "coupon) of the auto-callable coupon that called the leg, or of the leg's "
                                      "coupon\nholding it, None where none did; empty after a legAmounts that "
                                      "failed\n",
    "CouponMC_discount": "\ndiscount(CouponMC self) -> Real\n\n"
                         "After core_MCLegEngine.legAmounts: pv() / amount() on the file's last\n"
                         "scenario, the path's discount factor from the evaluation date to the payment\n"
                         "date; 0 where that amount is 0. accumulate_discounts() holds every scenario's\n"
                         "discount factor, those of amounts of 0 included.\n",
    "CouponMC_pv": "\npv(CouponMC self) -> Real\n\n"
                   "After core_MCLegEngine.legAmounts: the coupon's amount times its discount\n"
                   "factor from the evaluation date on the file's last scenario, not a mean; the\n"
                   "mean over the scenarios is that of accumulate_amounts() times\n"
                   "accumulate_discounts().\n",
    "new_core_StructuredLegExerciseOption": "core_StructuredLegExerciseOption(DateVector dates,"
                                            " DateVector settlementDates, DoubleVector amounts=std::vector< Real >())",
    "new_core_StructuredLegInfo": "core_StructuredLegInfo(Leg coupons, Currency currency,"
                                  " LegExerciseOption option=ext::shared_ptr< LegExerciseOption >())",
    "new_core_FloatingRateCouponMC": "core_FloatingRateCouponMC(Date paymentDate, Real nominal, Natural fixingDays,"
                                     " ext::shared_ptr< PayoffMC > const & indexPayoffMC, Date startDate,"
                                     " Date endDate, Calendar calendar, DayCounter dayCounter, Real gearing=1.0,"
                                     " Spread spread=0.0, bool isInArrears=False)",
}

# where the flat function's name differs from the documented one
FLAT = {"PiecewiseConstantParameter2": "new_PiecewiseConstantParameter2"}


def docstrings(signatures, whole):
    documented = {}
    for signature in signatures:
        name = signature.split("(")[0]
        documented.setdefault(FLAT.get(name, name), []).append(signature)
    # an overloaded function documents one line per form, between line breaks
    expected = {name: forms[0] if len(forms) == 1 else overloaded(*forms) for name, forms in documented.items()}
    expected.update(whole)
    return expected


def test_docstrings_carry_signatures():
    for name, expected in docstrings(SIGNATURES, WHOLE_DOCSTRINGS).items():
        assert getattr(_selvarant, name).__doc__ == expected, name
    for name, expected in docstrings(PENDING_SIGNATURES, PENDING_WHOLE_DOCSTRINGS).items():
        if hasattr(_selvarant, name):
            assert getattr(_selvarant, name).__doc__ == expected, name
    assert _selvarant.new_core_TimeDateGrid_Custom.__doc__.count("Parameters") == 1


# the calculations' delete functions take None and delete nothing
@pytest.mark.parametrize("cls", [*CALCULATION_ARGUMENTS, *RATE_CALCULATIONS])
def test_deleting_none_deletes_nothing(cls):
    assert getattr(_selvarant, f"delete_core_{cls}")(None) is None


# each coupon accessor names the object it takes as its declaration reads
COUPON_SELF = {**dict.fromkeys(["accruedAmount", "discount", "fixingDate", "fixingDate_t", "notional",
                                "accrualStartDate", "accrualEndDate", "accrualPeriod", "accrualDays",
                                "dayCounter"], "CouponMC *"),
               **dict.fromkeys(["pv", "accumulate_amounts", "accumulate_discounts", "_get_result_value",
                                "get_result_arr"], "CouponMC const *")}


@pytest.mark.parametrize("method, kind", COUPON_SELF.items())
def test_coupon_methods_name_their_object(method, kind):
    function = getattr(_selvarant, f"CouponMC_{method}")
    args = (ql.Date(), "npv") if method in ("_get_result_value", "get_result_arr") else (ql.Date(),)
    assert raised(lambda: function(*args)) == (
        TypeError, f"in method 'CouponMC_{method}', argument 1 of type '{kind}'")


def test_exercise_option_texts_name_its_class():
    dates = "std::vector< Date,std::allocator< Date > > const &"
    prototype = f"    StructuredLegExerciseOption::StructuredLegExerciseOption({dates},{dates}"
    assert raised(lambda: s.core_StructuredLegExerciseOption()) == (
        TypeError, "Wrong number or type of arguments for overloaded function 'new_core_StructuredLegExerciseOption'."
                   "\n  Possible C/C++ prototypes are:\n"
                   f"{prototype},std::vector< Real,std::allocator< Real > > const &)\n{prototype})\n")
    assert raised(lambda: _selvarant.delete_core_StructuredLegExerciseOption(ql.Date())) == (
        TypeError, "in method 'delete_core_StructuredLegExerciseOption', argument 1 of type "
                   "'StructuredLegExerciseOption *'")


def module_classes():
    return {cls for cls in vars(s).values() if isinstance(cls, type) and cls.__module__ == s.__name__}


def test_every_class_help_opens_with_its_own_name():
    classes = module_classes()
    assert len(classes) > 140
    for cls in classes:
        # SWIG's "Proxy of C++ RsgPtr class." named a class Python cannot reach
        assert cls.__doc__.startswith(cls.__name__), (cls.__name__, cls.__doc__[:80])
        assert "Proxy of C++" not in cls.__doc__, cls.__name__
    assert s.IRsgWrapper.__doc__ == "IRsgWrapper: proxy of a C++ object of the core."
    assert s.core_ScenarioResult.__doc__.startswith("core_ScenarioResult:")
    assert s.core_AdditionOperCalc.__doc__.startswith("core_AdditionOperCalc:")
    # a help written for the class keeps its text after the name
    assert s.core_IndexPayoffMC.__doc__.startswith("core_IndexPayoffMC:\n\nThe scenario column of that name")
    assert s.core_ScenarioGenerator2.__doc__.startswith("core_ScenarioGenerator2(models, calcs, corr, grid, rsg,")


def test_reader_and_leg_engine_methods_say_what_they_give():
    reader = s.core_ScenarioResult
    for method in ("multiPath", "assetPath", "multiPathTPos", "multiPathTPosInterpolateTime",
                   "multiPathTPosInterpolateDate", "multiPathAllTPos", "multiPathAllTPosInterpolateTime",
                   "multiPathAllTPosInterpolateDate", "genInfo"):
        assert getattr(reader, method).__doc__, method
    assert reader.multiPathTPos.__doc__ == "[asset] of one scenario at one node"
    assert "Actual/Actual (ISDA)" in reader.multiPathAllTPosInterpolateDate.__doc__
    assert s.core_MCLegEngine.calledCoupons.__doc__.strip().startswith("calledCoupons(core_MCLegEngine self) -> tuple")
    assert "position in the leg" in s.core_MCLegEngine.calledCoupons.__doc__


def constructed_core_classes():
    return sorted((cls for cls in module_classes()
                   if cls.__name__.startswith("core_") and "No constructor" not in (cls.__init__.__doc__ or "")),
                  key=lambda cls: cls.__name__)


def test_every_constructed_core_class_says_what_its_arguments_mean():
    classes = constructed_core_classes()
    assert len(classes) > 100
    for cls in classes:
        lines = cls.__doc__.splitlines()
        # the name SWIG's line or the module's closing loop opened it with, and a signature line
        words = " ".join(line for line in lines[1:] if not line.startswith(cls.__name__ + "(")).split()
        assert "proxy of a C++ object" not in cls.__doc__, cls.__name__
        assert len(words) >= 5, (cls.__name__, cls.__doc__)


# facts a user must not have to read the code for, in the help of the classes that carry them
HELP_FACTS = {
    "core_HestonModel": ["v0 (the variance at the start) and longTermVol (theta, the level the variance reverts to)"
                         " are variances, squared volatilities (0.04 for a volatility of 20%)",
                         "rfCurve, the risk-free curve, comes first and divCurve, the dividend curve, second",
                         "The drift r - q is the curves', not a simulated short rate's"],
    "core_GBMModel": ["rfCurve, the risk-free curve, first and divCurve, the dividend curve, second",
                      "The drift is the curves', not a simulated short rate's"],
    "core_GBMConstModel": ["Continuous (the default) grows at rf - div", "as annually compounded",
                           "Actual/Actual (ISDA) years"],
    "core_HullWhite1FModel": ["PiecewiseConstantParameter2", "per square-root year"],
    "core_Vasicek1FModel": ["continuously compounded rates per year", "Each must be positive"],
    "core_TimeDateGrid_Times": ["at least 11 times"],
    "core_TimeDateGrid_Dates": ["Actual/Actual (ISDA) year fraction from refDate"],
    "core_FloatingRateCouponMC": ["fixingDays business days of calendar before startDate (before endDate when"
                                  " isInArrears)", "QuantLib's index history of the same name"],
    **dict.fromkeys(["core_ReturnCouponMC", "core_SimpleCouponMC", "core_RateCouponMC",
                     "core_MathExpressionCouponMC"], ["calendar is kept with the coupon but read by nothing"]),
    **dict.fromkeys([f"core_{k}BetweenDatesPayoffMC" for k in ("Minimum", "Maximum", "Average")],
                    ["hist_minimum is the summary of those past days for each of the three windows: their minimum,"
                     " their maximum, or for the average window their sum, not their mean"]),
    "core_ZeroYieldCurveExt": ["read as continuously compounded, whatever compounding says"],
    "core_Rsg": ["needs one of the normal transforms"],
    "core_LiborCalc": ["no spot lag"],
    "core_SpotRateCalc": ["365 days, 52 weeks or 12 months a year"],
    "core_ScenarioGenerator2": ["one row and column per model"],
}


@pytest.mark.parametrize("name, facts", HELP_FACTS.items())
def test_class_help_states_its_conventions(name, facts):
    text = " ".join(getattr(s, name).__doc__.split())
    for fact in facts:
        assert fact in text, (name, fact)


def test_curve_help_names_every_interpolation_and_extrapolation():
    choices = [name for name in vars(s) if name.startswith(("Interpolator1D_", "Extrapolator1D_"))]
    assert len(choices) == 19
    for curve in (s.core_ZeroYieldCurveExt, s.core_DiscountFactorCurveExt):
        for choice in choices:
            assert choice in curve.__doc__, (curve.__name__, choice)

