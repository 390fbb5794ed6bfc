/*
 * Checks cnpy's reading and writing of .npy arrays and .npz archives, down to single header bytes.
 * The usual path is to build bytes by hand, with cnpy's header builders, with NpzWriter or with a
 * Python script, put them in a scratch file, load that file and compare shape, word size and
 * values. The header parsers are also called on buffers in memory, without a file. Refusals are
 * compared with the whole message text, so rewording a message in cnpy breaks the matching case
 * here. Table-driven tests reuse one file name, each pass replacing the file of the pass before.
 */
#include "samplefile.hpp"
#include <selvarant/evolver/cnpy.hpp>
#include <selvarant/time/timedategrid.hpp>
#include <gtest/gtest.h>
#include <complex>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

using namespace selvarant_test;

namespace {

    // The stream is a temporary, destroyed at the end of the statement, so the bytes are flushed
    // and the file closed before a caller opens it for reading. Binary mode keeps line feeds and
    // zero bytes as they are.
    void writeBytes(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }

    // Builds a version 1.0 file: the six magic bytes, two version bytes, the dictionary's length
    // as two bytes with the low one first, then the dictionary and the values. Nothing is padded
    // or checked, so a caller can pass a malformed dictionary or too few values. The dictionary
    // must stay below 65536 bytes to fit its length field. The zero version byte is appended as a
    // char, since in a string literal it would end the text.
    std::string npyFile(const std::string& dict, const std::string& values) {
        std::string header = "\x93NUMPY";
        header += '\x01';
        header += '\x00';
        header += char(dict.size() & 0xFF);
        header += char(dict.size() >> 8);
        return header + dict + values;
    }

}

// A type outside the table, here std::string, gives '?' instead of an error. The last expectation
// holds only on a little-endian machine, as do the '<' descriptors expected elsewhere in these
// tests.
TEST(Cnpy, TypeLetters) {
    EXPECT_EQ(cnpy::map_type(typeid(double)), 'f');
    EXPECT_EQ(cnpy::map_type(typeid(long)), 'i');
    EXPECT_EQ(cnpy::map_type(typeid(unsigned long)), 'u');
    EXPECT_EQ(cnpy::map_type(typeid(bool)), 'b');
    EXPECT_EQ(cnpy::map_type(typeid(std::complex<double>)), 'c');
    EXPECT_EQ(cnpy::map_type(typeid(std::string)), '?');
    EXPECT_EQ(cnpy::BigEndianTestStr(), "<");
}

// The using declaration is needed because the operands are standard types, for which
// argument-dependent lookup would not search namespace cnpy.
TEST(Cnpy, LittleEndianAppenders) {
    using cnpy::operator+=;
    std::vector<char> bytes;
    bytes += std::uint16_t(0x0403);
    bytes += std::uint32_t(0x01020304);
    bytes += "ab";
    bytes += std::string("c");
    // Integers go in with the low byte first: 0x0403 gives 03 04 and 0x01020304 gives 04 03 02 01.
    // With the three letters that makes 2 + 4 + 2 + 1 = 9 bytes. The literal is split before "abc"
    // because a, b and c are hex digits and would be taken into the \x01 escape.
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), std::string("\x03\x04\x04\x03\x02\x01" "abc", 9));
}

// The padding counts the 10 bytes before the dictionary too. Both dictionaries come to 70
// characters with their spaces and line feed, so each header is 80 bytes, five times 16.
TEST(Cnpy, HeadersArePaddedToSixteenBytes) {
    struct Case { std::vector<size_t> shape; std::string dict; };
    const Case cases[] = {
        {{1000, 3, 121}, "{'descr': '<f8', 'fortran_order': False, 'shape': (1000, 3, 121), }  \n"},
        {{3}, "{'descr': '<f8', 'fortran_order': False, 'shape': (3,), }            \n"},
    };
    for (const auto& c : cases) {
        const std::vector<char> header = cnpy::create_npy_header<double>(c.shape);
        // Skips the magic, the version and the length field, 6 + 2 + 2 bytes, to compare the
        // dictionary with its padding.
        EXPECT_EQ(std::string(header.begin() + 10, header.end()), c.dict);
        EXPECT_EQ(header.size() % 16, 0u);
        // Only the low length byte is read, which is enough while the dictionaries stay under 256
        // characters. The cast to an unsigned byte keeps a value above 127 from turning negative
        // where char is signed.
        EXPECT_EQ(size_t(std::uint8_t(header[8])), c.dict.size());
    }
}

