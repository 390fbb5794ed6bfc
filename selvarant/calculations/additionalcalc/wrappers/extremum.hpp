/*
 The choice between the minimum and the maximum by name, shared by the
 binary and the list forms.
*/

#ifndef selvarant_extremum_hpp
#define selvarant_extremum_hpp

#include <ql/errors.hpp>
#include <boost/algorithm/string/case_conv.hpp>
#include <boost/make_shared.hpp>
#include <functional>
#include <vector>

namespace QuantLib {

    //! Min for "MIN", Max for "MAX" (any case); kind names the calculation in the refusal
    template <class Interface, class Min, class Max>
    boost::shared_ptr<Interface> choose_extremum(const std::string& kind, const std::string& func_type) {
        const std::string key = boost::algorithm::to_upper_copy(func_type);
        if (key == "MIN")
            return boost::make_shared<Min>();
        if (key == "MAX")
            return boost::make_shared<Max>();
        QL_FAIL("unknown " << kind << " function type : " << func_type << "\n"
                           << "available - min, max");
    }

    //! a minimum is known positive when every source is, a maximum when one is
    inline bool extremum_positive(const std::string& func_type, const std::vector<bool>& positive) {
        const bool minimum = boost::algorithm::to_upper_copy(func_type) == "MIN";
        for (bool p : positive)
            if (p != minimum)
                return !minimum;
        return minimum;
    }

}

#endif
