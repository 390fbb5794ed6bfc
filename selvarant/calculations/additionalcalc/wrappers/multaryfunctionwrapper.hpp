/*
 The smallest or the largest of two or more paths, node by node.
*/

#ifndef selvarant_multaryfunctionwrapper_hpp
#define selvarant_multaryfunctionwrapper_hpp

#include <selvarant/calculations/additionalcalc/wrapperbasecalc.hpp>

namespace QuantLib {

    class MultaryFunctionWrapperCalc : public MultaryWrapperCalc {
      public:
        class IFunctionImpl {
          public:
            virtual ~IFunctionImpl() = default;
            virtual void impl_calc(const std::vector<const Array*>& sources, const TimeGridExt& grid,
                                   Array& out) const = 0;
        };

        //! func_type "min" or "max" in any case, over at least two sources
        MultaryFunctionWrapperCalc(std::string name,
                                   const std::vector<boost::shared_ptr<ProcessValue> >& sources,
                                   std::string func_type);
        std::string type() const override { return "multaryfunction_" + func_type_; }
        bool positive_values() const override;
        void calculate_path(const std::vector<const Array*>& sources, const TimeGridExt& grid,
                            Array& out) const override {
            impl_->impl_calc(sources, grid, out);
        }

      private:
        void initialize();
        boost::shared_ptr<IFunctionImpl> impl_;
        std::string func_type_;
    };

}

#endif
