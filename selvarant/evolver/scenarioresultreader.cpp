/*
 * Opens a scenario result archive, holds its packed records and average tables in memory, and
 * answers reads of the simulated paths by scenario, asset, node, time or date. Opening runs in a
 * fixed order: gen_info first, as its counts decide what the other headers may claim, then the
 * headers, then the values. The "data" entry is either left in the file and addressed by offset,
 * or converted to doubles in memory when its layout does not allow that. Reads check their
 * arguments, turn (scenario, asset, node) into one C-order place and go through readValues, or
 * through acrossScenarios when they cross scenarios. The first crossing read may bring the whole
 * entry into memory under a lock, and later reads then use that copy.
 */
#include <selvarant/evolver/scenarioresultreader.hpp>
#include <selvarant/evolver/cnpy.hpp>
#include <selvarant/utilities/finiteness.hpp>
#include <selvarant/utilities/interruption.hpp>
#include <ql/errors.hpp>
#include <ql/time/daycounters/actualactual.hpp>
#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/join.hpp>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <sstream>
#include <stdexcept>
#include <type_traits>

namespace QuantLib {

    namespace {

        // the longest ".npy" header of an entry
        const std::size_t maxNpyHeader = 1 << 16;
        // the most values a window on a stored "data" entry takes (8 MiB), one scenario's where they are more
        const std::size_t windowValues = std::size_t(1) << 20;

        std::string lower(const std::string& text) { return boost::algorithm::to_lower_copy(text); }

        // Writes the header much as NumPy prints it, for error texts: a one-dimensional float64
        // entry of five values gives "descr '<f8', fortran_order False, shape (5,)". A structured
        // entry lists its fields as ('name', '<i4') pairs in brackets.
        std::string layout(const cnpy::NpyHeader& header) {
            std::ostringstream text;
            text << "descr ";
            if (header.structured)
                text << "[";
            for (Size i = 0; i < header.fields.size(); ++i) {
                const cnpy::NpyField& f = header.fields[i];
                text << (i > 0 ? ", " : "") << (header.structured ? "('" + f.name + "', " : "") << "'"
                     << f.order << f.kind << f.size << "'" << (header.structured ? ")" : "");
            }
            text << (header.structured ? "]" : "") << ", fortran_order " << (header.fortran_order ? "True" : "False")
                 << ", shape (";
            for (Size i = 0; i < header.shape.size(); ++i)
                text << (i > 0 ? ", " : "") << header.shape[i];
            // A single dimension gets the trailing comma of a Python tuple, as in (5,).
            text << (header.shape.size() == 1 ? ",)" : ")");
            // field names and type letters are the file's bytes
            return cnpy::printable(text.str());
        }

        [[noreturn]] void refuseLayout(const std::string& name, const cnpy::NpyHeader& header) {
            QL_FAIL("result file error. entry " << name << " is stored as " << layout(header)
                                                << ", which this reader cannot read exactly");
        }

