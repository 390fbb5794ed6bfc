/*
 * Checks the Latin hypercube generator, which wraps a uniform base generator and moves its numbers
 * into strata. Over a run of sampleNum draws each coordinate hits each of sampleNum equal
 * intervals once, while the position inside the interval stays the base number. The tests look at
 * this along the coordinates, with coordinates() and expectStratified(), and from the base's side,
 * by drawing from a second, equally seeded base in step. One test measures the gain on simulated
 * asset paths, and the last ones cover refused parameters and a base that runs dry.
 */
#include <selvarant/factories/rsgfactory.hpp>
#include <selvarant/math/randomnumbers/latinhsrsg.hpp>
#include "../../failure.hpp"
#include <gtest/gtest.h>
#include <ql/errors.hpp>
#include <ql/math/distributions/normaldistribution.hpp>
#include <cmath>
#include <functional>

using namespace QuantLib;
using selvarant_test::failure;

namespace {

    boost::shared_ptr<IRsgWrapper> uniforms(long dimension) {
        // Each call starts a new generator with seed 3 and skip 2, so two of the same dimension
        // yield the same stream and one can serve as the reference for the other.
        return RsgFactory::rsg(50, dimension, 3, 2, false, "pseudo", "mersennetwister", "uniform");
    }


    const Size draws = 50;  // the base generators' sampleNum

    //! the next draws of the generator, as one row per coordinate
    std::vector<std::vector<Real> > coordinates(const IRsgWrapper& rsg, Size count) {
        // Transposes the draws: 50 draws of dimension 8 become 8 rows of 50 numbers, since the
        // strata are filled along a coordinate and not along a draw.
        std::vector<std::vector<Real> > rows(rsg.dimension());
        for (Size k = 0; k < count; ++k) {
            const std::vector<Real>& x = rsg.next();
            for (Size c = 0; c < x.size(); ++c)
                rows[c].push_back(x[c]);
        }
        return rows;
    }

    //! every number in its own stratum of width 1/size
    void expectStratified(const std::vector<Real>& x) {
        std::vector<int> hits(x.size(), 0);
        for (Real v : x) {
            // The range is asserted before v serves as an index: with 50 numbers, 1.0 would give
            // index 50, one past the end of hits, while 0.37 gives 18.5 and so stratum 18.
            ASSERT_GE(v, 0.0);
            ASSERT_LT(v, 1.0);
            ++hits[Size(v * x.size())];
        }
        EXPECT_EQ(hits, std::vector<int>(x.size(), 1));
    }

}

TEST(RsgLatinHs, EachCoordinateFillsTheStrataOfTheRun) {
    for (long multiple : {1L, 2L, 3L}) {
        SCOPED_TRACE(multiple);
        const auto lhs = RsgFactory::latinhs_rsg(uniforms(8), 8 * multiple, "Uniform");
        // the draws after sampleNum form a further hypercube
        for (int run = 0; run < 3; ++run)
            for (const auto& row : coordinates(*lhs, draws))
                expectStratified(row);
    }
}

TEST(RsgLatinHs, CoordinatesAreNotStratifiedWithinADraw) {
    // within one draw the numbers are independent: the sums of a draw's numbers vary as they would
    const auto lhs = RsgFactory::latinhs_rsg(
        RsgFactory::rsg(1000, 12, 3, 0, false, "pseudo", "mersennetwister", "uniform"), 12, "uniform");
    // Centred uniforms have a variance of 1/12 each, so 12 independent ones sum to a variance of
    // 1. If a draw took the same stratum in all its coordinates, the numbers would move together
    // and the result would come near 144 / 12 = 12.
    Real sum2 = 0.0;
    for (Size k = 0; k < 1000; ++k) {
        Real sum = 0.0;
        for (Real x : lhs->next())
            sum += x - 0.5;
        sum2 += sum * sum;
    }
    // the variance of a sum of 12 uniforms is 1; its estimate has a standard error of about 0.045
    EXPECT_NEAR(sum2 / 1000, 1.0, 0.2);
}

TEST(RsgLatinHs, PlacesTheBaseNumbersInTheirStrata) {
    const auto lhs = RsgFactory::latinhs_rsg(uniforms(8), 16, "uniform");
    const auto base = uniforms(8);
    for (int k = 0; k < 5; ++k) {
        const std::vector<Real> x = lhs->nextSequence();
        for (int block = 0; block < 2; ++block) {
            const std::vector<Real> u = base->nextSequence();
            for (Size j = 0; j < 8; ++j) {
                // A number is (stratum + u) / 50, so scaling by 50 and dropping the whole part
                // gives u back: 0.25 in stratum 7 is 0.145, which scales to 7.25. Each block of 8
                // coordinates is matched with one base sequence, in the order drawn.
                const Real scaled = x[block * 8 + j] * draws;
                EXPECT_NEAR(scaled - std::floor(scaled), u[j], 1e-12);
            }
        }
    }
}

