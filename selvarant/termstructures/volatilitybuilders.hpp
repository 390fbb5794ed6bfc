/*
 Builders of QuantLib's Black volatility structures from quotes, with the
 conventions given or taken from a market family. The variance curve keeps
 QuantLib's default interpolation; the interpolation choice is only checked.
*/

#ifndef selvarant_volatilitybuilders_hpp
#define selvarant_volatilitybuilders_hpp

#include <selvarant/termstructures/interpolator1d.hpp>
#include <ql/math/matrix.hpp>
#include <ql/termstructures/volatility/equityfx/blackvariancecurve.hpp>
#include <ql/termstructures/volatility/equityfx/blackvoltermstructure.hpp>
#include <ql/time/period.hpp>
#include <boost/shared_ptr.hpp>
#include <string>
#include <vector>

namespace QuantLib {

    // Takes the calendar and day count from the market family named. In QuantLib a volatility is
    // an annual decimal, 0.2 for 20%, and the Black variance is its square times the year
    // fraction: 0.2 gives 0.08 after two years.
    boost::shared_ptr<BlackVolTermStructure>
    MakeBlackConstantVol(const Date& referenceDate, Volatility volatility,
                         const std::string& familyName);
    // The day counter matters even for a constant volatility, since it turns dates into the times
    // that scale the variance.
    boost::shared_ptr<BlackVolTermStructure>
    MakeBlackConstantVol(const Date& referenceDate, Volatility volatility, Calendar calendar,
                         DayCounter dayCounter);

    // Needs one volatility per tenor, in order of maturity. Where QuantLib's curve is told to
    // force monotone variance it refuses a falling total variance: 0.20 at one year is 0.04 and
    // 0.14 at two years is 0.0392, so that pair is rejected when forceMonotoneVariance is true.
    boost::shared_ptr<BlackVarianceCurve>
    MakeBlackVarianceCurve(const Date& referenceDate, const std::vector<Period>& tenors,
                           const std::vector<Volatility>& volatilities,
                           Interpolator1D::Type interpolator, Calendar calendar,
                           DayCounter dayCounter, BusinessDayConvention convention,
                           bool forceMonotoneVariance);
    // The dates are given outright, so there are no tenors to roll and neither a calendar nor a
    // business day convention is asked for. QuantLib's curve wants them strictly increasing and
    // after referenceDate.
    boost::shared_ptr<BlackVarianceCurve>
    MakeBlackVarianceCurve(const Date& referenceDate, const std::vector<Date>& dates,
                           const std::vector<Volatility>& volatilities,
                           Interpolator1D::Type interpolator, DayCounter dayCounter,
                           bool forceMonotoneVariance);
    // The family stands in for the calendar, day counter and convention that the first overload
    // takes one by one.
    boost::shared_ptr<BlackVarianceCurve>
    MakeBlackVarianceCurve(const Date& referenceDate, const std::vector<Period>& tenors,
                           const std::vector<Volatility>& volatilities,
                           Interpolator1D::Type interpolator, const std::string& familyName,
                           bool forceMonotoneVariance);
    // Same as the overload above, with the tenors written as text.
    boost::shared_ptr<BlackVarianceCurve>
    MakeBlackVarianceCurve(const Date& referenceDate, const std::vector<std::string>& tenors,
                           const std::vector<Volatility>& volatilities,
                           Interpolator1D::Type interpolator, const std::string& familyName,
                           bool forceMonotoneVariance);

    //! \p blackVolMatrix has one row per strike and one column per date
    boost::shared_ptr<BlackVolTermStructure>
    MakeBlackVarianceSurface(const Date& referenceDate, const std::vector<Period>& tenors,
                             const std::vector<Real>& strikes, const Matrix& blackVolMatrix,
                             Calendar calendar, DayCounter dayCounter,
                             BusinessDayConvention convention);
    //! the surface has no calendar
    boost::shared_ptr<BlackVolTermStructure>
    MakeBlackVarianceSurface(const Date& referenceDate, const std::vector<Date>& dates,
                             const std::vector<Real>& strikes, const Matrix& blackVolMatrix,
                             DayCounter dayCounter);
    // The matrix layout is that of the other surfaces: five strikes and three tenors need a 5 by 3
    // matrix.
    boost::shared_ptr<BlackVolTermStructure>
    MakeBlackVarianceSurface(const Date& referenceDate, const std::vector<Period>& tenors,
                             const std::vector<Real>& strikes, const Matrix& blackVolMatrix,
                             const std::string& familyName);
    // Tenors as text with family conventions; their order must match the matrix columns.
    boost::shared_ptr<BlackVolTermStructure>
    MakeBlackVarianceSurface(const Date& referenceDate, const std::vector<std::string>& tenors,
                             const std::vector<Real>& strikes, const Matrix& blackVolMatrix,
                             const std::string& familyName);

}

#endif