        // the header at the start of an entry's bytes
        cnpy::NpyHeader parsedHeader(const std::string& name, const std::vector<char>& bytes) {
            // The parser's error does not know which entry it was given, so it is raised again
            // with the entry's name in front.
            try {
                return cnpy::parse_npy_header_full(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
            } catch (const std::runtime_error& e) {
                QL_FAIL("result file error. entry " << name << ": " << e.what());
            }
        }

        // the header of an entry whose bytes (header and values) are given, its size checked
        cnpy::NpyHeader entryHeader(const std::string& name, const std::vector<char>& bytes, std::uint64_t entryBytes) {
            // The bytes given may be just the start of the entry, so the size is checked against
            // entryBytes and not bytes.size().
            const cnpy::NpyHeader header = parsedHeader(name, bytes);
            // Count times item size plus header must equal the entry's size exactly: shape (2, 3)
            // of float64 behind a 128-byte header needs 2 x 3 x 8 + 128 = 176 bytes. The products
            // are taken with overflow checks, as a huge shape could otherwise wrap round to a size
            // that fits.
            std::uint64_t total;
            const bool overflow =
                __builtin_mul_overflow(std::uint64_t(header.count()), std::uint64_t(header.item_size()), &total)
                || __builtin_add_overflow(total, std::uint64_t(header.header_bytes), &total);
            QL_REQUIRE(!overflow && total == entryBytes,
                       "result file error. entry " << name << " holds " << (entryBytes - header.header_bytes)
                                                   << " bytes of values, its header " << layout(header));
            return header;
        }

        // Big-endian items are the ones to turn round, which takes the machine to be
        // little-endian, as the record format is. One-byte items have no order to change.
        bool swapped(const cnpy::NpyField& field) { return field.order == '>' && field.size > 1; }

        void reverse(char* p, std::size_t bytes) { std::reverse(p, p + bytes); }

        // refuses an entry of other than 4- or 8-byte floats of a stated byte order
        void requireFloatLayout(const std::string& name, const cnpy::NpyHeader& header) {
            // An order of '|' states no byte order, so a multi-byte float marked so could not be
            // read with certainty and is refused along with structured entries and other kinds or
            // widths.
            const cnpy::NpyField& f = header.fields.front();
            if (header.structured || f.kind != 'f' || (f.size != 4 && f.size != 8) || f.order == '|')
                refuseLayout(name, header);
        }

        /* The values of a float entry, arriving in file order a piece at a
           time, as doubles. They are held as they arrive, never ahead of
           them: what the header claims is only what the bytes may prove. */
        class FloatValues {
          public:
            FloatValues(const std::string& name, const cnpy::NpyHeader& header)
            : name_(name), field_(header.fields.front()), values_(header.shape, header.fortran_order),
              carried_(0) {
                // After this check the item size is 4 or 8, which is what lets the 8-byte item_
                // buffer and the two branches of place() suffice.
                requireFloatLayout(name, header);
            }

            // Pieces may end in the middle of a value, so the bytes of an unfinished one wait in
            // item_. With 8-byte values and pieces of 5 and 11 bytes, the first call carries 5;
            // the second adds 3 to finish one value and then places another from the remaining 8.
            void add(const char* bytes, std::size_t n) {
                while (n > 0) {
                    const std::size_t piece = std::min(n, field_.size - carried_);
                    std::memcpy(item_ + carried_, bytes, piece);
                    carried_ += piece;
                    bytes += piece;
                    n -= piece;
                    if (carried_ == field_.size) {
                        place();
                        carried_ = 0;
                    }
                }
            }

            //! every value the header gives, read in C order through HeldValues::copy
            HeldValues take() {
                // Both parts are needed: the count finds whole values that are absent, carried_ a
                // last value cut in the middle. The values are moved out, so this is called once,
                // after the last add().
                QL_REQUIRE(values_.size() == values_.count() && carried_ == 0,
                           "result file error. entry " << name_ << " ends inside its values");
                return std::move(values_);
            }

          private:
            void place() {
                // Checked before the value is added, so the values held never outnumber the shape,
                // whatever the stream delivers.
                QL_REQUIRE(values_.size() < values_.count(),
                           "result file error. entry " << name_ << " holds more values than its shape");
                // The bytes must be in the machine's order before they are copied into a
                // floating-point variable below.
                if (swapped(field_))
                    reverse(item_, field_.size);
                if (field_.size == 8) {
                    Real x;
                    std::memcpy(&x, item_, 8);
                    values_.push_back(x);
                } else {
                    // A 4-byte float is read as such and then widened; each float has an exact
                    // double, so no precision is lost.
                    float x;
                    std::memcpy(&x, item_, 4);
                    values_.push_back(x);
                }
            }

            std::string name_;
            cnpy::NpyField field_;
            HeldValues values_;
            // Room for one value of the widest accepted kind, still in the file's byte order until
            // place() turns it.
            char item_[8];
            // Bytes of item_ filled so far; less than the item size whenever add() returns.
            std::size_t carried_;
        };

        // true where the header's fields are those of columns: packed records of T
        template <class T>
        bool recordLayout(const cnpy::NpyHeader& header, const std::vector<col_type>& columns) {
            // The byte order is not compared, so big-endian records match too and are turned round
            // by Records. Equal item size, field count, names, kinds and widths are what make it
            // right to copy a record's bytes straight into a T.
            bool matches = header.structured && header.fields.size() == columns.size() && header.shape.size() == 1
                           && header.item_size() == sizeof(T);
            for (Size i = 0; matches && i < columns.size(); ++i) {
                const cnpy::NpyField& f = header.fields[i];
                // Text fields need no byte order, while a number field marked '|' is refused
                // because its order would be a guess. The first letter of a column's type is its
                // kind.
                matches = f.name == columns[i].name && f.kind == columns[i].type[0]
                          && f.size == Size(columns[i].size) && (f.kind == 'S' || f.order != '|');
            }
            return matches;
        }

        /* The packed records of an entry whose layout is that of T,
           arriving a piece at a time, their fields put in the machine's
           order. They are held as they arrive, each checked first: a
           refusal ends the entry's reading there, so an entry of many
           records holds no more than the bytes really give, and nothing
           past the first wrong record is even inflated. */
        template <class T>
        class Records {
          public:
            //! throws where the record may not follow those before
            typedef std::function<void(const std::vector<T>& before, const T& record)> Check;

            // Without a check, records are taken as they come; the layout must already have passed
            // recordLayout.
            explicit Records(const cnpy::NpyHeader& header, Check check = Check())
            : fields_(header.fields), check_(std::move(check)), carried_(0) {}

            // The same carrying across pieces as in FloatValues, with a whole record as the unit:
            // a 32-byte timegrid_item arriving as 20 and 44 bytes leaves 20 waiting, then
            // completes two records.
            void add(const char* bytes, std::size_t n) {
                while (n > 0) {
                    const std::size_t piece = std::min(n, sizeof(T) - carried_);
                    std::memcpy(item_ + carried_, bytes, piece);
                    carried_ += piece;
                    bytes += piece;
                    n -= piece;
                    if (carried_ == sizeof(T)) {
                        carried_ = 0;
                        place();
                    }
                }
            }

            // Gives up the records by move. A record left incomplete at the end is not reported
            // here; callers compare the header's size and count with the entry before streaming.
            std::vector<T> take() { return std::move(records_); }

          private:
            void place() {
                // Fields are packed, so each starts where the one before ends: a timegrid_item's
                // fields start at bytes 0, 8, 16 and 24. Padding in T would break this walk.
                char* field = item_;
                for (const cnpy::NpyField& f : fields_) {
                    // Text is kept in file order; reversing it would spell it backwards.
                    if (f.kind != 'S' && swapped(f))
                        reverse(field, f.size);
                    field += f.size;
                }
                T record;
                // Copied rather than cast, as item_ is a plain char buffer and need not be aligned
                // for T.
                std::memcpy(&record, item_, sizeof(T));
                // The check sees the records accepted so far and the new one before it is stored;
                // a throw from it leaves the new one out and ends the streaming.
                if (check_)
                    check_(records_, record);
                records_.push_back(record);
            }

            std::vector<cnpy::NpyField> fields_;
            Check check_;
            std::vector<T> records_;
            char item_[sizeof(T)];
            std::size_t carried_;
        };

        // the records of values in the layout of columns; none where the layout is another
        template <class T>
        std::vector<T> recordValues(const cnpy::NpyHeader& header,
                                    const char* values,
                                    const std::vector<col_type>& columns) {
            // An empty result stands for a layout that differs, so the caller must test the size.
            // On a match header.count() records are read from values, and the caller must have
            // made sure that many are there.
            if (!recordLayout<T>(header, columns))
                return {};
            Records<T> records(header);
            records.add(values, header.count() * sizeof(T));
            return records.take();
        }

        std::string entryMissing(const std::string& name) { return "result file error. " + name + " entry missing"; }

        // an entry read whole and CRC-checked, with its parsed header
        struct NpyEntry {
            std::vector<char> bytes;
            cnpy::NpyHeader header;
            // Points into bytes, so it holds for as long as that vector is neither changed nor
            // destroyed.
            const char* values() const { return bytes.data() + header.header_bytes; }
        };

        /* Refuses an entry that claims more bytes than a ".npy" header and
           the count items of itemBytes that gen_info gives it ("held") take. */
        void requireClaim(const NpzArchive::Entry& e,
                          const std::string& name,
                          std::uint64_t count,
                          std::uint64_t itemBytes,
                          const std::string& held) {
            // The bound is count x itemBytes plus 65536 for the header: ten 32-byte nodes allow
            // 320 + 65536 = 65856 bytes. If the sum overflows, the largest 64-bit number takes its
            // place. This runs on the archive's stated size alone, before the entry is opened.
            std::uint64_t bound;
            if (__builtin_mul_overflow(count, itemBytes, &bound)
                || __builtin_add_overflow(bound, std::uint64_t(maxNpyHeader), &bound))
                bound = UINT64_MAX;
            QL_REQUIRE(e.size <= bound, "result file error. entry " << name << " claims " << e.size
                                                                     << " bytes; gen_info gives it " << held
                                                                     << ", at most " << bound << " bytes");
        }

        std::string valuesOf(Size rows, Size columns) {
            return std::to_string(rows) + " x " + std::to_string(columns) + " values";
        }

        // the ".npy" header at the start of an entry, checked against the entry's size; no value is read
        cnpy::NpyHeader headerOf(const NpzArchive& archive, const NpzArchive::Entry& e, const std::string& name) {
            // Twelve bytes cover the magic text, the version and the length field of either width,
            // which is enough to learn how long the whole header is.
            const std::vector<char> start = archive.head(e, 12);
            std::size_t headerBytes = 0;
            try {
                headerBytes = cnpy::npy_header_bytes(reinterpret_cast<const unsigned char*>(start.data()), start.size());
            } catch (const std::runtime_error& ex) {
                QL_FAIL("result file error. entry " << name << ": " << ex.what());
            }
            // The length comes from the file, so it is limited before that many bytes are asked
            // for.
            QL_REQUIRE(headerBytes <= maxNpyHeader, "result file error. entry " << name << " has a header of "
                                                                                 << headerBytes << " bytes");
            // Just the header's bytes are fetched, while e.size lets entryHeader check the size of
            // the values it does not read.
            return entryHeader(name, archive.head(e, headerBytes), e.size);
        }

        // an entry's values, the bytes after its header, handed to sink a piece at a time
        template <class Sink>
        void streamValues(const NpzArchive& archive,
                          const NpzArchive::Entry& e,
                          const cnpy::NpyHeader& header,
                          Sink& sink) {
            // Counts header bytes already passed over, since a header may span pieces. With a
            // 128-byte header and pieces of 100 bytes, the first piece is skipped whole, the
            // second hands on its last 72 bytes and later ones pass untouched. The sink may be
            // given a piece of no bytes.
            std::size_t skipped = 0;
            archive.stream(e, [&](const char* piece, std::size_t n) {
                const std::size_t skip = std::min(n, header.header_bytes - skipped);
                skipped += skip;
                sink.add(piece + skip, n - skip);
            });
        }

        // the header of an entry of records whose number gen_info gives, checked before any is read
        template <class T>
        cnpy::NpyHeader recordsHeader(const NpzArchive& archive,
                                      const NpzArchive::Entry& e,
                                      const std::string& name,
                                      const std::vector<col_type>& columns,
                                      std::int32_t count,
                                      const char* unit) {
            // The count must not be negative, or the cast would make it huge; gen_info's counts
            // are checked before this is called. The claim comes first so that an oversized entry
            // is refused before its header is looked at.
            requireClaim(e, name, std::uint64_t(count), sizeof(T), std::to_string(count) + " " + unit);
            const cnpy::NpyHeader header = headerOf(archive, e, name);
            const bool matches = recordLayout<T>(header, columns);
            // A non-empty entry of another layout is reported by its layout. An empty one falls
            // through to the count message below, which says more about what is wrong with it.
            if (!matches && header.count() != 0)
                refuseLayout(name, header);
            QL_REQUIRE(matches && header.count() == std::size_t(count),
                       "result file error. " << name << " holds " << header.count() << " " << unit << ", gen_info "
                                             << count);
            return header;
        }

        static_assert(std::numeric_limits<Date::serial_type>::max() >= std::numeric_limits<std::int64_t>::max(),
                      "a node date is read whole, as the file stores it");

        // the node's date: its field's 64 bits, as NumPy reads them, refused by QuantLib outside its range
        Date nodeDate(const timegrid_item& item) { return Date(Date::serial_type(item.date)); }

        // refuses node index unless it may follow before (null for the first node)
        void requireNode(const timegrid_item* before, const timegrid_item& item, Size index) {
            // Tested before the comparisons below, since an infinite time would pass as increasing
            // and a NaN would be reported as a wrong order.
            QL_REQUIRE(std::isfinite(item.time),
                       "result file error. timegrid time " << index << " is not finite: " << item.time);
            QL_REQUIRE(item.time >= 0.0, "result file error. timegrid time " << index << " is " << item.time
                                                                             << ": negative times not allowed");
            // The first time must be exactly 0 and each later one strictly greater: 0, 0.5, 0.5 is
            // refused at node 2. Interpolation divides by the distance between neighbours, so
            // equal times must not get in.
            QL_REQUIRE(before ? item.time > before->time : item.time == 0.0,
                       "result file error. timegrid times must start at 0 and increase");
            // Built for its range check alone; the date itself is dropped.
            nodeDate(item); // refused by QuantLib outside its dates
            // Equal dates are allowed, as two nodes may fall within one day although their times
            // differ.
            QL_REQUIRE(!before || item.date >= before->date, "result file error. timegrid dates must not decrease");
        }

        // The number of nodes already accepted is the new node's index, which the messages name.
        void requireNextNode(const std::vector<timegrid_item>& before, const timegrid_item& item) {
            requireNode(before.empty() ? nullptr : &before.back(), item, before.size());
        }

        // the grid of nodes each checked as it arrived
        TimeDateGrid gridOf(const std::vector<timegrid_item>& items) {
            // Needs at least one node for dates.front(); the caller's check of timegrid_num
            // provides it.
            std::vector<Time> times;
            std::vector<Date> dates;
            for (const timegrid_item& item : items) {
                times.push_back(item.time);
                dates.push_back(nodeDate(item));
            }
            TimeGridExt grid(times.begin(), times.end(), dates);
            // The grid must keep one node for each stored time. With fewer, node numbers would no
            // longer match the dates or the last axis of the data.
            QL_REQUIRE(grid.size() == times.size(), "result file error. timegrid times must start at 0 and increase");
            return TimeDateGrid(grid, dates.front());
        }

        // the header of an entry of count rows of nodes values, checked before any value is read
        cnpy::NpyHeader rowsHeader(const NpzArchive& archive,
                                   const NpzArchive::Entry& e,
                                   const std::string& name,
                                   Size count,
                                   Size nodes) {
            // Both counts come from positive 32-bit numbers, so their product stays below 2^62 and
            // cannot overflow; requireClaim checks the further multiplication by eight.
            requireClaim(e, name, std::uint64_t(count) * nodes, sizeof(Real), valuesOf(count, nodes));
            const cnpy::NpyHeader header = headerOf(archive, e, name);
            // A wrong number of nodes is a wrong layout, while a wrong number of rows is reported
            // as a count that disagrees with gen_info.
            if (header.shape.size() != 2 || header.shape[1] != nodes)
                refuseLayout(name, header);
            QL_REQUIRE(header.shape[0] == count,
                       "result file error. " << name << " holds " << header.shape[0] << " rows, gen_info "
                                             << count);
            requireFloatLayout(name, header);
            return header;
        }

        /*! hold(), which holds count values of what: where memory runs out, a
            message naming them and their bytes rather than std::bad_alloc */
        template <class Hold>
        void holding(const std::string& what, std::uint64_t count, const std::string& file, const Hold& hold) {
            // The count serves the message alone and does not limit what hold() takes. Exceptions
            // other than std::bad_alloc pass through unchanged.
            try {
                hold();
            } catch (const std::bad_alloc&) {
                throw std::runtime_error("out of memory holding " + what + ": " + std::to_string(count) + " values, "
                                         + std::to_string(count * sizeof(Real)) + " bytes - " + file);
            }
        }

        // the rows of a table as read; none where there is no table
        std::vector<std::vector<Real>> rowsOf(const HeldValues* values) {
            // An absent optional table gives no rows, which _mean then refuses by its row count.
            if (!values)
                return {};
            const Size nodes = values->shape().back();
            std::vector<std::vector<Real>> rows(values->shape().front(), std::vector<Real>(nodes));
            // Row r starts at place r x nodes in C order: with 3 nodes, row 2 starts at place 6.
            for (Size r = 0; r < rows.size(); ++r)
                values->copy(r * nodes, nodes, rows[r].data());
            return rows;
        }

    }

