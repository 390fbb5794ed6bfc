/*
 * Reads whole files into a string or into lines, tests whether a path exists and makes random
 * strings. The functions that give a file's content as one string all end in the stream reader
 * that fills a reference. They differ in how they report a missing file: fileLoad and the
 * one-argument readEntireFile throw, while the overload filling a string returns false.
 */
#include <selvarant/utilities/selvarantutil.hpp>
#include <ql/errors.hpp>
#include <algorithm>
#include <fstream>
#include <random>
#include <unistd.h>

namespace QuantLib {

    namespace {

        // Only path is opened; shownName goes into the error, so the two-argument fileLoad reports
        // the file name without its directory.
        std::string loadExisting(const std::string& path, const std::string& shownName) {
            QL_REQUIRE(::access(path.c_str(), F_OK) == 0, shownName << " file doesn't exist");
            std::ifstream in(path);
            return selvarantUtil::readEntireStream(in);
        }

    }

    std::string selvarantUtil::selvarantbinpath() { QL_FAIL("do not use this"); }
    std::string selvarantUtil::selvarantbinpath_scenresult() { return selvarantbinpath(); }
    std::string selvarantUtil::selvarantbinpath_scenresult(const std::string&, const std::string&) {
        return selvarantbinpath();
    }
    std::string selvarantUtil::selvarantbinpath_sceninputfile() { return selvarantbinpath(); }
    std::string selvarantUtil::selvarantbinpath_userdata() { return selvarantbinpath(); }
    std::string selvarantUtil::selvarantbinpath_settings() { return selvarantbinpath(); }

    int selvarantUtil::file_exist(const std::string& path) { return ::access(path.c_str(), F_OK); }

    std::string selvarantUtil::fileLoad(const std::string& dir, const std::string& filename) {
        return loadExisting(dir + "\\" + filename, filename);
    }

    std::string selvarantUtil::fileLoad(const std::string& path) { return loadExisting(path, path); }

    void selvarantUtil::readEntireFile(const std::string& path, std::vector<std::string>& lines) {
        lines.clear();
        std::ifstream in(path);
        // Line ends are dropped and a final newline adds no empty line: "a\n\nb\n" gives "a", ""
        // and "b". A file that cannot be opened leaves the vector empty.
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
    }

    bool selvarantUtil::readEntireFile(const std::string& path, std::string& text) {
        std::ifstream in(path);
        if (!in.good())
            return false;
        // Reached only with an open stream, so on failure the caller's text keeps its old content.
        readEntireStream(in, text);
        return true;
    }

    std::string selvarantUtil::readEntireFile(const std::string& path) {
        std::string text;
        QL_REQUIRE(readEntireFile(path, text), "input file not found or cannot be opened: " << path);
        return text;
    }

    void selvarantUtil::readEntireStream(std::istream& in, std::string& text) {
        // Stream buffer iterators skip no whitespace, so blanks and newlines are kept. Reading
        // starts at the stream's current position.
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::string selvarantUtil::readEntireStream(std::istream& in) {
        std::string text;
        readEntireStream(in, text);
        return text;
    }

    std::string selvarantUtil::random_string() {
        std::string chars = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
        std::random_device device("/dev/urandom");
        std::mt19937 engine(device());
        // Shuffling all 62 different characters and taking the front is what rules out repeats.
        std::shuffle(chars.begin(), chars.end(), engine);
        return chars.substr(0, 16);
    }

}
