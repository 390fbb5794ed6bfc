/*
 Variable dictionaries (value classes), the math-expression payoff and
 condition, the count of expression compilations, and the identity matrix.
*/

%{
#include <selvarant/instruments/items/mathexpressions.hpp>

class MathExpressionConditionMCPtr : public ConditionMCPtr {
  public:
    explicit MathExpressionConditionMCPtr(std::string expr,
                                          const MathExpressionLocalDictionary& dictionary = MathExpressionLocalDictionary())
    : ConditionMCPtr(new MathExpressionConditionMC(std::move(expr), dictionary)) {}
};

// a correlation of a thousand factors is far beyond any generator; the bound
// keeps a mistyped size from taking gigabytes
const int maxIdentityDimension = 1000;

Matrix IdentityMatrix(int dim) {
    QL_REQUIRE(dim >= 0, "dim must not be negative: " << dim);
    QL_REQUIRE(dim <= maxIdentityDimension, "dim must not exceed " << maxIdentityDimension << ": " << dim);
    Matrix m(dim, dim, 0.0);
    for (int i = 0; i < dim; ++i)
        m[i][i] = 1.0;
    return m;
}
%}

// a method called on None must fail before it reaches the core
%typemap(check) VariableDictionary* self, const VariableDictionary* self,
                MathExpressionLocalDictionary* self, const MathExpressionLocalDictionary* self,
                SettingVariableDictionary* self, const SettingVariableDictionary* self {
    if (!$1)
        %argument_fail(SWIG_TypeError, "$type", $symname, $argnum);
}

class VariableDictionary {
  public:
    VariableDictionary();
    void add(const std::string& name, bool tf);
    void add(const std::string& name, Real v);
    void add(const std::string& name, std::vector<Real> arr);
    void add(const std::string& name, std::vector<std::vector<Real> > arr2d);
    bool get_boolean(const std::string& name);
    Real get_value(const std::string& name);
    std::vector<Real> get_arr(const std::string& name);
    std::vector<std::vector<Real> > get_arr2d(const std::string& name);
    void remove(const std::string& name);
    void clear();
};

class MathExpressionLocalDictionary : public VariableDictionary {
  public:
    MathExpressionLocalDictionary();
    ext::shared_ptr<PayoffMC> get_payoffMC(const std::string& name) const;
    void add(const std::string& name, ext::shared_ptr<PayoffMC> payoffMC);
    void add(const std::string& name, ext::shared_ptr<ConditionMC> conditionMC);
    ext::shared_ptr<ConditionMC> get_conditionMC(const std::string& name) const;
};

%pythoncode %{
def _local_dictionary_add(self, name, item):
    "numbers, flags and arrays as in VariableDictionary; payoffs (None is an empty one) and conditions"
    if item is None or isinstance(item, (PayoffMC, ConditionMC)):
        return _selvarant.MathExpressionLocalDictionary_add(self, name, item)
    return _selvarant.VariableDictionary_add(self, name, item)
MathExpressionLocalDictionary.add = _local_dictionary_add
%}

class MathExpressionGlobalDictionary : public VariableDictionary {
  public:
    MathExpressionGlobalDictionary();
};

class SettingVariableDictionary : public VariableDictionary {
  public:
    SettingVariableDictionary();
    std::string get_string(const std::string& name) const;
    void add(const std::string& name, const std::string& str);
};

%pythoncode %{
_document({
    VariableDictionary: """
Named items for expressions: add(name, x) keeps a flag (bool), a number (a
float, in whatever unit the expression reads it), a list of numbers or a list
of lists under name, which is kept in lower case, so that get_value('K') and
an expression's 'k' find an item added as 'K'. get_boolean, get_value, get_arr
and get_arr2d read an item back, raising where the name holds none or an item
of another kind. It takes no argument and a new one is empty.
""",
    MathExpressionGlobalDictionary: """
The kind of dictionary of numbers and lists of numbers that expressions read
beside their own items when the leg engine values them (a name must not end
with '_' nor be a function's or a reserved word's). It takes no argument and
a new one is empty; the engine's own is empty too, and no function of this
module takes one from Python, so one built here reaches no expression.
""",
    SettingVariableDictionary: """
A VariableDictionary that also keeps texts: add(name, 'text') and
get_string(name), names in lower case as there. It takes no argument and no
function of this module reads one.
""",
})
%}

