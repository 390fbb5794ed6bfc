/*
 * Writes result files with SampleFile, opens them with ScenarioResultReader and compares what it
 * gives with values worked out from scenario, asset and node. The Reader fixture puts a fresh
 * default file at path before its tests, and many of them overwrite, patch or cut that file before
 * or after opening it. Other tests count file reads, interrupt long loops, or damage copies byte
 * by byte and accept either a refusal or unchanged results. The interruption check is shared by
 * the whole process, so a test that sets it has to clear it again.
 */
#include "samplefile.hpp"
#include <selvarant/evolver/npzarchive.hpp>
#include <selvarant/evolver/scenarioresultreader.hpp>
#include <selvarant/time/timedategrid.hpp>
#include <selvarant/utilities/interruption.hpp>
#include <gtest/gtest.h>
#include <ql/time/daycounters/actualactual.hpp>
#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

using namespace selvarant_test;

namespace {

    // a whole-year grid: its last time is exactly 1.0 while the last date's
    // Actual/Actual fraction from a leap-year reference is a little larger
    const TimeDateGrid_Equal grid(Date(15, January, 2024), 1, 4);

    // Opening for both input and output keeps the existing content; output alone would empty the
    // file. The bytes replace those at offset, so the file keeps its length when they fit inside
    // it.
    void patch(const std::string& path, long offset, const std::string& bytes) {
        std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(offset);
        f.write(bytes.data(), std::streamsize(bytes.size()));
    }

