/*
 * Builds random sequence generators behind the IRsgWrapper interface. A request passes range
 * checks, then a branch for its family that fixes the engine type, then a branch for the transform
 * that composes the generator, moves it past the skipped sequences and wraps it with its settings.
 * Small source classes hide how pseudo-random, Halton and Sobol points are made and started, so
 * the uniform, inverse-normal and Poisson builders are written once. Moment matching takes two
 * generators with the same seed and start: the first supplies the means for the second. Latin
 * hypercube and external sequences have their own entries at the end.
 */
#include <selvarant/factories/rsgfactory.hpp>
#include <selvarant/math/randomnumbers/boxmullergaussianrsg.hpp>
#include <selvarant/math/randomnumbers/externalrsg.hpp>
#include <selvarant/math/randomnumbers/latinhsrsg.hpp>
#include <selvarant/math/randomnumbers/momentmatching.hpp>
#include <selvarant/math/randomnumbers/rngtraits.hpp>
#include <selvarant/utilities/interruption.hpp>
#include <ql/errors.hpp>
#include <ql/math/distributions/normaldistribution.hpp>
#include <ql/math/distributions/poissondistribution.hpp>
#include <ql/math/primenumbers.hpp>
#include <ql/math/randomnumbers/centrallimitgaussianrng.hpp>
#include <ql/math/randomnumbers/haltonrsg.hpp>
#include <ql/math/randomnumbers/knuthuniformrng.hpp>
#include <ql/math/randomnumbers/lecuyeruniformrng.hpp>
#include <ql/math/randomnumbers/mt19937uniformrng.hpp>
#include <ql/math/randomnumbers/primitivepolynomials.hpp>
#include <ql/math/randomnumbers/randomsequencegenerator.hpp>
#include <ql/math/randomnumbers/ranluxuniformrng.hpp>
#include <ql/math/randomnumbers/seedgenerator.hpp>
#include <ql/math/randomnumbers/sobolrsg.hpp>
#include <algorithm>
#include <type_traits>

namespace QuantLib {

    namespace {

        // A vector of means with a sample weight, the form in which the moment-matched generators
        // take them; the weight is set to 1.0 wherever one is built here.
        typedef Sample<std::vector<Real> > Means;

        // Hides the generator's type G behind the interface. The settings must be those returned
        // by withSeed, so that a drawn seed travels with the generator it belongs to.
        template <class G>
        boost::shared_ptr<IRsgWrapper>
        wrap(const std::string& type, const G& rsg, const RsgSettings& r) {
            return boost::shared_ptr<IRsgWrapper>(new RsgWrapper<G>(type, rsg, r));
        }

        //! draws and drops the first skip sequences
        template <class G>
        const G& skipped(const G& rsg, const RsgSettings& r) {
            // The poll is called before each draw, because a long skip at a high dimension can run
            // for a long time.
            const Interruption::WorkPoll poll(r.dimension);
            // With skip 3, sequences one to three are drawn here and the caller's first is the
            // fourth; with skip 0 nothing is drawn.
            for (long k = 0; k < r.skip; ++k) {
                poll(k);
                rsg.nextSequence();
            }
            // This is the argument itself, now advanced, and not a copy. Callers often pass a
            // temporary, which lives only to the end of their statement, so the reference must be
            // used up there.
            return rsg;
        }

        // Called before any generator is made, so an unsupported request fails without drawing a
        // sequence.
        void refuseMomentMatching(const RsgSettings& r) {
            QL_REQUIRE(!r.isMomentMatching, "Moment Matching is not supported");
        }

        // Being noreturn, it lets the switches over the transform end in this call without a
        // return value after it.
        [[noreturn]] void unknownTransform(const RsgSettings& r) {
            QL_FAIL("unknown randomTransformType : " << int(r.randomTransformType));
        }

        // Engines given seed 0 would take a fresh seed of their own; the seed
        // is drawn here instead and kept in the settings, so that the
        // generator reports (and the result file records) the seed that
        // reproduces its stream. Ranlux takes 0 as a fixed seed.
        template <class Engine>
        struct seedZeroIsRandom : std::true_type {};
        // Ranlux3UniformRng and Ranlux4UniformRng are both instances of this template with
        // different P and R, so one specialization covers the two.
        template <std::size_t P, std::size_t R>
        struct seedZeroIsRandom<Ranlux64UniformRng<P, R> > : std::false_type {};

