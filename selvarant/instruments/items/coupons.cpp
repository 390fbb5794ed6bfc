/*
 * Carries the shared machinery of coupons priced over simulated paths: date checks at
 * construction, binding to a scenario grid, gathering of per-path results and their lookup by
 * name. A binding goes through placeOn and ends with markBound, after which paths can be
 * evaluated. Each path's amount and discount factor are then accumulated, and calculate_results
 * turns them into the averages that amount, pv and discount report. These results are mutable
 * state changed through const methods, so one coupon object holds one run at a time.
 */
#include <selvarant/instruments/items/coupons.hpp>
#include <selvarant/instruments/items/locationhelper.hpp>
#include <selvarant/indexes/indexmc.hpp>
#include <selvarant/utilities/finiteness.hpp>
#include <ql/errors.hpp>
#include <ql/time/daycounters/actualactual.hpp>
#include <ql/utilities/dataformatters.hpp>
#include <ql/utilities/null.hpp>
#include <cmath>
#include <numeric>
#include <sstream>

namespace QuantLib {

    LinearInterpolationHelper fixingOn(const Date& date, const TimeGridExt& grid) {
        return LinearInterpolationHelper(date, grid, ActualActual(ActualActual::ISDA));
    }

    // Throws a new error that puts the coupon's description before the original message;
    // FixingRead calls it from its catch block, before the value is marked as known.
    void failHistoryRead(const CouponMC& coupon, const Error& refusal) {
        QL_FAIL(coupon.description() << ", read from the history: " << refusal.what());
    }

    namespace couponchecks {

        // Zero passes, and NaN is refused along with negative numbers because it fails the
        // comparison.
        void nominal(Real nominal) {
            QL_REQUIRE(nominal >= 0.0, "negative notional is not allowed - " << nominal);
        }

    }

    namespace {
        //! the column a payoff is, as an index; empty for one that computes on what it reads
        std::string columnOf(const PayoffMC& payoff) {
            // The two casts cover an index used directly as a payoff and a payoff that wraps one;
            // anything else yields the empty name, which requireRate takes as nothing to check.
            if (const auto* index = dynamic_cast<const IndexMC*>(&payoff))
                return index->name();
            if (const auto* index = dynamic_cast<const IndexPayoffMC*>(&payoff))
                return index->indexMC->name();
            return {};
        }
    }

    DateMCHelper::DateMCHelper(const Date& date, const TimeGridExt& grid)
    : date(date), time(fixingOn(date, grid).time) {}

    CouponMC::CouponMC(const char* kind,
                       const Date& paymentDate,
                       Real nominal,
                       const Date& accrualStartDate,
                       const Date& accrualEndDate,
                       const DayCounter& dayCounter,
                       const boost::optional<Date>& fixingDate,
                       const std::vector<boost::shared_ptr<CouponMC> >& held)
    : paymentDate_(paymentDate), notional_(requireFinite(nominal, "nominal")), accrualStartDate_(accrualStartDate),
      accrualEndDate_(accrualEndDate), dayCounter_(dayCounter),
      fixingDate_(fixingDate.value_or(accrualEndDate)), kind_(kind), ownFixing_(bool(fixingDate)) {
        // The held coupons come in as an argument because a virtual call to child_coupons here
        // would reach only the base version, which returns an empty list. The check runs in the
        // body, once the kind and payment date used by its messages are set.
        requireDatesInOrder(held);
    }

    void CouponMC::requireDatesInOrder(const std::vector<boost::shared_ptr<CouponMC> >& held) const {
        // only a value used before it is known is refused: an accrual end after the payment (a month-end schedule
        // paid on an adjusted date, interest paid in advance) is a convention
        for (const auto& c : held) {
            const Date fixed = c->lastFixingDate();
            QL_REQUIRE(fixed <= paymentDate_, description() << " is paid before what it holds is fixed: "
                                                            << c->description() << " is fixed on "
                                                            << io::iso_date(fixed));
        }
        QL_REQUIRE(accrualStartDate_ <= accrualEndDate_,
                   description() << " starts accruing on " << io::iso_date(accrualStartDate_)
                                 << ", after its accrual end " << io::iso_date(accrualEndDate_));
        // A fixing date defaulted from the accrual end is exempt, since that end may legitimately
        // fall after the payment.
        if (ownFixing_)
            QL_REQUIRE(fixingDate_ <= paymentDate_, description() << " is fixed on " << io::iso_date(fixingDate_)
                                                                  << ", after it is paid");
    }

    Date CouponMC::lastFixingDate() const {
        // The minimum date is the neutral start for the maximum: a coupon with no fixing of its
        // own and no children returns it, and so passes any holder's payment date check. Children
        // are searched recursively through their own overrides.
        Date last = ownFixing_ ? fixingDate_ : Date::minDate();
        for (const auto& c : child_coupons())
            last = std::max(last, c->lastFixingDate());
        return last;
    }

    Time CouponMC::fraction_from_evaluationDate() const {
        return ActualActual(ActualActual::ISDA).yearFraction(payoffEvaluationDate(), paymentDate_);
    }

