/*
 Additional calculations: process values that are not simulated but
 derived on every scenario from other process values, constants, a curve
 or the grid.
*/

#ifndef selvarant_additionalcalc_hpp
#define selvarant_additionalcalc_hpp

#include <selvarant/processvalue.hpp>
#include <selvarant/utilities/nesting.hpp>

namespace QuantLib {

    class AdditionalCalc : public ProcessValue {
      public:
        explicit AdditionalCalc(std::string name) : ProcessValue(std::move(name)) {}
    };

    /*! base of the calculations built on other process values, nested over
        the calculations among them. Evaluation computes each source once
        per scenario, but passing the flags, sizing, analytic paths, model
        types and the search for models walk every route to a shared
        source, so the expanded size is bounded as for payoffs. */
    class WrapperCalc : public AdditionalCalc, public Nested {
      public:
        explicit WrapperCalc(std::string name) : AdditionalCalc(std::move(name)) {}

      protected:
        using Source = boost::shared_ptr<ProcessValue>;
        //! a model or a value that is no wrapper counts as one level and one node
        void nestOverSources(const Source* sources, Size count);
        /*! Computes every source whose flag is clear, then this value once
            per scenario: shared sources are evaluated only once. */
        void evaluate(const Source* sources, Size count, const TimeGridExt& grid);
        void pass_flag(const Source* sources, Size count, bool flag);
        void size_with_sources(const Source* sources, Size count, const TimeGridExt& grid);
        static std::string joined_model_types(const Source* sources, Size count);
        static std::string joined_names(const Source* sources, Size count);
        static Curves joined_curves(const Source* sources, Size count);
    };

    std::string string_join(const std::vector<std::string>& items, const std::string& separator);

}

#endif
