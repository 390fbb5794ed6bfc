/*
 * Turns market quotes into a zero curve by two routes. The general one makes a QuantLib rate
 * helper of each quote, bootstraps a temporary piecewise curve and samples its continuous zero
 * rates into a ZeroYieldCurveExt; the overloads taking strings or MarketCurveRate objects convert
 * their arguments and end up there. The CCP route uses no helpers: it interpolates par rates at
 * quarterly dates and solves the discount factors one after another, each from the annuity of
 * those before it.
 */
#include <selvarant/marketconvension.hpp>
#include <selvarant/math/interpolations/interpolatorchoice.hpp>
#include <selvarant/termstructures/yieldcurveext.hpp>
#include <selvarant/time/scheduleext.hpp>
#include <selvarant/utilities/dataparsersext.hpp>
#include <ql/math/interpolations/linearinterpolation.hpp>
#include <ql/quotes/simplequote.hpp>
#include <ql/settings.hpp>
#include <ql/termstructures/yield/bondhelpers.hpp>
#include <ql/termstructures/yield/piecewiseyieldcurve.hpp>
#include <ql/termstructures/yield/ratehelpers.hpp>
#include <ql/time/calendars/southkorea.hpp>
#include <ql/time/daycounters/actual365fixed.hpp>
#include <boost/make_shared.hpp>
#include <cmath>
#include <type_traits>

namespace QuantLib {

    namespace {

        // Swap and bond quotes need data held only in the derived convention classes, hence the
        // downcasts: a convention of the wrong kind is refused with a message. One convention
        // serves the whole quote list, so swaps and bonds can be mixed only if it is both kinds at
        // once.
        boost::shared_ptr<RateHelper> rateHelper(const Date& refDate, const Period& tenor,
                                                 Real quote, MarketCurveRate::Type type,
                                                 const boost::shared_ptr<MarketConvension>& c) {
            switch (type) {
              case MarketCurveRate::Cash:
                // Zero fixing days let the deposit start at the evaluation date, which
                // bootstrapping sets to refDate beforehand.
                return boost::make_shared<DepositRateHelper>(
                    quote, tenor, 0, c->calendar, c->businessDayConvention, false, c->dayCounter);
              case MarketCurveRate::Swap: {
                const auto swap = boost::dynamic_pointer_cast<MarketConvension_VanillaSwap>(c);
                QL_REQUIRE(swap, "MarketConvension_VanillaSwap is required");
                return boost::make_shared<SwapRateHelper>(
                    quote, tenor, swap->calendar, swap->couponTenor.frequency(),
                    swap->businessDayConvention, swap->dayCounter, swap->iborIndex);
              }
              case MarketCurveRate::Bond: {
                const auto bond = boost::dynamic_pointer_cast<MarketConvension_FixedBond>(c);
                QL_REQUIRE(bond, "MarketConvension_FixedBond is required");
                // Backward generation counts the coupon dates from maturity, so an odd period
                // falls at the start: 15M with 6M coupons begins with a 3M stub.
                const ScheduleExt schedule(refDate, tenor, bond->couponTenor, c->calendar,
                                           c->businessDayConvention, DateGeneration::Backward);
                const Handle<Quote> price(boost::make_shared<SimpleQuote>(100.0));
                // every coupon pays the quote: the bond is priced at par
                return boost::make_shared<FixedRateBondHelper>(
                    price, bond->settlementDays, 100.0, schedule, std::vector<Rate>{quote},
                    c->dayCounter, c->businessDayConvention, 100.0, refDate);
              }
            }
            QL_FAIL("unknown rateType : " << int(type));
        }

    }

