/*
 Vasicek one-factor model: r reverts at speed alpha to longterm with
 volatility sigma. Paths move by the exact Ornstein-Uhlenbeck transition,
 its decay and deviation computed once per grid.
*/

#ifndef selvarant_vasicek1fmodel_hpp
#define selvarant_vasicek1fmodel_hpp

#include <selvarant/processes/model/constantshortratemodel.hpp>

namespace QuantLib {

    class Vasicek1F_Model : public ConstantShortRateModel {
      public:
        //! every value must be strictly positive
        Vasicek1F_Model(const std::string& name, Real r0, Real alpha, Real longterm, Real sigma);

        void set_timeGrid(const TimeGridExt& grid) const override;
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

      protected:
        //! the process and the step constants follow the parameters
        void generateArguments() override;

      private:
        mutable std::vector<Real> decay_, deviation_;
    };

}

#endif
