/*
 Random access to a scenario result file.

 Construction opens the file through its central directory and reads and
 validates the header entries (generation record, grid, asset table,
 averages, analytic paths, correlations: each CRC-checked). First every
 entry's ".npy" header is parsed and checked against the entry's size and
 gen_info's counts (an entry that claims more bytes than those counts give
 it is refused before it inflates); then the values are read, held as
 they arrive and never ahead of them, each once: the grid's nodes are
 checked as they arrive and the entry is read no further than the first
 refused, a node date being its field's 64 bits; the tables of rows are
 held in blocks (HeldValues) and copied into rows when asked for. The
 correlations, which are not kept, are checked through a small buffer.
 The file stays open
 for the reader's life, so a file renamed over the path later does not
 change what the reader reads.
 Path values are not checksummed. A "data" entry that is compressed or
 not stored as little-endian C-order doubles is converted once, on open,
 into memory, up to the values a reader holds (2^27 by default). A stored
 one is read in place: one scenario's values with a positioned read at
 their computed offset, while the first read across scenarios (a column,
 the values at a node, time or date) reads the entry whole into memory
 once, in pieces, where it holds no more values than a reader holds, and
 every later read takes its values from there; beyond that, each read
 across scenarios passes through the entry in windows of whole scenarios
 (2^20 values, or fewer where a reader holds fewer, and at least one
 scenario). Every read from the file is checked: a file shortened after
 opening raises instead of giving zeros. Each read above is one operation
 of the archive, checked unchanged once however many reads it makes.
*/

#ifndef selvarant_scenarioresultreader_hpp
#define selvarant_scenarioresultreader_hpp

