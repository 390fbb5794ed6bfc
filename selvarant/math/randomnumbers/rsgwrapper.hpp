/*
 The one view the system has of a random sequence generator, and the
 wrapper that serves any QuantLib-style sequence generator through it.

 Generators are values: the wrapper keeps the generator as it was handed
 over (past its skipped sequences) and restarts the stream by assigning
 that copy back, never by reseeding and replaying.
*/

#ifndef selvarant_rsgwrapper_hpp
#define selvarant_rsgwrapper_hpp

#include <selvarant/utilities/randomparsers.hpp>
#include <ql/types.hpp>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace QuantLib {

    //! what a generator is built from, besides its type
    struct RsgSettings {
        long sampleNum;
        long dimension;
        long seed;
        long skip;
        bool isMomentMatching;
        RandomTransformType randomTransformType;
    };

    //! whether the transform's numbers are standard normal, the draws every model takes
    inline bool isStandardNormal(RandomTransformType transform) {
        return transform == InvNormal || transform == BoxMullerNormal || transform == CentralLimitNormal;
    }

    class IRsgWrapper {
      public:
        IRsgWrapper(std::string type, const RsgSettings& settings)
        : type_(std::move(type)), settings_(settings) {}
        IRsgWrapper(std::string type, long dimension, long seed, long skip, long sampleNum,
                    bool isMomentMatching, RandomTransformType randomTransformType)
        : IRsgWrapper(std::move(type), RsgSettings{sampleNum, dimension, seed, skip,
                                                   isMomentMatching, randomTransformType}) {}
        virtual ~IRsgWrapper() = default;

        //! bound on the numbers per sequence, so that huge requests fail instead of exhausting memory
        static constexpr long maxDimension = 1L << 24;
        //! bound on sample counts, seeds and drawn skips: the result file records them in 32 bits
        static constexpr long maxCount = 2147483647L;

        std::string type() const { return type_; }
        //! back to the first sequence after the skipped ones
        virtual void reset() = 0;
        /*! The next sequence of dimension() numbers, held by the generator
            and overwritten by the following draw: the drawing loop's way,
            one virtual call and no allocation per sequence. */
        virtual const std::vector<Real>& next() const = 0;
        //! the next sequence as a vector of its own
        std::vector<Real> nextSequence() const { return next(); }

        long dimension() const { return settings_.dimension; }
        long seed() const { return settings_.seed; }
        long skip() const { return settings_.skip; }
        long sampleNum() const { return settings_.sampleNum; }
        bool isMomentMatching() const { return settings_.isMomentMatching; }
        RandomTransformType randomTransformType() const { return settings_.randomTransformType; }

      private:
        std::string type_;
        RsgSettings settings_;
    };

    /*! G is a sequence generator whose const nextSequence() returns a
        reference to a Sample of a vector of reals; copying it copies its whole
        state. */
    template <class G>
    class RsgWrapper : public IRsgWrapper {
        static_assert(std::is_reference<decltype(std::declval<const G&>().nextSequence())>::value,
                      "the generator must return its sample by reference");

      public:
        RsgWrapper(const std::string& type, const G& rsg, const RsgSettings& settings)
        : IRsgWrapper(type, settings), initialRsg_(rsg), currentRsg_(new G(rsg)) {}
        /*! the description is stored as given: the caller hands over a
            generator already seeded, sized and advanced past its skip */
        RsgWrapper(const std::string& type, const G& rsg, long dimension, long seed, long skip,
                   long sampleNum, bool isMomentMatching, RandomTransformType randomTransformType)
        : RsgWrapper(type, rsg, RsgSettings{sampleNum, dimension, seed, skip, isMomentMatching,
                                            randomTransformType}) {}

        //! copy-constructs: some engines (Ranlux) cannot be assigned
        void reset() override { currentRsg_.reset(new G(initialRsg_)); }
        const std::vector<Real>& next() const override { return currentRsg_->nextSequence().value; }

      private:
        G initialRsg_;
        std::unique_ptr<G> currentRsg_;
    };

}

#endif