    std::string contents(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // The qualified call picks the system function over this helper of the same name. A failed
    // ASSERT here returns from the helper and marks the test failed, but the calling test goes on.
    void truncate(const std::string& path, long size) {
        ASSERT_EQ(::truncate(path.c_str(), size), 0);
    }

    class Reader : public ::testing::Test {
      protected:
        void SetUp() override {
            SampleFile().write(path, grid);
        }
        // dir has to stay declared before path, whose initializer uses it: members are initialized
        // in declaration order.
        ScratchDir dir;
        const std::string path = dir.file("result.npz");
    };

    // Offset 426, where the values of gen_info begin: the 30 fixed bytes of the local header, the
    // 12-byte name gen_info.npy and its 384-byte .npy header.
    const long genInfoValues = 30 + 12 + 384;

}

TEST_F(Reader, HeaderEntries) {
    const ScenarioResultReader r(path);
    EXPECT_EQ(r.assetNum(), 2);
    EXPECT_EQ(r.calcNum(), 0);
    EXPECT_EQ(r.simulNum(), 3);
    EXPECT_EQ(r.timegridNum(), 5);
    EXPECT_EQ(r.seed(), 7);
    EXPECT_EQ(r.skip(), 2);
    EXPECT_EQ(r.modelMomentMatch(), 0);
    EXPECT_EQ(r.randomType(), "mersennetwister");
    EXPECT_EQ(r.randomSubtype(), "invnormal");
    EXPECT_EQ(r.hashCode(), "hash");
    EXPECT_EQ(r.filename(), path);
    EXPECT_EQ(r.refDate(), grid.date_at(0));
    EXPECT_EQ(r.maxDate(), grid.dates().back());
    EXPECT_EQ(r.maxTime(), 1.0);
    EXPECT_EQ(r.timeGrid().refDate(), grid.date_at(0));
    EXPECT_EQ(r.timeGrid().times(), grid.times());
    EXPECT_EQ(r.genInfo(), (std::vector<std::string>{"0,HW,Type0,model,Source0", "1,Asset1,Type1,model,Source1"}));
    EXPECT_EQ(r.assetNames(), (std::vector<std::string>{"HW", "Asset1"}));
    EXPECT_EQ(r.location_map(), (std::map<std::string, Size>{{"hw", 0}, {"asset1", 1}}));
    // Despite its name the call gives the asset's position, ignoring case, and -1 for a name the
    // file lacks. Position 0 is a valid answer, so callers have to test for the negative value.
    EXPECT_EQ(r.getAssetCount("ASSET1"), 1);
    EXPECT_EQ(r.getAssetCount("none"), -1);
    EXPECT_EQ(r.getSourceName("hw"), "Source0");
    EXPECT_EQ(r.getSourceName("none"), "");
    ASSERT_EQ(r.average_multiPath().size(), 2u);
    // Asset 1 holds 100, 1100 and 2100 at node 0 in the three scenarios, and node 4 adds 4 * 0.5,
    // which makes 1102.
    EXPECT_DOUBLE_EQ(r.average_multiPath()[1][4], (100.0 + 1100.0 + 2100.0) / 3 + 2.0);
    EXPECT_EQ(r.analytic_multiPath().size(), 2u);
    EXPECT_EQ(message_of([&] { r.mm_average_multiPath(); }), "result file error. mm_average_data entry missing");
    const Matrix mean = r.mean();
    EXPECT_EQ(mean.rows(), 2u);
    EXPECT_EQ(mean[1][4], r.average_multiPath()[1][4]);
}

TEST_F(Reader, AssetFieldsKeepTheirCommas) {
    SampleFile sample;
    sample.names = {"HW", "HW+V, shifted"};
    sample.write(path, grid);
    const ScenarioResultReader r(path);
    // The separate fields keep the name whole, so five come back. The joined line below has an
    // extra comma, and splitting it would give six pieces.
    EXPECT_EQ(r.genInfoFields()[1], (std::vector<std::string>{"1", "HW+V, shifted", "Type1", "model", "Source1"}));
    EXPECT_EQ(r.genInfo()[1], "1,HW+V, shifted,Type1,model,Source1");
}

TEST_F(Reader, NamesEqualButForCase) {
    SampleFile sample;
    sample.names = {"HW", "hw"};
    sample.write(path, grid);
    // a read by name would take one of them: refused on open, naming both
    EXPECT_EQ(message_of([&] { ScenarioResultReader r(path); }),
              "result file error. asset names 'HW' and 'hw' are one name to a reader, which ignores case - " + path);
    // Names that still differ once case is ignored are accepted, and the map holds them in lower
    // case.
    sample.names = {"HW", "Hw2"};
    sample.write(path, grid);
    const ScenarioResultReader r(path);
    EXPECT_EQ(r.location_map(), (std::map<std::string, Size>{{"hw", 0}, {"hw2", 1}}));
    EXPECT_EQ(r.getAssetCount("hW2"), 1);
    EXPECT_EQ(r.getSourceName("hw"), "Source0");
}

TEST_F(Reader, PathsByIndex) {
    const ScenarioResultReader r(path);
    const auto v = &SampleFile::value;
    // path() takes the asset first and the scenario second, while value() takes scenario, asset,
    // node: path(1, 2) begins with v(2, 1, 0) = 2100. The other reads differ in what their outer
    // index means: scenario for assetPath, asset for multiPath and multiPathAllTPos, node for
    // multiPath_transpose.
    EXPECT_EQ(r.path(1, 2), (std::vector<Real>{v(2, 1, 0), v(2, 1, 1), v(2, 1, 2), v(2, 1, 3), v(2, 1, 4)}));
    EXPECT_EQ(r.assetPath(1)[2], r.path(1, 2));
    EXPECT_EQ(r.multiPath(2)[1], r.path(1, 2));
    EXPECT_EQ(r.multiPath_ptr(2)[1][4], v(2, 1, 4));
    EXPECT_EQ(r.multiPath_transpose(2)[4], (std::vector<Real>{v(2, 0, 4), v(2, 1, 4)}));
    EXPECT_EQ(r.multiPathTPos(2, 4), (std::vector<Real>{v(2, 0, 4), v(2, 1, 4)}));
    EXPECT_EQ(r.multiPathAllTPos(3), (std::vector<std::vector<Real>>{{v(0, 0, 3), v(1, 0, 3), v(2, 0, 3)},
                                                                    {v(0, 1, 3), v(1, 1, 3), v(2, 1, 3)}}));
    // on the caller's stream, in any order of scenarios
    std::fstream stream(path, std::ios::binary | std::ios::in);
    // One stream serves scenarios 2, 0, 1 and 2 again, so a read may not rely on where the
    // previous one left the position.
    EXPECT_EQ(r.multiPath(2, stream), r.multiPath(2));
    EXPECT_EQ(r.multiPath_transpose(0, stream), r.multiPath_transpose(0));
    EXPECT_EQ(r.multiPath_ptr(1, stream)[1][3], v(1, 1, 3));
    EXPECT_EQ(r.multiPath(2, stream)[1], r.path(1, 2));
    EXPECT_EQ(message_of([&] { r.multiPath(3, stream); }),
              "scenario 3 is past the file's last scenario (2)");
}

namespace {
    // Not derived from std::exception, so a handler for that type cannot take the interruption for
    // an ordinary read failure.
    struct Interrupted {};
    void interrupt() { throw Interrupted(); }
}

TEST_F(Reader, LoopsOverEveryScenarioStopWhenTheHostAsks) {
    // The file is opened before the check is set, so what throws below is the loop under test and
    // not the opening.
    const ScenarioResultReader r(path);
    struct Case { const char* name; std::function<void()> loop; };
    // The check has to be reached even in a file of three scenarios, so a loop that asked only
    // after a large number of them would fail here.
    const Case cases[] = {
        {"asset path", [&] { r.assetPath(1); }},
        {"all at a node", [&] { r.multiPathAllTPos(3); }},
        {"all at a time", [&] { r.multiPathAllTPosInterpolateTime(0.3); }},
        {"all at a date", [&] { r.multiPathAllTPosInterpolateDate(Date(1, March, 2024)); }},
    };
    Interruption::setCheck(interrupt);
    for (const auto& c : cases)
        EXPECT_THROW(c.loop(), Interrupted) << c.name;
    // The check is global: left in place, it would throw in the reads of later tests.
    Interruption::setCheck(nullptr);
}

TEST_F(Reader, PathsBetweenNodes) {
    const ScenarioResultReader r(path);
    const auto v = &SampleFile::value;
    const Time t1 = grid[1], t2 = grid[2];
    struct Case { Time t; Real node; };
    // node is the fractional node position a time stands for. Halfway from node 1 to node 2 it is
    // 1.5, and scenario 1 of asset 1 reads 1100 + 0.5 * 1.5 = 1100.75.
    const Case cases[] = {{0.0, 0.0}, {t1, 1.0}, {(t1 + t2) / 2, 1.5}, {t1 + (t2 - t1) / 4, 1.25}, {1.0, 4.0}};
    for (const auto& c : cases) {
        EXPECT_NEAR(r.multiPathTPosInterpolateTime(1, c.t)[1], v(1, 1, 0) + 0.5 * c.node, 1e-12) << c.t;
        EXPECT_NEAR(r.multiPathAllTPosInterpolateTime(c.t)[1][2], v(2, 1, 0) + 0.5 * c.node, 1e-12) << c.t;
    }
    // node dates read their nodes, the last one included
    for (Size k = 0; k < grid.size(); ++k) {
        // The comparison is exact, so a node's date has to give the node's own values. The last
        // date is the hard one: its Actual/Actual fraction is 352/366 + 14/365, about 1.0001,
        // which lies past the last time of 1.0.
        EXPECT_EQ(r.multiPathTPosInterpolateDate(1, grid.date_at(k)), r.multiPathTPos(1, k)) << k;
        EXPECT_EQ(r.multiPathAllTPosInterpolateDate(grid.date_at(k)), r.multiPathAllTPos(k)) << k;
    }
    const Date between = grid.date_at(1) + 10;
    // A date between nodes must read exactly as the time that Actual/Actual (ISDA) gives from the
    // grid's first date. Another day counter or starting date in the reader would move the
    // interpolated values.
    const Real expected = r.multiPathTPosInterpolateTime(1, ActualActual(ActualActual::ISDA).yearFraction(
                                                                grid.date_at(0), between))[1];
    EXPECT_EQ(r.multiPathTPosInterpolateDate(1, between)[1], expected);
}

TEST_F(Reader, RefusedRequests) {
    const ScenarioResultReader r(path);
    const std::string scenario = "scenario 3 is past the file's last scenario (2)";
    const std::string asset = "asset 2 is past the file's last asset (1)";
    const std::string node = "node 5 is past the grid's last node (4)";
    const std::string maxDate = "date 2025-01-16 is past the grid's last date (2025-01-15)";
    // a scenario, asset, node, time or date outside the file is out of range, whatever the reader is asked
    struct Case { std::function<void()> call; std::string message; bool position; };
    // position tells whether the failure has to be a std::out_of_range. Bad arguments of another
    // kind, such as no nodes, a NaN or too little room, have to be some other exception. The room
    // asked for is nodes * assets by scenarios: 2 nodes of 2 assets give 4 x 3, so 5 values are
    // too few.
    const Case cases[] = {
        {[&] { r.path(2, 0); }, asset, true},
        {[&] { r.path(0, 3); }, scenario, true},
        {[&] { r.assetPath(2); }, asset, true},
        {[&] { r.multiPath(3); }, scenario, true},
        {[&] { r.multiPath_ptr(3); }, scenario, true},
        {[&] { r.multiPath_transpose(3); }, scenario, true},
        {[&] { r.multiPathTPos(3, 0); }, scenario, true},
        {[&] { r.multiPathTPos(0, 5); }, node, true},
        {[&] { r.multiPathAllTPos(5); }, node, true},
        {[&] { std::vector<Real> room(2 * 2 * 3); r.multiPathAllTPos(4, 2, room.data(), room.size()); },
         "2 nodes from node 4: node 5 is past the grid's last node (4)", true},
        {[&] { r.multiPathAllTPos(1, 0, nullptr, 0); }, "no nodes asked for", false},
        {[&] { std::vector<Real> room(5); r.multiPathAllTPos(1, 2, room.data(), room.size()); },
         "room for 5 values given, the read gives 4 x 3", false},
        {[&] { r.multiPathTPosInterpolateTime(3, 0.1); }, scenario, true},
        {[&] { r.multiPathTPosInterpolateTime(0, -1e-9); }, "time -1e-09 is before the grid's first time (0)", true},
        {[&] { r.multiPathAllTPosInterpolateTime(std::numeric_limits<Real>::quiet_NaN()); }, "t must be a number",
         false},
        {[&] { r.multiPathAllTPosInterpolateTime(1.5); }, "time 1.5 is past the grid's last time (1)", true},
        {[&] { r.multiPathTPosInterpolateDate(3, grid.date_at(1)); }, scenario, true},
        {[&] { r.multiPathTPosInterpolateDate(0, grid.date_at(0) - 1); },
         "date 2024-01-14 is before the grid's first date (2024-01-15)", true},
        {[&] { r.multiPathAllTPosInterpolateDate(grid.dates().back() + 1); }, maxDate, true},
    };
    for (const auto& c : cases) {
        // The request is made twice because message_of keeps the text and loses the type. In the
        // second try the std::out_of_range handler has to come first, since the std::exception one
        // would take it too.
        EXPECT_EQ(message_of(c.call), c.message);
        bool outOfRange = false;
        try {
            c.call();
        } catch (const std::out_of_range&) {
            outOfRange = true;
        } catch (const std::exception&) {
        }
        EXPECT_EQ(outOfRange, c.position) << c.message;
    }
}

TEST_F(Reader, BrokenFilesRaise) {
    // An entry's name occurs in its local header and again in the central directory, so the first
    // match is normally the former and the last match the latter. The file is searched when the
    // damage is done, after it has been written afresh.
    const auto at = [&](const std::string& text) { return long(contents(path).find(text)); };
    const auto rat = [&](const std::string& text) { return long(contents(path).rfind(text)); };
    const std::string noDirectory = "npz_load: failed fread: end of central directory not found - " + path;
    struct Case { std::function<void()> damage; std::string message; };
    // Without the end records at its tail a file fails before any entry is looked at, which is why
    // the first cuts share one message. Changed values are caught by the checksum, a changed name
    // by comparing the local header with the directory. The replacement "gen_info" is as long as
    // "timegrid", so it makes a duplicate name without moving anything.
    const Case cases[] = {
        {[&] { std::remove(path.c_str()); }, "npz_load: Unable to open file " + path},
        {[&] { truncate(path, 0); }, noDirectory},
        {[&] { std::ofstream(path) << "not a zip file, just some text long enough for a header"; }, noDirectory},
        {[&] { truncate(path, at("data.npy") + 200); }, noDirectory},
        {[&] { truncate(path, at(std::string("PK\x01\x02", 4))); }, noDirectory},
        // counts and values are covered by the entries' checksums
        {[&] { patch(path, genInfoValues + 12, std::string("\x40\x42\x0F\x00", 4)); },
         "npz_load: entry gen_info.npy fails its CRC-32 check - " + path},
        {[&] { patch(path, at("average_data.npy") + 100, "x"); },
         "npz_load: entry average_data.npy fails its CRC-32 check - " + path},
        {[&] { patch(path, 30, "x"); },
         "npz_load: local header of entry gen_info.npy disagrees with the central directory - " + path},
        {[&] { patch(path, rat("timegrid.npy"), "gen_info"); }, "npz_load: entry gen_info.npy appears twice - " + path},
        // names are compared with case
        {[&] {
             patch(path, at("data.npy"), "Data");
             // The last "data.npy" in the file belongs to another entry's longer name, so the
             // place is reckoned from models.npy, the directory record before it: 10 bytes of
             // name, then the 46 fixed bytes of the next record. Both copies of the name have to
             // change, or the file would be refused for their disagreement.
             patch(path, rat("models.npy") + 10 + 46, "Data");
         },
         "result file error. data entry missing"},
    };
    for (const auto& c : cases) {
        // Damage is done to a new file for each case, so cases do not add up.
        SampleFile().write(path, grid);
        c.damage();
        EXPECT_EQ(message_of([&] { ScenarioResultReader r(path); }), c.message);
    }
}

TEST_F(Reader, FileShortenedAfterOpening) {
    const ScenarioResultReader r(path);
    truncate(path, 1500);
    // the reader's reads see its file changed; a stream of the caller's own finds it short
    EXPECT_EQ(message_of([&] { r.multiPath(2); }), path + " changed since it was opened: open it again");
    EXPECT_EQ(message_of([&] { r.multiPathAllTPos(0); }), path + " changed since it was opened: open it again");
    // This stream is opened after the cut, so it has no earlier state to compare with. The failure
    // shows when the bytes of scenario 2 cannot be read.
    std::fstream stream(path, std::ios::binary | std::ios::in);
    EXPECT_EQ(message_of([&] { r.multiPath_ptr(2, stream); }), "scenario result file is truncated");
}

TEST_F(Reader, ReadsAcrossScenariosHoldTheValuesOnceOrPassOverThemInWindows) {
    // 400 scenarios of 2 assets over 5 nodes: 4,000 values, 32,000 bytes
    SampleFile sample;
    sample.scenarios = 400;
    sample.write(path, grid);
    const std::uint64_t bytes = 400 * 2 * 5 * sizeof(Real);
    const auto v = &SampleFile::value;
    // Gives the calls and bytes that one read adds to the reader's running counts, so the expected
    // figures do not depend on what opening the file cost.
    const auto readsOf = [](const ScenarioResultReader& r, const std::function<void()>& read) {
        const NpzArchive::Reads before = r.fileReads();
        read();
        const NpzArchive::Reads after = r.fileReads();
        return std::make_pair(after.calls - before.calls, after.bytes - before.bytes);
    };
    const auto acrossScenarios = [&](const ScenarioResultReader& r) {
        const auto column = r.assetPath(1);
        EXPECT_EQ(column[399], r.path(1, 399));
        EXPECT_EQ(column[123][4], v(123, 1, 4));
        const auto node = r.multiPathAllTPos(3);
        EXPECT_EQ(node[0][250], v(250, 0, 3));
        EXPECT_EQ(node[1][399], v(399, 1, 3));
        EXPECT_EQ(r.multiPathAllTPosInterpolateTime(0.375)[1][7], r.multiPathTPosInterpolateTime(7, 0.375)[1]);
        // nodes 1 to 4 in one pass, [node][asset][scenario]: every value where a read of its node alone puts it
        std::vector<Real> nodes(4 * 2 * 400);
        // Asset a of scenario s at the k-th node read lies at (k * 2 + a) * 400 + s. The last of
        // the 3,200 values is therefore at (3 * 2 + 1) * 400 + 399 = 3199, and it belongs to node
        // 4.
        r.multiPathAllTPos(1, 4, nodes.data(), nodes.size());
        for (Size k = 0; k < 4; ++k) {
            const auto alone = r.multiPathAllTPos(1 + k);
            for (Size a = 0; a < 2; ++a)
                EXPECT_TRUE(std::equal(alone[a].begin(), alone[a].end(), nodes.begin() + (k * 2 + a) * 400))
                    << k << " " << a;
        }
        EXPECT_EQ(nodes[(3 * 2 + 1) * 400 + 399], v(399, 1, 4));
    };
    struct Case {
        std::uint64_t held;
        std::pair<std::uint64_t, std::uint64_t> first, after, scenario;
    };
    // The pairs are calls and bytes. A limit equal to the 4,000 values still holds them whole.
    // With 350, a window takes 350 / 10 = 35 scenarios, so 400 of them need 12 reads for the
    // 32,000 bytes; the single path after that adds one read of 5 values, 40 bytes. One whole
    // scenario costs one read of 10 values, 80 bytes.
    const Case cases[] = {
        // held whole, in one read, by the first read across scenarios; none from the file after it
        {4000, {1, bytes}, {0, 0}, {0, 0}},
        // more than the reader holds: windows of 35 whole scenarios (350 values) on every read across scenarios
        {350, {12 + 1, bytes + 5 * sizeof(Real)}, {12, bytes}, {1, 10 * sizeof(Real)}},
    };
    for (const Case& c : cases) {
        const ScenarioResultReader r(path, c.held);
        // This has to be the first read on the new reader, as it is the one that fills the hold.
        // The value checks come last for the same reason: run earlier, they would leave nothing to
        // count.
        EXPECT_EQ(readsOf(r, [&] { r.assetPath(0); r.path(1, 399); }), c.first) << c.held;
        EXPECT_EQ(readsOf(r, [&] { r.multiPathAllTPos(4); }), c.after) << c.held;
        EXPECT_EQ(readsOf(r, [&] { EXPECT_EQ(r.multiPath(250)[1][2], v(250, 1, 2)); }), c.scenario) << c.held;
        acrossScenarios(r);
    }
}

TEST_F(Reader, AnInterruptedHoldLeavesNothingHeld) {
    SampleFile sample;
    sample.scenarios = 4000; // 40,000 values: one piece and some
    sample.write(path, grid);
    const ScenarioResultReader r(path);
    Interruption::setCheck(interrupt);
    // The throw comes while the values are being taken in. A reader that kept the part it had and
    // took it for the whole would fail the next read, which asks for the last scenario.
    EXPECT_THROW(r.multiPathAllTPos(2), Interrupted);
    Interruption::setCheck(nullptr);
    EXPECT_EQ(r.multiPathAllTPos(2)[1][3999], SampleFile::value(3999, 1, 2));
    // held now: a file shortened after that still gives what it held
    truncate(path, 1500);
    // FileShortenedAfterOpening makes the same cut without a read across scenarios before it, and
    // there the reader refuses. Here the hold answers and the file is not needed.
    EXPECT_EQ(r.multiPath(3999)[0][4], SampleFile::value(3999, 0, 4));
}

TEST_F(Reader, AveragesByRun) {
    struct Case { bool momentMatch; bool zip64; };
    for (const Case c : {Case{true, false}, Case{false, true}}) {
        SampleFile sample;
        sample.modelMomentMatch = c.momentMatch;
        sample.forceZip64 = c.zip64;
        // One of the two assets is a calculation, which leaves one model. analytic_data has one
        // row in both runs; average_data has one row in the matched run and two in the other.
        sample.calcs = 1;
        sample.write(path, grid);
        const ScenarioResultReader r(path);
        EXPECT_EQ(r.analytic_multiPath().size(), 1u);
        // Both outcomes are turned into text so that one comparison covers them: the number of
        // rows, or the message for the missing entry.
        EXPECT_EQ(c.momentMatch ? std::to_string(r.mm_average_multiPath().size())
                                : message_of([&] { r.mm_average_multiPath(); }),
                  c.momentMatch ? "2" : "result file error. mm_average_data entry missing");
        // a matched run's "average_data" holds the models alone, before matching
        EXPECT_EQ(r.average_multiPath().size(), c.momentMatch ? 1u : 2u);
        const auto& averages = c.momentMatch ? r.mm_average_multiPath() : r.average_multiPath();
        // In a matched run mean() has to take the matched averages, as row 1 exists in those
        // alone.
        EXPECT_EQ(r.mean()[1][2], averages[1][2]);
        EXPECT_EQ(r.multiPathTPos(2, 4)[1], SampleFile::value(2, 1, 4));
    }
    // a run whose generation record says it matched moments, without the entry
    SampleFile sample;
    sample.modelMomentMatch = true;
    sample.mmAverages = false;
    sample.write(path, grid);
    // The unmatched averages are in the file, but giving them for a matched run would be wrong
    // without a sign of it, so the call has to raise.
    EXPECT_EQ(message_of([&] { ScenarioResultReader(path).mean(); }), "moment match average data fail");
}

TEST(ScenarioResultFile, SingleNodeGrid) {
    ScratchDir dir;
    const Date only(15, January, 2021);
    const std::vector<Time> times = {0.0};
    // A grid of one node has no step to interpolate in. Its date and the time 0.0 must still read
    // the node itself, and any later time is past the end.
    SampleFile().write(dir.file("result.npz"), TimeGridExt(times.begin(), times.end(), {only}));
    EXPECT_EQ(python("import sys, numpy as np\n"
                     "d = np.load(sys.argv[1])\n"
                     "assert d['data'].shape == (3, 2, 1)\n"
                     "assert d['timegrid'].shape == (1,) and d['timegrid']['dt'][0] == 0.0\n",
                     dir.file("result.npz")),
              0);
    const ScenarioResultReader r(dir.file("result.npz"));
    const std::vector<Real> last = {SampleFile::value(2, 0, 0), SampleFile::value(2, 1, 0)};
    EXPECT_EQ(r.maxDate(), only);
    EXPECT_EQ(r.multiPathTPosInterpolateDate(2, only), last);
    EXPECT_EQ(r.multiPathTPosInterpolateTime(2, 0.0), last);
    EXPECT_EQ(message_of([&] { r.multiPathTPosInterpolateTime(2, 0.1); }),
              "time 0.1 is past the grid's last time (0)");
}

TEST_F(Reader, CompressedDataIsReadFromMemory) {
    // dict() loads every array before savez_compressed opens the same path for writing; np.load
    // alone reads arrays when they are asked for, by which time the file would be overwritten. The
    // test stops here if the conversion fails, since the reads below would then be of stored data.
    ASSERT_EQ(python("import sys, numpy as np\n"
                     "d = dict(np.load(sys.argv[1]))\n"
                     "np.savez_compressed(sys.argv[1], **d)\n",
                     path),
              0);
    const ScenarioResultReader r(path);
    const auto v = &SampleFile::value;
    EXPECT_EQ(r.multiPathTPos(2, 4), (std::vector<Real>{v(2, 0, 4), v(2, 1, 4)}));
    // the caller's stream holds compressed bytes: the values come from memory
    std::fstream stream(path, std::ios::binary | std::ios::in);
    EXPECT_EQ(r.multiPath(2, stream), r.multiPath(2));
    EXPECT_EQ(r.multiPath(2)[1][3], v(2, 1, 3));
}

namespace {