        // Takes the settings by value, so the caller's request keeps its 0 and only the returned
        // copy holds the drawn seed. It must run before any generator is made: with moment
        // matching two are made from the same settings, and they would get different streams if
        // each chose its own seed.
        template <class Engine>
        RsgSettings withSeed(RsgSettings r) {
            if (r.seed != 0 || !seedZeroIsRandom<Engine>::value)
                return r;
            // The remainder keeps the seed below maxCount, the limit that checked sets for seeds
            // given by callers. A remainder of 0 would again mean a random seed, so it is drawn
            // anew; the result lies between 1 and maxCount - 1.
            do {
                r.seed = long(SeedGenerator::instance().get() % BigNatural(IRsgWrapper::maxCount));
            } while (r.seed == 0);
            return r;
        }

        /* Sources of uniform sequences: make() gives those of a seed, matched()
           the moment-matched inverse-normal sequence over them, start()
           moves a generator over them past the skipped sequences and
           transform() is the transform every generator over them takes: the
           shared one of the trait that builds the moment-matched generator,
           so that a twin averages what the matched generator delivers. */

        //! sources that reach their start by drawing
        struct DrawnStart {
            // Static and generic in G, so the same code starts a plain uniform generator, a
            // transformed one or a moment-matched one. One sequence of any of them uses up one
            // sequence of the points below.
            template <class G>
            static const G& start(const G& rsg, const RsgSettings& r) {
                return skipped(rsg, r);
            }
        };

        //! the uniform sequences of a pseudo-random engine
        template <class U>
        struct PseudoUniforms : DrawnStart {
            typedef RandomSequenceGenerator<U> type;
            typedef U engine;
            type make(const RsgSettings& r, BigNatural seed) const { return type(r.dimension, seed); }
            // Must draw the same stream as make with the same seed, as the means were taken over
            // that stream. Note that the trait takes the means before the seed.
            auto matched(const RsgSettings& r, BigNatural seed, const Means& mean) const {
                return GenericPseudoRandomMM<U, InverseCumulativeNormal>::make_sequence_generator(
                    r.dimension, mean, seed);
            }
            // The transform is looked up by its type IC, so the inverse-normal and the Poisson
            // builder each get the instance of their own trait.
            template <class IC>
            static IC transform() {
                return transformOf(GenericPseudoRandomMM<U, IC>::icInstance);
            }
        };

        /*! Halton points with a random start and no random shift. QuantLib's
            points find one prime per dimension on their first draw, and keep
            them for the process: over a minute for the largest dimensions,
            with no point where Ctrl-C is looked at. They are found here
            instead, a block at a time. */
        struct HaltonUniforms : DrawnStart {
            typedef HaltonRsg type;
            typedef HaltonRsg engine;
            // The primes have to be found before the generator is constructed, since it may draw
            // at once. A repeated call for the same dimension is cheap, because the primes stay
            // cached.
            type make(const RsgSettings& r, BigNatural seed) const {
                findPrimes(r.dimension);
                return type(r.dimension, seed, true, false);
            }
            // Finds the primes itself, so it does not depend on make having been called first.
            auto matched(const RsgSettings& r, BigNatural seed, const Means& mean) const {
                findPrimes(r.dimension);
                return GenericLowDiscrepancyMM<HaltonRsg, InverseCumulativeNormal>::
                    make_sequence_generator(r.dimension, mean, seed);
            }
            // Asks for the last prime of each block, which makes PrimeNumbers fill its list up to
            // that index. For count 10000 the indices are 4095, 8191 and 9999; the last is count -
            // 1, the prime of the last dimension.
            static void findPrimes(Size count) {
                const Size block = 4096;
                // The interruption check stands between blocks, so at most 4096 primes are
                // computed before the next one.
                for (Size n = 0; n < count; n += block) {
                    Interruption::check();
                    PrimeNumbers::get(std::min(n + block, count) - 1);
                }
            }
            template <class IC>
            static IC transform() {
                return transformOf(GenericLowDiscrepancyMM<HaltonRsg, IC>::icInstance);
            }
        };

