/*
 * Prices a coupon by writing the payoff and the scenario items into slots that a compiled text
 * reads, then evaluating that text. setLocation must come first: it binds the payoff, compiles
 * where needed and settles whether the fixing is read from history or from the path.
 * calculate_path then fills payoffValue_ and the item slots and calls value, per path for a live
 * fixing and once per binding for a past one.
 */
#include <selvarant/instruments/items/mathexpressioncouponmc.hpp>
#include <selvarant/instruments/items/locationhelper.hpp>
#include <boost/algorithm/string/case_conv.hpp>
#include <set>
#include <sstream>

namespace QuantLib {

    MathExpressionCouponMC::MathExpressionCouponMC(const Date& paymentDate,
                                                   Real nominal,
                                                   const Date& fixingDate,
                                                   const boost::shared_ptr<PayoffMC>& payoffMC,
                                                   const Date& accrualStartDate,
                                                   const Date& accrualEndDate,
                                                   std::string expression,
                                                   Calendar calendar,
                                                   const DayCounter& dayCounter)
    : PayoffFixingCouponMC("math-expression coupon", paymentDate, nominal, fixingDate, payoffMC, accrualStartDate,
                           accrualEndDate, std::move(calendar), dayCounter),
      expression_(std::move(expression)), accrualPeriod_(accrualPeriod()) {}

    void MathExpressionCouponMC::setLocation(const LocationHelper& location) const {
        bindPayoff(location);
        // The compile step may be skipped when the file has the same items as before, so work that
        // depends on the particular location, such as publishOn, stays outside it.
        binding_.bind(location, [this, &location] { compile(location); });
        items_.publishOn(location);
        // on the evaluation date the text's items are history only where the history holds them all, as the payoff
        if (fixing_.past() && !readFromHistory(fixingDate_, [this] { return items_.inHistory(fixingDate_); }))
            fixing_.bind(fixingDate_, location.grid(), false, *this);
        // The kept amount belongs to the earlier binding; clearing the flag makes the next path
        // evaluate the history again.
        pastKnown_ = false;
        markBound();
    }

    void MathExpressionCouponMC::compile(const LocationHelper& location) const {
        ExpressionSymbolTable symbols;
        compiled_ = CompiledExpression();
        std::map<std::string, Size> vectors;
        dictionary_vectors(location.global_dictionary->data(), vectors);
        const std::vector<std::string> names = expressionNames(expression_, vectors).names;
        // the items the text names, in any case, and no other: fixed before the evaluation date, the coupon reads
        // each one's history
        std::set<std::string> named;
        // Item keys in location_map are lower-case, so a text naming EQ has to be matched as eq.
        for (const std::string& name : names)
            named.insert(boost::algorithm::to_lower_copy(name));
        items_.bind(location, symbols, [&named](const std::string& item) { return named.count(item) != 0; });
        // a scenario item of the same name keeps its place
        symbols.addConstant("notional_", notional_);
        symbols.addConstant("accrual_period_", accrualPeriod_);
        // Registered as a variable, not a constant like the two above, because calculate_path
        // rewrites payoffValue_ before each evaluation.
        symbols.addVariable("payoff_", payoffValue_);
        location.global_dictionary->regist_variables_to(symbols, names);
        globals_ = location.global_dictionary;
        // Remembered so that value can tell when the dictionary's stores have been laid out anew
        // since this compile.
        layout_ = globals_->layout();

        std::string error;
        QL_REQUIRE(compiled_.compile(expression_, symbols, error),
                   "Coupon(" << io::iso_date(paymentDate_) << ") : " << expression_ << " -> " << error
                                             << items_read_as_words(expression_, location));
    }

    Real MathExpressionCouponMC::calculate_path(const ScenarioPath& path) const {
        requireBound();
        if (fixing_.past()) {
            if (!pastKnown_) {
                payoffValue_ = fixing_(*payoff_, path);
                try {
                    items_.refresh(fixingDate_);
                } catch (const Error& e) {
                    failHistoryRead(*this, e);
                }
                pastAmount_ = value();
                // Set after value has succeeded, so a throw on the way leaves the flag false and
                // the next call tries again instead of returning a stale amount.
                pastKnown_ = true;
            }
            return stored(pastAmount_);
        }
        // Checked before the slots are refreshed, which would otherwise look for item columns the
        // path does not have.
        QL_REQUIRE(items_.fits(path.asset_num),
                   "the coupon is bound to a file of more items than the path's " << path.asset_num);
        payoffValue_ = fixing_(*payoff_, path);
        items_.refresh(path);
        return stored(value());
    }

    Real MathExpressionCouponMC::value() const {
        // The layouts are compared here first so that the message is put together only on a
        // mismatch, not on each path.
        if (globals_->layout() != layout_) {
            std::ostringstream coupon;
            coupon << "the coupon paying on " << io::iso_date(paymentDate_) << ", " << expression_ << ",";
            globals_->requireLayout(layout_, coupon.str());
        }
        return compiled_.value();
    }

}
