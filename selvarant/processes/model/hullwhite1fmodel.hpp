/*
 Hull-White one-factor model fitted to a yield curve, with alpha and sigma
 as (possibly time-dependent) QuantLib parameters.

 Paths move by the exact transition of the short rate over each step; the
 decay, shift and deviation of every step are computed once per grid
 (integrating over the pieces of piecewise-constant parameters), so a step
 is two multiply-adds.
*/

#ifndef selvarant_hullwhite1fmodel_hpp
#define selvarant_hullwhite1fmodel_hpp

#include <selvarant/processes/model/fittedshortratemodel.hpp>

namespace QuantLib {

    class HullWhite1Factor_Model : public FittedShortRateModel {
      public:
        HullWhite1Factor_Model(const std::string& name,
                               const boost::shared_ptr<YieldTermStructure>& fittingCurve,
                               const Parameter& alpha,
                               const Parameter& sigma,
                               const std::vector<Date>& dates = {});

        void set_timeGrid(const TimeGridExt& grid) const override;
        void analytic_value(Array& out, const TimeGridExt& grid, int selector) const override;
        void process_list(std::vector<boost::shared_ptr<StochasticProcess> >& processes,
                          Size location,
                          Size factor_location) override;
        void evolve_all(const TimeGridExt& grid,
                        const std::vector<Real>& rnd,
                        Size model_count,
                        MultiPathExt& paths) const override;
        Real A(Time t, Time T) const override;
        Real B(Time t, Time T) const override;
        //! 40 deviations below the rate's mean under the measure of the bond to T
        Rate lowestRate(Time T) const override;

        Real discountBondOption(Option::Type type,
                                Real strike,
                                Time maturity,
                                Time bondMaturity) const override;
        //! an option expiring at maturity on a bond from bondStart to bondMaturity
        Real discountBondOption(Option::Type type,
                                Real strike,
                                Time maturity,
                                Time bondStart,
                                Time bondMaturity) const override;

      protected:
        //! the process and the step constants follow the parameters
        void generateArguments() override;

      private:
        Real forward(Time t) const;
        /*! the expected short rate at every node, and the decay and
            deviation of every step, exact for piecewise-constant
            parameters */
        void integrate(const TimeGrid& grid,
                       std::vector<Real>& fitted,
                       std::vector<Real>& decay,
                       std::vector<Real>& deviation) const;

        mutable std::vector<Real> decay_, shift_, deviation_;
    };

}

#endif
