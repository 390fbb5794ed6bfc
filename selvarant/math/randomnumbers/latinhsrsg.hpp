/*
 Latin-hypercube stratification of another generator's numbers across the
 draws of a run: over sampleNum draws, coordinate c of draw k falls into
 stratum pi_c(k) of [0, 1) cut into sampleNum equal strata, pi_c being a
 permutation of its own for each coordinate, and the place inside the
 stratum is given by a base number; optionally mapped to normal numbers.
 Draws beyond sampleNum start a further hypercube with other permutations.

 A permutation is a keyed bijection, so no memory per draw is needed; the
 keys come from one Mersenne Twister shared by all Latin-hypercube
 generators of the process, independent of seeds. reset rewinds the base
 generator and the draw count and takes new keys, so the base numbers
 repeat while their strata do not.
*/

#ifndef selvarant_latinhsrsg_hpp
#define selvarant_latinhsrsg_hpp

#include <selvarant/math/randomnumbers/rsgwrapper.hpp>
#include <ql/math/distributions/normaldistribution.hpp>
#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <vector>

namespace QuantLib {

    class RsgLatinHsWrapper : public IRsgWrapper {
      public:
        /*! dimension is a whole multiple of the base generator's, which must be
            positive; the base gives uniform (or external) numbers, and the
            transform is Uniform or InvNormal */
        RsgLatinHsWrapper(boost::shared_ptr<IRsgWrapper> baseRsg,
                          long dimension,
                          RandomTransformType randomTransformType);
        void reset() override;

      protected:
        //! the next draw: one base sequence per block of the base's dimension
        const std::vector<Real>& draw() const;
        boost::shared_ptr<IRsgWrapper> baseRsg_;

      private:
        //! the stratum of coordinate c in draw k of hypercube run
        Size stratum(Size c, std::uint64_t run, std::uint64_t k) const;
        void takeKeys();

        mutable std::vector<Real> currentSequence_;
        std::vector<std::uint64_t> keys_;
        mutable std::uint64_t drawn_;
        std::uint64_t strata_;
        //! the permutations' domain [0, 2^(highBits_ + lowBits_)), less than twice strata_
        unsigned highBits_, lowBits_;
        bool normal_;
        InverseCumulativeNormal inverse_;
    };

    //! the dimension of the base generator: one base sequence per draw
    class RsgLatinHsWrapper_Type1 final : public RsgLatinHsWrapper {
      public:
        using RsgLatinHsWrapper::RsgLatinHsWrapper;
        const std::vector<Real>& next() const override { return draw(); }
    };

    //! k times the dimension n of the base generator: k base sequences per draw
    class RsgLatinHsWrapper_Type2 final : public RsgLatinHsWrapper {
      public:
        using RsgLatinHsWrapper::RsgLatinHsWrapper;
        const std::vector<Real>& next() const override { return draw(); }
    };

}

#endif
