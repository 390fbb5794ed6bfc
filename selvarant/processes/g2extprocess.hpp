/*
 The two correlated Ornstein-Uhlenbeck factors of the G2 model, both with
 zero level and started at 0; the short rate adds the fitting shift.
*/

#ifndef selvarant_g2extprocess_hpp
#define selvarant_g2extprocess_hpp

#include <selvarant/processes/ornsteinuhlenbeckprocess2.hpp>
#include <ql/handle.hpp>
#include <ql/termstructures/yieldtermstructure.hpp>

namespace QuantLib {

    class G2ExtProcess : public StochasticProcess {
      public:
        G2ExtProcess(const Handle<YieldTermStructure>& curve,
                     const Parameter& a,
                     const Parameter& sigma,
                     const Parameter& b,
                     const Parameter& eta,
                     Real rho);

        Size size() const override { return 2; }
        Array initialValues() const override;
        Array drift(Time t, const Array& x) const override;
        Matrix diffusion(Time t, const Array& x) const override;
        Array expectation(Time t0, const Array& x0, Time dt) const override;
        /*! Lower-triangular: the second row carries the exact correlation
            of the two factors' increments over dt. */
        Matrix stdDeviation(Time t0, const Array& x0, Time dt) const override;
        Matrix covariance(Time t0, const Array& x0, Time dt) const override;

        Real x0() const { return 0.0; }
        Real y0() const { return 0.0; }
        Real a(Time t) const { return a_(t); }
        Real sigma(Time t) const { return sigma_(t); }
        Real b(Time t) const { return b_(t); }
        Real eta(Time t) const { return eta_(t); }
        Real rho() const { return rho_; }

      private:
        Real rho_;
        Parameter a_, sigma_, b_, eta_;
        OrnsteinUhlenbeckProcess2 xProcess_, yProcess_;
        Handle<YieldTermStructure> curve_;
    };

}

#endif