    long _get_data_start_position(FILE* file) {
        // Reading the header line leaves the file at the first byte of the values, so the position
        // afterwards is the answer.
        cnpy::read_npy_header_line(file);
        return std::ftell(file);
    }

    void ScenarioResultReader::read_singlepath_custom_data(std::vector<std::vector<Real>>& rows, FILE* file) const {
        // The file must stand at the start of a stored entry, that is at its ".npy" header. The
        // offset is looked up in the archive because the FILE itself cannot tell where the entry
        // ends.
        const long start = std::ftell(file);
        const NpzArchive::Entry* entry = archive->findAt(start);
        QL_REQUIRE(entry && entry->method == 0, "result file error. no stored entry starts at offset " << start);
        const long values = _get_data_start_position(file);
        const Size nodes = Size(info.timegrid_num);
        // the line feed lies beyond the entry, in what follows it
        if (std::uint64_t(values - start) > entry->size)
            throw std::runtime_error("parse_npy_header: failed fread");
        // The rows follow from the bytes left after the header: 96 bytes of values with 4 nodes
        // give 96 / (8 x 4) = 3 rows. The division relies on timegrid_num being positive, which
        // opening has checked.
        rows.assign(Size((entry->size - std::uint64_t(values - start)) / (sizeof(Real) * nodes)),
                    std::vector<Real>(nodes, 0.0));
        for (std::vector<Real>& row : rows)
            if (std::fread(row.data(), sizeof(Real), nodes, file) != nodes)
                throw std::runtime_error("npz_load: failed fread");
    }

