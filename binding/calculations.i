/*
 Additional calculations: shared-pointer classes, each a ProcessValue in
 Python (and nothing else), with the core_ prefix. Operator calculations
 name themselves after their operands.
*/

%import(module="QuantLib") "quantlibindextypes.i"

%{
#include <selvarant/calculations/additionalcalc/bondpositioncalc.hpp>
#include <selvarant/calculations/additionalcalc/constantvaluecalc.hpp>
#include <selvarant/calculations/additionalcalc/ratescalc.hpp>
#include <selvarant/calculations/additionalcalc/returnwrappercalc.hpp>
#include <selvarant/calculations/additionalcalc/termstructurecalc.hpp>
#include <selvarant/calculations/additionalcalc/wrappercalcs.hpp>
#include <selvarant/calculations/additionalcalc/wrappers/binaryfunctionwrapper.hpp>
#include <selvarant/calculations/additionalcalc/wrappers/mathexprfunctionwrapper.hpp>
#include <selvarant/calculations/additionalcalc/wrappers/multaryfunctionwrapper.hpp>
#include <selvarant/calculations/additionalcalc/wrappers/unaryfunctionwrapper.hpp>
#include <climits>

typedef std::vector<boost::shared_ptr<QuantLib::ProcessValue> > ProcessValueVector;
%}

typedef std::vector<ext::shared_ptr<ProcessValue> > ProcessValueVector;

%checked_compounding

// the core takes the position as int: a larger one is refused, not wrapped
%typemap(check) Size start_pos {
    if ($1 > (Size)INT_MAX) {
        %argument_fail(SWIG_OverflowError, "$type", $symname, $argnum);
    }
}


%define %calculation(CLASS, PYTHON_NAME)
%forgetting_shared_ptr(CLASS)
%rename(PYTHON_NAME) CLASS;
%enddef

%calculation(PlusOperCalc, core_PlusOperCalc)
%calculation(MinusOperCalc, core_MinusOperCalc)
%calculation(AdditionWrapperCalc, core_AdditionOperCalc)
%calculation(SubtractionWrapperCalc, core_SubtractionOperCalc)
%calculation(MultiplicationWrapperCalc, core_MultiplicationOperCalc)
%calculation(DivisionWrapperCalc, core_DivisionOperCalc)
%calculation(AdditionConstUnderlyingWrapperCalc, core_AdditionConstOperCalc)
%calculation(SubtractionConstUnderlyingWrapperCalc, core_SubtractionConstOperCalc)
%calculation(MultiplicationConstUnderlyingWrapperCalc, core_MultiplicationConstOperCalc)
%calculation(DivisionConstUnderlyingWrapperCalc, core_DivisionConstOperCalc)
%calculation(AdditionConstReverseUnderlyingWrapperCalc, core_AdditionConstReverseOperCalc)
%calculation(SubtractionConstReverseUnderlyingWrapperCalc, core_SubtractionConstReverseOperCalc)
%calculation(MultiplicationConstReverseUnderlyingWrapperCalc, core_MultiplicationConstReverseOperCalc)
%calculation(DivisionConstReverseUnderlyingWrapperCalc, core_DivisionConstReverseOperCalc)
%calculation(IdentityWrapperCalc, core_IdentityWrapperCalc)
%calculation(LinearOperWrapperCalc, core_LinearOperWrapperCalc)
%calculation(UnaryFunctionWrapperCalc, core_UnaryFunctionWrapperCalc)
%calculation(BinaryFunctionWrapperCalc, core_BinaryFunctionWrapperCalc)
%calculation(MultaryFunctionWrapperCalc, core_MultaryFunctionWrapperCalc)
%calculation(OverwriteWrapperCalc, core_OverwriteWrapperCalc)
%calculation(ReturnWrapperCalc, core_ReturnWrapperCalc)
%calculation(MathExprFunctionWrapperCalc, core_MathExprFunctionWrapperCalc)
%calculation(ConstantValueCalc, core_ConstantValueCalc)
%calculation(ConstantArrayCalc, core_ConstantArrayCalc)
%calculation(ShiftWrapperCalc, core_ShiftWrapperCalc)
%calculation(FundWrapperCalc, core_FundWrapperCalc)
%calculation(SpotRateCalc, core_SpotRateCalc)
%calculation(ForwardRateCalc, core_ForwardRateCalc)
%calculation(DiscountFactorCalc, core_DiscountFactorCalc)
%calculation(DiscountBondCalc, core_DiscountBondCalc)
%calculation(DiscountBondReturnCalc, core_DiscountBondReturnCalc)
%calculation(LiborCalc, core_LiborCalc)
%calculation(SwapRateCalc, core_SwapRateCalc)
%calculation(YieldCurveValueCalc, core_YieldCurveValueCalc)
%calculation(FixedRateCMBondPositionCalc, core_FixedRateCMBondPositionCalc)

