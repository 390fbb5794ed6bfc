/*
 * Checks the generator that serves rows handed in by the caller as its random sequences.
 * nextSequence() hands them out in order until they run out, and reset() goes back to the first.
 * Tables that do not fit the stated sizes, or hold numbers that are not finite, are refused when
 * the generator is built.
 */
#include <selvarant/factories/rsgfactory.hpp>
#include "../../failure.hpp"
#include <gtest/gtest.h>
#include <ql/errors.hpp>
#include <functional>
#include <limits>

using namespace QuantLib;
using selvarant_test::failure;

namespace {

    typedef std::vector<std::vector<double> > Rows;


}

TEST(ExternalRsg, ServesTheRowsUntilReset) {
    Rows rows = {{1.0, 2.0}, {3.0, 4.0}};
    const auto rsg = RsgFactory::external_rsg(2, 2, rows);
    // The generator holds its own copy of the rows: the first draw below still gives 1.0, not 9.0.
    rows[0][0] = 9.0;
    EXPECT_EQ(rsg->type(), "External");
    EXPECT_EQ(rsg->seed(), 0);
    EXPECT_EQ(rsg->skip(), 0);
    EXPECT_FALSE(rsg->isMomentMatching());
    EXPECT_EQ(rsg->randomTransformType(), External);
    EXPECT_EQ(rsg->nextSequence(), (std::vector<Real>{1.0, 2.0}));
    EXPECT_EQ(rsg->nextSequence(), (std::vector<Real>{3.0, 4.0}));
    EXPECT_EQ(failure([&rsg] { rsg->nextSequence(); }), "not enough external array size - 2");
    // Asking again after the end fails in the same way, with the same count in the message.
    EXPECT_EQ(failure([&rsg] { rsg->nextSequence(); }), "not enough external array size - 2");
    rsg->reset();
    EXPECT_EQ(rsg->nextSequence(), (std::vector<Real>{1.0, 2.0}));
}

TEST(ExternalRsg, EmptySequences) {
    const auto rsg = RsgFactory::external_rsg(1, 0, Rows{{}});
    EXPECT_TRUE(rsg->nextSequence().empty());
}

TEST(ExternalRsg, Refusals) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case { long sampleNum, dimension; Rows rows; std::string message; };
    // The first fault found is the one reported: the row {-inf, nan} has two, and the message
    // names entry [0][0]. A row that is too long is refused as much as a short one, so a fifth
    // number is not silently dropped.
    const Case cases[] = {
        {0, 0, {}, "arr2d size must be positive"},
        {3, 4, {{1, 2, 3, 4}, {1, 2, 3}, {1, 2, 3, 4}},
         "arr2d[1] size must be greater than or equal to dimension(4)"},
        {1, -1, {{1.0}}, "arr2d[0] size must be greater than or equal to dimension(-1)"},
        {1, 4, {{1, 2, 3, 4, 5}}, "array[0] size must be same to dimension(4)"},
        {2, 1, {{1}, {2, 3}}, "array[1] size must be same to dimension(1)"},
        {3, 1, {{1}, {2}}, "array size(2) must be same to sampleNum(3)"},
        {2, 2, {{0.5, 1.0}, {nan, 2.0}}, "arr2d[1][0] must be finite (nan)"},
        {3, 3, {{0, 0, 0}, {0, 0, 0}, {0, 1, inf}}, "arr2d[2][2] must be finite (inf)"},
        {1, 2, {{-inf, nan}}, "arr2d[0][0] must be finite (-inf)"},
        // the sizes are looked at before the numbers
        {1, 1, {{nan, 1.0}}, "array[0] size must be same to dimension(1)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failure([&c] { RsgFactory::external_rsg(c.sampleNum, c.dimension, c.rows); }),
                  c.message);
}
