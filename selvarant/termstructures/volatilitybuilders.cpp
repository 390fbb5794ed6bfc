/*
 * Builds QuantLib's Black volatility structures: a constant, a curve over dates and a surface over
 * dates and strikes. The overloads form a chain, each turning one kind of input into the next:
 * tenor texts into periods, a family name into its calendar, day counter and convention, and
 * tenors into dates counted from the reference date. The last overload of each chain constructs
 * the QuantLib object, whose constructor checks the sizes and the order of the data. The reference
 * date is fixed at the call, so the structures do not move with the evaluation date.
 */
#include <selvarant/termstructures/volatilitybuilders.hpp>
#include <selvarant/marketconvension.hpp>
#include <selvarant/utilities/dataparsersext.hpp>
#include <ql/termstructures/volatility/equityfx/blackconstantvol.hpp>
#include <ql/termstructures/volatility/equityfx/blackvariancesurface.hpp>
#include <boost/make_shared.hpp>
#include <sstream>

namespace QuantLib {

    namespace {

        // Returns one date per tenor in the order given, so that volatilities still match by
        // position. Nothing is sorted and duplicates are kept.
        std::vector<Date> datesFrom(const Date& referenceDate, const std::vector<Period>& tenors,
                                    const Calendar& calendar, BusinessDayConvention convention) {
            std::vector<Date> dates;
            for (const auto& tenor : tenors)
                dates.push_back(calendar.advance(referenceDate, tenor, convention, false));
            return dates;
        }

        // Keeps the order and number of the texts, on which the match with the volatilities
        // depends.
        std::vector<Period> parsed(const std::vector<std::string>& tenors) {
            std::vector<Period> periods;
            for (const auto& tenor : tenors)
                periods.push_back(PeriodParserExt::parse(tenor));
            return periods;
        }

        // an unknown choice fails in its printing
        void checkKnown(Interpolator1D::Type interpolator) {
            std::ostringstream out;
            // The text is thrown away; what counts is that the operator throws for a number
            // outside the enumerators, so 16 passes and 17 fails.
            out << interpolator;
        }

    }

    boost::shared_ptr<BlackVolTermStructure>
    MakeBlackConstantVol(const Date& referenceDate, Volatility volatility,
                         const std::string& familyName) {
        const DayCounter dayCounter = marketConvension::get_daycounter(familyName);
        // The Calendar and DayCounter arguments select the overload below, which does the
        // construction.
        return MakeBlackConstantVol(referenceDate, volatility,
                                    marketConvension::get_calendar(familyName), dayCounter);
    }

    boost::shared_ptr<BlackVolTermStructure>
    MakeBlackConstantVol(const Date& referenceDate, Volatility volatility, Calendar calendar,
                         DayCounter dayCounter) {
        return boost::make_shared<BlackConstantVol>(referenceDate, calendar, volatility,
                                                    dayCounter);
    }

    boost::shared_ptr<BlackVarianceCurve>
    MakeBlackVarianceCurve(const Date& referenceDate, const std::vector<Period>& tenors,
                           const std::vector<Volatility>& volatilities,
                           Interpolator1D::Type interpolator, Calendar calendar,
                           DayCounter dayCounter, BusinessDayConvention convention,
                           bool forceMonotoneVariance) {
        // The calendar and convention serve only to place the dates; the curve itself receives the
        // dates and the day counter.
        return MakeBlackVarianceCurve(referenceDate,
                                      datesFrom(referenceDate, tenors, calendar, convention),
                                      volatilities, interpolator, dayCounter,
                                      forceMonotoneVariance);
    }

    boost::shared_ptr<BlackVarianceCurve>
    MakeBlackVarianceCurve(const Date& referenceDate, const std::vector<Date>& dates,
                           const std::vector<Volatility>& volatilities,
                           Interpolator1D::Type interpolator, DayCounter dayCounter,
                           bool forceMonotoneVariance) {
        // QuantLib requires as many volatilities as dates, a first date after the reference date
        // and strictly increasing times, so two tenors rolled onto the same day fail. With
        // forceMonotoneVariance, total variance may not fall either: 0.30 at 1 year gives 0.09 and
        // 0.20 at 2 years gives 0.08, which is refused.
        auto curve = boost::make_shared<BlackVarianceCurve>(referenceDate, dates, volatilities,
                                                            dayCounter, forceMonotoneVariance);
        // Coming after the construction, this check is reached only with valid dates and
        // volatilities, so their errors are reported first. An unknown interpolator still means
        // that no curve is returned.
        checkKnown(interpolator);
        return curve;
    }

