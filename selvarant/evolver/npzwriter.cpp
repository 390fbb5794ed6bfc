/*
 * Writes a zip archive of uncompressed .npy entries into a temporary file and renames it onto the
 * target in commit(). For each entry, beginEntry() buffers the local header with a zero CRC, the
 * values follow, and endEntry() puts the finished CRC into that header, in the buffer or in the
 * file. The entry list kept on the way supplies the central directory, which commit() writes last.
 * Bytes reach the file through one buffer, whose flushes also advance the running CRC. Without a
 * successful commit() the destructor removes the temporary file and the target stays as it was.
 */
#include <selvarant/evolver/cnpy.hpp>
#include <selvarant/evolver/npzwriter.hpp>
#include <selvarant/evolver/sgio.hpp>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace QuantLib {

    using cnpy::operator+=;

    namespace {

        // Large enough for any single header: with names limited to 0xFFF0 bytes plus ".npy", a
        // local header takes at most 30 + 65,524 + 20 = 65,574 bytes and a central record 46 +
        // 65,524 + 28 = 65,598.
        const std::size_t minimumBuffer = std::size_t(1) << 17;

        // a path in a message: quoted, so that an empty one shows, its bytes as text
        std::string quoted(const std::string& path) { return "\"" + cnpy::printable(path) + "\""; }

        // A saturated field tells the reader to take the value from the zip64 data, so whoever
        // passes large as true must write the 64-bit value there too.
        std::uint32_t field32(std::uint64_t value, bool large) {
            return large ? 0xFFFFFFFFu : std::uint32_t(value);
        }

        // the fields a local header and a central record share, from flags to extra length
        void entryFields(std::vector<char>& out,
                         std::uint32_t crc,
                         std::uint64_t size,
                         bool bigSize,
                         std::size_t nameBytes,
                         std::size_t extraBytes) {
            // Flags, method, time and date are zero; method 0 means stored, which is why the
            // compressed and the uncompressed size below are the same number.
            out += std::uint16_t(0);
            out += std::uint16_t(0);
            out += std::uint16_t(0);
            out += std::uint16_t(0);
            out += crc;
            out += field32(size, bigSize);
            out += field32(size, bigSize);
            out += std::uint16_t(nameBytes);
            out += std::uint16_t(extraBytes);
        }

    }

    NpzWriter::NpzWriter(std::string path, std::size_t bufferBytes, bool forceZip64)
    : path_(std::move(path)), forceZip64_(forceZip64), fd_(-1),
      buffer_(std::max(bufferBytes, minimumBuffer)), cursor_(buffer_.data()),
      bufferEnd_(buffer_.data() + buffer_.size()), crcFrom_(nullptr), written_(0),
      inEntry_(false), remaining_(0), crc_(0), committed_(false) {
        // what the final rename would refuse is refused before anything is written
        if (path_.empty()) {
            // fail() builds its message from errno, which no system call has set here.
            errno = ENOENT;
            fail("unable to write");
        }
        // a link is written through, as writing in place would: the file it names is replaced
        target_ = sg_io::link_target(path_);
        if (!sg_io::name_fits(target_)) {
            errno = ENAMETOOLONG;
            fail("unable to write");
        }
        struct stat target;
        // If the resolved path is still a link, the rename would replace that link and not the
        // file behind it.
        if (::lstat(target_.c_str(), &target) == 0 && S_ISLNK(target.st_mode)) {
            errno = ELOOP;
            fail("unable to write");
        }
        const bool replacing = existingTarget(target);
        temporary_ = sg_io::temporary_path(target_, "part");
        // O_EXCL makes the open fail if the name exists, so no other file is overwritten. The mode
        // is subject to the umask, hence the explicit fchmod for a file that replaces another.
        fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ < 0)
            fail("unable to write");
        // the file that replaces the target keeps the target's permissions
        if (replacing && ::fchmod(fd_, target.st_mode & 0777) != 0) {
            // discard() closes and unlinks, which may change errno, so the cause is kept for the
            // message. It is called here because the destructor does not run for a constructor
            // that throws.
            const int error = errno;
            discard();
            errno = error;
            fail("unable to keep the permissions of");
        }
    }

    // Returns true with status filled in if a regular, writable file is there, and false if stat
    // fails, which is treated as a new file. It throws where the target must not be replaced. A
    // target that vanishes between stat and the permission test is no reason to refuse.
    bool NpzWriter::existingTarget(struct stat& status) const {
        if (::stat(target_.c_str(), &status) != 0)
            return false;
        // renaming over a pipe, a device or a directory would replace the node itself, not write to it
        if (!S_ISREG(status.st_mode))
            throw std::runtime_error("npz_save: unable to write " + quoted(path_) + " - "
                                     + (target_ == path_ ? std::string("it") : quoted(target_) + ", which it names,")
                                     + " is " + sg_io::file_kind(status.st_mode) + ", not a regular file");
        /* Renaming over a file needs only the directory's permission: the
           target is replaced only where the user could write it in place
           (the kernel's own test for opening it to write, with the
           effective ids, so read-only file systems and ACLs count too). */
        if (::faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0 && errno != ENOENT)
            fail("unable to write");
        return true;
    }

    NpzWriter::~NpzWriter() {
        if (!committed_)
            discard();
    }

    void NpzWriter::discard() {
        if (fd_ >= 0)
            ::close(fd_);
        // Marks the archive closed, so that later writes are refused and the descriptor is not
        // closed twice.
        fd_ = -1;
        ::unlink(temporary_.c_str());
    }

    void NpzWriter::fail(const std::string& what) const {
        // Saved first, since building the message may change errno.
        const int error = errno;
        throw std::runtime_error("npz_save: " + what + " " + quoted(path_) + " - " + std::strerror(error));
    }

    void NpzWriter::overrun(std::size_t bytes) const {
        throw std::runtime_error("npz_save: " + std::to_string(bytes) + " bytes written beyond the "
                                 + std::to_string(remaining_) + " bytes left in the entry");
    }

    void NpzWriter::writeAll(const char* data, std::size_t bytes) {
        if (fd_ < 0)
            throw std::runtime_error("npz_save: archive " + quoted(path_) + " is closed");
        const ssize_t done = sg_io::transfer_fully(bytes, [&](std::size_t from) {
            // One call is given at most 1 GiB. written_ grows with each partial write, so it
            // matches what has reached the file even if a later part fails.
            const ssize_t n = ::write(fd_, data + from, std::min<std::size_t>(bytes - from, 1u << 30));
            if (n > 0)
                written_ += std::uint64_t(n);
            return n;
        });
        if (done != ssize_t(bytes))
            fail("unable to write");
    }

    // pwrite does not move the file position and written_ stays as it is, so sequential writing
    // goes on undisturbed.
    void NpzWriter::writeAt(std::uint64_t offset, const char* data, std::size_t bytes) {
        const ssize_t done = sg_io::transfer_fully(bytes, [&](std::size_t from) {
            return ::pwrite(fd_, data + from, bytes - from, off_t(offset + from));
        });
        if (done != ssize_t(bytes))
            fail("unable to write");
    }

    void NpzWriter::flush() {
        // The CRC has to take in the buffered bytes before the cursor is reset. With 100 bytes of
        // local header and 900 of entry data in the buffer, it covers bytes 100 to 999 while all
        // 1,000 are written. The entry goes on at the buffer's start, so counting resumes there;
        // outside an entry crcFrom_ is null and nothing is counted.
        if (crcFrom_) {
            crc_ = cnpy::crc32_of(crc_, crcFrom_, std::size_t(cursor_ - crcFrom_));
            crcFrom_ = buffer_.data();
        }
        const std::size_t bytes = std::size_t(cursor_ - buffer_.data());
        cursor_ = buffer_.data();
        writeAll(buffer_.data(), bytes);
    }

    // A record goes into the buffer whole, so a flush never splits one; endEntry() relies on this
    // when it patches a header.
    void NpzWriter::put(const std::vector<char>& bytes) {
        if (bytes.size() > std::size_t(bufferEnd_ - cursor_))
            flush();
        if (bytes.size() > buffer_.size())
            throw std::runtime_error("npz_save: record too long");
        std::memcpy(cursor_, bytes.data(), bytes.size());
        cursor_ += bytes.size();
    }

    void NpzWriter::writeSlow(const void* values, std::size_t bytes) {
        flush();
        const char* p = static_cast<const char*>(values);
        // After the flush the buffer is empty. A short block is copied in, and its CRC is left to
        // the next flush() or endEntry(). A block that would fill the buffer goes straight to the
        // file, so its CRC must be taken here.
        if (bytes < buffer_.size()) {
            std::memcpy(cursor_, p, bytes);
            cursor_ += bytes;
        } else {
            crc_ = cnpy::crc32_of(crc_, p, bytes);
            writeAll(p, bytes);
        }
    }

    std::vector<char> NpzWriter::localHeader(const Entry& entry) const {
        const bool zip64 = large(entry.size);
        const std::string name = entry.name + ".npy";
        std::vector<char> header;
        header += "PK";
        header += std::uint16_t(0x0403);
        // Version 4.5 of the format is the one that introduced zip64; 2.0 is enough otherwise.
        header += std::uint16_t(zip64 ? 45 : 20);
        entryFields(header, entry.crc, entry.size, zip64, name.size(), zip64 ? 20 : 0);
        header += name;
        // A local header's zip64 block must hold both sizes, 16 bytes after its 4-byte head, which
        // gives the 20 passed as the extra length above.
        if (zip64) {
            header += std::uint16_t(0x0001);
            header += std::uint16_t(16);
            header += entry.size;
            header += entry.size;
        }
        return header;
    }

    std::vector<char> NpzWriter::centralRecord(const Entry& entry) const {
        const bool bigSize = large(entry.size), bigOffset = large(entry.offset);
        const std::string name = entry.name + ".npy";
        std::vector<char> extra;
        if (bigSize || bigOffset) {
            extra += std::uint16_t(0x0001);
            // Unlike the local header, this block may hold the offset alone: a small entry beyond
            // the 32-bit range gets a block of 4 + 8 = 12 bytes. The sizes must come before the
            // offset.
            extra += std::uint16_t((bigSize ? 16 : 0) + (bigOffset ? 8 : 0));
            if (bigSize) {
                extra += entry.size;
                extra += entry.size;
            }
            if (bigOffset)
                extra += entry.offset;
        }
        const std::uint16_t version = bigSize || bigOffset ? 45 : 20;
        std::vector<char> record;
        record += "PK";
        record += std::uint16_t(0x0201);
        record += version;
        record += version;
        entryFields(record, entry.crc, entry.size, bigSize, name.size(), extra.size());
        // Comment length, disk number, internal and external attributes, none of them used.
        record += std::uint16_t(0);
        record += std::uint16_t(0);
        record += std::uint16_t(0);
        record += std::uint32_t(0);
        record += field32(entry.offset, bigOffset);
        record += name;
        record.insert(record.end(), extra.begin(), extra.end());
        return record;
    }

    void NpzWriter::beginEntry(const std::string& name,
                               const std::vector<char>& npyHeader,
                               std::uint64_t valueBytes) {
        if (committed_ || fd_ < 0)
            throw std::runtime_error("npz_save: archive " + quoted(path_) + " is closed");
        if (inEntry_)
            throw std::runtime_error("npz_save: entry " + entries_.back().name + " is incomplete");
        if (name.size() > 0xFFF0)
            throw std::runtime_error("npz_save: entry name too long");
        // The .npy header is part of the entry's data, so it counts towards the size. The offset
        // is taken before the local header is buffered and so points to that header.
        entries_.push_back({name, 0, npyHeader.size() + valueBytes, offset()});
        const std::vector<char> local = localHeader(entries_.back());
        // Flushing first lets the two headers go into the buffer in one piece where it can hold
        // both.
        if (local.size() + npyHeader.size() > std::size_t(bufferEnd_ - cursor_))
            flush();
        put(local);
        crc_ = 0;
        // Set after the local header is in, because the CRC covers the entry's data alone,
        // starting with the .npy header.
        crcFrom_ = cursor_;
        put(npyHeader);
        inEntry_ = true;
        remaining_ = valueBytes;
    }

    void NpzWriter::endEntry() {
        if (!inEntry_)
            throw std::runtime_error("npz_save: no entry is open");
        if (remaining_ != 0)
            throw std::runtime_error("npz_save: entry " + entries_.back().name + " lacks "
                                     + std::to_string(remaining_) + " bytes");
        // Adds what is still in the buffer; earlier bytes were counted as they were flushed or
        // written directly.
        crc_ = cnpy::crc32_of(crc_, crcFrom_, std::size_t(cursor_ - crcFrom_));
        crcFrom_ = nullptr;
        inEntry_ = false;
        Entry& entry = entries_.back();
        entry.crc = crc_;
        std::vector<char> crc;
        crc += crc_;
        // The CRC follows the 4-byte signature and five 2-byte fields: version, flags, method,
        // time and date.
        const std::uint64_t at = entry.offset + 14;
        // For a header at 1,000 the CRC lies at 1,014. With 800 bytes written it is still in the
        // buffer, at index 214; with 5,000 written it is patched in the file. Headers are flushed
        // whole, so the four bytes are never divided between the two.
        if (at >= written_)
            std::memcpy(buffer_.data() + (at - written_), crc.data(), 4);
        else
            writeAt(at, crc.data(), 4);
    }

    void NpzWriter::add(const std::string& name,
                        const std::vector<char>& npyHeader,
                        const void* values,
                        std::uint64_t valueBytes) {
        beginEntry(name, npyHeader, valueBytes);
        write(values, std::size_t(valueBytes));
        endEntry();
    }

    std::vector<char> NpzWriter::centralDirectory() const {
        std::vector<char> directory;
        for (const Entry& entry : entries_) {
            const std::vector<char> record = centralRecord(entry);
            directory.insert(directory.end(), record.begin(), record.end());
        }
        return directory;
    }

    std::vector<char> NpzWriter::endRecords(std::uint64_t directoryOffset, std::uint64_t directorySize) const {
        const std::uint64_t count = entries_.size();
        // A count of exactly 0xFFFF needs zip64 as well, since that value is the mark for "look in
        // the zip64 record".
        const bool zip64 = large(directoryOffset) || large(directorySize) || count >= 0xFFFF;
        std::vector<char> records;
        if (zip64) {
            const std::uint64_t recordOffset = directoryOffset + directorySize;
            records += "PK";
            records += std::uint16_t(0x0606);
            // The record's length without its signature and this field: 56 - 12 = 44.
            records += std::uint64_t(44);
            records += std::uint16_t(45);
            records += std::uint16_t(45);
            records += std::uint32_t(0);
            records += std::uint32_t(0);
            records += count;
            records += count;
            records += directorySize;
            records += directoryOffset;
            records += "PK";
            records += std::uint16_t(0x0706);
            records += std::uint32_t(0);
            // The zip64 record directly follows the directory, so these records must be written
            // right after it for the locator to be right.
            records += recordOffset;
            records += std::uint32_t(1);
        }
        // 70,000 entries are written as 0xFFFF, while a count of 3 stays 3 even if zip64 is used
        // for another reason.
        const auto count16 = std::uint16_t(std::min<std::uint64_t>(count, 0xFFFF));
        records += "PK";
        records += std::uint16_t(0x0605);
        records += std::uint16_t(0);
        records += std::uint16_t(0);
        records += count16;
        records += count16;
        records += field32(directorySize, zip64);
        records += field32(directoryOffset, zip64);
        records += std::uint16_t(0);
        return records;
    }

    // Holds the final CRC once endEntry() has run; before that the field is zero.
    std::vector<char> NpzWriter::lastLocalHeader() const {
        if (entries_.empty())
            throw std::runtime_error("npz_save: archive " + quoted(path_) + " has no entry");
        return localHeader(entries_.back());
    }

    void NpzWriter::commit() {
        if (inEntry_)
            throw std::runtime_error("npz_save: entry " + entries_.back().name + " is incomplete");
        if (committed_ || fd_ < 0)
            throw std::runtime_error("npz_save: archive " + quoted(path_) + " is closed");
        // record by record: the whole directory may be longer than the buffer
        const std::uint64_t directoryOffset = offset();
        for (const Entry& entry : entries_)
            put(centralRecord(entry));
        // offset() has moved past the directory by now, so the difference is the directory's size.
        put(endRecords(directoryOffset, offset() - directoryOffset));
        flush();

        const int fd = fd_;
        // Cleared before the close, so that discard() does not close the descriptor again if this
        // fails; the destructor then just unlinks the temporary file.
        fd_ = -1;
        // Some file systems report a failed write only on close, so the rename must wait for its
        // result.
        if (::close(fd) != 0)
            fail("unable to close");
        // the target may have changed during the run
        struct stat target;
        existingTarget(target);
        if (std::rename(temporary_.c_str(), target_.c_str()) != 0)
            fail("unable to rename onto");
        // Set after the rename has succeeded; until then the destructor still removes the
        // temporary file.
        committed_ = true;
    }

}
