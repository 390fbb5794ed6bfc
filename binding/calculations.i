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

%pythoncode %{
# what the calculations on an interest-rate model share
_RATE_MODEL = """

pv is an interest-rate model, read through its short-rate path."""

_TENORS = """
A tenor given as a Period counts 365 days, 52 weeks or 12 months a year (3M is
0.25); a time is in years on the grid's axis."""

_COMPOUNDING = """
The model's continuously compounded rate is given in compounding: Simple,
Compounded (annually), Continuous or SimpleThenCompounded."""

_CURVE_READ = """

It reads the model's curve up to the last grid node plus that tenor, its end
moved to a business day: a curve that ends sooner and does not extrapolate is
refused, naming the calculation."""

_NAMED = """

name is the calculation's column in the result file."""

# an operator calculation names its column after its operands, e.g. "r+2.000000"
_OPERATOR = """

Node by node; the column is named after the operands."""

_document({
    core_PlusOperCalc: "\nThe path of pv itself (the unary plus, +pv: not its positive part)." + _OPERATOR,
    core_MinusOperCalc: "\nThe path of pv negated, -pv." + _OPERATOR,
    **{cls: "\nThe path " + formula + " of two process values (models or calculations)." + _OPERATOR
       for cls, formula in ((core_AdditionOperCalc, "pv1 + pv2"), (core_SubtractionOperCalc, "pv1 - pv2"),
                            (core_MultiplicationOperCalc, "pv1 * pv2"), (core_DivisionOperCalc, "pv1 / pv2"))},
    **{cls: "\nThe path " + formula + " of a process value and the number v." + _OPERATOR
       for cls, formula in ((core_AdditionConstOperCalc, "pv + v"), (core_SubtractionConstOperCalc, "pv - v"),
                            (core_MultiplicationConstOperCalc, "pv * v"), (core_DivisionConstOperCalc, "pv / v"),
                            (core_AdditionConstReverseOperCalc, "v + pv"),
                            (core_SubtractionConstReverseOperCalc, "v - pv"),
                            (core_MultiplicationConstReverseOperCalc, "v * pv"),
                            (core_DivisionConstReverseOperCalc, "v / pv"))},
    core_IdentityWrapperCalc: """
The path of pv itself.""" + _NAMED,
    core_LinearOperWrapperCalc: """
multiple * pv + spread at every node.""" + _NAMED,
    core_UnaryFunctionWrapperCalc: """
func_type 'log' (natural) or 'exp' of pv at every node. A log takes only a pv
known to stay above zero; on a path given to calculatePath, the -inf of log of 0
and the NaN of a negative value are refused, naming the kind and the node.""" + _NAMED,
    core_BinaryFunctionWrapperCalc: """
func_type 'min' or 'max' of pv1 and pv2 at every node.""" + _NAMED,
    core_MultaryFunctionWrapperCalc: """
func_type 'min' or 'max' of at least two process values at every node.""" + _NAMED,
    core_OverwriteWrapperCalc: """
The path of pv with the values of arr written over it from the node start_pos
(0 for the grid's first node) on, as many as fit on the grid (or on the path
given to calculatePath); a start_pos past the last node is refused with an
IndexError.""" + _NAMED,
    core_ReturnWrapperCalc: """
Returns of pv along its path: return_type 'return' (x[i] / x[i-1] - 1),
'logreturn' (ln(x[i] / x[i-1])), 'cumreturn' (x[i] / x[0] - 1), 'cumlogreturn'
(ln(x[i] / x[0])) or 'diff' (x[i] - x[i-1]). The first node holds 1 for the
four returns and 0 for 'diff'.""" + _NAMED,
    core_MathExprFunctionWrapperCalc: """
A math expression evaluated at every node: x1, x2, ... are the values of the
process values of pv_arr in order, t the node's time in years and t_idx its
index (0 for the first node). Inside the text NaN and the infinities keep their
meaning; a value that is not finite is refused, naming its kind and node, by
the generation that writes the column and by calculatePath ("e is inf at node 1
(2024-04-15) of its calculated path").""" + _NAMED,
    core_ConstantValueCalc: """
The finite number v at every node.""" + _NAMED,
    core_ConstantArrayCalc: """
The values at the grid's first nodes, one a node, and 0 on the nodes beyond
them.""" + _NAMED,
    core_ShiftWrapperCalc: """
The path of pv moved by shift nodes: a positive shift delays it (node i holds
pv's value at node i - shift), a negative one advances it; the nodes left
without a value hold fill_value. The shift must be shorter than the grid.""" + _NAMED,
    core_FundWrapperCalc: """
The weighted sum of the process values, weights[k] times the k-th of pv_arr at
every node (one finite weight each).""" + _NAMED,
    core_SpotRateCalc: """
The zero rate from each node over maturityTenor (or maturity_t years, above 0)
on the model's bonds at the path's state.""" + _COMPOUNDING + _RATE_MODEL + _TENORS + _NAMED,
    core_ForwardRateCalc: """
The forward rate from startTenor (start_t years) after each node, over the
maturityTenor (maturity_t years) that follows, on the model's bonds at the
path's state: the maturity is the period's length, not its end.""" + _COMPOUNDING + _RATE_MODEL + _TENORS + _NAMED,
    core_DiscountFactorCalc: """
The discount factor from the grid's first node along the path of pv's short
rate: exp(-sum of r dt), each step at the rate of its first node; 1 at the
first node.""" + _RATE_MODEL + _NAMED,
    core_DiscountBondCalc: """
The price at each node of the zero-coupon bond maturing maturityTenor (or
maturity_t years) later, on the model at the path's state.""" + _RATE_MODEL + _TENORS + _NAMED,
    core_DiscountBondReturnCalc: """
The log return over each step of a zero-coupon bond priced on the model at the
path's state: with isConstantMaturity the bond maturing maturityTenor
(maturity_t years) after the step's end, else the one maturing at that time
from the grid's first node, 0 once it has matured. The first node holds 0.""" + _RATE_MODEL + _TENORS + _NAMED,
    core_LiborCalc: """
The simple rate of iborIndex over its tenor from each node's date, with its
calendar, business-day convention, end-of-month rule and day counter, and no
spot lag (the index's fixing days play no part); fixing, where given, is the
first node's value.""" + _CURVE_READ + _RATE_MODEL + _NAMED,
    core_SwapRateCalc: """
The par rate of the swap of swapIndex (its tenor, fixed-leg tenor, fixing
calendar, fixed-leg convention and day counter) starting at each node, with no
spot lag; fixing, where given, is the first node's value. The fixed leg's
schedule is laid from the evaluation date as it stands when a run, an
analyticPath or a calculatePath starts.""" + _CURVE_READ + _RATE_MODEL + _NAMED,
    core_YieldCurveValueCalc: """
A quantity of the curve ts at each node's time, the same in every scenario:
output_type 'spot' (the zero rate), 'forward_' and a tenor such as
'forward_3M' (the forward rate from the node over the tenor, at 365 days, 52
weeks or 12 months a year) or 'discount' (the discount factor), in any case.
Rates are in compounding, with annual frequency where it applies.""" + _NAMED,
    core_FixedRateCMBondPositionCalc: """
The value at each node of a constant-maturity bond: it pays notional *
fixedRate * the coupon period every couponTenor and the notional at maturity
(periods at 365 days, 52 weeks or 12 months a year), the same schedule from
every node, discounted on discountCurve's continuously compounded zero rates
shifted in parallel by pv's change since the first node (pv a rate path).""" + _NAMED,
})
del _RATE_MODEL, _TENORS, _COMPOUNDING, _CURVE_READ, _NAMED, _OPERATOR
%}