TEST(Cnpy, ParsesHeaders) {
    struct Case { std::string dict; std::vector<size_t> shape; bool fortran; size_t wordSize; size_t values; };
    // The number of values is the product of the dimensions, so (2, 3) gives 6, and the empty
    // shape () gives 1, a single scalar.
    const Case cases[] = {
        {"{'descr': '<f8', 'fortran_order': False, 'shape': (5,), }\n", {5}, false, 8, 5},
        {"{'descr': '<i4', 'fortran_order': True, 'shape': (2, 3), }\n", {2, 3}, true, 4, 6},
        {"{'descr': '<f8', 'fortran_order': False, 'shape': (), }\n", {}, false, 8, 1},
        // a keyword without a value at the end of the line reads as False
        {"{'descr': '<f8', 'shape': (5,), 'fortran_order'\n", {5}, false, 8, 5},
    };
    ScratchDir dir;
    for (const auto& c : cases) {
        // Supplies exactly the bytes the header promises, 2 * 3 * 4 = 24 for the second case,
        // since a shorter file would be refused.
        writeBytes(dir.file("a.npy"), npyFile(c.dict, std::string(c.values * c.wordSize, '\x01')));
        const cnpy::NpyArray array = cnpy::npy_load(dir.file("a.npy"));
        EXPECT_EQ(array.shape, c.shape) << c.dict;
        EXPECT_EQ(array.fortran_order, c.fortran) << c.dict;
        EXPECT_EQ(array.word_size, c.wordSize) << c.dict;
        EXPECT_EQ(array.num_vals, c.values) << c.dict;
    }
}

TEST(Cnpy, RefusesBrokenFiles) {
    struct Case { std::string bytes; std::string message; };
    // The cases run from a file too short for its fixed prefix, through dictionaries lacking a
    // line feed, a keyword or the shape's parentheses, to missing values. Five doubles need 40
    // bytes, so the 39 zero bytes are one short. In the last case the product, 8e27, does not fit
    // in 64 bits, and the load must still end as a failed read.
    const Case cases[] = {
        {"\x93NUM", "parse_npy_header: failed fread"},
        {npyFile("{'descr': '<f8', 'fortran_order': False, 'shape': (5,), }", ""),
         "parse_npy_header: failed fread"},
        {npyFile("{'descr': '<f8', 'shape': (5,), }\n", ""),
         "parse_npy_header: failed to find header keyword: 'fortran_order'"},
        {npyFile("{'descr': '<f8', 'fortran_order': False, 'shape': 5, }\n", ""),
         "parse_npy_header: failed to find header keyword: '(' or ')'"},
        {npyFile("{'fortran_order': False, 'shape': (5,), }\n", ""),
         "parse_npy_header: failed to find header keyword: 'descr'"},
        {npyFile("{'descr': '<f8', 'fortran_order': False, 'shape': (5,), }\n", std::string(39, '\0')),
         "load_the_npy_file: failed fread"},
        // each dimension an int, their product beyond any size
        {npyFile("{'descr': '<f8', 'fortran_order': False, 'shape': (2000000000, 2000000000, 2000000000), }\n",
                 ""),
         "load_the_npy_file: failed fread"},
    };
    ScratchDir dir;
    for (const auto& c : cases) {
        writeBytes(dir.file("a.npy"), c.bytes);
        EXPECT_EQ(message_of([&] { cnpy::npy_load(dir.file("a.npy")); }), c.message);
    }
    EXPECT_EQ(message_of([&] { cnpy::npy_load(dir.file("none.npy")); }),
              "npy_load: Unable to open file " + dir.file("none.npy"));
    // a named pipe with no writer would block opening it: a hang ends the test with its alarm
    ASSERT_EQ(::mkfifo(dir.file("pipe.npz").c_str(), 0600), 0);
    ::alarm(20);
    // The refusal must come without waiting for a writer. The 20-second alarm, whose default
    // action ends the process, stays set through the directory check below and is then cancelled,
    // so it cannot hit a later test.
    EXPECT_EQ(message_of([&] { cnpy::npz_load(dir.file("pipe.npz"), "data"); }),
              "npz_load: Unable to open file " + dir.file("pipe.npz"));
    // On Linux fopen can open a directory for reading and only the read fails, yet the message
    // expected here is the one for a file that cannot be opened.
    EXPECT_EQ(message_of([&] { cnpy::npy_load(dir.path()); }), "npy_load: Unable to open file " + dir.path());
    ::alarm(0);
}

