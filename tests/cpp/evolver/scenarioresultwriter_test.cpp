/*
 * Checks the sg_io path helpers and the scenario result archive by writing small files and reading
 * them back in up to three ways: with ScenarioResultReader, with numpy in a Python process, and as
 * raw zip bytes. The writer tests share one order of calls: build models, generator and grid,
 * construct the writer, call write_template, stream an entry from start to end, add whole entries,
 * then commit. Refusals are checked by message, and the same writer or path is then used again to
 * show that a refused call left nothing behind. The last test drives NpzWriter directly, without
 * the scenario layer.
 */
#include "../processes/modelfixtures.hpp"
#include "samplefile.hpp"
#include <selvarant/evolver/scenarioresultreader.hpp>
#include <selvarant/evolver/scenarioresultwriter.hpp>
#include <selvarant/evolver/sgio.hpp>
#include <selvarant/factories/rsgfactory.hpp>
#include <selvarant/processes/model/hullwhite1fmodel.hpp>
#include <selvarant/time/timedategrid.hpp>
#include <ql/models/parameter.hpp>

using namespace selvarant_test;

// A bare file name and a file in the root both give an empty directory, while a drive root keeps
// its slash, turned forward: C:\result.npz gives C:/. dir_exist accepts the empty string, so the
// directory part of a bare name passes that check.
TEST(SgIo, PathParts) {
    struct Case { std::string path, dir, file; };
    const Case cases[] = {
        {"out/sub/result.npz", "out/sub", "result.npz"},
        {"C:\\result.npz", "C:/", "result.npz"},
        {"/result.npz", "", "result.npz"},
        {"result.npz", "", "result.npz"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sg_io::get_dir_from_filepath(c.path), c.dir) << c.path;
        EXPECT_EQ(sg_io::get_filename_from_filepath(c.path), c.file) << c.path;
    }
    ScratchDir dir;
    // The temporary stream is closed at the end of this statement, so the file is on disk before
    // the checks below.
    std::ofstream(dir.file("plain")) << "x";
    // file_exist gives 0 for something present, a directory included, and -1 for nothing there, so
    // its result must not be used as a truth value.
    EXPECT_EQ(sg_io::file_exist(dir.path()), 0);
    EXPECT_EQ(sg_io::file_exist(dir.file("none")), -1);
    EXPECT_TRUE(sg_io::dir_exist(""));
    EXPECT_TRUE(sg_io::dir_exist(dir.path()));
    EXPECT_FALSE(sg_io::dir_exist(dir.file("plain")));
}

