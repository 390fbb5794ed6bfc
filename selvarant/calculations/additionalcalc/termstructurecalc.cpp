/*
 * Fills a path from a yield curve alone, reading the curve at the time of each node.
 * pre_calculation() does the work for both the stored path and the analytic one, and
 * test_calc_arr() returns a cut of the stored path. The kind is read from the text on each
 * calculation, so an unknown one is refused there and not at construction.
 */
#include <selvarant/calculations/additionalcalc/termstructurecalc.hpp>
#include <selvarant/termstructures/curverange.hpp>
#include <selvarant/utilities/dataparsersext.hpp>
#include <boost/algorithm/string/case_conv.hpp>

namespace QuantLib {

    // Zero and forward rates can be negative, so just the discount factor is vouched for as above
    // zero.
    bool YieldCurveValueCalc::positive_values() const {
        return boost::algorithm::to_upper_copy(output_type_) == "DISCOUNT";
    }

    YieldCurveValueCalc::YieldCurveValueCalc(std::string name,
                                             const boost::shared_ptr<YieldTermStructure>& curve,
                                             std::string output_type, Compounding compounding)
    : WrapperCalc(std::move(name)), curve_(curve), output_type_(std::move(output_type)),
      compounding_(compounding) {
        // The parameter has been moved from by now; this->name is the member that holds the text.
        QL_REQUIRE(curve_, this->name << " (yieldcurve): ts is required, none was given");
    }

    void YieldCurveValueCalc::pre_calculation(const TimeGridExt& grid, Array& out) const {
        const std::string kind = boost::algorithm::to_upper_copy(output_type_);
        if (kind == "SPOT") {
            for (Size i = 0; i < out.size(); ++i)
                out[i] = curve_->zeroRate(grid[i], compounding_, Annual).rate();
        } else if (kind.size() >= 7 && kind.find("FORWARD") != std::string::npos) {
            // The tenor is the text after the first underscore: FORWARD_3M gives 3M.
            const std::string::size_type underscore = kind.find('_');
            const Time tau = PeriodParserExt::parse_yearfrac(
                underscore == std::string::npos ? std::string() : kind.substr(underscore + 1));
            // the grid's nodes are checked with the curves; a forward reads a tenor past each
            if (!grid.empty())
                requireCurveReaches(name, name + "'s curve", *curve_, grid.back() + tau,
                                    yearsText(grid.back() + tau) + ", the grid's last node and the forward's tenor");
            for (Size i = 0; i < out.size(); ++i) {
                // A forward rate comes from the ratio of two discount factors, so the far one is
                // checked before the curve divides by it.
                const DiscountFactor d = curve_->discount(grid[i] + tau);
                if (!positiveDiscount(d))
                    requirePositiveDiscount(name, name + "'s curve", d, yearsText(grid[i] + tau));
                out[i] = curve_->forwardRate(grid[i], grid[i] + tau, compounding_, Annual).rate();
            }
        } else if (kind == "DISCOUNT") {
            for (Size i = 0; i < out.size(); ++i)
                out[i] = curve_->discount(grid[i]);
        } else {
            QL_FAIL("unknown return type : " << output_type_ << "\n"
                                             << "available - spot, forward_(1Y, 3M, ... , ex - forward_3m), discount");
        }
    }

    Array YieldCurveValueCalc::analytic_path(const TimeGridExt& grid) const {
        Array out(grid.size(), 0.0);
        pre_calculation(grid, out);
        return out;
    }

    // The base call comes first, as pre_calculation() fills path_arr at its present size and does
    // not resize it.
    void YieldCurveValueCalc::set_array(const TimeGridExt& grid) {
        ProcessValue::set_array(grid);
        pre_calculation(grid, path_arr);
    }

    // The given path lends its length and not its values: with 5 nodes and a path of 3, the first
    // 3 curve values come back. The call also replaces the stored path.
    Array YieldCurveValueCalc::test_calc_arr(const std::vector<Array>& paths, const TimeGridExt& grid) {
        requireGivenPaths(paths, 1);
        set_array(grid);
        return Array(path_arr.begin(), path_arr.begin() + std::min(grid.size(), paths[0].size()));
    }

}
