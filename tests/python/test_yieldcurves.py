import math
import re

import QuantLib as ql
import pytest
import selvarant as s

REF = ql.Date(15, ql.January, 2021)


def zero_curve(extrapolation=s.Extrapolator1D_FlatForward, rates=(0.02, 0.025), compounding=ql.Continuous):
    return s.core_ZeroYieldCurveExt(REF, ["3M", "1Y"], list(rates), s.Interpolator1D_Linear,
                                    extrapolation, ql.TARGET(), ql.Actual365Fixed(),
                                    ql.ModifiedFollowing, compounding)


def ccp_args(extrapolation):
    return [REF, ["1D", "3M", "6M", "1Y", "2Y"], ["CASH", "Cash", "SWAP", "swap", "SWAP"],
            [0.010, 0.011, 0.012, 0.013, 0.015], s.Interpolator1D_Linear, extrapolation,
            "IRSKRW_KRCCP", False]


def test_constants():
    values = {"Interpolator1D_BackwardFlat": 1, "Interpolator1D_KrugerlogCubic": 10,
              "Interpolator1D_MonotonicLogParabolic": 16, "Interpolator2D_Bicubic": 3,
              "Extrapolator1D_FlatForward": 1, "Extrapolator1D_SmithWilson": 3,
              "MarketCurveRate_Cash": 0, "MarketCurveRate_Bond": 2}
    for name, value in values.items():
        assert getattr(s, name) == value, name
    for cls in (s.Interpolator1D, s.Interpolator2D, s.Extrapolator1D):
        assert cls() is not None


@pytest.mark.parametrize("make, kind", [
    (lambda: s.FlatExtrapolation("forward"), 1),
    (lambda: s.FlatExtrapolation("Spot"), 2),
    (lambda: s.SmithWilsonExtrapolation(0.1, 0.042), 3),
    (lambda: s.SmithWilsonExtrapolation(1, 0), 3),
])
def test_extrapolation_kinds(make, kind):
    e = make()
    assert e.type() == kind
    assert bool(e) and isinstance(e, s.Extrapolation)


def test_empty_extrapolation_handle():
    empty = s.Extrapolation()
    assert not bool(empty) and not empty.__nonzero__()


@pytest.mark.parametrize("call, error, message", [
    (lambda: s.FlatExtrapolation("FLAT"), RuntimeError, "unknown rate type"),
    (lambda: s.FlatExtrapolation(" spot"), RuntimeError, "unknown rate type"),
    (lambda: s.FlatExtrapolation(""), RuntimeError, "unknown rate type"),
    (lambda: s.FlatExtrapolation(None), TypeError,
     "in method 'new_FlatExtrapolation', argument 1 of type 'std::string'"),
    (lambda: s.SmithWilsonExtrapolation(0, 0.042), RuntimeError, "alpha must be positive"),
    (lambda: s.SmithWilsonExtrapolation("a", 0.042), TypeError,
     "in method 'new_SmithWilsonExtrapolation', argument 1 of type 'QuantLib::Real'"),
    (lambda: s.Extrapolation().type(), RuntimeError, "Boost assertion failed: px != 0"),
    (lambda: s.Extrapolation().__deref__(), RuntimeError, "Boost assertion failed: px != 0"),
    (lambda: s.Extrapolation.type(None), ValueError,
     "invalid null reference in method 'Extrapolation_type', argument 1 of type "
     "'ext::shared_ptr< Extrapolation > const *'"),
])
def test_extrapolation_refusals(call, error, message):
    with pytest.raises(error) as info:
        call()
    assert str(info.value) == message


def test_market_curve_rate_record():
    r = s.MarketCurveRate("3M", 0.02, 7)
    assert (r.tenor, r.rate, r.rateType) == ("3M", 0.02, 7)
    r.tenor, r.rate, r.rateType = "1Y", 1, s.MarketCurveRate_Bond
    assert (r.tenor, r.rate, r.rateType) == ("1Y", 1.0, 2)
    rates = s.MarketCurveRateVector([r, s.MarketCurveRate("2Y", 0.03, 1)])
    assert [x.tenor for x in rates] == ["1Y", "2Y"]
    with pytest.raises(IndexError):
        rates[2]


@pytest.mark.parametrize("args, error, message", [
    ((None, 0.02, 1), ValueError,
     "invalid null reference in method 'new_MarketCurveRate', argument 1 of type 'std::string const &'"),
    (("3M", "0.02", 1), TypeError, "in method 'new_MarketCurveRate', argument 2 of type 'Real'"),
    (("3M", 0.02, 2 ** 40), OverflowError,
     "in method 'new_MarketCurveRate', argument 3 of type 'MarketCurveRate::Type'"),
    (("3M", 0.02, "cash"), TypeError,
     "in method 'new_MarketCurveRate', argument 3 of type 'MarketCurveRate::Type'"),
])
def test_market_curve_rate_refusals(args, error, message):
    with pytest.raises(error) as info:
        s.MarketCurveRate(*args)
    assert str(info.value) == message


