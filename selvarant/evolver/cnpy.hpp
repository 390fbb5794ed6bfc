/*
 NumPy ".npy" arrays and npz (zip) archives: the byte-level pieces from
 which the scenario result file is assembled, and a small loader of
 ".npy" files and stored npz archives for embedding code.

 Failures are std::runtime_error with a message naming the step; a
 dimension beyond the range of int is std::out_of_range.
*/

#ifndef selvarant_cnpy_hpp
#define selvarant_cnpy_hpp

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace cnpy {

    struct NpyArray {
        NpyArray(const std::vector<size_t>& shape, size_t word_size, bool fortran_order);
        NpyArray() : word_size(0), fortran_order(false), num_vals(0) {}

        template <class T>
        const T* as() const { return reinterpret_cast<const T*>(data->data()); }
        size_t num_bytes() const { return data->size(); }

        std::shared_ptr<std::vector<char>> data;
        std::vector<size_t> shape;
        size_t word_size;
        bool fortran_order;
        size_t num_vals;
    };

    using npz_t = std::map<std::string, NpyArray>;

    //! the longest ".npy" header line read
    const size_t maxHeaderLine = 16383;

    //! the little-endian number at p
    template <class T>
    T little(const unsigned char* p) {
        T value = 0;
        for (size_t i = 0; i < sizeof(T); ++i)
            value |= T(p[i]) << (8 * i);
        return value;
    }

    /*! The size a local header gives as size, or where that is 0xFFFFFFFF
        the one its zip64 extra field holds: field 0 is the uncompressed
        size, field 1 the compressed one. */
    std::uint64_t zip64_size(const unsigned char* extra,
                             size_t extraBytes,
                             std::uint64_t size,
                             size_t field);

    //! the byte order of everything written: little-endian
    inline char BigEndianTest() { return '<'; }
    inline std::string BigEndianTestStr() { return "<"; }
    //! NumPy kind letter of a C++ type; '?' when it has none
    char map_type(const std::type_info& t);

    std::vector<char>& operator+=(std::vector<char>& lhs, const std::string& rhs);
    std::vector<char>& operator+=(std::vector<char>& lhs, const char* rhs);
    //! little-endian 2-, 4- and 8-byte numbers
    std::vector<char>& operator+=(std::vector<char>& lhs, std::uint16_t rhs);
    std::vector<char>& operator+=(std::vector<char>& lhs, std::uint32_t rhs);
    std::vector<char>& operator+=(std::vector<char>& lhs, std::uint64_t rhs);

    //! version 1.0 header around a dictionary descriptor, padded to 16 bytes
    std::vector<char> create_npy_header_with_descr(const std::string& descr,
                                                   const std::vector<size_t>& shape);
    template <class T>
    std::vector<char> create_npy_header(const std::vector<size_t>& shape) {
        std::string descr = "'";
        descr += BigEndianTest();
        descr += map_type(typeid(T));
        descr += std::to_string(sizeof(T));
        descr += "',";
        return create_npy_header_with_descr(descr, shape);
    }

    /*! Central directory count, size and offset of an archive, from its
        end record (and the zip64 end record where the archive has one).
        Archives with a comment are not supported. */
    void parse_zip_footer(FILE* fp,
                          std::uint16_t& nrecs,
                          size_t& global_header_size,
                          size_t& global_header_offset);

    /*! The dictionary text of the ".npy" header at the file position,
        through its line feed, which leaves the file at the values. */
    std::string read_npy_header_line(FILE* fp);
    /*! The header at the file position, up to its line feed; a record
        type's word is the whole record. */
    void parse_npy_header(FILE* fp, size_t& word_size, std::vector<size_t>& shape, bool& fortran_order);
    //! buffer holds the whole header, whose length field says how long it is
    void parse_npy_header(const unsigned char* buffer,
                          size_t& word_size,
                          std::vector<size_t>& shape,
                          bool& fortran_order);
    //! buffer holds the whole header; buffer_size bounds what is read
    void parse_npy_header(const unsigned char* buffer,
                          size_t buffer_size,
                          size_t& word_size,
                          std::vector<size_t>& shape,
                          bool& fortran_order);

    //! one field of a ".npy" type: byte order ('<', '>' or '|'), kind letter, item size
    struct NpyField {
        std::string name;
        char order;
        char kind;
        size_t size;
    };

    //! a ".npy" header read in full
    struct NpyHeader {
        //! bytes from the magic to the line feed: the values start there
        size_t header_bytes;
        //! true for a record type (a list of named fields)
        bool structured;
        //! the fields of a record, or the one unnamed field of a plain type
        std::vector<NpyField> fields;
        std::vector<size_t> shape;
        bool fortran_order;

        size_t item_size() const;
        //! the number of items; throws where the product overflows
        size_t count() const;
    };

    /*! The header at the start of bytes, of version 1.0, 2.0 or 3.0:
        magic, version, length and the dictionary with exactly the keys
        "descr", "fortran_order" and "shape", parsed as the literal it is.
        Bytes that end before the header's line feed throw
        "parse_npy_header: failed fread"; anything else, a shape or a
        record too large to count too, throws, naming what. */
    NpyHeader parse_npy_header_full(const unsigned char* bytes, size_t available);
    /*! Bytes the header at bytes takes, from its first 12 bytes (11 of
        version 1.0); fewer throw "parse_npy_header: failed fread". */
    size_t npy_header_bytes(const unsigned char* bytes, size_t available);

    /*! Bytes from a file as a message quotes them: well-formed UTF-8 is
        kept, other bytes and control characters become \xNN and a
        backslash is doubled, so that the message is always text and says
        which bytes were there. */
    std::string printable(const std::string& bytes);

    //! zlib's CRC-32 continued from crc over any number of bytes
    std::uint32_t crc32_of(std::uint32_t crc, const char* data, size_t bytes);

    /*! Raw deflate data inflated to exactly outBytes; throws where the
        stream is damaged, ends early, or does not fill outBytes. */
    std::vector<char> inflate_raw(const unsigned char* in, size_t inBytes, size_t outBytes);
    //! the largest size that deflate data of inBytes can inflate to
    std::uint64_t inflate_bound(std::uint64_t inBytes);

    NpyArray load_the_npy_file(FILE* fp);
    /*! A deflated entry at the file position: compressed_bytes inflated to
        uncompressed_bytes, a ".npy" image whose header gives the array. */
    NpyArray load_the_npz_array(FILE* fp, std::uint32_t compressed_bytes, std::uint32_t uncompressed_bytes);
    NpyArray npy_load(const std::string& fname);
    npz_t npz_load(const std::string& fname);
    NpyArray npz_load(const std::string& fname, const std::string& varname);

}

#endif