// The limit is the largest int, 2147483647. That value passes the header and fails only for want
// of data, while one more is refused by the header parser, in a later dimension and for a record
// type as well. Twenty nines exceed even 64 bits, so there the message is the standard library's
// own from std::stoull.
TEST(Cnpy, DimensionsBeyondIntAreOutOfRange) {
    const std::string beyond = "parse_npy_header: dimension 2147483648 is out of the range of int";
    struct Case { std::string dict; std::string message; };
    const Case cases[] = {
        {"{'descr': '<f8', 'fortran_order': False, 'shape': (2147483647,), }\n", "load_the_npy_file: failed fread"},
        {"{'descr': '<f8', 'fortran_order': False, 'shape': (3, 2147483648), }\n", beyond},
        {"{'descr': [('a', '<i4')], 'fortran_order': False, 'shape': (2147483648,), }\n", beyond},
        {"{'descr': '<f8', 'fortran_order': False, 'shape': (99999999999999999999,), }\n", "stoull"},
    };
    ScratchDir dir;
    for (const auto& c : cases) {
        // Kept in a named string because the buffer pointer below points into it and is read after
        // the file has been loaded.
        const std::string bytes = npyFile(c.dict, "");
        writeBytes(dir.file("a.npy"), bytes);
        EXPECT_EQ(message_of([&] { cnpy::npy_load(dir.file("a.npy")); }), c.message) << c.dict;
        size_t wordSize;
        std::vector<size_t> shape;
        bool fortran;
        const auto* buffer = reinterpret_cast<const unsigned char*>(bytes.data());
        // The case at the limit is left out because its header is valid and its error comes from
        // reading the values. The others must throw std::out_of_range from the buffer parser too,
        // not just carry the right text.
        if (c.message != "load_the_npy_file: failed fread")
            EXPECT_THROW(cnpy::parse_npy_header(buffer, wordSize, shape, fortran), std::out_of_range) << c.dict;
    }
}

