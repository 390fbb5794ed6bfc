/*
 Text time stamps recorded by scenario generation.
*/

#ifndef selvarant_timestamp_hpp
#define selvarant_timestamp_hpp

#include <string>

namespace QuantLib {

    class timeStamp {
      public:
        //! local time as "YYYYMMDD.HH:MM:SS" in the C locale
        static std::string currentDateTime();
        //! placeholder before a generation has run
        static std::string empty_currentDateTime() { return "0000-00-00.00:00:00"; }
    };

}

#endif
