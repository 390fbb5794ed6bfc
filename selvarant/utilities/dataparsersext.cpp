#include <selvarant/utilities/dataparsersext.hpp>
#include <ql/currencies/america.hpp>
#include <ql/currencies/asia.hpp>
#include <ql/currencies/europe.hpp>
#include <ql/errors.hpp>
#include <ql/time/calendars/china.hpp>
#include <ql/time/calendars/japan.hpp>
#include <ql/time/calendars/nullcalendar.hpp>
#include <ql/time/calendars/southkorea.hpp>
#include <ql/time/calendars/unitedkingdom.hpp>
#include <ql/time/calendars/unitedstates.hpp>
#include <ql/time/calendars/weekendsonly.hpp>
#include <ql/time/daycounters/actual360.hpp>
#include <ql/time/daycounters/actual365fixed.hpp>
#include <ql/time/daycounters/actualactual.hpp>
#include <ql/time/daycounters/simpledaycounter.hpp>
#include <ql/time/daycounters/thirty360.hpp>
#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/lexical_cast.hpp>
#include <algorithm>
#include <charconv>
#include <initializer_list>
#include <optional>

namespace QuantLib {

    namespace {

        template <class T>
        struct Keyed {
            std::initializer_list<const char*> keys;
            T value;
        };

        // the value of the first entry whose keys hold the upper-cased key
        template <class T>
        std::optional<T> lookup(const std::string& upper,
                                const std::initializer_list<Keyed<T>>& table) {
            for (const auto& entry : table)
                for (const char* k : entry.keys)
                    if (upper == k)
                        return entry.value;
            return std::nullopt;
        }

        const char* const unitLetters = "DWMYdwmy";

        TimeUnit unitOf(char letter) {
            switch (letter) {
              case 'D': case 'd': return Days;
              case 'W': case 'w': return Weeks;
              case 'M': case 'm': return Months;
              default: return Years;
            }
        }

        // the unit letter of a single piece, which must be its last character
        std::string::size_type unitPosition(const std::string& text) {
            QL_REQUIRE(text.size() >= 2, "single period require a string of at least 2 characters");
            const auto pos = text.find_first_of(unitLetters);
            QL_REQUIRE(pos == text.size() - 1, "unknown '" << text.back() << "' unit");
            return pos;
        }

        Integer unitCount(const std::string& text, std::string::size_type unitPos, TimeUnit unit) {
            try {
                return io::to_integer(text.substr(0, unitPos));
            } catch (const std::exception& e) {
                QL_FAIL("unable to parse the number of units of " << unit << " in '" << text
                                                                  << "'. Error:" << e.what());
            }
        }

    }

    namespace io {

        Integer to_integer(const std::string& text) {
            return boost::lexical_cast<Integer>(text);
        }

        Real to_double(const std::string& text) {
            return boost::lexical_cast<Real>(text);
        }

        bool to_boolean(const std::string& text) {
            const auto value = lookup<bool>(upper_copy(text), {{{"TRUE", "T"}, true},
                                                                 {{"FALSE", "F"}, false}});
            QL_REQUIRE(value, "unknown boolean name\navailable - true, t, false, f");
            return *value;
        }

        std::string array_print(const Array& a) {
            std::string out;
            for (Real x : a)
                out += std::to_string(x) + "|";
            return out;
        }

        std::string shortest(Real x) {
            char text[32];
            return {text, std::to_chars(text, text + sizeof(text), x).ptr};
        }

        std::string upper_copy(const std::string& text) {
            std::string out(text);
            for (char& c : out)
                if (c >= 'a' && c <= 'z')
                    c = static_cast<char>(c - 'a' + 'A');
            return out;
        }

    }

    Compounding CompoundingParser::parse(const std::string& key) {
        const auto value = lookup<Compounding>(
            io::upper_copy(key), {{{"SIMPLE"}, Simple},
                                  {{"COMPOUNDED"}, Compounded},
                                  {{"CONTINUOUS"}, Continuous},
                                  {{"SIMPLETHENCOMPOUNDED"}, SimpleThenCompounded}});
        QL_REQUIRE(value, "unknown compounding name\n"
                          "available - simple, compounded, continuous, simplethencompounded");
        return *value;
    }

    Frequency FrequencyParser::parse(const std::string& key) {
        const auto value = lookup<Frequency>(
            io::upper_copy(key), {{{"ANNUAL"}, Annual},
                                  {{"BIMONTHLY"}, Bimonthly},
                                  {{"BIWEEKLY"}, Biweekly},
                                  {{"DAILY"}, Daily},
                                  {{"EVERYFOURTHMONTH", "FOURTHMONTH"}, EveryFourthMonth},
                                  {{"EVERYFOURTHWEEK"}, EveryFourthWeek},
                                  {{"MONTHLY"}, Monthly},
                                  {{"NOFREQUENCY"}, NoFrequency},
                                  {{"ONCE"}, Once},
                                  {{"OTHERFREQUENCY"}, OtherFrequency},
                                  {{"QUARTERLY"}, Quarterly},
                                  {{"SEMIANNUAL"}, Semiannual},
                                  {{"WEEKLY"}, Weekly}});
        QL_REQUIRE(value, "unknown frequency name\n"
                          "available - daily, weekly, biweekly, everyfourthweek, monthly, "
                          "bimonthly, quarterly, everyfourthmonth, semiannual, annual, once, "
                          "nofrequency, otherfrequency");
        return *value;
    }

