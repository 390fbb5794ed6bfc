#include <selvarant/instruments/items/locationhelper.hpp>

namespace QuantLib {

    std::vector<std::string> LocationHelper::keys() const {
        std::vector<std::string> names;
        names.reserve(location_map.size());
        for (const auto& item : location_map)
            names.push_back(item.first);
        return names;
    }

}
