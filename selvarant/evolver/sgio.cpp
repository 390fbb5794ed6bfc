#include <selvarant/evolver/sgio.hpp>
#include <selvarant/utilities/selvarantutil.hpp>
#include <sys/stat.h>

namespace QuantLib {

    namespace sg_io {

        int file_exist(const std::string& path) { return selvarantUtil::file_exist(path); }

        bool dir_exist(const std::string& path) {
            if (path.empty())
                return true;
            struct stat status;
            return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
        }

        std::string get_dir_from_filepath(const std::string& path) {
            const std::string::size_type last = path.find_last_of("/\\");
            if (last == std::string::npos || last == 0)
                return {};
            std::string dir = path.substr(0, last);
            if (dir.back() == ':')
                dir += "/";
            return dir;
        }

        std::string get_filename_from_filepath(const std::string& path) {
            const std::string::size_type last = path.find_last_of("/\\");
            return last == std::string::npos ? path : path.substr(last + 1);
        }

    }

}