        //! Sobol points, made at their start
        struct SobolUniforms {
            typedef SobolRsg type;
            typedef SobolRsg engine;
            typedef SobolRsgLowDiscrepancy<InverseCumulativeNormal> Normals;
            // The skip is handed over at construction, so the points already begin after it.
            type make(const RsgSettings& r, BigNatural seed) const {
                return Normals::sobol(r.dimension, seed, r.skip, integers);
            }
            // Gets the same seed, skip and direction integers as make; a difference in any of them
            // would pair the means with other points.
            auto matched(const RsgSettings& r, BigNatural seed, const Means& mean) const {
                return Normals::make_sequence_generator_mm(r.dimension, seed, r.skip, mean, integers);
            }
            // Returns the generator untouched: make and matched have already applied the skip, and
            // drawing here would apply it twice.
            template <class G>
            static const G& start(const G& rsg, const RsgSettings&) {
                return rsg;
            }
            template <class IC>
            static IC transform() {
                return transformOf(SobolRsgLowDiscrepancy<IC>::icInstance);
            }
            // Chosen from the caller's subType and held here, so that both generators of a
            // moment-matched pair use the same table.
            SobolRsg::DirectionIntegers integers;
        };

        // Uniform numbers go out without a transform, and moment matching is refused, since
        // matched builds normal sequences only.
        template <class S>
        boost::shared_ptr<IRsgWrapper>
        uniformRsg(const std::string& type, const RsgSettings& r, const S& source) {
            refuseMomentMatching(r);
            return wrap(type, source.start(source.make(r, r.seed), r), r);
        }

        // Inverse-normal sequences over any source, with or without moment matching. S supplies
        // the points, the transform and the way to the start, so this code is the same for all
        // families.
        template <class S>
        boost::shared_ptr<IRsgWrapper>
        inverseNormalRsg(const std::string& type, const RsgSettings& r, const S& source) {
            typedef InverseCumulativeRsgExt<typename S::type, InverseCumulativeNormal> Normals;
            const InverseCumulativeNormal normal = S::template transform<InverseCumulativeNormal>();
            if (!r.isMomentMatching)
                return wrap(type, source.start(Normals(source.make(r, r.seed), normal), r), r);
            // The same seed goes into both generators below.
            const BigNatural seed = r.seed;
            // First pass: a twin without matching is brought to its start and run to get the
            // means. The no-skip variant is used because start has already dealt with the skip.
            // This costs sampleNum sequences on top of those the caller will draw.
            const std::vector<Real> means = RsgMomentMatching::momentMatching_rsg_no_skip(
                seed, r.sampleNum, r.dimension,
                source.start(Normals(source.make(r, seed), normal), r));
            // Second pass: a new generator from the same seed, brought to the same start. With
            // skip 100 and sampleNum 1000, the means come from sequences 101 to 1100, and the
            // caller's first 1000 sequences rest on the same points.
            return wrap(type, source.start(source.matched(r, seed, Means(means, 1.0)), r), r);
        }

        // Works like the unmatched inverse-normal case with the Poisson transform in its place;
        // the transform's parameter is whatever the shared trait instance holds, as the settings
        // carry none.
        template <class S>
        boost::shared_ptr<IRsgWrapper>
        poissonRsg(const std::string& type, const RsgSettings& r, const S& source) {
            typedef InverseCumulativeRsgExt<typename S::type, InverseCumulativePoisson> Poissons;
            refuseMomentMatching(r);
            return wrap(type,
                        source.start(Poissons(source.make(r, r.seed),
                                              S::template transform<InverseCumulativePoisson>()),
                                     r),
                        r);
        }