TEST(RsgLatinHs, GbmMeanAndVarianceCloserThanPlainDraws) {
    /* 40 runs of 500 paths of a GBM to 1y in one and in 12 steps: the root mean square over the runs
       of the error of the mean of S(1y) and of the variance of ln S(1y), with the Latin hypercube and
       with the plain inverse normals of the same base stream */
    const Size paths = 500, runs = 40;
    const Real s0 = 100.0, mu = 0.03, vol = 0.2;
    for (Size steps : {1, 12}) {
        SCOPED_TRACE(steps);
        const Real dt = 1.0 / steps;
        const auto plain = RsgFactory::rsg(paths, steps, 11, 0, false, "pseudo", "mersennetwister", "invnormal");
        const auto lhs = RsgFactory::latinhs_rsg(
            RsgFactory::rsg(paths, steps, 11, 0, false, "pseudo", "mersennetwister", "uniform"), steps, "invnormal");
        // The generator runs on from one run to the next, so the runs use different numbers, and
        // for the stratified generator each run of 500 draws is one complete hypercube.
        const auto runError = [&](const IRsgWrapper& rsg) {
            Real meanError2 = 0.0, varError2 = 0.0;
            for (Size r = 0; r < runs; ++r) {
                Real sum = 0.0, logSum = 0.0, logSum2 = 0.0;
                for (Size p = 0; p < paths; ++p) {
                    Real x = 0.0;
                    for (Real z : rsg.next())
                        x += (mu - 0.5 * vol * vol) * dt + vol * std::sqrt(dt) * z;
                    sum += s0 * std::exp(x);
                    logSum += x;
                    logSum2 += x * x;
                }
                const Real logMean = logSum / paths;
                meanError2 += std::pow(sum / paths - s0 * std::exp(mu), 2);
                varError2 += std::pow(logSum2 / paths - logMean * logMean - vol * vol, 2);
            }
            return std::make_pair(std::sqrt(meanError2 / runs), std::sqrt(varError2 / runs));
        };
        const auto stratified = runError(*lhs), independent = runError(*plain);
        EXPECT_LT(stratified.first, 0.5 * independent.first);
        // These bounds are four theoretical standard errors of plain sampling, about 3.72 for the
        // mean and 0.0101 for the variance, so the hypercube is held to a fixed limit as well as
        // to the plain runs.
        EXPECT_LT(stratified.first, 4.0 * s0 * std::exp(mu) * std::sqrt((std::exp(vol * vol) - 1) / paths));
        EXPECT_LT(stratified.second, 4.0 * vol * vol * std::sqrt(2.0 / paths));
        // over several steps the variance hangs on products of coordinates, which are not stratified
        if (steps == 1)
            EXPECT_LT(stratified.second, 0.5 * independent.second);
    }
}

TEST(RsgLatinHs, InverseNormalOnlyForInvNormal) {
    const CumulativeNormalDistribution cdf;
    for (const std::string key : {"InvNormal", "Uniform"}) {
        SCOPED_TRACE(key);
        const auto lhs = RsgFactory::latinhs_rsg(uniforms(6), 6, key);
        EXPECT_EQ(lhs->randomTransformType(), RandomTraitParser::transform_parse(key));
        for (auto& row : coordinates(*lhs, draws)) {
            // The normal numbers go back through the distribution function first, since the strata
            // lie on the uniform scale.
            if (key == "InvNormal")
                for (Real& v : row)
                    v = cdf(v);
            expectStratified(row);
        }
    }
}

TEST(RsgLatinHs, CopiesTheBaseDescriptionAndSharesItsStream) {
    const auto base = uniforms(4);
    const auto lhs = RsgFactory::latinhs_rsg(base, 4, "uniform");
    EXPECT_EQ(lhs->type(), "LatinHS");
    EXPECT_EQ(lhs->seed(), 3);
    EXPECT_EQ(lhs->skip(), 2);
    EXPECT_EQ(lhs->sampleNum(), 50);
    EXPECT_FALSE(lhs->isMomentMatching());
    EXPECT_TRUE(dynamic_cast<RsgLatinHsWrapper_Type1*>(lhs.get()));
    EXPECT_TRUE(
        dynamic_cast<RsgLatinHsWrapper_Type2*>(RsgFactory::latinhs_rsg(base, 8, "uniform").get()));

    const auto reference = uniforms(4);
    const std::vector<Real> first = reference->nextSequence();
    lhs->nextSequence();
    // One draw of lhs has used up the base's first sequence, so the base now stands where
    // reference does after its own first draw.
    EXPECT_EQ(base->nextSequence(), reference->nextSequence());
    // after reset the base numbers repeat in other strata, and the run is stratified again
    lhs->reset();
    const auto before = coordinates(*lhs, draws);
    lhs->reset();
    const auto after = coordinates(*lhs, draws);
    for (Size j = 0; j < 4; ++j) {
        // reset() sends the base back to its first sequence, so the fraction inside the stratum is
        // that of first, whichever stratum is now drawn.
        const Real scaled = after[j][0] * draws;
        EXPECT_NEAR(scaled - std::floor(scaled), first[j], 1e-12);
        EXPECT_NE(after[j], before[j]);
        expectStratified(after[j]);
    }
}