    DayCounter DayCounterParser::parse(const std::string& key) {
        const std::string upper = io::upper_copy(key);
        // keys, the day counter, and whether its QuantLib name is a key too
        struct Entry {
            std::initializer_list<const char*> keys;
            DayCounter value;
            bool byName;
        };
        const std::initializer_list<Entry> table = {
            {{"ACT360", "ACT/360"}, Actual360(), true},
            {{"ACT365FIXED", "ACT365F", "ACT365FIX", "ACT/365FIXED", "ACT/365FIX", "ACT/365F"},
             Actual365Fixed(), true},
            {{"ACTACT", "ACT/ACT"}, ActualActual(ActualActual::ISDA), true},
            {{"SIMPLE"}, SimpleDayCounter(), false},
            {{"30/360"}, Thirty360(Thirty360::ISDA), false}};
        for (const auto& entry : table) {
            const bool keyed = std::any_of(entry.keys.begin(), entry.keys.end(),
                                           [&](const char* k) { return upper == k; });
            if (keyed || (entry.byName && key == entry.value.name()))
                return entry.value;
        }
        QL_FAIL("unknown daycounter name\navailable - act360, act365f, actact, simple, 30/360");
    }

    Currency CurrencyParser::parse(const std::string& key) {
        const std::string upper = io::upper_copy(key);
        for (const Currency& c : {Currency(KRWCurrency()), Currency(USDCurrency()),
                                  Currency(JPYCurrency()), Currency(EURCurrency()),
                                  Currency(HKDCurrency())})
            if (upper == c.code() || key == c.name())
                return c;
        QL_FAIL("unknown currency name\navailable - krw, usd, eur, jpy, hkd");
    }

    Calendar CalendarParser::parse(const std::string& key) {
        const std::string upper = io::upper_copy(key);
        // keys, the calendar, and whether a key only has to occur in the given one
        struct Entry {
            std::initializer_list<const char*> keys;
            Calendar value;
            bool anywhere;
        };
        const std::initializer_list<Entry> table = {
            {{"KR", "SOUTHKOREA"}, SouthKorea(SouthKorea::KRX), false},
            {{"NULL", "NULLCALENDAR"}, NullCalendar(), false},
            {{"WEEKEND"}, WeekendsOnly(), true},
            {{"JP", "JAPAN"}, Japan(), false},
            {{"CH", "CHINA"}, China(China::SSE), false},
            {{"UK", "UNITEDKINGDOM"}, UnitedKingdom(UnitedKingdom::Settlement), false},
            {{"US", "USA", "UNITEDSTATES"}, UnitedStates(UnitedStates::NYSE), false}};
        for (const auto& entry : table) {
            const bool keyed = std::any_of(entry.keys.begin(), entry.keys.end(), [&](const char* k) {
                return entry.anywhere ? upper.find(k) != std::string::npos : upper == k;
            });
            if (keyed || upper == io::upper_copy(entry.value.name()))
                return entry.value;
        }
        QL_FAIL("unknown calendar name\navailable - null, weekend, southkorea(kr), china(ch), "
                "japan(jp), unitedstates(us), unitedkingdom(uk)");
    }

    BusinessDayConvention BusinessDayConvParser::parse(const std::string& key) {
        const auto value = lookup<BusinessDayConvention>(
            io::upper_copy(key),
            {{{"MODIFIEDFOLLOWING", "MF", "MODIFIED FOLLOWING"}, ModifiedFollowing},
             {{"FOLLOWING", "F"}, Following},
             {{"HALF-MONTH MODIFIED FOLLOWING", "HMF"}, HalfMonthModifiedFollowing},
             {{"MODIFIEDPRECEDING", "MP", "MODIFIED PRECEDING"}, ModifiedPreceding},
             {{"PRECEDING", "P"}, Preceding},
             {{"UNADJUSTED", "U"}, Unadjusted}});
        QL_REQUIRE(value, "unknown businessDayConvension : "
                              << key
                              << "\navailable - modifiedfollowing, following, "
                                 "modifiedpreceding, preceding, unadjusted");
        return *value;
    }

    std::string BusinessDayConvParser::to_string(BusinessDayConvention convention) {
        switch (convention) {
          case Following: return "Following";
          case ModifiedFollowing: return "Modified Following";
          case Preceding: return "Preceding";
          case ModifiedPreceding: return "Modified Preceding";
          case Unadjusted: return "Unadjusted";
          case HalfMonthModifiedFollowing: return "Half-Month Modified Following";
          default: return "Unknown";
        }
    }

