/*
 * Checks conversions between texts and dates: parsing by a slash-separated layout, the fixed
 * dashed and eight-digit forms, and writing dates back. The layout parser answers a mismatch in
 * the number of pieces with a null Date, while the fixed forms throw, so callers of the former
 * have to test the result.
 */
#include <selvarant/utilities/dataparsersext.hpp>
#include "../failure.hpp"
#include <gtest/gtest.h>
#include <boost/lexical_cast.hpp>
#include <ql/errors.hpp>
#include <functional>

using namespace QuantLib;
using selvarant_test::failure;

// A text with n separators gives n + 1 pieces, empty ones included, so even an empty text yields
// one piece. Dropping empties would shift later pieces away from their place in the layout.
TEST(DateParserExt, Split) {
    using Pieces = std::vector<std::string>;
    const std::pair<std::string, Pieces> cases[] = {
        {"31/12/2020", {"31", "12", "2020"}}, {"", {""}}, {"a/", {"a", ""}},
        {"/a//b", {"", "a", "", "b"}}, {"abc", {"abc"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DateParserExt::split(c.first, '/'), c.second) << c.first;
}

// Pieces are matched to the layout by position and its letters in either case. A piece such as xx
// is skipped, and the year 20 is read as 2020.
TEST(DateParserExt, SlashLayouts) {
    struct Case { const char* text; const char* format; Date expected; };
    const Case cases[] = {
        {"31/12/2020", "dd/mm/yyyy", Date(31, December, 2020)},
        {"12/31/2020", "MM/DD/YYYY", Date(31, December, 2020)},
        {"5/1/20", "dd/mm/yyyy", Date(5, January, 2020)},
        {"2007/3/04", "yyyy/mm/dd", Date(4, March, 2007)},
        {"1/2/3/2021", "dd/xx/mm/yyyy", Date(1, March, 2021)},
        {"2020/12", "dd/mm/yyyy", Date()},
        {"2020-12-31", "dd/mm/yyyy", Date()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DateParserExt::parse(c.text, c.format), c.expected) << c.text << " " << c.format;
}

TEST(DateParserExt, SlashLayoutFailures) {
    EXPECT_EQ(failure([] { DateParserExt::parse("31/12/2020", "MM/DD/YYYY"); }),
              "month 31 outside January-December range [1,12]");
    // Neither text nor layout has a slash, so each is a single piece and the counts agree. No day,
    // month or year is recognised, and the year is still 0 when the date is built.
    EXPECT_EQ(failure([] { DateParserExt::parse("2020-12-31", "yyyy-mm-dd"); }),
              "year 0 out of bound. It must be in [1901,2199]");
    EXPECT_EQ(failure([] { DateParserExt::parseFormatted("2020-12-31", "yyyy-mm-dd"); }),
              "do not use this");
    EXPECT_THROW(DateParserExt::parse("x/12/2020", "dd/mm/yyyy"), boost::bad_lexical_cast);
}

// The shape is checked before the digits: a wrong length or separator gives "invalid format",
// while letters in a well-shaped text reach the number conversion and fail there.
TEST(DateParserExt, IsoAndCompactTexts) {
    EXPECT_EQ(DateParserExt::parseISO("2020-01-05"), Date(5, January, 2020));
    EXPECT_EQ(DateParserExt::parseDB("20200105"), Date(5, January, 2020));
    for (const char* text : {"2020/01/05", "2020-1-05", "2020-01-5", ""})
        EXPECT_EQ(failure([&] { DateParserExt::parseISO(text); }), "invalid format") << text;
    for (const char* text : {"2020015", "2020-01-05", ""})
        EXPECT_EQ(failure([&] { DateParserExt::parseDB(text); }), "invalid format") << text;
    EXPECT_THROW(DateParserExt::parseISO("2020-ab-05"), boost::bad_lexical_cast);
    EXPECT_THROW(DateParserExt::parseDB("2020ab05"), boost::bad_lexical_cast);
    EXPECT_EQ(failure([] { DateParserExt::parseDB("20201305"); }),
              "month 13 outside January-December range [1,12]");
}

// dateDB does not pad with zeros, so its 2020-1-5 is not a form parseISO takes. dateDB_yyyyMMdd
// pads, and parseDB can read it back.
TEST(DateParserExt, CompactTexts) {
    const std::pair<Date, std::string> dashed[] = {
        {Date(5, January, 2020), "2020-1-5"}, {Date(25, December, 2020), "2020-12-25"}};
    for (const auto& c : dashed)
        EXPECT_EQ(DateParserExt::dateDB(c.first), c.second);
    const std::pair<Date, std::string> digits[] = {
        {Date(5, January, 2020), "20200105"}, {Date(25, December, 2020), "20201225"},
        {Date(9, September, 2021), "20210909"}, {Date(10, October, 2021), "20211010"}};
    for (const auto& c : digits)
        EXPECT_EQ(DateParserExt::dateDB_yyyyMMdd(c.first), c.second);
}
