/*
 * Takes the smallest or the largest of several paths at each node. The constructor picks the
 * implementation from the type text and demands at least two sources; the header's path
 * calculation forwards to that object. The result builds up in the output array itself, one source
 * after another.
 */
#include <selvarant/calculations/additionalcalc/wrappers/multaryfunctionwrapper.hpp>
#include <selvarant/calculations/additionalcalc/wrappers/extremum.hpp>
#include <boost/make_shared.hpp>

namespace QuantLib {

    namespace {
        // a later source replaces the running value only where strictly better
        template <class Better>
        class MultaryExtremum : public MultaryFunctionWrapperCalc::IFunctionImpl {
          public:
            void impl_calc(const std::vector<const Array*>& sources, const TimeGridExt&,
                           Array& out) const override {
                // Leaves out untouched; the constructor's size check keeps such a list from
                // getting here.
                if (sources.size() < 2)
                    return;
                const Array& first = *sources[0];
                // Copies only as many nodes as out holds, so a longer source cannot write past its
                // end.
                std::copy(first.begin(), first.begin() + out.size(), out.begin());
                // Here out holds the best of the sources before k. For a minimum over 4, 2, 3 at
                // one node it goes 4, 2 and stays 2. A NaN in the first source stays, while one in
                // a later source is skipped.
                for (Size k = 1; k < sources.size(); ++k) {
                    const Array& s = *sources[k];
                    for (Size i = 0; i < out.size(); ++i)
                        if (Better()(s[i], out[i]))
                            out[i] = s[i];
                }
            }
        };
    }

    using MinMultaryFunctionImpl = MultaryExtremum<std::less<Real> >;
    using MaxMultaryFunctionImpl = MultaryExtremum<std::greater<Real> >;

    MultaryFunctionWrapperCalc::MultaryFunctionWrapperCalc(
        std::string name, const std::vector<boost::shared_ptr<ProcessValue> >& sources,
        std::string func_type)
    : MultaryWrapperCalc(std::move(name), sources), func_type_(std::move(func_type)) {
        // An unknown type is thereby refused before a short list is.
        initialize();
        QL_REQUIRE(sources.size() >= 2, "processvalue size must be greater than 2");
    }

    bool MultaryFunctionWrapperCalc::positive_values() const {
        std::vector<bool> positive;
        for (const auto& source : pv_list())
            positive.push_back(source->positive_values());
        // For flags true, false, true a minimum gives false and a maximum true.
        return extremum_positive(func_type_, positive);
    }

    void MultaryFunctionWrapperCalc::initialize() {
        impl_ = choose_extremum<IFunctionImpl, MinMultaryFunctionImpl, MaxMultaryFunctionImpl>(
            "multary", func_type_);
    }

}