    // A data_position of -1 means that no offset in the file is in use; readData sets it when the
    // entry can be read in place. heldValues is the most values of "data" that may be kept in
    // memory.
    ScenarioResultReader::ScenarioResultReader(const std::string& filename, std::uint64_t heldValues)
    : info(), timegrid(TimeGridExt(), Date()), file_name(filename), data_position(-1), held_limit(heldValues),
      averages_loaded(false), held(std::make_shared<HeldData>()) {
        open();
    }

    void ScenarioResultReader::open() {
        // Cleared first, so that an opening that fails part way does not leave the path reads
        // enabled.
        averages_loaded = false;
        archive = std::make_shared<const NpzArchive>(file_name);
        readHeaderEntries();
    }

    void ScenarioResultReader::readHeaderEntries() {
        const NpzArchive& file = *archive;
        const NpzArchive::Entry* genInfo = file.find("gen_info.npy");
        if (!genInfo)
            throw std::runtime_error("npz_load: not a scenario result file - " + file_name);
        // gen_info is read whole into memory, so its claim is limited first to a header's 65536
        // bytes plus one 380-byte record.
        QL_REQUIRE(genInfo->size <= maxNpyHeader + sizeof(gen_info),
                   "gen_info is not valid. check version: the entry claims " << genInfo->size << " bytes, a record "
                                                                             << sizeof(gen_info));
        NpyEntry infoEntry;
        infoEntry.bytes = file.read(*genInfo);
        // Parsed without the size check of entryHeader, so that a record of another size is
        // reported as a version mismatch by the next test.
        infoEntry.header = parsedHeader("gen_info", infoEntry.bytes);
        // the record's size is the file's version
        QL_REQUIRE(infoEntry.header.header_bytes + sizeof(gen_info) == genInfo->size,
                   "gen_info is not valid. check version: the entry holds "
                       << genInfo->size - infoEntry.header.header_bytes << " bytes of values, a record "
                       << sizeof(gen_info));
        // one record: the shape, not the entry's size, is what the records are read by
        QL_REQUIRE(infoEntry.header.shape == std::vector<size_t>{1}, "gen_info is not valid. check version");
        // Empty where the column names, kinds or widths differ even though the size agrees; the
        // size test below turns that into the version message.
        const std::vector<gen_info> records = recordValues<gen_info>(infoEntry.header, infoEntry.values(),
                                                                     gen_info_columns());
        QL_REQUIRE(records.size() == 1, "gen_info is not valid. check version");
        info = records.front();
        // Later code leans on these: positive node and asset counts allow dividing by them and
        // taking the first node, and calc_num within asset_num keeps the number of models from
        // going below zero. A run of no scenarios is accepted.
        QL_REQUIRE(info.asset_num > 0 && info.calc_num >= 0 && info.calc_num <= info.asset_num
                       && info.timegrid_num > 0 && info.simul_num >= 0,
                   "result file error. gen_info holds invalid counts");

        const NpzArchive::Entry *grid = file.find("timegrid.npy"), *models = file.find("models.npy"),
                                *data = file.find("data.npy");
        QL_REQUIRE(grid, entryMissing("timegrid"));
        QL_REQUIRE(models, entryMissing("models"));
        QL_REQUIRE(data, entryMissing("data"));

        // every entry's header is checked against gen_info before any entry's values are read
        const Size nodes = info.timegrid_num, assets = info.asset_num, modelNum = assets - Size(info.calc_num);
        // With 5 assets of which 2 are calculated, the tables that cover just the models have 5 -
        // 2 = 3 rows.
        const cnpy::NpyHeader gridHeader = recordsHeader<timegrid_item>(file, *grid, "timegrid",
                                                                        timegrid_item_columns(), info.timegrid_num,
                                                                        "nodes");
        const cnpy::NpyHeader modelsHeader = recordsHeader<model_item>(file, *models, "models", model_item_columns(),
                                                                       info.asset_num, "assets");
        const cnpy::NpyHeader dataHeader = checkedDataHeader(*data);
        // a moment-matched run keeps the models' averages before matching, and matched ones of every asset
        struct Table {
            std::string name;
            Size count;
            // A reference to the reader's own member, so storing here fills averages, mm_averages
            // or analytic_paths.
            std::shared_ptr<const HeldValues>& values;
            // Stays null where the archive has no such entry; the tables are optional at this
            // point.
            const NpzArchive::Entry* entry;
            cnpy::NpyHeader header;
        } tables[] = {{"average_data", info.model_moment_match != 0 ? modelNum : assets, averages, nullptr, {}},
                      {"mm_average_data", assets, mm_averages, nullptr, {}},
                      {"analytic_data", modelNum, analytic_paths, nullptr, {}}};
        // Looks the entry up and, where it is present, checks its header now; its values wait
        // until the required entries have been read.
        for (Table& table : tables)
            if ((table.entry = file.find(table.name + ".npy")))
                table.header = rowsHeader(file, *table.entry, table.name, table.count, nodes);
        // not kept, but their checksums must hold; a model has at most two factors
        const std::pair<std::string, Size> correlations[] = {{"correlation", modelNum},
                                                             {"correlation_chol", 2 * modelNum}};
        for (const auto& correlation : correlations)
            if (const NpzArchive::Entry* e = file.find(correlation.first + ".npy")) {
                // The larger side is at most 2 x (2^31 - 1), so n x n still fits 64 bits. The
                // claim is an upper bound: a smaller matrix is accepted.
                const Size n = correlation.second;
                requireClaim(*e, correlation.first, std::uint64_t(n) * n, sizeof(Real), valuesOf(n, n));
            }

        // the values, held as they arrive: the grid's read no further than a node it refuses
        Records<timegrid_item> gridItems(gridHeader, requireNextNode);
        streamValues(file, *grid, gridHeader, gridItems);
        // Node order, times and dates were checked record by record during streaming, so only the
        // assembly remains.
        timegrid = gridOf(gridItems.take());
        Records<model_item> modelItems(modelsHeader);
        streamValues(file, *models, modelsHeader, modelItems);
        model_items = modelItems.take();
        // Maps the lower-case name to the asset's position. A failed emplace returns the earlier
        // asset, whose index lets the message quote both names as the file spells them: "Abc" at 0
        // and "ABC" at 2 collide on "abc".
        for (Size i = 0; i < model_items.size(); ++i) {
            // the generator's rule: a read by name ignores case, so two names alike but for case are one
            const auto added = locations.emplace(lower(get_text(model_items[i].name)), i);
            QL_REQUIRE(added.second, "result file error. asset names '"
                                         << cnpy::printable(get_text(model_items[added.first->second].name))
                                         << "' and '" << cnpy::printable(get_text(model_items[i].name))
                                         << "' are one name to a reader, which ignores case - " << file_name);
        }
        // After this call "data" is either located in the file or converted into memory; reads of
        // paths need one of the two.
        readData(*data, dataHeader);
        for (Table& table : tables)
            if (table.entry)
                holding(table.name, std::uint64_t(table.count) * nodes, file_name, [&] {
                    // Built inside holding() so that memory running out at this step or while
                    // streaming is reported with the table's name. The member is set after take()
                    // has confirmed that the values are complete.
                    FloatValues values(table.name, table.header);
                    streamValues(file, *table.entry, table.header, values);
                    table.values = std::make_shared<const HeldValues>(values.take());
                });
        // The path reads ask for this flag, so a file without average_data opens but refuses them.
        averages_loaded = averages != nullptr;
        for (const auto& correlation : correlations)
            if (const NpzArchive::Entry* e = file.find(correlation.first + ".npy"))
                file.check(*e);
    }

