#include <selvarant/utilities/hugepagevalues.hpp>
#include <gtest/gtest.h>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>

using namespace QuantLib;

namespace {

    struct Free {
        void operator()(Real* p) const { std::free(p); }
    };

}

TEST(HugePageValues, RoomOfAHugePageOrMoreStartsOnOneAndHoldsEveryValue) {
    const std::size_t page = hugePageBytes / sizeof(Real);
    // below a huge page, one, and past one by less and by more than an eighth
    for (std::size_t count : {std::size_t(1000), page, 8 * page + 1000, page + page / 2}) {
        std::unique_ptr<Real[], Free> values(allocateHugePageValues(count));
        const auto address = reinterpret_cast<std::uintptr_t>(values.get());
        EXPECT_EQ(address % (count >= page ? hugePageBytes : 64), 0u) << count;
        for (std::size_t i = 0; i < count; ++i)
            values[i] = Real(i);
        EXPECT_EQ(values[count - 1], Real(count - 1)) << count;
    }
}

TEST(HugePageValues, RoomWhoseBytesCannotBeCountedIsRefused) {
    // refused before any allocator is asked (a sanitizer's would end the process)
    EXPECT_THROW(allocateHugePageValues(std::numeric_limits<std::size_t>::max() / sizeof(Real)), std::bad_alloc);
}
