#include <selvarant/evolver/cnpy.hpp>
#include <complex>
#include <cstring>
#include <stdexcept>

namespace cnpy {

    namespace {

        void read_exactly(FILE* fp, void* buffer, size_t bytes, const char* message) {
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
            if (fseeko(fp, offset, whence) != 0)
                throw std::runtime_error("parse_zip_footer: failed fread");
            read_exactly(fp, record, bytes, "parse_zip_footer: failed fread");
            if (std::memcmp(record, signature, 4) != 0)
                throw std::runtime_error(missing);
        }

        // bytes between the current position and the end of the file
        size_t remaining(FILE* fp) {
            const long here = std::ftell(fp);
            if (here < 0 || std::fseek(fp, 0, SEEK_END) != 0)
                throw std::runtime_error("npz_load: failed fseek");
            const long end = std::ftell(fp);
            if (end < here || std::fseek(fp, here, SEEK_SET) != 0)
                throw std::runtime_error("npz_load: failed fseek");
            return size_t(end - here);
        }

        void parse_header_text(const std::string& header,
                               size_t& word_size,
                               std::vector<size_t>& shape,
                               bool& fortran_order) {
            const size_t order = header.find("fortran_order");
            if (order == std::string::npos)
                throw std::runtime_error(
                    "parse_npy_header: failed to find header keyword: 'fortran_order'");
            fortran_order = order + 16 <= header.size() && header.compare(order + 16, 4, "True") == 0;

            const size_t open = header.find('(');
            const size_t close = header.find(')');
            if (open == std::string::npos || close == std::string::npos || close < open)
                throw std::runtime_error(
                    "parse_npy_header: failed to find header keyword: '(' or ')'");
            shape.clear();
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

            const size_t descr = header.find("descr");
            if (descr == std::string::npos)
                throw std::runtime_error("parse_npy_header: failed to find header keyword: 'descr'");
            const size_t first = descr + 11;
            const size_t last = header.find('\'', first);
            if (first >= header.size() || last == std::string::npos || last == first
                || header.find_first_not_of("0123456789", first) != last)
                throw std::runtime_error("parse_npy_header: invalid descr");
            word_size = std::stoull(header.substr(first, last - first));
        }

        size_t checked_bytes(const std::vector<size_t>& shape, size_t word_size, size_t available) {
            size_t count = word_size;
            for (size_t d : shape) {
                if (d != 0 && count > available / d)
                    throw std::runtime_error("load_the_npy_file: failed fread");
                count *= d;
            }
            if (count > available)
                throw std::runtime_error("load_the_npy_file: failed fread");
            return count;
        }

        struct LocalHeader {
            std::string name;
            std::uint16_t method;
            std::uint64_t size;
        };

        // false at the central directory
        bool read_local_header(FILE* fp, LocalHeader& entry) {
            unsigned char header[30];
            read_exactly(fp, header, 30, "npz_load: failed fread");
            if (header[2] != 0x03 || header[3] != 0x04)
                return false;
            entry.method = little<std::uint16_t>(header + 8);
            entry.size = little<std::uint32_t>(header + 18);
            const std::uint16_t nameLength = little<std::uint16_t>(header + 26);
            const std::uint16_t extraLength = little<std::uint16_t>(header + 28);
            std::string name(nameLength, ' ');
            read_exactly(fp, &name[0], nameLength, "npz_load: failed fread");
            if (nameLength < 4)
                throw std::runtime_error("npz_load: invalid entry name " + name);
            entry.name = name.substr(0, nameLength - 4);
            std::vector<unsigned char> extra(extraLength);
            read_exactly(fp, extra.data(), extraLength, "npz_load: failed fread");
            entry.size = zip64_size(extra.data(), extra.size(), entry.size, 1);
            if (entry.method != 0)
                throw std::runtime_error("npz_load: compressed entry " + entry.name + " is not supported");
            return true;
        }

        FILE* open_or_fail(const std::string& fname, const std::string& message) {
            FILE* fp = std::fopen(fname.c_str(), "rb");
            if (!fp)
                throw std::runtime_error(message);
            return fp;
        }

        struct FileCloser {
            FILE* fp;
            ~FileCloser() { std::fclose(fp); }
        };

    }

    std::uint64_t zip64_size(const unsigned char* extra,
                             size_t extraBytes,
                             std::uint64_t size,
                             size_t field) {
        const size_t need = 8 * (field + 1);
        for (size_t i = 0; i + 4 <= extraBytes;) {
            const std::uint16_t id = little<std::uint16_t>(extra + i);
            const std::uint16_t length = little<std::uint16_t>(extra + i + 2);
            if (id == 0x0001 && size == 0xFFFFFFFFu && length >= need && i + 4 + need <= extraBytes)
                size = little<std::uint64_t>(extra + i + 4 + 8 * field);
            i += 4 + size_t(length);
        }
        return size;
    }

    NpyArray::NpyArray(const std::vector<size_t>& shape, size_t word_size, bool fortran_order)
    : shape(shape), word_size(word_size), fortran_order(fortran_order), num_vals(1) {
        for (size_t d : shape)
            num_vals *= d;
        data = std::make_shared<std::vector<char>>(num_vals * word_size);
    }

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