    Period PeriodParserExt::parse(const std::string& text) {
        if (text.find('_') != std::string::npos) {
            const std::pair<Period, Period> pair = parsePair(text);
            return pair.first + pair.second;
        }
        QL_REQUIRE(text.size() >= 2, "period string length must be at least 2");

        // pieces run up to and including their unit letter
        std::vector<std::string> pieces;
        for (std::string::size_type start = 0; start < text.size();) {
            const auto end = text.find_first_of(unitLetters, start);
            QL_REQUIRE(end != std::string::npos, "unknown '" << text << "' unit");
            pieces.push_back(text.substr(start, end + 1 - start));
            QL_REQUIRE(pieces.size() < text.size(), "unknown '" << text << "' unit");
            start = end + 1;
        }

        Period sum = parseOnePeriod(pieces.front());
        for (auto piece = pieces.begin() + 1; piece != pieces.end(); ++piece)
            sum += parseOnePeriod(*piece);
        return sum;
    }

    std::pair<Period, Period> PeriodParserExt::parsePair(const std::string& text) {
        std::vector<std::string> parts;
        boost::split(parts, text, boost::is_any_of("_"), boost::token_compress_on);
        // a text without '_' has no second part: it reads as empty
        parts.resize(std::max<std::size_t>(parts.size(), 2));
        const Period first = parse(parts[0]);
        return {first, parse(parts[1])};
    }

    Period PeriodParserExt::parseOnePeriod(const std::string& text) {
        const auto unitPos = unitPosition(text);
        const TimeUnit unit = unitOf(text[unitPos]);
        QL_REQUIRE(text.find_first_of("0123456789+-") != std::string::npos,
                   "no numbers of " << unit << " provided");
        return {unitCount(text, unitPos, unit), unit};
    }

    Real PeriodParserExt::parse_yearfrac(const std::string& text) {
        const auto unitPos = unitPosition(text);
        const TimeUnit unit = unitOf(text[unitPos]);
        static const Real yearsPer[] = {1.0 / 365, 1.0 / 52, 1.0 / 12, 1.0};
        return yearsPer[unit] * unitCount(text, unitPos, unit);
    }

    Real PeriodParserExt::parse_yearfrac(const Period& p) {
        return parse_yearfrac(parsePeriodToStr(p));
    }

    std::string PeriodParserExt::parsePeriodToStr(const Period& p) {
        const char* letter = p.units() == Days ? "D"
                           : p.units() == Weeks ? "W"
                           : p.units() == Months ? "M" : "Y";
        return std::to_string(p.length()) + letter;
    }

    Period PeriodParserExt::conv_to_month(const Period& p) {
        switch (p.units()) {
          case Years: return {12 * p.length(), Months};
          case Months: return p;
          case Weeks: return {p.length() / 4, Months};
          case Days: return {p.length() / 30, Months};
          default: QL_FAIL("convert to month period is not supported");
        }
    }

    std::vector<std::string> DateParserExt::split(const std::string& text, char delimiter) {
        std::vector<std::string> pieces;
        std::string::size_type start = 0;
        for (auto end = text.find(delimiter); end != std::string::npos;
             end = text.find(delimiter, start)) {
            pieces.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        pieces.push_back(text.substr(start));
        return pieces;
    }

    Date DateParserExt::parse(const std::string& text, const std::string& format) {
        const std::vector<std::string> values = split(text, '/');
        const std::vector<std::string> fields = split(format, '/');
        if (values.size() != fields.size())
            return {};
        Integer day = 0, month = 0, year = 0;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const std::string field = io::upper_copy(fields[i]);
            if (field == "DD") {
                day = io::to_integer(values[i]);
            } else if (field == "MM") {
                month = io::to_integer(values[i]);
            } else if (field == "YYYY") {
                year = io::to_integer(values[i]);
                if (year < 100)
                    year += 2000;
            }
        }
        return {Day(day), Month(month), Year(year)};
    }

    Date DateParserExt::parseFormatted(const std::string&, const std::string&) {
        QL_FAIL("do not use this");
    }

    Date DateParserExt::parseISO(const std::string& text) {
        QL_REQUIRE(text.size() == 10 && text[4] == '-' && text[7] == '-', "invalid format");
        const Year year = io::to_integer(text.substr(0, 4));
        const Integer month = io::to_integer(text.substr(5, 2));
        const Day day = io::to_integer(text.substr(8, 2));
        return {day, Month(month), year};
    }

    Date DateParserExt::parseDB(const std::string& text) {
        QL_REQUIRE(text.size() == 8, "invalid format");
        const Year year = io::to_integer(text.substr(0, 4));
        const Integer month = io::to_integer(text.substr(4, 2));
        const Day day = io::to_integer(text.substr(6, 2));
        return {day, Month(month), year};
    }

    std::string DateParserExt::dateDB(const Date& d) {
        return std::to_string(d.year()) + "-" + std::to_string(Integer(d.month())) + "-" +
               std::to_string(d.dayOfMonth());
    }

    std::string DateParserExt::dateDB_yyyyMMdd(const Date& d) {
        const auto twoDigits = [](Integer n) { return (n <= 9 ? "0" : "") + std::to_string(n); };
        return std::to_string(d.year()) + twoDigits(d.month()) + twoDigits(d.dayOfMonth());
    }

}
