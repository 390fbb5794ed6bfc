/*
 Records and entry headers of the scenario result file.

 The file is an npz archive: "gen_info", "timegrid" and "models" hold
 packed records, "data" the paths (scenario, asset, node), then averages,
 analytic paths, correlations and the caller's JSON text. The records are
 stored byte for byte as laid out here (packed, little-endian).
*/

#ifndef selvarant_scenarioresultformat_hpp
#define selvarant_scenarioresultformat_hpp

#include <selvarant/evolver/npzwriter.hpp>
#include <selvarant/time/timegridext.hpp>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace QuantLib {

#pragma pack(push, 1)
    struct gen_info {
        std::int32_t asset_num;
        std::int32_t model_num;
        std::int32_t calc_num;
        std::int32_t timegrid_num;
        std::int32_t simul_num;
        char ref_date[8];
        char random_type[30];
        char random_subtype[30];
        std::int32_t random_moment_match;
        std::int32_t model_moment_match;
        std::int32_t seed;
        std::int32_t skip;
        char version[20];
        char hashcode[256];
    };

    struct timegrid_item {
        std::int64_t date;
        char date_str[8];
        double dt;
        double time;
    };

    struct model_item {
        std::int32_t no;
        char name[200];
        char model_type[30];
        char output_type[30];
        char source[200];
    };
#pragma pack(pop)

    static_assert(sizeof(gen_info) == 380, "gen_info must be packed");
    static_assert(sizeof(timegrid_item) == 32, "timegrid_item must be packed");
    static_assert(sizeof(model_item) == 464, "model_item must be packed");

    //! one column of a record description
    struct col_type {
        std::string name;
        std::string type;
        int size;
    };

    const std::vector<col_type>& gen_info_columns();
    const std::vector<col_type>& timegrid_item_columns();
    const std::vector<col_type>& model_item_columns();

    //! "[('a', '<i4'),('b', '<S8')],"
    std::string build_complex_descr(const std::vector<col_type>& columns);
    //! always empty: a plain type's descr comes with its header (cnpy::create_npy_header)
    inline std::string build_simple_descr(const std::string&) { return {}; }
    std::vector<char> create_complex_npy_header(const std::string& descr,
                                                const std::vector<size_t>& shape);

    //! copies a text into a fixed field, cut at the field's width
    template <std::size_t N>
    void set_text(char (&field)[N], const std::string& text) {
        std::memset(field, 0, N);
        std::memcpy(field, text.data(), text.size() < N ? text.size() : N);
    }
    //! a field's text up to its first zero byte, never past its width
    template <std::size_t N>
    std::string get_text(const char (&field)[N]) {
        const void* zero = std::memchr(field, 0, N);
        return {field, zero ? static_cast<const char*>(zero) : field + N};
    }

    //! the date as yyyyMMdd
    std::string yyyyMMdd(const Date& date);

    //! one record per node; node dates are read with a range check
    std::vector<timegrid_item> timegrid_records(const TimeGridExt& grid);

    /*! The archive is created with the writer: mode "w" writes its first
        entry, "a" appends a later one; a mode that does not fit raises. */
    void require_save_mode(const NpzWriter& writer, const std::string& name, const std::string& mode);

    //! an entry of packed records described by columns
    template <class T>
    void npz_complex_save(NpzWriter& writer,
                          const std::string& name,
                          const std::string& descr,
                          const std::vector<T>& records,
                          const std::string& mode) {
        require_save_mode(writer, name, mode);
        writer.add(name, create_complex_npy_header(descr, {records.size()}), records.data(),
                   records.size() * sizeof(T));
    }
    //! an entry of doubles of shape (rows, columns): the first columns values of each row
    void npz_rows_save(NpzWriter& writer,
                       const std::string& name,
                       const std::vector<std::vector<double>>& rows,
                       size_t rowCount,
                       size_t columns);
    //! a one-record entry holding the text's bytes
    void npz_text_save(NpzWriter& writer, const std::string& name, const std::string& text);

    //! the format version stored in "gen_info"
    inline const char* scenario_result_version() { return "1.1.0"; }

}

#endif
