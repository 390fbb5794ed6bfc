/*
 Black-Scholes process on shared curve pointers: the log price moves by
 (r - q - sigma^2 / 2) dt + sigma dW with r and q the forward rates of the
 risk-free and dividend curves and sigma the Black volatility at the
 current price, all taken at the start of the step.
*/

#ifndef selvarant_generalizedblackscholesprocess3_hpp
#define selvarant_generalizedblackscholesprocess3_hpp

#include <ql/stochasticprocess.hpp>
#include <ql/termstructures/volatility/equityfx/blackvoltermstructure.hpp>
#include <ql/termstructures/yieldtermstructure.hpp>

namespace QuantLib {

    class GeneralizedBlackScholesProcess3 : public StochasticProcess1D {
      public:
        GeneralizedBlackScholesProcess3(Real x0,
                                        boost::shared_ptr<YieldTermStructure> dividendCurve,
                                        boost::shared_ptr<YieldTermStructure> riskFreeCurve,
                                        boost::shared_ptr<BlackVolTermStructure> volatility,
                                        const boost::shared_ptr<discretization>& d);

        void update() override { StochasticProcess::update(); }
        Time time(const Date& d) const override;
        Real x0() const override { return x0_; }
        Real drift(Time t, Real x) const override;
        Real diffusion(Time t, Real x) const override;
        //! not available; evolve does not need it
        Real expectation(Time t0, Real x0, Time dt) const override;
        Real evolve(Time t0, Real x0, Time dt, Real dw) const override;
        Real apply(Real x0, Real dx) const override;

        Real stateVariable() const { return x0_; }
        const boost::shared_ptr<YieldTermStructure>& riskFreeRate() const { return riskFree_; }
        const boost::shared_ptr<YieldTermStructure>& dividendYield() const { return dividend_; }
        const boost::shared_ptr<BlackVolTermStructure>& blackVolatility() const { return vol_; }

        //! r - q over the short interval starting at t
        Real rateDifference(Time t) const;

      private:
        Real x0_;
        boost::shared_ptr<YieldTermStructure> riskFree_, dividend_;
        boost::shared_ptr<BlackVolTermStructure> vol_;
    };

}

#endif
