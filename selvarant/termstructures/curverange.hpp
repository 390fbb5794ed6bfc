/*
 The range a term structure is read in. A curve is read up to its last
 date unless it allows extrapolation, as QuantLib's own reads check it; a
 discount factor that is not positive and finite is refused wherever it is
 read. Both refusals name the reader, the curve and the dates, so that a
 user meets them where the reader first meets the curve (a grid, a call)
 rather than as QuantLib's bare "time (21) is past max curve time (20)".
*/

#ifndef selvarant_curverange_hpp
#define selvarant_curverange_hpp

#include <ql/termstructure.hpp>
#include <cmath>
#include <string>

namespace QuantLib {

    class YieldTermStructure;

    //! whether the curve reads t: t is not past its last date, or it allows extrapolation (QuantLib's test)
    bool curveReaches(const TermStructure& curve, Time t);

    /*! fails unless curveReaches(curve, t). `reader` names who reads it
        ("HW", "HW's model_discount(8)"), `curveName` the curve and `to`
        the point it is read to ("the grid's last date 2076-01-15 (50 years)");
        `dated`, where given, is that point's date: one not after the
        curve's last date is past it on the curve's own day counter alone,
        which the refusal says. */
    void requireCurveReaches(const std::string& reader, const std::string& curveName, const TermStructure& curve,
                             Time t, const std::string& to, const Date& dated = Date());

    //! fails where the discount factor d at the point `at` is not positive and finite
    void requirePositiveDiscount(const std::string& reader, const std::string& curveName, DiscountFactor d,
                                 const std::string& at);
    //! the same of the curve's discount factor at t
    void requirePositiveDiscount(const std::string& reader, const std::string& curveName,
                                 const YieldTermStructure& curve, Time t, const std::string& at);

    inline bool positiveDiscount(DiscountFactor d) { return std::isfinite(d) && d > 0.0; }

    //! "8 years", "5.0001 years": a time as a refusal names it, to six digits as QuantLib's own
    std::string yearsText(Time t);

}

#endif
