/*
 Legs, exercise options and the engine that values a leg on every
 scenario of a result file. A leg takes QuantLib's Leg or any sequence of
 cash flows (our coupons included) and gives its coupons back as QuantLib
 cash flows.
*/

%{
#include <selvarant/instruments/leginfo.hpp>
#include <selvarant/instruments/structuredinstrument.hpp>
%}

%forgetting_shared_ptr(LegInfo)
%forgetting_shared_ptr(VanillaLegInfo)
%forgetting_shared_ptr(StructuredLegInfo)
%forgetting_shared_ptr(MCLegEngine)

/* A QuantLib Leg, or a list or tuple whose items all are cash flows; the
   items are read through the stored list, never through methods a
   subclass may have replaced. A coupon of a derived class converts to a
   new shared pointer to its base, which is ours to free. */
%{
SWIGINTERN bool selvarant_as_leg(PyObject* input, Leg& leg, swig_type_info* legType, swig_type_info* flowType) {
    if (!PyTuple_Check(input) && !PyList_Check(input))
        return false;
    PyObject* items = PySequence_Fast(input, "");
    if (!items)
        return false;
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(items);
    Leg result;
    result.reserve(n);
    bool ok = true;
    for (Py_ssize_t i = 0; i < n; ++i) {
        void* p = 0;
        int own = 0;
        PyObject* item = PySequence_Fast_GET_ITEM(items, i);
        ok = item != Py_None && SWIG_IsOK(SWIG_ConvertPtrAndOwn(item, &p, flowType, 0, &own)) && p;
        if (!ok)
            break;
        ext::shared_ptr<CashFlow>* flow = reinterpret_cast<ext::shared_ptr<CashFlow>*>(p);
        result.push_back(*flow);
        if (own & SWIG_CAST_NEW_MEMORY)
            delete flow;
    }
    Py_DECREF(items);
    if (ok)
        leg.swap(result);
    return ok;
}
%}

%typemap(in) const Leg& (Leg temp, void* argp = 0, int res = 0) {
    if ($input == Py_None) {
        %argument_nullref("Leg const &", $symname, $argnum);
    }
    res = SWIG_ConvertPtr($input, &argp, $descriptor(std::vector<ext::shared_ptr<CashFlow> >*), 0);
    if (SWIG_IsOK(res) && argp) {
        $1 = reinterpret_cast<Leg*>(argp);
    } else if (selvarant_as_leg($input, temp, $descriptor(std::vector<ext::shared_ptr<CashFlow> >*),
                                $descriptor(ext::shared_ptr<CashFlow>*))) {
        $1 = &temp;
    } else {
        %argument_fail(SWIG_TypeError, "Leg const &", $symname, $argnum);
    }
}
// documented as the value a caller passes, as QuantLib's own Leg arguments are
%typemap(doc, type="Leg") const Leg& "";
%typemap(typecheck, precedence=SWIG_TYPECHECK_POINTER) const Leg& {
    Leg probe;
    void* argp = 0;
    $1 = ($input != Py_None
          && ((SWIG_IsOK(SWIG_ConvertPtr($input, &argp, $descriptor(std::vector<ext::shared_ptr<CashFlow> >*), 0))
               && argp)
              || selvarant_as_leg($input, probe, $descriptor(std::vector<ext::shared_ptr<CashFlow> >*),
                                  $descriptor(ext::shared_ptr<CashFlow>*))))
             ? 1 : 0;
}
%typemap(out) Leg {
    $result = PyTuple_New($1.size());
    for (size_t i = 0; i < $1.size(); ++i)
        PyTuple_SET_ITEM($result, i, SWIG_NewPointerObj(new ext::shared_ptr<CashFlow>($1[i]),
                                                        $descriptor(ext::shared_ptr<CashFlow>*),
                                                        SWIG_POINTER_OWN));
}
%ignore LegExerciseOption;
class LegExerciseOption {
  public:
    const std::vector<Date>& dates() const;
};
%template(LegExerciseOption) ext::shared_ptr<LegExerciseOption>;

%forgetting_shared_ptr(StructuredLegExerciseOption)
%feature("python:cdefaultargs") StructuredLegExerciseOption::StructuredLegExerciseOption;
%rename(core_StructuredLegExerciseOption) StructuredLegExerciseOption;
class StructuredLegExerciseOption {
  public:
    StructuredLegExerciseOption(const std::vector<Date>& dates, const std::vector<Date>& settlementDates,
                                const std::vector<Real>& amounts = std::vector<Real>());
};