TEST(Cnpy, LoadsArchives) {
    ScratchDir dir;
    const std::string path = dir.file("a.npz");
    // Both passes write the same two arrays to the same path, without and with zip64 records, and
    // must read back alike. Only the sizes in the footer differ.
    for (bool zip64 : {false, true}) {
        NpzWriter writer(path, 1 << 17, zip64);
        const double first[] = {1.0, 2.0, 3.0};
        writer.add("first", cnpy::create_npy_header<double>({3}), first, sizeof(first));
        // Reuses the first two of the three doubles: a shape of (1, 2) holds two values, so 16
        // bytes are passed.
        writer.add("second", cnpy::create_npy_header<double>({1, 2}), first, 2 * sizeof(double));
        writer.commit();

        const cnpy::npz_t arrays = cnpy::npz_load(path);
        ASSERT_EQ(arrays.size(), 2u);
        EXPECT_EQ(arrays.at("first").as<double>()[2], 3.0);
        EXPECT_EQ(arrays.at("second").shape, (std::vector<size_t>{1, 2}));
        // Loads one entry by its name without the .npy ending, which the archive does store, as
        // the name lengths in the footer sums below show.
        EXPECT_EQ(cnpy::npz_load(path, "second").as<double>()[1], 2.0);
        EXPECT_EQ(message_of([&] { cnpy::npz_load(path, "third"); }),
                  "npz_load: Variable name third not found in " + path);

        std::uint16_t records;
        size_t size, offset;
        FILE* fp = std::fopen(path.c_str(), "rb");
        cnpy::parse_zip_footer(fp, records, size, offset);
        std::fclose(fp);
        EXPECT_EQ(records, 2u);
        // The directory starts after both entries: two 30-byte local headers, the names first.npy
        // (9) and second.npy (10), two 80-byte .npy headers and 3 + 2 doubles. That is 60 + 19 +
        // 160 + 40 = 279, or 319 with a 20-byte zip64 field in each local header.
        EXPECT_EQ(offset, 2 * 30 + 9 + 10 + (zip64 ? 40 : 0) + 2 * 80 + 5 * 8);
        // The directory has a 46-byte record and a name for each entry, 92 + 19 = 111 bytes, or
        // 167 with a 28-byte zip64 field in each record. Changing an array's name or count means
        // redoing both sums.
        EXPECT_EQ(size, 2 * 46 + 9 + 10 + (zip64 ? 2 * 28 : 0));
    }
}

// The file holds the four signature bytes of a zip footer and nothing else, while a whole footer
// takes at least 22 bytes. The outputs are left unset because the call must throw before they
// would be read, and the test closes the file itself after the throw.
TEST(Cnpy, ZipFooterOfShortFile) {
    ScratchDir dir;
    writeBytes(dir.file("short"), "PK\x05\x06");
    FILE* fp = std::fopen(dir.file("short").c_str(), "rb");
    std::uint16_t records;
    size_t size, offset;
    EXPECT_EQ(message_of([&] { cnpy::parse_zip_footer(fp, records, size, offset); }),
              "parse_zip_footer: failed fread");
    std::fclose(fp);
}

