/*
 Conditions from Python: ConditionMC is a handle on a shared condition
 (empty when built without arguments); each constructor class is a
 handle type of its own whose constructor builds the core condition.
 The condition payoff is here because it takes a condition.
*/

%{
typedef std::vector<ext::shared_ptr<ConditionMC> > ConditionMCVector;

class ConditionMCPtr : public ext::shared_ptr<ConditionMC> {
  public:
    ConditionMCPtr() {}
  protected:
    explicit ConditionMCPtr(ConditionMC* condition) : ext::shared_ptr<ConditionMC>(condition) {}
};

class ANDConditionMCPtr : public ConditionMCPtr {
  public:
    explicit ANDConditionMCPtr(const ConditionMCVector& conditions) : ConditionMCPtr(new ANDConditionMC(conditions)) {}
    ANDConditionMCPtr(ConditionMCPtr condition1, ConditionMCPtr condition2)
    : ConditionMCPtr(new ANDConditionMC(condition1, condition2)) {}
};

class ORConditionMCPtr : public ConditionMCPtr {
  public:
    explicit ORConditionMCPtr(const ConditionMCVector& conditions) : ConditionMCPtr(new ORConditionMC(conditions)) {}
    ORConditionMCPtr(ConditionMCPtr condition1, ConditionMCPtr condition2)
    : ConditionMCPtr(new ORConditionMC(condition1, condition2)) {}
};

class XORConditionMCPtr : public ConditionMCPtr {
  public:
    XORConditionMCPtr(const ext::shared_ptr<ConditionMC> condition1, const ext::shared_ptr<ConditionMC> condition2)
    : ConditionMCPtr(new XORConditionMC(condition1, condition2)) {}
};

class NOTConditionMCPtr : public ConditionMCPtr {
  public:
    explicit NOTConditionMCPtr(const ext::shared_ptr<ConditionMC> condition)
    : ConditionMCPtr(new NOTConditionMC(condition)) {}
};

class RangeConditionMCPtr : public ConditionMCPtr {
  public:
    RangeConditionMCPtr(const ext::shared_ptr<PayoffMC>& po, double a, double b)
    : ConditionMCPtr(new RangeConditionMC(po, a, b)) {}
};

ConditionMC* newDatesCondition(const ext::shared_ptr<ConditionMC>& condition, const std::vector<Date>& dates,
                               const std::string& operand) {
    if (operand == "&&" || operand == "and")
        return new ANDDatesConditionMC(condition, dates);
    if (operand == "||" || operand == "or")
        return new ORDatesConditionMC(condition, dates);
    QL_FAIL("unknown operand for DatesCondition - " << operand << " availables are [&&, ||]");
}

class DatesConditionMCPtr : public ConditionMCPtr {
  public:
    DatesConditionMCPtr(const ext::shared_ptr<ConditionMC>& condition, const std::vector<Date>& dates,
                        const std::string& operand)
    : ConditionMCPtr(newDatesCondition(condition, dates, operand)) {}
};

// the relation of an operand key, in the order <, <=, ==, !=, >, >=
Size relationOf(const std::string& operand) {
    static const char* keys[] = {"<", "lt", "<=", "le", "==", "eq", "!=", "ne", ">", "gt", ">=", "ge"};
    for (Size i = 0; i < 12; ++i)
        if (operand == keys[i])
            return i / 2;
    QL_FAIL("unknown operand for RelationalCondition - " << operand << " availables are [<, <=, ==, !=, >, >=]");
}

template <class LessThan, class LessThanEqual, class Equal, class NotEqual, class GreaterThan,
          class GreaterThanEqual, class A, class B>
ConditionMC* newRelation(const std::string& operand, const A& a, const B& b) {
    switch (relationOf(operand)) {
      case 0: return new LessThan(a, b);
      case 1: return new LessThanEqual(a, b);
      case 2: return new Equal(a, b);
      case 3: return new NotEqual(a, b);
      case 4: return new GreaterThan(a, b);
      default: return new GreaterThanEqual(a, b);
    }
}

class RelationalConditionMCPtr : public ConditionMCPtr {
  public:
    RelationalConditionMCPtr(const ext::shared_ptr<PayoffMC> po1, const std::string& operand, Real v)
    : ConditionMCPtr(newRelation<LessThanConstConditionMC, LessThanEqualConstConditionMC, EqualConstConditionMC,
                                 NotEqualConstConditionMC, GreaterThanConstConditionMC,
                                 GreaterThanEqualConstConditionMC>(operand, po1, v)) {}
    RelationalConditionMCPtr(Real v, const std::string& operand, const ext::shared_ptr<PayoffMC> po2)
    : ConditionMCPtr(newRelation<LessThanReverseConstConditionMC, LessThanEqualReverseConstConditionMC,
                                 EqualReverseConstConditionMC, NotEqualReverseConstConditionMC,
                                 GreaterThanReverseConstConditionMC, GreaterThanEqualReverseConstConditionMC>(
          operand, v, po2)) {}
    RelationalConditionMCPtr(const ext::shared_ptr<PayoffMC> po1, const std::string& operand,
                             const ext::shared_ptr<PayoffMC> po2)
    : ConditionMCPtr(newRelation<LessThanConditionMC, LessThanEqualConditionMC, EqualConditionMC,
                                 NotEqualConditionMC, GreaterThanConditionMC, GreaterThanEqualConditionMC>(
          operand, po1, po2)) {}
};
%}