    // all a reader gives, as text
    std::string everything(const ScenarioResultReader& r) {
        std::ostringstream out;
        // 17 significant digits tell any two different doubles apart, so equal text means equal
        // values.
        out.precision(17);
        const auto rows = [&](const std::vector<std::vector<Real>>& values) {
            for (const auto& row : values)
                for (Real x : row)
                    out << x << ' ';
            out << '\n';
        };
        out << r.assetNum() << r.calcNum() << r.simulNum() << r.timegridNum() << r.seed() << r.skip()
            << r.randomType() << r.hashCode() << r.modelMomentMatch() << '\n';
        for (Time t : r.timeGrid().times())
            out << t << ' ';
        for (const std::string& text : r.genInfo())
            out << text << '\n';
        rows(r.average_multiPath());
        rows(r.analytic_multiPath());
        // Asked of a run that did not match moments, this call raises for the missing entry, which
        // would look like a refusal of the file.
        if (r.modelMomentMatch())
            rows(r.mm_average_multiPath());
        for (Size s = 0; s < Size(r.simulNum()); ++s)
            rows(r.multiPath(s));
        rows(r.multiPathAllTPos(Size(r.timegridNum()) - 1));
        return out.str();
    }

    // byte ranges of the local headers with their names and ".npy" headers, the directory and the end records
    std::vector<std::pair<long, long>> structure(const std::string& path, const std::string& bytes) {
        const NpzArchive archive(path);
        std::vector<std::pair<long, long>> regions;
        long last = 0;
        for (const char* name : {"gen_info", "timegrid", "models", "data", "average_data", "mm_average_data",
                                 "analytic_data", "correlation", "input_json"})
            if (const NpzArchive::Entry* e = archive.find(std::string(name) + ".npy")) {
                // A range runs from the local header to the end of the .npy header, whose length
                // is worked out from its first 12 bytes. The values after it are left out. Entries
                // the file lacks, such as mm_average_data in an unmatched run, are passed over.
                regions.emplace_back(long(e->localOffset),
                                     long(e->dataOffset) + long(cnpy::npy_header_bytes(
                                         reinterpret_cast<const unsigned char*>(&bytes[e->dataOffset]), 12)));
                last = std::max(last, long(e->dataOffset + std::int64_t(e->compressed)));
            }
        // The search for the directory's signature starts after the furthest entry's data, so the
        // same four bytes among the values cannot be mistaken for it. The last range runs from
        // there to the end of the file.
        regions.emplace_back(long(bytes.find(std::string("PK\x01\x02", 4), std::size_t(last))), long(bytes.size()));
        return regions;
    }

}

TEST(ScenarioResultFile, DamagedCopiesAreRefusedOrReadAsTheOriginal) {
    ScratchDir dir;
    const std::string original = dir.file("original.npz"), damaged = dir.file("damaged.npz");
    struct Case { bool momentMatch, zip64; };
    for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}}) {
        SampleFile sample;
        sample.modelMomentMatch = c.momentMatch;
        sample.forceZip64 = c.zip64;
        sample.write(original, grid);
        const std::string expected = everything(ScenarioResultReader(original));
        const std::string bytes = contents(original);
        Size read = 0, refused = 0;
        // A copy may be refused, on opening or in a later read, or it may read exactly as the
        // original. Anything it gives that differs is the failure looked for, as it would be wrong
        // values without an error.
        const auto check = [&](const std::string& copy) {
            // a new file each time: rewriting one in place waits for the disk
            std::remove(damaged.c_str());
            std::ofstream(damaged, std::ios::binary) << copy;
            std::string got;
            try {
                got = everything(ScenarioResultReader(damaged));
            } catch (const std::exception&) {
                ++refused;
                return;
            }
            ++read;
            EXPECT_EQ(got, expected);
        };
        for (const auto& region : structure(original, bytes)) {
            for (long i = region.first; i < region.second; ++i) {
                std::string copy = bytes;
                // Inverting all eight bits changes the byte whatever it was: 0x50 becomes 0xAF.
                // The copy is made anew from bytes, so one byte at a time is damaged.
                copy[i] = char(~copy[i]);
                check(copy);
            }
            // Cuts at the range's start, at its middle and one byte short of its end. For a range
            // from 0 to 426 the file keeps 0, 213 or 425 bytes.
            for (long cut : {region.first, (region.first + region.second) / 2, region.second - 1})
                check(bytes.substr(0, cut));
            // Repeats the range right after itself, which moves all that follows by its length, so
            // offsets recorded in the directory no longer fit what comes later.
            check(bytes.substr(0, region.second) + bytes.substr(region.first, region.second - region.first)
                  + bytes.substr(region.second));
        }
        // Both outcomes must occur. Without a refusal the damage would not have been noticed at
        // all, and without a successful read the comparison with expected would never have run.
        EXPECT_GT(read, 0u);
        EXPECT_GT(refused, 0u);
    }
}

