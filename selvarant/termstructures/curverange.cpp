/*
 * Tests whether a curve can be read at a time and whether its discount factor there is usable, and
 * words the refusals. The tests are separate from the failing functions, so a caller can test
 * cheaply and build the message's text only when needed.
 */
#include <selvarant/termstructures/curverange.hpp>
#include <ql/errors.hpp>
#include <ql/math/comparison.hpp>
#include <ql/termstructures/yieldtermstructure.hpp>
#include <ql/utilities/dataformatters.hpp>
#include <sstream>

namespace QuantLib {

    std::string yearsText(Time t) {
        // The stream's default precision gives six significant digits: 12.345678 becomes "12.3457
        // years".
        std::ostringstream text;
        text << t << " years";
        return text.str();
    }

    // The end itself is included, with a tolerance for rounding: against a maximum time of 20, 20
    // + 1e-14 passes and 20.01 fails.
    bool curveReaches(const TermStructure& curve, Time t) {
        // TermStructure::checkRange's
        return curve.allowsExtrapolation() || t <= curve.maxTime() || close_enough(t, curve.maxTime());
    }

    void requireCurveReaches(const std::string& reader, const std::string& curveName, const TermStructure& curve,
                             Time t, const std::string& to, const Date& dated) {
        if (curveReaches(curve, t))
            return;
        // A null Date sorts before real dates, so it is excluded first. A point dated on the
        // curve's last date but at time 20.01, against a maximum time of 20, gets the day counter
        // explanation.
        const bool byDayCounter = dated != Date() && dated <= curve.maxDate();
        QL_FAIL(reader << " reads " << curveName << " to " << to << ", past the curve's last date "
                       << io::iso_date(curve.maxDate()) << " (" << yearsText(curve.maxTime())
                       << "), and the curve does not allow extrapolation"
                       << (byDayCounter ? " (a curve is read by the grid's times, which its own day counter puts "
                                          "past its end)"
                                        : "")
                       << ": end the grid or the read by its last date, or enable its extrapolation");
    }

    void requirePositiveDiscount(const std::string& reader, const std::string& curveName, DiscountFactor d,
                                 const std::string& at) {
        QL_REQUIRE(positiveDiscount(d), reader << " reads " << curveName << " whose discount factor at " << at
                                               << " is " << d << ": a discount factor must be positive and finite");
    }

    void requirePositiveDiscount(const std::string& reader, const std::string& curveName,
                                 const YieldTermStructure& curve, Time t, const std::string& at) {
        // The read itself can fail first, with QuantLib's own message, if t is out of range.
        requirePositiveDiscount(reader, curveName, curve.discount(t), at);
    }

}
