/*
 Base of the one-factor short-rate models fitted to a yield curve: the rate
 starts at today's instantaneous forward of the curve, and the speed alpha
 and the volatility sigma are the model's two (possibly time-dependent)
 calibration arguments. Both models integrate those parameters over their
 pieces inside each step.
*/

#ifndef selvarant_fittedshortratemodel_hpp
#define selvarant_fittedshortratemodel_hpp

#include <selvarant/models/shortrate/hullwhitepieces.hpp>
#include <selvarant/models/shortrate/onefactoraffinemodels.hpp>
#include <selvarant/processes/ir_1factormodel.hpp>
#include <ql/models/model.hpp>

namespace QuantLib {

    class FittedShortRateModel : public IR_1FactorModel,
                                 public OneFactorAffineModelExt,
                                 public TermStructureConsistentModel {
      public:
        //! the fitting curve itself
        boost::shared_ptr<YieldTermStructure> model_yieldcurve() const override;
        Curves curves() const override;
        Real sigma(Time t) const override { return sigma_(t); }
        boost::shared_ptr<ShortRateDynamics> dynamics() const override;
        //! today's discount factor of the fitting curve, extrapolated if needed
        DiscountFactor discount(Time t) const override;

        std::vector<Real> para_alpha() const;
        std::vector<Real> para_sigma() const;

      protected:
        FittedShortRateModel(const std::string& name,
                             const std::string& model_type,
                             const boost::shared_ptr<YieldTermStructure>& fittingCurve,
                             const Parameter& alpha,
                             const Parameter& sigma,
                             const std::vector<Date>& dates);

        //! the start rate and the process, read from the curve as it stands
        void reread() override;

        Real r0_;
        Parameter& a_;
        Parameter& sigma_;
        std::vector<Date> dates_;
        //! the jumps of alpha and sigma, which calibration leaves in place
        HullWhitePieces pieces_;
    };

}

#endif
