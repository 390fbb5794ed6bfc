/*
 Means of a twin generator's sequences: the moment-matched generators
 subtract them, so that the sequences of one run average to zero.
*/

#ifndef selvarant_momentmatching_hpp
#define selvarant_momentmatching_hpp

#include <selvarant/utilities/interruption.hpp>
#include <ql/types.hpp>
#include <vector>

namespace QuantLib {

    class RsgMomentMatching {
      public:
        /*! Drops the twin's first skip sequences and averages the next
            sampleNum coordinate by coordinate; the twin arrives seeded, so
            seed is not used. */
        template <class RSG>
        static std::vector<Real> momentMatching_rsg(
            Size /*seed*/, Size sampleNum, Size skip, Size dimension, const RSG& rsg) {
            const Interruption::WorkPoll poll(dimension);
            for (Size k = 0; k < skip; ++k) {
                poll(k);
                rsg.nextSequence();
            }
            return average(sampleNum, dimension, rsg);
        }
        //! for a twin already standing at its start
        template <class RSG>
        static std::vector<Real>
        momentMatching_rsg_no_skip(Size /*seed*/, Size sampleNum, Size dimension, const RSG& rsg) {
            return average(sampleNum, dimension, rsg);
        }

      private:
        template <class RSG>
        static std::vector<Real> average(Size sampleNum, Size dimension, const RSG& rsg) {
            std::vector<Real> sums(dimension, 0.0);
            const Interruption::WorkPoll poll(dimension);
            for (Size k = 0; k < sampleNum; ++k) {
                poll(k);
                const std::vector<Real>& x = rsg.nextSequence().value;
                for (Size j = 0; j < dimension; ++j)
                    sums[j] += x[j];
            }
            for (Real& s : sums)
                s /= Real(sampleNum);
            return sums;
        }
    };

}

#endif
