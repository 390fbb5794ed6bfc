// Sources with given paths and one scenario of the generation route.

#ifndef selvarant_tests_calcfixtures_hpp
#define selvarant_tests_calcfixtures_hpp

#include "../failure.hpp"
#include <selvarant/calculations/additionalcalc/constantvaluecalc.hpp>
#include <gtest/gtest.h>
#include <boost/make_shared.hpp>
#include <cmath>

namespace selvarant_test {

    using namespace QuantLib;
    using Value = boost::shared_ptr<ProcessValue>;

    //! a source whose path is the given values on a grid of as many nodes
    inline Value given(const std::string& name, const std::vector<Real>& values) {
        return boost::make_shared<ConstantArrayCalc>(name, values);
    }

    //! a given path above zero that says so: the source a logarithm, a return or a divisor takes
    class PositiveGiven : public ConstantArrayCalc {
      public:
        using ConstantArrayCalc::ConstantArrayCalc;
        bool positive_values() const override { return true; }
    };

    inline Value positive(const std::string& name, const std::vector<Real>& values) {
        for (Real v : values)
            QL_REQUIRE(v > 0.0, "a positive source given " << v);
        return boost::make_shared<PositiveGiven>(name, values);
    }

    //! the path of one scenario on the generation route
    inline Array scenario(ProcessValue& calc, const TimeGridExt& grid) {
        calc.set_array(grid);
        calc.set_calculated_flag(false);
        calc.calc_arr(grid);
        return calc.current_path_arr();
    }

    //! n nodes one unit apart
    inline TimeGridExt nodes(Size n) {
        std::vector<Time> times(n);
        for (Size i = 0; i < n; ++i)
            times[i] = Real(i);
        return {times.begin(), times.end()};
    }

    //! equal element by element, NaN equal to NaN
    inline void expect_path(const Array& actual, const std::vector<Real>& expected, Real tolerance = 1e-14) {
        ASSERT_EQ(actual.size(), expected.size());
        for (Size i = 0; i < expected.size(); ++i) {
            if (std::isnan(expected[i]))
                EXPECT_TRUE(std::isnan(actual[i])) << "node " << i;
            else if (std::isinf(expected[i]))
                EXPECT_EQ(actual[i], expected[i]) << "node " << i;
            else
                EXPECT_NEAR(actual[i], expected[i], tolerance * std::max(1.0, std::fabs(expected[i])))
                    << "node " << i;
        }
    }

}

#endif
