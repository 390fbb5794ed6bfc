/*
 * Pairs each scenario column with what the result file says about it and decides whether that
 * column may be read as a rate. The reader constructor fills the records in column order, and
 * record then finds one by way of the number location_map holds for the name. requireRate builds
 * on both: lookup first, then the role tests of ColumnRecord.
 */
#include <selvarant/instruments/items/locationhelper.hpp>
#include <selvarant/evolver/scenarioresultreader.hpp>
#include <selvarant/processes/ir_processmodel.hpp>
#include <ql/errors.hpp>
#include <boost/algorithm/string/case_conv.hpp>
#include <algorithm>

namespace QuantLib {

    // an identity calculation of a model hands on the model's type and its empty output type
    bool ColumnRecord::isModel() const { return outputType == "model" || outputType.empty(); }

    bool ColumnRecord::isShortRate() const {
        const std::vector<std::string>& types = shortRateModelTypes();
        return isModel() && std::find(types.begin(), types.end(), modelType) != types.end();
    }

    bool ColumnRecord::holdsNoRate() const {
        // The model type decides for a model's own column and the output type for a calculation,
        // never both.
        return isModel() ? !isShortRate() : isNonRateOutputType(outputType);
    }

    std::string ColumnRecord::kind() const {
        if (isModel())
            return "a " + modelType + " model's column";
        return "a " + outputType + " calculation on " + source;
    }

    LocationHelper::LocationHelper(const ScenarioResultReader& reader, Calendar calendar)
    : LocationHelper(reader.location_map(), reader.timeGrid(), std::move(calendar)) {
        // The position in columns must equal the column number in location_map, because record
        // uses that number as its index.
        for (const std::vector<std::string>& fields : reader.genInfoFields())
            columns.push_back({fields[2], fields[3], fields[4]});
    }

    std::vector<std::string> LocationHelper::keys() const {
        std::vector<std::string> names;
        names.reserve(location_map.size());
        for (const auto& item : location_map)
            names.push_back(item.first);
        return names;
    }

    const ColumnRecord& LocationHelper::record(const std::string& name) const {
        // Both at calls throw std::out_of_range, for an unknown name or for missing records, which
        // is why requireRate tests for the two cases beforehand.
        return columns.at(location_map.at(boost::algorithm::to_lower_copy(name)));
    }

    void LocationHelper::requireRate(const std::string& name, const std::string& taker) const {
        if (columns.empty() || location_map.count(boost::algorithm::to_lower_copy(name)) == 0)
            return;
        const ColumnRecord& column = record(name);
        QL_REQUIRE(!column.holdsNoRate(), taker << ", but " << name << " is " << column.kind()
                                                << ", which holds no rate");
    }

}
