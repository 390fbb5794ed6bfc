#include <selvarant/instruments/items/coupons.hpp>
#include <selvarant/instruments/items/locationhelper.hpp>
#include <selvarant/indexes/indexmc.hpp>
#include <selvarant/utilities/finiteness.hpp>
#include <ql/errors.hpp>
#include <ql/time/daycounters/actualactual.hpp>
#include <ql/utilities/dataformatters.hpp>
#include <ql/utilities/null.hpp>
#include <numeric>
#include <sstream>

namespace QuantLib {

    LinearInterpolationHelper fixingOn(const Date& date, const TimeGridExt& grid) {
        return LinearInterpolationHelper(date, grid, ActualActual(ActualActual::ISDA));
    }

    namespace couponchecks {

        void nominal(Real nominal) {
            QL_REQUIRE(nominal >= 0.0, "negative notional is not allowed - " << nominal);
        }

        void accrualDates(const Date& start, const Date& end, const Date& payment) {
            QL_REQUIRE(start <= end, "startDate(" << io::iso_date(start)
                                                  << ") must be earlier or equal to than endDate("
                                                  << io::iso_date(end) << ")");
            QL_REQUIRE(end <= payment, "paymentDate(" << io::iso_date(payment)
                                                      << ") must be later or equal to than endDate("
                                                      << io::iso_date(end) << ")");
        }

    }

    namespace {
        //! the column a payoff is, as an index; empty for one that computes on what it reads
        std::string columnOf(const PayoffMC& payoff) {
            if (const auto* index = dynamic_cast<const IndexMC*>(&payoff))
                return index->name();
            if (const auto* index = dynamic_cast<const IndexPayoffMC*>(&payoff))
                return index->indexMC->name();
            return {};
        }
    }

    DateMCHelper::DateMCHelper(const Date& date, const TimeGridExt& grid)
    : date(date), time(fixingOn(date, grid).time) {}

    CouponMC::CouponMC(const Date& paymentDate,
                       Real nominal,
                       const Date& accrualStartDate,
                       const Date& accrualEndDate,
                       const DayCounter& dayCounter)
    : paymentDate_(paymentDate), notional_(requireFinite(nominal, "nominal")), accrualStartDate_(accrualStartDate),
      accrualEndDate_(accrualEndDate), dayCounter_(dayCounter),
      fractionFromEvaluationDate_(
          ActualActual(ActualActual::ISDA).yearFraction(payoffEvaluationDate(), paymentDate)) {}

    Real CouponMC::get_result_value(const ResultRequest& request) const {
        const std::string& name = request.name;
        if (name == "calculated_value")
            return calculated_value_;
        if (name == "amount")
            return amount_;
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

    Real CouponMC::accruedAmount() const { return notional_ * accruedRate(); }

    Date CouponMC::fixingDate() const { return accrualEndDate_; }

    std::vector<boost::shared_ptr<CouponMC> > CouponMC::child_coupons() const { return {}; }

    Time CouponMC::accrualPeriod() const {
        return dayCounter_.yearFraction(accrualStartDate_, accrualEndDate_);
    }

    BigInteger CouponMC::accrualDays() const {
        return dayCounter_.dayCount(accrualStartDate_, accrualEndDate_);
    }

    Time CouponMC::fixingDate_t() const {
        return dayCounter_.yearFraction(payoffEvaluationDate(), fixingDate());
    }

    Real CouponMC::discount() const { return amount_ == 0.0 ? 0.0 : pv_ / amount_; }

    void CouponMC::setDateMCHelper(const TimeGridExt& grid) const {
        placement_ = DateMCHelper(paymentDate_, grid);
    }

    void CouponMC::reserve_results(Size n) const {
        amounts_.reserve(n);
        discounts_.reserve(n);
    }

    void CouponMC::accumulate_results(Real amount, Real discount) const {
        amount_ = amount;
        pv_ = amount * discount;
        amounts_.push_back(amount);
        discounts_.push_back(discount);
    }

    void CouponMC::clear_results() const {
        amounts_.clear();
        discounts_.clear();
    }

    void CouponMC::calculate_results() const {
        const Real n = amounts_.size();
        amount_ = std::accumulate(amounts_.begin(), amounts_.end(), 0.0) / n;
        pv_ = std::inner_product(amounts_.begin(), amounts_.end(), discounts_.begin(), 0.0) / n;
    }

    bool CouponMC::inAccrual(const Date& e) const {
        return accrualStartDate_ < e && e <= paymentDate_;
    }

    const TimeGridExt& CouponMC::placeOn(const LocationHelper& location) const {
        const TimeGridExt& grid = *location.timegrid;
        bound_ = false;
        setDateMCHelper(grid);
        return grid;
    }

    LinearInterpolationHelper CouponMC::placeWithFixing(const LocationHelper& location, const Date& fixingDate) const {
        return fixingOn(fixingDate, placeOn(location));
    }

    Real CouponMC::stored(Real value) const {
        calculated_value_ = value;
        return value;
    }

    void CouponMC::requireRate(const LocationHelper& location, const PayoffMC& rate, const char* kind) const {
        const std::string column = columnOf(rate);
        if (column.empty())
            return;
        std::ostringstream taker;
        taker << "the " << kind << " paying on " << io::iso_date(paymentDate_) << " takes " << column << " as its rate";
        location.requireRate(column, taker.str());
    }

    void CouponMC::requireBound() const {
        QL_REQUIRE(bound_, "coupon paying on " << io::iso_date(paymentDate_)
                                               << " is evaluated before it is bound to a scenario file");
    }

}
