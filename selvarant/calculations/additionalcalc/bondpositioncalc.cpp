/*
 * Prices a fixed-rate bond at each node of a path as if newly issued there, with the same coupons
 * and maturity ahead of it. The constructor checks the terms and fixes the number of coupons.
 * calculate_path then turns the curve into one zero rate per coupon and reprices with those rates
 * moved by the source's change since the first node. The curve itself is read only at the start of
 * a path, not at each node.
 */
#include <selvarant/calculations/additionalcalc/bondpositioncalc.hpp>
#include <selvarant/calculations/additionalcalc/wrappercalcs.hpp>
#include <selvarant/termstructures/curverange.hpp>
#include <selvarant/utilities/dataparsersext.hpp>
#include <selvarant/utilities/finiteness.hpp>
#include <boost/algorithm/string/case_conv.hpp>
#include <cmath>

namespace QuantLib {

    namespace {
        // every node of every scenario sums the coupons: daily ones over 270 years fit
        const Size maxPayments = 100000;
    }

    FixedRateCMBondPositionCalc::FixedRateCMBondPositionCalc(
        std::string name, const boost::shared_ptr<ProcessValue>& source, Real notional, Real fixedRate,
        const Period& couponTenor, const Period& maturity,
        const boost::shared_ptr<YieldTermStructure>& discountCurve)
    : PositionCalc(std::move(name), {non_empty(source)}), notional_(requireFinite(notional, "notional")),
      fixedRate_(requireFinite(fixedRate, "fixedRate")),
      couponTime_(PeriodParserExt::parse_yearfrac(couponTenor)), couponTenor_(couponTenor),
      maturityTenor_(maturity), maturityTime_(PeriodParserExt::parse_yearfrac(maturity)), payments_(0),
      curve_(discountCurve) {
        // The parameter was moved into the base class, so the text has to come from the member.
        const std::string what = this->name + " (bond position): ";
        QL_REQUIRE(couponTime_ > 0.0, what << "couponTenor " << couponTenor << " is not positive");
        QL_REQUIRE(maturityTime_ > 0.0, what << "maturity " << maturity << " is not positive");
        const Real periods = maturityTime_ / couponTime_;
        // Tested on the Real before the conversion below, because a quotient too large for Size
        // could not be converted. Anything under 100,001 truncates to at most 100,000.
        QL_REQUIRE(periods < maxPayments + 1.0, what << "couponTenor " << couponTenor << " to maturity " << maturity
                                                     << " makes " << periods << " coupons, at most " << maxPayments
                                                     << " are paid");
        // Truncation counts whole coupon periods only: 5 years of half-year coupons give 10, and a
        // quotient of 0.5 gives 0, which the next check rejects.
        payments_ = Size(periods);
        QL_REQUIRE(payments_ >= 1, what << "maturity " << maturity << " is shorter than couponTenor " << couponTenor
                                        << ": the bond pays no coupon");
        // calculate_path dereferences the curve without testing it, so a null must be stopped
        // here.
        QL_REQUIRE(curve_, what << "discountCurve is required");
        zeros_.resize(payments_);
    }

    ProcessValue::Curves FixedRateCMBondPositionCalc::curves() const {
        Curves read = PositionCalc::curves();
        read.push_back({name + "'s discount curve", curve_, false});
        return read;
    }

    void FixedRateCMBondPositionCalc::calculate_path(const std::vector<const Array*>& sources,
                                                     const TimeGridExt&, Array& out) const {
        // The cheap test comes first so that the message strings are built only on failure, not on
        // every path.
        if (!curveReaches(*curve_, maturityTime_))
            requireCurveReaches(name, name + "'s discount curve", *curve_, maturityTime_,
                                "its maturity, " + yearsText(maturityTime_));
        for (Size j = 0; j < payments_; ++j) {
            const Time t = Real(j + 1) * couponTime_;
            const DiscountFactor d = curve_->discount(t);
            if (!positiveDiscount(d))
                requirePositiveDiscount(name, name + "'s discount curve", d, yearsText(t));
            // Continuously compounded zero rate: a discount of 0.97 at one year gives about
            // 0.0305. The logarithm needs the positive discount checked above.
            zeros_[j] = std::log(1.0 / d) / t;
        }
        const Array& p = *sources[0];
        const Real coupon = notional_ * fixedRate_ * couponTime_;
        for (Size k = 0; k < out.size(); ++k) {
            // Zero at the first node, so out[0] is the price on the unmoved curve. A source going
            // from 0.03 to 0.04 raises every zero rate by 0.01.
            const Real shift = p[k] - p[0];
            Real value = 0.0;
            // Stops one coupon short, because the last one is paid together with the notional and
            // added after the loop.
            for (Size j = 0; j + 1 < payments_; ++j)
                value += coupon * std::exp(-Real(j + 1) * couponTime_ * (shift + zeros_[j]));
            out[k] = value + (notional_ + coupon) * std::exp(-maturityTime_ * (shift + zeros_[payments_ - 1]));
        }
    }

    // output_calc branches on the numbers returned here, so the two must change together.
    int FixedRateCMBondPositionCalc::get_output_map(std::string output) {
        const std::string key = boost::algorithm::to_upper_copy(output);
        if (key == "DURATION")
            return 1;
        if (key == "CONVEXITY")
            return 2;
        QL_FAIL("unknown output : " << output << "\n" << "available - duration, convexity");
    }

    void FixedRateCMBondPositionCalc::output_calc(int output, const Array& source,
                                                  const TimeGridExt& grid, Array& out) {
        if (output == 1)
            calc_duration(source, grid, out);
        else if (output == 2)
            calc_convexity(source, grid, out);
    }

}
