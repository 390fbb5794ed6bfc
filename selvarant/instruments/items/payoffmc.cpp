/*
 * Builds and evaluates payoff trees: each node asks its children for values at one position, a
 * simulated path or a date in history, combines them and stores the result. Constructors register
 * children with the base through nestOver, and setLocation has to pass down the whole tree before
 * nodes that read a result file can be evaluated. The path and date overloads run the same
 * formula, so a tree means the same thing in simulation and in history. The operators at the end
 * only assemble nodes; no value is computed until calc_payoff is called.
 */
#include <selvarant/instruments/items/payoffmc.hpp>
#include <boost/make_shared.hpp>

namespace QuantLib {

    // to_string fixes six decimals, so 0.05 reads "0.050000" and 0.0000001 reads "0.000000";
    // different constants can therefore share a name.
    std::string ConstantPayoffMC::name() const { return std::to_string(v_); }

    boost::shared_ptr<PayoffMC> MakeConstantPayoffMCPtr(Real v) { return boost::make_shared<ConstantPayoffMC>(v); }

    ConditionPayoffMC::ConditionPayoffMC(const boost::shared_ptr<ConditionMC>& conditionMC,
                                         const boost::shared_ptr<PayoffMC>& payoffMCTrue,
                                         const boost::shared_ptr<PayoffMC>& payoffMCFalse)
    : condition_(conditionMC), true_(payoffMCTrue), false_(payoffMCFalse) {
        // The condition is registered first, then the payoffs, the order in which evaluation may
        // reach them.
        nestOver(condition_);
        nestOver(true_);
        nestOver(false_);
    }

    // The number becomes a constant node, so evaluation has one case only; a NaN is refused while
    // that node is made, before the delegated constructor runs.
    ConditionPayoffMC::ConditionPayoffMC(const boost::shared_ptr<ConditionMC>& conditionMC, Real vTrue,
                                         const boost::shared_ptr<PayoffMC>& payoffMCFalse)
    : ConditionPayoffMC(conditionMC, MakeConstantPayoffMCPtr(vTrue), payoffMCFalse) {}

    ConditionPayoffMC::ConditionPayoffMC(const boost::shared_ptr<ConditionMC>& conditionMC,
                                         const boost::shared_ptr<PayoffMC>& payoffMCTrue, Real vFalse)
    : ConditionPayoffMC(conditionMC, payoffMCTrue, MakeConstantPayoffMCPtr(vFalse)) {}

    ConditionPayoffMC::ConditionPayoffMC(const boost::shared_ptr<ConditionMC>& conditionMC, Real vTrue, Real vFalse)
    : ConditionPayoffMC(conditionMC, MakeConstantPayoffMCPtr(vTrue), MakeConstantPayoffMCPtr(vFalse)) {}

    // Both branches are bound, not just one: which of them is evaluated is decided anew at each
    // position.
    void ConditionPayoffMC::setLocation(const LocationHelper& location) const {
        condition_->setLocation(location);
        true_->setLocation(location);
        false_->setLocation(location);
    }

    std::vector<std::string> ConditionPayoffMC::index_names() const {
        // Borrowed pointers to the common base let one helper walk a condition and two payoffs;
        // they are used only during this call.
        const PathCalculatableMC* items[] = {&*condition_, &*true_, &*false_};
        return mergedNames(std::begin(items), std::end(items), &PathCalculatableMC::index_names);
    }

    std::vector<std::string> ConditionPayoffMC::model_names() const {
        const PathCalculatableMC* items[] = {&*condition_, &*true_, &*false_};
        return mergedNames(std::begin(items), std::end(items), &PathCalculatableMC::model_names);
    }

    // Stricter than evaluation: where the condition holds on the date but only the false branch
    // lacks its history, this still answers false.
    bool ConditionPayoffMC::inHistory(const Date& date) const {
        const PathCalculatableMC* items[] = {&*condition_, &*true_, &*false_};
        return allInHistory(std::begin(items), std::end(items), date);
    }

    // The condition is left out, so two choices that differ only in their condition have the same
    // name, such as "true(1.000000), false(0.000000)".
    std::string ConditionPayoffMC::name() const {
        return "true(" + true_->name() + "), false(" + false_->name() + ")";
    }

    Real ConditionPayoffMC::calc_payoff(const ScenarioPath& path) const {
        // The branch not chosen keeps the last value it stored at an earlier position, so its
        // stored value need not belong to this path.
        return store(condition_->check(path) ? true_->calc_payoff(path) : false_->calc_payoff(path));
    }