TEST(ScenarioResultFile, RowEntriesReadFromWhereTheirHeadersStart) {
    ScratchDir dir;
    const std::string path = dir.file("r.npz");
    SampleFile sample;
    // Three assets with one calculation tell the row counts apart: two rows for the models, three
    // for all assets. The counts have to come from the entry's own header.
    sample.assets = 3;
    sample.calcs = 1;
    sample.modelMomentMatch = true;
    sample.write(path, grid);
    const ScenarioResultReader r(path);
    const NpzArchive archive(path);
    FILE* fp = std::fopen(path.c_str(), "rb");
    ASSERT_TRUE(fp);
    // a matched run keeps the models' averages before matching, and matched ones of every asset
    struct Case { std::string name; Size rows; };
    for (const Case& c : {Case{"average_data", 2}, Case{"mm_average_data", 3}, Case{"analytic_data", 2}}) {
        const NpzArchive::Entry& entry = *archive.find(c.name + ".npy");
        ASSERT_EQ(fseeko(fp, entry.dataOffset, SEEK_SET), 0);
        // The old content shows that the call replaces rows instead of adding to them.
        std::vector<std::vector<Real>> rows = {{42.0}};
        r.read_singlepath_custom_data(rows, fp);
        ASSERT_EQ(rows.size(), c.rows) << c.name;
        for (Size a = 0; a < c.rows; ++a)
            for (Size t = 0; t < 5; ++t)
                EXPECT_NEAR(rows[a][t], 1000.0 + 100.0 * Real(a) + 0.5 * Real(t), 1e-12) << c.name;
        // The stream has to end up just past the entry, whose size counts the .npy header as well
        // as the values.
        EXPECT_EQ(std::ftell(fp), long(entry.dataOffset + std::int64_t(entry.size))) << c.name;
    }
    const NpzArchive::Entry& data = *archive.find("data.npy");
    ASSERT_EQ(fseeko(fp, data.dataOffset, SEEK_SET), 0);
    // The expected position is the entry's start plus the length of a header made for the same
    // shape: 3 scenarios, 3 assets, 5 nodes. The function both returns it and leaves the stream
    // there.
    const long values = long(data.dataOffset + std::int64_t(cnpy::create_npy_header<double>({3, 3, 5}).size()));
    EXPECT_EQ(_get_data_start_position(fp), values);
    EXPECT_EQ(std::ftell(fp), values);
    // Offset 1 lies inside the first local header, so no entry's data starts there and the call
    // has to refuse before reading rows.
    ASSERT_EQ(fseeko(fp, 1, SEEK_SET), 0);
    std::vector<std::vector<Real>> rows;
    EXPECT_EQ(message_of([&] { r.read_singlepath_custom_data(rows, fp); }),
              "result file error. no stored entry starts at offset 1");
    std::fclose(fp);

    // a header cut before its line feed
    for (const std::string& cut : {std::string("\x93NUMPY\x01"), std::string("\x93NUMPY\x01\x00\x76\x00{'descr': ")}) {
        std::ofstream(dir.file("cut.npy"), std::ios::binary) << cut;
        FILE* short_file = std::fopen(dir.file("cut.npy").c_str(), "rb");
        EXPECT_EQ(message_of([&] { _get_data_start_position(short_file); }), "parse_npy_header: failed fread");
        std::fclose(short_file);
    }
}

