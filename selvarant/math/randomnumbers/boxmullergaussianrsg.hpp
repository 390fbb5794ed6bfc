/*
 Gaussian sequences by the polar Box-Muller method over a uniform engine,
 plain and with a fixed vector of means subtracted.

 Every sequence starts with a fresh pair; with an odd dimension the second
 number of the last pair is dropped, so a generator of dimension d spends
 the uniforms of one of dimension d + 1 and yields its first d numbers.
*/

#ifndef selvarant_boxmullergaussianrsg_hpp
#define selvarant_boxmullergaussianrsg_hpp

#include <ql/methods/montecarlo/sample.hpp>
#include <ql/types.hpp>
#include <cmath>
#include <vector>

namespace QuantLib {

    template <class RNG>
    class BoxMullerGaussianRsg {
      public:
        typedef Sample<std::vector<Real> > sample_type;
        BoxMullerGaussianRsg(Size dimensionality, BigNatural seed)
        : rng_(seed), dimensionality_(dimensionality),
          sequence_(std::vector<Real>(dimensionality, 0.0), 1.0) {}
        //! the sample is overwritten by the next draw
        const sample_type& nextSequence() const {
            sequence_.weight = 1.0;
            std::vector<Real>& x = sequence_.value;
            for (Size i = 0; i < dimensionality_; i += 2) {
                Real a, b, s;
                do {
                    a = 2.0 * rng_.next().value - 1.0;
                    b = 2.0 * rng_.next().value - 1.0;
                    s = a * a + b * b;
                } while (s >= 1.0 || s == 0.0);
                const Real f = std::sqrt(-2.0 * std::log(s) / s);
                x[i] = a * f;
                if (i + 1 < dimensionality_)
                    x[i + 1] = b * f;
            }
            return sequence_;
        }
        Size dimension() const { return dimensionality_; }

      private:
        mutable RNG rng_;
        Size dimensionality_;
        mutable sample_type sequence_;
    };

    //! BoxMullerGaussianRsg less fixed means; mean holds at least dimensionality values
    template <class RNG>
    class BoxMullerGaussianRsgMM {
      public:
        typedef Sample<std::vector<Real> > sample_type;
        BoxMullerGaussianRsgMM(Size dimensionality, const sample_type& mean, BigNatural seed)
        : rsg_(dimensionality, seed), sequence_(std::vector<Real>(dimensionality, 0.0), 1.0),
          mean_(mean) {}
        const sample_type& nextSequence() const {
            const std::vector<Real>& x = rsg_.nextSequence().value;
            for (Size i = 0; i < x.size(); ++i)
                sequence_.value[i] = x[i] - mean_.value[i];
            return sequence_;
        }
        Size dimension() const { return rsg_.dimension(); }

      private:
        BoxMullerGaussianRsg<RNG> rsg_;
        mutable sample_type sequence_;
        sample_type mean_;
    };

}

#endif
