/*
 * Checks the parser for period texts such as 1Y6M: splitting a text into number-and-unit parts,
 * adding them up, reading a pair, and converting to year fractions, whole months and back to text.
 * parse and parsePair take compound texts, while parseOnePeriod and parse_yearfrac accept a single
 * number and unit. The tables of failures record which check speaks first for each kind of bad
 * text.
 */
#include <selvarant/utilities/dataparsersext.hpp>
#include "../failure.hpp"
#include <gtest/gtest.h>
#include <ql/errors.hpp>
#include <functional>

using namespace QuantLib;
using selvarant_test::failure;

namespace {

    // length and unit as given, without QuantLib's normalisation
    void expectPeriod(const Period& p, Integer length, TimeUnit unit, const std::string& text) {
        // Length and unit are compared separately because QuantLib's == treats equal spans as
        // equal periods, so 12M would pass for 1Y.
        EXPECT_EQ(p.length(), length) << text;
        EXPECT_EQ(p.units(), unit) << text;
    }

    const std::string badCast =
        "bad lexical cast: source type value could not be interpreted as target";

}

// Parts are added in the smaller unit: 1y6m becomes 12 + 6 = 18 months and 2W3D becomes 14 + 3 =
// 17 days. A zero part gives way to the other's unit, so 0D3M is 3 months. Around underscores, a
// doubled one acts like one, and only the first two pieces count: 1Y_6M_3M is 18 months.
TEST(PeriodParserExt, ParsesSumsAndPairs) {
    struct Case { const char* text; Integer length; TimeUnit unit; };
    const Case cases[] = {
        {"3m", 3, Months}, {"3M", 3, Months}, {"+3M", 3, Months}, {"-1Y", -1, Years},
        {"0D", 0, Days}, {"007W", 7, Weeks}, {"1y6m", 18, Months}, {"10Y", 10, Years},
        {"12M", 12, Months}, {"2W3D", 17, Days}, {"0D3M", 3, Months},
        {"1Y_6M", 18, Months}, {"1Y6M_3M", 21, Months}, {"3M__6M", 9, Months},
        {"1Y_6M_3M", 18, Months},
    };
    for (const auto& c : cases)
        expectPeriod(PeriodParserExt::parse(c.text), c.length, c.unit, c.text);

    // The pair keeps its two pieces apart and in their own units, where parse would add them to 18
    // months.
    const auto pair = PeriodParserExt::parsePair("1Y_6M");
    expectPeriod(pair.first, 1, Years, "first");
    expectPeriod(pair.second, 6, Months, "second");
}