TEST(RsgLatinHs, OneStratumKeepsTheBaseNumber) {
    // With a sampleNum of 1 the single stratum is the whole of [0, 1), so (0 + u) / 1 leaves the
    // number as it was.
    const auto base = RsgFactory::external_rsg(1, 2, {{0.25, 0.75}});
    const auto lhs = RsgFactory::latinhs_rsg(base, 2, "uniform");
    EXPECT_EQ(lhs->nextSequence(), (std::vector<Real>{0.25, 0.75}));
}

TEST(RsgLatinHs, Refusals) {
    struct Case { std::function<void()> build; std::string message; };
    const auto base = uniforms(4);
    const auto empty = RsgFactory::external_rsg(1, 0, {{}});
    // Where two faults meet, the message shows which check comes first: dimension 6 does not fit a
    // base of 4, yet the unknown transform is what is reported. (1L << 24) + 4 is a multiple of 4,
    // so it fits the base and fails on the upper limit alone.
    const Case cases[] = {
        {[&] { RsgFactory::latinhs_rsg(base, 6, "normal"); },
         "unknown random transform type : normal\navailable - uniform, boxmullernormal, "
         "centrallimitnormal, invnormal, possion, studentt"},
        // the transform recorded is the law of the numbers, which the scenario generator checks
        {[&] { RsgFactory::latinhs_rsg(base, 4, "BoxMullerNormal"); },
         "Latin hypercube numbers are Uniform or InvNormal, not BoxMullerNormal"},
        {[&] { RsgFactory::latinhs_rsg(base, 4, "centrallimitnormal"); },
         "Latin hypercube numbers are Uniform or InvNormal, not CentralLimitNormal"},
        {[&] { RsgFactory::latinhs_rsg(base, 4, "possion"); },
         "Latin hypercube numbers are Uniform or InvNormal, not Possion"},
        {[&] { RsgFactory::latinhs_rsg(base, 4, "studentt"); },
         "Latin hypercube numbers are Uniform or InvNormal, not StudentT"},
        {[&] {
             RsgFactory::latinhs_rsg(
                 RsgFactory::rsg(50, 4, 3, 0, false, "pseudo", "mersennetwister", "invnormal"), 4, "invnormal");
         },
         "the Latin hypercube takes uniform numbers from its base generator, not InvNormal ones"},
        {[&] { RsgFactory::latinhs_rsg(RsgFactory::latinhs_rsg(base, 4, "invnormal"), 8, "uniform"); },
         "the Latin hypercube takes uniform numbers from its base generator, not InvNormal ones"},
        {[&] { RsgFactory::latinhs_rsg(base, 3, "uniform"); },
         "LHS dimension must be larger than baseRsg dimension"},
        {[&] { RsgFactory::latinhs_rsg(base, 6, "uniform"); },
         "dimension is not valid with baseRsg's dimension - multiple by each other"},
        {[&] { RsgFactory::latinhs_rsg(base, (1L << 24) + 4, "uniform"); },
         "dimension must not exceed 16777216"},
        {[&] { RsgFactory::latinhs_rsg(empty, 0, "uniform"); },
         "baseRsg dimension must be strict positive"},
        {[&] { RsgFactory::latinhs_rsg(empty, 4, "uniform"); },
         "baseRsg dimension must be strict positive"},
        {[] { RsgFactory::latinhs_rsg(boost::shared_ptr<IRsgWrapper>(), 4, "uniform"); },
         "Boost assertion failed: px != 0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failure(c.build), c.message);
}

TEST(RsgLatinHs, ExhaustedBaseFailsTheDraw) {
    const auto base = RsgFactory::external_rsg(1, 2, {{0.5, 0.5}});
    // A draw of dimension 4 needs two base sequences and the base has one row, so the very first
    // draw fails halfway.
    const auto lhs = RsgFactory::latinhs_rsg(base, 4, "uniform");
    EXPECT_EQ(failure([&lhs] { lhs->nextSequence(); }), "not enough external array size - 1");
}