    std::vector<char>& operator+=(std::vector<char>& lhs, const char* rhs) {
        lhs.insert(lhs.end(), rhs, rhs + std::strlen(rhs));
        return lhs;
    }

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

    std::vector<char> create_npy_header_with_descr(const std::string& descr,
                                                   const std::vector<size_t>& shape) {
        if (shape.empty())
            throw std::runtime_error("create_npy_header: shape must have a dimension");
        std::string dict = "{'descr': " + descr + " 'fortran_order': False, 'shape': (";
        dict += std::to_string(shape[0]);
        for (size_t i = 1; i < shape.size(); ++i)
            dict += ", " + std::to_string(shape[i]);
        if (shape.size() == 1)
            dict += ",";
        dict += "), }";
        dict.append(16 - (10 + dict.size()) % 16, ' ');
        dict.back() = '\n';
        if (dict.size() > 0xFFFF)
            throw std::runtime_error("create_npy_header: header too long");

        std::vector<char> header;
        header.push_back(char(0x93));
        header += "NUMPY";
        header.push_back(1);
        header.push_back(0);
        header += std::uint16_t(dict.size());
        header += dict;
        return header;
    }

    void parse_zip_footer(FILE* fp,
                          std::uint16_t& nrecs,
                          size_t& global_header_size,
                          size_t& global_header_offset) {
        unsigned char footer[22];
        read_footer_record(fp, -22, SEEK_END, footer, 22, "PK\x05\x06",
                           "parse_zip_footer: end of central directory not found");
        nrecs = little<std::uint16_t>(footer + 10);
        global_header_size = little<std::uint32_t>(footer + 12);
        global_header_offset = little<std::uint32_t>(footer + 16);
        if (nrecs != 0xFFFF && global_header_size != 0xFFFFFFFFu && global_header_offset != 0xFFFFFFFFu)
            return;

        unsigned char locator[20];
        unsigned char record[56];
        read_footer_record(fp, -42, SEEK_END, locator, 20, "PK\x06\x07",
                           "parse_zip_footer: zip64 locator not found");
        const std::uint64_t where = little<std::uint64_t>(locator + 8);
        if (where > std::uint64_t(0x7FFFFFFFFFFFFFFF))
            throw std::runtime_error("parse_zip_footer: failed fread");
        read_footer_record(fp, off_t(where), SEEK_SET, record, 56, "PK\x06\x06",
                           "parse_zip_footer: zip64 end record not found");
        const std::uint64_t total = little<std::uint64_t>(record + 32);
        nrecs = total > 0xFFFF ? 0xFFFF : std::uint16_t(total);
        global_header_size = little<std::uint64_t>(record + 40);
        global_header_offset = little<std::uint64_t>(record + 48);
    }

    void parse_npy_header(FILE* fp, size_t& word_size, std::vector<size_t>& shape, bool& fortran_order) {
        char start[11];
        read_exactly(fp, start, 11, "parse_npy_header: failed fread");
        std::string header(1, start[10]);
        for (;;) {
            if (header.back() == '\n')
                break;
            if (header.size() >= maxHeaderLine)
                throw std::runtime_error("parse_npy_header: header line too long");
            const int c = std::fgetc(fp);
            if (c == EOF)
                throw std::runtime_error("parse_npy_header: failed fread");
            header.push_back(char(c));
        }
        parse_header_text(header, word_size, shape, fortran_order);
    }

    void parse_npy_header(const unsigned char* buffer,
                          size_t buffer_size,
                          size_t& word_size,
                          std::vector<size_t>& shape,
                          bool& fortran_order) {
        if (buffer_size < 10)
            throw std::runtime_error("parse_npy_header: failed fread");
        const size_t length = little<std::uint16_t>(buffer + 8);
        if (10 + length > buffer_size)
            throw std::runtime_error("parse_npy_header: failed fread");
        parse_header_text(std::string(reinterpret_cast<const char*>(buffer) + 10, length),
                          word_size, shape, fortran_order);
    }

    NpyArray load_the_npy_file(FILE* fp) {
        size_t word_size;
        std::vector<size_t> shape;
        bool fortran_order;
        parse_npy_header(fp, word_size, shape, fortran_order);
        checked_bytes(shape, word_size, remaining(fp));
        NpyArray array(shape, word_size, fortran_order);
        read_exactly(fp, array.data->data(), array.num_bytes(), "load_the_npy_file: failed fread");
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
        while (read_local_header(file.fp, entry))
            arrays[entry.name] = load_the_npy_file(file.fp);
        return arrays;
    }

    NpyArray npz_load(const std::string& fname, const std::string& varname) {
        FileCloser file{open_or_fail(fname, "npz_load: Unable to open file " + fname)};
        LocalHeader entry;
        while (read_local_header(file.fp, entry)) {
            if (entry.name == varname)
                return load_the_npy_file(file.fp);
            if (entry.size > std::uint64_t(0x7FFFFFFFFFFFFFFF)
                || fseeko(file.fp, off_t(entry.size), SEEK_CUR) != 0)
                throw std::runtime_error("npz_load: failed fread");
        }
        throw std::runtime_error("npz_load: Variable name " + varname + " not found in " + fname);
    }

}