    // Bootstraps one curve from quotes that share a convention, then keeps only its zero rates at
    // the chosen tenors. The returned curve interpolates between those samples, so it need not
    // match the bootstrapped one between them.
    boost::shared_ptr<YieldCurveExt> YieldCurveExt::bootstrapping(
        const Date& refDate, std::vector<Period> periods, std::vector<Real> data,
        std::vector<MarketCurveRate::Type> rateTypes, Interpolator1D::Type interpolator1DType,
        Extrapolator1D::Type extrapolator1DType,
        const boost::shared_ptr<MarketConvension>& convention, std::vector<Period> outputTenors) {
        // QuantLib's deposit and swap helpers date themselves from this setting, so it must be set
        // before they are created. It is global and still holds refDate after the call.
        Settings::instance().evaluationDate() = refDate;
        QL_REQUIRE(!periods.empty(), "periods is empty");
        QL_REQUIRE(!rateTypes.empty(), "rateType is empty");
        QL_REQUIRE(!data.empty(), "data is empty");
        QL_REQUIRE(periods.size() == data.size() && rateTypes.size() == periods.size(),
                   "peoriods, rateTypes, data must be same size");

        std::vector<boost::shared_ptr<RateHelper>> helpers;
        for (Size i = 0; i < periods.size(); ++i)
            helpers.push_back(rateHelper(refDate, periods[i], data[i], rateTypes[i], convention));

        // A single output tenor counts as none: the curve is then sampled at the quote tenors. Two
        // or more replace them.
        const bool sampleOutput = outputTenors.size() >= 2;
        const std::vector<Period>& sampled = sampleOutput ? outputTenors : periods;
        const Calendar calendar = convention->calendar;
        const DayCounter dayCounter = convention->dayCounter;
        const BusinessDayConvention bdc = convention->businessDayConvention;

        // continuously compounded, as the resulting curve reads its nodes
        const std::vector<Rate> zeroRates = withInterpolator(
            interpolator1DType, [&](const auto& interpolator) {
                using I = std::decay_t<decltype(interpolator)>;
                // The piecewise curve is solved lazily, at the first zeroRate call below, so a
                // bootstrap failure surfaces there. Extrapolation is off in those calls, and an
                // output tenor beyond the last quoted maturity throws.
                const PiecewiseYieldCurve<ZeroYield, I, IterativeBootstrap> bootstrapped(
                    refDate, helpers, dayCounter, interpolator,
                    IterativeBootstrap<PiecewiseYieldCurve<ZeroYield, I, IterativeBootstrap>>());
                std::vector<Rate> rates;
                for (const auto& p : sampled)
                    rates.push_back(bootstrapped
                                        .zeroRate(calendar.advance(refDate, p, bdc, false),
                                                  dayCounter, Continuous, Annual, false)
                                        .rate());
                return rates;
            });

        if (sampleOutput)
            return boost::make_shared<ZeroYieldCurveExt>(refDate, outputTenors, zeroRates,
                                                         interpolator1DType, extrapolator1DType,
                                                         convention->familyname);
        // Without output tenors the curve takes the conventions directly, through the constructor
        // that needs tenors as text and prints its input when building fails.
        std::vector<std::string> tenors;
        for (const auto& p : periods)
            tenors.push_back(PeriodParserExt::parsePeriodToStr(p));
        return boost::make_shared<ZeroYieldCurveExt>(refDate, tenors, zeroRates,
                                                     interpolator1DType, extrapolator1DType,
                                                     calendar, dayCounter, bdc, Compounded);
    }

    boost::shared_ptr<YieldCurveExt> YieldCurveExt::bootstrapping(
        const Date& refDate, std::vector<std::string> tenors, std::vector<Real> data,
        std::vector<MarketCurveRate::Type> rateTypes, Interpolator1D::Type interpolator1DType,
        Extrapolator1D::Type extrapolator1DType, const std::string& familyname,
        std::vector<std::string> outputTenors) {
        std::vector<Period> periods, output;
        for (const auto& t : tenors)
            periods.push_back(PeriodParserExt::parse(t));
        for (const auto& t : outputTenors)
            output.push_back(PeriodParserExt::parse(t));
        // The index is made with an empty curve handle. QuantLib's swap helper links its own copy
        // of the index to the curve being solved, so forecasting and discounting come from the
        // same curve.
        return bootstrapping(refDate, periods, std::move(data), std::move(rateTypes),
                             interpolator1DType, extrapolator1DType,
                             marketConvension::getMarketConvension_index(
                                 familyname, Handle<YieldTermStructure>()),
                             output);
    }

    // Splits the quotes into three parallel vectors, index by index, and passes them to the
    // overload taking tenors as text.
    boost::shared_ptr<YieldCurveExt> YieldCurveExt::bootstrapping(
        const Date& refDate, const std::vector<MarketCurveRate>& rates,
        Interpolator1D::Type interpolator1DType, Extrapolator1D::Type extrapolator1DType,
        const std::string& familyname, std::vector<std::string> outputTenors) {
        std::vector<std::string> tenors;
        std::vector<Real> data;
        std::vector<MarketCurveRate::Type> types;
        for (const auto& r : rates) {
            tenors.push_back(r.tenor);
            data.push_back(r.rate);
            types.push_back(r.rateType);
        }
        return bootstrapping(refDate, tenors, data, types, interpolator1DType,
                             extrapolator1DType, familyname, std::move(outputTenors));
    }