class PlusOperCalc : public ProcessValue {
  public:
    PlusOperCalc(const ext::shared_ptr<ProcessValue>& pv);
};
class MinusOperCalc : public ProcessValue {
  public:
    MinusOperCalc(const ext::shared_ptr<ProcessValue>& pv);
};

%define %path_operation(CLASS)
class CLASS : public ProcessValue {
  public:
    CLASS(const ext::shared_ptr<ProcessValue>& pv1, const ext::shared_ptr<ProcessValue>& pv2);
};
%enddef
%path_operation(AdditionWrapperCalc)
%path_operation(SubtractionWrapperCalc)
%path_operation(MultiplicationWrapperCalc)
%path_operation(DivisionWrapperCalc)

%define %constant_operation(CLASS, REVERSE)
class CLASS : public ProcessValue {
  public:
    CLASS(const ext::shared_ptr<ProcessValue>& pv, Real v);
};
class REVERSE : public ProcessValue {
  public:
    REVERSE(Real v, const ext::shared_ptr<ProcessValue>& pv);
};
%enddef
%constant_operation(AdditionConstUnderlyingWrapperCalc, AdditionConstReverseUnderlyingWrapperCalc)
%constant_operation(SubtractionConstUnderlyingWrapperCalc, SubtractionConstReverseUnderlyingWrapperCalc)
%constant_operation(MultiplicationConstUnderlyingWrapperCalc, MultiplicationConstReverseUnderlyingWrapperCalc)
%constant_operation(DivisionConstUnderlyingWrapperCalc, DivisionConstReverseUnderlyingWrapperCalc)

class IdentityWrapperCalc : public ProcessValue {
  public:
    IdentityWrapperCalc(std::string name, const ext::shared_ptr<ProcessValue>& pv);
};
class LinearOperWrapperCalc : public ProcessValue {
  public:
    LinearOperWrapperCalc(std::string name, const ext::shared_ptr<ProcessValue>& pv, Real multiple,
                          Real spread);
};
class UnaryFunctionWrapperCalc : public ProcessValue {
  public:
    UnaryFunctionWrapperCalc(std::string name, const ext::shared_ptr<ProcessValue>& pv,
                             std::string func_type);
};
class BinaryFunctionWrapperCalc : public ProcessValue {
  public:
    BinaryFunctionWrapperCalc(std::string name, const ext::shared_ptr<ProcessValue>& pv1,
                              const ext::shared_ptr<ProcessValue>& pv2, std::string func_type);
};
class MultaryFunctionWrapperCalc : public ProcessValue {
  public:
    MultaryFunctionWrapperCalc(std::string name, const ProcessValueVector& pv_arr, std::string func_type);
};
class OverwriteWrapperCalc : public ProcessValue {};
%extend OverwriteWrapperCalc {
    OverwriteWrapperCalc(std::string name, const ext::shared_ptr<ProcessValue>& pv, Size start_pos,
                         std::vector<double> arr) {
        return new OverwriteWrapperCalc(name, pv, int(start_pos), arr);
    }
}
class ReturnWrapperCalc : public ProcessValue {
  public:
    ReturnWrapperCalc(std::string name, const ext::shared_ptr<ProcessValue>& pv, std::string return_type);
};
class MathExprFunctionWrapperCalc : public ProcessValue {
  public:
    MathExprFunctionWrapperCalc(std::string name, const ProcessValueVector& pv_arr, std::string expr);
};
class ConstantValueCalc : public ProcessValue {
  public:
    ConstantValueCalc(std::string name, Real v);
};
class ConstantArrayCalc : public ProcessValue {
  public:
    ConstantArrayCalc(std::string name, std::vector<double> values);
};
class ShiftWrapperCalc : public ProcessValue {
  public:
    ShiftWrapperCalc(std::string name, const ext::shared_ptr<ProcessValue>& pv, int shift, Real fill_value);
};
class FundWrapperCalc : public ProcessValue {
  public:
    FundWrapperCalc(std::string name, std::vector<Real> weights, const ProcessValueVector& pv_arr);
};

