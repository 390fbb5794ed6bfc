/*
 * Compares the random sequence generators built by RsgFactory with generators assembled directly
 * from QuantLib, value by value. A table of reference streams drives the first test; later ones
 * cover skip and reset, moment matching, drawn seeds, shared transforms, the family builders and
 * the refusals. Most tests go through the build helper, whose defaults of dimension 7 and seed 42
 * the reference streams must repeat. A generator carries its position, so the order of draws
 * matters throughout.
 */
#include <selvarant/factories/rsgfactory.hpp>
#include <selvarant/math/randomnumbers/rngtraits.hpp>
#include "../failure.hpp"
#include "../math/randomnumbers/sharedtransform.hpp"
#include <gtest/gtest.h>
#include <ql/errors.hpp>
#include <ql/math/distributions/normaldistribution.hpp>
#include <ql/math/distributions/poissondistribution.hpp>
#include <ql/math/randomnumbers/centrallimitgaussianrng.hpp>
#include <ql/math/randomnumbers/haltonrsg.hpp>
#include <ql/math/randomnumbers/inversecumulativersg.hpp>
#include <ql/math/randomnumbers/knuthuniformrng.hpp>
#include <ql/math/randomnumbers/lecuyeruniformrng.hpp>
#include <ql/math/randomnumbers/mt19937uniformrng.hpp>
#include <ql/math/randomnumbers/randomsequencegenerator.hpp>
#include <ql/math/randomnumbers/ranluxuniformrng.hpp>
#include <ql/math/randomnumbers/sobolrsg.hpp>
#include <cmath>
#include <functional>
#include <memory>

using namespace QuantLib;
using selvarant_test::failure;

namespace {

    typedef std::function<std::vector<Real>()> Stream;

    template <class G>
    Stream streamOf(const G& rsg) {
        // The closure holds its own copy of the generator, and each call moves that copy on by one
        // sequence. QuantLib declares nextSequence const and keeps the position in mutable
        // members, so the lambda needs no mutable. Copying a Stream copies the position as well.
        return [rsg]() { return rsg.nextSequence().value; };
    }

    // The last member is a recipe, not a stream: each call with a dimension and seed starts a new
    // generator, so a test can replay the same case from its beginning.
    struct StreamCase {
        std::string family, subType, transform;
        std::function<Stream(Size dimension, BigNatural seed)> quantlib;
    };

    // Adds four cases for one uniform generator: the plain uniforms, two inverse cumulative
    // transforms applied to whole uniform sequences, and the central limit normals.
    template <class U>
    void addPseudo(std::vector<StreamCase>& cases, const std::string& key) {
        typedef RandomSequenceGenerator<U> Uniforms;
        cases.push_back({"pseudo", key, "uniform",
                         [](Size d, BigNatural s) { return streamOf(Uniforms(d, s)); }});
        cases.push_back({"pseudo", key, "invnormal", [](Size d, BigNatural s) {
                             return streamOf(InverseCumulativeRsg<Uniforms, InverseCumulativeNormal>(
                                 Uniforms(d, s)));
                         }});
        cases.push_back({"pseudo", key, "possion", [](Size d, BigNatural s) {
                             return streamOf(InverseCumulativeRsg<Uniforms, InverseCumulativePoisson>(
                                 Uniforms(d, s)));
                         }});
        // CLGaussianRng sums twelve uniforms for each normal, so it has to wrap the scalar
        // generator U. The sequence generator then goes outside it and collects d normals, the
        // reverse of the nesting used for the inverse cumulative cases.
        cases.push_back({"crude", key, "centrallimitnormal", [](Size d, BigNatural s) {
                             return streamOf(RandomSequenceGenerator<CLGaussianRng<U> >(
                                 d, CLGaussianRng<U>(U(s))));
                         }});
    }

