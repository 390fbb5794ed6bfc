/*
 * Checks the parsers that turn configuration words into QuantLib enums, day counters, currencies
 * and calendars, along with the small text conversions for numbers, booleans and arrays. Each
 * parser test has the same two halves: a table of accepted keys, and keys that must be refused
 * with a message listing the available names. Keys have to match whole, since surrounding blanks
 * are not trimmed. How case is treated differs between parsers, which is the main thing to watch
 * when adding keys.
 */
#include <selvarant/utilities/dataparsersext.hpp>
#include "../failure.hpp"
#include <gtest/gtest.h>
#include <boost/lexical_cast.hpp>
#include <ql/errors.hpp>
#include <functional>

using namespace QuantLib;
using selvarant_test::failure;

namespace {

    // The what() text of boost::bad_lexical_cast, which the integer test compares in full.
    const std::string badCast =
        "bad lexical cast: source type value could not be interpreted as target";

}

// Case is ignored but word order and blanks are not, so " simple" fails although "simple" passes.
TEST(KeyParsers, Compounding) {
    const std::pair<std::string, Compounding> accepted[] = {
        {"simple", Simple}, {"Compounded", Compounded}, {"CONTINUOUS", Continuous},
        {"SimpleThenCompounded", SimpleThenCompounded}};
    for (const auto& c : accepted)
        EXPECT_EQ(CompoundingParser::parse(c.first), c.second) << c.first;
    for (const char* key : {"compoundedthensimple", " simple", ""})
        EXPECT_EQ(failure([&] { CompoundingParser::parse(key); }),
                  "unknown compounding name\n"
                  "available - simple, compounded, continuous, simplethencompounded")
            << key;
}

// EveryFourthMonth has two spellings, with and without "every". Punctuation is not skipped:
// "semi-annual" is refused where "semiannual" is taken.
TEST(KeyParsers, Frequency) {
    const std::pair<std::string, Frequency> accepted[] = {
        {"annual", Annual}, {"BiMonthly", Bimonthly}, {"biweekly", Biweekly},
        {"daily", Daily}, {"everyfourthmonth", EveryFourthMonth},
        {"fourthmonth", EveryFourthMonth}, {"everyFourthWeek", EveryFourthWeek},
        {"monthly", Monthly}, {"nofrequency", NoFrequency}, {"once", Once},
        {"otherfrequency", OtherFrequency}, {"QUARTERLY", Quarterly},
        {"semiannual", Semiannual}, {"weekly", Weekly}};
    for (const auto& c : accepted)
        EXPECT_EQ(FrequencyParser::parse(c.first), c.second) << c.first;
    EXPECT_EQ(failure([] { FrequencyParser::parse("semi-annual"); }),
              "unknown frequency name\n"
              "available - daily, weekly, biweekly, everyfourthweek, monthly, bimonthly, "
              "quarterly, everyfourthmonth, semiannual, annual, once, nofrequency, otherfrequency");
}

// A key can match in two ways: as a short form in either case, or as the QuantLib name exactly as
// written. So "ACT/360" and "Actual/360" work but "ACTUAL/360" does not. The key "30/360" yields a
// counter named "30E/360 (ISDA)", and that name is itself refused, so a counter's name cannot be
// counted on to parse back.
TEST(KeyParsers, DayCounter) {
    const std::pair<std::string, std::string> accepted[] = {
        {"act360", "Actual/360"}, {"ACT/360", "Actual/360"}, {"Actual/360", "Actual/360"},
        {"act/365f", "Actual/365 (Fixed)"}, {"Act365Fixed", "Actual/365 (Fixed)"},
        {"ACT365FIX", "Actual/365 (Fixed)"}, {"act/365fixed", "Actual/365 (Fixed)"},
        {"Actual/365 (Fixed)", "Actual/365 (Fixed)"},
        {"actact", "Actual/Actual (ISDA)"}, {"Act/Act", "Actual/Actual (ISDA)"},
        {"Actual/Actual (ISDA)", "Actual/Actual (ISDA)"},
        {"simple", "Simple"}, {"30/360", "30E/360 (ISDA)"}};
    for (const auto& c : accepted)
        EXPECT_EQ(DayCounterParser::parse(c.first).name(), c.second) << c.first;
    // QuantLib names are matched as written
    for (const char* key : {"actual/365 (fixed)", "ACTUAL/360", "30E/360 (ISDA)", "act365"})
        EXPECT_EQ(failure([&] { DayCounterParser::parse(key); }),
                  "unknown daycounter name\navailable - act360, act365f, actact, simple, 30/360")
            << key;
}

