#include <selvarant/factories/rsgfactory.hpp>
#include <selvarant/math/randomnumbers/boxmullergaussianrsg.hpp>
#include <selvarant/math/randomnumbers/externalrsg.hpp>
#include <selvarant/math/randomnumbers/latinhsrsg.hpp>
#include <selvarant/math/randomnumbers/momentmatching.hpp>
#include <selvarant/math/randomnumbers/rngtraits.hpp>
#include <ql/errors.hpp>
#include <ql/math/distributions/normaldistribution.hpp>
#include <ql/math/distributions/poissondistribution.hpp>
#include <ql/math/randomnumbers/centrallimitgaussianrng.hpp>
#include <ql/math/randomnumbers/haltonrsg.hpp>
#include <ql/math/randomnumbers/knuthuniformrng.hpp>
#include <ql/math/randomnumbers/lecuyeruniformrng.hpp>
#include <ql/math/randomnumbers/mt19937uniformrng.hpp>
#include <ql/math/randomnumbers/randomsequencegenerator.hpp>
#include <ql/math/randomnumbers/ranluxuniformrng.hpp>
#include <ql/math/randomnumbers/seedgenerator.hpp>
#include <ql/math/randomnumbers/sobolrsg.hpp>
#include <type_traits>

namespace QuantLib {

    namespace {

        struct Request {
            long sampleNum;
            long dimension;
            long seed;
            long skip;
            bool isMomentMatching;
            RandomTransformType transform;
        };

        typedef Sample<std::vector<Real> > Means;

        template <class G>
        boost::shared_ptr<IRsgWrapper> wrap(const std::string& type, const G& rsg, const Request& r) {
            return boost::shared_ptr<IRsgWrapper>(new RsgWrapper<G>(
                type, rsg, r.dimension, r.seed, r.skip, r.sampleNum, r.isMomentMatching, r.transform));
        }

        //! draws and drops the first skip sequences
        template <class G>
        const G& skipped(const G& rsg, const Request& r) {
            for (long k = 0; k < r.skip; ++k)
                rsg.nextSequence();
            return rsg;
        }

        void refuseMomentMatching(const Request& r) {
            QL_REQUIRE(!r.isMomentMatching, "Moment Matching is not supported");
        }

        [[noreturn]] void unknownTransform(const Request& r) {
            QL_FAIL("unknown randomTransformType : " << int(r.transform));
        }

        // Engines given seed 0 take a fresh seed from QuantLib's seed
        // generator, each its own; a moment-matched generator draws one
        // here so that its twin runs on the same stream. Ranlux takes 0 as
        // a fixed seed.
        template <class Source>
        struct seedZeroIsRandom : std::true_type {};
        template <std::size_t P, std::size_t R>
        struct seedZeroIsRandom<Ranlux64UniformRng<P, R> > : std::false_type {};

        template <class Source>
        BigNatural twinSeed(const Request& r) {
            if (r.seed != 0 || !seedZeroIsRandom<Source>::value)
                return r.seed;
            BigNatural drawn;
            do {
                drawn = SeedGenerator::instance().get();
            } while (drawn == 0);
            return drawn;
        }

        template <class U>
        boost::shared_ptr<IRsgWrapper> pseudoRsg(const std::string& type, const Request& r) {
            typedef RandomSequenceGenerator<U> Uniforms;
            typedef InverseCumulativeRsgExt<Uniforms, InverseCumulativeNormal> Normals;
            const Size dimension = r.dimension;
            switch (r.transform) {
              case Uniform:
                refuseMomentMatching(r);
                return wrap(type, skipped(Uniforms(dimension, r.seed), r), r);
              case BoxMullerNormal: {
                  if (!r.isMomentMatching)
                      return wrap(type, skipped(BoxMullerGaussianRsg<U>(dimension, r.seed), r), r);
                  const BigNatural seed = twinSeed<U>(r);
                  const Size even = dimension + dimension % 2;
                  const std::vector<Real> means = RsgMomentMatching::momentMatching_rsg(
                      seed, r.sampleNum, r.skip, even, BoxMullerGaussianRsg<U>(even, seed));
                  return wrap(type,
                              skipped(BoxMullerGaussianRsgMM<U>(dimension, Means(means, 1.0), seed), r),
                              r);
              }
              case CentralLimitNormal:
                refuseMomentMatching(r);
                return wrap(type,
                            skipped(RandomSequenceGenerator<CLGaussianRng<U> >(
                                        dimension, CLGaussianRng<U>(U(r.seed))),
                                    r),
                            r);
              case InvNormal: {
                  if (!r.isMomentMatching)
                      return wrap(type, skipped(Normals(Uniforms(dimension, r.seed)), r), r);
                  const BigNatural seed = twinSeed<U>(r);
                  const std::vector<Real> means = RsgMomentMatching::momentMatching_rsg(
                      seed, r.sampleNum, r.skip, dimension, Normals(Uniforms(dimension, seed)));
                  return wrap(type,
                              skipped(GenericPseudoRandomMM<U, InverseCumulativeNormal>::
                                          make_sequence_generator(dimension, Means(means, 1.0), seed),
                                      r),
                              r);
              }
              case Possion:
                refuseMomentMatching(r);
                return wrap(type,
                            skipped(InverseCumulativeRsgExt<Uniforms, InverseCumulativePoisson>(
                                        Uniforms(dimension, r.seed)),
                                    r),
                            r);
              case StudentT:
                QL_FAIL("Not Implemented");
              default:
                unknownTransform(r);
            }
        }