    std::vector<StreamCase> streamCases() {
        std::vector<StreamCase> cases;
        addPseudo<MersenneTwisterUniformRng>(cases, "mersennetwister");
        addPseudo<KnuthUniformRng>(cases, "knuth");
        addPseudo<Ranlux3UniformRng>(cases, "ranlux3");
        addPseudo<Ranlux4UniformRng>(cases, "ranlux4");
        addPseudo<LecuyerUniformRng>(cases, "lecuyer");
        const std::pair<std::string, SobolRsg::DirectionIntegers> sets[] = {
            {"unit", SobolRsg::Unit}, {"jaeckel", SobolRsg::Jaeckel},
            {"sobollevitan", SobolRsg::SobolLevitan},
            {"sobollevitanlemieux", SobolRsg::SobolLevitanLemieux},
            {"joekuod5", SobolRsg::JoeKuoD5}, {"joekuod6", SobolRsg::JoeKuoD6},
            {"joekuod7", SobolRsg::JoeKuoD7}, {"kuo", SobolRsg::Kuo}, {"kuo2", SobolRsg::Kuo2},
            {"kuo3", SobolRsg::Kuo3}};
        for (const auto& set : sets) {
            // A local copy for the closures to capture by value. They outlive both the loop and
            // the sets array, so a reference into the array would dangle.
            const SobolRsg::DirectionIntegers di = set.second;
            cases.push_back({"sobol", set.first, "uniform",
                             [di](Size d, BigNatural s) { return streamOf(SobolRsg(d, s, di)); }});
            cases.push_back({"sobol", set.first, "invnormal", [di](Size d, BigNatural s) {
                                 return streamOf(InverseCumulativeRsg<SobolRsg, InverseCumulativeNormal>(
                                     SobolRsg(d, s, di)));
                             }});
        }
        cases.push_back({"sobol", "jaeckel", "possion", [](Size d, BigNatural s) {
                             return streamOf(InverseCumulativeRsg<SobolRsg, InverseCumulativePoisson>(
                                 SobolRsg(d, s, SobolRsg::Jaeckel)));
                         }});
        // The two flags ask for a random start and no random shift, and the seed fixes that start.
        // The Halton cases use both an empty subtype and "any", because this family must give the
        // same stream whatever the subtype says.
        cases.push_back({"halton", "", "uniform",
                         [](Size d, BigNatural s) { return streamOf(HaltonRsg(d, s, true, false)); }});
        cases.push_back({"halton", "any", "invnormal", [](Size d, BigNatural s) {
                             return streamOf(InverseCumulativeRsg<HaltonRsg, InverseCumulativeNormal>(
                                 HaltonRsg(d, s, true, false)));
                         }});
        cases.push_back({"halton", "", "possion", [](Size d, BigNatural s) {
                             return streamOf(InverseCumulativeRsg<HaltonRsg, InverseCumulativePoisson>(
                                 HaltonRsg(d, s, true, false)));
                         }});
        return cases;
    }

    // Puts the arguments that vary most first and reorders them for rsg, which begins with four
    // numbers of type long. A mix-up among those four would compile without complaint, so keep
    // their order in step with rsg.
    boost::shared_ptr<IRsgWrapper> build(const std::string& family,
                                         const std::string& subType,
                                         const std::string& transform,
                                         long skip = 0,
                                         bool isMomentMatching = false,
                                         long dimension = 7,
                                         long seed = 42,
                                         long sampleNum = 100) {
        return RsgFactory::rsg(sampleNum, dimension, seed, skip, isMomentMatching, family, subType,
                               transform);
    }


    //! sets a trait's shared transform until the returned guard goes
    template <class Trait, class IC>
    std::function<std::shared_ptr<void>()> sharing(const IC& ic) {
        // Nothing is set until the returned closure is called, so a table can hold it without
        // affecting other cases. The guard is passed on as shared_ptr<void>, which still runs the
        // destructor of the real type and so ends the sharing.
        return [ic] { return std::make_shared<selvarant_test::SharedTransform<Trait, IC> >(ic); };
    }

    //! largest absolute column mean of the next n sequences
    Real largestMean(const IRsgWrapper& rsg, Size n) {
        // Moves the generator on by n sequences, so calling it twice measures two successive
        // windows of the stream, not the same one again.
        std::vector<Real> sums(rsg.dimension(), 0.0);
        for (Size k = 0; k < n; ++k) {
            const std::vector<Real>& x = rsg.next();
            for (Size j = 0; j < sums.size(); ++j)
                sums[j] += x[j];
        }
        Real largest = 0.0;
        for (Real s : sums)
            largest = std::max(largest, std::fabs(s / n));
        return largest;
    }

}