@pytest.mark.parametrize("name, value, error, message", [
    ("tenor", None, ValueError,
     "invalid null reference in method 'MarketCurveRate_tenor_set', argument 2 of type 'std::string const &'"),
    ("tenor", 1, TypeError, "in method 'MarketCurveRate_tenor_set', argument 2 of type 'std::string const &'"),
    ("rate", "1", TypeError, "in method 'MarketCurveRate_rate_set', argument 2 of type 'Real'"),
    ("rateType", 1.0, TypeError,
     "in method 'MarketCurveRate_rateType_set', argument 2 of type 'MarketCurveRate::Type'"),
    ("rateType", 2 ** 31, OverflowError,
     "in method 'MarketCurveRate_rateType_set', argument 2 of type 'MarketCurveRate::Type'"),
])
def test_market_curve_rate_setter_refusals(name, value, error, message):
    r = s.MarketCurveRate("3M", 0.02, 0)
    with pytest.raises(error) as info:
        setattr(r, name, value)
    assert str(info.value) == message
    assert (r.tenor, r.rate, r.rateType) == ("3M", 0.02, 0)


def test_curves_are_quantlib_term_structures():
    curve = zero_curve()
    assert isinstance(curve, ql.YieldTermStructure) and isinstance(curve, s.YieldCurveExt)
    handle = ql.YieldTermStructureHandle(curve)
    del curve
    assert handle.discount(0.5) == pytest.approx(math.exp(-0.5 * (0.02 + 0.005 * (0.5 - 0.25) / 0.75)), abs=1e-3)
    simple = zero_curve(compounding=ql.Simple)
    assert [simple.discount(t) for t in (0.3, 2.0)] == [zero_curve().discount(t) for t in (0.3, 2.0)]
    df = s.core_DiscountFactorCurveExt(REF, ["1Y", "2Y"], [0.99, 0.97], s.Interpolator1D_LogLinear,
                                       s.Extrapolator1D_FlatSpot, "ktb")
    node = ql.SouthKorea(ql.SouthKorea.KRX).advance(REF, ql.Period(2, ql.Years), ql.ModifiedFollowing)
    assert df.discount(node) == pytest.approx(0.97, abs=1e-14)
    assert ql.ZeroSpreadedTermStructure(ql.YieldTermStructureHandle(df),
                                        ql.QuoteHandle(ql.SimpleQuote(0.0))).discount(1.5) > 0


def test_smith_wilson_parameters():
    curve = zero_curve(s.Extrapolator1D_SmithWilson)
    assert (curve.smithwilsonAlpha(), curve.smithwilsonUFR()) == (0.14, 0.042)
    before, beyond = curve.discount(0.9), curve.discount(30.0)
    curve.setSmithwilsonParameter(0.1, 0.035)
    assert (curve.smithwilsonAlpha(), curve.smithwilsonUFR()) == (0.1, 0.035)
    assert curve.discount(0.9) == before and curve.discount(30.0) != beyond
    with pytest.raises(RuntimeError, match="^alpha must be positive$"):
        curve.setSmithwilsonParameter(0.0, 0.03)
    assert curve.smithwilsonAlpha() == 0.1


NO_FIT = "Smith-Wilson alpha %g and ufr %g give no finite fit of the curve's nodes"
# a UFR of 100% or more is taken for one given in percent: refused before any fit is tried
DECIMAL = "ufr %.6g is not an annually compounded rate as a decimal below 1 (0.0345 for 3.45%%): a UFR given in percent?"


@pytest.mark.parametrize("alpha, ufr, message", [
    (1e300, 0.042, NO_FIT),  # exp(alpha * t) overflows: NaN Wilson functions
    (1000.0, 0.042, NO_FIT),
    (1e300, 1e300, DECIMAL),
    (0.14, 1e300, DECIMAL),
    (0.1, 1e10, DECIMAL),
    (0.1, 3.45, DECIMAL),
    (0.1, 1.0, DECIMAL),
    (0.1, -1.0, "ufr must be above -1"),
])
def test_smith_wilson_refuses_parameters_without_a_fit_and_a_ufr_in_percent(alpha, ufr, message):
    curve = zero_curve(s.Extrapolator1D_SmithWilson)
    curve.setSmithwilsonParameter(0.1, 0.035)
    times = (0.5, 1.5, 30.0, 100.0)
    before = [curve.discount(t) for t in times]
    text = message % ((alpha, ufr) if message == NO_FIT else (ufr,) if message == DECIMAL else ())
    with pytest.raises(RuntimeError, match="^" + re.escape(text)):
        curve.setSmithwilsonParameter(alpha, ufr)
    assert (curve.smithwilsonAlpha(), curve.smithwilsonUFR()) == (0.1, 0.035)
    assert [curve.discount(t) for t in times] == before and all(map(math.isfinite, before))


