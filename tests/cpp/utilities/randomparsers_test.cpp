/*
 * Checks the mapping between texts and the random number enums in both directions. Parsing ignores
 * case but tolerates no other deviation, and an unknown key throws. Printing goes the other way
 * and answers "unknown" instead of throwing. The error tests pass each parse call through
 * failure(), so they pin the wording of the message as well as the throw.
 */
#include <selvarant/utilities/randomparsers.hpp>
#include <gtest/gtest.h>
#include <ql/errors.hpp>
#include <functional>

using namespace QuantLib;

namespace {

    // Only QuantLib's Error is caught; another exception type escapes to the test framework. "no
    // failure" matches none of the expected messages, so a parse that wrongly succeeds shows up in
    // the comparison.
    std::string failure(const std::function<void()>& f) {
        try {
            f();
        } catch (const Error& e) {
            return e.what();
        }
        return "no failure";
    }

}

TEST(RandomTraitParser, KeysAreCaseInsensitive) {
    struct Case { std::string key; RandomType expected; };
    // "crude" is a second key for Pseudo, although the list in the error message leaves it out.
    const Case families[] = {{"sobol", Sobol}, {"Sobol", Sobol}, {"SOBOL", Sobol},
                             {"crude", Pseudo}, {"Pseudo", Pseudo}, {"halton", Halton},
                             {"faure", Faure}};
    for (const auto& c : families)
        EXPECT_EQ(RandomTraitParser::random_parse(c.key), c.expected) << c.key;

    // The key is spelled "possion"; "Poisson" is rejected in the next test.
    EXPECT_EQ(RandomTraitParser::transform_parse("possion"), Possion);
    EXPECT_EQ(RandomTraitParser::transform_parse("StudentT"), StudentT);
    EXPECT_EQ(RandomTraitParser::transform_parse("invNormal"), InvNormal);
    EXPECT_EQ(RandomTraitParser::crude_parse("ranlux4"), Ranlux4);
    EXPECT_EQ(RandomTraitParser::crude_parse("MersenneTwister"), MersenneTwister);
}

TEST(RandomTraitParser, UnknownKeysAreRepeatedAsGiven) {
    struct Case { std::function<void()> parse; std::string message; };
    // The key is echoed with its padding and case, so " sobol" leaves two spaces after the colon.
    const Case cases[] = {
        {[] { RandomTraitParser::random_parse(" sobol"); },
         "unknown randomtype :  sobol\navailable - pseudo, sobol, halton, faure"},
        {[] { RandomTraitParser::random_parse(""); },
         "unknown randomtype : \navailable - pseudo, sobol, halton, faure"},
        {[] { RandomTraitParser::transform_parse("Poisson"); },
         "unknown random transform type : Poisson\navailable - uniform, boxmullernormal, "
         "centrallimitnormal, invnormal, possion, studentt"},
        {[] { RandomTraitParser::crude_parse("mt"); },
         "unknown psuedo randomtype : mt\navailable - mersennetwister, knuth, ranlux3, "
         "ranlux4, lecuyer"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failure(c.parse), c.message);
}

TEST(RandomTraitParser, PrintsTextsAndUnknown) {
    EXPECT_EQ(RandomTraitParser::random_to_string(Pseudo2), "Pseudo");
    EXPECT_EQ(RandomTraitParser::random_to_string(RandomType(5)), "unknown");
    EXPECT_EQ(RandomTraitParser::random_to_string(RandomType(-1)), "unknown");
    EXPECT_EQ(RandomTraitParser::transform_to_string(Possion), "Possion");
    // External has a name in code but no text.
    EXPECT_EQ(RandomTraitParser::transform_to_string(External), "unknown");
    EXPECT_EQ(RandomTraitParser::crude_to_string(Ranlux3), "Ranlux3");
    EXPECT_EQ(RandomTraitParser::crude_to_string(CrudeRandomType(5)), "unknown");
}