    Real ConditionPayoffMC::calc_payoff(const Date& date) const {
        return store(condition_->check(date) ? true_->calc_payoff(date) : false_->calc_payoff(date));
    }

    UnaryPayoffMC::UnaryPayoffMC(const boost::shared_ptr<PayoffMC>& payoffMC) : payoff_(payoffMC) {
        // Checked once here, which lets the derived classes dereference payoff_ without a test.
        QL_REQUIRE(payoff_, "payoffMC is null");
        nestOver(payoff_);
    }

    std::string LinearPayoffMC::name() const {
        // A negative spread keeps its own sign after the plus: multiple 2 and spread -1 over X
        // give "2.000000*X+-1.000000".
        return std::to_string(multiple_) + "*" + payoff_->name() + "+" + std::to_string(spread_);
    }

    Real LinearPayoffMC::apply(Real c) const { return c * multiple_ + spread_; }

    std::string ConstPayoffMC::name() const {
        // With symbol "-" and v 5, reverse gives "5.000000-X" and otherwise "X-5.000000".
        return reverse_ ? std::to_string(v_) + symbol_ + payoff_->name()
                        : payoff_->name() + symbol_ + std::to_string(v_);
    }

    BinaryPayoffMC::BinaryPayoffMC(const boost::shared_ptr<PayoffMC>& po1, const boost::shared_ptr<PayoffMC>& po2)
    : first_(po1), second_(po2) {
        // Both checks come before nestOver, and each message tells which operand was missing.
        QL_REQUIRE(first_, "first payoffMC is null");
        QL_REQUIRE(second_, "second payoffMC is null");
        nestOver(first_);
        nestOver(second_);
    }

    void BinaryPayoffMC::setLocation(const LocationHelper& location) const {
        first_->setLocation(location);
        second_->setLocation(location);
    }

    Real BinaryPayoffMC::calc_payoff(const ScenarioPath& path) const {
        // Held in a local because C++ does not fix the order in which function arguments are
        // evaluated; two calls inside apply's argument list could run second before first.
        const Real a = first_->calc_payoff(path);
        return store(apply(a, second_->calc_payoff(path)));
    }

    Real BinaryPayoffMC::calc_payoff(const Date& date) const {
        // The local fixes first before second here too, as on a path.
        const Real a = first_->calc_payoff(date);
        return store(apply(a, second_->calc_payoff(date)));
    }

    bool BinaryPayoffMC::inHistory(const Date& date) const {
        // Short-circuits: second is not asked when first has no history on the date.
        return first_->inHistory(date) && second_->inHistory(date);
    }

    std::string BinaryPayoffMC::joined(const char* symbol) const {
        // Taken on its own line so that first's name is built before second's.
        const std::string a = first_->name();
        return a + symbol + second_->name();
    }

    MultaryPayoffMC::MultaryPayoffMC(const std::vector<boost::shared_ptr<PayoffMC>>& payoffs) : payoffs_(payoffs) {
        // An empty list is refused because the fold would have nothing to replace its seed with
        // and would return the seed as a value.
        QL_REQUIRE(!payoffs_.empty(), "payoff list is empty");
        // The index in the message counts from 0, so "payoffMC[1]" is the second child.
        for (Size i = 0; i < payoffs_.size(); ++i)
            QL_REQUIRE(payoffs_[i], "payoffMC[" << i << "] is null");
        nestOverEach(payoffs_);
    }

    void MultaryPayoffMC::setLocation(const LocationHelper& location) const {
        for (const auto& p : payoffs_)
            p->setLocation(location);
    }

    bool MultaryPayoffMC::inHistory(const Date& date) const {
        return allInHistory(payoffs_.begin(), payoffs_.end(), date);
    }

    std::string MultaryFunctionPayoffMC::name() const {
        std::string result = funcName_ + "(";
        // The comma goes before every child but the first: children A, B and C under "min" give
        // "min(A,B,C)".
        for (Size i = 0; i < payoffs_.size(); ++i)
            result += (i == 0 ? "" : ",") + payoffs_[i]->name();
        return result + ")";
    }

