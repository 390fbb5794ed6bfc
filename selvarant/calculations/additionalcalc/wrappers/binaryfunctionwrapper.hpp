/*
 The smaller or the larger of two paths, node by node.
*/

#ifndef selvarant_binaryfunctionwrapper_hpp
#define selvarant_binaryfunctionwrapper_hpp

#include <selvarant/calculations/additionalcalc/wrapperbasecalc.hpp>

namespace QuantLib {

    // Holds the choice of minimum or maximum as an object picked at construction; calculate_path
    // only forwards to it.
    class BinaryFunctionWrapperCalc : public BinaryWrapperCalc {
      public:
        class IFunctionImpl {
          public:
            virtual ~IFunctionImpl() = default;
            // Implementations fill out.size() nodes, so both inputs need at least that many
            // values.
            virtual void impl_calc(const Array& first, const Array& second, const TimeGridExt& grid,
                                   Array& out) const = 0;
        };

        //! func_type "min" or "max" in any case
        BinaryFunctionWrapperCalc(std::string name, const boost::shared_ptr<ProcessValue>& first,
                                  const boost::shared_ptr<ProcessValue>& second, std::string func_type);
        // Keeps the case given by the caller: "Min" yields "binaryfunction_Min", although the
        // choice itself ignores case.
        std::string type() const override { return "binaryfunction_" + func_type_; }
        bool positive_values() const override;
        void calculate_path(const Array& first, const Array& second, const TimeGridExt& grid,
                            Array& out) const override {
            impl_->impl_calc(first, second, grid, out);
        }

      private:
        void initialize();
        // Set once by initialize(), which throws on an unknown type, so a constructed object has
        // an implementation.
        boost::shared_ptr<IFunctionImpl> impl_;
        std::string func_type_;
    };

}

#endif
