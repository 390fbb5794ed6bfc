/*
 * Checks the builders that turn uniform or Sobol sequences into random numbers of a given law,
 * with and without a mean subtracted per coordinate. The usual scheme is to build two generators
 * from equal seeds, let one carry the transform under test, and apply the transform by hand to the
 * raw uniforms of the other. Many results are compared exactly, so both sides must consume their
 * streams in step. The last tests cover the averaging that yields the means and the parsing of
 * Sobol direction-integer names.
 */
#include <selvarant/math/randomnumbers/momentmatching.hpp>
#include <selvarant/math/randomnumbers/rngtraits.hpp>
#include "../../failure.hpp"
#include "sharedtransform.hpp"
#include <gtest/gtest.h>
#include <ql/math/distributions/normaldistribution.hpp>
#include <ql/math/randomnumbers/inversecumulativersg.hpp>
#include <ql/math/randomnumbers/mt19937uniformrng.hpp>
#include <ql/math/randomnumbers/randomsequencegenerator.hpp>
#include <ql/math/distributions/poissondistribution.hpp>
#include <cmath>
#include <functional>
#include <memory>

using namespace QuantLib;
using selvarant_test::failure;
using selvarant_test::SharedTransform;

namespace {

    typedef Sample<std::vector<Real> > sample_type;
    typedef RandomSequenceGenerator<MersenneTwisterUniformRng> Uniforms;
    typedef SobolRsgLowDiscrepancy<InverseCumulativeNormal> SobolNormals;

    //! the same sequence every time
    struct Constant {
        const sample_type& nextSequence() const { return value; }
        sample_type value;
    };

    //! the first draws of a generator, one sequence after the other
    template <class G>
    std::vector<Real> draws(const G& rsg, Size count = 4) {
        // Flattens the sequences end to end, so entry k belongs to coordinate k % dimension, which
        // the comparison of the builders relies on.
        std::vector<Real> out;
        for (Size k = 0; k < count; ++k) {
            const std::vector<Real>& x = rsg.nextSequence().value;
            out.insert(out.end(), x.begin(), x.end());
        }
        return out;
    }

    //! the draws of the generator make() builds, with or without ic as the trait's shared transform
    template <class Trait, class IC, class Make>
    std::function<std::vector<Real>(bool)> drawer(const IC& ic, Make make) {
        // ic and make are captured by value, so the function stays valid after this call, as long
        // as what make itself refers to lives on in the test. set has to exist while make() builds
        // the generator and is destroyed only after the draws are taken, so a later call with
        // false finds the trait's default again.
        return [=](bool shared) {
            std::unique_ptr<SharedTransform<Trait, IC> > set;
            if (shared)
                set.reset(new SharedTransform<Trait, IC>(ic));
            return draws(make());
        };
    }


}

TEST(InverseCumulativeRsgMM, EqualsQuantLibLessTheMeans) {
    const Uniforms uniforms(4, 9);
    // The three generators are built from one uniforms object and still agree number by number, so
    // each runs on its own copy of the stream.
    const InverseCumulativeRsg<Uniforms, InverseCumulativeNormal> quantlib(uniforms);
    const std::vector<Real> means = {0.0, 1.0, -0.5, 3.0};
    const InverseCumulativeRsgMM<Uniforms, InverseCumulativeNormal> matched(
        uniforms, sample_type(means, 1.0));
    const InverseCumulativeRsgMM<Uniforms, InverseCumulativeNormal> zero(
        uniforms, InverseCumulativeNormal(), sample_type(std::vector<Real>(4, 0.0), 1.0));
    for (int k = 0; k < 10; ++k) {
        const std::vector<Real> x = quantlib.nextSequence().value;
        EXPECT_EQ(zero.nextSequence().value, x);
        const std::vector<Real> y = matched.nextSequence().value;
        for (Size j = 0; j < 4; ++j)
            EXPECT_EQ(y[j], x[j] - means[j]);
    }
}

TEST(InverseCumulativeRsgMM, NeedsOneMeanPerDimension) {
    // Dimension 4 is tried with one mean too few and one too many, and a surplus is refused like a
    // shortage.
    for (Size n : {3u, 5u})
        EXPECT_EQ(failure([n] {
                      InverseCumulativeRsgMM<Uniforms, InverseCumulativeNormal>(
                          Uniforms(4, 1), sample_type(std::vector<Real>(n, 0.0), 1.0));
                  }),
                  "moment matching dimension is not valid");
}

