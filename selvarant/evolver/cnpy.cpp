/*
 * Loads arrays from .npy files and .npz archives, and builds the header bytes needed to write
 * them. Headers are read in two ways: a strict parser of the Python literal fills an NpyHeader,
 * while the array loaders search the text at fixed offsets and turn to the strict parser only for
 * record types. Archives are walked from one local header to the next, so the file position is the
 * state the reading functions share, and each must leave it where the next one starts. The zlib
 * and zip helpers serve the compressed and the very large entries. Failures are thrown as standard
 * exceptions.
 */
#include <selvarant/evolver/cnpy.hpp>
#include <algorithm>
#include <complex>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace cnpy {

    namespace {

        // Being noreturn, it lets a function that owes a result end in a call to it without a
        // return statement.
        [[noreturn]] void bad_header(const std::string& what) {
            throw std::runtime_error("parse_npy_header: " + what);
        }

        /* The dictionary of a ".npy" header is a Python literal: this reads
           the part of that grammar numpy writes (texts, integers, booleans,
           tuples, lists, dictionaries), nothing else, with bounded depth. */
        struct Literal {
            enum Kind { Text, Integer, Boolean, Sequence, Dictionary };
            explicit Literal(Kind kind) : kind(kind) {}
            // The kind decides which members count: text for Text, number for Integer and Boolean
            // (1 for True), items for Sequence and Dictionary. In a dictionary keys[i] names
            // items[i], so the two vectors grow together.
            Kind kind;
            std::string text;
            std::uint64_t number = 0;
            std::vector<Literal> items;
            std::vector<std::string> keys;
        };

        // A recursive descent over one text, with at_ the next unread byte. The text is held by
        // reference and must outlive the parser.
        class LiteralParser {
          public:
            explicit LiteralParser(const std::string& text) : text_(text), at_(0) {}
            Literal parseAll() {
                Literal value = parse(0);
                skipSpace();
                if (at_ != text_.size())
                    bad_header("unexpected text after the dictionary");
                return value;
            }

          private:
            void skipSpace() {
                while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\t'))
                    ++at_;
            }
            // Skips blanks but does not consume the character it returns; callers advance at_
            // themselves. As it throws at the end of the text, a caller may index text_[at_] right
            // after it.
            char peek() {
                skipSpace();
                if (at_ == text_.size())
                    bad_header("dictionary ends early");
                return text_[at_];
            }
            Literal parse(int depth) {
                // The recursion is bounded here, so a long run of opening brackets ends in an
                // error instead of using up the stack.
                if (depth > 8)
                    bad_header("dictionary nested too deeply");
                const char c = peek();
                if (c == '\'' || c == '"')
                    return quoted();
                if (c >= '0' && c <= '9')
                    return integer();
                if (c == '{' || c == '(' || c == '[')
                    return sequence(depth);
                // Only the word's own length is compared; what follows it is judged by the
                // caller's next peek.
                for (const char* word : {"True", "False"})
                    if (text_.compare(at_, std::strlen(word), word) == 0) {
                        at_ += std::strlen(word);
                        Literal value(Literal::Boolean);
                        value.number = word[0] == 'T';
                        return value;
                    }
                bad_header("unexpected character '" + printable(std::string(1, c)) + "'");
            }
            Literal quoted() {
                const char quote = text_[at_++];
                const size_t end = text_.find(quote, at_);
                if (end == std::string::npos)
                    bad_header("unterminated text");
                Literal value(Literal::Text);
                value.text = text_.substr(at_, end - at_);
                // The search above stops at the first matching quote, which an escaped quote would
                // satisfy too early, so a text with a backslash is refused rather than cut short.
                if (value.text.find('\\') != std::string::npos)
                    bad_header("escapes in texts are not supported");
                at_ = end + 1;
                return value;
            }
            Literal integer() {
                Literal value(Literal::Integer);
                while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
                    const std::uint64_t digit = std::uint64_t(text_[at_++] - '0');
                    // Tested before multiplying, as the product would wrap unnoticed. With
                    // 1844674407370955161 read so far, a next digit of 5 gives exactly UINT64_MAX
                    // and passes, while a 6 is refused.
                    if (value.number > (UINT64_MAX - digit) / 10)
                        bad_header("dimension too large");
                    value.number = value.number * 10 + digit;
                }
                return value;
            }
            Literal sequence(int depth) {
                const char open = text_[at_++];
                const char close = open == '{' ? '}' : open == '(' ? ')' : ']';
                Literal value(open == '{' ? Literal::Dictionary : Literal::Sequence);
                // True at first so that the first item needs no comma before it, then true only if
                // a comma followed the last item. Empty brackets and a trailing comma therefore
                // pass, and two items with no comma between them do not.
                bool separated = true;
                while (peek() != close) {
                    if (!separated)
                        bad_header("missing ',' in the dictionary");
                    if (open == '{') {
                        const Literal key = parse(depth + 1);
                        if (key.kind != Literal::Text)
                            bad_header("dictionary keys must be texts");
                        if (peek() != ':')
                            bad_header("missing ':' in the dictionary");
                        // The peek above left at_ on the colon, which is consumed here.
                        ++at_;
                        value.keys.push_back(key.text);
                    }
                    value.items.push_back(parse(depth + 1));
                    separated = peek() == ',';
                    if (separated)
                        ++at_;
                }
                ++at_;
                // (5) is a number in Python, not a tuple
                if (open == '(' && value.items.size() == 1 && !separated)
                    bad_header("a tuple of one item needs its comma");
                return value;
            }

            const std::string& text_;
            size_t at_;
        };

        NpyField type_field(const std::string& name, const Literal& type) {
            if (type.kind != Literal::Text)
                bad_header("unsupported descr");
            const std::string& t = type.text;
            // A descr is a byte order, a kind letter and a decimal size: '<f8' gives '<', 'f' and
            // 8. The length limit leaves at most 10 digits, so the conversion below cannot
            // overflow.
            if (t.size() < 3 || std::string("<>|").find(t[0]) == std::string::npos
                || t.find_first_not_of("0123456789", 2) != std::string::npos || t.size() > 12)
                bad_header("unsupported descr '" + printable(t) + "'");
            return {name, t[0], t[1], size_t(std::stoull(t.substr(2)))};
        }

        // the fields of a descr: one unnamed field for a plain type, the named fields of a record
        std::vector<NpyField> descr_fields(const Literal& descr) {
            if (descr.kind != Literal::Sequence)
                return {type_field("", descr)};
            std::vector<NpyField> fields;
            for (const Literal& field : descr.items) {
                // A field must be a pair of name and type; one with a third item, as numpy writes
                // for a subarray, is refused.
                if (field.kind != Literal::Sequence || field.items.size() != 2 || field.items[0].kind != Literal::Text)
                    bad_header("unsupported record field in descr");
                fields.push_back(type_field(field.items[0].text, field.items[1]));
            }
            if (fields.empty())
                bad_header("a record type needs a field");
            return fields;
        }

        // The result refers into the dictionary, which must stay alive while it is used. A missing
        // key throws, so callers need no null check.
        const Literal& entry(const Literal& dictionary, const std::string& key) {
            for (size_t i = 0; i < dictionary.keys.size(); ++i)
                if (dictionary.keys[i] == key)
                    return dictionary.items[i];
            bad_header("failed to find header keyword: '" + key + "'");
        }

        // descr, fortran_order and shape from a header's dictionary text, parsed as the literal it is
        void read_dictionary(const std::string& text, NpyHeader& header) {
            const Literal dictionary = LiteralParser(text).parseAll();
            // Exactly three keys are allowed and each of the three lookups below must succeed, so
            // neither an extra nor a repeated key gets through.
            if (dictionary.kind != Literal::Dictionary || dictionary.keys.size() != 3)
                bad_header("the header must hold descr, fortran_order and shape alone");

            const Literal& descr = entry(dictionary, "descr");
            header.structured = descr.kind == Literal::Sequence;
            header.fields = descr_fields(descr);

            const Literal& order = entry(dictionary, "fortran_order");
            if (order.kind != Literal::Boolean)
                bad_header("fortran_order must be True or False");
            header.fortran_order = order.number != 0;

            const Literal& shape = entry(dictionary, "shape");
            if (shape.kind != Literal::Sequence)
                bad_header("shape must be a tuple");
            for (const Literal& d : shape.items) {
                if (d.kind != Literal::Integer || d.number > SIZE_MAX)
                    bad_header("shape must hold integers");
                header.shape.push_back(size_t(d.number));
            }
        }

        void read_exactly(FILE* fp, void* buffer, size_t bytes, const char* message) {
            // A count of zero skips the read, since the data pointer of an empty vector may be
            // null.
            if (bytes != 0 && std::fread(buffer, 1, bytes, fp) != bytes)
                throw std::runtime_error(message);
        }

        // a footer record, which must begin with its signature, at offset from whence
        void read_footer_record(FILE* fp,
                                off_t offset,
                                int whence,
                                unsigned char* record,
                                size_t bytes,
                                const char* signature,
                                const char* missing) {
            // A file shorter than a record sought from its end already fails at this seek.
            if (fseeko(fp, offset, whence) != 0)
                throw std::runtime_error("parse_zip_footer: failed fread");
            read_exactly(fp, record, bytes, "parse_zip_footer: failed fread");
            if (std::memcmp(record, signature, 4) != 0)
                throw std::runtime_error(missing);
        }

        // bytes between the current position and the end of the file
        size_t remaining(FILE* fp) {
            // The length is found by seeking to the end, and the old position is then restored so
            // that the caller can go on reading from where it was.
            const long here = std::ftell(fp);
            if (here < 0 || std::fseek(fp, 0, SEEK_END) != 0)
                throw std::runtime_error("npz_load: failed fseek");
            const long end = std::ftell(fp);
            if (end < here || std::fseek(fp, here, SEEK_SET) != 0)
                throw std::runtime_error("npz_load: failed fseek");
            return size_t(end - here);
        }

        // dimensions are read as int: a larger one is out of range
        void require_int_dimensions(const std::vector<size_t>& shape) {
            for (size_t d : shape)
                if (d > size_t(std::numeric_limits<int>::max()))
                    throw std::out_of_range("parse_npy_header: dimension " + std::to_string(d)
                                            + " is out of the range of int");
        }

        // Apart from record types, this relies on the exact spacing numpy writes: values are found
        // at fixed distances from their keywords, not by parsing the dictionary.
        void parse_header_text(const std::string& header,
                               size_t& word_size,
                               std::vector<size_t>& shape,
                               bool& fortran_order) {
            // a record type (the result file's tables), whose descr holds parentheses: read as the literal it is
            if (header.find("'descr': [") != std::string::npos) {
                NpyHeader record;
                read_dictionary(header, record);
                word_size = record.item_size();
                shape = record.shape;
                fortran_order = record.fortran_order;
                require_int_dimensions(shape);
                return;
            }

            const size_t order = header.find("fortran_order");
            if (order == std::string::npos)
                throw std::runtime_error(
                    "parse_npy_header: failed to find header keyword: 'fortran_order'");
            // The value starts 16 characters after the keyword: 13 for the word, then a quote, a
            // colon and a space. The length test keeps compare from throwing on a text that ends
            // early, and anything but True counts as False.
            fortran_order = order + 16 <= header.size() && header.compare(order + 16, 4, "True") == 0;

            // The first pair of parentheses is the shape's, because the descr of a plain type
            // holds none.
            const size_t open = header.find('(');
            const size_t close = header.find(')');
            if (open == std::string::npos || close == std::string::npos || close < open)
                throw std::runtime_error(
                    "parse_npy_header: failed to find header keyword: '(' or ')'");
            shape.clear();
            // Each run of digits is one dimension and everything else separates: (3, 4) gives 3
            // and 4, and () leaves the shape empty, which stands for a single value.
            for (size_t i = open + 1; i < close;) {
                if (header[i] < '0' || header[i] > '9') {
                    ++i;
                    continue;
                }
                size_t j = i;
                while (j < close && header[j] >= '0' && header[j] <= '9')
                    ++j;
                shape.push_back(std::stoull(header.substr(i, j - i)));
                i = j;
            }
            require_int_dimensions(shape);

            const size_t descr = header.find("descr");
            if (descr == std::string::npos)
                throw std::runtime_error("parse_npy_header: failed to find header keyword: 'descr'");
            // From the d of descr it is 11 characters to the size: in descr': '<f8' the 8 stands
            // there, past the byte order and the kind letter. Only digits may come between it and
            // the closing quote.
            const size_t first = descr + 11;
            const size_t last = header.find('\'', first);
            if (first >= header.size() || last == std::string::npos || last == first
                || header.find_first_not_of("0123456789", first) != last)
                throw std::runtime_error("parse_npy_header: invalid descr");
            word_size = std::stoull(header.substr(first, last - first));
        }

        // Gives the bytes an array takes up, or throws if they exceed what is available, without
        // ever forming an overflowing product.
        size_t checked_bytes(const std::vector<size_t>& shape, size_t word_size, size_t available) {
            size_t count = word_size;
            for (size_t d : shape) {
                // Dividing the limit replaces the multiplication that might wrap. With 100 bytes
                // available, words of 8 and a shape of 3 by 5, 8 is within 100 / 3 and makes 24,
                // but 24 exceeds 100 / 5 and is refused. A zero dimension skips the division and
                // makes the total zero.
                if (d != 0 && count > available / d)
                    throw std::runtime_error("load_the_npy_file: failed fread");
                count *= d;
            }
            if (count > available)
                throw std::runtime_error("load_the_npy_file: failed fread");
            return count;
        }

        // The size is what the entry takes up in the archive, uncompressed what it holds once
        // inflated; name lacks the last four characters of the stored one.
        struct LocalHeader {
            std::string name;
            std::uint16_t method;
            std::uint64_t size, uncompressed;
        };

        // false at the central directory
        bool read_local_header(FILE* fp, LocalHeader& entry) {
            unsigned char header[30];
            read_exactly(fp, header, 30, "npz_load: failed fread");
            // Local headers begin with PK, 3, 4, and a central directory record with PK, 1, 2, so
            // these two bytes tell them apart.
            if (header[2] != 0x03 || header[3] != 0x04)
                return false;
            entry.method = little<std::uint16_t>(header + 8);
            entry.size = little<std::uint32_t>(header + 18);
            const std::uint16_t nameLength = little<std::uint16_t>(header + 26);
            const std::uint16_t extraLength = little<std::uint16_t>(header + 28);
            // Name and extra field follow the fixed 30 bytes in this order. Both must be read in
            // full, even if unused, to leave the file at the entry's data.
            std::string name(nameLength, ' ');
            read_exactly(fp, &name[0], nameLength, "npz_load: failed fread");
            // Without this test the subtraction below would wrap for a name shorter than the .npy
            // ending it cuts off.
            if (nameLength < 4)
                throw std::runtime_error("npz_load: invalid entry name " + printable(name));
            entry.name = name.substr(0, nameLength - 4);
            std::vector<unsigned char> extra(extraLength);
            read_exactly(fp, extra.data(), extraLength, "npz_load: failed fread");
            // In the zip64 block the uncompressed size comes first, as field 0, and the compressed
            // one second, as field 1, the reverse of their order in the fixed header.
            entry.size = zip64_size(extra.data(), extra.size(), entry.size, 1);
            entry.uncompressed = zip64_size(extra.data(), extra.size(), little<std::uint32_t>(header + 22), 0);
            if (entry.method != 0 && entry.method != 8)
                throw std::runtime_error("npz_load: entry " + printable(entry.name) + " uses compression method "
                                         + std::to_string(entry.method) + ", which is not supported");
            return true;
        }

        NpyArray load_entry(FILE* fp, const LocalHeader& entry) {
            // A stored entry is a plain .npy image in the archive, so it is read straight from the
            // file, its length given by its own header.
            if (entry.method == 0)
                return load_the_npy_file(fp);
            // The loader below takes 32-bit sizes, so larger ones are refused before the casts
            // could cut them.
            if (entry.size > 0xFFFFFFFFu || entry.uncompressed > 0xFFFFFFFFu)
                throw std::runtime_error("npz_load: compressed entry " + printable(entry.name) + " is too large");
            return load_the_npz_array(fp, std::uint32_t(entry.size), std::uint32_t(entry.uncompressed));
        }

        // a regular file only, opened without blocking: a named pipe is refused, not waited for
        FILE* open_or_fail(const std::string& fname, const std::string& message) {
            const int fd = ::open(fname.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
            struct stat status;
            FILE* fp = nullptr;
            // Once the file is known to be regular, setting the flags to 0 clears O_NONBLOCK
            // again, so that reads behave as usual.
            if (fd >= 0 && ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && ::fcntl(fd, F_SETFL, 0) == 0)
                fp = ::fdopen(fd, "rb");
            if (!fp) {
                // The descriptor belongs to the stream only once fdopen has succeeded; until then
                // it has to be closed here.
                if (fd >= 0)
                    ::close(fd);
                throw std::runtime_error(message);
            }
            return fp;
        }

        // Closes the file on every way out, exceptions included. The pointer must not be null,
        // which open_or_fail guarantees by throwing.
        struct FileCloser {
            FILE* fp;
            ~FileCloser() { std::fclose(fp); }
        };

    }

    // Returns the 64-bit size from an entry's extra field where the 32-bit one is saturated at
    // 0xFFFFFFFF, and otherwise the size it was given. A block too short to hold the wanted field
    // is passed over.
    std::uint64_t zip64_size(const unsigned char* extra,
                             size_t extraBytes,
                             std::uint64_t size,
                             size_t field) {
        // Fields are 8 bytes each and in sequence, so field 1 needs a block of at least 16 bytes.
        const size_t need = 8 * (field + 1);
        for (size_t i = 0; i + 4 <= extraBytes;) {
            const std::uint16_t id = little<std::uint16_t>(extra + i);
            const std::uint16_t length = little<std::uint16_t>(extra + i + 2);
            if (id == 0x0001 && size == 0xFFFFFFFFu && length >= need && i + 4 + need <= extraBytes)
                size = little<std::uint64_t>(extra + i + 4 + 8 * field);
            // Each block has a 4-byte head, its id and its length, and the length does not count
            // that head.
            i += 4 + size_t(length);
        }
        return size;
    }

    namespace {
        // a header cut short reads as a short read, as the header line reader says it
        const char* const cut = "parse_npy_header: failed fread";
    }

    // Returns the offset at which the array's data begin: magic, version, length field and text
    // together. It may lie beyond the bytes available, so the caller has to compare the two.
    size_t npy_header_bytes(const unsigned char* bytes, size_t available) {
        if (available < 11)
            throw std::runtime_error(cut);
        if (std::memcmp(bytes, "\x93NUMPY", 6) != 0)
            bad_header("not a .npy header");
        // Version 1 keeps the text's length in 2 bytes, which makes a prefix of 10; a length of
        // 118 puts the data at 128. Versions 2 and 3 use 4 bytes and a prefix of 12.
        if (bytes[6] == 1 && bytes[7] == 0)
            return 10 + size_t(little<std::uint16_t>(bytes + 8));
        if ((bytes[6] == 2 || bytes[6] == 3) && bytes[7] == 0) {
            if (available < 12)
                throw std::runtime_error(cut);
            return 12 + size_t(little<std::uint32_t>(bytes + 8));
        }
        bad_header("unsupported version " + std::to_string(bytes[6]) + "." + std::to_string(bytes[7]));
    }

    NpyHeader parse_npy_header_full(const unsigned char* bytes, size_t available) {
        NpyHeader header;
        header.header_bytes = npy_header_bytes(bytes, available);
        if (header.header_bytes > available)
            throw std::runtime_error(cut);
        // The version was checked by npy_header_bytes, so anything but 1 here has the longer
        // prefix.
        const size_t start = bytes[6] == 1 ? 10 : 12;
        const std::string text(reinterpret_cast<const char*>(bytes) + start, header.header_bytes - start);
        if (text.empty() || text.back() != '\n')
            bad_header("header does not end with a line feed");
        read_dictionary(text, header);
        // a shape or a record too large to count is refused here, where the caller names the entry
        static_cast<void>(header.count());
        static_cast<void>(header.item_size());
        return header;
    }

    // The bytes of one element: a plain type has a single field, a record the sum of its fields
    // with no padding between them.
    size_t NpyHeader::item_size() const {
        size_t bytes = 0;
        for (const NpyField& field : fields)
            if (__builtin_add_overflow(bytes, field.size, &bytes))
                bad_header("item size too large");
        return bytes;
    }

    // An empty shape counts one value. A product that overflows is refused even if a later
    // dimension is zero, since the dimensions are multiplied in order.
    size_t NpyHeader::count() const {
        size_t n = 1;
        for (size_t d : shape)
            if (__builtin_mul_overflow(n, d, &n))
                bad_header("shape too large");
        return n;
    }

    namespace {

        // the bytes of the well-formed UTF-8 sequence of two bytes or more at p, 0 where there is none
        size_t utf8_sequence(const unsigned char* p, size_t left) {
            const unsigned c = p[0];
            // The first byte gives the length. C0 and C1 are left out because they could only
            // begin overlong forms, and F5 upwards because those would lie above U+10FFFF.
            const size_t n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
            if (n == 0 || left < n)
                return 0;
            // The mask keeps the first byte's payload, 5, 4 or 3 bits for lengths of 2, 3 or 4,
            // and each later byte adds 6. For C3 A9 this gives 3 * 64 + 0x29 = 0xE9.
            std::uint32_t code = c & (0x7F >> n);
            for (size_t i = 1; i < n; ++i) {
                if ((p[i] & 0xC0) != 0x80)
                    return 0;
                code = (code << 6) | (p[i] & 0x3F);
            }
            // The smallest code that needs each length, indexed by that length: E0 80 80 decodes
            // to 0, below 0x800, and is refused as overlong. Surrogates are refused as well.
            const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
            if (code < least[n] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
                return 0;
            return n;
        }

    }

    // Makes bytes taken from a file fit for a message: ASCII that can be printed and well-formed
    // longer UTF-8 sequences stay, and other bytes become hex escapes, a line feed turning into
    // \x0a.
    std::string printable(const std::string& bytes) {
        static const char digits[] = "0123456789abcdef";
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
        std::string text;
        for (size_t i = 0; i < bytes.size();) {
            if (const size_t n = utf8_sequence(p + i, bytes.size() - i)) {
                text.append(bytes, i, n);
                i += n;
                continue;
            }
            const unsigned char c = p[i++];
            // The backslash is doubled so that one in the input cannot be mistaken for the start
            // of an escape.
            if (c == '\\')
                text += "\\\\";
            else if (c >= 0x20 && c < 0x7F)
                text += char(c);
            else
                text += {'\\', 'x', digits[c >> 4], digits[c & 15]};
        }
        return text;
    }

    // Continues a running checksum, so data may be fed in pieces by passing the last result back
    // in; zlib's CRC-32 starts from 0. The chunks keep each length within zlib's uInt.
    std::uint32_t crc32_of(std::uint32_t crc, const char* data, size_t bytes) {
        const auto* p = reinterpret_cast<const Bytef*>(data);
        while (bytes > 0) {
            const auto chunk = uInt(std::min<size_t>(bytes, 1u << 30));
            crc = std::uint32_t(crc32(crc, p, chunk));
            p += chunk;
            bytes -= chunk;
        }
        return crc;
    }

    // Saturates at UINT64_MAX instead of wrapping. Ten input bytes give 10 * 1032 + 1024 = 11344.
    std::uint64_t inflate_bound(std::uint64_t inBytes) {
        // a deflate block expands at most 1032 times (258 bytes from 2 bits)
        return inBytes > (UINT64_MAX - 1024) / 1032 ? UINT64_MAX : inBytes * 1032 + 1024;
    }

    // Inflates a complete deflate stream whose output size is known beforehand; input left over or
    // output of another length counts as damage.
    std::vector<char> inflate_raw(const unsigned char* in, size_t inBytes, size_t outBytes) {
        // Tested before the buffer is allocated, so an impossible stated size costs no memory.
        if (outBytes > inflate_bound(inBytes))
            throw std::runtime_error("inflate: " + std::to_string(inBytes) + " bytes cannot inflate to "
                                     + std::to_string(outBytes));
        std::vector<char> out(outBytes);
        z_stream stream;
        std::memset(&stream, 0, sizeof(stream));
        // Negative window bits select raw deflate, with no zlib header or checksum around it,
        // which is how zip entries are stored.
        if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
            throw std::runtime_error("inflate: unable to start");
        stream.next_in = const_cast<Bytef*>(in);
        stream.next_out = reinterpret_cast<Bytef*>(out.data());
        size_t inLeft = inBytes, outLeft = outBytes;
        int status = Z_OK;
        while (status == Z_OK) {
            // zlib counts in uInt, so both sides are offered in chunks of at most 1 GiB. The
            // pointers advance inside the stream, and what zlib leaves of each chunk is used to
            // bring the totals up to date.
            const uInt inChunk = uInt(std::min<size_t>(inLeft, 1u << 30));
            const uInt outChunk = uInt(std::min<size_t>(outLeft, 1u << 30));
            stream.avail_in = inChunk;
            stream.avail_out = outChunk;
            status = inflate(&stream, Z_NO_FLUSH);
            inLeft -= inChunk - stream.avail_in;
            outLeft -= outChunk - stream.avail_out;
            if (status == Z_BUF_ERROR && (inLeft == 0 || outLeft == 0))
                break;
        }
        inflateEnd(&stream);
        // The stream must have ended by its own marker with both totals used up exactly.
        if (status != Z_STREAM_END || inLeft != 0 || outLeft != 0)
            throw std::runtime_error("inflate: damaged deflate data");
        return out;
    }

    NpyArray::NpyArray(const std::vector<size_t>& shape, size_t word_size, bool fortran_order)
    : shape(shape), word_size(word_size), fortran_order(fortran_order), num_vals(1) {
        // An empty shape leaves num_vals at 1, a scalar. The buffer below starts out zeroed and is
        // shared by copies of the array.
        for (size_t d : shape)
            num_vals *= d;
        data = std::make_shared<std::vector<char>>(num_vals * word_size);
    }

    // Gives the kind letter numpy uses in a descr; the width is not part of it. Plain char counts
    // as a signed integer, and a type not tested here gives '?'.
    char map_type(const std::type_info& t) {
        if (t == typeid(float) || t == typeid(double) || t == typeid(long double))
            return 'f';
        if (t == typeid(int) || t == typeid(char) || t == typeid(short) || t == typeid(long)
            || t == typeid(long long))
            return 'i';
        if (t == typeid(unsigned char) || t == typeid(unsigned short) || t == typeid(unsigned long)
            || t == typeid(unsigned long long) || t == typeid(unsigned int))
            return 'u';
        if (t == typeid(bool))
            return 'b';
        if (t == typeid(std::complex<float>) || t == typeid(std::complex<double>)
            || t == typeid(std::complex<long double>))
            return 'c';
        return '?';
    }

    std::vector<char>& operator+=(std::vector<char>& lhs, const std::string& rhs) {
        lhs.insert(lhs.end(), rhs.begin(), rhs.end());
        return lhs;
    }

    // Stops at the first zero byte, so binary data must come as a std::string, whose overload
    // keeps such bytes.
    std::vector<char>& operator+=(std::vector<char>& lhs, const char* rhs) {
        lhs.insert(lhs.end(), rhs, rhs + std::strlen(rhs));
        return lhs;
    }

    // Shifting instead of copying memory makes the order independent of the host: a 16-bit 0x0102
    // is appended as 02, then 01.
    template <class T>
    std::vector<char>& append_little(std::vector<char>& lhs, T rhs) {
        for (size_t i = 0; i < sizeof(T); ++i)
            lhs.push_back(char((rhs >> (8 * i)) & 0xFF));
        return lhs;
    }

    std::vector<char>& operator+=(std::vector<char>& lhs, std::uint16_t rhs) {
        return append_little(lhs, rhs);
    }

    std::vector<char>& operator+=(std::vector<char>& lhs, std::uint32_t rhs) {
        return append_little(lhs, rhs);
    }

    std::vector<char>& operator+=(std::vector<char>& lhs, std::uint64_t rhs) {
        return append_little(lhs, rhs);
    }

    // Builds a complete version 1.0 header. The descr goes in as it stands and must bring its own
    // quotes or brackets and its trailing comma, since none is added after it.
    std::vector<char> create_npy_header_with_descr(const std::string& descr,
                                                   const std::vector<size_t>& shape) {
        if (shape.empty())
            throw std::runtime_error("create_npy_header: shape must have a dimension");
        std::string dict = "{'descr': " + descr + " 'fortran_order': False, 'shape': (";
        dict += std::to_string(shape[0]);
        for (size_t i = 1; i < shape.size(); ++i)
            dict += ", " + std::to_string(shape[i]);
        // Python needs the comma to read a shape of one dimension as a tuple.
        if (shape.size() == 1)
            dict += ",";
        dict += "), }";
        // Pads prefix and text to a multiple of 16, always by at least one character, which then
        // becomes the closing line feed. A text of 55 makes 65 with the prefix, so 15 spaces bring
        // the total to 80.
        dict.append(16 - (10 + dict.size()) % 16, ' ');
        dict.back() = '\n';
        // Version 1.0 has only 16 bits for the length.
        if (dict.size() > 0xFFFF)
            throw std::runtime_error("create_npy_header: header too long");

        std::vector<char> header;
        header.push_back(char(0x93));
        header += "NUMPY";
        header.push_back(1);
        header.push_back(0);
        // The cast picks the overload that writes two bytes, the width of the length field.
        header += std::uint16_t(dict.size());
        header += dict;
        return header;
    }

    void parse_zip_footer(FILE* fp,
                          std::uint16_t& nrecs,
                          size_t& global_header_size,
                          size_t& global_header_offset) {
        unsigned char footer[22];
        // The end record is expected in the file's last 22 bytes, so an archive with a trailing
        // comment is reported as having none.
        read_footer_record(fp, -22, SEEK_END, footer, 22, "PK\x05\x06",
                           "parse_zip_footer: end of central directory not found");
        nrecs = little<std::uint16_t>(footer + 10);
        global_header_size = little<std::uint32_t>(footer + 12);
        global_header_offset = little<std::uint32_t>(footer + 16);
        // A saturated value in any of the three means that the real ones are in the zip64 record.
        if (nrecs != 0xFFFF && global_header_size != 0xFFFFFFFFu && global_header_offset != 0xFFFFFFFFu)
            return;

        unsigned char locator[20];
        unsigned char record[56];
        // The 20-byte locator stands directly before the 22-byte end record, hence 42 from the
        // end; it holds the offset of the zip64 record.
        read_footer_record(fp, -42, SEEK_END, locator, 20, "PK\x06\x07",
                           "parse_zip_footer: zip64 locator not found");
        const std::uint64_t where = little<std::uint64_t>(locator + 8);
        // The offset is unsigned in the file but off_t is signed, so a larger value would turn
        // negative in the cast.
        if (where > std::uint64_t(0x7FFFFFFFFFFFFFFF))
            throw std::runtime_error("parse_zip_footer: failed fread");
        read_footer_record(fp, off_t(where), SEEK_SET, record, 56, "PK\x06\x06",
                           "parse_zip_footer: zip64 end record not found");
        const std::uint64_t total = little<std::uint64_t>(record + 32);
        // The count's type has 16 bits: totals above 0xFFFF come back as 0xFFFF, so that value
        // means at least so many.
        nrecs = total > 0xFFFF ? 0xFFFF : std::uint16_t(total);
        global_header_size = little<std::uint64_t>(record + 40);
        global_header_offset = little<std::uint64_t>(record + 48);
    }

    // Returns the header text with its line feed and leaves the file at the first byte of data.
    // The end is found by the line feed, not by the stated length.
    std::string read_npy_header_line(FILE* fp) {
        char start[11];
        // Ten bytes of magic, version and length, then the first character of the text.
        read_exactly(fp, start, 11, "parse_npy_header: failed fread");
        std::string header(1, start[10]);
        for (;;) {
            if (header.back() == '\n')
                break;
            // Without this limit a file lacking a line feed would be read into memory whole.
            if (header.size() >= maxHeaderLine)
                throw std::runtime_error("parse_npy_header: header line too long");
            const int c = std::fgetc(fp);
            if (c == EOF)
                throw std::runtime_error("parse_npy_header: failed fread");
            header.push_back(char(c));
        }
        return header;
    }

    void parse_npy_header(FILE* fp, size_t& word_size, std::vector<size_t>& shape, bool& fortran_order) {
        parse_header_text(read_npy_header_line(fp), word_size, shape, fortran_order);
    }

    void parse_npy_header(const unsigned char* buffer,
                          size_t buffer_size,
                          size_t& word_size,
                          std::vector<size_t>& shape,
                          bool& fortran_order) {
        // The length field takes up bytes 8 and 9, so ten bytes must be there before it is read.
        if (buffer_size < 10)
            throw std::runtime_error("parse_npy_header: failed fread");
        const size_t length = little<std::uint16_t>(buffer + 8);
        if (10 + length > buffer_size)
            throw std::runtime_error("parse_npy_header: failed fread");
        parse_header_text(std::string(reinterpret_cast<const char*>(buffer) + 10, length),
                          word_size, shape, fortran_order);
    }

    // The buffer must hold the whole header, because the size passed on is the one the header
    // itself states.
    void parse_npy_header(const unsigned char* buffer,
                          size_t& word_size,
                          std::vector<size_t>& shape,
                          bool& fortran_order) {
        parse_npy_header(buffer, 10 + size_t(little<std::uint16_t>(buffer + 8)), word_size, shape, fortran_order);
    }

    NpyArray load_the_npy_file(FILE* fp) {
        size_t word_size;
        std::vector<size_t> shape;
        bool fortran_order;
        parse_npy_header(fp, word_size, shape, fortran_order);
        // Called for its check alone, before the array is allocated: a header claiming more data
        // than the rest of the file holds fails here without taking the memory.
        checked_bytes(shape, word_size, remaining(fp));
        NpyArray array(shape, word_size, fortran_order);
        read_exactly(fp, array.data->data(), array.num_bytes(), "load_the_npy_file: failed fread");
        return array;
    }

    // Takes a compressed entry from the current position, inflates it whole and then reads it as a
    // .npy image in memory; the file is left just past the entry.
    NpyArray load_the_npz_array(FILE* fp, std::uint32_t compressed_bytes, std::uint32_t uncompressed_bytes) {
        // Compared with the rest of the file before the buffer is allocated, so an overstated size
        // is refused cheaply.
        if (compressed_bytes > remaining(fp))
            throw std::runtime_error("load_the_npy_file: failed fread");
        std::vector<unsigned char> compressed(compressed_bytes);
        read_exactly(fp, compressed.data(), compressed.size(), "load_the_npy_file: failed fread");
        const std::vector<char> image = inflate_raw(compressed.data(), compressed.size(), uncompressed_bytes);
        const auto* bytes = reinterpret_cast<const unsigned char*>(image.data());
        size_t word_size;
        std::vector<size_t> shape;
        bool fortran_order;
        parse_npy_header(bytes, image.size(), word_size, shape, fortran_order);
        NpyArray array(shape, word_size, fortran_order);
        // Header and data must fit into the image together, or the copy from its end would take in
        // header bytes.
        if (checked_bytes(shape, word_size, image.size()) + npy_header_bytes(bytes, image.size()) > image.size())
            throw std::runtime_error("load_the_npy_file: failed fread");
        // The values are taken as the image's last bytes, counted back from its end.
        std::memcpy(array.data->data(), image.data() + image.size() - array.num_bytes(), array.num_bytes());
        return array;
    }

    NpyArray npy_load(const std::string& fname) {
        FileCloser file{open_or_fail(fname, "npy_load: Unable to open file " + fname)};
        return load_the_npy_file(file.fp);
    }

    npz_t npz_load(const std::string& fname) {
        FileCloser file{open_or_fail(fname, "npz_load: Error! Unable to open file " + fname + "!")};
        npz_t arrays;
        LocalHeader entry;
        // Entries come in file order, so of two with the same name the later one is kept. The walk
        // ends at the first record that is not a local header.
        while (read_local_header(file.fp, entry))
            arrays[entry.name] = load_entry(file.fp, entry);
        return arrays;
    }

    // Loads only the named entry and seeks past the others without inflating them; the name is
    // given without its .npy ending. Of two with the same name the first is returned, unlike in
    // the overload above.
    NpyArray npz_load(const std::string& fname, const std::string& varname) {
        FileCloser file{open_or_fail(fname, "npz_load: Unable to open file " + fname)};
        LocalHeader entry;
        while (read_local_header(file.fp, entry)) {
            if (entry.name == varname)
                return load_entry(file.fp, entry);
            // The size is tested before the cast, since one beyond the signed range would seek
            // backwards.
            if (entry.size > std::uint64_t(0x7FFFFFFFFFFFFFFF)
                || fseeko(file.fp, off_t(entry.size), SEEK_CUR) != 0)
                throw std::runtime_error("npz_load: failed fread");
        }
        throw std::runtime_error("npz_load: Variable name " + varname + " not found in " + fname);
    }

}
