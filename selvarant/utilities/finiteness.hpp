/*
 Refusal of values that would turn every path computed from them into NaN,
 and of a result that is not a finite number. The scalar checks return
 their value, so that they can sit in an initialiser list.
*/

#ifndef selvarant_finiteness_hpp
#define selvarant_finiteness_hpp

#include <ql/errors.hpp>
#include <ql/math/array.hpp>
#include <cmath>
#include <string>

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

    //! a value that is not finite as a refusal writes it: "NaN", "inf" or "-inf"
    inline const char* nonFiniteWord(Real value) { return std::isnan(value) ? "NaN" : value > 0.0 ? "inf" : "-inf"; }

    /*! fails with "<item> is NaN <where>: a result holds finite numbers
        only"; a caller tests std::isfinite first, so that the words are
        made only for the refusal */
    [[noreturn]] inline void failNonFiniteResult(const std::string& item, Real value, const std::string& where) {
        QL_FAIL(item << " is " << nonFiniteWord(value) << " " << where << ": a result holds finite numbers only");
    }

    //! the same, at a scenario: "<item> is NaN at scenario 3, <where>: ..."
    [[noreturn]] inline void failNonFiniteResult(const std::string& item, Real value, Size scenario,
                                                 const std::string& where) {
        failNonFiniteResult(item, value, "at scenario " + std::to_string(scenario) + ", " + where);
    }

}

#endif