    cnpy::NpyHeader ScenarioResultReader::checkedDataHeader(const NpzArchive::Entry& e) const {
        const std::string name = "data";
        // Reading in place takes offsets within the stored bytes as offsets within the values,
        // which holds only if both sizes agree.
        QL_REQUIRE(e.method != 0 || e.size == e.compressed, "result file error. stored entry data has two sizes");
        const cnpy::NpyHeader header = headerOf(*archive, e, name);
        const std::vector<size_t> shape = {size_t(info.simul_num), size_t(info.asset_num), size_t(info.timegrid_num)};
        // Checked before fields.front() is used as the one value type and before the shape is
        // compared axis by axis.
        QL_REQUIRE(header.shape.size() == 3 && !header.structured,
                   "result file error. entry data is stored as " << layout(header));
        // Not negative: headerOf has already found the entry's size to be the header plus its
        // values.
        std::int64_t valueBytes = std::int64_t(e.size - header.header_bytes);
        // Starts from the item size and multiplies in the three counts: 8 x 1000 scenarios x 5
        // assets x 61 nodes = 2440000 bytes. Keeping the product within a signed 64-bit number
        // also keeps the file offsets computed later for in-place reads within range.
        std::int64_t counted = std::int64_t(header.fields.front().size);
        const bool overflow = __builtin_mul_overflow(counted, std::int64_t(info.simul_num), &counted)
                              || __builtin_mul_overflow(counted, std::int64_t(info.asset_num), &counted)
                              || __builtin_mul_overflow(counted, std::int64_t(info.timegrid_num), &counted);
        QL_REQUIRE(!overflow && header.shape == shape && counted == valueBytes,
                   "result file error. data holds " << valueBytes << " bytes, gen_info counts "
                                                    << (overflow ? std::string("too many") : std::to_string(counted)));
        // The limit concerns entries that must be converted on opening. One that can be read in
        // place may be of any size, since its values stay in the file.
        if (!readInPlace(e, header)) {
            QL_REQUIRE(header.count() <= held_limit,
                       "result file error. entry data, compressed or not stored as little-endian C-order float64, "
                       "would be converted into memory: "
                           << header.count() << " values, more than the " << held_limit << " a reader holds");
            requireFloatLayout(name, header);
        }
        return header;
    }

    bool ScenarioResultReader::readInPlace(const NpzArchive::Entry& e, const cnpy::NpyHeader& header) {
        // These conditions together mean that the file's bytes are already the array the reads
        // want, so a place times eight is a byte offset. If one fails, as with compression or
        // big-endian values, the entry has to be converted.
        const cnpy::NpyField& f = header.fields.front();
        return e.method == 0 && f.kind == 'f' && f.size == sizeof(Real) && f.order == '<' && !header.fortran_order;
    }

    void ScenarioResultReader::readData(const NpzArchive::Entry& e, const cnpy::NpyHeader& header) {
        if (readInPlace(e, header)) {
            // The offset in the archive file of the value at place 0; readValues adds eight bytes
            // for each place beyond it.
            data_position = e.dataOffset + std::int64_t(header.header_bytes);
            return;
        }
        // The place just past the last scenario is also the number of values in the entry.
        holding("data", index(Size(info.simul_num), 0, 0), file_name, [&] {
            FloatValues converted("data", header);
            streamValues(*archive, e, header, converted);
            held->owned = std::make_unique<const HeldValues>(converted.take());
        });
        // Published after the values are complete, with release order, so a thread that sees the
        // pointer through an acquiring load also sees the values behind it.
        held->values.store(held->owned.get(), std::memory_order_release);
    }

    const HeldValues* ScenarioResultReader::heldAcrossScenarios() const {
        // The usual case after the first crossing read, or for an entry converted on opening: no
        // lock is taken.
        if (const HeldValues* values = heldValues())
            return values;
        const std::size_t count = index(Size(info.simul_num), 0, 0);
        // Null tells acrossScenarios to go through the file in windows instead of holding
        // everything.
        if (count > held_limit)
            return nullptr;
        // One thread reads while others wait here; the test below then shows them that the values
        // have arrived, so the entry is not read twice.
        std::lock_guard<std::mutex> lock(held->reading);
        if (!held->owned) {
            // Kept local until complete. If a read fails or is interrupted, held->owned stays null
            // and a later call starts afresh.
            auto values = std::make_unique<HeldValues>(
                std::vector<std::size_t>{Size(info.simul_num), Size(info.asset_num), Size(info.timegrid_num)}, false);
            // a block a look for Ctrl-C, and the archive's reads look between their megabytes
            const Interruption::WorkPoll poll(HeldValues::blockValues * sizeof(Real));
            Size pieces = 0;
            holding("data", count, file_name, [&] {
                // The number of values already held is the place of the next one, so the pieces
                // follow each other through the entry. Nothing is published yet, which is why
                // readValues goes to the archive here and not to the copy being filled.
                values->append(count, [&](Real* room, std::size_t n) {
                    poll(pieces++);
                    readValues(values->size(), room, n);
                });
            });
            held->owned = std::move(values);
            // The order matters: the owner is set first, then the pointer that readers use without
            // the lock.
            held->values.store(held->owned.get(), std::memory_order_release);
        }
        return held->owned.get();
    }

    namespace {

        // a window of whole scenarios on a stored "data" entry, read by the C-order places of its values
        class Window {
          public:
            // not zeroed: the reads fill what is read, a megabyte between two looks for Ctrl-C
            explicit Window(std::size_t room) : values_(new Real[room]), first_(0) {}
            //! where the values from first are to be read into
            Real* place(std::size_t first) {
                // Remembered so that copy and gather can take places in the whole entry; they
                // subtract it to find the slot in the window.
                first_ = first;
                return values_.get();
            }
            void copy(std::size_t first, std::size_t count, Real* out) const {
                // The places asked for must lie within what was last read in; no range is checked
                // here.
                std::copy_n(values_.get() + (first - first_), count, out);
            }
            void gather(std::size_t first, std::size_t step, std::size_t count, Real* out) const {
                // Picks one value from each of count scenarios: step is the number of values in a
                // scenario, so each stride lands on the same asset and node of the next one.
                const Real* from = values_.get() + (first - first_);
                for (std::size_t i = 0; i < count; ++i, from += step)
                    out[i] = *from;
            }

          private:
            // Owned by the window and reused from block to block, so a long read allocates it
            // once.
            std::unique_ptr<Real[]> values_;
            // The place in the entry of the first value held.
            std::size_t first_;
        };

    }

