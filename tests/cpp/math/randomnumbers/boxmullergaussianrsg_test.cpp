/*
 * Checks the polar Box-Muller generators by feeding them known uniforms and by comparing equally
 * seeded streams. Replay plays the uniform generator and keeps its state in static members, so
 * each test that uses it sets the list and the position before drawing. The moment-matched
 * generator is then held to the plain one less its means.
 */
#include <selvarant/math/randomnumbers/boxmullergaussianrsg.hpp>
#include <gtest/gtest.h>
#include <ql/math/randomnumbers/mt19937uniformrng.hpp>
#include <ql/math/randomnumbers/ranluxuniformrng.hpp>
#include <cmath>

using namespace QuantLib;

namespace {

    //! replays a fixed list of uniforms, then a steady 0.3
    struct Replay {
        explicit Replay(BigNatural) {}
        Sample<Real> next() const {
            // position is static, so it can advance inside a const method and is shared by any
            // copies of Replay.
            return {position < uniforms.size() ? uniforms[position++] : 0.3, 1.0};
        }
        static std::vector<Real> uniforms;
        static Size position;
    };
    std::vector<Real> Replay::uniforms;
    Size Replay::position = 0;

    Real polar(Real u1, Real u2, bool first) {
        // The pair (0.2, 0.7) maps to a = -0.6 and b = 0.4 with s = 0.52, inside the circle. An s
        // of 0 would divide by zero, and one above 1 would take the root of a negative number.
        const Real a = 2 * u1 - 1, b = 2 * u2 - 1, s = a * a + b * b;
        return (first ? a : b) * std::sqrt(-2 * std::log(s) / s);
    }

}

TEST(BoxMullerGaussianRsg, RejectsPairsOutsideTheCircleAndDropsTheLastOdd) {
    // pair 1 on the circle's rim (s = 1), pair 2 at the centre (s = 0): both redrawn
    Replay::uniforms = {1.0, 0.5, 0.5, 0.5, 0.2, 0.7, 0.9, 0.4, 0.3, 0.6, 0.65, 0.35};
    Replay::position = 0;
    const BoxMullerGaussianRsg<Replay> rsg(3, 0);
    const std::vector<Real> first = rsg.nextSequence().value;
    ASSERT_EQ(first.size(), 3u);
    EXPECT_DOUBLE_EQ(first[0], polar(0.2, 0.7, true));
    EXPECT_DOUBLE_EQ(first[1], polar(0.2, 0.7, false));
    EXPECT_DOUBLE_EQ(first[2], polar(0.9, 0.4, true));
    // Two refused pairs and two accepted ones use 8 uniforms, though the second normal of the last
    // pair is thrown away.
    EXPECT_EQ(Replay::position, 8u);
    // the next sequence starts with a fresh pair
    EXPECT_DOUBLE_EQ(rsg.nextSequence().value[0], polar(0.3, 0.6, true));
    EXPECT_EQ(rsg.nextSequence().weight, 1.0);
}

TEST(BoxMullerGaussianRsg, DimensionZeroDrawsNothing) {
    Replay::uniforms.clear();
    Replay::position = 0;
    const BoxMullerGaussianRsg<Replay> rsg(0, 0);
    EXPECT_TRUE(rsg.nextSequence().value.empty());
    EXPECT_EQ(Replay::position, 0u);
    const BoxMullerGaussianRsgMM<Replay> matched(0, Sample<std::vector<Real> >({}, 1.0), 0);
    EXPECT_TRUE(matched.nextSequence().value.empty());
    EXPECT_EQ(Replay::position, 0u);
}

TEST(BoxMullerGaussianRsg, OddDimensionIsThePrefixOfTheNextEven) {
    // Five numbers need three pairs, as six do, so both generators use up the stream at the same
    // pace.
    const BoxMullerGaussianRsg<Ranlux3UniformRng> odd(5, 7), even(6, 7);
    for (int k = 0; k < 20; ++k) {
        const std::vector<Real> x = odd.nextSequence().value, y = even.nextSequence().value;
        EXPECT_EQ(x, std::vector<Real>(y.begin(), y.begin() + 5));
    }
}

TEST(BoxMullerGaussianRsg, CopiesContinueTheStream) {
    const BoxMullerGaussianRsg<MersenneTwisterUniformRng> rsg(4, 3);
    rsg.nextSequence();
    const BoxMullerGaussianRsg<MersenneTwisterUniformRng> copy = rsg;
    EXPECT_EQ(copy.nextSequence().value, rsg.nextSequence().value);
}

TEST(BoxMullerGaussianRsgMM, SubtractsTheMeansFromThePlainStream) {
    // The fourth mean has no coordinate in dimension 3 and goes unused.
    const std::vector<Real> means = {0.5, -1.0, 2.0, 7.0};
    const BoxMullerGaussianRsg<MersenneTwisterUniformRng> plain(3, 11);
    const BoxMullerGaussianRsgMM<MersenneTwisterUniformRng> matched(
        3, Sample<std::vector<Real> >(means, 1.0), 11);
    for (int k = 0; k < 10; ++k) {
        const std::vector<Real> x = plain.nextSequence().value, y = matched.nextSequence().value;
        ASSERT_EQ(y.size(), 3u);
        for (Size j = 0; j < 3; ++j)
            EXPECT_EQ(y[j], x[j] - means[j]);
    }
}
