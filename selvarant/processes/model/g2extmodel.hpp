/*
 Two-factor Gaussian short-rate model (G2++): r(t) = x(t) + y(t) + phi(t),
 with x and y correlated Ornstein-Uhlenbeck factors started at 0 and the
 shift phi fitting the model to a yield curve.

 Paths move by the exact joint transition of the two factors; the decays
 and the lower-triangular step deviations are computed once per grid (and
 again after a calibration), so a step is a handful of multiply-adds.
 Closed-form bonds, bond options and the swaption integral serve the
 calibration; the rate families turn the factor values into bond prices.
*/

#ifndef selvarant_g2extmodel_hpp
#define selvarant_g2extmodel_hpp

#include <selvarant/models/shortrate/twofactoraffinemodel.hpp>
#include <selvarant/processes/ir_2factormodel.hpp>
#include <selvarant/time/timegridext.hpp>
#include <ql/option.hpp>
#include <functional>
#include <utility>
#include <vector>

namespace QuantLib {

    class G2Ext_Model : public IR_2FactorModel,
                        public TwoFactorAffineModel,
                        public TermStructureConsistentModel {
      public:
        G2Ext_Model(const std::string& name,
                    const boost::shared_ptr<YieldTermStructure>& fittingCurve,
                    Real alpha1,
                    Real sigma1,
                    Real alpha2,
                    Real sigma2,
                    Real correlation,
                    const std::vector<Date>& dates = {});

        //! alpha1, sigma1, alpha2, sigma2 at time 0
        std::vector<Real> params() const;
        Real correlation() const { return rho_; }
        /*! the calibration arguments of each factor's speed and volatility; exchanging the factors leaves
            the model as it was */
        static constexpr Size firstSpeedArgument = 0, firstVolatilityArgument = 1, secondSpeedArgument = 2,
                              secondVolatilityArgument = 3;

        void set_timeGrid(const TimeGridExt& grid) const override;
        void process_list(std::vector<boost::shared_ptr<StochasticProcess> >& processes,
                          Size location,
                          Size factor_location) override;
        void evolve_all(const TimeGridExt& grid,
                        const std::vector<Real>& rnd,
                        Size model_count,
                        MultiPathExt& paths) const override;
        //! subtracts each factor's average path and rebuilds the rate
        void momentmatching(Array& factorPaths) const override;
        //! phi on the grid
        void analytic_value(Array& out, const TimeGridExt& grid, int selector) const override;
        //! phi on the grid, then both factors' expectations, 0
        Array analytic_state(const TimeGridExt& grid) const override;
        Real value(const Array& x, Size i, Time t) const override;
        boost::shared_ptr<YieldTermStructure> model_yieldcurve() const override;
        Curves curves() const override;

        Real V(Time t, Time T) const;
        Real A(Time t, Time T) const override;
        Real B(Real x, Time t) const override;
        Real discountBond(Time t, Time T, Real x, Real y) const override;
        using TwoFactorAffineModel::discountBond;
        //! today's discount factor of the curve, extrapolated if needed
        DiscountFactor discount(Time t) const override;
        Real sigmaP(Time t, Time s) const;
        Real discountBondOption(Option::Type type,
                                Real strike,
                                Time maturity,
                                Time bondMaturity) const override;
        using AffineModel::discountBondOption;
        Real swaption(Swap::Type type,
                      Real nominal,
                      Time start,
                      const std::vector<Time>& times,
                      const std::vector<Real>& coupons,
                      Real range,
                      Size intervals) const override;
        Real swaption(Swap::Type type,
                      Real nominal,
                      Time start,
                      const std::vector<Time>& times,
                      const std::vector<Real>& coupons) const override;
        boost::shared_ptr<ShortRateDynamics> dynamics() const override;
        //! the fitting shift
        Real phi(Time t) const { return phi_(t); }

        class FittingParameter;
        class SwaptionPricingFunction;
        //! per-step constants of one grid
        struct PreCalculatedValues {
            explicit PreCalculatedValues(Size n = 0)
            : phi_arr(n), exp_a_arr(n), exp_b_arr(n), std_x_arr(n), std_yx_arr(n),
              std_yy_arr(n) {}
            std::vector<Real> phi_arr, exp_a_arr, exp_b_arr, std_x_arr, std_yx_arr, std_yy_arr;
        };
        const PreCalculatedValues& grid_constants() const { return pre_; }

      protected:
        //! the process and the step constants follow the parameters
        void generateArguments() override;

        void bond_record(PreCalculatedValues_IRModel& records,
                         Size k,
                         Time t,
                         Time term) const override;

      private:
        //! the swaption's value from its pricing function, by the given valuation of it per unit nominal
        Real swaption(Swap::Type type,
                      Real nominal,
                      Time start,
                      const std::vector<Time>& times,
                      const std::vector<Real>& coupons,
                      const std::function<Real(const SwaptionPricingFunction&)>& value) const;
        //! A(t, T) from the discount factors and V(0, .) at t, which the bonds of one start t share, and at T
        Real A(Time t, Time T, DiscountFactor discountToStart, Real varianceToStart, DiscountFactor discountToEnd,
               Real varianceToEnd) const;
        /*! V(0, t), kept by time until the parameters change: the swaptions a calibration prices at a
            point share their payment times (a co-terminal set, each date but the last) */
        Real varianceFromToday(Time t) const;

        Parameter& a_;
        Parameter& sigma_;
        Parameter& b_;
        Parameter& eta_;
        Real rho_;
        Parameter phi_;
        std::vector<Date> dates_;
        mutable PreCalculatedValues pre_;
        mutable std::vector<std::pair<Time, Real> > variancesFromToday_;
    };

}

#endif
