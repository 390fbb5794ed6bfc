/*
 Builds every random sequence generator from its name keys: pseudo-random
 engines, Sobol and Halton sequences with their transforms and optional
 first-moment matching, Latin-hypercube stratification of another
 generator, and user-supplied sequences.
*/

#ifndef selvarant_rsgfactory_hpp
#define selvarant_rsgfactory_hpp

#include <selvarant/math/randomnumbers/rsgwrapper.hpp>
#include <selvarant/utilities/randomparsers.hpp>
#include <boost/shared_ptr.hpp>
#include <string>
#include <vector>

namespace QuantLib {

    class RsgFactory {
      public:
        //! keys are upper-cased before comparison; the family key is parsed first
        static boost::shared_ptr<IRsgWrapper> rsg(long sampleNum,
                                                  long dimension,
                                                  long seed,
                                                  long skip,
                                                  bool isMomentMatching,
                                                  const std::string& randomType,
                                                  const std::string& subType,
                                                  const std::string& randomTransformType);
        /*! subType names the engine of the pseudo-random family or the
            direction integers of the Sobol family; Halton ignores it. The
            generator comes back past its first skip sequences; seed 0
            asks QuantLib's seed generator for a seed. */
        static boost::shared_ptr<IRsgWrapper> rsg(long sampleNum,
                                                  long dimension,
                                                  long seed,
                                                  long skip,
                                                  bool isMomentMatching,
                                                  RandomType randomType,
                                                  const std::string& subType,
                                                  RandomTransformType randomTransformType);
        /*! The family builders that rsg dispatches to, with rsg's checks
            of the numbers: the engine of the pseudo-random family, the
            direction integers of the Sobol family; Halton reads no
            subType. */
        static boost::shared_ptr<IRsgWrapper> _pseudo_rsg(long sampleNum,
                                                          long dimension,
                                                          long seed,
                                                          long skip,
                                                          bool isMomentMatching,
                                                          const std::string& subType,
                                                          RandomTransformType randomTransformType);
        static boost::shared_ptr<IRsgWrapper> _sobol_rsg(long sampleNum,
                                                         long dimension,
                                                         long seed,
                                                         long skip,
                                                         bool isMomentMatching,
                                                         const std::string& subType,
                                                         RandomTransformType randomTransformType);
        static boost::shared_ptr<IRsgWrapper> _halton_rsg(long sampleNum,
                                                          long dimension,
                                                          long seed,
                                                          long skip,
                                                          bool isMomentMatching,
                                                          const std::string& subType,
                                                          RandomTransformType randomTransformType);
        static boost::shared_ptr<IRsgWrapper>
        latinhs_rsg(boost::shared_ptr<IRsgWrapper> baseRsg,
                    long dimension,
                    const std::string& randomTransformType);
        static boost::shared_ptr<IRsgWrapper>
        external_rsg(long sampleNum,
                     long dimension,
                     const std::vector<std::vector<double> >& arr2d);
    };

}

#endif