namespace QuantLib {
    typedef ::ConditionMC ConditionMC;
}

// a method called on None must fail before it reaches an empty pointer
%typemap(check) ext::shared_ptr<ConditionMC>* self, const ext::shared_ptr<ConditionMC>* self {
    if (!$1)
        %argument_fail(SWIG_TypeError, "$type", $symname, $argnum);
}

%ignore ConditionMC;
class ConditionMC {
  public:
    std::string name() const;
};
%template(ConditionMC) ext::shared_ptr<ConditionMC>;
%extend ext::shared_ptr<ConditionMC> {
    bool _get_result_bool(const std::string& name) const { return (*$self)->get_result_bool(name); }
    bool _get_result_bool() const { return (*$self)->get_result_bool(); }
    bool check_path(Size scenCount, Date date, const ScenarioResultReader& scenRes,
                    Calendar calendar = NullCalendar()) const {
        return (*$self)->check_path(scenCount, date, scenRes, calendar);
    }
    bool check_path(Size scenCount, Size t_pos, const ScenarioResultReader& scenRes,
                    Calendar calendar = NullCalendar()) const {
        return (*$self)->check_path(scenCount, t_pos, scenRes, calendar);
    }
    bool check_path(Size scenCount, Time t, const ScenarioResultReader& scenRes,
                    Calendar calendar = NullCalendar()) const {
        return (*$self)->check_path(scenCount, t, scenRes, calendar);
    }
}
%template(ConditionMCVector) std::vector<ext::shared_ptr<ConditionMC> >;

%rename(core_ConditionMC) ConditionMCPtr;
class ConditionMCPtr : public ext::shared_ptr<ConditionMC> {
  public:
    ConditionMCPtr();
};

%rename(core_ANDConditionMC) ANDConditionMCPtr;
class ANDConditionMCPtr : public ConditionMCPtr {
  public:
    ANDConditionMCPtr(const std::vector<ext::shared_ptr<ConditionMC> >& conditions);
    ANDConditionMCPtr(ConditionMCPtr condition1, ConditionMCPtr condition2);
};

%rename(core_ORConditionMC) ORConditionMCPtr;
class ORConditionMCPtr : public ConditionMCPtr {
  public:
    ORConditionMCPtr(const std::vector<ext::shared_ptr<ConditionMC> >& conditions);
    ORConditionMCPtr(ConditionMCPtr condition1, ConditionMCPtr condition2);
};

