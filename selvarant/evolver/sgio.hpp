/*
 File helpers of scenario generation: paths, where a separator is "/" or
 "\", and whole transfers on file descriptors.
*/

#ifndef selvarant_sgio_hpp
#define selvarant_sgio_hpp

#include <cerrno>
#include <string>
#include <sys/types.h>

namespace QuantLib {

    namespace sg_io {

        //! 0 when the path exists, whatever its kind; -1 when not
        int file_exist(const std::string& path);
        //! true for the empty path
        bool dir_exist(const std::string& path);
        //! the part before the last separator; "C:" becomes "C:/"
        std::string get_dir_from_filepath(const std::string& path);
        std::string get_filename_from_filepath(const std::string& path);

        /*! Whether the file system takes path as a file's name: its last
            component within its directory's limit on names, the whole
            within the system's on paths. */
        bool name_fits(const std::string& path);

        //! what a file of that mode is, for messages: "a named pipe", "a directory", ...
        std::string file_kind(mode_t mode);

        /*! The file that writing to path in place would write: path with
            its symbolic links followed, relative ones from their own
            directory. A dangling link gives the file it names, which
            writing would create; a chain of more than 40 links stops at
            a link. */
        std::string link_target(const std::string& path);

        /*! A fresh name beside target for a temporary file: target's own
            name followed by "." + tag + "-" and 16 random characters. Where
            that would pass the directory's limit on names (or the system's
            on paths), target's name is cut first, at a character boundary,
            so the temporary name fits whenever target's does. */
        std::string temporary_path(const std::string& target, const std::string& tag);

        /*! Calls transfer(done), a read or write of the bytes from done on,
            until bytes are done, repeating calls a signal interrupted. The
            bytes done, fewer where a call moved nothing; -1 where one
            failed, errno as it left it. */
        template <class Transfer>
        ssize_t transfer_fully(std::size_t bytes, const Transfer& transfer) {
            std::size_t done = 0;
            while (done < bytes) {
                const ssize_t n = transfer(done);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0)
                    return -1;
                if (n == 0)
                    break;
                done += std::size_t(n);
            }
            return ssize_t(done);
        }

    }

}

#endif
