/*
 The Hull-White short rate with time-dependent alpha and sigma, fitted to a
 yield curve: r(t) = x(t) + alpha(t) with x an Ornstein-Uhlenbeck process
 started at 0. Every formula integrates the parameters over the interval it
 covers, exactly for piecewise-constant ones.
*/

#ifndef selvarant_hullwhite1fprocess_hpp
#define selvarant_hullwhite1fprocess_hpp

#include <selvarant/models/shortrate/hullwhitepieces.hpp>
#include <selvarant/processes/fittedshortrateprocess.hpp>

namespace QuantLib {

    class HullWhite1FactorProcess : public FittedShortRateProcess {
      public:
        HullWhite1FactorProcess(const Handle<YieldTermStructure>& h,
                                const Parameter& a,
                                const Parameter& sigma);

        Real drift(Time t, Real x) const override;
        Real diffusion(Time t, Real x) const override;
        Real expectation(Time t0, Real x0, Time dt) const override;
        Real stdDeviation(Time t0, Real x0, Time dt) const override;
        Real variance(Time t0, Real x0, Time dt) const override;
        Real evolve(Time t0, Real x0, Time dt, Real dw) const override;

        //! the deterministic part of the short rate
        Real alpha(Time t) const;

      private:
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
