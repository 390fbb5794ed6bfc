/*
 * Checks that a wrapped Sobol generator reports its description unchanged and that its stream, and
 * reset, start from where the generator stood when handed over.
 */
#include <selvarant/math/randomnumbers/rsgwrapper.hpp>
#include <gtest/gtest.h>
#include <ql/math/randomnumbers/sobolrsg.hpp>

using namespace QuantLib;

TEST(RsgWrapper, StoresTheDescriptionAsGiven) {
    SobolRsg sobol(3, 1);
    sobol.nextSequence();
    // The description says 5 dimensions while the generator has 3, so a value taken from the
    // generator would show.
    const RsgWrapper<SobolRsg> rsg("any name", sobol, 5, 9, 4, 20, true, Possion);
    EXPECT_EQ(rsg.type(), "any name");
    EXPECT_EQ(rsg.dimension(), 5);
    EXPECT_EQ(rsg.seed(), 9);
    EXPECT_EQ(rsg.skip(), 4);
    EXPECT_EQ(rsg.sampleNum(), 20);
    EXPECT_TRUE(rsg.isMomentMatching());
    EXPECT_EQ(rsg.randomTransformType(), Possion);
    // the stream is the generator's as handed over: its length, its position
    EXPECT_EQ(rsg.nextSequence(), sobol.nextSequence().value);
}

TEST(RsgWrapper, ResetRestartsWhereTheGeneratorWasHandedOver) {
    SobolRsg sobol(2, 1);
    sobol.nextSequence();
    RsgWrapper<SobolRsg> rsg("Sobol", sobol, 2, 1, 1, 11, false, Uniform);
    // The original runs on here by two draws, and the wrapper must not follow it.
    const std::vector<Real> first = sobol.nextSequence().value, second = sobol.nextSequence().value;
    rsg.reset();
    EXPECT_EQ(rsg.nextSequence(), first);
    std::vector<Real> drawn = rsg.nextSequence();
    drawn[0] = -1.0;
    rsg.nextSequence();
    rsg.reset();
    rsg.reset();
    EXPECT_EQ(rsg.nextSequence(), first);
    EXPECT_EQ(rsg.nextSequence(), second);
}
