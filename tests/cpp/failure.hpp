// Shared by the C++ tests: the message of what a call throws.
#ifndef selvarant_tests_failure_hpp
#define selvarant_tests_failure_hpp

#include <exception>
#include <functional>
#include <string>

namespace selvarant_test {

    //! what() of the exception thrown by f, or "no failure"
    inline std::string failure(const std::function<void()>& f) {
        try {
            f();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "no failure";
    }

}

#endif
