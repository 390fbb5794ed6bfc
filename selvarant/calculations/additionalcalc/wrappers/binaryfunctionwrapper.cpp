/*
 * Takes the smaller or the larger of two paths at each node. The constructor turns the type text
 * into one implementation object, and the path calculation in the header forwards to it, so the
 * text is not compared again per path. The same text decides whether the result is known positive.
 */
#include <selvarant/calculations/additionalcalc/wrappers/binaryfunctionwrapper.hpp>
#include <selvarant/calculations/additionalcalc/wrappers/extremum.hpp>
#include <selvarant/calculations/additionalcalc/wrappercalcs.hpp>
#include <boost/make_shared.hpp>

namespace QuantLib {

    namespace {
        template <class Better>
        class BinaryExtremum : public BinaryFunctionWrapperCalc::IFunctionImpl {
          public:
            void impl_calc(const Array& first, const Array& second, const TimeGridExt&,
                           Array& out) const override {
                // The second value wins only where strictly better, so a tie keeps the first.
                // Comparisons with NaN are false, so a NaN in the first path stays and one in the
                // second is passed over.
                for (Size i = 0; i < out.size(); ++i)
                    out[i] = Better()(second[i], first[i]) ? second[i] : first[i];
            }
        };
    }

    using MinBinaryFunctionImpl = BinaryExtremum<std::less<Real> >;
    using MaxBinaryFunctionImpl = BinaryExtremum<std::greater<Real> >;

    BinaryFunctionWrapperCalc::BinaryFunctionWrapperCalc(std::string name,
                                                         const boost::shared_ptr<ProcessValue>& first,
                                                         const boost::shared_ptr<ProcessValue>& second,
                                                         std::string func_type)
    : BinaryWrapperCalc(std::move(name), non_empty(first), non_empty(second)),
      func_type_(std::move(func_type)) {
        // Runs in the body because impl_ is declared before func_type_: an initializer for impl_
        // would read the text before it is constructed.
        initialize();
    }

    bool BinaryFunctionWrapperCalc::positive_values() const {
        // With one source known positive and the other not, a minimum gives false and a maximum
        // true.
        return extremum_positive(func_type_, {base_pv1()->positive_values(), base_pv2()->positive_values()});
    }

    void BinaryFunctionWrapperCalc::initialize() {
        impl_ = choose_extremum<IFunctionImpl, MinBinaryFunctionImpl, MaxBinaryFunctionImpl>(
            "binary", func_type_);
    }

}