    template <class Read>
    void ScenarioResultReader::acrossScenarios(const Read& read) const {
        // Calls read(values, first, count) for consecutive blocks of whole scenarios that together
        // cover the run. values is either the held copy or a window, so read may use just what
        // both offer: copy and gather by places in the whole entry. With no scenarios read is not
        // called.
        const Size scenarios = Size(info.simul_num), perScenario = index(1, 0, 0);
        const auto blocks = [&](const auto& values, Size room, const auto& fill) {
            // At least one scenario even where a single one is larger than the room.
            const Size block = std::max<Size>(1, room / perScenario);
            const Interruption::WorkPoll poll(block * perScenario);
            for (Size first = 0, step = 0; first < scenarios; first += block, ++step) {
                poll(step);
                // The last block is cut to the scenarios left: 10 scenarios in blocks of 4 give 4,
                // 4 and 2.
                const Size count = std::min(block, scenarios - first);
                fill(first, count);
                read(values, first, count);
            }
        };
        // a block a huge page of the values held: the addresses a gather crosses stay translated
        if (const HeldValues* values = heldAcrossScenarios())
            return blocks(*values, HeldValues::blockValues, [](Size, Size) {});
        // Within the caller's limit and the window size, but never less than one scenario. With 5
        // assets and 61 nodes a scenario has 305 values, so 1048576 values of room hold 3437 whole
        // scenarios.
        const Size room = std::max<Size>(perScenario, std::min<std::uint64_t>(held_limit, windowValues));
        // Rounded down to whole scenarios, here 3437 x 305 = 1048285 values, which is exactly what
        // the largest block reads.
        Window window(room / perScenario * perScenario);
        // Scenarios lie one after another in the entry, so a block is filled by a single
        // contiguous read.
        blocks(window, room, [&](Size first, Size count) {
            readValues(index(first, 0, 0), window.place(index(first, 0, 0)), count * perScenario);
        });
    }

    void ScenarioResultReader::readValues(std::size_t index, Real* values, std::size_t count) const {
        const HeldValues* held_values = heldValues();
        if (!held_values) {
            // Place times eight bytes from the first value: place 305 lies 2440 bytes after
            // data_position.
            archive->read(data_position + std::int64_t(index * sizeof(Real)), values, count * sizeof(Real),
                          "scenario result file is truncated");
            return;
        }
        // Written as a subtraction because index + count could wrap round; the first test keeps
        // the subtraction from going below zero.
        QL_REQUIRE(index <= held_values->size() && count <= held_values->size() - index,
                   "scenario result file is truncated");
        held_values->copy(index, count, values);
    }

    Real ScenarioResultReader::valueBetween(std::size_t index, Real offset, Real span) const {
        Real y[2];
        // A span of zero marks a time exactly on a node. One value is read, since at the last node
        // the next place belongs to another asset or lies past the end.
        if (span == 0.0) {
            readValues(index, y, 1);
            return y[0];
        }
        // The node is the last axis, so the value at the next node is the next place and both come
        // in one read.
        readValues(index, y, 2);
        // Linear between the two nodes: values 100 and 110, an offset of 0.25 and a span of 0.5
        // give 100 + (0.25 x 10) / 0.5 = 105.
        return y[0] + (offset * (y[1] - y[0])) / span;
    }

    std::vector<std::vector<Real>> ScenarioResultReader::analytic_multiPath() const {
        QL_REQUIRE(analytic_paths, entryMissing("analytic_data"));
        return rowsOf(analytic_paths.get());
    }

    std::vector<std::vector<Real>> ScenarioResultReader::average_multiPath() const {
        // The flag equals the presence of averages, so rowsOf is not given a null table here.
        QL_REQUIRE(averages_loaded, entryMissing("average_data"));
        return rowsOf(averages.get());
    }

    std::vector<std::vector<Real>> ScenarioResultReader::mm_average_multiPath() const {
        QL_REQUIRE(mm_averages, entryMissing("mm_average_data"));
        return rowsOf(mm_averages.get());
    }

    void ScenarioResultReader::requireAverages() const {
        QL_REQUIRE(averages_loaded, "result file error. check libarary version");
    }

    void ScenarioResultReader::requireScenario(Size scenCount) const {
        // Raises std::out_of_range, unlike the file checks, which raise QuantLib errors. A file of
        // no scenarios refuses every index, and the message says so rather than naming -1 as the
        // last.
        if (scenCount >= Size(info.simul_num))
            throw std::out_of_range("scenario " + std::to_string(scenCount) + " is past the file's last scenario ("
                                    + (info.simul_num > 0 ? std::to_string(info.simul_num - 1) : "it holds none")
                                    + ")");
    }

    void ScenarioResultReader::requireAsset(Size assetCount) const {
        if (assetCount >= Size(info.asset_num))
            throw std::out_of_range("asset " + std::to_string(assetCount) + " is past the file's last asset ("
                                    + std::to_string(info.asset_num - 1) + ")");
    }

    void ScenarioResultReader::requireNode(Size t_pos) const {
        if (t_pos >= Size(info.timegrid_num))
            throw std::out_of_range(nodePastGrid(t_pos, timegrid));
    }

    void ScenarioResultReader::requireRoom(Size count, Size rows, Size columns) const {
        // The room must match exactly; a larger one is refused too, as it would mean the caller
        // expects another shape.
        QL_REQUIRE(count == rows * columns,
                   "room for " << count << " values given, the read gives " << rows << " x " << columns);
    }

    std::size_t ScenarioResultReader::index(Size s, Size a, Size t) const {
        // C-order place with the node running fastest. With 5 assets and 61 nodes, scenario 2,
        // asset 3, node 4 is at (2 x 5 + 3) x 61 + 4 = 797. index(1, 0, 0) is therefore the
        // distance between scenarios, and index(simul_num, 0, 0) the number of values.
        return (s * Size(info.asset_num) + a) * Size(info.timegrid_num) + t;
    }

    Matrix ScenarioResultReader::mean() const {
        // In a moment-matched run average_data covers just the models, so the matched table, which
        // has a row for every asset, is used instead.
        return info.model_moment_match != 0 ? _mean(rowsOf(mm_averages.get()), "moment match average data")
                                            : _mean(rowsOf(averages.get()), "average data");
    }

    Matrix ScenarioResultReader::_mean(const std::vector<std::vector<Real>>& rows,
                                       const std::string& label) const {
        // An absent table arrives as no rows and fails here, since asset_num is positive.
        QL_REQUIRE(rows.size() == Size(info.asset_num), label << " fail");
        QL_REQUIRE(!rows.empty(), label << " fail");
        requireAverages();
        Matrix result(info.asset_num, info.timegrid_num);
        for (Size i = 0; i < rows.size(); ++i) {
            // Each row must be as long as the matrix is wide before it is copied into it.
            QL_REQUIRE(rows[i].size() == Size(info.timegrid_num), label << " fail");
            std::copy(rows[i].begin(), rows[i].end(), result.row_begin(i));
        }
        return result;
    }

    std::vector<std::string> ScenarioResultReader::genInfo() const {
        std::vector<std::string> rows;
        // The fields are joined with plain commas and not quoted, so a name or source containing a
        // comma cannot be split back; genInfoFields keeps them apart.
        for (const std::vector<std::string>& fields : genInfoFields())
            rows.push_back(boost::algorithm::join(fields, ","));
        return rows;
    }

    std::vector<std::vector<std::string>> ScenarioResultReader::genInfoFields() const {
        requireAverages();
        std::vector<std::vector<std::string>> rows;
        rows.reserve(model_items.size());
        for (const model_item& item : model_items)
            rows.push_back({std::to_string(item.no), get_text(item.name), get_text(item.model_type),
                            get_text(item.output_type), get_text(item.source)});
        return rows;
    }

    std::vector<std::string> ScenarioResultReader::assetNames() const {
        std::vector<std::string> names;
        for (const model_item& item : model_items)
            names.push_back(get_text(item.name));
        return names;
    }

    int ScenarioResultReader::getAssetCount(const std::string& name) const {
        // Despite its name this returns the asset's position, or -1 for an unknown name. Case is
        // ignored, and since opening refuses names that differ in case alone, at most one asset
        // can match.
        const std::string key = lower(name);
        for (Size i = 0; i < model_items.size(); ++i)
            if (lower(get_text(model_items[i].name)) == key)
                return int(i);
        return -1;
    }

