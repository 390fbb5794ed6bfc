/*
 * Exercises the file, stream and random string helpers along with the time stamps. Tests that need
 * files write them through the fixture, then read them back with several overloads. The overloads
 * treat a missing file differently: some throw, one empties its output and one returns false, so
 * callers can't swap them freely.
 */
#include <selvarant/utilities/selvarantutil.hpp>
#include <selvarant/utilities/timestamp.hpp>
#include "../evolver/samplefile.hpp"
#include "../failure.hpp"
#include <gtest/gtest.h>
#include <ql/errors.hpp>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>

using namespace QuantLib;
using selvarant_test::failure;
using selvarant_test::ScratchDir;

namespace {

    //! files of one test, in a directory of its own
    class SelvarantUtil : public ::testing::Test {
      protected:
        // Binary mode keeps "\n" as a single byte on Windows too, so contents compare exactly. The
        // stream is a temporary that closes at the end of its statement, so the data is on disk
        // before the path is returned.
        std::string write(const std::string& name, const std::string& content) const {
            const std::string path = scratch.file(name);
            std::ofstream(path, std::ios::binary) << content;
            return path;
        }
        const ScratchDir scratch;
    };

}

TEST(TimeStamp, Formats) {
    EXPECT_EQ(timeStamp::empty_currentDateTime().size(), 19u);
    // Eight digits, a dot and three pairs joined by colons make 17 characters, so the 19 of the
    // empty form are not a blank of the same width.
    EXPECT_TRUE(std::regex_match(timeStamp::currentDateTime(),
                                 std::regex(R"(\d{8}\.\d{2}:\d{2}:\d{2})")));
}

TEST_F(SelvarantUtil, RandomStringsAreSixteenDistinctCharacters) {
    const std::string a = selvarantUtil::random_string(), b = selvarantUtil::random_string();
    for (const auto& s : {a, b}) {
        EXPECT_EQ(s.size(), 16u);
        // A set drops duplicates, so 16 elements from 16 characters mean that none repeats.
        EXPECT_EQ(std::set<char>(s.begin(), s.end()).size(), 16u);
        EXPECT_TRUE(std::regex_match(s, std::regex("[0-9A-Za-z]{16}")));
    }
    EXPECT_NE(a, b);
}

TEST_F(SelvarantUtil, ReadsFiles) {
    // No newline follows "last", so the line reader must also deliver an unterminated final line.
    const std::string file = write("text", "first\nsecond\nlast");
    // Success is 0 and a missing file -1, so the result must not be used as a boolean.
    EXPECT_EQ(selvarantUtil::file_exist(file), 0);
    EXPECT_EQ(selvarantUtil::fileLoad(file), "first\nsecond\nlast");
    EXPECT_EQ(selvarantUtil::readEntireFile(file), "first\nsecond\nlast");
    // The old element must vanish: output arguments are replaced, not appended to.
    std::vector<std::string> lines{"stale"};
    selvarantUtil::readEntireFile(file, lines);
    EXPECT_EQ(lines, (std::vector<std::string>{"first", "second", "last"}));
    std::string text = "stale";
    EXPECT_TRUE(selvarantUtil::readEntireFile(file, text));
    EXPECT_EQ(text, "first\nsecond\nlast");
    std::istringstream in("stream text"), again("replaced");
    EXPECT_EQ(selvarantUtil::readEntireStream(in), "stream text");
    selvarantUtil::readEntireStream(again, text);
    EXPECT_EQ(text, "replaced");

    // the directory is joined with a backslash whatever the platform
    write("dir\\x.txt", "joined");
    // Where a backslash is an ordinary character, as on Linux, this reads a single file named
    // "dir\x.txt" and no directory "dir" is needed.
    EXPECT_EQ(selvarantUtil::fileLoad(scratch.file("dir"), "x.txt"), "joined");
    EXPECT_EQ(selvarantUtil::fileLoad(write("empty", "")), "");
}

TEST_F(SelvarantUtil, MissingFiles) {
    const std::string missing = scratch.file("no_such_file");
    EXPECT_EQ(selvarantUtil::file_exist(missing), -1);
    // With a separate directory argument the message names only the file; with one argument it
    // repeats the whole path.
    EXPECT_EQ(failure([&] { selvarantUtil::fileLoad(scratch.file("data"), "x.txt"); }),
              "x.txt file doesn't exist");
    EXPECT_EQ(failure([&] { selvarantUtil::fileLoad(missing); }), missing + " file doesn't exist");
    EXPECT_EQ(failure([&] { selvarantUtil::readEntireFile(missing); }),
              "input file not found or cannot be opened: " + missing);
    // The vector overload gives no sign of the failure except an empty result, which drops the old
    // lines.
    std::vector<std::string> lines{"stale"};
    selvarantUtil::readEntireFile(missing, lines);
    EXPECT_TRUE(lines.empty());
    // The string overload reports failure by its return value and leaves the text alone.
    std::string text = "untouched";
    EXPECT_FALSE(selvarantUtil::readEntireFile(missing, text));
    EXPECT_EQ(text, "untouched");
    // These getters throw in place of returning a path, with or without arguments.
    const std::function<std::string()> installationPaths[] = {
        [] { return selvarantUtil::selvarantbinpath(); },
        [] { return selvarantUtil::selvarantbinpath_scenresult(); },
        [] { return selvarantUtil::selvarantbinpath_scenresult("a", "b"); },
        [] { return selvarantUtil::selvarantbinpath_sceninputfile(); },
        [] { return selvarantUtil::selvarantbinpath_userdata(); },
        [] { return selvarantUtil::selvarantbinpath_settings(); },
    };
    for (const auto& path : installationPaths)
        EXPECT_EQ(failure(path), "do not use this");
    EXPECT_EQ(selvarantUtil::timegrid_filename(), "timegrid.txt");
}
