/*
 Streaming writer of an npz archive of stored (uncompressed) ".npy"
 entries.

 The archive is written under a fresh temporary name beside the target
 and renamed over the target by commit(), so an interrupted run never
 leaves a file that reads as complete and never destroys an earlier
 one. An existing target is replaced only where it is a regular file
 the user may write, and keeps its permissions; a target that is a symbolic link is written
 through, the file it names replaced (created, where the link dangles). Entries go through one large buffer; the central directory is kept
 in memory and written by commit(). Sizes and offsets that do not fit the
 32-bit fields get zip64 records.

 Failures are std::runtime_error; every write, seek and close is checked.
*/

#ifndef selvarant_npzwriter_hpp
#define selvarant_npzwriter_hpp

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>
#include <sys/stat.h>

namespace QuantLib {

    class NpzWriter {
      public:
        /*! Creates the temporary file exclusively. With forceZip64 every
            entry carries zip64 records, as archives beyond 4 GiB do. */
        explicit NpzWriter(std::string path,
                           std::size_t bufferBytes = std::size_t(1) << 22,
                           bool forceZip64 = false);
        NpzWriter(const NpzWriter&) = delete;
        NpzWriter& operator=(const NpzWriter&) = delete;
        //! removes the temporary file unless committed
        ~NpzWriter();

        //! a whole entry: ".npy" header followed by the values
        void add(const std::string& name,
                 const std::vector<char>& npyHeader,
                 const void* values,
                 std::uint64_t valueBytes);

        /*! An entry whose values arrive in pieces; exactly valueBytes
            must follow before endEntry(). */
        void beginEntry(const std::string& name,
                        const std::vector<char>& npyHeader,
                        std::uint64_t valueBytes);
        void write(const void* values, std::size_t bytes) {
            if (bytes > remaining_)
                overrun(bytes);
            remaining_ -= bytes;
            if (bytes <= std::size_t(bufferEnd_ - cursor_)) {
                std::memcpy(cursor_, values, bytes);
                cursor_ += bytes;
            } else {
                writeSlow(values, bytes);
            }
        }
        void endEntry();

        //! central directory, end records, close, rename onto the target
        void commit();

        //! the local header of the last entry begun, as written (its CRC is 0 until the entry ends)
        std::vector<char> lastLocalHeader() const;
        //! the central directory records of the entries so far, in entry order
        std::vector<char> centralDirectory() const;
        //! the end records (zip64 ones where needed) of a directory at that offset and of that size
        std::vector<char> endRecords(std::uint64_t directoryOffset, std::uint64_t directorySize) const;
        std::size_t entryCount() const { return entries_.size(); }

        const std::string& path() const { return path_; }
        const std::string& temporaryPath() const { return temporary_; }
        std::uint64_t offset() const { return written_ + std::uint64_t(cursor_ - buffer_.data()); }

      private:
        struct Entry {
            std::string name;
            std::uint32_t crc;
            std::uint64_t size;
            std::uint64_t offset;
        };
        void writeSlow(const void* values, std::size_t bytes);
        [[noreturn]] void overrun(std::size_t bytes) const;
        void put(const std::vector<char>& bytes);
        void flush();
        void writeAll(const char* data, std::size_t bytes);
        void writeAt(std::uint64_t offset, const char* data, std::size_t bytes);
        [[noreturn]] void fail(const std::string& what) const;
        std::vector<char> localHeader(const Entry& entry) const;
        std::vector<char> centralRecord(const Entry& entry) const;
        bool large(std::uint64_t value) const { return forceZip64_ || value >= 0xFFFFFFFFu; }
        void discard();
        /*! True where the target exists, its status then in status;
            refuses a target that is not a regular file or that the user
            may not write. */
        bool existingTarget(struct stat& status) const;

        //! path_ as given; target_ the file written, path_'s links followed
        std::string path_, target_, temporary_;
        bool forceZip64_;
        int fd_;
        std::vector<char> buffer_;
        char* cursor_;
        char* bufferEnd_;
        char* crcFrom_;
        std::uint64_t written_;
        std::vector<Entry> entries_;
        bool inEntry_;
        std::uint64_t remaining_;
        std::uint32_t crc_;
        bool committed_;
    };

}

#endif
