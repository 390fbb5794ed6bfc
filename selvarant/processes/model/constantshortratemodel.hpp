/*
 What the Vasicek and CIR models share: four constant parameters r0,
 alpha, longterm and sigma (calibration arguments 0 to 3), the expected
 short rate longterm + (r0 - longterm) exp(-alpha t), and a yield curve
 built from their own bond prices.
*/

#ifndef selvarant_constantshortratemodel_hpp
#define selvarant_constantshortratemodel_hpp

#include <selvarant/models/shortrate/onefactoraffinemodels.hpp>
#include <selvarant/processes/ir_1factormodel.hpp>

namespace QuantLib {

    class ConstantShortRateModel : public IR_1FactorModel, public OneFactorAffineModelExt {
      public:
        void analytic_value(Array& out, const TimeGridExt& grid, int selector) const override;
        //! appends the model's process
        void process_list(std::vector<boost::shared_ptr<StochasticProcess> >& processes,
                          Size location,
                          Size factor_location) override;
        boost::shared_ptr<YieldTermStructure> model_yieldcurve() const override;
        Real sigma(Time t) const override { return sigma_(t); }
        //! A(0, T) exp(-B(0, T) r0): these models have no curve of today's discount factors
        DiscountFactor bondToday(Time T) const override { return discountBond(0.0, T, r0_(0.0)); }
        boost::shared_ptr<ShortRateDynamics> dynamics() const override;

        //! r0, alpha, longterm and sigma at time 0
        std::vector<Real> params() const;

        /*! the calibration arguments of r0, the speed and the long-term level:
            at a small speed the drift alpha (longterm - r) is about alpha
            longterm, their product alone; and of the volatility */
        static constexpr Size r0Argument = 0, speedArgument = 1, levelArgument = 2, volatilityArgument = 3;

      protected:
        ConstantShortRateModel(const std::string& name, const std::string& model_type);

        Parameter& r0_;
        Parameter& a_;
        Parameter& b_;
        Parameter& sigma_;
    };

}

#endif
