/*
 Returns of a path: step and cumulative, simple and logarithmic, and the
 step difference, chosen by a key at construction. Every kind but the
 difference takes only a source known to stay above zero.
*/

#ifndef selvarant_returnwrappercalc_hpp
#define selvarant_returnwrappercalc_hpp

#include <selvarant/calculations/additionalcalc/wrapperbasecalc.hpp>

namespace QuantLib {

    class ReturnWrapperCalc : public UnaryWrapperCalc {
      public:
        class IReturnImpl {
          public:
            virtual void impl_calc(const Array& source, const TimeGridExt& grid, Array& out) = 0;
        };

        ReturnWrapperCalc(std::string name, const boost::shared_ptr<ProcessValue>& source,
                          std::string return_type);
        std::string type() const override { return "return"; }
        void calc_addi_arr(const TimeGridExt& grid) override;
        void calculate_path(const Array& source, const TimeGridExt& grid, Array& out) const override;

      private:
        void initialize();
        boost::shared_ptr<IReturnImpl> impl_;
        std::string return_type_;
    };

}

#endif