        // Chooses the transform for one pseudo-random engine U. Uniform, inverse-normal and
        // Poisson use the shared builders; Box-Muller and central-limit numbers come from
        // generators of their own and are put together here.
        template <class U>
        boost::shared_ptr<IRsgWrapper> pseudoRsg(const std::string& type, const RsgSettings& request) {
            // From here on only r may be used; request can still hold seed 0.
            const RsgSettings r = withSeed<U>(request);
            const PseudoUniforms<U> uniforms{};
            const Size dimension = r.dimension;
            switch (r.randomTransformType) {
              case Uniform:
                return uniformRsg(type, r, uniforms);
              case BoxMullerNormal: {
                  // Without matching, the caller's dimension is used as it is, odd or even.
                  if (!r.isMomentMatching)
                      return wrap(type, skipped(BoxMullerGaussianRsg<U>(dimension, r.seed), r), r);
                  const BigNatural seed = r.seed;
                  // Box-Muller makes normals in pairs, so the twin runs with an even dimension: 5
                  // becomes 6, while 6 stays 6. For an odd dimension the means vector is therefore
                  // one entry longer than the sequence.
                  const Size even = dimension + dimension % 2;
                  // Unlike the inverse-normal case, the twin is passed in fresh and the skip goes
                  // along as an argument. Calling skipped on it as well would move it too far.
                  const std::vector<Real> means = RsgMomentMatching::momentMatching_rsg(
                      seed, r.sampleNum, r.skip, even, BoxMullerGaussianRsg<U>(even, seed));
                  // The matched generator has the caller's own dimension and is moved past the
                  // skip by drawing, so that it begins where the averaging began.
                  return wrap(type,
                              skipped(BoxMullerGaussianRsgMM<U>(dimension, Means(means, 1.0), seed), r),
                              r);
              }
              case CentralLimitNormal:
                // There is no matched variant for this transform here, so the request is refused
                // before the engine is seeded.
                refuseMomentMatching(r);
                // The seeded uniform engine is placed inside the Gaussian one, and the sequence
                // generator then calls that once per dimension.
                return wrap(type,
                            skipped(RandomSequenceGenerator<CLGaussianRng<U> >(
                                        dimension, CLGaussianRng<U>(U(r.seed))),
                                    r),
                            r);
              case InvNormal:
                return inverseNormalRsg(type, r, uniforms);
              case Possion:
                return poissonRsg(type, r, uniforms);
              case StudentT:
                QL_FAIL("Not Implemented");
              default:
                unknownTransform(r);
            }
        }

        // The noreturn matters: in lowDiscrepancyRsg three case labels end in this call without a
        // break, and if it returned, control would run on into the inverse-normal case.
        [[noreturn]] void refuseLowDiscrepancy() { QL_FAIL("low-discrepancy not supported"); }

        // The counterpart of pseudoRsg for Halton and Sobol points. The source arrives ready made,
        // because Sobol's carries its direction integers.
        template <class S>
        boost::shared_ptr<IRsgWrapper>
        lowDiscrepancyRsg(const std::string& type, const RsgSettings& request, const S& source) {
            // The engine type decides whether 0 is replaced; for both low-discrepancy engines it
            // is, so two requests with seed 0 can start from different seeds.
            const RsgSettings r = withSeed<typename S::engine>(request);
            switch (r.randomTransformType) {
              case Uniform:
                return uniformRsg(type, r, source);
              case BoxMullerNormal:
              case CentralLimitNormal:
              case StudentT:
                refuseLowDiscrepancy();
              case InvNormal:
                return inverseNormalRsg(type, r, source);
              case Possion:
                return poissonRsg(type, r, source);
              default:
                unknownTransform(r);
            }
        }