    std::string ScenarioResultReader::getSourceName(const std::string& name) const {
        const int i = getAssetCount(name);
        // An unknown name gives an empty text rather than an error.
        return i < 0 ? std::string() : get_text(model_items[i].source);
    }

    std::vector<Real> ScenarioResultReader::path(Size assetCount, Size scenCount) const {
        requireAsset(assetCount);
        requireScenario(scenCount);
        requireAverages();
        std::vector<Real> values(info.timegrid_num);
        // One asset's nodes within a scenario lie side by side, so the path is a single contiguous
        // read.
        archive->operation([&] { readValues(index(scenCount, assetCount, 0), values.data(), values.size()); });
        return values;
    }

    std::vector<std::vector<Real>> ScenarioResultReader::assetPath(Size assetCount) const {
        const Size nodes = Size(info.timegrid_num);
        // Read into one flat buffer through the overload below and then cut into one vector per
        // scenario.
        std::vector<Real> values(Size(info.simul_num) * nodes);
        assetPath(assetCount, values.data(), values.size());
        std::vector<std::vector<Real>> paths;
        paths.reserve(info.simul_num);
        for (auto path = values.begin(); path != values.end(); path += nodes)
            paths.emplace_back(path, path + nodes);
        return paths;
    }

    void ScenarioResultReader::assetPath(Size assetCount, Real* values, Size count) const {
        requireAsset(assetCount);
        requireAverages();
        const Size nodes = Size(info.timegrid_num);
        // Checked before anything is written to the caller's buffer, which is filled scenario by
        // scenario with the nodes of each side by side.
        requireRoom(count, Size(info.simul_num), nodes);
        archive->operation([&] {
            acrossScenarios([&](const auto& held, Size first, Size scenarios) {
                // s counts over the whole run and not within the block, so each path lands in its
                // own row however the blocks are cut.
                for (Size s = first; s < first + scenarios; ++s)
                    held.copy(index(s, assetCount, 0), nodes, values + s * nodes);
            });
        });
    }

    std::vector<Real> ScenarioResultReader::scenarioBlock(Size scenCount) const {
        requireScenario(scenCount);
        requireAverages();
        std::vector<Real> block(Size(info.asset_num) * Size(info.timegrid_num));
        // The assets of a scenario follow each other, so the block comes back as assets x nodes in
        // one read.
        archive->operation([&] { readValues(index(scenCount, 0, 0), block.data(), block.size()); });
        return block;
    }

    std::vector<Real> ScenarioResultReader::scenarioBlock(Size scenCount, std::fstream& stream) const {
        requireScenario(scenCount);
        requireAverages();
        std::vector<Real> block(Size(info.asset_num) * Size(info.timegrid_num));
        // Values in memory are preferred, and for a converted entry they are the only choice:
        // data_position is then no offset in the file and the stream is not touched.
        if (heldValues()) {
            readValues(index(scenCount, 0, 0), block.data(), block.size());
            return block;
        }
        const auto bytes = std::streamsize(block.size() * sizeof(Real));
        // The caller's stream must be open on the same archive file, in binary mode, as the offset
        // counts bytes from that file's start. Its position is changed.
        stream.seekg(data_position + std::int64_t(index(scenCount, 0, 0) * sizeof(Real)));
        stream.read(reinterpret_cast<char*>(block.data()), bytes);
        // A short read sets the stream's fail state, so a file cut off after opening is reported
        // instead of returning zeros.
        if (!stream || stream.gcount() != bytes)
            throw std::runtime_error("scenario result file is truncated");
        return block;
    }

    std::vector<std::vector<Real>> ScenarioResultReader::rows(const std::vector<Real>& block) const {
        std::vector<std::vector<Real>> paths;
        paths.reserve(info.asset_num);
        // The block holds whole rows of timegrid_num values, so the step ends exactly at the end.
        for (auto row = block.begin(); row != block.end(); row += info.timegrid_num)
            paths.emplace_back(row, row + info.timegrid_num);
        return paths;
    }

    std::vector<boost::shared_array<Real>> ScenarioResultReader::arrays(const std::vector<Real>& block) const {
        std::vector<boost::shared_array<Real>> paths;
        paths.reserve(info.asset_num);
        for (auto row = block.begin(); row != block.end(); row += info.timegrid_num) {
            // Each path gets its own array, released by its shared_array, so it outlives the block
            // and the reader.
            paths.emplace_back(new Real[info.timegrid_num]);
            std::copy(row, row + info.timegrid_num, paths.back().get());
        }
        return paths;
    }

    std::vector<std::vector<Real>> ScenarioResultReader::transposed(const std::vector<Real>& block) const {
        const Size assets = info.asset_num, nodes = info.timegrid_num;
        std::vector<std::vector<Real>> result(nodes, std::vector<Real>(assets));
        // Turns (asset, node) into (node, asset): with 3 nodes, result[1][1] takes block place 1 x
        // 3 + 1 = 4.
        for (Size t = 0; t < nodes; ++t)
            for (Size a = 0; a < assets; ++a)
                result[t][a] = block[a * nodes + t];
        return result;
    }

    std::vector<std::vector<Real>> ScenarioResultReader::multiPath(Size scenCount) const {
        return rows(scenarioBlock(scenCount));
    }

    std::vector<boost::shared_array<Real>> ScenarioResultReader::multiPath_ptr(Size scenCount) const {
        return arrays(scenarioBlock(scenCount));
    }

    std::vector<std::vector<Real>> ScenarioResultReader::multiPath_transpose(Size scenCount) const {
        return transposed(scenarioBlock(scenCount));
    }

    std::vector<std::vector<Real>> ScenarioResultReader::multiPath(Size scenCount, std::fstream& stream) const {
        return rows(scenarioBlock(scenCount, stream));
    }

    std::vector<boost::shared_array<Real>> ScenarioResultReader::multiPath_ptr(Size scenCount,
                                                                               std::fstream& stream) const {
        return arrays(scenarioBlock(scenCount, stream));
    }

    std::vector<std::vector<Real>> ScenarioResultReader::multiPath_transpose(Size scenCount,
                                                                             std::fstream& stream) const {
        return transposed(scenarioBlock(scenCount, stream));
    }

    std::vector<Real> ScenarioResultReader::multiPathTPos(Size scenCount, Size t_pos) const {
        requireScenario(scenCount);
        requireNode(t_pos);
        requireAverages();
        // A zero span asks for the node itself, so the result is one unchanged value per asset.
        return scenarioBetween(scenCount, {t_pos, 0.0, 0.0});
    }

    std::vector<std::vector<Real>> ScenarioResultReader::multiPathAllTPos(Size t_pos) const {
        requireNode(t_pos);
        requireAverages();
        // One row per asset, holding that asset's value at the node in each scenario.
        return allBetween({t_pos, 0.0, 0.0});
    }

    void ScenarioResultReader::multiPathAllTPos(Size t_pos, Real* values, Size count) const {
        multiPathAllTPos(t_pos, 1, values, count);
    }

    void ScenarioResultReader::multiPathAllTPos(Size t_pos, Size nodes, Real* values, Size count) const {
        requireNode(t_pos);
        QL_REQUIRE(nodes > 0, "no nodes asked for");
        // The node was checked just before, so the subtraction cannot go below zero, while t_pos +
        // nodes could wrap round for a huge request. With 61 nodes, 2 nodes from node 60 are
        // refused.
        if (nodes > Size(info.timegrid_num) - t_pos)
            throw std::out_of_range(std::to_string(nodes) + " nodes from node " + std::to_string(t_pos) + ": "
                                    + nodePastGrid(Size(info.timegrid_num), timegrid));
        requireAverages();
        // Rows run by node and then by asset, with the scenarios along each row.
        requireRoom(count, nodes * Size(info.asset_num), Size(info.simul_num));
        allAt(t_pos, nodes, values);
    }

