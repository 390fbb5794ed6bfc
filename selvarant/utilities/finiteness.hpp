/*
 Refusal of values that would turn every path computed from them into NaN.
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

    inline void requireFinite(Real value, const char* name) {
        QL_REQUIRE(std::isfinite(value), name << " must be finite");
    }

}

#endif
