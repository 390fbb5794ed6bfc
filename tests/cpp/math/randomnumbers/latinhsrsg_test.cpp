#include <selvarant/factories/rsgfactory.hpp>
#include <selvarant/math/randomnumbers/latinhsrsg.hpp>
#include <gtest/gtest.h>
#include <ql/errors.hpp>
#include <ql/math/distributions/normaldistribution.hpp>
#include <cmath>
#include <functional>

using namespace QuantLib;

namespace {

    boost::shared_ptr<IRsgWrapper> uniforms(long dimension) {
        return RsgFactory::rsg(50, dimension, 3, 2, false, "pseudo", "mersennetwister", "uniform");
    }

    std::string failure(const std::function<void()>& f) {
        try {
            f();
        } catch (const Error& e) {
            return e.what();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "no failure";
    }

    //! every number of the sequence in its own stratum of width 1/size
    void expectStratified(const std::vector<Real>& x) {
        std::vector<int> hits(x.size(), 0);
        for (Real v : x) {
            ASSERT_GE(v, 0.0);
            ASSERT_LT(v, 1.0);
            ++hits[Size(v * x.size())];
        }
        EXPECT_EQ(hits, std::vector<int>(x.size(), 1));
    }

}

TEST(RsgLatinHs, OneNumberPerStratum) {
    for (long multiple : {1L, 2L, 3L}) {
        SCOPED_TRACE(multiple);
        const auto base = uniforms(8);
        const auto lhs = RsgFactory::latinhs_rsg(base, 8 * multiple, "Uniform");
        for (int k = 0; k < 20; ++k)
            expectStratified(lhs->nextSequence());
    }
}

TEST(RsgLatinHs, PlacesTheBaseNumbersInTheirStrata) {
    const auto lhs = RsgFactory::latinhs_rsg(uniforms(8), 16, "uniform");
    const auto base = uniforms(8);
    for (int k = 0; k < 5; ++k) {
        const std::vector<Real> x = lhs->nextSequence();
        for (int block = 0; block < 2; ++block) {
            const std::vector<Real> u = base->nextSequence();
            for (Size j = 0; j < 8; ++j) {
                const Real scaled = x[block * 8 + j] * 16;
                EXPECT_NEAR(scaled - std::floor(scaled), u[j], 1e-12);
            }
        }
    }
}

TEST(RsgLatinHs, InverseNormalOnlyForInvNormal) {
    const CumulativeNormalDistribution cdf;
    for (const std::string key : {"InvNormal", "Uniform", "BoxMullerNormal", "studentt"}) {
        SCOPED_TRACE(key);
        const auto lhs = RsgFactory::latinhs_rsg(uniforms(6), 6, key);
        EXPECT_EQ(lhs->randomTransformType(), RandomTraitParser::transform_parse(key));
        std::vector<Real> x = lhs->nextSequence();
        if (key == "InvNormal")
            for (Real& v : x)
                v = cdf(v);
        expectStratified(x);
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
    EXPECT_EQ(base->nextSequence(), reference->nextSequence());
    lhs->reset();
    const std::vector<Real> again = lhs->nextSequence();
    for (Size j = 0; j < 4; ++j) {
        const Real scaled = again[j] * 4;
        EXPECT_NEAR(scaled - std::floor(scaled), first[j], 1e-12);
    }
}

TEST(RsgLatinHs, DimensionOneKeepsTheBaseNumber) {
    const auto lhs = RsgFactory::latinhs_rsg(uniforms(1), 1, "uniform");
    const auto base = uniforms(1);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(lhs->nextSequence(), base->nextSequence());
}

TEST(RsgLatinHs, Refusals) {
    struct Case { std::function<void()> build; std::string message; };
    const auto base = uniforms(4);
    const auto empty = RsgFactory::external_rsg(1, 0, {{}});
    const Case cases[] = {
        {[&] { RsgFactory::latinhs_rsg(base, 6, "normal"); },
         "unknown random transform type : normal\navailable - uniform, boxmullernormal, "
         "centrallimitnormal, invnormal, possion, studentt"},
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
    const auto lhs = RsgFactory::latinhs_rsg(base, 4, "uniform");
    EXPECT_EQ(failure([&lhs] { lhs->nextSequence(); }), "not enough external array size - 1");
}
