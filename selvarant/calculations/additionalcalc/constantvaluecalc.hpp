/*
 Calculations without sources: a constant, a fixed series, and the base of
 variables that the grid provides. Their whole path is written when they
 are set on a grid; a scenario leaves it unchanged.
*/

#ifndef selvarant_constantvaluecalc_hpp
#define selvarant_constantvaluecalc_hpp

#include <selvarant/calculations/additionalcalc/additionalcalc.hpp>

namespace QuantLib {

    class ConstantValueCalc : public AdditionalCalc {
      public:
        ConstantValueCalc(std::string name, Real v);
        Array analytic_path(const TimeGridExt& grid) const override { return Array(grid.size(), value_); }
        std::string model_type() const override { return "constantvalue"; }
        std::string source_name() const override;
        std::string type() const override { return "constantvalue"; }
        bool positive_values() const override { return value_ > 0.0; }
        Size source_num() const override { return 0; }
        void set_array(const TimeGridExt& grid) override { path_arr = Array(grid.size(), value_); }
        using ProcessValue::test_calc_arr;
        Array test_calc_arr(const std::vector<Array>& paths, const TimeGridExt& grid) override;

      private:
        Real value_;
    };

    class ConstantArrayCalc : public AdditionalCalc {
      public:
        ConstantArrayCalc(std::string name, std::vector<Real> values);
        Array analytic_path(const TimeGridExt& grid) const override { return filled(grid.size()); }
        std::string model_type() const override { return "constantarray"; }
        std::string source_name() const override;
        std::string type() const override { return "constantarray"; }
        Size source_num() const override { return 0; }
        void set_array(const TimeGridExt& grid) override { path_arr = filled(grid.size()); }
        using ProcessValue::test_calc_arr;
        Array test_calc_arr(const std::vector<Array>& paths, const TimeGridExt& grid) override;

      private:
        //! the values on n nodes, 0 beyond them
        Array filled(Size n) const;
        std::vector<Real> values_;
    };

    //! a variable of the grid itself; concrete variables say what it is
    class BuiltInVariableCalc : public AdditionalCalc {
      public:
        std::string type() const override { return "builtinvariable(" + variable_ + ")"; }
        void set_array(const TimeGridExt& grid) override { path_arr = Array(grid.size(), value_); }
        //! the node times of the grid
        void calculate_path(const Array& source, const TimeGridExt& grid, Array& out) const;

      protected:
        BuiltInVariableCalc(std::string name, std::string variable, Real value)
        : AdditionalCalc(std::move(name)), variable_(std::move(variable)), value_(value) {}

      private:
        std::string variable_;
        Real value_;
    };

}

#endif
