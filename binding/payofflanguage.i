/*
 The payoff language: payoffs (shared-pointer classes under PayoffMC, the
 concrete ones with the core_ prefix), conditions (handles on ConditionMC,
 one handle type per constructor) and the evaluation of either on one
 stored scenario of a result file.
*/

%{
#include <selvarant/evolver/scenarioresultreader.hpp>
#include <selvarant/indexes/indexmc.hpp>
#include <selvarant/instruments/items/conditionmc.hpp>
#include <selvarant/instruments/items/datespayoffmc.hpp>
#include <selvarant/instruments/items/payoffmc.hpp>
#include <ql/time/calendars/nullcalendar.hpp>
%}

%forgetting_shared_ptr(PayoffMC)

// an object given as None never reaches the core
%typemap(check) PayoffMC* self, const PayoffMC* self {
    if (!$1)
        %argument_fail(SWIG_TypeError, "PayoffMC const *", $symname, $argnum);
}

%feature("python:cdefaultargs") PayoffMC::calculate_path;
%nodefaultctor PayoffMC;
class PayoffMC {
  public:
    Real calculate_path(Size scenCount, Date date, const ScenarioResultReader& scenRes,
                        Calendar calendar = NullCalendar()) const;
    Real calculate_path(Size scenCount, Size t_pos, const ScenarioResultReader& scenRes,
                        Calendar calendar = NullCalendar()) const;
    Real calculate_path(Size scenCount, Time t, const ScenarioResultReader& scenRes,
                        Calendar calendar = NullCalendar()) const;
    %extend {
        Real _get_result_value(const std::string& name) const { return $self->get_result_value(name); }
        std::string name() const { return $self->name(); }
    }
};

%pythoncode %{
PayoffMC.calculate_path.__doc__ += """
The payoff on scenario scenCount of the file, read at a date, a node (int) or a
time (float). A value that is not finite is refused with a RuntimeError naming
the payoff, the scenario and the read ("EQ/Z is inf at scenario 7, read at
node 2 (2024-03-15): a result holds finite numbers only"); inside the payoff a
NaN keeps its meaning (a comparison with it does not hold).
"""
%}

