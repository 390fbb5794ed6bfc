/*
 * Gives calculations built on other process values their shared handling of sources. Arrays are
 * sized first, then evaluate fills the sources and finally the value itself, marking each as done.
 * The flags have to be cleared through pass_flag before the next scenario, or evaluate keeps the
 * old results. The joining helpers gather model types, names and curves in source order, keeping
 * repeats.
 */
#include <selvarant/calculations/additionalcalc/additionalcalc.hpp>

namespace QuantLib {

    void WrapperCalc::nestOverSources(const Source* sources, Size count) {
        for (Size i = 0; i < count; ++i) {
            const auto* wrapper = dynamic_cast<const WrapperCalc*>(sources[i].get());
            if (wrapper != nullptr)
                nestOver(wrapper);
            else
                nestAbove(1, 1);
        }
    }

    void WrapperCalc::evaluate(const Source* sources, Size count, const TimeGridExt& grid) {
        for (Size i = 0; i < count; ++i)
            if (!sources[i]->calculated_flag) {
                // The flag is set only after the calculation returns, so a source that throws is
                // not marked as done.
                sources[i]->calc_arr(grid);
                sources[i]->set_calculated_flag(true);
            }
        if (calculated_flag)
            return;
        // Runs last because this value is derived from the sources' finished arrays.
        calc_addi_arr(grid);
        calculated_flag = true;
    }

    void WrapperCalc::pass_flag(const Source* sources, Size count, bool flag) {
        for (Size i = 0; i < count; ++i)
            sources[i]->set_calculated_flag(flag);
        calculated_flag = flag;
    }

    void WrapperCalc::size_with_sources(const Source* sources, Size count, const TimeGridExt& grid) {
        // The qualified call bypasses overrides and sizes this value's own array.
        ProcessValue::set_array(grid);
        for (Size i = 0; i < count; ++i)
            sources[i]->set_array(grid);
    }

    std::string WrapperCalc::joined_model_types(const Source* sources, Size count) {
        std::vector<std::string> items;
        for (Size i = 0; i < count; ++i)
            items.push_back(sources[i]->model_type());
        return string_join(items, ", ");
    }

    std::string WrapperCalc::joined_names(const Source* sources, Size count) {
        std::vector<std::string> items;
        for (Size i = 0; i < count; ++i)
            items.push_back(sources[i]->name);
        return string_join(items, ", ");
    }

    ProcessValue::Curves WrapperCalc::joined_curves(const Source* sources, Size count) {
        Curves joined;
        for (Size i = 0; i < count; ++i) {
            const Curves read = sources[i]->curves();
            joined.insert(joined.end(), read.begin(), read.end());
        }
        return joined;
    }

    std::string string_join(const std::vector<std::string>& items, const std::string& separator) {
        std::string joined;
        for (Size i = 0; i < items.size(); ++i) {
            // Separators go only between items: "a" and "b" give "a, b", and an empty list gives
            // an empty string.
            if (i > 0)
                joined += separator;
            joined += items[i];
        }
        return joined;
    }

}