// The three-letter code is taken in either case, the full name only with its exact capitals:
// "South-Korean won" passes and "south-korean won" fails.
TEST(KeyParsers, Currency) {
    const std::pair<std::string, std::string> accepted[] = {
        {"krw", "KRW"}, {"South-Korean won", "KRW"}, {"Usd", "USD"}, {"U.S. dollar", "USD"},
        {"jpy", "JPY"}, {"Japanese yen", "JPY"}, {"EUR", "EUR"}, {"European Euro", "EUR"},
        {"hkd", "HKD"}, {"Hong Kong dollar", "HKD"}};
    for (const auto& c : accepted)
        EXPECT_EQ(CurrencyParser::parse(c.first).code(), c.second) << c.first;
    for (const char* key : {"south-korean won", "gbp", "krw "})
        EXPECT_EQ(failure([&] { CurrencyParser::parse(key); }),
                  "unknown currency name\navailable - krw, usd, eur, jpy, hkd")
            << key;
}

// Full calendar names are accepted in lower case here, unlike those of day counters and
// currencies. Several keys lead to one calendar, and the result is compared by name, which also
// shows the market chosen: "ch" and "China" give the Shanghai exchange, "us" the New York
// exchange, "uk" the settlement calendar.
TEST(KeyParsers, Calendar) {
    const std::pair<std::string, std::string> accepted[] = {
        {"kr", "South-Korea exchange"}, {"SouthKorea", "South-Korea exchange"},
        {"south-korea exchange", "South-Korea exchange"},
        {"null", "Null"}, {"NullCalendar", "Null"},
        {"weekends", "weekends only"}, {"MyWeekendCalendar", "weekends only"},
        {"weekends only", "weekends only"},
        {"jp", "Japan"}, {"japan", "Japan"},
        {"ch", "Shanghai stock exchange"}, {"China", "Shanghai stock exchange"},
        {"shanghai stock exchange", "Shanghai stock exchange"},
        {"uk", "UK settlement"}, {"unitedkingdom", "UK settlement"},
        {"us", "New York stock exchange"}, {"usa", "New York stock exchange"},
        {"UnitedStates", "New York stock exchange"},
        {"new york stock exchange", "New York stock exchange"}};
    for (const auto& c : accepted)
        EXPECT_EQ(CalendarParser::parse(c.first).name(), c.second) << c.first;
    for (const char* key : {"korea", " kr", "TARGET", ""})
        EXPECT_EQ(failure([&] { CalendarParser::parse(key); }),
                  "unknown calendar name\navailable - null, weekend, southkorea(kr), china(ch), "
                  "japan(jp), unitedstates(us), unitedkingdom(uk)")
            << key;
}

// Each convention can be given as a joined word or by its initials, and some also in the spaced
// form that to_string writes.
TEST(KeyParsers, BusinessDayConvention) {
    const std::pair<std::string, BusinessDayConvention> accepted[] = {
        {"modifiedfollowing", ModifiedFollowing}, {"mf", ModifiedFollowing},
        {"Modified Following", ModifiedFollowing}, {"following", Following}, {"F", Following},
        {"half-month modified following", HalfMonthModifiedFollowing},
        {"hmf", HalfMonthModifiedFollowing}, {"ModifiedPreceding", ModifiedPreceding},
        {"mp", ModifiedPreceding}, {"modified preceding", ModifiedPreceding},
        {"preceding", Preceding}, {"p", Preceding}, {"Unadjusted", Unadjusted},
        {"u", Unadjusted}};
    for (const auto& c : accepted)
        EXPECT_EQ(BusinessDayConvParser::parse(c.first), c.second) << c.first;
    // Unlike the other enum parsers, this one repeats the refused key in its message, so the
    // expected text is put together for each key.
    for (const char* key : {" MF", "nearest"})
        EXPECT_EQ(failure([&] { BusinessDayConvParser::parse(key); }),
                  std::string("unknown businessDayConvension : ") + key +
                      "\navailable - modifiedfollowing, following, modifiedpreceding, "
                      "preceding, unadjusted");
}