%define %payoff(NAME)
%forgetting_shared_ptr(NAME)
%rename(core_ ## NAME) NAME;
%enddef

%payoff(ConstantPayoffMC)
class ConstantPayoffMC : public PayoffMC {
  public:
    ConstantPayoffMC(Real v);
};

%payoff(IndexPayoffMC)
class IndexPayoffMC : public PayoffMC {
  public:
    IndexPayoffMC(std::string name);
};
%pythoncode %{
core_IndexPayoffMC.__doc__ = """
The scenario column of that name (matched ignoring case) on a stored scenario.
At a date before the evaluation date (a past fixing) it is the fixing in
QuantLib's index history stored under the same name, never a forecast or a
value of the file:

    ql.IndexManager.instance().setHistory("L6M", ql.RealTimeSeries([fixing], [0.04]))

On the evaluation date itself it is the history's fixing where the history
holds one for that day, as QuantLib reads an index fixed today, and the file's
value otherwise. A day that the calendar given where it is read (legAmounts',
calculate_path's or check_path's calendar; NullCalendar, every day, by default)
does not count as a business day, and for which the history holds no fixing,
reads the fixing of the business day before it. A fixing in the history that is not a finite number is refused, naming the
index and the date.
"""
%}

// two-payoff and constant combinators: None is an empty payoff, which the core refuses
%define %binary_payoff(NAME)
%payoff(NAME)
class NAME : public PayoffMC {
  public:
    NAME(const ext::shared_ptr<PayoffMC>& po1, const ext::shared_ptr<PayoffMC>& po2);
};
%enddef
%binary_payoff(AdditionPayoffMC)
%binary_payoff(SubtractionPayoffMC)
%binary_payoff(MultiplicationPayoffMC)
%binary_payoff(DivisionPayoffMC)

%define %const_payoff(NAME)
%payoff(NAME)
class NAME : public PayoffMC {
  public:
    NAME(const ext::shared_ptr<PayoffMC>& po, Real v);
};
%enddef
%define %reverse_const_payoff(NAME)
%payoff(NAME)
class NAME : public PayoffMC {
  public:
    NAME(Real v, const ext::shared_ptr<PayoffMC>& po);
};
%enddef
%const_payoff(SubtractionConstPayoffMC)
%const_payoff(DivisionConstPayoffMC)
%reverse_const_payoff(AdditionConstReversePayoffMC)
%reverse_const_payoff(SubtractionConstReversePayoffMC)
%reverse_const_payoff(MultiplicationConstReversePayoffMC)
%reverse_const_payoff(DivisionConstReversePayoffMC)

// the binding builds the name in written order
%payoff(AdditionConstPayoffMC)
class AdditionConstPayoffMC : public PayoffMC {};
%extend AdditionConstPayoffMC {
    AdditionConstPayoffMC(const ext::shared_ptr<PayoffMC>& po, Real v) {
        return new AdditionConstPayoffMC(po, v, false);
    }
}
%payoff(MultiplicationConstPayoffMC)
class MultiplicationConstPayoffMC : public PayoffMC {};
%extend MultiplicationConstPayoffMC {
    MultiplicationConstPayoffMC(const ext::shared_ptr<PayoffMC>& po, Real v) {
        return new MultiplicationConstPayoffMC(po, v, false);
    }
}

%define %between_dates_payoff(NAME)
%payoff(NAME)
%feature("python:cdefaultargs") NAME::NAME;
class NAME : public PayoffMC {
  public:
    NAME(const ext::shared_ptr<PayoffMC>& payoffMC, const Date& startDate, const Date& endDate,
         Real hist_minimum = Null<Real>());
};
%enddef
%between_dates_payoff(MinimumBetweenDatesPayoffMC)
%between_dates_payoff(MaximumBetweenDatesPayoffMC)
%between_dates_payoff(AverageBetweenDatesPayoffMC)

// these take a payoff that must be there
%required_shared_ptr_argument(PayoffMC)

%define %unary_payoff(NAME)
%payoff(NAME)
class NAME : public PayoffMC {
  public:
    NAME(const boost::shared_ptr<PayoffMC>& po);
};
%enddef
%unary_payoff(PlusPayoffMC)
%unary_payoff(MinusPayoffMC)
%unary_payoff(IdentityPayoffMC)

%payoff(LinearPayoffMC)
class LinearPayoffMC : public PayoffMC {
  public:
    LinearPayoffMC(const boost::shared_ptr<PayoffMC>& po, Real multiple, Real spread);
};

%define %dates_payoff(NAME)
%payoff(NAME)
class NAME : public PayoffMC {
  public:
    NAME(const boost::shared_ptr<PayoffMC>& payoffMC, const std::vector<Date>& dates);
};
%enddef
%dates_payoff(MinimumDatesPayoffMC)
%dates_payoff(MaximumDatesPayoffMC)
%dates_payoff(AverageDatesPayoffMC)

%define %required_binary_payoff(NAME)
%payoff(NAME)
class NAME : public PayoffMC {
  public:
    NAME(const boost::shared_ptr<PayoffMC>& po1, const boost::shared_ptr<PayoffMC>& po2);
};
%enddef
%required_binary_payoff(MinPayoffMC)
%required_binary_payoff(MaxPayoffMC)

%pythoncode %{
# what every combinator reads: its children at the one position it is read at
_SAME_POSITION = """

Each payoff given is read at the position this one is read at (a node, a time
in years on the grid's axis, or a date).
"""

_DATES_WINDOW = """
The {0} of payoffMC on the listed dates. Dates before the evaluation date,
and the evaluation date where payoffMC's history holds it, are read from
payoffMC's history (QuantLib's index history for a column), both as they stand
when the payoff is read; the others on the path, linear in Actual/Actual (ISDA)
years between the node dates around each date.{1}
"""

_DAYS_WINDOW = """
The {0} of payoffMC over the days from startDate to endDate, startDate
before endDate. The days are startDate and endDate, whatever day each is,
and the business days between them of the calendar given where the payoff is
read (NullCalendar: every day). Those before the evaluation date, as it stands when the payoff is
read, and the evaluation date where payoffMC's history holds it, are the
history: their {1} is read from payoffMC's history (QuantLib's index history
for a column; a day that is no business day and that the history does not hold
reads the business day before it) unless hist_minimum gives it. Where a day
the history lacks is one the calendar counts, the refusal names the calendar.
Despite its name, hist_minimum is the summary of those past days for each of
the three windows: their minimum, their maximum, or for the average window
their sum, not their mean; given where none of the days is history, it is
refused when the payoff is read. The other days are observed on the path, at
the grid nodes of the window up to the position read, its first such day and
its end valued at their own dates.{2}
"""

_document({
    core_ConstantPayoffMC: """
The number v at every position; an infinity serves as an open cap or floor,
NaN is refused.
""",
    **{cls: "\nThe value " + formula + " of the payoffs given." + _SAME_POSITION
       for cls, formula in ((core_AdditionPayoffMC, "po1 + po2"), (core_SubtractionPayoffMC, "po1 - po2"),
                            (core_MultiplicationPayoffMC, "po1 * po2"),
                            (core_DivisionPayoffMC, "po1 / po2 (nothing checks po2 for 0)"),
                            (core_MinPayoffMC, "min(po1, po2)"), (core_MaxPayoffMC, "max(po1, po2)"))},
    **{cls: "\nThe value " + formula + " of the payoff po and the finite number v." + _SAME_POSITION
       for cls, formula in ((core_AdditionConstPayoffMC, "po + v"), (core_SubtractionConstPayoffMC, "po - v"),
                            (core_MultiplicationConstPayoffMC, "po * v"), (core_DivisionConstPayoffMC, "po / v"),
                            (core_AdditionConstReversePayoffMC, "v + po"),
                            (core_SubtractionConstReversePayoffMC, "v - po"),
                            (core_MultiplicationConstReversePayoffMC, "v * po"),
                            (core_DivisionConstReversePayoffMC, "v / po"))},
    core_PlusPayoffMC: """
The payoff po itself (the unary plus, +po: not its positive part).
""",
    core_IdentityPayoffMC: """
The payoff po itself, under the name (+1)*po.
""",
    core_MinusPayoffMC: """
The payoff po negated, -po.
""",
    core_LinearPayoffMC: """
po * multiple + spread, multiple and spread finite numbers.
""",
    core_MinimumDatesPayoffMC: _DATES_WINDOW.format("minimum", ""),
    core_MaximumDatesPayoffMC: _DATES_WINDOW.format("maximum", ""),
    core_AverageDatesPayoffMC: _DATES_WINDOW.format(
        "average", "\nThe average divides the sum of its values on the dates observed by their count: the\n"
                   "dates before the evaluation date and those the position read has reached, not\n"
                   "all the dates listed."),
    core_MinimumBetweenDatesPayoffMC: _DAYS_WINDOW.format("minimum", "minimum", ""),
    core_MaximumBetweenDatesPayoffMC: _DAYS_WINDOW.format("maximum", "maximum", ""),
    core_AverageBetweenDatesPayoffMC: _DAYS_WINDOW.format(
        "average", "sum", "\nThe average divides the history's sum plus the path's observations by the\n"
                          "count of past days plus the count of path observations."),
})
del _SAME_POSITION, _DATES_WINDOW, _DAYS_WINDOW
%}