        /*! The checks of every family, in the order they are reported.
            Sobol's generator jumps over its skip; the other families draw
            every skipped sequence. */
        RsgSettings checked(long sampleNum,
                            long dimension,
                            long seed,
                            long skip,
                            bool isMomentMatching,
                            RandomTransformType randomTransformType,
                            bool drawsSkip) {
            // Strictly greater: 10 is refused and 11 is the smallest number accepted.
            QL_REQUIRE(sampleNum > 10, "sampleNum must be bigger than 10");
            // The signs are tested while the values are still long. Passed on as Size or
            // BigNatural, a negative number would turn into a huge positive one.
            QL_REQUIRE(dimension > 0, "dimension must be strict positive");
            // Zero is accepted for the skip, meaning none, and on the next line for the seed,
            // where it has the meaning described at withSeed.
            QL_REQUIRE(skip >= 0, "skip must be positive");
            QL_REQUIRE(seed >= 0, "seed must be positive");
            QL_REQUIRE(dimension <= IRsgWrapper::maxDimension,
                       "dimension must not exceed " << IRsgWrapper::maxDimension);
            QL_REQUIRE(sampleNum <= IRsgWrapper::maxCount,
                       "sampleNum must not exceed " << IRsgWrapper::maxCount);
            QL_REQUIRE(seed <= IRsgWrapper::maxCount,
                       "seed must not exceed " << IRsgWrapper::maxCount);
            // Applies only to families that reach their start by drawing, where the skip is a loop
            // count.
            QL_REQUIRE(!drawsSkip || skip <= IRsgWrapper::maxCount,
                       "skip must not exceed " << IRsgWrapper::maxCount);
            // The order must match the fields of RsgSettings, as the values are assigned by
            // position.
            return {sampleNum, dimension, seed, skip, isMomentMatching, randomTransformType};
        }

    }

    // Reads the two names into enumerators and passes on to the overload below. The names are
    // parsed before any number is checked; subType stays a text, because its meaning depends on
    // the family.
    boost::shared_ptr<IRsgWrapper> RsgFactory::rsg(long sampleNum,
                                                   long dimension,
                                                   long seed,
                                                   long skip,
                                                   bool isMomentMatching,
                                                   const std::string& randomType,
                                                   const std::string& subType,
                                                   const std::string& randomTransformType) {
        const RandomType family = RandomTraitParser::random_parse(randomType);
        const RandomTransformType transform = RandomTraitParser::transform_parse(randomTransformType);
        return rsg(sampleNum, dimension, seed, skip, isMomentMatching, family, subType, transform);
    }

    boost::shared_ptr<IRsgWrapper> RsgFactory::rsg(long sampleNum,
                                                   long dimension,
                                                   long seed,
                                                   long skip,
                                                   bool isMomentMatching,
                                                   RandomType randomType,
                                                   const std::string& subType,
                                                   RandomTransformType randomTransformType) {
        // The result is dropped: the call is here so that a number out of range is reported before
        // subType is parsed. The family methods check again and use the settings they get from
        // that.
        checked(sampleNum, dimension, seed, skip, isMomentMatching, randomTransformType,
                randomType != Sobol);
        switch (randomType) {
          case Sobol:
            return _sobol_rsg(sampleNum, dimension, seed, skip, isMomentMatching, subType,
                              randomTransformType);
          // Both names lead to the same generators; subType alone picks the engine.
          case Pseudo:
          case Pseudo2:
            return _pseudo_rsg(sampleNum, dimension, seed, skip, isMomentMatching, subType,
                               randomTransformType);
          case Halton:
            return _halton_rsg(sampleNum, dimension, seed, skip, isMomentMatching, subType,
                               randomTransformType);
          // Reached when the enumerator has a value with no branch above, for instance one cast
          // from an integer.
          default:
            QL_FAIL("unknown randomType : " << int(randomType));
        }
    }

    boost::shared_ptr<IRsgWrapper>
    RsgFactory::_pseudo_rsg(long sampleNum,
                            long dimension,
                            long seed,
                            long skip,
                            bool isMomentMatching,
                            const std::string& subType,
                            RandomTransformType randomTransformType) {
        // The last argument is true because every pseudo-random engine draws its skip.
        const RsgSettings r = checked(sampleNum, dimension, seed, skip, isMomentMatching,
                                      randomTransformType, true);
        const CrudeRandomType engine = RandomTraitParser::crude_parse(subType);
        // The wrapper's label is made from the parsed engine and not from subType, so it does not
        // depend on how the caller spelled the name.
        const std::string type = RandomTraitParser::crude_to_string(engine);
        // Turns the run-time choice into a template argument; a new engine needs a case here.
        // There is no default, and a value without a case reaches the failure after the switch.
        switch (engine) {
          case MersenneTwister:
            return pseudoRsg<MersenneTwisterUniformRng>(type, r);
          case Knuth:
            return pseudoRsg<KnuthUniformRng>(type, r);
          case Ranlux3:
            return pseudoRsg<Ranlux3UniformRng>(type, r);
          case Ranlux4:
            return pseudoRsg<Ranlux4UniformRng>(type, r);
          case Lecuyer:
            return pseudoRsg<LecuyerUniformRng>(type, r);
        }
        QL_FAIL("unknown psuedo randomtype : " << subType);
    }