TEST(RsgFactory, StreamsEqualQuantLibGenerators) {
    for (const auto& c : streamCases()) {
        SCOPED_TRACE(c.family + " " + c.subType + " " + c.transform);
        const auto rsg = build(c.family, c.subType, c.transform);
        // Must repeat the dimension and seed that build uses by default. The comparison is exact,
        // so the factory has to do the same arithmetic in the same order as QuantLib.
        const Stream expected = c.quantlib(7, 42);
        for (int k = 0; k < 5; ++k)
            ASSERT_EQ(rsg->nextSequence(), expected()) << "sequence " << k;

        const auto skipped = build(c.family, c.subType, c.transform, 3);
        const Stream fromStart = c.quantlib(7, 42);
        for (int k = 0; k < 3; ++k)
            fromStart();
        // With a skip of 3, sequences 1 to 3 are dropped and the first one delivered is the
        // fourth.
        const std::vector<Real> fourth = fromStart();
        EXPECT_EQ(skipped->nextSequence(), fourth);
        skipped->nextSequence();
        // Two sequences have been drawn by now. The reset must return to the position after the
        // skip, so the fourth sequence comes again rather than the first.
        skipped->reset();
        EXPECT_EQ(skipped->nextSequence(), fourth);
        EXPECT_EQ(skipped->skip(), 3);
    }
}

TEST(RsgFactory, DescribesTheGenerator) {
    struct Case { std::string family, subType, transform, type; RandomTransformType code; };
    const Case cases[] = {
        {"sobol", "kuo", "invnormal", "Sobol", InvNormal},
        {"sobol", "unit", "uniform", "Sobol", Uniform},
        {"pseudo", "ranlux4", "boxmullernormal", "Ranlux4", BoxMullerNormal},
        {"crude", "knuth", "possion", "Knuth", Possion},
        {"pseudo", "mersennetwister", "centrallimitnormal", "MersenneTwister", CentralLimitNormal},
        {"halton", "", "uniform", "Halton", Uniform},
    };
    for (const auto& c : cases) {
        // The numbers 11, 3, 5 and 2 all differ, so a getter that returned a neighbouring argument
        // would be noticed. 11 is also the smallest sampleNum accepted.
        const auto rsg = RsgFactory::rsg(11, 3, 5, 2, false, c.family, c.subType, c.transform);
        EXPECT_EQ(rsg->type(), c.type);
        EXPECT_EQ(rsg->randomTransformType(), c.code);
        EXPECT_EQ(rsg->dimension(), 3);
        EXPECT_EQ(rsg->seed(), 5);
        EXPECT_EQ(rsg->skip(), 2);
        EXPECT_EQ(rsg->sampleNum(), 11);
        EXPECT_FALSE(rsg->isMomentMatching());
        EXPECT_EQ(rsg->nextSequence().size(), 3u);
    }
}

TEST(RsgFactory, GeneratorsAreIndependentValues) {
    const auto first = build("pseudo", "mersennetwister", "invnormal");
    const auto second = build("pseudo", "mersennetwister", "invnormal");
    const std::vector<Real> a = first->nextSequence();
    // Moves only the first generator on. The second must still deliver its own first sequence,
    // which equals a because the seeds are the same; shared state would give a later one.
    first->nextSequence();
    EXPECT_EQ(second->nextSequence(), a);
    first->reset();
    first->reset();
    EXPECT_EQ(first->nextSequence(), a);
}

TEST(RsgFactory, SobolSkipCountsModulo2To32) {
    // (2^32 + 1) modulo 2^32 is 1, so both generators must start at the same point. The pseudo
    // family instead refuses a skip above 2147483647, as the refusals below show.
    const auto wrapped = build("sobol", "jaeckel", "uniform", (1L << 32) + 1);
    EXPECT_EQ(wrapped->nextSequence(), build("sobol", "jaeckel", "uniform", 1)->nextSequence());
}

