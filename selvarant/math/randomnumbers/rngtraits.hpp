/*
 Inverse-cumulative sequence generators and the traits that build them,
 plain and moment-matched, over pseudo-random engines, Halton and Sobol
 sequences; and the keys of Sobol direction-integer sets.

 InverseCumulativeRsgExt gives the numbers of QuantLib's
 InverseCumulativeRsg but reads the uniform sample in place: drawing a
 sequence allocates nothing.
*/

#ifndef selvarant_rngtraits_hpp
#define selvarant_rngtraits_hpp

#include <ql/errors.hpp>
#include <ql/math/randomnumbers/haltonrsg.hpp>
#include <ql/math/randomnumbers/randomsequencegenerator.hpp>
#include <ql/math/randomnumbers/sobolrsg.hpp>
#include <ql/methods/montecarlo/sample.hpp>
#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <string>
#include <vector>

namespace QuantLib {

    template <class USG, class IC>
    class InverseCumulativeRsgExt {
      public:
        typedef Sample<std::vector<Real> > sample_type;
        explicit InverseCumulativeRsgExt(const USG& usg, const IC& ic = IC())
        : usg_(usg), dimension_(usg_.dimension()),
          sequence_(std::vector<Real>(dimension_, 0.0), 1.0), ic_(ic) {}
        //! the sample is overwritten by the next draw
        const sample_type& nextSequence() const {
            const auto& u = usg_.nextSequence();
            sequence_.weight = u.weight;
            // locals: the stores cannot alias the transform's parameters
            const IC ic = ic_;
            const Real* in = u.value.data();
            Real* out = sequence_.value.data();
            for (Size i = 0; i < dimension_; ++i)
                out[i] = ic(in[i]);
            return sequence_;
        }
        Size dimension() const { return dimension_; }

      protected:
        USG usg_;
        Size dimension_;
        mutable sample_type sequence_;
        IC ic_;
    };

    //! InverseCumulativeRsgExt less fixed means, one per dimension
    template <class USG, class IC>
    class InverseCumulativeRsgMM : public InverseCumulativeRsgExt<USG, IC> {
      public:
        typedef Sample<std::vector<Real> > sample_type;
        InverseCumulativeRsgMM(const USG& usg, const IC& ic, const sample_type& mean)
        : InverseCumulativeRsgExt<USG, IC>(usg, ic), mean_(mean) {
            QL_REQUIRE(mean_.value.size() == this->dimension_,
                       "moment matching dimension is not valid");
        }
        InverseCumulativeRsgMM(const USG& usg, const sample_type& mean)
        : InverseCumulativeRsgMM(usg, IC(), mean) {}
        const sample_type& nextSequence() const {
            InverseCumulativeRsgExt<USG, IC>::nextSequence();
            std::vector<Real>& x = this->sequence_.value;
            for (Size i = 0; i < this->dimension_; ++i)
                x[i] -= mean_.value[i];
            return this->sequence_;
        }

      private:
        sample_type mean_;
    };

    /*! The transform the builders of a trait hand to their generators: a
        copy of the trait's icInstance when one is set, else the default. */
    template <class IC>
    IC transformOf(const boost::shared_ptr<IC>& icInstance) {
        return icInstance ? *icInstance : IC();
    }

    template <class URNG, class IC>
    struct GenericPseudoRandomMM {
        typedef RandomSequenceGenerator<URNG> ursg_type;
        typedef InverseCumulativeRsgMM<ursg_type, IC> rsg_type;
        static rsg_type make_sequence_generator(Size dimension,
                                                const typename rsg_type::sample_type& mean,
                                                BigNatural seed) {
            return rsg_type(ursg_type(dimension, seed), transformOf(icInstance), mean);
        }
        //! shared transform, used instead of IC() when set
        static boost::shared_ptr<IC> icInstance;
    };

    template <class URNG, class IC>
    boost::shared_ptr<IC> GenericPseudoRandomMM<URNG, IC>::icInstance;

    //! Halton points with a random start and no random shift
    template <class URSG, class IC>
    struct GenericLowDiscrepancyMM {
        typedef InverseCumulativeRsgMM<URSG, IC> rsg_type;
        static rsg_type make_sequence_generator(Size dimension,
                                                const typename rsg_type::sample_type& mean,
                                                BigNatural seed) {
            return rsg_type(URSG(dimension, seed, true, false), transformOf(icInstance), mean);
        }
        //! shared transform, used instead of IC() when set
        static boost::shared_ptr<IC> icInstance;
    };

    template <class URSG, class IC>
    boost::shared_ptr<IC> GenericLowDiscrepancyMM<URSG, IC>::icInstance;

    //! Sobol points moved to their start by skipTo, which counts modulo 2^32
    template <class IC>
    struct SobolRsgLowDiscrepancy {
        typedef InverseCumulativeRsgExt<SobolRsg, IC> rsg_type;
        typedef InverseCumulativeRsgMM<SobolRsg, IC> rsg_mm_type;
        static rsg_type make_sequence_generator(Size dimension,
                                                BigNatural seed,
                                                Size skip,
                                                SobolRsg::DirectionIntegers directionIntegers) {
            return rsg_type(sobol(dimension, seed, skip, directionIntegers),
                            transformOf(icInstance));
        }
        static rsg_mm_type
        make_sequence_generator_mm(Size dimension,
                                   BigNatural seed,
                                   Size skip,
                                   const typename rsg_mm_type::sample_type& mean,
                                   SobolRsg::DirectionIntegers directionIntegers) {
            return rsg_mm_type(sobol(dimension, seed, skip, directionIntegers),
                               transformOf(icInstance), mean);
        }
        static SobolRsg sobol(Size dimension,
                              BigNatural seed,
                              Size skip,
                              SobolRsg::DirectionIntegers directionIntegers) {
            SobolRsg usg(dimension, seed, directionIntegers);
            usg.skipTo(static_cast<std::uint_least32_t>(skip));
            return usg;
        }
        //! shared transform, used instead of IC() when set
        static boost::shared_ptr<IC> icInstance;
    };

    template <class IC>
    boost::shared_ptr<IC> SobolRsgLowDiscrepancy<IC>::icInstance;

    class SobolDirectionIntegersParser {
      public:
        static SobolRsg::DirectionIntegers parse(const std::string& key);
    };

}

#endif
