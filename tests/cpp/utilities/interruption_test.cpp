#include <selvarant/utilities/interruption.hpp>
#include <gtest/gtest.h>
#include <algorithm>

using namespace QuantLib;

namespace {

    Size checks = 0;

    void count() { ++checks; }

}

// however many numbers a step handles, a check comes within about a million of them
TEST(Interruption, WorkPollChecksByNumbersNotBySteps) {
    const Size million = Size(1) << 20;
    const Size sizes[] = {1, 3, 1000, 4097, million / 2 - 1, million / 2 + 1, million,
                          million + 1, Size(1) << 24};
    Interruption::setCheck(count);
    for (Size size : sizes) {
        SCOPED_TRACE(size);
        const Interruption::WorkPoll poll(size);
        const Size steps = std::max<Size>(16, 16 * million / size);
        Size numbers = 0, last = 0, longest = 0, shortest = Size(-1);
        checks = 0;
        for (Size step = 0; step < steps; ++step, numbers += size) {
            const Size before = checks;
            poll(step);
            if (checks == before)
                continue;
            if (step > 0) {
                longest = std::max(longest, numbers - last);
                shortest = std::min(shortest, numbers - last);
            }
            last = numbers;
        }
        EXPECT_GE(checks, 2u);
        // a step is checked whole: one of over half a million numbers is checked every time
        EXPECT_LE(longest, std::max(million, size));
        if (size > million / 2)
            EXPECT_EQ(checks, steps);
        else
            EXPECT_GT(shortest, million / 2);
    }
    Interruption::setCheck(nullptr);
}
