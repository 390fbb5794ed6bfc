#include "samplefile.hpp"
#include <selvarant/evolver/heldvalues.hpp>
#include <gtest/gtest.h>
#include <numeric>

using namespace QuantLib;
using namespace selvarant_test;

namespace {

    // the values 0, 1, 2, ... of shape in file order
    HeldValues filled(const std::vector<std::size_t>& shape, bool fortran) {
        HeldValues values(shape, fortran);
        for (std::size_t i = 0; i < values.count(); ++i)
            values.push_back(Real(i));
        return values;
    }

}

// shapes whose values span several blocks and end inside one, read in ranges that cross block boundaries
TEST(HeldValues, ReadsInCOrderAcrossBlocks) {
    const std::size_t block = HeldValues::blockValues;
    const std::vector<std::size_t> shape = {5, 3, block / 7 + 1};
    const std::size_t count = shape[0] * shape[1] * shape[2];
    const HeldValues c = filled(shape, false), f = filled(shape, true);
    ASSERT_GT(count, 2 * block);
    const std::pair<std::size_t, std::size_t> ranges[] = {
        {0, count}, {block - 3, 7}, {2 * block - 1, 2}, {count - 5, 5}, {block, 0}};
    for (const auto& range : ranges) {
        std::vector<Real> fromC(range.second), fromF(range.second);
        c.copy(range.first, range.second, fromC.data());
        f.copy(range.first, range.second, fromF.data());
        for (std::size_t k = 0; k < range.second; ++k) {
            const std::size_t i = range.first + k;
            // C index (s, a, t) = ((s * A) + a) * T + t; its Fortran file position s + S * (a + A * t)
            const std::size_t s = i / (shape[1] * shape[2]), a = i / shape[2] % shape[1], t = i % shape[2];
            ASSERT_EQ(fromC[k], Real(i)) << i;
            ASSERT_EQ(fromF[k], Real(s + shape[0] * (a + shape[1] * t))) << i;
        }
    }
}

TEST(HeldValues, HoldsNoMoreThanItsShapeAndReadsOnlyWhatArrived) {
    HeldValues values({2, 3}, false);
    for (int i = 0; i < 4; ++i)
        values.push_back(i);
    Real out[4];
    EXPECT_EQ(message_of([&] { values.copy(2, 3, out); }), "values 2 to 5 asked of 4 held");
    values.push_back(4);
    values.push_back(5);
    EXPECT_EQ(message_of([&] { values.push_back(6); }), "more values than the shape holds");
    values.copy(2, 4, out);
    EXPECT_EQ(std::vector<Real>(out, out + 4), (std::vector<Real>{2, 3, 4, 5}));
}
