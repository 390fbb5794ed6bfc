/*
 A model's constant parameter whose refusal names the model and the
 parameter beside the value, e.g. "Vasicek1F alpha (speed): 0: invalid
 value (must be positive)"; QuantLib's own refusal gives the value alone.
*/

#ifndef selvarant_modelparameter_hpp
#define selvarant_modelparameter_hpp

#include <ql/errors.hpp>
#include <ql/math/optimization/constraint.hpp>
#include <ql/models/parameter.hpp>
#include <string>

namespace QuantLib {

    //! refuses a parameter's value unless valid, naming the model and the parameter; the rule says why
    inline void requireModelValue(bool valid,
                                  const std::string& model,
                                  const std::string& name,
                                  Real value,
                                  const std::string& rule) {
        QL_REQUIRE(valid, model << " " << name << ": " << value << ": invalid value (" << rule << ")");
    }

    //! a ConstantParameter of a positive value, held positive
    inline ConstantParameter modelParameter(const std::string& model, const std::string& name, Real value) {
        requireModelValue(value > 0.0, model, name, value, "must be positive");
        return ConstantParameter(value, PositiveConstraint());
    }

}

#endif
