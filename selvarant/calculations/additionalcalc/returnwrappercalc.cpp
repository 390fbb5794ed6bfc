/*
 * Turns a source path into a path of returns or differences. The constructor matches the key to
 * one strategy object, and both ways in, the scenario evaluation and the direct call on a given
 * path, run that same object and so share one formula. The strategies differ in two template
 * parameters: which earlier node is the base, and which function compares a value with it. Node 0
 * has no earlier node and takes a fixed starting value instead.
 */
#include <selvarant/calculations/additionalcalc/returnwrappercalc.hpp>
#include <selvarant/calculations/additionalcalc/wrappercalcs.hpp>
#include <boost/algorithm/string/case_conv.hpp>
#include <boost/make_shared.hpp>
#include <cmath>

namespace QuantLib {

    namespace {

        /*! out[0] = first; out[i] = f(p[i], p[base]) with base the previous
            node for step kinds and node 0 for cumulative ones */
        template <bool Cumulative, class F>
        class PathReturn : public ReturnWrapperCalc::IReturnImpl {
          public:
            // The value node 0 reports: initialize() passes 1.0 for the return kinds and 0.0 for
            // the difference.
            explicit PathReturn(Real first) : first_(first) {}
            void impl_calc(const Array& p, const TimeGridExt&, Array& out) override {
                if (out.empty())
                    return;
                out[0] = first_;
                const F f;
                // The length of out rules the loop, so p needs at least as many values. For 100,
                // 110, 99 the simple step returns after node 0 are 0.1 and -0.1, the cumulative
                // ones 0.1 and -0.01.
                for (Size i = 1; i < out.size(); ++i)
                    out[i] = f(p[i], p[Cumulative ? 0 : i - 1]);
            }

          private:
            Real first_;
        };

        struct SimpleReturn {
            Real operator()(Real x, Real base) const { return x / base - 1.0; }
        };
        struct LogReturn {
            Real operator()(Real x, Real base) const { return std::log(x / base); }
        };
        struct Difference {
            Real operator()(Real x, Real base) const { return x - base; }
        };

    }

    // one name per strategy for those who look for them
    using ReturnImpl = PathReturn<false, SimpleReturn>;
    using CumReturnImpl = PathReturn<true, SimpleReturn>;
    using LogReturnImpl = PathReturn<false, LogReturn>;
    using CumLogReturnImpl = PathReturn<true, LogReturn>;
    using DifferenceReturnImpl = PathReturn<false, Difference>;

    ReturnWrapperCalc::ReturnWrapperCalc(std::string name, const boost::shared_ptr<ProcessValue>& source,
                                         std::string return_type)
    : UnaryWrapperCalc(std::move(name), non_empty(source)), return_type_(std::move(return_type)) {
        initialize();
    }

    // Runs from the constructor, once the base and return_type_ are in place. A failure here
    // leaves no object behind, so a finished calculation has its impl_ set.
    void ReturnWrapperCalc::initialize() {
        const std::string key = boost::algorithm::to_upper_copy(return_type_);
        if (key == "RETURN" || key == "RETURNS")
            impl_ = boost::make_shared<ReturnImpl>(1.0);
        else if (key == "LOGRETURN" || key == "LOGRETURNS")
            impl_ = boost::make_shared<LogReturnImpl>(1.0);
        else if (key == "CUMRETURN" || key == "CUMRETURNS")
            impl_ = boost::make_shared<CumReturnImpl>(1.0);
        else if (key == "CUMLOGRETURN" || key == "CUMLOGRETURNS")
            impl_ = boost::make_shared<CumLogReturnImpl>(1.0);
        else if (key == "DIFF")
            impl_ = boost::make_shared<DifferenceReturnImpl>(0.0);
        else
            QL_FAIL("unknown return type : " << return_type_ << "\n"
                                             << "available - return, logreturn, cumreturn, cumlogreturn, diff");
        // a ratio to a value at or near zero is NaN, infinite or without bound
        if (key != "DIFF")
            positive_source(base_pv(), name, return_type_);
    }

    // Reads the source's current path in place, so the source has to hold this scenario's values
    // already.
    void ReturnWrapperCalc::calc_addi_arr(const TimeGridExt& grid) {
        impl_->impl_calc(base_pv()->current_path_arr(), grid, path_arr);
    }

    void ReturnWrapperCalc::calculate_path(const Array& source, const TimeGridExt& grid, Array& out) const {
        impl_->impl_calc(source, grid, out);
    }

}