    // Solves quarterly par swaps in closed form. The curve's reference date is the settlement
    // date: one KRX business day after refDate if forSettlement is set, otherwise refDate itself.
    boost::shared_ptr<BootstrapYieldCurveCCPExt> BootstrapYieldCurveCCPExt::bootstrapping_ccp(
        const Date& refDate, std::vector<MarketCurveRate> rates,
        Interpolator1D::Type interpolator1DType, Extrapolator1D::Type extrapolator1DType,
        const std::string& familyname, bool forSettlement) {
        QL_REQUIRE(!rates.empty(), "no market curve rates given");
        const Calendar calendar = SouthKorea(SouthKorea::KRX);
        const DayCounter dayCounter = Actual365Fixed();
        const auto roll = [&](const Date& d, const Period& p) {
            return calendar.advance(d, p, ModifiedFollowing, false);
        };

        // Four nodes per unit of the last tenor's length, whatever that unit is, so the last quote
        // must be given in years: 20Y makes 80 quarters.
        const Integer quarters = 4 * PeriodParserExt::parse(rates.back().tenor).length();
        const Date settlement = forSettlement ? roll(refDate, Period(1, Days)) : refDate;

        std::vector<Time> quoteTimes;
        std::vector<Rate> quoteRates;
        for (Size k = 0; k < rates.size(); ++k) {
            // Cash quotes run from refDate and the others from settlement, so each time is
            // measured from that quote's own start.
            const Date from = rates[k].rateType == MarketCurveRate::Cash ? refDate : settlement;
            const Time t =
                dayCounter.yearFraction(from, roll(from, PeriodParserExt::parse(rates[k].tenor)));
            // The interpolation below needs strictly increasing times. The message may read
            // rates[k - 1] because the first quote never fails this test.
            QL_REQUIRE(quoteTimes.empty() || t > quoteTimes.back(),
                       "market curve rates must be in increasing maturity: "
                           << rates[k].tenor << " (rate " << k + 1 << ") does not mature after "
                           << rates[k - 1].tenor);
            quoteTimes.push_back(t);
            quoteRates.push_back(rates[k].rate);
        }
        // QuantLib's interpolation keeps iterators into both vectors, so these must outlive it and
        // not be changed from here on. It also needs at least two quotes.
        const LinearInterpolation parRate(quoteTimes.begin(), quoteTimes.end(),
                                          quoteRates.begin());

        // The node at settlement has no discounting to solve; it carries the first quote as its
        // rate.
        std::vector<Period> periods{Period(0, Days)};
        std::vector<Date> dates{settlement};
        std::vector<Rate> zeroRates{rates.front().rate};
        Real annuity = 0.0;
        Time previous = 0.0;
        for (Integer j = 1; j <= std::max(quarters, 1); ++j) {
            const Period tenor(3 * j, Months);
            const Date d = roll(settlement, tenor);
            const Time t = dayCounter.yearFraction(settlement, d);
            const Time tau = t - previous;
            // the first quarter is quoted directly; later ones are read off the quotes
            const Rate S = j == 1 ? rates.at(1).rate : parRate(t);
            // A par swap satisfies S * (annuity + P * tau) = 1 - P, solved here for P. With S =
            // 0.03 and tau = 0.25 the first quarter gives 1 / 1.0075 = 0.99256 and an annuity of
            // 0.24814; the second gives (1 - 0.00744) / 1.0075 = 0.98517.
            const DiscountFactor P = (1.0 - S * annuity) / (1.0 + tau * S);
            QL_REQUIRE(P > 0.0, "discount factor at node " << j << " (" << io::iso_date(d)
                                                           << ") is not positive: " << P);
            // The annuity must grow only after P is solved, since the next quarter needs the sum
            // over all earlier ones.
            annuity += P * tau;
            previous = t;
            periods.push_back(tenor);
            dates.push_back(d);
            zeroRates.push_back(-std::log(P) / t);
        }
        return boost::make_shared<BootstrapYieldCurveCCPExt>(
            settlement, periods, dates, zeroRates, std::vector<MarketCurveRate::Type>(),
            interpolator1DType, extrapolator1DType, familyname);
    }

}