TEST(SobolRsgLowDiscrepancy, BuildsFromTheSkipPoint) {
    const auto a = SobolNormals::make_sequence_generator(3, 1, 5, SobolRsg::JoeKuoD6);
    const auto b = SobolNormals::make_sequence_generator(3, 1, 5, SobolRsg::JoeKuoD6);
    const auto zero = SobolNormals::make_sequence_generator_mm(
        3, 1, 5, sample_type(std::vector<Real>(3, 0.0), 1.0), SobolRsg::JoeKuoD6);
    SobolRsg points(3, 1, SobolRsg::JoeKuoD6);
    // The raw Sobol points are advanced by the skip of 5, so the first point compared is the
    // sixth.
    for (int k = 0; k < 5; ++k)
        points.nextSequence();
    const InverseCumulativeNormal normal;
    for (int k = 0; k < 5; ++k) {
        const std::vector<Real> x = a.nextSequence().value, u = points.nextSequence().value;
        EXPECT_EQ(b.nextSequence().value, x);
        EXPECT_EQ(zero.nextSequence().value, x);
        for (Size j = 0; j < 3; ++j)
            EXPECT_EQ(x[j], normal(u[j]));
    }
}

TEST(GeneratorBuilders, UseTheSharedTransformWhenSet) {
    typedef GenericPseudoRandomMM<MersenneTwisterUniformRng, InverseCumulativeNormal> Pseudo;
    typedef GenericLowDiscrepancyMM<HaltonRsg, InverseCumulativeNormal> Halton;
    typedef SobolRsgLowDiscrepancy<InverseCumulativePoisson> SobolPoisson;
    const Size dim = 3, count = 4, seed = 11, skip = 5;
    const sample_type mean({0.1, -0.2, 0.3}, 1.0), none(std::vector<Real>(dim, 0.0), 1.0);
    // wide has mean 0.5 and standard deviation 2, and busy a Poisson mean of 4, so their numbers
    // part from the default ones and a shared transform that went ignored would show.
    const InverseCumulativeNormal normal, wide(0.5, 2.0);
    const InverseCumulativePoisson poisson, busy(4.0);
    const auto sobolPoints = [&] {
        return draws(SobolNormals::sobol(dim, seed, skip, SobolRsg::Kuo2), count);
    };
    struct Case {
        std::string name;
        std::function<std::vector<Real>(bool)> draw;
        std::function<std::vector<Real>()> uniforms;
        std::function<Real(Real)> plain, shared;
        // Held by reference, so mean and none must outlive the table of cases.
        const sample_type& mean;
    };
    const Case cases[] = {
        {"pseudo-random",
         drawer<Pseudo>(wide, [&] { return Pseudo::make_sequence_generator(dim, mean, seed); }),
         [&] { return draws(RandomSequenceGenerator<MersenneTwisterUniformRng>(dim, seed), count); },
         normal, wide, mean},
        {"Halton", drawer<Halton>(wide, [&] { return Halton::make_sequence_generator(dim, mean, seed); }),
         [&] { return draws(HaltonRsg(dim, seed, true, false), count); }, normal, wide, mean},
        {"Sobol", drawer<SobolNormals>(wide, [&] {
             return SobolNormals::make_sequence_generator(dim, seed, skip, SobolRsg::Kuo2);
         }),
         sobolPoints, normal, wide, none},
        {"Sobol moment-matched", drawer<SobolNormals>(wide, [&] {
             return SobolNormals::make_sequence_generator_mm(dim, seed, skip, mean, SobolRsg::Kuo2);
         }),
         sobolPoints, normal, wide, mean},
        {"Sobol Poisson", drawer<SobolPoisson>(busy, [&] {
             return SobolPoisson::make_sequence_generator(dim, seed, skip, SobolRsg::Kuo2);
         }),
         sobolPoints, poisson, busy, none}};
    for (const auto& c : cases) {
        const std::vector<Real> u = c.uniforms();
        ASSERT_EQ(u.size(), dim * count);
        // true comes first, so the second pass also shows that the shared transform does not
        // linger once drawer()'s function has returned.
        for (bool shared : {true, false}) {
            const std::vector<Real> x = c.draw(shared);
            ASSERT_EQ(x.size(), u.size()) << c.name;
            // Entry 7, counted from 0, belongs to coordinate 7 % 3 = 1, whose mean is -0.2 in the
            // moment-matched cases.
            for (Size k = 0; k < u.size(); ++k)
                EXPECT_EQ(x[k], (shared ? c.shared : c.plain)(u[k]) - c.mean.value[k % dim])
                    << c.name << (shared ? " shared" : " default") << " entry " << k;
        }
    }
}

