/*
 A deterministic quantity of a yield curve on every node: the zero rate, a
 forward rate of fixed tenor or the discount factor. Computed once per grid;
 every scenario carries the same path.
*/

#ifndef selvarant_termstructurecalc_hpp
#define selvarant_termstructurecalc_hpp

#include <selvarant/calculations/additionalcalc/additionalcalc.hpp>
#include <ql/compounding.hpp>
#include <ql/termstructures/yieldtermstructure.hpp>

namespace QuantLib {

    class YieldCurveValueCalc : public WrapperCalc {
      public:
        //! output_type "spot", "discount" or "forward_" and a tenor, in any case
        YieldCurveValueCalc(std::string name, const boost::shared_ptr<YieldTermStructure>& curve,
                            std::string output_type, Compounding compounding);
        Array analytic_path(const TimeGridExt& grid) const override;
        std::string model_type() const override { return "yieldcurve"; }
        std::string source_name() const override { return "yieldcurve"; }
        std::string type() const override { return output_type_; }
        bool positive_values() const override;
        Size source_num() const override { return 0; }
        Curves curves() const override { return {{name + "'s curve", curve_}}; }
        void set_array(const TimeGridExt& grid) override;
        using ProcessValue::test_calc_arr;
        Array test_calc_arr(const std::vector<Array>& paths, const TimeGridExt& grid) override;
        void calc_addi_arr(const TimeGridExt&) override {}

        void pre_calculation(const TimeGridExt& grid, Array& out) const;

      private:
        boost::shared_ptr<YieldTermStructure> curve_;
        std::string output_type_;
        Compounding compounding_;
    };

}

#endif
