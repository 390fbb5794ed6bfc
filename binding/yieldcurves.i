/*
 Yield curves: shared-pointer classes that are QuantLib yield term
 structures in Python, so they go into QuantLib's handles and functions.
*/

%{
#include <selvarant/factories/curve_factory.hpp>
#include <ql/termstructures/yieldtermstructure.hpp>
#include <ql/time/daycounter.hpp>
%}

%checked_compounding

%forgetting_shared_ptr(YieldCurveExt)
%forgetting_shared_ptr(ZeroYieldCurveExt)
%forgetting_shared_ptr(DiscountFactorCurveExt)
%forgetting_shared_ptr(BootstrapYieldCurveCCPExt)

%nodefaultctor YieldCurveExt;
class YieldCurveExt : public YieldTermStructure {
  public:
    %rename(setSmithwilsonParameter) set_smithwilson_parameter;
    %feature("autodoc", "setSmithwilsonParameter(YieldCurveExt self, Real alpha, Real ufr)

sets the Smith-Wilson extrapolation of a curve built with
Extrapolator1D_SmithWilson (others refuse it) and fits it to the curve's nodes.
alpha, per year and above 0, is the speed at which the forward rates converge
to the ultimate forward rate: the larger, the sooner. ufr is that rate,
annually compounded, as a decimal (0.0345 for 3.45%): a value outside (-1, 1),
such as a UFR given in percent, is refused, and a refused pair leaves the
curve as it was.") set_smithwilson_parameter;
    %rename(smithwilsonAlpha) smithwilson_alpha;
    %rename(smithwilsonUFR) smithwilson_ufr;
    void set_smithwilson_parameter(Real alpha, Real ufr);
    // declared without const: every method takes its object as 'YieldCurveExt *'
    Real smithwilson_alpha();
    Real smithwilson_ufr();
};

%rename(core_ZeroYieldCurveExt) ZeroYieldCurveExt;
class ZeroYieldCurveExt : public YieldCurveExt {
  public:
    ZeroYieldCurveExt(const Date& ref_date, std::vector<std::string> periods_str,
                      std::vector<Real> zero_rates, Interpolator1D::Type interpolator1DType,
                      Extrapolator1D::Type extrapolator1DType, Calendar calendar,
                      DayCounter dayCounter, BusinessDayConvention bdc, Compounding compounding);
};

%rename(core_DiscountFactorCurveExt) DiscountFactorCurveExt;
class DiscountFactorCurveExt : public YieldCurveExt {
  public:
    DiscountFactorCurveExt(const Date& ref_date, std::vector<std::string> periods_str,
                           std::vector<Real> discountFactors,
                           Interpolator1D::Type interpolator1DType,
                           Extrapolator1D::Type extrapolator1DType,
                           const std::string& family_name);
};

// the extrapolation shown by its Python class; argument errors keep the C++ type
%feature("autodoc", "new_core_BootstapSwapCurveCCP(Date refDate, StrVector tenors_str, StrVector rateTypes, DoubleVector quotes, Interpolator1D::Type interpolatorID, Extrapolation extrapolation, std::string const & familyname, bool forSettlement) -> core_BootstapSwapCurveCCP")
    BootstrapYieldCurveCCPExt::BootstrapYieldCurveCCPExt;
%rename(core_BootstapSwapCurveCCP) BootstrapYieldCurveCCPExt;
%nodefaultctor BootstrapYieldCurveCCPExt;
class BootstrapYieldCurveCCPExt : public YieldCurveExt {};
%extend BootstrapYieldCurveCCPExt {
    // the factory's fresh curve, handed over to the proxy
    BootstrapYieldCurveCCPExt(const QuantLib::Date& refDate,
                              const std::vector<std::string>& tenors_str,
                              const std::vector<std::string>& rateTypes,
                              const std::vector<QuantLib::Real>& quotes,
                              Interpolator1D::Type interpolatorID,
                              const ext::shared_ptr<QuantLib::Extrapolation>& extrapolation,
                              const std::string& familyname, bool forSettlement) {
        return new BootstrapYieldCurveCCPExt(*YieldCurveFactory::bootstrapping_ccp(
            refDate, tenors_str, rateTypes, quotes, interpolatorID, extrapolation, familyname,
            forSettlement));
    }
}

%pythoncode %{
# how every curve kind is laid out and continued
_CURVE = """

A node's date is the reference date advanced by its tenor ('0D', '3M', '1Y',
...) on the curve's calendar and business-day convention, its time the curve's
day-count fraction from the reference date. Between the nodes the continuously
compounded zero rates are interpolated by interpolator1DType, one of
{}.
Past the last node the curve goes on by extrapolator1DType:
Extrapolator1D_FlatForward (the last instantaneous forward rate held),
Extrapolator1D_FlatSpot (the last zero rate held) or Extrapolator1D_SmithWilson
(alpha 0.14 and ultimate forward rate 0.042 until
setSmithwilsonParameter(alpha, ufr)).""".format(__import__("textwrap").fill(", ".join(
    sorted((name for name in globals() if name.startswith("Interpolator1D_")), key=globals().get)), 79))

# the conventions a family name stands for
_FAMILIES = """

family_name (any case) gives the calendar, day counter and business-day
convention: IRSKRW_KRCCP and KTB South Korea's exchange calendar and
Actual/365 (Fixed), IRSUSD the US government bond calendar and Actual/360,
NULL no holidays and Actual/365 (Fixed); each Modified Following."""

_document({
    core_ZeroYieldCurveExt: """
A curve of zero rates given at tenors from ref_date: the rates are read as
continuously compounded, whatever compounding says (the curve only reports it
through compounding()); calendar, dayCounter and bdc place and measure the
nodes.""" + _CURVE,
    core_DiscountFactorCurveExt: """
A curve of discount factors given at tenors from ref_date, turned into
continuously compounded zero rates on the family's day counter.""" + _FAMILIES + _CURVE,
    core_BootstapSwapCurveCCP: """
A curve bootstrapped from par rates on quarterly nodes, on South Korea's
exchange calendar, Modified Following and Actual/365 (Fixed) fractions: the
quotes are simple rates (0.03 for 3%) at tenors_str, each of rateTypes 'cash'
(measured from refDate), 'swap' or 'bond' (from the settlement date), in
increasing maturity. The first quote is the rate of the first node, the second
that of the first quarter; later quarters read the quotes linearly in time, up
to as many years as the last tenor's number. With forSettlement the curve
starts one business day after refDate, else on refDate. familyname sets the
curve's conventions as for core_DiscountFactorCurveExt; extrapolation is a
FlatExtrapolation('forward' or 'spot') or a SmithWilsonExtrapolation(alpha,
ufr), which the curve calibrates a copy of.
""",
})
del _CURVE, _FAMILIES
%}
