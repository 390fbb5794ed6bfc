/*
 The dictionary given to one math expression: numbers and arrays, and the
 payoffs and conditions it evaluates, shared with the caller.
*/

#ifndef selvarant_mathexpressionlocaldictionary_hpp
#define selvarant_mathexpressionlocaldictionary_hpp

#include <selvarant/instruments/items/variabledictionary.hpp>
#include <boost/shared_ptr.hpp>

namespace QuantLib {

    class PayoffMC;
    class ConditionMC;

    class MathExpressionLocalDictionary : public VariableDictionary {
      public:
        using VariableDictionary::add;
        //! an empty pointer is stored as it is
        void add(const std::string& name, boost::shared_ptr<PayoffMC> payoff);
        void add(const std::string& name, boost::shared_ptr<ConditionMC> condition);
        boost::shared_ptr<PayoffMC> get_payoffMC(const std::string& name) const;
        boost::shared_ptr<ConditionMC> get_conditionMC(const std::string& name) const;
        /*! refuses, naming it, an expression built on this dictionary, or a copy
            of it, at the given version where the entries changed since */
        void requireVersion(Size built, const std::string& expression) const;
    };

}

#endif
