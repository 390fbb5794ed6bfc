/*
 File-path helpers of scenario generation. A separator is "/" or "\".
*/

#ifndef selvarant_sgio_hpp
#define selvarant_sgio_hpp

#include <string>

namespace QuantLib {

    namespace sg_io {

        //! 0 when the path exists, whatever its kind; -1 when not
        int file_exist(const std::string& path);
        //! true for the empty path
        bool dir_exist(const std::string& path);
        //! the part before the last separator; "C:" becomes "C:/"
        std::string get_dir_from_filepath(const std::string& path);
        std::string get_filename_from_filepath(const std::string& path);

    }

}

#endif
