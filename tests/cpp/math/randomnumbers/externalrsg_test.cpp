#include <selvarant/factories/rsgfactory.hpp>
#include <gtest/gtest.h>
#include <ql/errors.hpp>
#include <functional>

using namespace QuantLib;

namespace {

    typedef std::vector<std::vector<double> > Rows;

    std::string failure(const std::function<void()>& f) {
        try {
            f();
        } catch (const Error& e) {
            return e.what();
        }
        return "no failure";
    }

}

TEST(ExternalRsg, ServesTheRowsUntilReset) {
    Rows rows = {{1.0, 2.0}, {3.0, 4.0}};
    const auto rsg = RsgFactory::external_rsg(2, 2, rows);
    rows[0][0] = 9.0;
    EXPECT_EQ(rsg->type(), "External");
    EXPECT_EQ(rsg->seed(), 0);
    EXPECT_EQ(rsg->skip(), 0);
    EXPECT_FALSE(rsg->isMomentMatching());
    EXPECT_EQ(rsg->randomTransformType(), External);
    EXPECT_EQ(rsg->nextSequence(), (std::vector<Real>{1.0, 2.0}));
    EXPECT_EQ(rsg->nextSequence(), (std::vector<Real>{3.0, 4.0}));
    EXPECT_EQ(failure([&rsg] { rsg->nextSequence(); }), "not enough external array size - 2");
    EXPECT_EQ(failure([&rsg] { rsg->nextSequence(); }), "not enough external array size - 2");
    rsg->reset();
    EXPECT_EQ(rsg->nextSequence(), (std::vector<Real>{1.0, 2.0}));
}

TEST(ExternalRsg, EmptySequences) {
    const auto rsg = RsgFactory::external_rsg(1, 0, Rows{{}});
    EXPECT_TRUE(rsg->nextSequence().empty());
}

TEST(ExternalRsg, Refusals) {
    struct Case { long sampleNum, dimension; Rows rows; std::string message; };
    const Case cases[] = {
        {0, 0, {}, "arr2d size must be positive"},
        {3, 4, {{1, 2, 3, 4}, {1, 2, 3}, {1, 2, 3, 4}},
         "arr2d[1] size must be greater than or equal to dimension(4)"},
        {1, -1, {{1.0}}, "arr2d[0] size must be greater than or equal to dimension(-1)"},
        {1, 4, {{1, 2, 3, 4, 5}}, "array[0] size must be same to dimension(4)"},
        {2, 1, {{1}, {2, 3}}, "array[1] size must be same to dimension(1)"},
        {3, 1, {{1}, {2}}, "array size(2) must be same to sampleNum(3)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failure([&c] { RsgFactory::external_rsg(c.sampleNum, c.dimension, c.rows); }),
                  c.message);
}