@pytest.mark.parametrize("call", [
    lambda c: c.setSmithwilsonParameter(0.1, 0.03),
    lambda c: c.smithwilsonAlpha(),
    lambda c: c.smithwilsonUFR(),
])
def test_smith_wilson_needs_its_kind(call):
    with pytest.raises(RuntimeError, match="^curve's extrapolation trait must be smithwilson$"):
        call(zero_curve())


# the dump is whole even when a kind is outside its enumeration
@pytest.mark.parametrize("rates, kinds, lines", [
    ([0.02], (3, 1), ["periods_ : 0", "interpolator1DType : Linear", "extrapolator1DType : FlatForward",
                      "YieldCurveExt message : periods size is not same data size"]),
    ([0.02, 0.025], (0, 1), ["interpolator1DType : 0", "extrapolator1DType : FlatForward",
                             "YieldCurveExt message : unknown Interpolator1D (0)"]),
    ([0.02, 0.025], (3, 7), ["interpolator1DType : Linear", "extrapolator1DType : 7",
                             "YieldCurveExt message : unknown Extrapolator1D (7)"]),
])
def test_failing_zero_curve_dumps_its_inputs(rates, kinds, lines, capfd):
    with pytest.raises(RuntimeError, match="^std::exception$"):
        s.core_ZeroYieldCurveExt(REF, ["3M", "1Y"], rates, *kinds, ql.TARGET(), ql.Actual365Fixed(),
                                 ql.ModifiedFollowing, ql.Continuous)
    out = capfd.readouterr().out.split("\n")
    assert out[0] == "YieldCurveExt input - dump "
    assert out[-4:] == ["compounding : 2", lines[-1], "", ""]
    assert all(line in out for line in lines)


def zero_curve_in(position, kind):
    return "in method 'new_core_ZeroYieldCurveExt', argument %d of type '%s'" % (position, kind)


# conversions fail before the curve is reached; failures inside it dump the inputs
@pytest.mark.parametrize("patch, error, message, dumped", [
    ({0: None}, ValueError, "invalid null reference " + zero_curve_in(1, "Date const &"), False),
    ({1: [3]}, TypeError, zero_curve_in(2, "std::vector< std::string,std::allocator< std::string > >"), False),
    ({2: ["0.02", 0.025]}, TypeError, zero_curve_in(3, "std::vector< Real,std::allocator< Real > >"), False),
    ({3: "linear"}, TypeError, zero_curve_in(4, "Interpolator1D::Type"), False),
    ({3: 2 ** 31}, OverflowError, zero_curve_in(4, "Interpolator1D::Type"), False),
    ({4: 1.0}, TypeError, zero_curve_in(5, "Extrapolator1D::Type"), False),
    ({5: None}, ValueError, "invalid null reference " + zero_curve_in(6, "Calendar"), False),
    ({6: "Actual365"}, TypeError, zero_curve_in(7, "DayCounter"), False),
    ({7: None}, TypeError, zero_curve_in(8, "BusinessDayConvention"), False),
    ({8: "Continuous"}, TypeError, zero_curve_in(9, "Compounding"), False),
    ({1: ["3M", "1X"]}, RuntimeError, "std::exception", True),
    ({1: ["3M", "1Y", "2Y"]}, RuntimeError, "std::exception", True),
    ({3: 0}, RuntimeError, "std::exception", True),
    ({4: 0}, RuntimeError, "std::exception", True),
])
def test_zero_curve_refusals(patch, error, message, dumped, capfd):
    args = [REF, ["3M", "1Y"], [0.02, 0.025], s.Interpolator1D_Linear, s.Extrapolator1D_FlatForward,
            ql.TARGET(), ql.Actual365Fixed(), ql.ModifiedFollowing, ql.Continuous]
    for position, value in patch.items():
        args[position] = value
    with pytest.raises(error) as info:
        s.core_ZeroYieldCurveExt(*args)
    assert str(info.value) == message
    assert capfd.readouterr().out.startswith("YieldCurveExt input - dump \n") == dumped