// What to_string writes must be readable by parse, or saved conventions could not be loaded again.
// Nearest is outside this round trip: it is written as "Unknown", and the parser refuses
// "nearest".
TEST(KeyParsers, BusinessDayConventionTexts) {
    for (BusinessDayConvention c : {Following, ModifiedFollowing, Preceding, ModifiedPreceding,
                                    Unadjusted, HalfMonthModifiedFollowing})
        EXPECT_EQ(BusinessDayConvParser::parse(BusinessDayConvParser::to_string(c)), c) << c;
    EXPECT_EQ(BusinessDayConvParser::to_string(ModifiedFollowing), "Modified Following");
    EXPECT_EQ(BusinessDayConvParser::to_string(HalfMonthModifiedFollowing),
              "Half-Month Modified Following");
    EXPECT_EQ(BusinessDayConvParser::to_string(Nearest), "Unknown");
}

TEST(TextConversions, Integer) {
    // The smallest integer is written as -2147483647 - 1 because the literal 2147483648 does not
    // fit an int before the minus sign is applied. Leading zeros do not mean octal: "007" is 7.
    const std::pair<std::string, Integer> accepted[] = {
        {"+12", 12}, {"-2147483648", -2147483647 - 1}, {"2147483647", 2147483647},
        {"007", 7}, {"-0", 0}};
    for (const auto& c : accepted)
        EXPECT_EQ(io::to_integer(c.first), c.second) << c.first;
    // The whole text must be one decimal integer within range. 2147483648 is one past the largest,
    // and a blank on either side, a fraction, a hex prefix or a lone sign also fails.
    for (const char* text : {"2147483648", "", " 1", "1 ", "1.0", "0x10", "+"}) {
        try {
            io::to_integer(text);
            // Reached only when nothing was thrown. It records the failure without leaving the
            // test, so the remaining texts are still tried.
            ADD_FAILURE() << "accepted '" << text << "'";
        } catch (const boost::bad_lexical_cast& e) {
            EXPECT_EQ(e.what(), badCast);
        }
    }
}

// Exact comparison works because 1.25 and -300 have exact binary forms.
TEST(TextConversions, Double) {
    EXPECT_EQ(io::to_double("1.25"), 1.25);
    EXPECT_EQ(io::to_double("-3e2"), -300.0);
    for (const char* text : {"", "1.5x", " 2"})
        EXPECT_THROW(io::to_double(text), boost::bad_lexical_cast) << text;
}

TEST(TextConversions, Boolean) {
    const std::pair<std::string, bool> accepted[] = {
        {"t", true}, {"True", true}, {"TRUE", true}, {"f", false}, {"False", false}};
    for (const auto& c : accepted)
        EXPECT_EQ(io::to_boolean(c.first), c.second) << c.first;
    // Digits are not booleans here: "1" is refused rather than read as true.
    for (const char* text : {"yes", "1", ""})
        EXPECT_EQ(failure([&] { io::to_boolean(text); }),
                  "unknown boolean name\navailable - true, t, false, f");
}

// Values are printed with six decimals and a bar follows each one, the last included, so splitting
// the text on bars leaves an empty piece at the end. An empty array prints as nothing.
TEST(TextConversions, ArrayPrint) {
    Array a(2);
    a[0] = 1.5;
    a[1] = 2.0;
    EXPECT_EQ(io::array_print(a), "1.500000|2.000000|");
    EXPECT_EQ(io::array_print(Array()), "");
}

// The two escaped bytes are one accented letter in UTF-8. They must come through unchanged, since
// altering either byte alone would turn it into another character or break the encoding.
TEST(TextConversions, UpperCopyTouchesAsciiLettersOnly) {
    EXPECT_EQ(io::upper_copy("act/365f \xc3\xa9z"), "ACT/365F \xc3\xa9Z");
}