%rename(core_MathExpressionConditionMC) MathExpressionConditionMCPtr;
%feature("python:cdefaultargs") MathExpressionConditionMCPtr::MathExpressionConditionMCPtr;
class MathExpressionConditionMCPtr : public ConditionMCPtr {
  public:
    MathExpressionConditionMCPtr(std::string expr,
                                 const MathExpressionLocalDictionary& dictionary = MathExpressionLocalDictionary());
};
%pythoncode %{
core_MathExpressionConditionMC.__doc__ = """
A condition written as a math expression over the dictionary's names. The text
is compiled when the condition is first evaluated on a file, not when it is
built, so a typing error shows then; a file of the same items compiles it no
more, and a text refused is refused again without compiling. It holds where
the text's value is not 0 (NaN holds).

The text finds asset and dictionary names only written in lower case (the
dictionary keeps its keys in lower case, and the file's assets are matched so):

    core_MathExpressionConditionMC("EQ > K", d)   # fails: unknown variable - EQ
    core_MathExpressionConditionMC("eq > k", d)   # reads EQ and the entry "K"

A dictionary entry named as a function or a reserved word (floor, max, else), which
no text could read, is refused when the condition is built. The condition copies the
dictionary's entries when it is built (the payoffs and conditions it holds are
read as they stand): where the dictionary changes after that, the next read
refuses, naming the text, and the condition must be built again.

Read from history (where a coupon, a dated list or a condition over dates reads
a date before the evaluation date), each file item the text names is the fixing
QuantLib's index history holds under its name at that date. On the evaluation
date itself the text is read from the history only where the history holds that
day's fixing for every item it names and every payoff and condition of its
dictionary reads that day's fixing from history; otherwise it is read on the file.
"""
%}

%payoff(MathExpressionPayoffMC)
%feature("python:cdefaultargs") MathExpressionPayoffMC::MathExpressionPayoffMC;
class MathExpressionPayoffMC : public PayoffMC {};
%extend MathExpressionPayoffMC {
    MathExpressionPayoffMC(std::string expr,
                           const MathExpressionLocalDictionary& dictionary = MathExpressionLocalDictionary()) {
        return new MathExpressionPayoffMC(std::move(expr), dictionary);
    }
}
%pythoncode %{
core_MathExpressionPayoffMC.__doc__ = """
A payoff written as a math expression over the dictionary's names. The text is
compiled when the payoff is first evaluated on a file, not when it is built
(a file of the same items compiles it no more, and a text refused is refused
again without compiling), so a typing error shows then:

    p = core_MathExpressionPayoffMC("1 +* 2")   # built
    p.calculate_path(0, 1, reader)             # RuntimeError: ... ERR007 - Invalid token sequence

The text finds asset and dictionary names only written in lower case (the
dictionary keeps its keys in lower case, and the file's assets are matched so):

    core_MathExpressionPayoffMC("EQ - K", d)   # fails: unknown variable - EQ
    core_MathExpressionPayoffMC("eq - k", d)   # reads EQ and the entry "K"

A dictionary entry named as a function or a reserved word (floor, max, else), which
no text could read, is refused when the payoff is built. The payoff copies the
dictionary's entries when it is built (the payoffs and conditions it holds are
read as they stand): where the dictionary changes after that, the next read
refuses, naming the text, and the payoff must be built again. Inside the text
NaN and the infinities keep their meaning; a value of the text that is not
finite (p / 0) is refused by calculate_path, naming its kind, the scenario and
the read.

Read from history (where a coupon, a dated list or a condition over dates reads
a date before the evaluation date), each file item the text names is the fixing
QuantLib's index history holds under its name at that date. On the evaluation
date itself the text is read from the history only where the history holds that
day's fixing for every item it names and every payoff and condition of its
dictionary reads that day's fixing from history; otherwise it is read on the file.
"""
%}

Matrix IdentityMatrix(int dim);

%{
unsigned long long expressionCompilations() { return CompiledExpression::compilations(); }
%}
%rename(core_expressionCompilations) expressionCompilations;
unsigned long long expressionCompilations();
%pythoncode %{
core_expressionCompilations.__doc__ = """
How many math-expression texts this process has validated and handed to exprtk,
accepted or refused (a payoff's or condition's first evaluation on a file reads
its text twice, once to find its names): a count of work for tests.
"""
%}