TEST(RsgFactory, MomentMatchedColumnsAverageToZero) {
    struct Case { std::string family, subType, transform; long dimension; };
    // Box-Muller yields normals in pairs. With dimension 5 and a skip of 7, 35 values are dropped,
    // an odd number, so the matched window begins in the middle of a pair. The shift must be
    // computed from exactly that window or the means will not vanish.
    const Case cases[] = {
        {"pseudo", "mersennetwister", "invnormal", 6}, {"pseudo", "knuth", "invnormal", 6},
        {"pseudo", "ranlux3", "invnormal", 6},         {"pseudo", "ranlux4", "invnormal", 6},
        {"pseudo", "lecuyer", "invnormal", 6},         {"pseudo", "mersennetwister", "boxmullernormal", 5},
        {"pseudo", "knuth", "boxmullernormal", 6},     {"pseudo", "ranlux3", "boxmullernormal", 5},
        {"pseudo", "ranlux4", "boxmullernormal", 5},   {"pseudo", "lecuyer", "boxmullernormal", 5},
        {"sobol", "joekuod7", "invnormal", 6},         {"halton", "", "invnormal", 6},
    };
    // Seed 0 makes the factory draw a seed, so the averages used for the shift must come from the
    // same drawn seed as the stream.
    for (long seed : {1L, 0L}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.family + " " + c.subType + " " + c.transform + " seed " +
                         std::to_string(seed));
            const auto matched = build(c.family, c.subType, c.transform, 7, true, c.dimension, seed);
            EXPECT_TRUE(matched->isMomentMatching());
            // The shift is fitted to the first 100 sequences after the skip, 100 being the default
            // sampleNum of build. The next 100 therefore keep a visible mean, and after a reset
            // the first window must average to zero again.
            EXPECT_LT(largestMean(*matched, 100), 1e-12);
            EXPECT_GT(largestMean(*matched, 100), 1e-3);
            matched->reset();
            EXPECT_LT(largestMean(*matched, 100), 1e-12);
            EXPECT_EQ(matched->nextSequence().size(), Size(c.dimension));
        }
    }
}

TEST(RsgFactory, MomentMatchingShiftsThePlainStream) {
    const std::pair<std::string, std::string> kinds[] = {
        {"pseudo", "boxmullernormal"}, {"pseudo", "invnormal"}, {"sobol", "invnormal"},
        {"halton", "invnormal"}};
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.first + " " + kind.second);
        // Halton receives "lecuyer" here too, which it does not use.
        const std::string subType = kind.first == "sobol" ? "kuo3" : "lecuyer";
        const auto plain = build(kind.first, subType, kind.second, 5, false, 5);
        const auto matched = build(kind.first, subType, kind.second, 5, true, 5);
        std::vector<Real> shift;
        for (int k = 0; k < 4; ++k) {
            // Matching may do no more than subtract one constant per column. The first sequence
            // records that constant as x - y and the next three must show it again; the small
            // tolerance is needed because x - (x - shift) does not round back to shift exactly.
            const std::vector<Real> x = plain->nextSequence(), y = matched->nextSequence();
            for (Size j = 0; j < x.size(); ++j) {
                if (k == 0)
                    shift.push_back(x[j] - y[j]);
                else
                    EXPECT_NEAR(x[j] - y[j], shift[j], 1e-14);
            }
        }
    }
}

