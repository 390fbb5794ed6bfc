/*
 Equity models: the path is the asset price.

 The one-factor models follow a geometric Brownian motion, on curves and a
 volatility structure or on constants; Heston adds a stochastic variance
 driven by a second factor (simulated alongside, not stored).
*/

#ifndef selvarant_equitymodels_hpp
#define selvarant_equitymodels_hpp

#include <selvarant/processes/twofactorprocessmodel.hpp>
#include <ql/compounding.hpp>
#include <ql/math/distributions/normaldistribution.hpp>
#include <ql/termstructures/volatility/equityfx/blackvoltermstructure.hpp>
#include <ql/termstructures/yieldtermstructure.hpp>

namespace QuantLib {

    class Equity_1FactorModel : public ProcessModel {
      public:
        Equity_1FactorModel(const std::string& name, const std::string& model_type)
        : ProcessModel(name, model_type) {}
        Size factors() const override { return 1; }
        bool positive_values() const override { return true; }
        //! paths of the model's process on its own regular grid
        std::vector<std::vector<Real> > test_generate(Size paths,
                                                      Size horizon,
                                                      Size stepsPerUnit,
                                                      Size seed) const override;
        //! appends the model's process
        void process_list(std::vector<boost::shared_ptr<StochasticProcess> >& processes,
                          Size location,
                          Size factor_location) override;
        //! one step per node through the model's one-dimensional process
        void evolve_all(const TimeGridExt& grid,
                        const std::vector<Real>& rnd,
                        Size model_count,
                        MultiPathExt& paths) const override;
    };

    class Equity_2FactorModel : public TwoFactorProcessModel<ProcessModel> {
      public:
        using TwoFactorProcessModel<ProcessModel>::TwoFactorProcessModel;
        bool positive_values() const override { return true; }
        /*! one step per node through the model's two-dimensional process,
            the first factor's number as dw[0] and the second's as dw[1] */
        void evolve_all(const TimeGridExt& grid,
                        const std::vector<Real>& rnd,
                        Size model_count,
                        MultiPathExt& paths) const override;
        //! the path value of the state x at node i and time t: its first component
        virtual Real value(const Array& x, Size i, Time t) const;
    };

    //! GBM on a risk-free curve, a dividend curve and a Black volatility
    class GeneralizedBlackScholes_Model : public Equity_1FactorModel {
      public:
        //! the first curve is the dividend curve, the second the risk-free one
        GeneralizedBlackScholes_Model(const std::string& name,
                                      Real x0,
                                      const boost::shared_ptr<YieldTermStructure>& dividendCurve,
                                      const boost::shared_ptr<YieldTermStructure>& riskFreeCurve,
                                      const boost::shared_ptr<BlackVolTermStructure>& volTs);

        //! caches the growth of every step; the variance is read at the current price
        void set_timeGrid(const TimeGridExt& grid) const override;
        Curves curves() const override;
        void analytic_value(Array& out, const TimeGridExt& grid, int selector) const override;
        void evolve_all(const TimeGridExt& grid,
                        const std::vector<Real>& rnd,
                        Size model_count,
                        MultiPathExt& paths) const override;

      private:
        Real x0_;
        boost::shared_ptr<YieldTermStructure> riskFreeCurve_, dividendCurve_;
        boost::shared_ptr<BlackVolTermStructure> volCurve_;
        mutable std::vector<Real> logGrowth_;
    };

    //! GBM with constant rates (continuous or annually compounded) and volatility
    class GBMConst_Model : public Equity_1FactorModel {
      public:
        GBMConst_Model(const std::string& name,
                       Real x0,
                       Real rf,
                       Real div,
                       Real vol,
                       Compounding compounding = Continuous);

        void set_timeGrid(const TimeGridExt& grid) const override;
        void analytic_value(Array& out, const TimeGridExt& grid, int selector) const override;
        void evolve_all(const TimeGridExt& grid,
                        const std::vector<Real>& rnd,
                        Size model_count,
                        MultiPathExt& paths) const override;

        Real x0() const { return x0_; }
        Real rf() const { return rf_; }
        Real div() const { return div_; }
        Real vol() const { return vol_; }

      private:
        //! continuous rate of growth
        Real mu() const;

        Real x0_, rf_, div_, vol_;
        Compounding compounding_;
        mutable std::vector<Real> logDrift_, logDeviation_;
    };

    /*! Heston model on QuantLib's HestonProcess with the quadratic-exponential
        martingale scheme. The step is the process's own, with every constant
        that depends on the step alone (rates and scheme coefficients)
        computed once per grid; the first factor is the price shock. The
        base's evolution through the process stays reachable beside it. */
    class Heston_Model : public Equity_2FactorModel {
      public:
        //! the first curve is the risk-free curve, the second the dividend one
        Heston_Model(const std::string& name,
                     Real x0,
                     const boost::shared_ptr<YieldTermStructure>& riskFreeCurve,
                     const boost::shared_ptr<YieldTermStructure>& dividendCurve,
                     Real v0,
                     Real kappa,
                     Real theta,
                     Real sigma,
                     Real rho);

        void set_timeGrid(const TimeGridExt& grid) const override;
        Curves curves() const override;
        void analytic_value(Array& out, const TimeGridExt& grid, int selector) const override;
        void process_list(std::vector<boost::shared_ptr<StochasticProcess> >& processes,
                          Size location,
                          Size factor_location) override;
        void evolve_all(const TimeGridExt& grid,
                        const std::vector<Real>& rnd,
                        Size model_count,
                        MultiPathExt& paths) const override;

        Real x0() const;
        boost::shared_ptr<YieldTermStructure> riskFreeTS() const { return riskFree_.currentLink(); }
        boost::shared_ptr<YieldTermStructure> dividendTS() const { return dividend_.currentLink(); }
        Real v0() const { return v0_; }
        Real kappa() const { return kappa_; }
        Real theta() const { return theta_; }
        Real sigma() const { return sigma_; }
        Real rho() const { return rho_; }

      private:
        struct Step {
            Real muDt, ex, k1, k2, k3, k4, A, varianceTerm;
        };
        //! the refusal of a step whose price QuantLib's scheme cannot keep a martingale
        std::string noMartingaleCorrection(const TimeGrid& grid, Size i, Real A, Real bound) const;
        Handle<Quote> s0_;
        Handle<YieldTermStructure> riskFree_, dividend_;
        Real v0_, kappa_, theta_, sigma_, rho_;
        mutable std::vector<Step> steps_;
        CumulativeNormalDistribution cumulativeNormal_;
    };

    /*! a "GBM" model on flat annually compounded curves and a constant
        volatility; unlike GBMConst_Model it checks only the start price */
    boost::shared_ptr<ProcessModel>
    MakeGBMConstModel(const std::string& name, Real x0, Real rf, Real div, Real vol);

}

#endif