#include <selvarant/evolver/cnpy.hpp>
#include <selvarant/evolver/heldvalues.hpp>
#include <selvarant/evolver/npzarchive.hpp>
#include <selvarant/evolver/scenarioresultformat.hpp>
#include <selvarant/time/timedategrid.hpp>
#include <ql/math/matrix.hpp>
#include <boost/shared_array.hpp>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace QuantLib {

    /*! The offset of the first value of the ".npy" array whose header
        starts at the file's position, where the file is left. */
    long _get_data_start_position(FILE* file);

    class ScenarioResultReader {
      public:
        //! the most values of "data" a reader holds in memory by default (1 GiB)
        static constexpr std::uint64_t defaultHeldValues = std::uint64_t(1) << 27;

        //! heldValues: the most values of "data" the reader holds in memory
        explicit ScenarioResultReader(const std::string& filename, std::uint64_t heldValues = defaultHeldValues);

        const TimeDateGrid& timeGrid() const { return timegrid; }
        int assetNum() const { return info.asset_num; }
        int calcNum() const { return info.calc_num; }
        int simulNum() const { return info.simul_num; }
        int timegridNum() const { return info.timegrid_num; }
        int randomMomentMatch() const { return info.random_moment_match; }
        int modelMomentMatch() const { return info.model_moment_match; }
        int seed() const { return info.seed; }
        int skip() const { return info.skip; }
        std::string randomType() const { return get_text(info.random_type); }
        std::string randomSubtype() const { return get_text(info.random_subtype); }
        std::string hashCode() const { return get_text(info.hashcode); }
        std::string filename() const { return file_name; }
        Date refDate() const { return timegrid.date_at(0); }
        Date maxDate() const { return timegrid.dates().back(); }
        Time maxTime() const { return timegrid.back(); }

        //! the rows of the entry; a file without it raises, naming it
        std::vector<std::vector<Real>> analytic_multiPath() const;
        std::vector<std::vector<Real>> average_multiPath() const;
        std::vector<std::vector<Real>> mm_average_multiPath() const;
        //! the (moment-matched, where the run matched) averages, asset x node
        Matrix mean() const;
        Matrix _mean(const std::vector<std::vector<Real>>& rows, const std::string& label) const;

        //! "no,name,model_type,output_type,source" per asset
        std::vector<std::string> genInfo() const;
        //! the same five fields per asset, unjoined: a text field may hold a comma
        std::vector<std::vector<std::string>> genInfoFields() const;
        std::vector<std::string> assetNames() const;
        //! lower-cased asset name to asset index; a file naming two assets alike but for case is refused on open
        const std::map<std::string, Size>& location_map() const { return locations; }
        //! index of the asset of that name, ignoring case; -1 if none
        int getAssetCount(const std::string& name) const;
        std::string getSourceName(const std::string& name) const;

        //! [node]
        std::vector<Real> path(Size assetCount, Size scenCount) const;
        //! [scenario][node]
        std::vector<std::vector<Real>> assetPath(Size assetCount) const;
        //! [asset][node]
        std::vector<std::vector<Real>> multiPath(Size scenCount) const;
        std::vector<boost::shared_array<Real>> multiPath_ptr(Size scenCount) const;
        //! [node][asset]
        std::vector<std::vector<Real>> multiPath_transpose(Size scenCount) const;
        /*! The same reads on the caller's stream, open on this file for
            binary input; it is left after the last value read. */
        std::vector<std::vector<Real>> multiPath(Size scenCount, std::fstream& stream) const;
        std::vector<boost::shared_array<Real>> multiPath_ptr(Size scenCount, std::fstream& stream) const;
        std::vector<std::vector<Real>> multiPath_transpose(Size scenCount, std::fstream& stream) const;
        //! [asset]
        std::vector<Real> multiPathTPos(Size scenCount, Size t_pos) const;
        //! [asset][scenario]
        std::vector<std::vector<Real>> multiPathAllTPos(Size t_pos) const;
        /*! The reads across scenarios into values, count of them in C
            order: simulNum() x timegridNum() of a column, assetNum() x
            simulNum() at a node, time or date. */
        void assetPath(Size assetCount, Real* values, Size count) const;
        void multiPathAllTPos(Size t_pos, Real* values, Size count) const;
        /*! [node][asset][scenario] at nodes t_pos to t_pos + nodes - 1,
            nodes x assetNum() x simulNum() values, in one pass over the
            scenarios: the cache lines a node's values are read from hold
            the next nodes' too (8 of a path's doubles a line). */
        void multiPathAllTPos(Size t_pos, Size nodes, Real* values, Size count) const;
        void multiPathAllTPosInterpolateTime(Time t, Real* values, Size count) const;
        void multiPathAllTPosInterpolateDate(const Date& date, Real* values, Size count) const;

        /*! Fills rows from the stored entry of rows of doubles whose ".npy"
            header starts at the file's position (a stream on this file),
            as many rows of timegrid_num values as the entry holds; the
            file is left at the entry's end. */
        void read_singlepath_custom_data(std::vector<std::vector<Real>>& rows, FILE* file) const;

        //! linear in time between the nodes around t
        std::vector<Real> multiPathTPosInterpolateTime(Size scenCount, Time t) const;
        std::vector<std::vector<Real>> multiPathAllTPosInterpolateTime(Time t) const;
        //! a node date reads that node; between two node dates, linear in
        //! their Actual/Actual (ISDA) times
        std::vector<Real> multiPathTPosInterpolateDate(Size scenCount, const Date& date) const;
        std::vector<std::vector<Real>> multiPathAllTPosInterpolateDate(const Date& date) const;

        //! the positioned reads made of the file since it opened, and their bytes
        NpzArchive::Reads fileReads() const { return archive->reads(); }
        /*! read(), one operation of reads on the file: it is checked unchanged
            once, not at each read within (see NpzArchive::operation) */
        template <class Read>
        auto operation(const Read& read) const { return archive->operation(read); }

      private:
        // a position between node k and k + 1: value = y(k) + (offset * (y(k+1) - y(k))) / span
        struct Between {
            Size k;
            Real offset, span;
        };
        void open();
        void readHeaderEntries();
        //! the "data" entry's header, checked against gen_info and the entry
        cnpy::NpyHeader checkedDataHeader(const NpzArchive::Entry& entry) const;
        //! true where values are read from the file as stored: little-endian C-order doubles, not compressed
        static bool readInPlace(const NpzArchive::Entry& entry, const cnpy::NpyHeader& header);
        void readData(const NpzArchive::Entry& entry, const cnpy::NpyHeader& header);
        //! the values held in memory; null while the stored entry is read in place
        const HeldValues* heldValues() const { return held->values.load(std::memory_order_acquire); }
        //! the values held, read whole first where they fit what the reader holds; null where they do not
        const HeldValues* heldAcrossScenarios() const;
        //! calls read(values, first, count) on consecutive blocks of scenarios; values copy and gather them
        template <class Read>
        void acrossScenarios(const Read& read) const;
        void readValues(std::size_t index, Real* values, std::size_t count) const;
        Real valueBetween(std::size_t index, Real offset, Real span) const;
        void requireAverages() const;
        void requireScenario(Size scenCount) const;
        void requireAsset(Size assetCount) const;
        void requireNode(Size t_pos) const;
        void requireRoom(Size count, Size rows, Size columns) const;
        //! the C-order place of a value in "data"
        std::size_t index(Size s, Size a, Size t) const;
        //! one scenario's values, asset by asset, in one read
        std::vector<Real> scenarioBlock(Size scenCount) const;
        std::vector<Real> scenarioBlock(Size scenCount, std::fstream& stream) const;
        std::vector<std::vector<Real>> rows(const std::vector<Real>& block) const;
        std::vector<boost::shared_array<Real>> arrays(const std::vector<Real>& block) const;
        std::vector<std::vector<Real>> transposed(const std::vector<Real>& block) const;
        Between checkedTime(Time t) const;
        Between checkedDate(const Date& date) const;
        //! unchecked: the callers check the scenario and the position
        std::vector<Real> scenarioBetween(Size scenCount, const Between& where) const;
        //! [asset][scenario] into values, unchecked as scenarioBetween
        void allBetween(const Between& where, Real* values) const;
        //! [node][asset][scenario] at nodes first to first + nodes - 1 into values, unchecked
        void allAt(Size first, Size nodes, Real* values) const;
        std::vector<std::vector<Real>> allBetween(const Between& where) const;

        gen_info info;
        std::vector<model_item> model_items;
        //! built once on open: every payoff evaluation binds its names through it
        std::map<std::string, Size> locations;
        TimeDateGrid timegrid;
        std::string file_name;
        //! the stored values' offset in the file; -1 where they were converted
        std::int64_t data_position;
        std::uint64_t held_limit;
        //! the tables of rows, as read; null where the file has none
        std::shared_ptr<const HeldValues> averages, mm_averages, analytic_paths;
        bool averages_loaded;
        std::shared_ptr<const NpzArchive> archive;
        //! "data" in memory, shared by copies: converted on open, or read whole by a read across scenarios
        struct HeldData {
            std::mutex reading;
            std::unique_ptr<const HeldValues> owned;
            std::atomic<const HeldValues*> values{nullptr};
        };
        std::shared_ptr<HeldData> held;
    };

}

#endif
