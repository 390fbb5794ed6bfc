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
At a date before the grid (a coupon's past fixing) it is the fixing in
QuantLib's index history stored under the same name, never a forecast:

    ql.IndexManager.instance().setHistory("L6M", ql.RealTimeSeries([fixing], [0.04]))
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