TEST(ScenarioResultWriter, HeaderRecordsFromTheRun) {
    ScratchDir dir;
    const TimeDateGrid_Equal grid(today(), 1, 4);
    // Builds one model per name with identical parameters, so only the names differ between cases.
    // The correlation is an identity matrix sized to the list.
    const auto models = [](const std::vector<std::string>& names) {
        std::vector<boost::shared_ptr<ProcessModel>> list;
        for (const std::string& name : names)
            list.push_back(boost::make_shared<HullWhite1Factor_Model>(name, zeroCurve(),
                                                                      ConstantParameter(0.1, NoConstraint()),
                                                                      ConstantParameter(0.01, NoConstraint())));
        Matrix correlation(names.size(), names.size(), 0.0);
        for (Size i = 0; i < names.size(); ++i)
            correlation[i][i] = 1.0;
        return boost::make_shared<EsgModel>(list, correlation, false);
    };
    // the fields' widths, filled whole
    const std::string longName(200, 'n');
    const auto container = models({longName});
    const auto rsg = RsgFactory::rsg(11, 4, 3, 2, false, "pseudo", "mersennetwister", "invnormal");
    // The constructor itself looks for the target's directory, so a bad path fails before any
    // scenario is computed.
    EXPECT_EQ(message_of([&] { ScenarioResultWriter(dir.file("missing/r.npz"), container, rsg, grid, false, "", {}); }),
              "no directory exist - " + dir.file("missing"));
    // what the file would give back cut, or as another asset's name
    struct Refused { std::vector<std::string> names; std::string hashCode, message; };
    // Names and hash codes with an inner null are built with an explicit length, since a plain
    // literal would stop at the null. The messages show that null as the two characters \0.
    const Refused refused[] = {
        {{longName + "x"}, "", "asset name " + longName + "x is 201 bytes long, more than the 200 bytes the "
                                                         "scenario result file holds for it"},
        {{"EQ", std::string("E\0Q", 3)}, "", "asset name E\\0Q holds a null character, where the scenario result "
                                              "file would end it"},
        {{"EQ", "eq"}, "", "asset names EQ and eq are one name in the scenario result file, whose reader ignores "
                           "case"},
        {{"EQ"}, std::string(257, 'h'), "hash code is 257 bytes long, more than the 256 bytes the scenario result "
                                        "file holds for it"},
        {{"EQ"}, std::string("h\0h", 3), "hash code holds a null character, where the scenario result file would "
                                          "end it"},
    };
    for (const auto& c : refused)
        EXPECT_EQ(message_of([&] { ScenarioResultWriter(dir.file("r.npz"), models(c.names), rsg, grid, false,
                                                        c.hashCode, {}); }),
                  c.message);

    // The 200 byte name and 256 byte hash sit exactly on the limits that the refused rows pass by
    // one, so an off by one in either check shows up here.
    ScenarioResultWriter writer(dir.file("r.npz"), container, rsg, grid, true, std::string(256, 'h'), {});
    writer.write_template();
    const npy_info data = writer.write_data_start();
    const Array path(grid.size(), 0.5);
    // The entry has room for 11 paths of 5 values, 440 bytes of doubles, so the loop count must
    // match the 11 given to the generator.
    for (Size s = 0; s < 11; ++s)
        writer.write_data(path, data.file);
    writer.end_write_data(data);
    // Seven values are given for a grid of five points; the entry keeps the first five, as the
    // reader confirms below.
    writer.write_singlepath_custom_data("average_data", {{1, 2, 3, 4, 5, 6, 7}});
    // The given shape wins over the data: {2, 2} takes the top left corner of the 3 by 3 rows,
    // which is 1, 2 and 4, 5.
    writer.write_array2d_data("correlation", {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, {2, 2});
    // With no rows the entry is still written and keeps the grid as its second dimension, shape
    // (0, 5).
    writer.write_singlepath_custom_data("no_rows", {});
    writer.write_input_json_data("input_json", "{}");
    // Nothing appears under the target name until commit, even though entries have already been
    // written.
    EXPECT_EQ(sg_io::file_exist(dir.file("r.npz")), -1);
    writer.commit();

    const ScenarioResultReader r(dir.file("r.npz"));
    EXPECT_EQ(r.assetNames(), std::vector<std::string>{longName});
    EXPECT_EQ(r.hashCode(), std::string(256, 'h'));
    EXPECT_EQ(r.modelMomentMatch(), 1);
    EXPECT_EQ(r.skip(), 2);
    EXPECT_EQ(r.average_multiPath(), (std::vector<std::vector<Real>>{{1, 2, 3, 4, 5}}));
    EXPECT_EQ(r.path(0, 10), std::vector<Real>(5, 0.5));
    EXPECT_EQ(python("import sys, numpy as np\n"
                     "d = np.load(sys.argv[1])\n"
                     "assert (d['correlation'] == [[1, 2], [4, 5]]).all()\n"
                     "assert d['gen_info']['random_type'][0] == b'mersennetwister'\n"
                     "assert d['models']['model_type'][0] == b'HullWhite1F'\n"
                     "assert d['no_rows'].shape == (0, 5)\n"
                     "assert d['input_json'].dtype.descr == [('contents', '|S2')]\n"
                     "assert d['input_json']['contents'][0] == b'{}'\n",
                     dir.file("r.npz")),
              0);
    std::ifstream in(dir.file("r.npz"), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // numpy reports this type as |S2 whatever byte order the header states, so the header's exact
    // text can only be checked in the raw bytes.
    EXPECT_NE(bytes.find("{'descr': [('contents', '<S2')],  'fortran_order': False, 'shape': (1,), }"),
              std::string::npos);
}

namespace {

    // Reads a four byte little endian number, the order zip uses for its fields. The caller must
    // pass an offset with at least four bytes after it.
    std::uint32_t word32(const std::string& bytes, std::int64_t at) {
        return cnpy::little<std::uint32_t>(reinterpret_cast<const unsigned char*>(bytes.data()) + at);
    }

}

// Compares the headers kept in each npy_info with the bytes of the finished archive. Both streamed
// entries are followed by another one, so their kept end records describe a shorter archive than
// the final file.
TEST(ScenarioResultWriter, StreamedEntriesDescribeThemselves) {
    ScratchDir dir;
    const std::string file = dir.file("r.npz");
    const TimeDateGrid_Equal grid(today(), 1, 4);
    const auto model = boost::make_shared<HullWhite1Factor_Model>(
        "HW", zeroCurve(), ConstantParameter(0.1, NoConstraint()), ConstantParameter(0.01, NoConstraint()));
    const auto container = boost::make_shared<EsgModel>(std::vector<boost::shared_ptr<ProcessModel>>{model},
                                                        Matrix(1, 1, 1.0), false);
    const auto rsg = RsgFactory::rsg(11, 4, 3, 0, false, "pseudo", "mersennetwister", "invnormal");
    ScenarioResultWriter writer(file, container, rsg, grid, false, "", {});
    writer.write_template();

    // the three forms of write_data: all of an array, its first values, values from a pointer
    const npy_info data = writer.write_data_start();
    const Array values{1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0};
    // Row 0 becomes 1 to 5, row 1 becomes 2 to 6, and rows 2 to 9 become 3 to 7. That makes ten
    // rows, leaving room for exactly one more.
    writer.write_data(values, 5, data.file);
    writer.write_data(values.begin() + 1, 5, data.file);
    for (Size s = 2; s < 10; ++s)
        writer.write_data(values.begin() + 2, 5, data.file);
    // the stream is a file like any other
    ASSERT_EQ(std::fwrite(values.begin() + 2, sizeof(double), 5, data.file), 5u);
    EXPECT_EQ(message_of([&] { writer.write_data(values, data.file); }),
              "npz_save: 56 bytes written beyond the 0 bytes left in the entry");
    // Only one entry can be streamed at a time. The refused start leaves no trace, as the same
    // name is accepted once data has been ended.
    EXPECT_EQ(message_of([&] { writer.write_rnd_data_start("rnd"); }), "the entry before rnd is still being written");
    writer.end_write_data(data);

    npy_info rnd = writer.write_rnd_data_start("rnd");
    for (Size s = 0; s < 11; ++s)
        writer.write_rnd_data(Array(4, 0.25 * Real(s)), rnd);
    writer.end_write_rnd_data(rnd);
    EXPECT_EQ(message_of([&] { writer.end_write_rnd_data(rnd); }), "the entry's stream is not the one being written");
    writer.write_input_json_data("input_json", "{}");
    writer.commit();

    std::ifstream in(file, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::uint16_t records;
    size_t size, directory;
    FILE* fp = std::fopen(file.c_str(), "rb");
    cnpy::parse_zip_footer(fp, records, size, directory);
    std::fclose(fp);
    // The cast gives both pointers the same type; without it the braced list would mix const and
    // non-const pointers and not compile.
    for (const npy_info* info : {&data, const_cast<const npy_info*>(&rnd)}) {
        // The CRC lies 14 bytes into a zip local header, so stepping back 14 from its position
        // gives the start of the entry.
        const std::int64_t local = info->local_crc_offset - 14;
        const std::uint32_t crc = word32(bytes, info->local_crc_offset);
        // as written, but for the CRC that the entry's end fills in
        std::string header(info->local_header.begin(), info->local_header.end());
        header.replace(14, 4, bytes.substr(std::size_t(info->local_crc_offset), 4));
        EXPECT_EQ(bytes.substr(std::size_t(local), header.size()), header);
        // central_crc_offset counts from the start of the central directory, whereas
        // local_crc_offset counts from the start of the file.
        EXPECT_EQ(word32(bytes, std::int64_t(directory) + info->central_crc_offset), crc);
        // The kept directory covers the entries up to this one, so it must match the beginning of
        // the final directory. Only this entry's CRC needs filling in, because earlier entries
        // were already ended when it was started.
        std::string central(info->central_directory.begin(), info->central_directory.end());
        central.replace(std::size_t(info->central_crc_offset), 4, bytes.substr(std::size_t(info->local_crc_offset), 4));
        EXPECT_EQ(bytes.substr(directory, central.size()), central);
        // the end record of an archive ending with this entry
        const std::string end(info->end_record.begin(), info->end_record.end());
        // 22 bytes is the length of a zip end record without a comment. The directory's size is at
        // offset 12 and its position at offset 16.
        ASSERT_EQ(end.size(), 22u);
        EXPECT_EQ(end.substr(0, 4), std::string("PK\x05\x06", 4));
        EXPECT_EQ(word32(end, 12), central.size());
        // If the archive ended here, the directory would follow this entry directly: its start,
        // plus its local header, plus the data size stored at offset 22 of that header.
        EXPECT_EQ(word32(end, 16), std::uint32_t(local + std::int64_t(info->local_header.size()) +
                                                 std::int64_t(word32(bytes, local + 22))));
    }
    // testzip recomputes the CRC of every entry, which also covers the row written with fwrite.
    // Row 2 of rnd is 0.25 * 2 = 0.5.
    EXPECT_EQ(python("import sys, zipfile, numpy as np\n"
                     "z = zipfile.ZipFile(sys.argv[1])\n"
                     "assert z.testzip() is None\n"
                     "assert z.getinfo('rnd.npy').CRC == " + std::to_string(rnd.crc) + "\n"
                     "d = np.load(sys.argv[1])\n"
                     "assert (d['data'][10] == [[3, 4, 5, 6, 7]]).all() and (d['data'][1] == [[2, 3, 4, 5, 6]]).all()\n"
                     "assert d['rnd'].shape == (11, 1, 4) and (d['rnd'][2] == 0.5).all()\n",
                     file),
              0);
}

// Mode a needs an archive that already has a start, and mode w is accepted only for the first
// entry. A second w is refused instead of dropping what was written, so the count ends at 2, one
// for each accepted call.
TEST(ScenarioResultWriter, RecordEntriesStartOrFollowTheArchive) {
    ScratchDir dir;
    NpzWriter archive(dir.file("r.npz"));
    const std::string descr = build_complex_descr(timegrid_item_columns());
    const std::vector<timegrid_item> records(2);
    EXPECT_EQ(message_of([&] { npz_complex_save(archive, "timegrid", descr, records, "a"); }),
              "npz_load: Unable to open file " + dir.file("r.npz"));
    npz_complex_save(archive, "timegrid", descr, records, "w");
    EXPECT_EQ(message_of([&] { npz_complex_save(archive, "other", descr, records, "w"); }),
              "npz_save: mode w starts the archive, but 1 entries precede other in " + dir.file("r.npz"));
    npz_complex_save(archive, "other", descr, records, "a");
    EXPECT_EQ(archive.entryCount(), 2u);
    EXPECT_EQ(build_simple_descr("<f8"), "");
}
