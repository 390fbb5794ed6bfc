/*
 * Opens a zip archive and reads its entries by position through one descriptor. The constructor
 * records the file's stamp, loads the central directory into a map and then compares each local
 * header with it, which also yields where an entry's data starts. stream() takes an entry from
 * there in pieces, copying or inflating, and checks length and CRC; the whole-entry read and
 * check() are built on it, while head() goes without those checks. File data comes in through
 * readSome(), which compares the stamp itself unless an Operation on the same thread has taken
 * that over.
 */
#include <selvarant/evolver/cnpy.hpp>
#include <selvarant/evolver/npzarchive.hpp>
#include <selvarant/evolver/sgio.hpp>
#include <selvarant/utilities/interruption.hpp>
#include <algorithm>
#include <cstring>
#include <memory>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace QuantLib {

    using cnpy::little;

    namespace {

        // what an entry is read through
        const std::size_t pieceBytes = std::size_t(1) << 16;
        //! the most one read takes before Ctrl-C is looked for again
        const std::size_t readBytes = std::size_t(1) << 20;

        // Sizes of the records' fixed parts. Names, extra fields and comments follow them and are
        // added from the lengths that each record states.
        const std::size_t endRecordBytes = 22, locatorBytes = 20, zip64EndBytes = 56, centralBytes = 46,
                          localBytes = 30;

        // an entry's name as a message quotes it: its bytes may be anything
        std::string shown(const std::string& name) { return cnpy::printable(name); }

        bool signature(const unsigned char* p, unsigned char a, unsigned char b) {
            return p[0] == 'P' && p[1] == 'K' && p[2] == a && p[3] == b;
        }

        // the zip64 extra field's values, in order, of the fields that are saturated
        class Zip64Fields {
          public:
            // Walks the blocks of an extra field, each a 2-byte id, a 2-byte length and its data,
            // and remembers where block 0x0001 lies. It keeps a pointer into the caller's bytes,
            // so they must outlive this object.
            Zip64Fields(const unsigned char* extra, std::size_t bytes) : data_(nullptr), length_(0), used_(0) {
                for (std::size_t i = 0; i + 4 <= bytes;) {
                    const std::size_t length = little<std::uint16_t>(extra + i + 2);
                    if (i + 4 + length > bytes)
                        throw std::runtime_error("extra field overruns its record");
                    if (little<std::uint16_t>(extra + i) == 0x0001) {
                        data_ = extra + i + 4;
                        length_ = length;
                    }
                    i += 4 + length;
                }
            }
            // The block holds values just for the saturated fields, so calls must follow the order
            // in which they are stored. If the size is saturated and the compressed size is not,
            // the first call consumes bytes 0 to 7, the second returns its argument unchanged, and
            // a saturated offset is then found at byte 8.
            std::uint64_t take(std::uint64_t value, std::uint64_t saturated) {
                if (value != saturated)
                    return value;
                if (!data_ || used_ + 8 > length_)
                    throw std::runtime_error("zip64 extra field missing");
                value = little<std::uint64_t>(data_ + used_);
                used_ += 8;
                return value;
            }

          private:
            const unsigned char* data_;
            std::size_t length_, used_;
        };

    }

    // the raw deflate data of an entry, inflated a piece at a time from a small buffer of its input
    class NpzArchive::Inflater {
      public:
        Inflater(const NpzArchive& archive, const Entry& entry)
        : archive_(archive), entry_(entry), at_(entry.dataOffset), left_(entry.compressed), input_(pieceBytes),
          ended_(false), poll_(pieceBytes), pieces_(0) {
            std::memset(&stream_, 0, sizeof(stream_));
            // Negative window bits tell zlib to expect raw deflate data without a zlib header or
            // trailer, which is how zip stores it.
            if (inflateInit2(&stream_, -MAX_WBITS) != Z_OK)
                archive_.fail("entry " + shown(entry_.name) + ": inflate: unable to start");
        }
        Inflater(const Inflater&) = delete;
        Inflater& operator=(const Inflater&) = delete;
        ~Inflater() { inflateEnd(&stream_); }

        //! up to bytes inflated into out, fewer only where the deflate data ends
        std::size_t next(char* out, std::size_t bytes) {
            stream_.next_out = reinterpret_cast<Bytef*>(out);
            stream_.avail_out = uInt(bytes);
            while (stream_.avail_out > 0 && !ended_) {
                // Input is fetched when zlib has used up the last piece, so at_ and left_ run
                // ahead of what has been inflated by at most one piece.
                if (stream_.avail_in == 0 && left_ > 0) {
                    // by the input consumed: empty deflate blocks take time and give nothing
                    poll_(pieces_++);
                    const std::size_t n = std::size_t(std::min<std::uint64_t>(left_, input_.size()));
                    archive_.read(at_, input_.data(), n, "npz_load: failed fread");
                    at_ += std::int64_t(n);
                    left_ -= n;
                    stream_.next_in = reinterpret_cast<Bytef*>(input_.data());
                    stream_.avail_in = uInt(n);
                }
                // When the compressed bytes run out before the deflate data ends, inflate can make
                // no progress and returns Z_BUF_ERROR. That counts as damage below, so a truncated
                // entry ends in an error and not in an endless loop.
                const int status = inflate(&stream_, Z_NO_FLUSH);
                if (status == Z_STREAM_END)
                    ended_ = true;
                else if (status != Z_OK)
                    archive_.fail("entry " + shown(entry_.name) + ": inflate: damaged deflate data");
            }
            return bytes - stream_.avail_out;
        }
        //! true once the deflate data has ended with the entry's last compressed byte
        bool finished() const { return ended_ && left_ == 0 && stream_.avail_in == 0; }

      private:
        const NpzArchive& archive_;
        // Held by reference, as the archive is: both must outlive the inflater.
        const Entry& entry_;
        // Offset in the file of the next compressed byte to fetch; left_ counts the compressed
        // bytes from there to the entry's end.
        std::int64_t at_;
        std::uint64_t left_;
        std::vector<char> input_;
        z_stream stream_;
        bool ended_;
        Interruption::WorkPoll poll_;
        Size pieces_;
    };

    NpzArchive::NpzArchive(const std::string& path)
    // without blocking: opening a named pipe would wait for a writer before the check below refuses it
    : path_(path), fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)), size_(0), directoryOffset_(0),
      calls_(0), bytes_(0) {
        if (fd_ < 0)
            throw std::runtime_error("npz_load: Unable to open file " + path);
        // A constructor that throws gets no destructor call, so the descriptor has to be closed
        // here by hand.
        try {
            struct stat status;
            if (::fstat(fd_, &status) != 0)
                fail("unable to read");
            if (!S_ISREG(status.st_mode))
                fail("not a regular file but " + sg_io::file_kind(status.st_mode));
            // O_NONBLOCK was needed just for the open; it is taken off again once the file is
            // known to be a regular one.
            const int flags = ::fcntl(fd_, F_GETFL);
            if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0)
                fail("unable to read");
            size_ = std::int64_t(status.st_size);
            // The stamp must be taken before the directory is read: readSome() compares against it
            // from the first read on.
            opened_ = stamp();
            readDirectory();
            // Needs the entries and directoryOffset_ that readDirectory() has set.
            checkLocalHeaders();
        } catch (...) {
            ::close(fd_);
            throw;
        }
    }

    NpzArchive::~NpzArchive() { ::close(fd_); }

    void NpzArchive::fail(const std::string& what) const {
        throw std::runtime_error("npz_load: " + what + " - " + path_);
    }

    // Returns fewer bytes than asked for when the file ends first; callers that need the full
    // count use read(), which turns a short result into an error.
    std::size_t NpzArchive::readSome(std::int64_t offset, void* buffer, std::size_t bytes) const {
        auto* p = static_cast<char*>(buffer);
        const ssize_t done = sg_io::transfer_fully(bytes, [&](std::size_t from) {
            return ::pread(fd_, p + from, bytes - from, off_t(offset) + off_t(from));
        });
        if (done < 0)
            throw std::runtime_error("npz_load: failed fread");
        // after the read: a write before it or during it has moved the stamp by now; an operation looks once its
        // reads are made, a short read at once
        if (operating_ != this || std::size_t(done) != bytes)
            requireUnchanged();
        // Counted on success alone. Relaxed order is enough, since the counters guard no other
        // data; Operation::done() merely asks whether the count has moved.
        calls_.fetch_add(1, std::memory_order_relaxed);
        bytes_.fetch_add(std::uint64_t(done), std::memory_order_relaxed);
        return std::size_t(done);
    }

    // The nanoseconds matter: two writes within one second that leave the size alone differ in
    // nothing else.
    bool NpzArchive::Stamp::operator==(const Stamp& other) const {
        return size == other.size && modified == other.modified && modifiedNs == other.modifiedNs;
    }

    NpzArchive::Stamp NpzArchive::stamp() const {
        struct stat status;
        if (::fstat(fd_, &status) != 0)
            fail("unable to read");
        return {std::int64_t(status.st_size), std::int64_t(status.st_mtim.tv_sec), std::int64_t(status.st_mtim.tv_nsec)};
    }

    void NpzArchive::requireUnchanged() const {
        if (!(stamp() == opened_))
            throw std::runtime_error(path_ + " changed since it was opened: open it again");
    }

    // One pointer per thread, so an operation on one thread does not put off the checks of reads
    // made on another.
    thread_local const NpzArchive* NpzArchive::operating_ = nullptr;

    // Remembers the operation that was running, so that the destructor can restore it, and the
    // read count at the start. With an operation on B nested in one on A, reads of A made during
    // the inner one check the stamp at once, because operating_ then points to B.
    NpzArchive::Operation::Operation(const NpzArchive& archive)
    : archive_(archive), outer_(operating_), reads_(archive.calls_.load(std::memory_order_relaxed)) {
        operating_ = &archive;
    }

    NpzArchive::Operation::~Operation() { operating_ = outer_; }

    // The count is shared by the threads using the archive, so another thread's read may cause one
    // look more than needed, but this operation's own reads cannot go unnoticed.
    void NpzArchive::Operation::done() const {
        if (archive_.calls_.load(std::memory_order_relaxed) != reads_)
            archive_.requireUnchanged();
    }

    void NpzArchive::read(std::int64_t offset, void* buffer, std::size_t bytes, const char* message) const {
        // in pieces, Ctrl-C looked for between them: a directory of a million entries is tens of megabytes, and
        // no signal interrupts one read
        auto* p = static_cast<char*>(buffer);
        std::size_t from = 0;
        // A request of 2.5 MiB becomes reads of 1, 1 and 0.5 MiB, with a look for Ctrl-C before
        // the second and the third. A request for zero bytes passes through the body once.
        do {
            if (from > 0)
                Interruption::check();
            const std::size_t n = std::min(bytes - from, readBytes);
            if (readSome(offset + std::int64_t(from), p + from, n) != n)
                throw std::runtime_error(message);
            from += n;
        } while (from < bytes);
    }

    void NpzArchive::readDirectory() {
        // the end record, after a comment of up to 65535 bytes
        if (size_ < std::int64_t(endRecordBytes))
            fail("failed fread: end of central directory not found");
        // At most 22 + 65,535 = 65,557 bytes from the end of the file, which covers the end record
        // with the longest comment it can have.
        const std::size_t tailBytes = std::size_t(std::min<std::int64_t>(size_, endRecordBytes + 0xFFFF));
        std::vector<unsigned char> tail(tailBytes);
        const std::int64_t tailStart = size_ - std::int64_t(tailBytes);
        read(tailStart, tail.data(), tailBytes, "npz_load: failed fread");
        std::size_t at = tailBytes - endRecordBytes;
        // Searches backwards from the last place where the record could start. The signature alone
        // is not enough, as a comment may contain the same bytes: the stated comment length must
        // also reach exactly to the end of the file.
        while (!(signature(&tail[at], 5, 6) && at + endRecordBytes + little<std::uint16_t>(&tail[at + 20]) == tailBytes)) {
            if (at == 0)
                fail("failed fread: end of central directory not found");
            --at;
        }
        const unsigned char* end = &tail[at];
        const std::int64_t endOffset = tailStart + std::int64_t(at);
        // This disk's number and that of the disk where the directory starts must be zero, and the
        // records on this disk must be as many as the total.
        if (little<std::uint16_t>(end + 4) != 0 || little<std::uint16_t>(end + 6) != 0
            || little<std::uint16_t>(end + 8) != little<std::uint16_t>(end + 10))
            fail("archives spanning several disks are not supported");
        std::uint64_t count = little<std::uint16_t>(end + 10);
        std::uint64_t directorySize = little<std::uint32_t>(end + 12);
        std::uint64_t directoryOffset = little<std::uint32_t>(end + 16);
        // Where the directory has to end: at the end record, or at the zip64 end record if there
        // is one.
        std::int64_t directoryEnd = endOffset;

        unsigned char locator[locatorBytes];
        // A zip64 locator stands directly before the end record. Without room for one, or without
        // its signature, the archive is read as a plain zip.
        if (endOffset >= std::int64_t(locatorBytes)) {
            read(endOffset - std::int64_t(locatorBytes), locator, locatorBytes, "npz_load: failed fread");
            if (signature(locator, 6, 7)) {
                const std::uint64_t where = little<std::uint64_t>(locator + 8);
                if (where > std::uint64_t(endOffset) - locatorBytes - zip64EndBytes)
                    fail("zip64 end record out of place");
                unsigned char record[zip64EndBytes];
                read(std::int64_t(where), record, zip64EndBytes, "npz_load: failed fread");
                if (!signature(record, 6, 6) || little<std::uint32_t>(record + 16) != 0
                    || little<std::uint32_t>(record + 20) != 0
                    || little<std::uint64_t>(record + 24) != little<std::uint64_t>(record + 32))
                    fail("zip64 end record damaged");
                // A 64-bit value replaces its short field just where that field is saturated. A
                // count of 12 in the end record stands even when a zip64 record is present.
                if (count == 0xFFFF)
                    count = little<std::uint64_t>(record + 32);
                if (directorySize == 0xFFFFFFFFu)
                    directorySize = little<std::uint64_t>(record + 40);
                if (directoryOffset == 0xFFFFFFFFu)
                    directoryOffset = little<std::uint64_t>(record + 48);
                directoryEnd = std::int64_t(where);
            }
        }
        // The directory must fill the space up to directoryEnd exactly: if it ends at 1,000 and
        // starts at 900, its size has to be 100. Subtracting after the first comparison avoids a
        // sum that could overflow. This also bounds the allocation below by the file's size.
        if (directoryOffset > std::uint64_t(directoryEnd) || directorySize != std::uint64_t(directoryEnd) - directoryOffset)
            fail("central directory out of place");
        // A record takes at least 46 bytes, so an impossible count is refused before the loop
        // starts.
        if (count > directorySize / centralBytes)
            fail("central directory holds fewer bytes than its " + std::to_string(count) + " records need");
        directoryOffset_ = std::int64_t(directoryOffset);

        // not zeroed first: tens of megabytes would be written with no look for Ctrl-C; the pieces read fill it
        const std::unique_ptr<unsigned char[]> directory(new unsigned char[directorySize]);
        read(directoryOffset_, directory.get(), directorySize, "npz_load: failed fread");
        std::size_t pos = 0;
        for (std::uint64_t i = 0; i < count; ++i) {
            Interruption::poll(Size(i));
            // pos never passes directorySize, since each record's full length is checked before
            // pos moves on; the unsigned subtraction therefore cannot wrap.
            if (directorySize - pos < centralBytes || !signature(&directory[pos], 1, 2))
                fail("central directory record " + std::to_string(i) + " damaged");
            const unsigned char* r = &directory[pos];
            const std::size_t nameBytes = little<std::uint16_t>(r + 28), extraBytes = little<std::uint16_t>(r + 30),
                              commentBytes = little<std::uint16_t>(r + 32);
            if (directorySize - pos - centralBytes < nameBytes + extraBytes + commentBytes)
                fail("central directory record " + std::to_string(i) + " damaged");
            Entry entry;
            entry.name.assign(reinterpret_cast<const char*>(r + centralBytes), nameBytes);
            // Bit 0 of the flags marks an encrypted entry.
            if (little<std::uint16_t>(r + 8) & 1)
                fail("entry " + shown(entry.name) + " is encrypted");
            entry.method = little<std::uint16_t>(r + 10);
            entry.crc = little<std::uint32_t>(r + 16);
            std::uint64_t offset;
            try {
                Zip64Fields extra(r + centralBytes + nameBytes, extraBytes);
                // Uncompressed size, compressed size, offset: the order of the values in the zip64
                // block. The record's own fields have the two sizes the other way round, at 24 and
                // 20, so these three lines must not be reordered to match it.
                entry.size = extra.take(little<std::uint32_t>(r + 24), 0xFFFFFFFFu);
                entry.compressed = extra.take(little<std::uint32_t>(r + 20), 0xFFFFFFFFu);
                offset = extra.take(little<std::uint32_t>(r + 42), 0xFFFFFFFFu);
            } catch (const std::runtime_error& e) {
                fail("entry " + shown(entry.name) + ": " + e.what());
            }
            // With this bound the offset also fits the signed type it is converted to.
            if (offset > std::uint64_t(directoryOffset_))
                fail("entry " + shown(entry.name) + " lies outside the archive");
            entry.localOffset = std::int64_t(offset);
            // Not known yet: the local header has an extra field of its own, whose length may
            // differ from the one in the central record. checkLocalHeaders() fills this in.
            entry.dataOffset = -1;
            if (!entries_.emplace(entry.name, entry).second)
                fail("entry " + shown(entry.name) + " appears twice");
            pos += centralBytes + nameBytes + extraBytes + commentBytes;
        }
        // Bytes left over after the stated number of records mean that count and size contradict
        // each other.
        if (pos != directorySize)
            fail("central directory holds more than its records");
    }

    void NpzArchive::checkLocalHeaders() {
        std::vector<Entry*> byOffset;
        // Ctrl-C is looked for every 1,024 entries, and sooner where their names are long
        std::size_t unchecked = 0;
        for (auto& named : entries_) {
            // byOffset grows by one per entry, so its size serves as the entry counter here.
            if ((byOffset.size() & 1023) == 0 || unchecked >= readBytes) {
                Interruption::check();
                unchecked = 0;
            }
            Entry& entry = named.second;
            unsigned char header[localBytes];
            if (entry.localOffset + std::int64_t(localBytes) > directoryOffset_)
                fail("entry " + shown(entry.name) + " lies outside the archive");
            read(entry.localOffset, header, localBytes, "npz_load: failed fread");
            const std::size_t nameBytes = little<std::uint16_t>(header + 26),
                              extraBytes = little<std::uint16_t>(header + 28);
            std::string name(nameBytes, '\0');
            // The name's length is compared before the name is read, so the buffer and the read
            // below are no longer than the name already held.
            if (!signature(header, 3, 4) || nameBytes != entry.name.size()
                || entry.localOffset + std::int64_t(localBytes + nameBytes) > directoryOffset_)
                fail("local header of entry " + shown(entry.name) + " damaged");
            read(entry.localOffset + std::int64_t(localBytes), &name[0], nameBytes, "npz_load: failed fread");
            unchecked += localBytes + nameBytes;
            if (name != entry.name || little<std::uint16_t>(header + 8) != entry.method)
                fail("local header of entry " + shown(entry.name) + " disagrees with the central directory");
            entry.dataOffset = entry.localOffset + std::int64_t(localBytes + nameBytes + extraBytes);
            // The min keeps the difference from going negative and turning into a huge unsigned
            // number. With the directory at 1,000 and data at 900, up to 100 compressed bytes
            // pass. Data starting beyond the directory makes the difference 0, and the second
            // condition then refuses even an empty entry.
            if (entry.compressed > std::uint64_t(directoryOffset_ - std::min(entry.dataOffset, directoryOffset_))
                || entry.dataOffset > directoryOffset_)
                fail("entry " + shown(entry.name) + " is truncated");
            // Pointers to a map's elements stay valid, and the map is not changed after
            // readDirectory().
            byOffset.push_back(&entry);
        }
        std::sort(byOffset.begin(), byOffset.end(),
                  [](const Entry* a, const Entry* b) { return a->localOffset < b->localOffset; });
        // Once sorted, comparing neighbours is enough. An entry whose data starts at 100 and takes
        // 50 bytes allows the next local header at 150 but not at 149; a gap between entries is
        // accepted.
        for (std::size_t i = 1; i < byOffset.size(); ++i)
            if (byOffset[i - 1]->dataOffset + std::int64_t(byOffset[i - 1]->compressed) > byOffset[i]->localOffset)
                fail("entries " + shown(byOffset[i - 1]->name) + " and " + shown(byOffset[i]->name) + " overlap");
    }

    const NpzArchive::Entry* NpzArchive::find(const std::string& name) const {
        const auto i = entries_.find(name);
        return i == entries_.end() ? nullptr : &i->second;
    }

    // At most one entry can match, because the overlap check leaves at least a local header
    // between two data starts. The search is linear in the number of entries.
    const NpzArchive::Entry* NpzArchive::findAt(std::int64_t dataOffset) const {
        for (const auto& named : entries_)
            if (named.second.dataOffset == dataOffset)
                return &named.second;
        return nullptr;
    }

    void NpzArchive::stream(const Entry& entry, const Sink& sink) const {
        // The checks on method and sizes are made here and not on opening, so an archive with an
        // unsupported entry can still be opened and its other entries read.
        if (entry.method == 0 && entry.size != entry.compressed)
            fail("stored entry " + shown(entry.name) + " has two sizes");
        if (entry.method != 0 && entry.method != 8)
            fail("entry " + shown(entry.name) + " uses compression method " + std::to_string(entry.method)
                 + ", which is not supported");
        // Refuses an impossible size before any inflating is done.
        if (entry.method == 8 && entry.size > cnpy::inflate_bound(entry.compressed))
            fail("entry " + shown(entry.name) + " claims more bytes than its compressed data can hold");
        std::vector<char> buffer(pieceBytes);
        std::uint32_t crc = 0;
        std::uint64_t done = 0;
        const Interruption::WorkPoll poll(pieceBytes);
        Size pieces = 0;
        // The sink gets each piece before the entry's CRC can be checked, so whatever it has built
        // must be dropped if stream() throws.
        const auto hand = [&](std::size_t bytes) {
            poll(pieces++);
            crc = cnpy::crc32_of(crc, buffer.data(), bytes);
            done += bytes;
            sink(buffer.data(), bytes);
        };
        if (entry.method == 0) {
            // An entry of 150,000 bytes arrives as 65,536, 65,536 and 18,928. An empty one makes
            // no read and never calls the sink.
            while (done < entry.size) {
                const std::size_t bytes = std::size_t(std::min<std::uint64_t>(entry.size - done, pieceBytes));
                read(entry.dataOffset + std::int64_t(done), buffer.data(), bytes, "npz_load: failed fread");
                hand(bytes);
            }
        } else {
            Inflater inflater(*this, entry);
            while (done < entry.size) {
                const std::size_t bytes =
                    inflater.next(buffer.data(), std::size_t(std::min<std::uint64_t>(entry.size - done, pieceBytes)));
                // The deflate data ended early; the comparison of done with the size below reports
                // it.
                if (bytes == 0)
                    break;
                hand(bytes);
            }
            // the deflate data must end where the entry's size does, with its last byte
            char beyond;
            // Asking for one more byte makes zlib read on to the end marker, which it may not have
            // reached when the last value came out. finished() is meaningful only after that, so
            // the order of the conditions matters. An empty deflated entry, which skips the loop,
            // has its data consumed here.
            if (done != entry.size || inflater.next(&beyond, 1) != 0 || !inflater.finished())
                fail("entry " + shown(entry.name) + ": inflate: damaged deflate data");
        }
        if (crc != entry.crc)
            fail("entry " + shown(entry.name) + " fails its CRC-32 check");
    }

    std::vector<char> NpzArchive::read(const Entry& entry) const {
        std::vector<char> bytes;
        stream(entry, [&bytes](const char* piece, std::size_t n) { bytes.insert(bytes.end(), piece, piece + n); });
        return bytes;
    }

    void NpzArchive::check(const Entry& entry) const {
        stream(entry, [](const char*, std::size_t) {});
    }

    // Inflates for method 8 alone; for other methods the bytes come as they lie in the file. The
    // result may be shorter than asked for.
    std::vector<char> NpzArchive::head(const Entry& entry, std::size_t bytes) const {
        const bool deflated = entry.method == 8;
        // An entry that is not deflated is limited by its compressed size, which opening has
        // checked against the file; that its two sizes agree is checked in stream() alone.
        std::vector<char> start(std::size_t(std::min<std::uint64_t>(bytes, deflated ? entry.size : entry.compressed)));
        // Shrinks the result to what came out if the deflate data ends early.
        if (deflated)
            start.resize(Inflater(*this, entry).next(start.data(), start.size()));
        else
            read(entry.dataOffset, start.data(), start.size(), "npz_load: failed fread");
        return start;
    }

}