TEST(RsgMomentMatching, AveragesTheSequencesAfterTheSkip) {
    const auto twin = [] {
        return InverseCumulativeRsgExt<Uniforms, InverseCumulativeNormal>(Uniforms(3, 4));
    };
    const auto withSkip = twin(), replay = twin();
    // The call discards 5 sequences and averages the next 20, so replay is moved on by 5 before
    // its sums are taken.
    const std::vector<Real> means = RsgMomentMatching::momentMatching_rsg(4, 20, 5, 3, withSkip);
    for (int k = 0; k < 5; ++k)
        replay.nextSequence();
    std::vector<Real> sums(3, 0.0);
    for (int k = 0; k < 20; ++k) {
        const std::vector<Real>& x = replay.nextSequence().value;
        for (Size j = 0; j < 3; ++j)
            sums[j] += x[j];
    }
    for (Size j = 0; j < 3; ++j)
        EXPECT_NEAR(means[j], sums[j] / 20, 1e-15);
    // the twin stands after the averaged sequences
    EXPECT_EQ(withSkip.nextSequence().value, replay.nextSequence().value);

    // A skip of 0 must give the same means as the variant that has none, on generators in the same
    // state.
    const auto a = twin(), b = twin();
    EXPECT_EQ(RsgMomentMatching::momentMatching_rsg(0, 20, 0, 3, a),
              RsgMomentMatching::momentMatching_rsg_no_skip(0, 20, 3, b));
}

TEST(RsgMomentMatching, EdgeCounts) {
    // The mean of 7 equal sequences is the sequence itself, up to rounding. A dimension of 0 gives
    // an empty result, and averaging no sequences gives NaN, not an error.
    const Constant constant{sample_type({0.1, 0.2, 0.3}, 1.0)};
    const std::vector<Real> means = RsgMomentMatching::momentMatching_rsg(1, 7, 2, 3, constant);
    for (Size j = 0; j < 3; ++j)
        EXPECT_NEAR(means[j], constant.value.value[j], 1e-16);
    EXPECT_TRUE(RsgMomentMatching::momentMatching_rsg(1, 7, 2, 0, constant).empty());
    EXPECT_TRUE(std::isnan(RsgMomentMatching::momentMatching_rsg_no_skip(1, 0, 3, constant)[0]));
}

TEST(SobolDirectionIntegersParser, KeysAndMessages) {
    struct Case { std::string key; SobolRsg::DirectionIntegers expected; };
    // The same name is given in different cases, since parsing takes no notice of upper and lower
    // case.
    const Case cases[] = {{"joekuod7", SobolRsg::JoeKuoD7}, {"JoeKuoD7", SobolRsg::JoeKuoD7},
                          {"KUO", SobolRsg::Kuo},           {"kuo2", SobolRsg::Kuo2},
                          {"unit", SobolRsg::Unit},
                          {"SobolLevitanLemieux", SobolRsg::SobolLevitanLemieux}};
    for (const auto& c : cases)
        EXPECT_EQ(SobolDirectionIntegersParser::parse(c.key), c.expected) << c.key;
    const std::string list = "\navailable - unit, jaeckel, sobollevitan, sobollevitanlemieux, "
                             "joekuod5, joekuod6, joekuod7, kuo, kuo2, kuo3";
    // A leading blank is not trimmed away, and the message repeats the key as it was given.
    for (const std::string key : {"kuo4", " kuo", ""})
        EXPECT_EQ(failure([&key] { SobolDirectionIntegersParser::parse(key); }),
                  "unknown sobol directionInteger type : " + key + list);
}
