/*
 * Formats the current local time in a fixed stack buffer and returns a string of exactly the
 * characters written.
 */
#include <selvarant/utilities/timestamp.hpp>
#include <ctime>

namespace QuantLib {

    std::string timeStamp::currentDateTime() {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        char buffer[80];
        const std::size_t n = std::strftime(buffer, sizeof(buffer), "%Y%m%d.%X", &local);
        return {buffer, n};
    }

}
