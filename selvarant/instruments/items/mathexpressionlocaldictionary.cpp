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

    boost::shared_ptr<ConditionMC> MathExpressionLocalDictionary::get_conditionMC(const std::string& name) const {
        return get<boost::shared_ptr<ConditionMC>>(key(name));
    }

}
