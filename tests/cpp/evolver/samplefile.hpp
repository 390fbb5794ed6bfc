/*
 Test helpers: small result files with known values, scratch directories
 and a check of files by NumPy itself.
*/

#ifndef selvarant_tests_samplefile_hpp
#define selvarant_tests_samplefile_hpp

#include <selvarant/evolver/cnpy.hpp>
#include <selvarant/evolver/scenarioresultformat.hpp>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace selvarant_test {

    using namespace QuantLib;

    //! a directory removed with its content at the end of the test
    class ScratchDir {
      public:
        ScratchDir() {
            // mkdtemp writes the unique suffix into the array it is given, so the template has to
            // be a writable array and not a string literal.
            char name[] = "/tmp/selvarant_test_XXXXXX";
            if (!mkdtemp(name))
                throw std::runtime_error("mkdtemp failed");
            path_ = name;
        }
        ~ScratchDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
        std::string file(const std::string& name) const { return path_ + "/" + name; }
        //! names of the files in the directory, one per line
        std::string listing() const {
            // The listing is kept in the directory it lists, so grep drops its own name. ls -A
            // shows other hidden names, so a working file left by a writer would be seen.
            const std::string out = file(".listing");
            std::system(("ls -A '" + path_ + "' | grep -v '^.listing$' > '" + out + "'").c_str());
            std::ifstream in(out);
            return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        }
        const std::string& path() const { return path_; }

      private:
        std::string path_;
    };

    //! exit status of Debian's python running the script with the file as argv[1]
    inline int python(const std::string& script, const std::string& file) {
        // The script stands between double quotes in a shell command, so it has to quote its
        // strings with single quotes and hold no double quote, dollar sign or backtick. The file
        // name stands between single quotes and may not contain one.
        const std::string command = "/usr/bin/python3 -c \"" + script + "\" '" + file + "'";
        return WEXITSTATUS(std::system(command.c_str()));
    }

    // Exceptions derived from std::exception are turned into their text; others pass through to
    // the caller. A call that returns gives "no failure", so a comparison with an expected message
    // fails when nothing is thrown.
    inline std::string message_of(const std::function<void()>& f) {
        try {
            f();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "no failure";
    }

    // The last calcs of the assets count as calculations and the rest as models, so calcs must not
    // exceed assets: the difference is unsigned. mmAverages matters only with modelMomentMatch,
    // where false leaves out the mm_average_data entry.
    struct SampleFile {
        Size scenarios = 3, assets = 2, calcs = 0;
        bool modelMomentMatch = false, forceZip64 = false, mmAverages = true;
        std::string hashCode = "hash", json = "{}";
        //! asset names; "HW", "Asset1", "Asset2", ... where empty
        std::vector<std::string> names;

        //! the stored value of scenario s, asset a, node t
        static Real value(Size s, Size a, Size t) { return Real(s) * 1000.0 + Real(a) * 100.0 + Real(t) * 0.5; }

        void write(const std::string& path, const TimeGridExt& grid) const {
            const Size nodes = grid.size();
            NpzWriter writer(path, 1 << 17, forceZip64);
            gen_info info;
            // Fields not set below are then zero instead of indeterminate.
            std::memset(&info, 0, sizeof(info));
            info.asset_num = int(assets);
            info.model_num = int(assets - calcs);
            info.calc_num = int(calcs);
            info.timegrid_num = int(nodes);
            info.simul_num = int(scenarios);
            set_text(info.ref_date, yyyyMMdd(grid.date_at(0)));
            set_text(info.random_type, "mersennetwister");
            set_text(info.random_subtype, "invnormal");
            info.model_moment_match = modelMomentMatch ? 1 : 0;
            info.seed = 7;
            info.skip = 2;
            set_text(info.version, scenario_result_version());
            set_text(info.hashcode, hashCode);
            npz_complex_save(writer, "gen_info", build_complex_descr(gen_info_columns()),
                             std::vector<gen_info>{info}, "w");
            npz_complex_save(writer, "timegrid", build_complex_descr(timegrid_item_columns()),
                             timegrid_records(grid), "a");
            std::vector<model_item> items(assets);
            for (Size a = 0; a < assets; ++a) {
                std::memset(&items[a], 0, sizeof(model_item));
                items[a].no = int(a);
                // A names list shorter than assets is completed by position: one name with 2
                // assets gives that name and Asset1.
                set_text(items[a].name, a < names.size() ? names[a] : a == 0 ? "HW" : "Asset" + std::to_string(a));
                set_text(items[a].model_type, "Type" + std::to_string(a));
                set_text(items[a].output_type, "model");
                set_text(items[a].source, "Source" + std::to_string(a));
            }
            npz_complex_save(writer, "models", build_complex_descr(model_item_columns()), items, "a");

            // The byte count is announced before the values arrive, 3 * 2 * 5 * 8 = 240 for the
            // default sample on 5 nodes, and the rows below must add up to it or endEntry()
            // raises. They go out by scenario, then asset, the order the shape gives.
            writer.beginEntry("data", cnpy::create_npy_header<double>({scenarios, assets, nodes}),
                              scenarios * assets * nodes * sizeof(double));
            std::vector<std::vector<Real>> sums(assets, std::vector<Real>(nodes, 0.0));
            std::vector<Real> row(nodes);
            for (Size s = 0; s < scenarios; ++s)
                for (Size a = 0; a < assets; ++a) {
                    for (Size t = 0; t < nodes; ++t) {
                        row[t] = value(s, a, t);
                        // Terms are divided before they are added, so sums ends as the mean: asset
                        // 1 at node 4 gets (102 + 1102 + 2102) / 3 = 1102.
                        sums[a][t] += row[t] / Real(scenarios);
                    }
                    writer.write(row.data(), nodes * sizeof(double));
                }
            writer.endEntry();
            // a matched run keeps the models' averages from before matching
            npz_rows_save(writer, "average_data", sums, modelMomentMatch ? assets - calcs : assets, nodes);
            if (modelMomentMatch && mmAverages)
                npz_rows_save(writer, "mm_average_data", sums, assets, nodes);
            npz_rows_save(writer, "analytic_data", sums, assets - calcs, nodes);
            npz_rows_save(writer, "correlation", {{1.0}}, 1, 1);
            npz_text_save(writer, "input_json", json);
            // Until this call, a file already at path stays as it was.
            writer.commit();
        }
    };

}

#endif
