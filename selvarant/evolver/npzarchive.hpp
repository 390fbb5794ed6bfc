/*
 An npz (zip) archive opened for reading through its central directory.

 The file stays open for the archive's life and is read only by
 positioned reads, so an archive always reads the file it checked, even
 after another file is renamed over its path. Opening checks the central
 directory and every local header against it: names are unique, entries
 lie inside the file before the directory and do not overlap, and every
 size is checked against the file's size before anything is allocated.
 Entries are read through a small buffer, so an entry whose bytes are
 only checked costs no memory however much it claims to inflate to.
 Only a regular file is opened, and a named pipe is refused without
 waiting for a writer. The open file's size and modification time are
 looked at after reads, and the file is refused once either has moved
 since it was opened: a file written over in place would mix its new
 bytes with what was checked. An operation (one call that hands values
 back, however many reads it makes) looks once, after its reads and
 before its values leave, and where it fails; a read outside one, or one
 that comes back short, looks itself. A file renamed over the path is not
 the open one, which is still read. The Ctrl-C check (Interruption) is
 polled by the entries the directory holds and by the bytes an entry
 consumes and gives, so that neither a huge directory nor deflate
 blocks that give nothing delay it. A message quotes an entry's name
 through cnpy::printable: the name's bytes may be anything.

 Failures are std::runtime_error with a message naming the file or entry.
*/

#ifndef selvarant_npzarchive_hpp
#define selvarant_npzarchive_hpp

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

namespace QuantLib {

    class NpzArchive {
      public:
        struct Entry {
            std::string name;
            std::uint16_t method;
            std::uint32_t crc;
            std::uint64_t compressed, size;
            std::int64_t localOffset, dataOffset;
        };

        explicit NpzArchive(const std::string& path);
        NpzArchive(const NpzArchive&) = delete;
        NpzArchive& operator=(const NpzArchive&) = delete;
        ~NpzArchive();

        //! the entry of that name (with ".npy"), null where there is none
        const Entry* find(const std::string& name) const;
        //! the entry whose data starts at that offset, null where there is none
        const Entry* findAt(std::int64_t dataOffset) const;
        //! takes an entry's uncompressed bytes in order, a piece at a time
        typedef std::function<void(const char*, std::size_t)> Sink;
        /*! An entry's uncompressed bytes handed to sink through a small
            buffer, inflated where the entry is deflated; they must be
            exactly the entry's size, and their CRC-32 is checked when the
            last has been handed over. */
        void stream(const Entry& entry, const Sink& sink) const;
        /*! An entry's uncompressed bytes in one buffer, checked as stream()
            checks them; the buffer grows as they arrive, never ahead of
            them. */
        std::vector<char> read(const Entry& entry) const;
        //! the entry's CRC-32 checked, its bytes streamed and dropped
        void check(const Entry& entry) const;
        //! the first bytes of an entry, at most its size, inflated where deflated and not checked
        std::vector<char> head(const Entry& entry, std::size_t bytes) const;
        /*! bytes read at offset, fewer only at the end of the file; refused
            where the file changed since it was opened */
        std::size_t readSome(std::int64_t offset, void* buffer, std::size_t bytes) const;
        //! exactly bytes at offset, or message
        void read(std::int64_t offset, void* buffer, std::size_t bytes, const char* message) const;
        /*! read(), one operation: the file is checked unchanged after its
            reads, before what it returns is handed back, and where it
            fails, not after each read; one within another on this archive
            is part of it. */
        template <class Read>
        auto operation(const Read& read) const;

        const std::string& path() const { return path_; }

        //! the positioned reads made of the file so far, and their bytes: what reading costs, counted
        struct Reads {
            std::uint64_t calls, bytes;
        };
        Reads reads() const { return {calls_.load(std::memory_order_relaxed), bytes_.load(std::memory_order_relaxed)}; }

      private:
        class Inflater;
        [[noreturn]] void fail(const std::string& what) const;
        void readDirectory();
        void checkLocalHeaders();
        //! the open file's size and modification time (its change time moves when it is renamed over)
        struct Stamp {
            std::int64_t size, modified, modifiedNs;
            bool operator==(const Stamp& other) const;
        };
        Stamp stamp() const;
        //! "<path> changed since it was opened: open it again" where its stamp moved
        void requireUnchanged() const;
        //! an operation on this thread while it runs; the outermost on an archive checks it
        class Operation {
          public:
            explicit Operation(const NpzArchive& archive);
            Operation(const Operation&) = delete;
            Operation& operator=(const Operation&) = delete;
            ~Operation();
            bool outermost() const { return outer_ != &archive_; }
            //! checked where the operation read the file (values held in memory were checked when read)
            void done() const;

          private:
            const NpzArchive& archive_;
            const NpzArchive* outer_;
            std::uint64_t reads_;
        };
        //! the archive whose operation this thread runs innermost; its reads wait for the operation's check
        static thread_local const NpzArchive* operating_;

        std::string path_;
        int fd_;
        Stamp opened_;
        std::int64_t size_;
        std::int64_t directoryOffset_;
        std::map<std::string, Entry> entries_;
        mutable std::atomic<std::uint64_t> calls_, bytes_;
    };

    template <class Read>
    auto NpzArchive::operation(const Read& read) const {
        const Operation operation(*this);
        if (!operation.outermost())
            return read();
        try {
            if constexpr (std::is_void<decltype(read())>::value) {
                read();
                operation.done();
            } else {
                auto values = read();
                operation.done();
                return values;
            }
        } catch (const std::exception&) {
            // a file changed under the reads is what the failure is about
            requireUnchanged();
            throw;
        }
    }

}

#endif
