/*
 A calibration that reached no fit, an error of its own kind: where it is
 the start that failed, the calibrator starts again nearby.
*/

#ifndef selvarant_nofit_hpp
#define selvarant_nofit_hpp

#include <ql/errors.hpp>
#include <sstream>

namespace QuantLib {

    namespace detail {

        //! a calibration that found no fit, as QL_REQUIRE reports it
        class NoFit : public Error {
          public:
            NoFit(const std::string& file, long line, const std::string& function, const std::string& message)
            : Error(file, line, function, "no fit: " + message) {}
        };

    }

}

//! QL_FAIL for a fit: the message follows "no fit: "
#define SELVARANT_FAIL_FIT(message)                                                                          \
    QL_MULTILINE_FAILURE_BEGIN                                                                               \
    std::ostringstream _ql_msg_stream;                                                                       \
    _ql_msg_stream << message;                                                                               \
    throw QuantLib::detail::NoFit(__FILE__, __LINE__, BOOST_CURRENT_FUNCTION, _ql_msg_stream.str());         \
    QL_MULTILINE_FAILURE_END

//! and QL_REQUIRE
#define SELVARANT_REQUIRE_FIT(condition, message)                                                            \
    QL_MULTILINE_FAILURE_BEGIN                                                                               \
    if (!(condition))                                                                                        \
        SELVARANT_FAIL_FIT(message);                                                                         \
    QL_MULTILINE_FAILURE_END

#endif
