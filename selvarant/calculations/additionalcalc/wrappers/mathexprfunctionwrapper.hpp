/*
 A math expression over the sources' values (x1 .. xn), the node time t and
 the node index t_idx, compiled once and evaluated at every node.
*/

#ifndef selvarant_mathexprfunctionwrapper_hpp
#define selvarant_mathexprfunctionwrapper_hpp

#include <selvarant/calculations/additionalcalc/wrapperbasecalc.hpp>
#include <selvarant/math/expressions/exprtkexpression.hpp>

namespace QuantLib {

    class MathExprFunctionWrapperCalc : public MultaryWrapperCalc {
      public:
        MathExprFunctionWrapperCalc(std::string name,
                                    const std::vector<boost::shared_ptr<ProcessValue> >& sources,
                                    std::string expr);
        // the compiled expression points into this object's storage
        MathExprFunctionWrapperCalc(const MathExprFunctionWrapperCalc&) = delete;
        MathExprFunctionWrapperCalc& operator=(const MathExprFunctionWrapperCalc&) = delete;
        std::string type() const override { return "mathexprfunction_[" + expr_ + "]"; }
        //! writes the bound variables: one caller at a time
        void calculate_path(const std::vector<const Array*>& sources, const TimeGridExt& grid,
                            Array& out) const override;

      private:
        void initialize();
        std::string expr_;
        ExpressionSymbolTable symbols_;
        CompiledExpression expression_;
        // bound by address; the expression reads them without lookup
        mutable std::vector<Real> x_;
        mutable Real t_ = 0.0;
        mutable Real t_idx_ = 0.0;
    };

}

#endif
