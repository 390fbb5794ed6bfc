/*
 * Keeps payoffs and conditions as shared pointers beside the base dictionary's numbers and arrays,
 * each under its own entry kind, which lets a reader of the entries tell them apart before asking
 * for the typed pointer.
 */
#include <selvarant/instruments/items/mathexpressionlocaldictionary.hpp>
#include <selvarant/instruments/items/commons.hpp>

namespace QuantLib {

    void MathExpressionLocalDictionary::add(const std::string& name, boost::shared_ptr<PayoffMC> payoff) {
        put(name, Payoff, std::move(payoff));
    }

    void MathExpressionLocalDictionary::add(const std::string& name, boost::shared_ptr<ConditionMC> condition) {
        put(name, Condition, std::move(condition));
    }

    boost::shared_ptr<PayoffMC> MathExpressionLocalDictionary::get_payoffMC(const std::string& name) const {
        return get<boost::shared_ptr<PayoffMC>>(key(name));
    }

    // out of line: the check sits in every level of a nested expression's binding, whose frames stay small
    void MathExpressionLocalDictionary::requireVersion(Size built, const std::string& expression) const {
        // Any difference counts, not just a higher number: an expression built at version 3 is
        // accepted only while version() still returns 3.
        QL_REQUIRE(version() == built, expression << " was built on its local dictionary before the dictionary "
                                                     "changed: build it again to read the entries as they stand");
    }

    boost::shared_ptr<ConditionMC> MathExpressionLocalDictionary::get_conditionMC(const std::string& name) const {
        return get<boost::shared_ptr<ConditionMC>>(key(name));
    }

}
