/*
 * Turns a model price into a volatility error by inverting a swaption helper's market formula.
 * ImpliedVolatilityError::of runs the Black or Bachelier engine once at the quoted volatility,
 * takes the strike, forward, annuity and time from it, and returns an object only if the formula
 * then reproduces the engine's price exactly. Callers must therefore handle a null result. After
 * that, operator() needs only the stored numbers, and a change in the quote, the curve or the
 * evaluation date calls for a new object.
 */
#include <selvarant/calibrator/impliedvolatilityerror.hpp>
#include <selvarant/calibrator/calibrationengines.hpp>
#include <selvarant/engines/floatingbasis.hpp>
#include <ql/math/solvers1d/brent.hpp>
#include <ql/pricingengines/swaption/blackswaptionengine.hpp>
#include <ql/quotes/simplequote.hpp>
#include <ql/time/daycounters/actual365fixed.hpp>
#include <boost/any.hpp>
#include <boost/make_shared.hpp>
#include <cmath>
#include <exception>
#include <string>

namespace QuantLib {

    namespace detail {

        namespace {

            // QuantLib's implied-volatility error: its solve's accuracy and evaluations
            const Real accuracy = 1e-12;
            const Size maxEvaluations = 5000;

            //! the shift a helper gives its Black engine, which QuantLib keeps to its class
            struct ShiftOf : BlackCalibrationHelper {
                static Real get(const BlackCalibrationHelper& helper) { return helper.*(&ShiftOf::shift_); }
            };

            //! the swaption's engine at the helper's Black price, as its blackPrice() builds it
            boost::shared_ptr<PricingEngine> blackEngine(const SwaptionHelper& helper,
                                                         const Handle<YieldTermStructure>& curve) {
                // The volatility is copied into a quote of its own, so the engine does not follow
                // later changes to the helper's quote.
                const Handle<Quote> quote(boost::make_shared<SimpleQuote>(helper.volatility()->value()));
                switch (helper.volatilityType()) {
                  case ShiftedLognormal:
                    return boost::make_shared<BlackSwaptionEngine>(curve, quote, Actual365Fixed(),
                                                                   ShiftOf::get(helper));
                  case Normal:
                    return boost::make_shared<BachelierSwaptionEngine>(curve, quote, Actual365Fixed());
                  default:
                    return {};
                }
            }

            // A missing tag or a value of another type throws, and of() catches that and returns
            // null.
            Real additional(const Instrument::results& results, const std::string& tag) {
                return boost::any_cast<Real>(results.additionalResults.at(tag));
            }

        }

        boost::shared_ptr<ImpliedVolatilityError> ImpliedVolatilityError::of(const SwaptionHelper& helper) {
            // the helper discounts its swap, and its Black price, on its own curve
            const Handle<YieldTermStructure> discount = discountCurveOf(*helper.underlyingSwap());
            if (discount.empty())
                return {};
            const auto engine = blackEngine(helper, discount);
            if (!engine)
                return {};
            // Both pointers lead into storage the engine owns, so they are valid only while the
            // engine is alive. Nothing read through them is kept by reference.
            const auto arguments = dynamic_cast<Swaption::arguments*>(engine->getArguments());
            const auto results = dynamic_cast<const Instrument::results*>(engine->getResults());
            const auto black = boost::dynamic_pointer_cast<BlackSwaptionEngine>(engine);
            const auto volatility = black ? black->volatility()
                                          : boost::dynamic_pointer_cast<BachelierSwaptionEngine>(engine)->volatility();
            boost::shared_ptr<ImpliedVolatilityError> error;
            try {
                // The order matters: the swaption fills the arguments, validation tests them, and
                // only calculate leaves the strike, forward and annuity among the results.
                helper.swaption()->setupArguments(arguments);
                arguments->validate();
                engine->calculate();
                const Date exercise = arguments->exercise->date(0);
                const Real swapLength = additional(*results, "swapLength");
                const Real shift = volatility->volatilityType() == ShiftedLognormal
                                       ? volatility->shift(exercise, swapLength)
                                       : 0.0;
                // The constructor is private, so make_shared could not call it and the object is
                // created here with new.
                error.reset(new ImpliedVolatilityError(
                    helper, arguments->type == Swap::Payer ? Option::Call : Option::Put,
                    additional(*results, "strike"), additional(*results, "atmForward"),
                    additional(*results, "annuity"), volatility->timeFromReference(exercise), shift));
                // the engine's price at the quote is the formula's, to the last bit
                if (error->price(helper.volatility()->value()) != results->value)
                    return {};
            } catch (std::exception&) {
                // a swaption the engine refuses: the helper refuses it as it prices
                return {};
            }
            return error;
        }

        // The last two members call price(), which reads the fields before them. Members are
        // initialised in the order of their declaration, so the price bounds must stay declared
        // last.
        ImpliedVolatilityError::ImpliedVolatilityError(const SwaptionHelper& helper, Option::Type type, Real strike,
                                                       Real forward, Real annuity, Time exercise, Real shift)
        : quote_(helper.volatility()->value()), volatilityType_(helper.volatilityType()), type_(type),
          strike_(strike), forward_(forward), annuity_(annuity), exercise_(exercise), shift_(shift),
          minVolatility_(volatilityType_ == ShiftedLognormal ? 0.0010 : 0.00005),
          maxVolatility_(volatilityType_ == ShiftedLognormal ? 10.0 : 0.50),
          minPrice_(price(minVolatility_)), maxPrice_(price(maxVolatility_)) {}

        Real ImpliedVolatilityError::price(Volatility volatility) const {
            // A volatility of 0.20 over 4 years gives 0.40. Multiplying by the root of the time
            // instead could round differently and upset the exact comparison with the engine's
            // price in of().
            const Real stdDev = std::sqrt(volatility * volatility * exercise_);
            return volatilityType_ == ShiftedLognormal
                       ? Black76Spec().value(type_, strike_, forward_, stdDev, annuity_, shift_)
                       : BachelierSpec().value(type_, strike_, forward_, stdDev, annuity_, shift_);
        }

        Real ImpliedVolatilityError::operator()(Real modelPrice) const {
            // With a lognormal quote of 0.20, a price at or below the lower bound gives 0.001 -
            // 0.20 = -0.199, and one at or above the upper gives 9.8. Prices strictly between the
            // two leave the miss with opposite signs at the ends, which Brent's method needs.
            if (modelPrice <= minPrice_)
                return minVolatility_ - quote_;
            if (modelPrice >= maxPrice_)
                return maxVolatility_ - quote_;
            Brent solver;
            solver.setMaxEvaluations(maxEvaluations);
            const auto miss = [this, modelPrice](Volatility v) { return modelPrice - price(v); };
            // The quote is the first guess, and QuantLib's solver throws if it does not lie
            // between the two volatility bounds.
            return solver.solve(miss, accuracy, quote_, minVolatility_, maxVolatility_) - quote_;
        }

    }

}