%rename(core_XORConditionMC) XORConditionMCPtr;
class XORConditionMCPtr : public ConditionMCPtr {
  public:
    XORConditionMCPtr(const ext::shared_ptr<ConditionMC> condition1, const ext::shared_ptr<ConditionMC> condition2);
};

%rename(core_NOTConditionMC) NOTConditionMCPtr;
class NOTConditionMCPtr : public ConditionMCPtr {
  public:
    NOTConditionMCPtr(const ext::shared_ptr<ConditionMC> condition);
};

%rename(core_RangeConditionMC) RangeConditionMCPtr;
class RangeConditionMCPtr : public ConditionMCPtr {
  public:
    RangeConditionMCPtr(const ext::shared_ptr<PayoffMC>& po, double a, double b);
};

%rename(core_DatesConditionMC) DatesConditionMCPtr;
class DatesConditionMCPtr : public ConditionMCPtr {
  public:
    DatesConditionMCPtr(const ext::shared_ptr<ConditionMC>& condition, const std::vector<Date>& dates,
                        const std::string& operand);
};

%rename(core_RelationalConditionMC) RelationalConditionMCPtr;
class RelationalConditionMCPtr : public ConditionMCPtr {
  public:
    RelationalConditionMCPtr(const ext::shared_ptr<PayoffMC> po1, const std::string& operand, Real v);
    RelationalConditionMCPtr(Real v, const std::string& operand, const ext::shared_ptr<PayoffMC> po2);
    RelationalConditionMCPtr(const ext::shared_ptr<PayoffMC> po1, const std::string& operand,
                             const ext::shared_ptr<PayoffMC> po2);
};

%required_shared_ptr_argument(ConditionMC)
%payoff(ConditionPayoffMC)
class ConditionPayoffMC : public PayoffMC {
  public:
    ConditionPayoffMC(const boost::shared_ptr<ConditionMC>& conditionMC,
                      const boost::shared_ptr<PayoffMC>& payoffMCTrue,
                      const boost::shared_ptr<PayoffMC>& payoffMCFalse);
};

%pythoncode %{
# where a condition is observed
_OBSERVED = """

A condition is checked at the position it is read at: a node, a time in years
on the grid's axis, or a date."""

_document({
    core_ConditionMC: """
The base of the condition classes: an empty handle when built without
arguments, which holds no condition.
""",
    core_ANDConditionMC: """
Holds where every one of the conditions holds: a list of at least two, or two
conditions. They are checked in order and the check stops at the first that
fails.""" + _OBSERVED,
    core_ORConditionMC: """
Holds where any of the conditions holds: a list of at least two, or two
conditions. They are checked in order and the check stops at the first that
holds.""" + _OBSERVED,
    core_XORConditionMC: """
Holds where exactly one of the two conditions holds; both are always checked.""" + _OBSERVED,
    core_NOTConditionMC: """
Holds where the condition does not.""" + _OBSERVED,
    core_RangeConditionMC: """
Holds where a <= po <= b, both ends included: a and b are numbers (an infinity
leaves that side open, NaN is refused); a NaN value of po never holds.""" + _OBSERVED,
    core_RelationalConditionMC: """
Compares a payoff with a number, a number with a payoff, or two payoffs, in
the written order: operand is one of <, <=, ==, !=, >, >= (or lt, le, eq, ne,
gt, ge). The comparison is exact; a NaN number is refused.""" + _OBSERVED,
    core_DatesConditionMC: """
The condition observed on every listed date: operand '&&' (or 'and') holds
where it holds on all of them, '||' (or 'or') where it holds on at least one.
Dates before the evaluation date, and the evaluation date where the history
holds it for what the condition reads, are checked on QuantLib's index history,
both as they stand when the condition is read; the others on the path, linear
in Actual/Actual (ISDA) years between the node dates around each date (a
node's date reads that node).
""",
    core_ConditionPayoffMC: """
payoffMCTrue where the condition holds at the position read, payoffMCFalse
elsewhere; only the chosen payoff is evaluated.
""",
})
del _OBSERVED
%}