class SpotRateCalc : public ProcessValue {
  public:
    SpotRateCalc(std::string name, const ext::shared_ptr<ProcessValue>& pv, const Period& maturityTenor,
                 Compounding compounding);
    SpotRateCalc(std::string name, const ext::shared_ptr<ProcessValue>& pv, Real maturity_t,
                 Compounding compounding);
};
class ForwardRateCalc : public ProcessValue {
  public:
    ForwardRateCalc(std::string name, const ext::shared_ptr<ProcessValue>& pv, const Period& startTenor,
                    const Period& maturityTenor, Compounding compounding);
    ForwardRateCalc(std::string name, const ext::shared_ptr<ProcessValue>& pv, Real start_t,
                    Real maturity_t, Compounding compounding);
};
class DiscountFactorCalc : public ProcessValue {
  public:
    DiscountFactorCalc(std::string name, const ext::shared_ptr<ProcessValue>& pv);
};
class DiscountBondCalc : public ProcessValue {
  public:
    DiscountBondCalc(std::string name, const ext::shared_ptr<ProcessValue>& pv, const Period& maturityTenor);
    DiscountBondCalc(std::string name, const ext::shared_ptr<ProcessValue>& pv, Real maturity_t);
};
class DiscountBondReturnCalc : public ProcessValue {
  public:
    DiscountBondReturnCalc(std::string name, const ext::shared_ptr<ProcessValue>& pv,
                           const Period& maturityTenor, bool isConstantMaturity);
    DiscountBondReturnCalc(std::string name, const ext::shared_ptr<ProcessValue>& pv, Real maturity_t,
                           bool isConstantMaturity);
};
%feature("python:cdefaultargs") LiborCalc::LiborCalc;
class LiborCalc : public ProcessValue {
  public:
    LiborCalc(std::string name, const ext::shared_ptr<ProcessValue>& pv,
              const ext::shared_ptr<IborIndex>& iborIndex, Real fixing = Null<Real>());
};
%feature("python:cdefaultargs") SwapRateCalc::SwapRateCalc;
class SwapRateCalc : public ProcessValue {
  public:
    SwapRateCalc(std::string name, const ext::shared_ptr<ProcessValue>& pv,
                 const ext::shared_ptr<SwapIndex>& swapIndex, Real fixing = Null<Real>());
};
%pythoncode %{
for _rate in (core_LiborCalc, core_SwapRateCalc):
    _rate.__doc__ = """
A rate over the index's tenor from each node's date, priced on the model's
bonds. It reads the model's curve up to the last grid node plus that tenor,
its end moved to a business day: a curve that ends sooner and does not
extrapolate is refused, naming the calculation.
"""
del _rate
%}
class YieldCurveValueCalc : public ProcessValue {
  public:
    YieldCurveValueCalc(std::string name, const ext::shared_ptr<YieldTermStructure>& ts,
                        std::string output_type, Compounding compounding);
};
class FixedRateCMBondPositionCalc : public ProcessValue {
  public:
    FixedRateCMBondPositionCalc(std::string name, const ext::shared_ptr<ProcessValue>& pv, Real notional,
                                Real fixedRate, const Period& couponTenor, const Period& maturity,
                                const ext::shared_ptr<YieldTermStructure>& discountCurve);
};