TEST(RsgFactory, RefusalsAndTheirMessages) {
    struct Case {
        long sampleNum, dimension, seed, skip;
        bool mm;
        std::string family, subType, transform, message;
    };
    // Rows with several bad values fix the order of the checks. The second row has bad numbers as
    // well as an unknown transform, and the transform name wins. With skip and seed both -1, skip
    // is reported. An unknown subtype comes before an unsupported transform, and for Sobol an
    // unsupported transform comes before moment matching. The first row shows that a trailing
    // space is not trimmed. The limits are 2^24 = 16777216 for the dimension and 2^31 - 1 =
    // 2147483647 for the other numbers shown.
    const Case cases[] = {
        {100, 4, 1, 0, false, "sobol ", "kuo", "uniform",
         "unknown randomtype : sobol \navailable - pseudo, sobol, halton, faure"},
        {10, 0, -1, -1, false, "pseudo", "mersennetwister", "normal",
         "unknown random transform type : normal\navailable - uniform, boxmullernormal, "
         "centrallimitnormal, invnormal, possion, studentt"},
        {10, 4, 1, 0, false, "pseudo", "mersennetwister", "uniform", "sampleNum must be bigger than 10"},
        {11, 0, 1, 0, false, "pseudo", "mersennetwister", "uniform", "dimension must be strict positive"},
        {11, 4, -1, -1, false, "pseudo", "mersennetwister", "uniform", "skip must be positive"},
        {11, 4, -1, 0, false, "pseudo", "mersennetwister", "uniform", "seed must be positive"},
        {11, (1L << 24) + 1, 1, 0, false, "pseudo", "mersennetwister", "uniform",
         "dimension must not exceed 16777216"},
        {2147483648L, 4, 1, 0, false, "pseudo", "mersennetwister", "uniform",
         "sampleNum must not exceed 2147483647"},
        {11, 4, 2147483648L, 0, false, "sobol", "jaeckel", "invnormal", "seed must not exceed 2147483647"},
        {11, 4, 1, 1L << 62, false, "pseudo", "mersennetwister", "uniform", "skip must not exceed 2147483647"},
        {11, 4, 1, 0, false, "faure", "", "invnormal", "unknown randomType : 3"},
        {11, 4, 1, 0, false, "pseudo", "mersenne", "studentt",
         "unknown psuedo randomtype : mersenne\navailable - mersennetwister, knuth, ranlux3, "
         "ranlux4, lecuyer"},
        {11, 4, 1, 0, false, "sobol", "kuo4", "boxmullernormal",
         "unknown sobol directionInteger type : kuo4\navailable - unit, jaeckel, sobollevitan, "
         "sobollevitanlemieux, joekuod5, joekuod6, joekuod7, kuo, kuo2, kuo3"},
        {11, 4, 1, 0, false, "pseudo", "knuth", "studentt", "Not Implemented"},
        {11, 4, 1, 0, true, "pseudo", "knuth", "studentt", "Not Implemented"},
        {11, 4, 1, 0, false, "sobol", "kuo", "boxmullernormal", "low-discrepancy not supported"},
        {11, 4, 1, 0, true, "sobol", "kuo", "centrallimitnormal", "low-discrepancy not supported"},
        {11, 4, 1, 0, false, "halton", "", "studentt", "low-discrepancy not supported"},
        {11, 4, 1, 0, true, "pseudo", "mersennetwister", "uniform", "Moment Matching is not supported"},
        {11, 4, 1, 0, true, "pseudo", "ranlux3", "centrallimitnormal",
         "Moment Matching is not supported"},
        {11, 4, 1, 0, true, "pseudo", "lecuyer", "possion", "Moment Matching is not supported"},
        {11, 4, 1, 0, true, "sobol", "unit", "uniform", "Moment Matching is not supported"},
        {11, 4, 1, 0, true, "sobol", "unit", "possion", "Moment Matching is not supported"},
        {11, 4, 1, 0, true, "halton", "", "uniform", "Moment Matching is not supported"},
        {11, 4, 1, 0, true, "halton", "", "possion", "Moment Matching is not supported"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failure([&c] {
                      RsgFactory::rsg(c.sampleNum, c.dimension, c.seed, c.skip, c.mm, c.family,
                                      c.subType, c.transform);
                  }),
                  c.message);
    // Uses the overload that takes enum values. The pseudo family checks the subtype first and
    // does not know "kuo", so it never reaches the transform; the other two get as far as
    // External, which is printed as its number, 6.
    for (RandomType family : {Sobol, Pseudo, Halton})
        EXPECT_EQ(failure([family] {
                      RsgFactory::rsg(11, 4, 1, 0, false, family, "kuo", External);
                  }),
                  family == Pseudo ? "unknown psuedo randomtype : kuo\navailable - mersennetwister, "
                                     "knuth, ranlux3, ranlux4, lecuyer"
                                   : "unknown randomTransformType : 6");
    EXPECT_EQ(failure([] { RsgFactory::rsg(11, 4, 1, 0, false, RandomType(7), "", InvNormal); }),
              "unknown randomType : 7");
}

TEST(RsgFactory, SeedZeroReportsTheSeedThatReproducesTheStream) {
    struct Case { std::string family, subType, transform; bool mm; };
    const Case cases[] = {
        {"pseudo", "mersennetwister", "invnormal", false}, {"pseudo", "mersennetwister", "invnormal", true},
        {"pseudo", "knuth", "uniform", false},             {"pseudo", "lecuyer", "boxmullernormal", true},
        {"pseudo", "mersennetwister", "centrallimitnormal", false},
        {"halton", "", "invnormal", false},                {"sobol", "jaeckel", "uniform", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.family + " " + c.subType + " " + c.transform + (c.mm ? " mm" : ""));
        const auto drawn = RsgFactory::rsg(50, 3, 0, 2, c.mm, c.family, c.subType, c.transform);
        // Seed 0 asks for a drawn seed, and the wrapper must report the drawn value, not 0. It has
        // to stay within maxCount so that it can be passed back to rsg, which then has to
        // reproduce the stream, including the skip and any moment matching.
        ASSERT_GT(drawn->seed(), 0);
        ASSERT_LE(drawn->seed(), IRsgWrapper::maxCount);
        const auto again = RsgFactory::rsg(50, 3, drawn->seed(), 2, c.mm, c.family, c.subType, c.transform);
        for (int k = 0; k < 5; ++k)
            EXPECT_EQ(drawn->nextSequence(), again->nextSequence()) << "sequence " << k;
    }
    // Ranlux takes 0 as a seed like any other
    EXPECT_EQ(RsgFactory::rsg(50, 3, 0, 0, false, "pseudo", "ranlux3", "uniform")->seed(), 0);
}

TEST(RsgFactory, AcceptsTheEdgesOfItsRanges) {
    // Each number sits at the low end of its range: 11 samples, dimension 1, seed 0 and skip 0.
    EXPECT_GT(RsgFactory::rsg(11, 1, 0, 0, false, "pseudo", "mersennetwister", "uniform")->seed(), 0);
    EXPECT_EQ(RsgFactory::rsg(11, 1, 0, 0, false, Pseudo2, "knuth", InvNormal)->type(), "Knuth");
}

TEST(RsgFactory, SharedTransformsReachEveryGeneratorOfTheirSource) {
    typedef InverseCumulativeNormal Normal;
    typedef InverseCumulativePoisson Poisson;
    // Parameters unlike the defaults make the shared transform visible. A uniform of 0.5 maps to
    // 0.5 + 2 * 0 = 0.5 instead of 0 for the normal, and to 4 instead of 1 for the Poisson.
    const Normal wide(0.5, 2.0);
    const Poisson busy(4.0);
    struct Case {
        std::string family, subType, transform;
        std::function<std::shared_ptr<void>()> share;
        std::function<Real(Real)> shared;
    };
    // Each row pairs the trait that has to hold the transform with a copy of the same function,
    // which the test applies by hand. If the factory used another trait for that source, the
    // values would differ.
    const Case cases[] = {
        {"pseudo", "knuth", "invnormal",
         sharing<GenericPseudoRandomMM<KnuthUniformRng, Normal> >(wide), wide},
        {"pseudo", "mersennetwister", "possion",
         sharing<GenericPseudoRandomMM<MersenneTwisterUniformRng, Poisson> >(busy), busy},
        {"halton", "", "invnormal", sharing<GenericLowDiscrepancyMM<HaltonRsg, Normal> >(wide), wide},
        {"halton", "", "possion", sharing<GenericLowDiscrepancyMM<HaltonRsg, Poisson> >(busy), busy},
        {"sobol", "joekuod7", "invnormal", sharing<SobolRsgLowDiscrepancy<Normal> >(wide), wide},
        {"sobol", "jaeckel", "possion", sharing<SobolRsgLowDiscrepancy<Poisson> >(busy), busy}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.family + " " + c.subType + " " + c.transform);
        // Same seed and skip as the transformed generator below, so u[j] is the very input from
        // which x[j] is made.
        const auto uniforms = build(c.family, c.subType, "uniform", 3);
        // Has to exist before the generators below are built. It is released at the end of each
        // pass, after those generators, so one row's transform does not carry over into the next.
        const auto shared = c.share();
        const auto plain = build(c.family, c.subType, c.transform, 3);
        for (int k = 0; k < 5; ++k) {
            const std::vector<Real> u = uniforms->nextSequence(), x = plain->nextSequence();
            for (Size j = 0; j < u.size(); ++j)
                EXPECT_EQ(x[j], c.shared(u[j])) << "sequence " << k;
        }
        // the twin averages the transformed sequences the matched generator delivers
        if (c.transform == "invnormal")
            EXPECT_LT(largestMean(*build(c.family, c.subType, c.transform, 7, true), 100), 1e-12);
    }
}

