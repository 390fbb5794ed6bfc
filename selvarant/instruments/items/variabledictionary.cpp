/*
 * Stores named values under lower-cased keys and lays the global ones out for expressions. Adding,
 * removing or clearing moves a version count, which the global dictionary compares with the count
 * at its last layout. When they differ, binding an expression first copies the entries into two
 * vectors, one of numbers and one of arrays, then hands the elements themselves to the symbol
 * table. Expressions therefore read the stores and not the entries, and a new layout makes earlier
 * bindings stale.
 */
#include <selvarant/instruments/items/variabledictionary.hpp>
#include <selvarant/math/expressions/exprtkexpression.hpp>
#include <selvarant/math/expressions/expressionforms.hpp>
#include <boost/algorithm/string/case_conv.hpp>
#include <algorithm>

namespace QuantLib {

    namespace {

        const std::string builtInVariable = "coupon";

        // Always throws. The code printed is the ValueType number, so a Boolean entry named flag
        // ends the message with "flag : 3".
        void failUnknownType(const std::string& name, int code) {
            QL_FAIL("unknown variable Item type in GlobalVariableDictionary - " << name << " : " << code);
        }

    }

    std::string VariableDictionary::key(const std::string& name) {
        return boost::algorithm::to_lower_copy(name);
    }

    // Replaces an entry of the same name whatever its type was: adding "Rate" as an array after
    // "rate" as a number leaves one array entry.
    void VariableDictionary::put(const std::string& name, ValueType type, boost::any value) {
        data_[key(name)] = std::make_pair(type, std::move(value));
        ++*version_;
    }

    void VariableDictionary::add(const std::string& name, bool value) { put(name, Boolean, value); }
    void VariableDictionary::add(const std::string& name, Real value) { put(name, Value, value); }
    void VariableDictionary::add(const std::string& name, std::vector<Real> values) {
        put(name, Array1D, std::move(values));
    }
    void VariableDictionary::add(const std::string& name, std::vector<std::vector<Real>> values) {
        put(name, Array2D, std::move(values));
    }

    // The stored type must match exactly, as nothing is converted: a name added as a number and
    // read here throws boost::bad_any_cast, while an absent name fails with "not provided".
    bool VariableDictionary::get_boolean(const std::string& name) const { return get<bool>(key(name)); }
    Real VariableDictionary::get_value(const std::string& name) const { return get<Real>(key(name)); }
    std::vector<Real> VariableDictionary::get_arr(const std::string& name) const {
        return get<std::vector<Real>>(key(name));
    }
    std::vector<std::vector<Real>> VariableDictionary::get_arr2d(const std::string& name) const {
        return get<std::vector<std::vector<Real>>>(key(name));
    }

    // The count moves even when no entry had that name, so the next binding lays the stores out
    // again.
    void VariableDictionary::remove(const std::string& name) {
        data_.erase(key(name));
        ++*version_;
    }

    std::vector<std::string> VariableDictionary::keys() const {
        std::vector<std::string> result;
        result.reserve(data_.size());
        for (const auto& entry : data_)
            result.push_back(entry.first);
        return result;
    }

    void SettingVariableDictionary::add(const std::string& name, const std::string& text) { put(name, String, text); }

    std::string SettingVariableDictionary::get_string(const std::string& name) const {
        return get<std::string>(key(name));
    }

    // Slots follow the map's order and count separately for each store: with a = 1.0, b an array
    // and c = 2.0, a gets value slot 0, b array slot 0 and c value slot 1.
    void MathExpressionGlobalDictionary::make_location_map() {
        // whatever follows, the stores of the last layout are gone
        ++layout_;
        value_slots_.clear();
        array_slots_.clear();
        values_.clear();
        arrays_.clear();
        values_.reserve(data().size());
        arrays_.reserve(data().size());
        for (const auto& entry : data()) {
            const std::string& name = entry.first;
            // The test for an empty name comes first because back() on an empty string is
            // undefined.
            QL_REQUIRE(name.empty() || name.back() != '_', "global variable should not end with underbar('_')");
            const std::string clash = nameClash(name);
            QL_REQUIRE(clash.empty(), "math expression global entry '" << name << "' has the name of " << clash
                                                                       << ": rename it");
            switch (entry.second.first) {
              case Array1D:
                array_slots_[name] = arrays_.size();
                arrays_.push_back(get<std::vector<Real>>(name));
                break;
              case Value:
                value_slots_[name] = values_.size();
                values_.push_back(get<Real>(name));
                break;
              default:
                // Only numbers and arrays have a store, so one entry of another type fails the
                // whole layout, even if no expression uses it.
                failUnknownType(name, entry.second.first);
            }
        }
        // Reached only when every entry was accepted. Laid out at 3 and then changed twice, the
        // dictionary is at 5, and the next binding rebuilds and records 5 here.
        laidOutAt_ = version();
    }

    bool MathExpressionGlobalDictionary::check_is_built_in_variable(const std::string& name) {
        return key(name) == builtInVariable;
    }

    // Names are compared with the lower-cased keys as they are, so they must come in lower case; a
    // name without an entry is passed over silently.
    void MathExpressionGlobalDictionary::regist_variables_to(ExpressionSymbolTable& symbols,
                                                             const std::vector<std::string>& names) {
        // the entries as they stand when the expression is bound
        if (version() != laidOutAt_)
            make_location_map();
        for (const auto& entry : data()) {
            const std::string& name = entry.first;
            if (std::find(names.begin(), names.end(), name) == names.end())
                continue;
            switch (entry.second.first) {
              case Array1D: {
                  const auto slot = array_slots_.find(name);
                  // An empty array is left unbound, without an error.
                  if (slot != array_slots_.end() && !arrays_[slot->second].empty())
                      symbols.addVector(name, arrays_[slot->second]);
                  break;
              }
              case Value: {
                  const auto slot = value_slots_.find(name);
                  // A variable the symbol table already has under this name is kept, and the
                  // global one does not replace it.
                  if (slot != value_slots_.end() && !symbols.hasVariable(name))
                      symbols.addVariable(name, values_[slot->second]);
                  break;
              }
              default:
                failUnknownType(name, entry.second.first);
            }
        }
    }

    // Needs a layout made beforehand and a lower-case name. Writing through the reference changes
    // what bound expressions read but not the entry, so the next layout restores the entry's
    // number and ends the reference.
    Real& MathExpressionGlobalDictionary::get_value_ref(const std::string& name) {
        const auto slot = value_slots_.find(name);
        QL_REQUIRE(slot != value_slots_.end(), name << " not provided");
        return values_[slot->second];
    }

    std::vector<Real>& MathExpressionGlobalDictionary::get_arr_ref(const std::string& name) {
        const auto slot = array_slots_.find(name);
        QL_REQUIRE(slot != array_slots_.end(), name << " not provided");
        return arrays_[slot->second];
    }

}
