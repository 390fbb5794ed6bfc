/*
 The natural logarithm or the exponential of one path, node by node. The
 logarithm takes only a source known to stay above zero.
*/

#ifndef selvarant_unaryfunctionwrapper_hpp
#define selvarant_unaryfunctionwrapper_hpp

#include <selvarant/calculations/additionalcalc/wrapperbasecalc.hpp>

namespace QuantLib {

    class UnaryFunctionWrapperCalc : public UnaryWrapperCalc {
      public:
        class IFunctionImpl {
          public:
            virtual ~IFunctionImpl() = default;
            virtual void impl_calc(const Array& source, const TimeGridExt& grid, Array& out) const = 0;
        };

        //! func_type "log" or "exp" in any case
        UnaryFunctionWrapperCalc(std::string name, const boost::shared_ptr<ProcessValue>& source,
                                 std::string func_type);
        std::string type() const override { return "unaryfunction_" + func_type_; }
        bool positive_values() const override { return exponential_; }
        void calculate_path(const Array& source, const TimeGridExt& grid, Array& out) const override {
            impl_->impl_calc(source, grid, out);
        }

      private:
        void initialize();
        boost::shared_ptr<IFunctionImpl> impl_;
        std::string func_type_;
        bool exponential_ = false;
    };

}

#endif
