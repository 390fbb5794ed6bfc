/*
 The calibration side of the one-factor short-rate models: a one-factor
 affine model with A and B callable from outside, beside QuantLib's
 OneFactorAffineModel (not derived from it).
*/

#ifndef selvarant_onefactoraffinemodels_hpp
#define selvarant_onefactoraffinemodels_hpp

#include <selvarant/models/shortrate/admissibleparameters.hpp>
#include <ql/models/model.hpp>
#include <ql/models/shortrate/onefactormodel.hpp>
#include <ql/utilities/null.hpp>
#include <cmath>

namespace QuantLib {

    class OneFactorAffineModelExt : public AdmissibleParameters<OneFactorModel>,
                                    public AffineModel {
      public:
        explicit OneFactorAffineModelExt(Size nArguments)
        : AdmissibleParameters<OneFactorModel>(nArguments) {}

        Real discountBond(Time now, Time maturity, Array factors) const override {
            return discountBond(now, maturity, factors[0]);
        }
        Real discountBond(Time now, Time maturity, Rate rate) const {
            return A(now, maturity) * std::exp(-B(now, maturity) * rate);
        }
        //! models without a curve of today's discount factors refuse it
        DiscountFactor discount(Time) const override;

        /*! today's bond by the model's own terms: its curve's discount factor where it has
            one */
        virtual DiscountFactor bondToday(Time T) const { return discount(T); }
        /*! the lowest short rate at T the model reaches in double precision, Null where not
            known: a swaption expiring at T whose fixed leg is worth no more than par there is
            exercised alike at every rate the model reaches */
        virtual Rate lowestRate(Time) const { return Null<Rate>(); }

        virtual Real A(Time t, Time T) const = 0;
        virtual Real B(Time t, Time T) const = 0;
        //! whether A, B and the bond options are closed forms of the model
        virtual bool affine() const { return true; }
    };

}

#endif
