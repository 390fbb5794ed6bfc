/*
 * Turns text keys into the generator enums and the enums back into text. Parsing searches a table
 * of key and value pairs, so several keys may share a value. Printing indexes an array of texts by
 * the enum's number, so the order of the texts must follow the enum's values. The two directions
 * use separate tables, which have to be kept in step by hand.
 */
#include <selvarant/utilities/randomparsers.hpp>
#include <ql/errors.hpp>
#include <boost/algorithm/string/case_conv.hpp>
#include <iterator>
#include <utility>

namespace QuantLib {

    namespace {

        // Rows are searched in order and the first match wins. The array's size is deduced, so a
        // new row needs no other change here, but its key must be written in upper case, since
        // only the input is converted.
        template <class T, std::size_t N>
        T parseKey(const std::pair<const char*, T> (&table)[N],
                   const std::string& key,
                   const char* lead,
                   const char* available) {
            const std::string upper = boost::algorithm::to_upper_copy(key);
            for (const auto& entry : table)
                if (upper == entry.first)
                    return entry.second;
            QL_FAIL(lead << key << "\n" << available);
        }

        template <std::size_t N>
        std::string textOf(const char* const (&texts)[N], int value) {
            // The bounds test comes before the index: External is 6 and transformTexts has six
            // entries, 0 to 5, so it prints as unknown.
            return value >= 0 && value < int(N) ? texts[value] : "unknown";
        }

        const std::pair<const char*, RandomType> randomKeys[] = {
            {"SOBOL", Sobol}, {"PSEUDO", Pseudo}, {"CRUDE", Pseudo},
            {"HALTON", Halton}, {"FAURE", Faure}};
        // The fifth text serves Pseudo2, value 4, so its printed form parses back as Pseudo, value
        // 1.
        const char* const randomTexts[] = {"Sobol", "Pseudo", "Halton", "Faure", "Pseudo"};

        const std::pair<const char*, RandomTransformType> transformKeys[] = {
            {"UNIFORM", Uniform}, {"BOXMULLERNORMAL", BoxMullerNormal},
            {"CENTRALLIMITNORMAL", CentralLimitNormal}, {"INVNORMAL", InvNormal},
            {"POSSION", Possion}, {"STUDENTT", StudentT}};
        const char* const transformTexts[] = {"Uniform",   "BoxMullerNormal", "CentralLimitNormal",
                                              "InvNormal", "Possion",         "StudentT"};

        const std::pair<const char*, CrudeRandomType> crudeKeys[] = {
            {"MERSENNETWISTER", MersenneTwister}, {"KNUTH", Knuth}, {"RANLUX3", Ranlux3},
            {"RANLUX4", Ranlux4}, {"LECUYER", Lecuyer}};
        const char* const crudeTexts[] = {"MersenneTwister", "Knuth", "Ranlux3", "Ranlux4",
                                          "Lecuyer"};

    }

    RandomType RandomTraitParser::random_parse(const std::string& key) {
        return parseKey(randomKeys, key, "unknown randomtype : ",
                        "available - pseudo, sobol, halton, faure");
    }

    std::string RandomTraitParser::random_to_string(RandomType type) {
        return textOf(randomTexts, type);
    }

    RandomTransformType RandomTraitParser::transform_parse(const std::string& key) {
        return parseKey(transformKeys, key, "unknown random transform type : ",
                        "available - uniform, boxmullernormal, centrallimitnormal, invnormal, "
                        "possion, studentt");
    }

    std::string RandomTraitParser::transform_to_string(RandomTransformType type) {
        return textOf(transformTexts, type);
    }

    CrudeRandomType RandomTraitParser::crude_parse(const std::string& key) {
        return parseKey(crudeKeys, key, "unknown psuedo randomtype : ",
                        "available - mersennetwister, knuth, ranlux3, ranlux4, lecuyer");
    }

    std::string RandomTraitParser::crude_to_string(CrudeRandomType type) {
        return textOf(crudeTexts, type);
    }

}
