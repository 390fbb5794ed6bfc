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
# the interpolator and extrapolator arguments take the module's constants: the help names them
def _choices(kind):
    values = sorted((v, n) for n, v in globals().items() if n.startswith(kind + "_") and type(v) is int)
    return "%s_X, X one of ( %s )" % (kind, ", ".join(n[len(kind) + 1:] for v, n in values))


for _curve, _interpolator, _extrapolator in (
        (core_ZeroYieldCurveExt, "interpolator1DType", "extrapolator1DType : int - " + _choices("Extrapolator1D")),
        (core_DiscountFactorCurveExt, "interpolator1DType", "extrapolator1DType : int - " + _choices("Extrapolator1D")),
        (core_BootstapSwapCurveCCP, "interpolatorID", "extrapolation : Extrapolation - FlatExtrapolation(\"forward\"),"
                                                      " FlatExtrapolation(\"spot\") or SmithWilsonExtrapolation(alpha, ufr)")):
    _curve.__init__.__doc__ = "\n%s\n\n    Parameters\n    ----------\n    %s : int - %s\n    %s\n" % (
        _curve.__init__.__doc__.strip(), _interpolator, _choices("Interpolator1D"), _extrapolator)
core_ZeroYieldCurveExt.__init__.__doc__ += \
    "    compounding : Compounding - kept with the curve: the zero rates are read continuously compounded\n"
del _curve, _interpolator, _extrapolator, _choices
%}
