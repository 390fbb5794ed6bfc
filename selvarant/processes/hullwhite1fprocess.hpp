/*
 The Hull-White short rate with time-dependent alpha and sigma, fitted to a
 yield curve: r(t) = x(t) + alpha(t) with x an Ornstein-Uhlenbeck process
 started at 0. Every formula integrates the parameters over the interval it
 covers, exactly for piecewise-constant ones.
*/

#ifndef selvarant_hullwhite1fprocess_hpp
#define selvarant_hullwhite1fprocess_hpp

#include <selvarant/models/shortrate/hullwhitepieces.hpp>
#include <ql/handle.hpp>
#include <ql/models/parameter.hpp>
#include <ql/stochasticprocess.hpp>
#include <ql/termstructures/yieldtermstructure.hpp>

namespace QuantLib {

    class HullWhite1FactorProcess : public StochasticProcess1D {
      public:
        HullWhite1FactorProcess(const Handle<YieldTermStructure>& h,
                                const Parameter& a,
                                const Parameter& sigma);

        Real x0() const override { return x0_; }
        Real drift(Time t, Real x) const override;
        Real diffusion(Time t, Real x) const override;
        Real expectation(Time t0, Real x0, Time dt) const override;
        Real stdDeviation(Time t0, Real x0, Time dt) const override;
        Real variance(Time t0, Real x0, Time dt) const override;
        Real evolve(Time t0, Real x0, Time dt, Real dw) const override;

        //! the deterministic part of the short rate
        Real alpha(Time t) const;
        Real a(Time t) const { return a_(t); }
        Real sigma(Time t) const { return sigma_(t); }

      protected:
        Real forward(Time t) const;

      private:
        Real x0_;
        Handle<YieldTermStructure> h_;
        Parameter a_;
        Parameter sigma_;
        HullWhitePieces pieces_;
    };

    /*! A step ending at or below zero returns 0 when the floor flag is set,
        otherwise the start value of the step. */
    class HullWhite1FactorPositiveProcess : public HullWhite1FactorProcess {
      public:
        HullWhite1FactorPositiveProcess(const Handle<YieldTermStructure>& h,
                                        const Parameter& a,
                                        const Parameter& sigma,
                                        int floor_flag);
        Real evolve(Time t0, Real x0, Time dt, Real dw) const override;

      private:
        int floor_flag_;
    };

}

#endif
