/*
 Latin-hypercube stratification of another generator's numbers: within
 one sequence of d numbers each falls into its own stratum [k/d, (k+1)/d),
 the strata assigned by a random permutation and the place inside the
 stratum given by a base number; optionally mapped to normal numbers.

 The permutations come from one Mersenne Twister shared by all
 Latin-hypercube generators of the process, independent of seeds and of
 reset: reset rewinds the base generator only.
*/

#ifndef selvarant_latinhsrsg_hpp
#define selvarant_latinhsrsg_hpp

#include <selvarant/math/randomnumbers/rsgwrapper.hpp>
#include <ql/math/distributions/normaldistribution.hpp>
#include <boost/shared_ptr.hpp>
#include <vector>

namespace QuantLib {

    class RsgLatinHsWrapper : public IRsgWrapper {
      public:
        //! dimension is a whole multiple of the base generator's, which must be positive
        RsgLatinHsWrapper(boost::shared_ptr<IRsgWrapper> baseRsg,
                          long dimension,
                          RandomTransformType randomTransformType);
        void reset() override { baseRsg_->reset(); }

      protected:
        //! forward Fisher-Yates over the whole permutation, from its current order
        void shuffle() const;
        //! the number at place u of the stratum, after the transform
        Real stratified(Size stratum, Real u) const {
            const Real x = (stratum + u) / currentSequence_.size();
            return normal_ ? inverse_(x) : x;
        }
        boost::shared_ptr<IRsgWrapper> baseRsg_;
        mutable std::vector<Real> currentSequence_;
        mutable std::vector<Size> permutation_;

      private:
        bool normal_;
        InverseCumulativeNormal inverse_;
    };

    //! the dimension of the base generator: one base sequence per draw
    class RsgLatinHsWrapper_Type1 final : public RsgLatinHsWrapper {
      public:
        using RsgLatinHsWrapper::RsgLatinHsWrapper;
        const std::vector<Real>& next() const override;
    };

    /*! k times the dimension n of the base generator: k base sequences per
        draw, one block of n numbers each, the permutation reshuffled before
        every block. Block b takes, in the reshuffled order, the first n
        strata that the earlier blocks of the draw left free, so the d
        numbers still occupy the d strata once each. */
    class RsgLatinHsWrapper_Type2 final : public RsgLatinHsWrapper {
      public:
        RsgLatinHsWrapper_Type2(boost::shared_ptr<IRsgWrapper> baseRsg,
                                long dimension,
                                RandomTransformType randomTransformType);
        const std::vector<Real>& next() const override;

      private:
        mutable std::vector<char> taken_;
    };

}

#endif