@pytest.mark.parametrize("call, name", [
    (lambda c: s.YieldCurveExt.setSmithwilsonParameter(c, 0.1, 0.03), "YieldCurveExt_setSmithwilsonParameter"),
    (lambda c: s.YieldCurveExt.smithwilsonAlpha(c), "YieldCurveExt_smithwilsonAlpha"),
    (lambda c: s.YieldCurveExt.smithwilsonUFR(c), "YieldCurveExt_smithwilsonUFR"),
])
def test_curve_methods_need_an_extended_curve(call, name):
    plain = ql.FlatForward(REF, 0.02, ql.Actual365Fixed())
    with pytest.raises(TypeError) as info:
        call(plain)
    assert str(info.value) == "in method '%s', argument 1 of type 'YieldCurveExt *'" % name


@pytest.mark.parametrize("args, error, message", [
    ((REF, ["3M", "1Y"], [0.99], 3, 1, "ktb"), RuntimeError, "periods size is not same data size"),
    ((REF, ["3M", "1Y"], [0.99, 0.98], 3, 1, "krw"), RuntimeError,
     "unknown familyname :krw\n available - irskrw_krccp, irsusd(testing)"),
    ((REF, ["3M", "1Y"], [0.99, 0.98], 0, 1, "ktb"), RuntimeError, "unknown Interpolator1D (0)"),
    ((REF, ["3M", "1Y"], [0.99, 0.98], 3, 4, "ktb"), RuntimeError, "unknown Extrapolator1D (4)"),
    ((REF, ["3M", "1Y"], [0.99, 0.98], 3, 1, None), ValueError,
     "invalid null reference in method 'new_core_DiscountFactorCurveExt', argument 6 of type "
     "'std::string const &'"),
    ((REF, ["3M", 5], [0.99, 0.98], 3, 1, "ktb"), TypeError,
     "in method 'new_core_DiscountFactorCurveExt', argument 2 of type "
     "'std::vector< std::string,std::allocator< std::string > >'"),
    ((None, ["3M"], [0.99], 3, 1, "ktb"), ValueError,
     "invalid null reference in method 'new_core_DiscountFactorCurveExt', argument 1 of type "
     "'Date const &'"),
])
def test_discount_factor_curve_refusals(args, error, message, capfd):
    with pytest.raises(error) as info:
        s.core_DiscountFactorCurveExt(*args)
    assert str(info.value) == message
    assert capfd.readouterr().out == ""


def test_ccp_curve():
    sw = s.SmithWilsonExtrapolation(0.1, 0.04)
    curve = s.core_BootstapSwapCurveCCP(*ccp_args(sw))
    assert isinstance(curve, ql.YieldTermStructure)
    assert curve.referenceDate() == REF
    assert curve.smithwilsonAlpha() == 0.1
    assert curve.discount(curve.maxDate() + ql.Period(5, ql.Years)) > 0
    curve.setSmithwilsonParameter(0.2, 0.04)
    assert curve.smithwilsonAlpha() == 0.2
    other = s.core_BootstapSwapCurveCCP(*ccp_args(sw))
    assert other.smithwilsonAlpha() == 0.1
    settled = s.core_BootstapSwapCurveCCP(*ccp_args(s.FlatExtrapolation("forward"))[:-1], True)
    assert settled.referenceDate() == ql.Date(18, ql.January, 2021)


@pytest.mark.parametrize("patch, error, message", [
    ({3: [0.01, 0.011]}, RuntimeError, "rateTypes num is not equal to quotes num"),
    ({2: ["CASH"]}, RuntimeError, "tenors num is not equal to rateTypes num"),
    ({2: ["CASH", "CASH", "SWAP", "SWAP", "depo"]}, RuntimeError, "unknown type : depo"),
    ({5: s.Extrapolation()}, RuntimeError, "Boost assertion failed: px != 0"),
    ({5: None}, ValueError,
     "invalid null reference in method 'new_core_BootstapSwapCurveCCP', argument 6 of type "
     "'ext::shared_ptr< QuantLib::Extrapolation > const &'"),
    ({7: 1}, TypeError, "in method 'new_core_BootstapSwapCurveCCP', argument 8 of type 'bool'"),
    ({0: None}, ValueError,
     "invalid null reference in method 'new_core_BootstapSwapCurveCCP', argument 1 of type "
     "'QuantLib::Date const &'"),
])
def test_ccp_refusals(patch, error, message):
    args = ccp_args(s.FlatExtrapolation("spot"))
    for position, value in patch.items():
        args[position] = value
    with pytest.raises(error) as info:
        s.core_BootstapSwapCurveCCP(*args)
    assert str(info.value) == message


@pytest.mark.parametrize("call", [
    lambda: s.YieldCurveExt.smithwilsonAlpha(None),
    lambda: s.YieldCurveExt.setSmithwilsonParameter(None, 0.1, 0.03),
    lambda: s.MarketCurveRate.tenor.fget(None),
    lambda: s.YieldCurveExt(),
])
def test_no_crash_on_missing_objects(call):
    with pytest.raises((ValueError, TypeError, AttributeError)):
        call()
