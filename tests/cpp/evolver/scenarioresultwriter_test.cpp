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
    std::ofstream(dir.file("plain")) << "x";
    EXPECT_EQ(sg_io::file_exist(dir.path()), 0);
    EXPECT_EQ(sg_io::file_exist(dir.file("none")), -1);
    EXPECT_TRUE(sg_io::dir_exist(""));
    EXPECT_TRUE(sg_io::dir_exist(dir.path()));
    EXPECT_FALSE(sg_io::dir_exist(dir.file("plain")));
}

TEST(ScenarioResultWriter, HeaderRecordsFromTheRun) {
    ScratchDir dir;
    const TimeDateGrid_Equal grid(today(), 1, 4);
    const std::string longName(250, 'n');
    const auto model = boost::make_shared<HullWhite1Factor_Model>(
        longName, zeroCurve(), ConstantParameter(0.1, NoConstraint()), ConstantParameter(0.01, NoConstraint()));
    const auto container = boost::make_shared<EsgModel>(std::vector<boost::shared_ptr<ProcessModel>>{model},
                                                        Matrix(1, 1, 1.0), false);
    const auto rsg = RsgFactory::rsg(11, 4, 3, 2, false, "pseudo", "mersennetwister", "invnormal");
    EXPECT_EQ(message_of([&] { ScenarioResultWriter(dir.file("missing/r.npz"), container, rsg, grid, false, "", {}); }),
              "no directory exist - " + dir.file("missing"));

    ScenarioResultWriter writer(dir.file("r.npz"), container, rsg, grid, true, std::string(300, 'h'), {});
    writer.write_template();
    writer.write_data_start();
    const Array path(grid.size(), 0.5);
    for (Size s = 0; s < 11; ++s)
        writer.write_data(path);
    writer.end_write_data();
    writer.write_singlepath_custom_data("average_data", {{1, 2, 3, 4, 5, 6, 7}});
    writer.write_array2d_data("correlation", {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, {2, 2});
    writer.write_singlepath_custom_data("no_rows", {});
    writer.write_input_json_data("input_json", "{}");
    EXPECT_EQ(sg_io::file_exist(dir.file("r.npz")), -1);
    writer.commit();

    const ScenarioResultReader r(dir.file("r.npz"));
    EXPECT_EQ(r.assetNames(), std::vector<std::string>{longName.substr(0, 200)});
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
    EXPECT_NE(bytes.find("{'descr': [('contents', '<S2')],  'fortran_order': False, 'shape': (1,), }"),
              std::string::npos);
}
