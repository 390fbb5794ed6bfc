/*
 A swaption helper's implied-volatility error at a model price, solved on
 the market's formula with what the formula reads off the swaption found
 once.
*/

#ifndef selvarant_impliedvolatilityerror_hpp
#define selvarant_impliedvolatilityerror_hpp

#include <ql/models/shortrate/calibrationhelpers/swaptionhelper.hpp>
#include <ql/option.hpp>
#include <boost/shared_ptr.hpp>

namespace QuantLib {

    namespace detail {

        /* The error a swaption helper measuring implied volatilities gives a
           model price, as its calibrationError() does: the volatility at
           which its Black (shifted lognormal) or Bachelier (normal) price is
           the model's, by QuantLib's Brent solve from the quote, clipped at
           QuantLib's bounds, less the quote. The helper prices each trial
           volatility through its swaption and a new engine, which sets the
           swap up again and discounts its legs for a strike, forward,
           annuity and exercise time that stay the same: they are read here
           once, from the same engine, and the solve evaluates the formula
           alone. */
        class ImpliedVolatilityError {
          public:
            //! two errors of one helper's price that differ by no more are the same solve's
            static constexpr Real tolerance = 4e-12;

            //! null where the helper's Black price is not the formula on what its engine reads
            static boost::shared_ptr<ImpliedVolatilityError> of(const SwaptionHelper& helper);
            Real operator()(Real modelPrice) const;

          private:
            ImpliedVolatilityError(const SwaptionHelper& helper, Option::Type type, Real strike, Real forward,
                                   Real annuity, Time exercise, Real shift);
            //! the helper's Black price at a volatility
            Real price(Volatility volatility) const;

            // the quote and what the formula reads, fixed through a calibration as the swaption's arguments are
            Volatility quote_;
            VolatilityType volatilityType_;
            Option::Type type_;
            Real strike_, forward_, annuity_;
            Time exercise_;
            Real shift_;
            Volatility minVolatility_, maxVolatility_;
            Real minPrice_, maxPrice_;
        };

    }

}

#endif
