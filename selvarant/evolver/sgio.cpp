/*
 * Answers questions about paths and derives new ones for code that writes result files: whether a
 * directory exists, what a link leads to, and which temporary name fits beside a target.
 * get_dir_from_filepath and get_filename_from_filepath split at either separator, while the
 * helpers behind name_fits, temporary_path and link_target split at "/" alone. Nothing here
 * creates or changes a file.
 */
#include <selvarant/evolver/sgio.hpp>
#include <selvarant/utilities/selvarantutil.hpp>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace QuantLib {

    namespace sg_io {

        int file_exist(const std::string& path) { return selvarantUtil::file_exist(path); }

        bool dir_exist(const std::string& path) {
            // get_dir_from_filepath returns an empty path for a bare file name, which means the
            // current directory.
            if (path.empty())
                return true;
            struct stat status;
            // stat follows symbolic links, so a link to a directory counts as one.
            return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
        }

        std::string get_dir_from_filepath(const std::string& path) {
            const std::string::size_type last = path.find_last_of("/\\");
            // A file directly under the root also gives the empty path, which dir_exist accepts.
            if (last == std::string::npos || last == 0)
                return {};
            std::string dir = path.substr(0, last);
            if (dir.back() == ':')
                dir += "/";
            return dir;
        }

        namespace {

            // the part of path up to and with its last "/"
            std::string directory_of(const std::string& path) {
                // Keeps the slash, so that the directory and the remaining name join back into
                // exactly the same path.
                const std::string::size_type slash = path.rfind('/');
                return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
            }

            // the longest name the directory takes (NAME_MAX where it cannot say)
            std::size_t name_max(const std::string& dir) {
                // pathconf returns -1 both on failure and where there is no fixed limit; either
                // way NAME_MAX is used.
                const long limit = ::pathconf(dir.empty() ? "." : dir.c_str(), _PC_NAME_MAX);
                return limit > 0 ? std::size_t(limit) : NAME_MAX;
            }

        }

        bool name_fits(const std::string& path) {
            const std::string dir = directory_of(path);
            // PATH_MAX counts the terminating null, hence the strict comparison.
            return path.size() < PATH_MAX && path.size() - dir.size() <= name_max(dir);
        }

        std::string temporary_path(const std::string& target, const std::string& tag) {
            const std::string dir = directory_of(target);
            const std::string name = target.substr(dir.size());
            const std::string suffix = "." + tag + "-" + selvarantUtil::random_string();
            const std::size_t nameMax = name_max(dir);
            std::size_t keep = name.size();
            // With a limit of 255 and the tag "tmp", the suffix takes 1 + 3 + 1 + 16 = 21 bytes,
            // so at most 234 bytes of the name stay.
            if (keep + suffix.size() > nameMax)
                keep = nameMax > suffix.size() ? nameMax - suffix.size() : 0;
            const std::size_t pathMax = PATH_MAX - 1;
            // This second cut can only shorten the name further, so the limit on names still holds
            // after it.
            if (dir.size() + keep + suffix.size() > pathMax)
                keep = pathMax > dir.size() + suffix.size() ? pathMax - dir.size() - suffix.size() : 0;
            // never inside a UTF-8 sequence
            while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
                --keep;
            return dir + name.substr(0, keep) + suffix;
        }

        std::string link_target(const std::string& path) {
            std::string current = path;
            // The bound ends the walk when links form a cycle.
            for (int hops = 0; hops < 40; ++hops) {
                struct stat status;
                // A path that does not exist also ends the walk, which is how a dangling link
                // yields the name it points to.
                if (::lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
                    return current;
                char text[PATH_MAX];
                const ssize_t length = ::readlink(current.c_str(), text, sizeof(text));
                // readlink neither terminates the text nor reports truncation, so a completely
                // filled buffer is treated as unusable.
                if (length <= 0 || std::size_t(length) == sizeof(text))
                    return current;
                const std::string to(text, std::size_t(length));
                const std::string::size_type slash = current.rfind('/');
                // An absolute target replaces the path, and a relative one is joined to the link's
                // own directory: "/a/b/link" pointing to "../c" becomes "/a/b/../c".
                current = to[0] == '/' || slash == std::string::npos ? to : current.substr(0, slash + 1) + to;
            }
            return current;
        }

        std::string file_kind(mode_t mode) {
            // The mask drops the permission bits, leaving just the file type.
            switch (mode & S_IFMT) {
              case S_IFREG:
                return "a regular file";
              case S_IFDIR:
                return "a directory";
              case S_IFIFO:
                return "a named pipe";
              case S_IFCHR:
                return "a character device";
              case S_IFBLK:
                return "a block device";
              case S_IFSOCK:
                return "a socket";
              case S_IFLNK:
                return "a symbolic link";
              default:
                return "a file of unknown kind";
            }
        }

        std::string get_filename_from_filepath(const std::string& path) {
            const std::string::size_type last = path.find_last_of("/\\");
            return last == std::string::npos ? path : path.substr(last + 1);
        }

    }

}
