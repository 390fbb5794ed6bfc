/*
 Refusal of values that would turn every path computed from them into NaN.
 The scalar checks return their value, so that they can sit in an
 initialiser list.
*/

#ifndef selvarant_finiteness_hpp
#define selvarant_finiteness_hpp

#include <ql/errors.hpp>
#include <ql/math/array.hpp>
#include <cmath>

namespace QuantLib {

    //! fails with "<name> must be finite" unless every value is a finite number
    template <class Values>
    void requireFinite(const Values& values, const char* name) {
        for (Real x : values)
            QL_REQUIRE(std::isfinite(x), name << " must be finite");
    }

    inline Real requireFinite(Real value, const char* name) {
        QL_REQUIRE(std::isfinite(value), name << " must be finite");
        return value;
    }

    //! fails with "<name> must be finite", or "<name> must be positive" at or below zero
    inline Real requirePositive(Real value, const char* name) {
        QL_REQUIRE(requireFinite(value, name) > 0.0, name << " must be positive: " << value);
        return value;
    }

    //! fails with "<name> must be a number" for NaN: for bounds an infinity can stand for
    inline Real requireNumber(Real value, const char* name) {
        QL_REQUIRE(!std::isnan(value), name << " must be a number");
        return value;
    }

}

#endif
