/*
 Text keys for market conventions, tenors and dates.

 Keys are compared as upper-cased copies (ASCII letters only, nothing is
 trimmed) against fixed tables; a key outside its table fails with a line
 naming the kind and a line listing the keys to use.
*/

#ifndef selvarant_dataparsersext_hpp
#define selvarant_dataparsersext_hpp

#include <ql/compounding.hpp>
#include <ql/currency.hpp>
#include <ql/math/array.hpp>
#include <ql/time/businessdayconvention.hpp>
#include <ql/time/calendar.hpp>
#include <ql/time/date.hpp>
#include <ql/time/daycounter.hpp>
#include <ql/time/frequency.hpp>
#include <ql/time/period.hpp>
#include <string>
#include <utility>
#include <vector>

namespace QuantLib {

    namespace io {

        //! an optional sign and decimal digits within the 32-bit range;
        //! anything else throws boost::bad_lexical_cast
        Integer to_integer(const std::string& text);
        //! the whole text as a double; throws boost::bad_lexical_cast
        Real to_double(const std::string& text);
        //! true, t, false or f in any case
        bool to_boolean(const std::string& text);
        //! every element in fixed notation, each followed by '|'
        std::string array_print(const Array& a);
        //! the shortest text that reads back as x: 0.3 and 0.30000000001, not two 0.3
        std::string shortest(Real x);

        //! copy with the ASCII letters upper-cased
        std::string upper_copy(const std::string& text);

    }

    class CompoundingParser {
      public:
        static Compounding parse(const std::string& key);
    };

    class FrequencyParser {
      public:
        static Frequency parse(const std::string& key);
    };

    //! also accepts the QuantLib names of the day counters, case-sensitively
    class DayCounterParser {
      public:
        static DayCounter parse(const std::string& key);
    };

    //! ISO codes in any case, or the QuantLib names case-sensitively
    class CurrencyParser {
      public:
        static Currency parse(const std::string& key);
    };

    //! also accepts the QuantLib names of the calendars in any case
    class CalendarParser {
      public:
        static Calendar parse(const std::string& key);
    };

    class BusinessDayConvParser {
      public:
        static BusinessDayConvention parse(const std::string& key);
        //! a text that parse() reads back; "Unknown" for conventions without a key
        static std::string to_string(BusinessDayConvention convention);
    };

    /*! Tenor texts such as 3M, 1y6m or 1Y_6M. Sums are not normalised:
        1Y6M is 18 months, 12M stays 12 months. */
    class PeriodParserExt {
      public:
        //! a sum of number-unit pieces, or two such sums joined by '_'
        static Period parse(const std::string& text);
        static std::pair<Period, Period> parsePair(const std::string& text);
        //! exactly one number followed by one unit letter
        static Period parseOnePeriod(const std::string& text);
        //! one number and unit as years: a month is 1/12, a week 1/52, a day 1/365
        static Real parse_yearfrac(const std::string& text);
        static Real parse_yearfrac(const Period& p);
        static std::string parsePeriodToStr(const Period& p);
        //! whole months; weeks count four to the month, days thirty
        static Period conv_to_month(const Period& p);
    };

    //! dates from slash-separated, ISO (yyyy-mm-dd) and compact (yyyymmdd) texts
    class DateParserExt {
      public:
        //! every piece between delimiters, empty ones included
        static std::vector<std::string> split(const std::string& text, char delimiter);
        /*! format pieces dd, mm and yyyy (any case) between '/'; two-digit
            years are in this century; a null date when the piece counts differ */
        static Date parse(const std::string& text, const std::string& format);
        //! not supported: always fails
        static Date parseFormatted(const std::string& text, const std::string& format);
        static Date parseISO(const std::string& text);
        static Date parseDB(const std::string& text);
        //! year-month-day without leading zeros
        static std::string dateDB(const Date& d);
        //! yyyyMMdd
        static std::string dateDB_yyyyMMdd(const Date& d);
    };

}

#endif
