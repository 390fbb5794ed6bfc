/*
 * Describes the records of a scenario result archive and writes matrices and text into it as npy
 * entries. The column tables give field names, type letters and byte widths, which
 * build_complex_descr turns into the type description that an npy header carries. timegrid_records
 * fills the time grid's records in memory, while the two save functions pass their data to an
 * NpzWriter. Nothing here commits the archive; that stays with the writer's owner.
 */
#include <selvarant/evolver/cnpy.hpp>
#include <selvarant/evolver/scenarioresultformat.hpp>
#include <ql/errors.hpp>
#include <cstdio>
#include <stdexcept>

namespace QuantLib {

    // The table is built on the first call and the reference stays valid for the rest of the run.
    // A structured npy type lays its fields back to back, so order and widths fix each field's
    // offset: these add up to 380 bytes.
    const std::vector<col_type>& gen_info_columns() {
        static const std::vector<col_type> columns = {
            {"asset_num", "i", 4},     {"model_num", "i", 4},
            {"calc_num", "i", 4},      {"timegrid_num", "i", 4},
            {"simul_num", "i", 4},     {"ref_date", "S", 8},
            {"random_type", "S", 30},  {"random_subtype", "S", 30},
            {"random_moment_match", "i", 4}, {"model_moment_match", "i", 4},
            {"seed", "i", 4},          {"skip", "i", 4},
            {"version", "S", 20},      {"hashcode", "S", 256}};
        return columns;
    }

    // These four fields of 8 bytes, 32 in all, are the ones timegrid_records fills; a change here
    // has to be matched there.
    const std::vector<col_type>& timegrid_item_columns() {
        static const std::vector<col_type> columns = {
            {"date", "i", 8}, {"date_str", "S", 8}, {"dt", "f", 8}, {"time", "f", 8}};
        return columns;
    }

    const std::vector<col_type>& model_item_columns() {
        static const std::vector<col_type> columns = {{"no", "i", 4},
                                                      {"name", "S", 200},
                                                      {"model_type", "S", 30},
                                                      {"output_type", "S", 30},
                                                      {"source", "S", 200}};
        return columns;
    }

    // A column {"no", "i", 4} becomes ('no', '<i4') on a little-endian machine. The closing comma
    // is part of the result because the description is one value in the header's dictionary and
    // further keys follow it.
    std::string build_complex_descr(const std::vector<col_type>& columns) {
        std::string descr = "[";
        for (size_t i = 0; i < columns.size(); ++i) {
            if (i > 0)
                descr += ",";
            descr += "('" + columns[i].name + "', '" + cnpy::BigEndianTest() + columns[i].type
                     + std::to_string(columns[i].size) + "')";
        }
        return descr + "],";
    }

    std::vector<char> create_complex_npy_header(const std::string& descr,
                                                const std::vector<size_t>& shape) {
        return cnpy::create_npy_header_with_descr(descr, shape);
    }

    // Mode "a" needs at least one earlier entry and every other mode needs none, so this has to
    // run before the entry called name is begun.
    void require_save_mode(const NpzWriter& writer, const std::string& name, const std::string& mode) {
        const std::size_t written = writer.entryCount();
        if (mode == "a" && written == 0)
            throw std::runtime_error("npz_load: Unable to open file " + writer.path());
        // an archive is never started anew: the temporary file holds what went before
        if (mode != "a" && written != 0)
            throw std::runtime_error("npz_save: mode " + mode + " starts the archive, but " + std::to_string(written)
                                     + " entries precede " + name + " in " + writer.path());
    }

    // 5 March 2025 gives "20250305"; the zero padding keeps a four-digit year's text at the eight
    // bytes of the date columns.
    std::string yyyyMMdd(const Date& date) {
        char text[16];
        std::snprintf(text, sizeof(text), "%d%02d%02d", date.year(), int(date.month()),
                      date.dayOfMonth());
        return text;
    }

    // Needs a grid with dates, since each node's date is looked up.
    std::vector<timegrid_item> timegrid_records(const TimeGridExt& grid) {
        std::vector<timegrid_item> records(grid.size());
        for (size_t i = 0; i < grid.size(); ++i) {
            timegrid_item& item = records[i];
            std::memset(&item, 0, sizeof(item));
            const Date& date = grid.date_at(i);
            item.date = std::int64_t(date.serialNumber());
            set_text(item.date_str, yyyyMMdd(date));
            // The step leading to the node, so times 0, 0.5 and 1.25 give 0, 0.5 and 0.75.
            item.dt = i == 0 ? 0.0 : grid.dt(i - 1);
            item.time = grid[i];
        }
        return records;
    }

    void npz_rows_save(NpzWriter& writer,
                       const std::string& name,
                       const std::vector<std::vector<double>>& rows,
                       size_t rowCount,
                       size_t columns) {
        // All rows are checked before the entry begins, because an entry once begun must receive
        // exactly its declared bytes. Surplus rows and values are ignored.
        QL_REQUIRE(rows.size() >= rowCount,
                   name << " needs " << rowCount << " rows, got " << rows.size());
        for (size_t i = 0; i < rowCount; ++i)
            QL_REQUIRE(rows[i].size() >= columns,
                       name << " needs " << columns << " values per row, got " << rows[i].size());
        // Widening the first factor makes the whole product 64-bit; 3 rows of 4 columns declare 96
        // bytes.
        writer.beginEntry(name, cnpy::create_npy_header<double>({rowCount, columns}),
                          std::uint64_t(rowCount) * columns * sizeof(double));
        for (size_t i = 0; i < rowCount; ++i)
            writer.write(rows[i].data(), columns * sizeof(double));
        writer.endEntry();
    }

    // Stores the text as one record whose single field is as wide as the text, so "hello" gets the
    // type S5 and no terminator is written.
    void npz_text_save(NpzWriter& writer, const std::string& name, const std::string& text) {
        const std::string descr = "[('contents', '" + cnpy::BigEndianTestStr() + "S"
                                  + std::to_string(text.size()) + "')], ";
        writer.add(name, create_complex_npy_header(descr, {1}), text.data(), text.size());
    }

}