    // One body serves both positions. Its definition can stay in this source file because the two
    // calc_payoff overloads below are its callers.
    template <class Position>
    Real MultaryFunctionPayoffMC::fold(const Position& at) const {
        // For the minimum of 5, 3 and 4, running goes from the seed to 5, then 3, and stays 3
        // since 4 < 3 is false.
        Real running = seed();
        for (const auto& p : payoffs_) {
            // Each child is evaluated exactly once and in list order, even when its value cannot
            // change the result, so each one stores a value for this position.
            const Real value = p->calc_payoff(at);
            // A NaN fails both the less-than and the greater-than test, so it is passed over: the
            // minimum of NaN and 2 is 2.
            if (replaces(value, running))
                running = value;
        }
        return store(running);
    }

    Real MultaryFunctionPayoffMC::calc_payoff(const ScenarioPath& path) const { return fold(path); }

    Real MultaryFunctionPayoffMC::calc_payoff(const Date& date) const { return fold(date); }

    // Returns a new node rather than p itself, with its own stored value and a name starting
    // "(+1)*".
    boost::shared_ptr<PayoffMC> operator+(const boost::shared_ptr<PayoffMC>& p) {
        return boost::make_shared<IdentityPayoffMC>(p);
    }
    // Built as a product with the constant written first, so the name reads "-1.000000*X", unlike
    // MinusPayoffMC's "(-1)*X".
    boost::shared_ptr<PayoffMC> operator-(const boost::shared_ptr<PayoffMC>& p) {
        return boost::make_shared<MultiplicationConstPayoffMC>(p, -1.0, true);
    }
    // A null operand is refused by the BinaryPayoffMC constructor, here and in the other operators
    // on two payoffs.
    boost::shared_ptr<PayoffMC> operator+(const boost::shared_ptr<PayoffMC>& p, const boost::shared_ptr<PayoffMC>& q) {
        return boost::make_shared<AdditionPayoffMC>(p, q);
    }
    boost::shared_ptr<PayoffMC> operator-(const boost::shared_ptr<PayoffMC>& p, const boost::shared_ptr<PayoffMC>& q) {
        return boost::make_shared<SubtractionPayoffMC>(p, q);
    }
    boost::shared_ptr<PayoffMC> operator*(const boost::shared_ptr<PayoffMC>& p, const boost::shared_ptr<PayoffMC>& q) {
        return boost::make_shared<MultiplicationPayoffMC>(p, q);
    }
    boost::shared_ptr<PayoffMC> operator/(const boost::shared_ptr<PayoffMC>& p, const boost::shared_ptr<PayoffMC>& q) {
        return boost::make_shared<DivisionPayoffMC>(p, q);
    }
    // False keeps the payoff before the number in the name; the overload with the number first
    // passes true.
    boost::shared_ptr<PayoffMC> operator+(const boost::shared_ptr<PayoffMC>& p, Real x) {
        return boost::make_shared<AdditionConstPayoffMC>(p, x, false);
    }
    boost::shared_ptr<PayoffMC> operator-(const boost::shared_ptr<PayoffMC>& p, Real x) {
        return boost::make_shared<SubtractionConstPayoffMC>(p, x);
    }
    boost::shared_ptr<PayoffMC> operator*(const boost::shared_ptr<PayoffMC>& p, Real x) {
        return boost::make_shared<MultiplicationConstPayoffMC>(p, x, false);
    }
    boost::shared_ptr<PayoffMC> operator/(const boost::shared_ptr<PayoffMC>& p, Real x) {
        return boost::make_shared<DivisionConstPayoffMC>(p, x);
    }
    boost::shared_ptr<PayoffMC> operator+(Real x, const boost::shared_ptr<PayoffMC>& p) {
        return boost::make_shared<AdditionConstPayoffMC>(p, x, true);
    }
    // Needs its own node type, since swapping the operands changes the value: 5 - X with X at 2 is
    // 3, not -3.
    boost::shared_ptr<PayoffMC> operator-(Real x, const boost::shared_ptr<PayoffMC>& p) {
        return boost::make_shared<SubtractionConstReversePayoffMC>(x, p);
    }
    boost::shared_ptr<PayoffMC> operator*(Real x, const boost::shared_ptr<PayoffMC>& p) {
        return boost::make_shared<MultiplicationConstPayoffMC>(p, x, true);
    }
    // The payoff is the divisor here: 1 / X with X at 4 gives 0.25.
    boost::shared_ptr<PayoffMC> operator/(Real x, const boost::shared_ptr<PayoffMC>& p) {
        return boost::make_shared<DivisionConstReversePayoffMC>(x, p);
    }

}
