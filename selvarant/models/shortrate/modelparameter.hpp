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

    //! a ConstantParameter of a value the constraint takes; the rule says which values those are
    inline ConstantParameter modelParameter(const std::string& model,
                                            const std::string& name,
                                            Real value,
                                            const Constraint& constraint = PositiveConstraint(),
                                            const std::string& rule = "must be positive") {
        QL_REQUIRE(constraint.test(Array(1, value)),
                   model << " " << name << ": " << value << ": invalid value (" << rule << ")");
        return ConstantParameter(value, constraint);
    }

}

#endif