    ScenarioResultReader::Between ScenarioResultReader::checkedTime(Time t) const {
        // Comes first because a NaN would pass the range test below, where both comparisons would
        // be false.
        requireNumber(t, "t");
        if (t < 0.0 || t > maxTime())
            throw std::out_of_range(timeOffGrid(t, timegrid));
        requireAverages();
        // The closest node may lie after t, so it is moved back to the one at or before it. With
        // nodes 0, 0.5 and 1 and t = 0.8, the closest is node 2, moved to node 1, giving an offset
        // of 0.3 and a span of 0.5. Node 0 is at time 0 and t is not negative, so the index does
        // not go below zero.
        Size i = timegrid.closestIndex(t);
        if (timegrid[i] > t)
            --i;
        // An exact hit returns a zero span. This also covers the last node, which has no neighbour
        // to interpolate with.
        if (timegrid[i] == t)
            return {i, 0.0, 0.0};
        return {i, t - timegrid[i], timegrid.dt(i)};
    }

    ScenarioResultReader::Between ScenarioResultReader::checkedDate(const Date& date) const {
        if (date < refDate() || date > maxDate())
            throw std::out_of_range(dateOffGrid(date, timegrid));
        requireAverages();
        const std::vector<Date>& dates = timegrid.dates();
        // Finds the last node on or before the date, and the last of several that share it. With
        // nodes on 1 January and 1 July, 1 March gives node 0. The range check above keeps the
        // search from ending at the first node.
        const Size k = Size(std::upper_bound(dates.begin(), dates.end(), date) - dates.begin()) - 1;
        if (dates[k] == date)
            return {k, 0.0, 0.0};
        // The weights come from year fractions between dates, not from the grid's stored times, so
        // a date and its matching time need not interpolate alike.
        const ActualActual dayCounter(ActualActual::ISDA);
        const Time t = dayCounter.yearFraction(dates.front(), date);
        const Time below = dayCounter.yearFraction(dates.front(), dates[k]);
        // Node k + 1 exists, since the date lies before the last node's; it is also strictly later
        // than node k's, so the span is not zero.
        const Time above = dayCounter.yearFraction(dates.front(), dates[k + 1]);
        return {k, t - below, above - below};
    }

    std::vector<Real> ScenarioResultReader::scenarioBetween(Size scenCount, const Between& where) const {
        std::vector<Real> values(info.asset_num);
        // One small read per asset, as an asset's value at the node lies a whole path away from
        // the next asset's.
        archive->operation([&] {
            for (Size a = 0; a < values.size(); ++a)
                values[a] = valueBetween(index(scenCount, a, where.k), where.offset, where.span);
        });
        return values;
    }

    void ScenarioResultReader::allAt(Size first, Size nodes, Real* values) const {
        // step is the number of values in a scenario, the stride from one scenario's value to the
        // next for the same asset and node.
        const Size assets = Size(info.asset_num), scenarios = Size(info.simul_num), step = index(1, 0, 0);
        // every node of a block of scenarios before the next block: the lines the first node's values are
        // read from are still in the cache for the nodes after it
        archive->operation([&] {
            acrossScenarios([&](const auto& held, Size from, Size count) {
                // The output is ordered by node, asset and scenario: with 2 assets and 100
                // scenarios, the second node of asset 0 for a block starting at scenario 50 goes
                // to (1 x 2 + 0) x 100 + 50 = 250. Each block fills its own stretch of every row.
                for (Size k = 0; k < nodes; ++k)
                    for (Size a = 0; a < assets; ++a)
                        held.gather(index(from, a, first + k), step, count,
                                    values + (k * assets + a) * scenarios + from);
            });
        });
    }

    void ScenarioResultReader::allBetween(const Between& where, Real* values) const {
        // On a node there is nothing to interpolate; reading node k + 1 would be wrong at the last
        // node, and the division below would be by zero.
        if (where.span == 0.0)
            return allAt(where.k, 1, values);
        const Size assets = Size(info.asset_num), scenarios = Size(info.simul_num), step = index(1, 0, 0);
        // Scratch room for the values at the upper node; a block never has more scenarios than the
        // run, so it fits any of them.
        std::vector<Real> above(scenarios);
        archive->operation([&] {
            acrossScenarios([&](const auto& held, Size first, Size count) {
                for (Size a = 0; a < assets; ++a) {
                    // The lower node's values are read straight into the output and then corrected
                    // in place, so one scratch row is enough.
                    Real* y = values + a * scenarios + first;
                    held.gather(index(first, a, where.k), step, count, y);
                    held.gather(index(first, a, where.k + 1), step, count, above.data());
                    // The same expression, in the same order of operations, as valueBetween, so
                    // that a read of one scenario and a read of all of them agree. A change to one
                    // belongs in the other.
                    for (Size i = 0; i < count; ++i)
                        y[i] += (where.offset * (above[i] - y[i])) / where.span;
                }
            });
        });
    }

    std::vector<std::vector<Real>> ScenarioResultReader::allBetween(const Between& where) const {
        const Size scenarios = Size(info.simul_num);
        std::vector<Real> values(Size(info.asset_num) * scenarios);
        allBetween(where, values.data());
        std::vector<std::vector<Real>> rows;
        rows.reserve(info.asset_num);
        // One row per asset. With no scenarios the flat buffer is empty, so the result has no
        // rows.
        for (auto row = values.begin(); row != values.end(); row += scenarios)
            rows.emplace_back(row, row + scenarios);
        return rows;
    }

    std::vector<Real> ScenarioResultReader::multiPathTPosInterpolateTime(Size scenCount, Time t) const {
        // The time is checked before the scenario, so if both are out of range the time is the one
        // reported.
        const Between where = checkedTime(t);
        requireScenario(scenCount);
        return scenarioBetween(scenCount, where);
    }

    std::vector<std::vector<Real>> ScenarioResultReader::multiPathAllTPosInterpolateTime(Time t) const {
        return allBetween(checkedTime(t));
    }

    void ScenarioResultReader::multiPathAllTPosInterpolateTime(Time t, Real* values, Size count) const {
        // Both checks come before the read, so a refused call leaves the caller's buffer as it
        // was.
        const Between where = checkedTime(t);
        requireRoom(count, Size(info.asset_num), Size(info.simul_num));
        allBetween(where, values);
    }

    std::vector<Real> ScenarioResultReader::multiPathTPosInterpolateDate(Size scenCount, const Date& date) const {
        const Between where = checkedDate(date);
        requireScenario(scenCount);
        return scenarioBetween(scenCount, where);
    }

    std::vector<std::vector<Real>> ScenarioResultReader::multiPathAllTPosInterpolateDate(const Date& date) const {
        return allBetween(checkedDate(date));
    }

    void ScenarioResultReader::multiPathAllTPosInterpolateDate(const Date& date, Real* values, Size count) const {
        const Between where = checkedDate(date);
        // The buffer takes one value per asset and scenario, each asset's scenarios side by side,
        // as in the read by time.
        requireRoom(count, Size(info.asset_num), Size(info.simul_num));
        allBetween(where, values);
    }

}
