/*
 Keys of the random sequence generators: the generator family, the
 uniform engine of the pseudo-random family and the transform of the
 uniform numbers, parsed from text and printed back.
*/

#ifndef selvarant_randomparsers_hpp
#define selvarant_randomparsers_hpp

#include <string>

namespace QuantLib {

    //! Pseudo2 has no key; it is built like Pseudo
    enum RandomType { Sobol = 0, Pseudo = 1, Halton = 2, Faure = 3, Pseudo2 = 4 };

    //! External marks user-supplied sequences and has no key
    enum RandomTransformType {
        Uniform = 0,
        BoxMullerNormal = 1,
        CentralLimitNormal = 2,
        InvNormal = 3,
        Possion = 4,
        StudentT = 5,
        External = 6
    };

    enum CrudeRandomType { MersenneTwister = 0, Knuth = 1, Ranlux3 = 2, Ranlux4 = 3, Lecuyer = 4 };

    /*! Keys are upper-cased (not trimmed) and compared exactly; a rejected
        key is repeated as given in the error. Values outside the tables
        print as "unknown". */
    class RandomTraitParser {
      public:
        static RandomType random_parse(const std::string& key);
        static std::string random_to_string(RandomType type);
        static RandomTransformType transform_parse(const std::string& key);
        static std::string transform_to_string(RandomTransformType type);
        static CrudeRandomType crude_parse(const std::string& key);
        static std::string crude_to_string(CrudeRandomType type);
    };

}

#endif