        boost::shared_ptr<IRsgWrapper> pseudoRsg(const std::string& subType, const Request& r) {
            const CrudeRandomType engine = RandomTraitParser::crude_parse(subType);
            const std::string type = RandomTraitParser::crude_to_string(engine);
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

        [[noreturn]] void refuseLowDiscrepancy() { QL_FAIL("low-discrepancy not supported"); }

        boost::shared_ptr<IRsgWrapper> sobolRsg(const std::string& subType, const Request& r) {
            typedef SobolRsgLowDiscrepancy<InverseCumulativeNormal> Normals;
            const SobolRsg::DirectionIntegers integers = SobolDirectionIntegersParser::parse(subType);
            const std::string type = "Sobol";
            const Size dimension = r.dimension, skip = r.skip;
            switch (r.transform) {
              case Uniform:
                refuseMomentMatching(r);
                return wrap(type, Normals::sobol(dimension, r.seed, skip, integers), r);
              case BoxMullerNormal:
              case CentralLimitNormal:
              case StudentT:
                refuseLowDiscrepancy();
              case InvNormal: {
                  if (!r.isMomentMatching)
                      return wrap(type,
                                  Normals::make_sequence_generator(dimension, r.seed, skip, integers),
                                  r);
                  const BigNatural seed = twinSeed<SobolRsg>(r);
                  const std::vector<Real> means = RsgMomentMatching::momentMatching_rsg_no_skip(
                      seed, r.sampleNum, dimension,
                      Normals::make_sequence_generator(dimension, seed, skip, integers));
                  return wrap(type,
                              Normals::make_sequence_generator_mm(dimension, seed, skip,
                                                                  Means(means, 1.0), integers),
                              r);
              }
              case Possion:
                refuseMomentMatching(r);
                return wrap(type,
                            SobolRsgLowDiscrepancy<InverseCumulativePoisson>::make_sequence_generator(
                                dimension, r.seed, skip, integers),
                            r);
              default:
                unknownTransform(r);
            }
        }

        boost::shared_ptr<IRsgWrapper> haltonRsg(const Request& r) {
            typedef InverseCumulativeRsgExt<HaltonRsg, InverseCumulativeNormal> Normals;
            const std::string type = "Halton";
            const Size dimension = r.dimension;
            switch (r.transform) {
              case Uniform:
                refuseMomentMatching(r);
                return wrap(type, skipped(HaltonRsg(dimension, r.seed, true, false), r), r);
              case BoxMullerNormal:
              case CentralLimitNormal:
              case StudentT:
                refuseLowDiscrepancy();
              case InvNormal: {
                  if (!r.isMomentMatching)
                      return wrap(type,
                                  skipped(Normals(HaltonRsg(dimension, r.seed, true, false)), r), r);
                  const BigNatural seed = twinSeed<HaltonRsg>(r);
                  const std::vector<Real> means = RsgMomentMatching::momentMatching_rsg(
                      seed, r.sampleNum, r.skip, dimension,
                      Normals(HaltonRsg(dimension, seed, true, false)));
                  return wrap(type,
                              skipped(GenericLowDiscrepancyMM<HaltonRsg, InverseCumulativeNormal>::
                                          make_sequence_generator(dimension, Means(means, 1.0), seed),
                                      r),
                              r);
              }
              case Possion:
                refuseMomentMatching(r);
                return wrap(type,
                            skipped(InverseCumulativeRsgExt<HaltonRsg, InverseCumulativePoisson>(
                                        HaltonRsg(dimension, r.seed, true, false)),
                                    r),
                            r);
              default:
                unknownTransform(r);
            }
        }

    }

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
        QL_REQUIRE(sampleNum > 10, "sampleNum must be bigger than 10");
        QL_REQUIRE(dimension > 0, "dimension must be strict positive");
        QL_REQUIRE(skip >= 0, "skip must be positive");
        QL_REQUIRE(seed >= 0, "seed must be positive");
        QL_REQUIRE(dimension <= IRsgWrapper::maxDimension,
                   "dimension must not exceed " << IRsgWrapper::maxDimension);
        QL_REQUIRE(sampleNum <= IRsgWrapper::maxCount,
                   "sampleNum must not exceed " << IRsgWrapper::maxCount);
        QL_REQUIRE(seed <= IRsgWrapper::maxCount, "seed must not exceed " << IRsgWrapper::maxCount);
        // the other families draw every skipped sequence; Sobol's generator jumps
        QL_REQUIRE(randomType == Sobol || skip <= IRsgWrapper::maxCount,
                   "skip must not exceed " << IRsgWrapper::maxCount);
        const Request request = {sampleNum,        dimension,          seed, skip,
                                 isMomentMatching, randomTransformType};
        switch (randomType) {
          case Sobol:
            return sobolRsg(subType, request);
          case Pseudo:
          case Pseudo2:
            return pseudoRsg(subType, request);
          case Halton:
            return haltonRsg(request);
          default:
            QL_FAIL("unknown randomType : " << int(randomType));
        }
    }

}

namespace QuantLib {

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

    boost::shared_ptr<IRsgWrapper>
    RsgFactory::external_rsg(long sampleNum,
                             long dimension,
                             const std::vector<std::vector<double> >& arr2d) {
        QL_REQUIRE(!arr2d.empty(), "arr2d size must be positive");
        for (Size i = 0; i < arr2d.size(); ++i)
            QL_REQUIRE(arr2d[i].size() >= static_cast<Size>(dimension),
                       "arr2d[" << i << "] size must be greater than or equal to dimension("
                                << dimension << ")");
        return boost::shared_ptr<IRsgWrapper>(new ExternalRsgWrapper_2d(sampleNum, dimension, arr2d));
    }

}