TEST(Cnpy, RefusesEntriesItCannotRead) {
    ScratchDir dir;
    const std::string path = dir.file("a.npz");
    struct Case { std::string script; std::string message; };
    // Python's zipfile makes these archives: one entry compressed with bzip2, method 12 in the zip
    // format, and one whose two-character name is shorter than the .npy ending itself.
    const Case cases[] = {
        {"import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_BZIP2) as z:\n"
         "    z.writestr('a.npy', b'x')\n",
         "npz_load: entry a uses compression method 12, which is not supported"},
        {"import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], 'w') as z:\n    z.writestr('ab', b'x')\n",
         "npz_load: invalid entry name ab"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(python(c.script, path), 0) << c.script;
        EXPECT_EQ(message_of([&] { cnpy::npz_load(path); }), c.message);
        // The archive has no entry b, yet the message is about the entry it does have: a search by
        // name refuses an unreadable entry it meets before it can report the name as not found.
        EXPECT_EQ(message_of([&] { cnpy::npz_load(path, "b"); }), c.message);
    }
}

TEST(Cnpy, ReadsDeflatedEntries) {
    ScratchDir dir;
    const std::string path = dir.file("a.npz");
    ASSERT_EQ(python("import sys, numpy as np\n"
                     "np.savez_compressed(sys.argv[1], a=np.arange(3.0), b=np.zeros((40, 50)))\n",
                     path),
              0);
    const cnpy::npz_t arrays = cnpy::npz_load(path);
    EXPECT_EQ(arrays.at("a").as<double>()[2], 2.0);
    EXPECT_EQ(arrays.at("b").shape, (std::vector<size_t>{40, 50}));
    // The size is that of the inflated values, 2000 doubles or 16000 bytes, not of the few bytes
    // the zeros compress to.
    EXPECT_EQ(cnpy::npz_load(path, "b").num_bytes(), 40u * 50u * 8u);
    // a size the deflated bytes cannot hold is refused before it is allocated
    FILE* fp = std::tmpfile();
    std::fwrite("\x03\x00", 1, 2, fp);
    // Moves back to the start for the load, and C requires such a repositioning between writing to
    // a stream and reading from it.
    std::rewind(fp);
    // The claimed size is 0xFFFFFFFF, nearly 4 GB. Deflate expands by roughly 1032 to 1 at best,
    // so two bytes could give only about two thousand.
    EXPECT_EQ(message_of([&] { cnpy::load_the_npz_array(fp, 2, 0xFFFFFFFFu); }),
              "inflate: 2 bytes cannot inflate to 4294967295");
    std::fclose(fp);
}

// Covers the parser that is given the buffer's length and returns the type's fields as well.
// Unlike the file loader, it is expected to refuse whatever departs from the header's strict form,
// such as unknown keys or text after the dictionary.
TEST(Cnpy, ReadsWholeHeaders) {
    const auto parse = [](const std::string& bytes) {
        return cnpy::parse_npy_header_full(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    };
    struct Case { std::string dict; bool structured; std::string fields; std::vector<size_t> shape; bool fortran; };
    // Fields are written as name:type and joined by spaces. A plain type counts as one field with
    // an empty name, hence ":<f8", and only a list of fields sets structured. The third case has
    // double quotes and another key order, which must make no difference.
    const Case cases[] = {
        {"{'descr': '<f8', 'fortran_order': False, 'shape': (3, 2, 5), }    \n", false, ":<f8", {3, 2, 5}, false},
        {"{'descr': '>f4', 'fortran_order': True, 'shape': (5,), }\n", false, ":>f4", {5}, true},
        {"{\"shape\": (), \"fortran_order\": False, \"descr\": \"|S3\"}\n", false, ":|S3", {}, false},
        {"{'descr': [('no', '<i4'), ('name', '|S200')], 'fortran_order': False, 'shape': (2,), }\n", true,
         "no:<i4 name:|S200", {2}, false},
    };
    for (const auto& c : cases) {
        const cnpy::NpyHeader header = parse(npyFile(c.dict, ""));
        std::string fields;
        for (const cnpy::NpyField& f : header.fields)
            fields += (fields.empty() ? "" : " ") + f.name + ":" + f.order + f.kind + std::to_string(f.size);
        // The length covers the 10-byte prefix and the dictionary. These dictionaries are not
        // padded to 16 bytes, so the parser must accept that.
        EXPECT_EQ(header.header_bytes, 10 + c.dict.size()) << c.dict;
        EXPECT_EQ(header.structured, c.structured) << c.dict;
        EXPECT_EQ(fields, c.fields) << c.dict;
        EXPECT_EQ(header.shape, c.shape) << c.dict;
        EXPECT_EQ(header.fortran_order, c.fortran) << c.dict;
    }
    // versions 2.0 and 3.0 have a 4-byte length
    const std::string dict = "{'descr': '<f8', 'fortran_order': False, 'shape': (1,), }\n";
    // The explicit count of 8 keeps the zero version byte in the string. The length fits in its
    // first byte, the dictionary being 58 characters, and three zero bytes fill the rest. The
    // prefix is thus 12 bytes instead of 10, and the whole header 70.
    const std::string v2 = std::string("\x93NUMPY\x02\x00", 8) + char(dict.size()) + std::string(3, '\0') + dict;
    EXPECT_EQ(parse(v2).header_bytes, 12 + dict.size());

    struct Refused { std::string bytes; std::string message; };
    const std::string start = "{'descr': '<f8', 'fortran_order': False, ";
    // Several inputs are just short of valid: 11 bytes where a version 2.0 prefix needs 12, or a
    // 68-byte header cut to 40. The shape (5) is a number in parentheses, not a tuple. Where
    // fortran_order is given twice the dictionary has three entries, and the missing shape is what
    // gets reported.
    const Refused refused[] = {
        {"\x93NUMPY", "failed fread"},
        {std::string("\x93NUMPY\x02\x00\x10\x00\x00", 11), "failed fread"},
        {std::string("PK\x03\x04\x01\x00\x10\x00{ }\n", 13), "not a .npy header"},
        {std::string("\x93NUMPY\x04\x00\x10\x00", 10) + std::string(16, ' '), "unsupported version 4.0"},
        {npyFile(start + "'shape': (5,), }", ""), "header does not end with a line feed"},
        {npyFile(start + "'shape': (5,), }\n", "").substr(0, 40), "failed fread"},
        {npyFile(start + "'shape': (5), }\n", ""), "a tuple of one item needs its comma"},
        {npyFile(start + "'shape': (5,) 'x': 1}\n", ""), "missing ',' in the dictionary"},
        {npyFile(start + "'shape': (5,), 'x': 1}\n", ""), "the header must hold descr, fortran_order and shape alone"},
        {npyFile("{'descr': '<f8', 'fortran_order': False, 'fortran_order': False}\n", ""),
         "failed to find header keyword: 'shape'"},
        {npyFile(start + "'shape': (99999999999999999999,), }\n", ""), "dimension too large"},
        {npyFile(start + "'shape': (-1,), }\n", ""), "unexpected character '-'"},
        {npyFile(start + "'shape': ((((((((((1,),),),),),),),),),), }\n", ""), "dictionary nested too deeply"},
        {npyFile(start + "'shape': (5,), \n", ""), "dictionary ends early"},
        {npyFile("{'descr': 'f8', 'fortran_order': False, 'shape': (5,), }\n", ""), "unsupported descr 'f8'"},
        {npyFile("{'descr': [('a', '<f8', (2,))], 'fortran_order': False, 'shape': (5,), }\n", ""),
         "unsupported record field in descr"},
        {npyFile("{'descr': '<f8', 'fortran_order': 0, 'shape': (5,), }\n", ""), "fortran_order must be True or False"},
        {npyFile(start + "'shape': (5,), }\nx\n", ""), "unexpected text after the dictionary"},
    };
    for (const auto& r : refused)
        EXPECT_EQ(message_of([&] { parse(r.bytes); }), "parse_npy_header: " + r.message) << r.bytes;
}

TEST(Cnpy, BytesQuotedInMessagesAreText) {
    // Each byte of an ill-formed sequence is escaped on its own as \x and two lowercase hex
    // digits, and so are control characters, the zero byte included, which needs the explicit
    // length of 5. For example, f4 90 80 80 would be U+110000, one past the last code point, and
    // comes out as four escapes.
    const std::pair<std::string, std::string> cases[] = {
        {"models.npy", "models.npy"},
        // well-formed UTF-8 of two, three and four bytes is kept
        {"r\xc3\xa9sultat \xe2\x82\xac \xf0\x9f\x98\x80", "r\xc3\xa9sultat \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"\xff.npy", "\\xff.npy"},
        {std::string("a\0b\n\x7f", 5), "a\\x00b\\x0a\\x7f"},
        // a backslash is doubled, so that an escape in the text cannot be taken for one of the file's bytes
        {"\\xff", "\\\\xff"},
        // overlong forms, surrogates, code points beyond U+10FFFF, cut and stray continuation bytes
        {"\xc0\xaf", "\\xc0\\xaf"},
        {"\xe0\x80\xaf", "\\xe0\\x80\\xaf"},
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {"\xe2\x82", "\\xe2\\x82"},
        {"\x80" "a", "\\x80a"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cnpy::printable(c.first), c.second) << c.first;
}

// This parser gets a pointer and no size, so the header's own length field is all that can tell it
// where to stop.
TEST(Cnpy, BufferHeadersGiveTheirOwnLength) {
    struct Case { std::vector<char> header; size_t wordSize; std::vector<size_t> shape; };
    // For records the word size is the sum over the fields: model_item's columns must add up to
    // the whole struct, and a single 11-byte text field gives 11.
    const Case cases[] = {
        {cnpy::create_npy_header<double>({2, 3}), 8, {2, 3}},
        {cnpy::create_npy_header<double>({7}), 8, {7}},
        // a record's word is the whole record; its parentheses are not the shape
        {create_complex_npy_header(build_complex_descr(model_item_columns()), {4}), sizeof(model_item), {4}},
        {create_complex_npy_header("[('contents', '<S11')], ", {1}), 11, {1}},
    };
    for (const auto& c : cases) {
        // what follows the header is not read
        std::vector<char> bytes = c.header;
        // Opening parentheses are the worst thing to follow: a search for the shape that ran past
        // the header would find one of them.
        bytes.insert(bytes.end(), 64, '(');
        size_t wordSize = 0;
        std::vector<size_t> shape;
        // Starts as true, and the word size as 0, so that the checks fail if the parser leaves its
        // outputs untouched.
        bool fortran = true;
        cnpy::parse_npy_header(reinterpret_cast<const unsigned char*>(bytes.data()), wordSize, shape, fortran);
        EXPECT_EQ(wordSize, c.wordSize);
        EXPECT_EQ(shape, c.shape);
        EXPECT_FALSE(fortran);
    }
}

TEST(Cnpy, LoadsWholeResultFiles) {
    ScratchDir dir;
    const std::string path = dir.file("r.npz");
    // Four steps give five time points, hence the 5 in the shapes below and the time 1.0 at index
    // 4.
    const TimeDateGrid_Equal grid(Date(15, January, 2024), 1, 4);
    SampleFile sample;
    sample.json = "{\"run\": 17}";
    sample.write(path, grid);

    const cnpy::npz_t arrays = cnpy::npz_load(path);
    std::string names;
    // Names are joined in the map's own order, which is alphabetical, so the comparison also shows
    // that no array is missing or extra.
    for (const auto& named : arrays)
        names += named.first + " ";
    EXPECT_EQ(names, "analytic_data average_data correlation data gen_info input_json models timegrid ");
    struct Case { std::string name; size_t wordSize; std::vector<size_t> shape; };
    // Records count as one word each, so the shape gives the number of records. The JSON text is a
    // single value of 11 bytes, the length of {"run": 17}, and must change with that text.
    const Case cases[] = {
        {"gen_info", sizeof(gen_info), {1}},
        {"timegrid", sizeof(timegrid_item), {5}},
        {"models", sizeof(model_item), {2}},
        {"data", 8, {3, 2, 5}},
        {"average_data", 8, {2, 5}},
        {"input_json", 11, {1}},
    };
    for (const auto& c : cases) {
        const cnpy::NpyArray& array = arrays.at(c.name);
        EXPECT_EQ(array.word_size, c.wordSize) << c.name;
        EXPECT_EQ(array.shape, c.shape) << c.name;
        EXPECT_EQ(array.num_bytes(), c.wordSize * array.num_vals) << c.name;
    }
    EXPECT_EQ(get_text(arrays.at("gen_info").as<gen_info>()->hashcode), "hash");
    EXPECT_EQ(get_text(arrays.at("models").as<model_item>()[1].name), "Asset1");
    EXPECT_EQ(arrays.at("timegrid").as<timegrid_item>()[4].time, 1.0);
    // The shape is (3, 2, 5) with the last index running fastest, so element (2, 1, 3) lies at 2 *
    // 10 + 1 * 5 + 3 = 28 of 30.
    EXPECT_EQ(arrays.at("data").as<double>()[2 * 10 + 1 * 5 + 3], SampleFile::value(2, 1, 3));
    // The text is compared by its begin and end, as it is stored by length without a closing zero.
    EXPECT_EQ(std::string(arrays.at("input_json").data->begin(), arrays.at("input_json").data->end()),
              sample.json);
    // The loaded array is a temporary that lives to the end of the full expression, so its records
    // may be read here, but a pointer from as() must not be kept beyond the statement.
    EXPECT_EQ(get_text(cnpy::npz_load(path, "models").as<model_item>()[0].source), "Source0");
}
