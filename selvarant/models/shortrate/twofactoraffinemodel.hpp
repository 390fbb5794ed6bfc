/*
 The calibration side of the two-factor short-rate models: an affine
 two-factor model through which the two-factor swaption engine prices
 swaptions without knowing the concrete model.
*/

#ifndef selvarant_twofactoraffinemodel_hpp
#define selvarant_twofactoraffinemodel_hpp

#include <selvarant/models/shortrate/admissibleparameters.hpp>
#include <ql/instruments/swaption.hpp>
#include <ql/models/model.hpp>
#include <ql/models/shortrate/twofactormodel.hpp>

namespace QuantLib {

    class TwoFactorAffineModel : public AdmissibleParameters<TwoFactorModel>, public AffineModel {
      public:
        explicit TwoFactorAffineModel(Size nArguments)
        : AdmissibleParameters<TwoFactorModel>(nArguments) {}

        boost::shared_ptr<ShortRateDynamics> dynamics() const override {
            QL_FAIL("not support");
        }
        virtual Real discountBond(Time now, Time maturity, Real x, Real y) const = 0;
        //! the first two factors; further entries are ignored
        Real discountBond(Time now, Time maturity, Array factors) const override {
            QL_REQUIRE(factors.size() >= 2,
                       "two factors model needs two inputs to compute discount bond");
            return discountBond(now, maturity, factors[0], factors[1]);
        }
        DiscountFactor discount(Time t) const override = 0;
        /*! the swaption's value by integration over x, range deviations wide, on a swap that pays, per unit
            of nominal times the bond to its start, coupon i at time i: the fixed payments, the notional with
            the last, less the floating leg's basis bonds at their own dates (so that some may be negative);
            times rising, all after the start */
        virtual Real swaption(Swap::Type type,
                              Real nominal,
                              Time start,
                              const std::vector<Time>& times,
                              const std::vector<Real>& coupons,
                              Real range,
                              Size intervals) const = 0;
        /*! the swaption's value integrated, across the exercise boundary,
            over every deviation where the integrand carries value, or in
            closed form where one factor leaves the bonds at exercise unmoved;
            refused where it is not finite */
        virtual Real swaption(Swap::Type type,
                              Real nominal,
                              Time start,
                              const std::vector<Time>& times,
                              const std::vector<Real>& coupons) const = 0;
        virtual Real A(Time t, Time T) const = 0;
        virtual Real B(Real x, Time t) const = 0;
    };

}

#endif