// Length is checked first, for each piece around an underscore, then the final unit letter, then
// the parts. Y2M passes the first two and fails when its part "Y" turns out to have no number.
// 1Y1W parses part by part but cannot be added, as years and weeks share no fixed ratio.
TEST(PeriodParserExt, ParseFailures) {
    const std::pair<std::string, std::string> cases[] = {
        {"Y", "period string length must be at least 2"},
        {"3", "period string length must be at least 2"},
        {"", "period string length must be at least 2"},
        {"_6M", "period string length must be at least 2"},
        {"6M_", "period string length must be at least 2"},
        {"1Y6", "unknown '1Y6' unit"},
        {"MM", "unknown 'MM' unit"},
        {"36", "unknown '36' unit"},
        {"Y2M", "single period require a string of at least 2 characters"},
        {"xM", "no numbers of Months provided"},
        {"3.5M", "unable to parse the number of units of Months in '3.5M'. Error:" + badCast},
        {" 3M", "unable to parse the number of units of Months in ' 3M'. Error:" + badCast},
        {"1Y1W", "impossible addition between 1Y and 1W"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failure([&] { PeriodParserExt::parse(c.first); }), c.second) << c.first;
    EXPECT_EQ(failure([] { PeriodParserExt::parsePair("3M"); }),
              "period string length must be at least 2");
}

// Sums are not taken here, so 1Y6M fails on its unit. A number too large for an Integer gives the
// same error as one that is not a number.
TEST(PeriodParserExt, OnePeriodFailures) {
    const std::pair<std::string, std::string> cases[] = {
        {"Y", "single period require a string of at least 2 characters"},
        {"3", "single period require a string of at least 2 characters"},
        {"3MM", "unknown 'M' unit"},
        {"33", "unknown '3' unit"},
        {"1Y6M", "unknown 'M' unit"},
        {"xW", "no numbers of Weeks provided"},
        {"x3D", "unable to parse the number of units of Days in 'x3D'. Error:" + badCast},
        {"9999999999Y",
         "unable to parse the number of units of Years in '9999999999Y'. Error:" + badCast},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failure([&] { PeriodParserExt::parseOnePeriod(c.first); }), c.second)
            << c.first;
}

// A month counts as 1/12, a week as 1/52 and a day as 1/365 of a year. The comparison is exact, so
// the order of operations matters: 5 * (1.0 / 12) gives 0.41666666666666663, while 5.0 / 12 rounds
// to a neighbouring value.
TEST(PeriodParserExt, YearFractions) {
    const std::pair<std::string, Real> cases[] = {
        {"1Y", 1.0}, {"5M", 0.41666666666666663}, {"6M", 0.5}, {"26W", 0.5},
        {"73D", 0.2}, {"3D", 0.008219178082191782}, {"-2y", -2.0}, {"0m", 0.0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PeriodParserExt::parse_yearfrac(c.first), c.second) << c.first;

    EXPECT_EQ(PeriodParserExt::parse_yearfrac(Period(2, Weeks)), 2 * (1.0 / 52));
    EXPECT_EQ(PeriodParserExt::parse_yearfrac(Period(10, Days)), 10 * (1.0 / 365));
    EXPECT_EQ(PeriodParserExt::parse_yearfrac(Period(18, Months)), 1.5);

    // The text xM fails here in the number conversion, whereas parse reports that no number was
    // provided.
    const std::pair<std::string, std::string> failures[] = {
        {"Y", "single period require a string of at least 2 characters"},
        {"1Y6M", "unknown 'M' unit"},
        {"xM", "unable to parse the number of units of Months in 'xM'. Error:" + badCast},
    };
    for (const auto& c : failures)
        EXPECT_EQ(failure([&] { PeriodParserExt::parse_yearfrac(c.first); }), c.second)
            << c.first;
}

TEST(PeriodParserExt, Texts) {
    const std::pair<Period, std::string> cases[] = {
        {Period(2, Weeks), "2W"}, {Period(-3, Months), "-3M"}, {Period(18, Months), "18M"},
        {Period(5, Days), "5D"}, {Period(1, Years), "1Y"}, {Period(4, Hours), "4Y"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PeriodParserExt::parsePeriodToStr(c.first), c.second);
}

// Partial months are cut towards zero, not rounded down: -9 weeks gives -2, where a floor would
// give -3. For days, 90 make 3 months and 29 make none. The result is in Months even when its
// length is 0, and units such as hours are refused.
TEST(PeriodParserExt, WholeMonths) {
    struct Case { Period p; Integer months; };
    const Case cases[] = {
        {Period(2, Years), 24}, {Period(7, Months), 7}, {Period(9, Weeks), 2},
        {Period(-9, Weeks), -2}, {Period(2, Weeks), 0}, {Period(90, Days), 3},
        {Period(29, Days), 0}, {Period(0, Days), 0},
    };
    for (const auto& c : cases)
        expectPeriod(PeriodParserExt::conv_to_month(c.p), c.months, Months,
                     PeriodParserExt::parsePeriodToStr(c.p));
    EXPECT_EQ(failure([] { PeriodParserExt::conv_to_month(Period(3, Hours)); }),
              "convert to month period is not supported");
}