/* An exercise option argument is a handle, whose pointer is shared as it
   is (an empty one is a valid option), or a structured option, shared
   through its base; None is neither. */
%{
SWIGINTERN bool selvarant_as_option(PyObject* input, ext::shared_ptr<LegExerciseOption>& option,
                                    swig_type_info* handleType, swig_type_info* structuredType) {
    void* p = 0;
    if (input == Py_None)
        return false;
    if (SWIG_IsOK(SWIG_ConvertPtr(input, &p, structuredType, 0)) && p) {
        option = *reinterpret_cast<ext::shared_ptr<StructuredLegExerciseOption>*>(p);
        return true;
    }
    if (SWIG_IsOK(SWIG_ConvertPtr(input, &p, handleType, 0)) && p) {
        option = *reinterpret_cast<ext::shared_ptr<LegExerciseOption>*>(p);
        return true;
    }
    return false;
}
%}
%typemap(in) const ext::shared_ptr<LegExerciseOption>& option (ext::shared_ptr<LegExerciseOption> shared) {
    if (!selvarant_as_option($input, shared, $1_descriptor,
                             $descriptor(ext::shared_ptr<StructuredLegExerciseOption>*))) {
        %argument_fail(SWIG_TypeError, "$type", $symname, $argnum);
    }
    $1 = &shared;
}
%typemap(typecheck, precedence=SWIG_TYPECHECK_POINTER) const ext::shared_ptr<LegExerciseOption>& option {
    ext::shared_ptr<LegExerciseOption> probe;
    $1 = selvarant_as_option($input, probe, $1_descriptor,
                             $descriptor(ext::shared_ptr<StructuredLegExerciseOption>*)) ? 1 : 0;
}