    Real CouponMC::get_result_value(const ResultRequest& request) const {
        const std::string& name = request.name;
        if (name == "calculated_value") {
            // a holder's amount is checked where it is valued; what it holds is read here
            if (!std::isfinite(calculated_value_))
                failNonFiniteResult("the amount of " + description(), calculated_value_, "in its last evaluation");
            return calculated_value_;
        }
        if (name == "amount")
            return amount_;
        // Both spellings are answered, though resultNames lists only npv; an unknown name gives
        // the null value rather than an error.
        if (name == "pv" || name == "npv")
            return pv_;
        if (name == "discount")
            return discount();
        return Null<Real>();
    }

    std::vector<Real> CouponMC::get_result_arr(const ResultRequest&) const { return {}; }

    std::vector<std::string> CouponMC::resultNames() const {
        return {"calculated_value", "amount", "npv", "discount"};
    }

    std::string CouponMC::description() const {
        std::ostringstream out;
        out << "the " << kind_ << " paying on " << io::iso_date(paymentDate_);
        return out.str();
    }

    // The check comes after the multiplication, so it catches a non-finite rate as well as an
    // overflowing product.
    Real CouponMC::accruedAmount() const {
        const Real amount = notional_ * accruedRate();
        if (!std::isfinite(amount))
            failNonFiniteResult("the accrued amount of " + description(), amount,
                                readOn(payoffEvaluationDate()) + " (the evaluation date)");
        return amount;
    }

    void CouponMC::failRateNotKnown(const Date& e) const {
        QL_FAIL("the accrued amount of " << description() << " is not known on the evaluation date "
                                         << io::iso_date(e) << ": its rate is fixed on " << io::iso_date(fixingDate_)
                                         << (fixingDate_ == e ? ", a day the history holds no fixing for"
                                                              : ", after it"));
    }

    std::vector<boost::shared_ptr<CouponMC> > CouponMC::child_coupons() const { return {}; }

    Time CouponMC::accrualPeriod() const {
        return dayCounter_.yearFraction(accrualStartDate_, accrualEndDate_);
    }

    BigInteger CouponMC::accrualDays() const {
        return dayCounter_.dayCount(accrualStartDate_, accrualEndDate_);
    }

    // Measured with the coupon's own day counter, unlike fraction_from_evaluationDate, which uses
    // Actual/Actual (ISDA).
    Time CouponMC::fixingDate_t() const {
        return dayCounter_.yearFraction(payoffEvaluationDate(), fixingDate());
    }

    // An amount-weighted factor, not the mean of the path factors. Amounts 10 and 30 with factors
    // 0.9 and 0.8 average to an amount of 20 and a pv of (9 + 24) / 2 = 16.5, giving 0.825 rather
    // than 0.85. A zero amount returns 0 to avoid the division.
    Real CouponMC::discount() const { return amount_ == 0.0 ? 0.0 : pv_ / amount_; }

    void CouponMC::setDateMCHelper(const TimeGridExt& grid) const {
        placement_ = DateMCHelper(paymentDate_, grid);
    }

    void CouponMC::reserve_results(Size n) const {
        amounts_.reserve(n);
        discounts_.reserve(n);
    }

    // The two vectors grow together, so equal positions belong to the same path; calculate_results
    // relies on this pairing. Until it runs, the amount and pv are those of the latest path.
    void CouponMC::accumulate_results(Real amount, Real discount) const {
        amount_ = amount;
        pv_ = amount * discount;
        amounts_.push_back(amount);
        discounts_.push_back(discount);
    }

    // Drops the per-path values but leaves the amount and pv as last computed.
    void CouponMC::clear_results() const {
        amounts_.clear();
        discounts_.clear();
    }

    // Needs at least one accumulated path, as both sums are divided by the path count. Discounting
    // is applied path by path before averaging, which keeps any correlation between amount and
    // discount factor.
    void CouponMC::calculate_results() const {
        const Real n = amounts_.size();
        amount_ = std::accumulate(amounts_.begin(), amounts_.end(), 0.0) / n;
        pv_ = std::inner_product(amounts_.begin(), amounts_.end(), discounts_.begin(), 0.0) / n;
    }

    // The start is excluded and the payment date included: with a start on day 10 and payment on
    // day 20, days 11 to 20 qualify. The window closes at the payment, not at the accrual end, so
    // accruedOver caps the elapsed time at that end itself.
    bool CouponMC::inAccrual(const Date& e) const {
        return accrualStartDate_ < e && e <= paymentDate_;
    }

    const TimeGridExt& CouponMC::placeOn(const LocationHelper& location) const {
        const TimeGridExt& grid = *location.timegrid;
        // Cleared before anything can throw, so a rebinding that fails midway leaves the coupon
        // unbound, and requireBound refuses it instead of using a mix of old and new placements.
        bound_ = false;
        setDateMCHelper(grid);
        return grid;
    }

    void CouponMC::requireRate(const LocationHelper& location, const PayoffMC& rate) const {
        const std::string column = columnOf(rate);
        if (column.empty())
            return;
        location.requireRate(column, description() + " takes " + column + " as its rate");
    }

    void CouponMC::failNotBound() const {
        QL_FAIL("coupon paying on " << io::iso_date(paymentDate_)
                                    << " is evaluated before it is bound to a scenario file");
    }

}