TEST(ScenarioResultFile, RowEntryCutBeforeItsHeaderLineFeedIsAFailedRead) {
    // an entry the reader does not read on opening, cut inside its header and put first: the line feed
    // the header line reader finds is the next entry's
    ScratchDir dir;
    const std::string path = dir.file("r.npz");
    SampleFile().write(path, grid);
    // The entries are read before the file is opened for writing. The sort key is False for
    // input_json.npy alone, which puts it first and keeps the others in order. zipfile computes
    // sizes and checksums for the 20 bytes kept, so the archive itself is valid and just the .npy
    // header inside it is cut.
    ASSERT_EQ(python("import sys, zipfile\n"
                     "with zipfile.ZipFile(sys.argv[1]) as z:\n"
                     "    entries = [(i.filename, z.read(i)) for i in z.infolist()]\n"
                     "entries.sort(key=lambda e: e[0] != 'input_json.npy')\n"
                     "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                     "    for name, npy in entries:\n"
                     "        z.writestr(name, npy[:20] if name == 'input_json.npy' else npy)\n",
                     path),
              0);
    const ScenarioResultReader r(path);
    const NpzArchive archive(path);
    FILE* fp = std::fopen(path.c_str(), "rb");
    ASSERT_TRUE(fp);
    // The stream is placed at the cut header. Reading a line from here would run past the 20 bytes
    // into the next entry, so the call has to stay within the entry's size and report a failed
    // read.
    ASSERT_EQ(fseeko(fp, archive.find("input_json.npy")->dataOffset, SEEK_SET), 0);
    std::vector<std::vector<Real>> rows;
    EXPECT_EQ(message_of([&] { r.read_singlepath_custom_data(rows, fp); }), "parse_npy_header: failed fread");
    std::fclose(fp);
}