%feature("autodoc", "get_calculated_cashflows(LegInfo self) -> tuple

One row per coupon, in the leg's order, after core_MCLegEngine.legAmounts:
(fixing time, notional, pv, discount, payment time). The fixing time is the
coupon's dayCounter() year fraction from the evaluation date, as it stands at
this call, to its fixingDate() (negative for a past fixing; a simple coupon
counts Actual/365 Fixed, an accrual or accumulate coupon is fixed at its
accrual end); notional is notional(); pv and discount are the coupon's pv()
and discount(), the file's last scenario's, not means (accumulate_amounts()
and accumulate_discounts() hold every scenario's); the payment time is the
Actual/Actual (ISDA) years from the evaluation date, as it stands at this
call, to the payment date.") LegInfo::get_calculated_cashflows;
%nodefaultctor LegInfo;
class LegInfo {
  public:
    %extend {
        Leg coupons() const { return self->coupons(); }
        //! an owned copy: it outlives the leg
        Currency currency() const { return self->currency(); }
        std::vector<std::string> resultNames() const { return self->resultNames(); }
        Real _get_result_value(const std::string& name) const { return self->get_result_value(name); }
        std::vector<std::vector<Real> > get_calculated_cashflows() const { return self->get_calculated_cashflows(); }
    }
};

%rename(core_VanillaLegInfo) VanillaLegInfo;
class VanillaLegInfo : public LegInfo {
  public:
    VanillaLegInfo(const Leg& coupons, const Currency& currency);
};

%rename(core_StructuredLegInfo) StructuredLegInfo;
class StructuredLegInfo : public LegInfo {
  public:
    StructuredLegInfo(const Leg& coupons, const Currency& currency,
                      const ext::shared_ptr<LegExerciseOption>& option = ext::shared_ptr<LegExerciseOption>());
};
%feature("python:cdefaultargs") StructuredLegInfo::StructuredLegInfo;
%pythoncode %{
# what a leg holds
_LEG = """

coupons are this module's coupons (a QuantLib Leg or a list of them), at least
one, in non-decreasing payment dates (else refused, naming the two out of
order); another QuantLib cash flow, which has no value on a scenario, is
refused by its place in the leg. A call ends the leg at the calling coupon's
payment date: the coupons paid on or before it are paid, those paid after it
are worth 0. An auto-callable coupon held by another (an accumulate or
auto-callable coupon, at any depth) calls the leg too, at the payment date of
the leg's coupon that holds it. The call that ends it is the first seen (the
earliest fixing whose condition holds); a note once called is not observed
again.
currency, a QuantLib Currency, is kept with the leg as a label and plays no
part in amounts."""

_document({
    core_VanillaLegInfo: "\nA leg of coupons." + _LEG,
    core_StructuredLegInfo: """
A leg of coupons with an exercise option (by default none), which the leg
holds: core_MCLegEngine.legAmounts values the coupons and does not exercise
it.""" + _LEG,
    core_StructuredLegExerciseOption: """
An exercise option of a structured leg: dates, the exercise dates, each with
its settlement date in settlementDates (as many, both strictly increasing,
each settlement on or after its exercise), and amounts, what an exercise pays
on each (zeros when not given). Dates out of order are refused with a
RuntimeError naming them.
""",
})
del _LEG
%}

%feature("python:cdefaultargs") MCLegEngine::MCLegEngine;
%feature("autodoc", "calledCoupons(core_MCLegEngine self) -> tuple

per scenario of the last legAmounts: the position in the leg (0 for its first
coupon) of the auto-callable coupon that called the leg, or of the leg's coupon
holding it, None where none did; empty after a legAmounts that failed") MCLegEngine::calledCoupons;
%rename(core_MCLegEngine) MCLegEngine;
class MCLegEngine {
  public:
    MCLegEngine(std::string text = "");
    std::vector<Real> legAmounts(const ScenarioResultReader& reader, const LegInfo& leg,
                                 const std::string& rateName, const std::string& discountName,
                                 const Date& until, const Calendar& calendar = QuantLib::NullCalendar());
    %extend {
        //! per scenario of the last legAmounts: the leg position of the coupon that called it, None when none did
        PyObject* calledCoupons() const {
            const std::vector<Size>& called = self->calledCoupons();
            PyObject* result = PyTuple_New(called.size());
            for (size_t i = 0; result && i < called.size(); ++i) {
                PyObject* item = called[i] == Null<Size>() ? (Py_INCREF(Py_None), Py_None) : PyLong_FromSize_t(called[i]);
                if (!item)
                    Py_CLEAR(result);
                else
                    PyTuple_SET_ITEM(result, i, item);
            }
            return result;
        }
    }
};
%pythoncode %{
core_MCLegEngine.__doc__ = """
Values a leg on every scenario of a result file, at the evaluation date as it
stands when legAmounts is called:

    legAmounts(reader, leg, rateName, discountName, until, calendar=NullCalendar())

gives per scenario the sum of the coupons paid after the evaluation date and
not after until, each discounted on the columns rateName (short rate) and
discountName (discount factor); a coupon paid after until counts nothing.
On a path where an auto-callable coupon is called (the first seen, by its
fixing date, whose condition holds; a fixing read from history is the same on
every path), the coupons paid on or before its payment date count and those
paid after it count 0; where a coupon of the leg holds the one called (at any
depth), the same at that coupon's payment date. A call fixed after until,
which can cut no coupon counted, is not read. The coupons' past, dated before
the evaluation date, is read from QuantLib's index history, once; a fixing or
observation dated on the evaluation date is read from the history where it
holds that day's fixings, from the file where it does not. A fixing that is
not a finite number in the history is refused, naming the coupon, the index
and the date.
Each coupon counted records per scenario its amount and discount
(accumulate_amounts(), accumulate_discounts()); its amount(), discount() and
pv() are the last scenario's.
As the file records them, rateName must be a short-rate model's own column
and discountName the core_DiscountFactorCalc on that model. A coupon
whose rate is a core_IndexPayoffMC (floating-rate, rate and rate accrual
coupons) is refused where the file records that column as holding no rate:
another model's column (an equity), a discount factor or a bond's price.
Each amount is discounted by the path's discount factor at its payment date
over the one at the evaluation date; at a date between two nodes the factor is
carried from the node before it at that node's short rate, and past the last
node from the last one, as far as the grid's last step spans (a coupon paid a
few days after the file's last observation). So an evaluation date between
node dates is valued as one on a node; an evaluation date outside the file's
first and last node dates, a coupon counted whose payment lies farther past
the last node ("payment date 2029-03-01 is past the grid's last date
(2029-01-15) by more than its last step (2029-02-15)"), and a read of a column
at a coupon's fixing after the last node date, raise an IndexError.
calendar is the one on which the between-dates payoffs step through their days
before the evaluation date (read from QuantLib's index history), and whose
non-business days, where the history holds no fixing for them, read the
business day before them; NullCalendar takes every day. The engine keeps its text argument, which nothing reads.
A coupon's amount, discount or present value, or a scenario's sum, that is not
a finite number is refused with a RuntimeError naming the coupon, the
scenario and the evaluation date ("the amount of the return coupon paying on
2024-04-15 is inf at scenario 0, valued on 2024-01-15: a result holds finite
numbers only").
"""
%}
