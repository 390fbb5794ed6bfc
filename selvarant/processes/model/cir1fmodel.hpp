/*
 Cox-Ingersoll-Ross one-factor model: r reverts at speed alpha to
 longterm with volatility sigma sqrt(r). All four parameters are positive
 and sigma keeps the Feller condition sigma^2 < 2 alpha longterm with the
 current alpha and longterm (the model's rule, which a fit keeps; a
 calibration may cross it on its way). Unlike QuantLib's CIR, sigma's own
 constraint is positivity alone: one holding the alpha and longterm the
 model was built with would keep every fit below the start's bound.

 Paths take Euler steps with the current values of the parameters.
 An Euler step can still end below zero; the next step's diffusion then
 uses the square root of max(r, 0), so the path stays finite.
*/

#ifndef selvarant_cir1fmodel_hpp
#define selvarant_cir1fmodel_hpp

#include <selvarant/processes/model/constantshortratemodel.hpp>

namespace QuantLib {

    class CIR1F_Model : public ConstantShortRateModel, public CrossableRule {
      public:
        CIR1F_Model(const std::string& name, Real r0, Real alpha, Real longterm, Real sigma);

        void set_timeGrid(const TimeGridExt& grid) const override;
        void evolve_all(const TimeGridExt& grid,
                        const std::vector<Real>& rnd,
                        Size model_count,
                        MultiPathExt& paths) const override;
        Real A(Time t, Time T) const override;
        Real B(Time t, Time T) const override;
        //! QuantLib's CIR bond option formula through the bond's terms: finite at long horizons
        Real discountBondOption(Option::Type type,
                                Real strike,
                                Time maturity,
                                Time bondMaturity) const override;
        //! 0: there the diffusion vanishes and the drift pushes the rate back up
        Rate lowestRate(Time) const override { return 0.0; }
        void suspendRule(bool suspended) override { holdRule(!suspended); }

      protected:
        //! the process and the Euler step follow the parameters
        void generateArguments() override;

      private:
        // the values the simulated steps use
        Real x0_, k_, theta_, s_;
        mutable std::vector<Real> dt_, sqrtDt_;
        //! the grid's longest step and where it starts, for the Euler step's stability
        mutable Real longestDt_ = 0.0;
        mutable Time longestFrom_ = 0.0;
    };

}

#endif
