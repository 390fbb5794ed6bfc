/*
 * Writes small result files through NpzWriter and judges them from outside: a python process loads
 * them with NumPy, raw bytes are compared at fixed offsets, and failed runs are held to their
 * messages and to what they leave on disk. The tests share one grid and the SampleFile values, and
 * work in scratch directories of their own. A writer takes entries one at a time and commit()
 * comes last; the failure tests break the announced sizes, that order or the disk.
 */
#include "samplefile.hpp"
#include <selvarant/evolver/npzwriter.hpp>
#include <selvarant/time/timedategrid.hpp>
#include <gtest/gtest.h>
#include <csignal>
#include <sys/resource.h>
#include <zlib.h>

using namespace selvarant_test;

namespace {

    const TimeDateGrid_Equal grid(Date(15, January, 2021), 1, 4);

    std::string contents(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // The bytes are copied out because an offset such as 26 need not be aligned for T. The value
    // is taken in the machine's byte order, so it matches the little-endian ZIP fields on a
    // little-endian host; offset + sizeof(T) must lie within bytes.
    template <class T>
    T at(const std::string& bytes, size_t offset) {
        T value;
        std::memcpy(&value, bytes.data() + offset, sizeof(T));
        return value;
    }

    // NumPy and zipfile read the file as any npz, with the sample's values
    const char* const numpyCheck =
        "import sys, zipfile, numpy as np\n"
        "f = sys.argv[1]\n"
        "z = zipfile.ZipFile(f)\n"
        "assert z.testzip() is None\n"
        "assert z.namelist() == ['gen_info.npy', 'timegrid.npy', 'models.npy', 'data.npy',"
        " 'average_data.npy', 'analytic_data.npy', 'correlation.npy', 'input_json.npy'], z.namelist()\n"
        "d = np.load(f)\n"
        "data = d['data']\n"
        "assert data.shape == (3, 2, 5) and data.dtype == '<f8'\n"
        "s, a, t = np.indices(data.shape)\n"
        "assert (data == s * 1000.0 + a * 100.0 + t * 0.5).all()\n"
        "assert np.allclose(d['average_data'], data.mean(axis=0))\n"
        "g = d['gen_info']\n"
        "assert g.shape == (1,) and g.dtype.itemsize == 380\n"
        "assert g['version'][0] == b'1.1.0' and g['hashcode'][0] == b'hash' and g['ref_date'][0] == b'20210115'\n"
        "assert (g['asset_num'][0], g['timegrid_num'][0], g['simul_num'][0], g['seed'][0]) == (2, 5, 3, 7)\n"
        "tg = d['timegrid']\n"
        "assert tg['time'][0] == 0.0 and tg['dt'][0] == 0.0 and tg['date'][0] == 44211\n"
        "assert np.allclose(tg['dt'][1:], np.diff(tg['time']))\n"
        "m = d['models']\n"
        "assert list(m['name']) == [b'HW', b'Asset1'] and list(m['no']) == [0, 1]\n"
        "assert d['input_json']['contents'][0] == b'{}'\n";

}

TEST(NpzWriter, NumpyReadsTheResultFile) {
    ScratchDir dir;
    for (bool zip64 : {false, true}) {
        SampleFile sample;
        sample.forceZip64 = zip64;
        sample.write(dir.file("result.npz"), grid);
        EXPECT_EQ(python(numpyCheck, dir.file("result.npz")), 0) << "zip64 " << zip64;
        EXPECT_EQ(dir.listing(), "result.npz\n");
    }
}

// gen_info.npy comes first, so its local header is at offset 0: 30 fixed bytes, the 12-byte name,
// then the data at 42. The data is a 384-byte .npy header and one 380-byte record, 764 bytes,
// which puts the next local header at 42 + 764 = 806. A change to gen_info's columns moves these
// numbers.
TEST(NpzWriter, EntriesStartWhereTheFormatSays) {
    ScratchDir dir;
    SampleFile().write(dir.file("result.npz"), grid);
    const std::string bytes = contents(dir.file("result.npz"));
    EXPECT_EQ(bytes.substr(0, 4), std::string("PK\x03\x04"));
    EXPECT_EQ(at<std::uint16_t>(bytes, 26), 12u);
    EXPECT_EQ(bytes.substr(30, 12), "gen_info.npy");
    EXPECT_EQ(at<std::uint32_t>(bytes, 18), 764u);
    EXPECT_EQ(at<std::uint32_t>(bytes, 14),
              crc32(0, reinterpret_cast<const Bytef*>(bytes.data() + 42), 764));
    EXPECT_EQ(bytes.substr(806, 4), std::string("PK\x03\x04"));
    EXPECT_EQ(bytes.substr(806 + 30, 12), "timegrid.npy");
}

TEST(NpzWriter, TextEntriesAndFields) {
    ScratchDir dir;
    struct Case { std::string json; std::string hashCode; std::string check; };
    const Case cases[] = {
        {"", std::string(255, 'h'),
         "d = np.load(f); assert d['input_json'].dtype.descr == [('contents', '|S0')] or "
         "d['input_json'].dtype['contents'].itemsize == 0; "
         "h = d['gen_info']['hashcode'][0]; assert h == b'h' * 255"},
        {"[1, 2]", std::string(300, 'x'),
         "d = np.load(f); assert d['input_json']['contents'][0] == b'[1, 2]'; "
         "assert d['gen_info']['hashcode'][0] == b'x' * 256"},
    };
    for (const auto& c : cases) {
        SampleFile sample;
        sample.json = c.json;
        sample.hashCode = c.hashCode;
        sample.write(dir.file("result.npz"), grid);
        EXPECT_EQ(python("import sys, numpy as np; f = sys.argv[1]; " + c.check, dir.file("result.npz")), 0)
            << c.check;
    }
    gen_info info;
    // The field keeps 256 of the 300 characters. The shorter text set next must read back without
    // any of the earlier ones.
    set_text(info.hashcode, std::string(300, 'x'));
    EXPECT_EQ(get_text(info.hashcode), std::string(256, 'x'));
    set_text(info.hashcode, "short");
    EXPECT_EQ(get_text(info.hashcode), "short");
}

TEST(NpzWriter, FailedRunsLeaveEarlierFilesAlone) {
    ScratchDir dir;
    const std::string path = dir.file("result.npz");
    SampleFile().write(path, grid);
    const std::string before = contents(path);
    {
        NpzWriter writer(path);
        const double values[] = {1.0, 2.0};
        writer.add("first", cnpy::create_npy_header<double>({2}), values, sizeof(values));
        // The entry announces 4 doubles, 32 bytes, and gets 16, so endEntry() finds 16 lacking.
        // That refusal leaves the entry open: the second write brings it to 32, and a third has 0
        // bytes left to go to.
        writer.beginEntry("data", cnpy::create_npy_header<double>({4}), 4 * sizeof(double));
        writer.write(values, sizeof(values));
        EXPECT_EQ(message_of([&] { writer.endEntry(); }), "npz_save: entry data lacks 16 bytes");
        EXPECT_EQ(message_of([&] { writer.commit(); }), "npz_save: entry data is incomplete");
        writer.write(values, sizeof(values));
        EXPECT_EQ(message_of([&] { writer.write(values, sizeof(values)); }),
                  "npz_save: 16 bytes written beyond the 0 bytes left in the entry");
    }
    // The writer went out of scope without a commit, so the earlier file must be unchanged byte
    // for byte, with nothing beside it.
    EXPECT_EQ(contents(path), before);
    EXPECT_EQ(dir.listing(), "result.npz\n");
    EXPECT_EQ(message_of([&] { NpzWriter(dir.file("missing/result.npz")); }),
              "npz_save: unable to write \"" + dir.file("missing/result.npz") + "\" - No such file or directory");
}

TEST(NpzWriter, WriteFailuresRaise) {
    ScratchDir dir;
    const std::string path = dir.file("result.npz");
    // a file size limit makes writes fail as a full disk does
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limited = saved;
    // The limit is 1 MiB while the 1 << 18 doubles take 2 MiB. With SIGXFSZ ignored, the write
    // returns an error instead of the signal ending the process.
    limited.rlim_cur = 1 << 20;
    setrlimit(RLIMIT_FSIZE, &limited);
    const std::vector<double> values(1 << 18, 1.0);
    const std::string message = message_of([&] {
        NpzWriter writer(path);
        writer.add("data", cnpy::create_npy_header<double>({values.size()}), values.data(),
                   values.size() * sizeof(double));
        writer.commit();
    });
    // The limit holds for the whole process, so it is lifted before anything else writes a file.
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_EQ(message.rfind("npz_save: unable to write \"" + path + "\" - ", 0), 0u) << message;
    EXPECT_EQ(dir.listing(), "");
}