TEST(RsgFactory, FamilyBuildersAreWhatRsgDispatchesTo) {
    // The builders take the same arguments as rsg except the family, which the choice of function
    // already implies.
    typedef boost::shared_ptr<IRsgWrapper> (*Builder)(long, long, long, long, bool,
                                                      const std::string&, RandomTransformType);
    struct Case {
        Builder builder;
        RandomType family;
        std::string subType;
        RandomTransformType transform;
        bool mm;
        long dimension, skip;
    };
    const Case cases[] = {
        {&RsgFactory::_pseudo_rsg, Pseudo, "mersennetwister", InvNormal, false, 6, 0},
        {&RsgFactory::_pseudo_rsg, Pseudo, "knuth", BoxMullerNormal, true, 5, 3},
        {&RsgFactory::_pseudo_rsg, Pseudo2, "ranlux3", Uniform, false, 4, 5},
        {&RsgFactory::_pseudo_rsg, Pseudo, "ranlux4", CentralLimitNormal, false, 3, 2},
        {&RsgFactory::_pseudo_rsg, Pseudo, "lecuyer", InvNormal, true, 6, 7},
        {&RsgFactory::_sobol_rsg, Sobol, "jaeckel", InvNormal, true, 6, 7},
        {&RsgFactory::_sobol_rsg, Sobol, "kuo", Uniform, false, 4, 9},
        {&RsgFactory::_sobol_rsg, Sobol, "joekuod7", Possion, false, 3, 1},
        {&RsgFactory::_halton_rsg, Halton, "", InvNormal, true, 5, 3},
        {&RsgFactory::_halton_rsg, Halton, "any", Uniform, false, 4, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.subType + " " + std::to_string(int(c.transform)) + (c.mm ? " mm" : ""));
        const auto built = c.builder(40, c.dimension, 17, c.skip, c.mm, c.subType, c.transform);
        const auto dispatched =
            RsgFactory::rsg(40, c.dimension, 17, c.skip, c.mm, c.family, c.subType, c.transform);
        EXPECT_EQ(built->type(), dispatched->type());
        EXPECT_EQ(built->randomTransformType(), c.transform);
        EXPECT_EQ(built->isMomentMatching(), c.mm);
        EXPECT_EQ(built->skip(), c.skip);
        // The second run starts after a reset, so both the first pass and the replay have to
        // agree. 40 draws cover the whole sampleNum, the window used for moment matching.
        for (int run = 0; run < 2; ++run) {
            for (int k = 0; k < 40; ++k)
                ASSERT_EQ(built->nextSequence(), dispatched->nextSequence()) << "sequence " << k;
            built->reset();
            dispatched->reset();
        }
    }

    // the builders are entry points of their own and check the numbers as rsg does
    struct Numbers { long sampleNum, dimension, seed, skip; };
    // The expected text is not written here but taken from rsg, so the rows check that both entry
    // points agree. Where a family accepts a row, both sides give "no failure" and the comparison
    // still holds. The rows cover both ends of the ranges, and 30000 is a dimension below the
    // general limit of 2^24 that a family may still treat in its own way.
    const Numbers refused[] = {
        {10, 4, 1, 0}, {11, 0, 1, 0}, {11, 4, 1, -1}, {11, 4, -1, 0}, {11, (1L << 24) + 1, 1, 0},
        {1L << 31, 4, 1, 0}, {11, 4, 1L << 31, 0}, {11, 4, 1, 1L << 62}, {11, 30000, 1, 0},
    };
    const std::pair<Builder, RandomType> families[] = {
        {&RsgFactory::_pseudo_rsg, Pseudo},
        {&RsgFactory::_sobol_rsg, Sobol},
        {&RsgFactory::_halton_rsg, Halton}};
    for (const auto& n : refused) {
        for (const auto& f : families) {
            SCOPED_TRACE(std::to_string(int(f.second)) + " " + std::to_string(n.dimension) + " " +
                         std::to_string(n.skip));
            // A subtype the family knows, so that an unknown name does not hide the response to
            // the numbers. Halton does not use it.
            const std::string subType = f.second == Sobol ? "kuo" : "knuth";
            const std::string byRsg = failure([&] {
                RsgFactory::rsg(n.sampleNum, n.dimension, n.seed, n.skip, false, f.second, subType,
                                Uniform);
            });
            EXPECT_EQ(failure([&] {
                          f.first(n.sampleNum, n.dimension, n.seed, n.skip, false, subType, Uniform);
                      }),
                      byRsg);
        }
    }
}
