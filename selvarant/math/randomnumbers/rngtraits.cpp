/*
 * Turns the text name of a Sobol direction-integer set into QuantLib's enumerator by searching a
 * fixed table, ignoring letter case.
 */
#include <selvarant/math/randomnumbers/rngtraits.hpp>
#include <boost/algorithm/string/case_conv.hpp>
#include <utility>

namespace QuantLib {

    SobolRsg::DirectionIntegers SobolDirectionIntegersParser::parse(const std::string& key) {
        // Names must be upper case here, as the key is upper-cased before the comparison.
        static const std::pair<const char*, SobolRsg::DirectionIntegers> keys[] = {
            {"UNIT", SobolRsg::Unit},
            {"JAECKEL", SobolRsg::Jaeckel},
            {"SOBOLLEVITAN", SobolRsg::SobolLevitan},
            {"SOBOLLEVITANLEMIEUX", SobolRsg::SobolLevitanLemieux},
            {"JOEKUOD5", SobolRsg::JoeKuoD5},
            {"JOEKUOD6", SobolRsg::JoeKuoD6},
            {"JOEKUOD7", SobolRsg::JoeKuoD7},
            {"KUO", SobolRsg::Kuo},
            {"KUO2", SobolRsg::Kuo2},
            {"KUO3", SobolRsg::Kuo3}};
        // Whole names are compared: "Kuo2" becomes "KUO2" and passes over "KUO", while surrounding
        // blanks or an empty key match nothing and fail.
        const std::string upper = boost::algorithm::to_upper_copy(key);
        for (const auto& entry : keys)
            if (upper == entry.first)
                return entry.second;
        QL_FAIL("unknown sobol directionInteger type : "
                << key << "\n"
                << "available - unit, jaeckel, sobollevitan, sobollevitanlemieux, joekuod5, "
                   "joekuod6, joekuod7, kuo, kuo2, kuo3");
    }

}