    boost::shared_ptr<IRsgWrapper>
    RsgFactory::_sobol_rsg(long sampleNum,
                           long dimension,
                           long seed,
                           long skip,
                           bool isMomentMatching,
                           const std::string& subType,
                           RandomTransformType randomTransformType) {
        // The last argument is false, so the skip has no upper limit here.
        const RsgSettings r = checked(sampleNum, dimension, seed, skip, isMomentMatching,
                                      randomTransformType, false);
        // QuantLib's generator allocates its direction integers before it checks this
        QL_REQUIRE(r.dimension <= PPMT_MAX_DIM,
                   "dimensionality " << r.dimension
                                     << " exceeds the number of available primitive polynomials "
                                        "modulo two ("
                                     << PPMT_MAX_DIM << ")");
        // For this family subType names the direction integers. It is parsed only after the
        // dimension has passed.
        return lowDiscrepancyRsg("Sobol", r,
                                 SobolUniforms{SobolDirectionIntegersParser::parse(subType)});
    }

    boost::shared_ptr<IRsgWrapper>
    RsgFactory::_halton_rsg(long sampleNum,
                            long dimension,
                            long seed,
                            long skip,
                            bool isMomentMatching,
                            const std::string&,
                            RandomTransformType randomTransformType) {
        // The subType is unnamed and unused, so any text is accepted for this family.
        return lowDiscrepancyRsg("Halton",
                                 checked(sampleNum, dimension, seed, skip, isMomentMatching,
                                         randomTransformType, true),
                                 HaltonUniforms());
    }

}

namespace QuantLib {

    // Builds Latin hypercube sequences on top of another generator, which is shared and not copied
    // at this call. The base must not be null, as its dimension decides the wrapper. With a base
    // of dimension 10, asking for 10 gives the first type, 20 gives the second and 5 is refused.
    boost::shared_ptr<IRsgWrapper> RsgFactory::latinhs_rsg(boost::shared_ptr<IRsgWrapper> baseRsg,
                                                           long dimension,
                                                           const std::string& randomTransformType) {
        const RandomTransformType transform = RandomTraitParser::transform_parse(randomTransformType);
        const long baseDimension = baseRsg->dimension();
        if (dimension == baseDimension)
            return boost::shared_ptr<IRsgWrapper>(
                new RsgLatinHsWrapper_Type1(baseRsg, dimension, transform));
        QL_REQUIRE(dimension > baseDimension, "LHS dimension must be larger than baseRsg dimension");
        return boost::shared_ptr<IRsgWrapper>(
            new RsgLatinHsWrapper_Type2(baseRsg, dimension, transform));
    }

    // Wraps sequences supplied by the caller, one per row. None of the checks of the other
    // families run here.
    boost::shared_ptr<IRsgWrapper>
    RsgFactory::external_rsg(long sampleNum,
                             long dimension,
                             const std::vector<std::vector<double> >& arr2d) {
        QL_REQUIRE(!arr2d.empty(), "arr2d size must be positive");
        // Every row is tested, so a short one is reported by its index now and not when it is
        // read. Longer rows pass: with dimension 3, a row of 5 is accepted and a row of 2 refused.
        // The cast turns a negative dimension into a huge number, which no row can reach.
        for (Size i = 0; i < arr2d.size(); ++i)
            QL_REQUIRE(arr2d[i].size() >= static_cast<Size>(dimension),
                       "arr2d[" << i << "] size must be greater than or equal to dimension("
                                << dimension << ")");
        return boost::shared_ptr<IRsgWrapper>(new ExternalRsgWrapper_2d(sampleNum, dimension, arr2d));
    }

}
