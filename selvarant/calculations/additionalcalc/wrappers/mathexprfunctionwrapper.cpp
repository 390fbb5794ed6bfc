/*
 * Evaluates a text expression at each node of the sources' paths. Construction registers the
 * variables and compiles the expression once; each node then overwrites the variables' storage and
 * asks for the value, so nothing is parsed during a run.
 */
#include <selvarant/calculations/additionalcalc/wrappers/mathexprfunctionwrapper.hpp>

namespace QuantLib {

    MathExprFunctionWrapperCalc::MathExprFunctionWrapperCalc(
        std::string name, const std::vector<boost::shared_ptr<ProcessValue> >& sources, std::string expr)
    : MultaryWrapperCalc(std::move(name), sources), expr_(std::move(expr)), x_(sources.size(), 0.0) {
        // Needs x_ at its final size: the table refers to its elements, and a later resize could
        // move them.
        initialize();
    }

    void MathExprFunctionWrapperCalc::initialize() {
        // Names count from 1 while storage counts from 0, so x_[0] is x1.
        for (Size i = 0; i < x_.size(); ++i)
            symbols_.addVariable("x" + std::to_string(i + 1), x_[i]);
        symbols_.addVariable("t", t_);
        symbols_.addVariable("t_idx", t_idx_);
        // the node index: a whole number from 0, so r[t_idx % 4] needs no check
        symbols_.declareRange("t_idx", 0.0, QL_MAX_REAL, true);
        symbols_.addStandardConstants();
        std::string error;
        // Compiling comes after the variables, range and constants are registered, since the
        // expression may use them; a failure throws out of the constructor.
        QL_REQUIRE(expression_.compile(expr_, symbols_, error),
                   "math expr parsing error : " << expr_ << "\n" << error);
    }

    void MathExprFunctionWrapperCalc::calculate_path(const std::vector<const Array*>& sources,
                                                     const TimeGridExt& grid, Array& out) const {
        for (Size i = 0; i < out.size(); ++i) {
            t_ = grid[i];
            t_idx_ = Real(i);
            // The variables must hold this node's values before value() is read: for "x1 - x2"
            // with 5 and 3 here, the result is 2.
            for (Size j = 0; j < x_.size(); ++j)
                x_[j] = (*sources[j])[i];
            out[i] = expression_.value();
        }
    }

}