    boost::shared_ptr<BlackVarianceCurve>
    MakeBlackVarianceCurve(const Date& referenceDate, const std::vector<Period>& tenors,
                           const std::vector<Volatility>& volatilities,
                           Interpolator1D::Type interpolator, const std::string& familyName,
                           bool forceMonotoneVariance) {
        const DayCounter dayCounter = marketConvension::get_daycounter(familyName);
        const Calendar calendar = marketConvension::get_calendar(familyName);
        // The convention comes from the same family as the calendar, so the dates roll by one
        // market's rules.
        const BusinessDayConvention convention =
            marketConvension::get_businessDayConvention(familyName);
        return MakeBlackVarianceCurve(referenceDate, tenors, volatilities, interpolator,
                                      calendar, dayCounter, convention, forceMonotoneVariance);
    }

    boost::shared_ptr<BlackVarianceCurve>
    MakeBlackVarianceCurve(const Date& referenceDate, const std::vector<std::string>& tenors,
                           const std::vector<Volatility>& volatilities,
                           Interpolator1D::Type interpolator, const std::string& familyName,
                           bool forceMonotoneVariance) {
        // Parsing comes before the family lookups, so a tenor that fails to parse is reported
        // ahead of a family name that fails.
        return MakeBlackVarianceCurve(referenceDate, parsed(tenors), volatilities, interpolator,
                                      familyName, forceMonotoneVariance);
    }

    boost::shared_ptr<BlackVolTermStructure>
    MakeBlackVarianceSurface(const Date& referenceDate, const std::vector<Period>& tenors,
                             const std::vector<Real>& strikes, const Matrix& blackVolMatrix,
                             Calendar calendar, DayCounter dayCounter,
                             BusinessDayConvention convention) {
        // QuantLib takes strikes as the matrix's rows and dates as its columns: 3 strikes and 5
        // tenors need a 3 by 5 matrix. A transposed one fails the size check unless the two counts
        // are equal.
        return boost::make_shared<BlackVarianceSurface>(
            referenceDate, calendar, datesFrom(referenceDate, tenors, calendar, convention),
            strikes, blackVolMatrix, dayCounter);
    }

    boost::shared_ptr<BlackVolTermStructure>
    MakeBlackVarianceSurface(const Date& referenceDate, const std::vector<Date>& dates,
                             const std::vector<Real>& strikes, const Matrix& blackVolMatrix,
                             DayCounter dayCounter) {
        // The dates are used as given, without any rolling, so the surface gets an empty Calendar.
        // The matrix keeps the same layout, a row for each strike and a column for each date.
        return boost::make_shared<BlackVarianceSurface>(referenceDate, Calendar(), dates, strikes,
                                                        blackVolMatrix, dayCounter);
    }

    boost::shared_ptr<BlackVolTermStructure>
    MakeBlackVarianceSurface(const Date& referenceDate, const std::vector<Period>& tenors,
                             const std::vector<Real>& strikes, const Matrix& blackVolMatrix,
                             const std::string& familyName) {
        const DayCounter dayCounter = marketConvension::get_daycounter(familyName);
        const Calendar calendar = marketConvension::get_calendar(familyName);
        const BusinessDayConvention convention =
            marketConvension::get_businessDayConvention(familyName);
        // Passing the calendar, day counter and convention selects the overload that turns the
        // tenors into dates; strikes and matrix go through unchanged.
        return MakeBlackVarianceSurface(referenceDate, tenors, strikes, blackVolMatrix, calendar,
                                        dayCounter, convention);
    }

    boost::shared_ptr<BlackVolTermStructure>
    MakeBlackVarianceSurface(const Date& referenceDate, const std::vector<std::string>& tenors,
                             const std::vector<Real>& strikes, const Matrix& blackVolMatrix,
                             const std::string& familyName) {
        // The parsed periods select the overload above. The matrix columns must follow the order
        // of the tenor texts, as no step reorders them.
        return MakeBlackVarianceSurface(referenceDate, parsed(tenors), strikes, blackVolMatrix,
                                        familyName);
    }

}
