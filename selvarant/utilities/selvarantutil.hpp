/*
 File and string utilities.
*/

#ifndef selvarant_selvarantutil_hpp
#define selvarant_selvarantutil_hpp

#include <istream>
#include <string>
#include <vector>

namespace QuantLib {

    class selvarantUtil {
      public:
        //! installation paths are not supported; these always fail
        static std::string selvarantbinpath();
        static std::string selvarantbinpath_scenresult();
        static std::string selvarantbinpath_scenresult(const std::string& a, const std::string& b);
        static std::string selvarantbinpath_sceninputfile();
        static std::string selvarantbinpath_userdata();
        static std::string selvarantbinpath_settings();

        static std::string timegrid_filename() { return "timegrid.txt"; }
        //! 0 when the path exists, -1 otherwise
        static int file_exist(const std::string& path);

        //! content of dir + '\\' + filename
        static std::string fileLoad(const std::string& dir, const std::string& filename);
        static std::string fileLoad(const std::string& path);

        static void readEntireFile(const std::string& path, std::vector<std::string>& lines);
        static bool readEntireFile(const std::string& path, std::string& text);
        static std::string readEntireFile(const std::string& path);
        static void readEntireStream(std::istream& in, std::string& text);
        static std::string readEntireStream(std::istream& in);

        //! sixteen distinct letters and digits, not reproducible
        static std::string random_string();
    };

}

#endif
