/*
 * Applies the natural logarithm or the exponential to each node of a path. The constructor picks
 * the function by name and, for the logarithm, first demands a source known to be positive. The
 * choice also settles what this calculation reports about its own sign, so an exponential can
 * serve as the source of a logarithm.
 */
#include <selvarant/calculations/additionalcalc/wrappers/unaryfunctionwrapper.hpp>
#include <selvarant/calculations/additionalcalc/wrappercalcs.hpp>
#include <boost/algorithm/string/case_conv.hpp>
#include <boost/make_shared.hpp>
#include <cmath>

namespace QuantLib {

    namespace {
        // given paths are not checked: log(0) is -inf, log of a negative value NaN
        template <Real (*F)(Real)>
        class NodeFunction : public UnaryFunctionWrapperCalc::IFunctionImpl {
          public:
            void impl_calc(const Array& source, const TimeGridExt&, Array& out) const override {
                for (Size i = 0; i < out.size(); ++i)
                    out[i] = F(source[i]);
            }
        };
        // Gives the template one function of the exact signature it takes, where std::log is a set
        // of overloads.
        Real natural_log(Real x) { return std::log(x); }
        Real exponential(Real x) { return std::exp(x); }
    }

    using LogUnaryFunctionImpl = NodeFunction<natural_log>;
    using ExpUnaryFunctionImpl = NodeFunction<exponential>;

    UnaryFunctionWrapperCalc::UnaryFunctionWrapperCalc(std::string name,
                                                       const boost::shared_ptr<ProcessValue>& source,
                                                       std::string func_type)
    : UnaryWrapperCalc(std::move(name), non_empty(source)), func_type_(std::move(func_type)) {
        initialize();
    }

    void UnaryFunctionWrapperCalc::initialize() {
        // Only this copy is upper-cased; func_type_ keeps the caller's spelling, which type()
        // returns.
        const std::string key = boost::algorithm::to_upper_copy(func_type_);
        if (key == "LOG") {
            // Throws out of the constructor when the source is not known positive; the exponential
            // accepts any source and has no such check.
            positive_source(base_pv(), name, "log");
            impl_ = boost::make_shared<LogUnaryFunctionImpl>();
        } else if (key == "EXP") {
            impl_ = boost::make_shared<ExpUnaryFunctionImpl>();
            // Stays false for the logarithm, whose values can be negative even over a positive
            // source: log(0.5) is about -0.69.
            exponential_ = true;
        } else
            QL_FAIL("unknown unary function type : " << func_type_ << "\n"
                                                     << "available - log, exp");
    }

}
