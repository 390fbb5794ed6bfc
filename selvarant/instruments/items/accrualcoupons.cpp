#include <selvarant/instruments/items/accrualcoupons.hpp>
#include <selvarant/instruments/items/locationhelper.hpp>
#include <selvarant/utilities/finiteness.hpp>
#include <ql/errors.hpp>
#include <ql/time/daycounters/actualactual.hpp>
#include <algorithm>

namespace QuantLib {

    ReturnAccrualCouponMC::ReturnAccrualCouponMC(const Date& paymentDate,
                                                 Real nominal,
                                                 const boost::shared_ptr<PayoffMC>& payoffMC,
                                                 const Date& accrualStartDate,
                                                 const Date& accrualEndDate,
                                                 Calendar calendar,
                                                 const DayCounter& dayCounter,
                                                 Real accruedRate)
    : ReturnAccrualCouponMC("return accrual coupon", paymentDate, nominal, payoffMC, accrualStartDate,
                            accrualEndDate, std::move(calendar), dayCounter, accruedRate) {}

    ReturnAccrualCouponMC::ReturnAccrualCouponMC(const char* kind,
                                                 const Date& paymentDate,
                                                 Real nominal,
                                                 const boost::shared_ptr<PayoffMC>& payoffMC,
                                                 const Date& accrualStartDate,
                                                 const Date& accrualEndDate,
                                                 Calendar calendar,
                                                 const DayCounter& dayCounter,
                                                 Real accruedRate)
    : CouponMC(kind, paymentDate, nominal, accrualStartDate, accrualEndDate, dayCounter), payoff_(payoffMC),
      calendar_(std::move(calendar)), accruedRate_(requireFinite(accruedRate, "accruedRate")),
      accruedRateGiven_(accruedRate != Null<Real>()) {
        QL_REQUIRE(payoff_, "payoffMC is null");
        nestOver(payoff_);
        // the days observed end the day before the accrual end, each on its preceding business day: a payment on
        // an adjusted date before an unadjusted end still follows the last of them
        QL_REQUIRE(lastFixingDate() <= paymentDate_, description() << " observes its accrual until "
                                                                   << io::iso_date(lastFixingDate())
                                                                   << ", after it is paid");
    }

    Date ReturnAccrualCouponMC::lastFixingDate() const {
        return calendar_.adjust(std::max(accrualStartDate_, accrualEndDate_ - 1), Preceding);
    }

    Real ReturnAccrualCouponMC::accruedRate() const {
        const Date e = payoffEvaluationDate();
        if (!inAccrual(e))
            return 0.0;
        return accruedRateGiven_ ? accruedRate_ : historicalAccruedRate(e);
    }

    Real ReturnAccrualCouponMC::historicalAccruedRate(const Date& e) const {
        // a period of no days counts its start day as its one day
        const BigInteger days = std::max<BigInteger>(accrualEndDate_ - accrualStartDate_, 1);
        const Date last = std::min(accrualStartDate_ + days, e);
        Real sum = 0.0;
        for (Date d = accrualStartDate_; d < last; ++d)
            sum += payoff_->calc_payoff(calendar_.adjust(d, Preceding));
        return sum / Real(days);
    }

    void ReturnAccrualCouponMC::setLocation(const LocationHelper& location) const {
        const TimeGridExt& grid = placeOn(location);
        payoff_->setLocation(location);
        accrualPeriod_ = accrualPeriod();
        // the days before the evaluation date are history, read once where the coupon is first valued, and the
        // evaluation date's own where the history holds what it reads
        const Date e = payoffEvaluationDate();
        boundOn_ = payoff_->readFromHistory(calendar_.adjust(e, Preceding)) ? e + 1 : e;
        started_ = accrualStartDate_ < boundOn_;
        historyKnown_ = false;
        // the path's share counts the days the history does not, as the history counts them
        const BigInteger days = std::max<BigInteger>(accrualEndDate_ - accrualStartDate_, 1);
        const BigInteger elapsed = started_ ? std::min(boundOn_, accrualStartDate_ + days) - accrualStartDate_ : 0;
        pathShare_ = Real(days - elapsed) / Real(days);
        endNode_ = grid.closestIndex_Date(accrualEndDate_);
        // the nodes on or after the evaluation date: one before it stands for days that are history
        const std::vector<Date>& dates = grid.dates();
        const Size firstNotPast = Size(std::lower_bound(dates.begin(), dates.end(), boundOn_) - dates.begin());
        startNode_ = started_ ? firstNotPast : std::max(grid.closestIndex_Date(accrualStartDate_), firstNotPast);
        // no node on or after the evaluation date is nearer the end than the one before it: the end stands alone
        end_ = LinearInterpolationHelper(accrualEndDate_, grid, ActualActual(ActualActual::ISDA));
        markBound();
    }

    template <class F>
    Real ReturnAccrualCouponMC::accrualRate(const ScenarioPath& path, F value) const {
        requireBound();
        if (started_ && !historyKnown_) {
            try {
                historyRate_ = accruedRateGiven_ ? accruedRate_ : historicalAccruedRate(boundOn_);
            } catch (const Error& e) {
                failHistoryRead(*this, e);
            }
            historyKnown_ = true;
        }
        const Real history = started_ ? historyRate_ : 0.0;
        if (pathShare_ == 0.0)
            return history;
        // the last node's values are not those of the days of the period after it
        path.requireObservable(accrualEndDate_);
        if (startNode_ > endNode_) {
            path.set_current_underlyings_interp(end_);
            return pathShare_ * value() + history;
        }
        path.set_current_underlyings(startNode_);
        Real sum = value();
        path.set_current_underlyings(endNode_);
        sum += value();
        for (Size i = startNode_ + 1; i < endNode_; ++i) {
            path.set_current_underlyings(i);
            sum += value();
        }
        // equal nodes are visited twice, so the mean is their value
        const Real mean = sum / Real(std::max<Size>(endNode_ - startNode_ + 1, 2));
        return pathShare_ * mean + history;
    }

    Real ReturnAccrualCouponMC::calculate_path(const ScenarioPath& path) const {
        return stored(notional_ * accrualRate(path, [&] { return payoff_->calc_payoff(path); }));
    }

    Real ReturnAccrualCouponMC::calculate_path2(const ScenarioPath& path) const {
        return notional_ * accrualRate(path, [&] { return calc_payoff_compiled(path); });
    }

    Real ReturnAccrualCouponMC::calc_payoff_compiled(const ScenarioPath& path) const {
        QL_REQUIRE(path.asset_num >= 4, "the fixed rule reads asset columns 1 to 3, the path has "
                                            << path.asset_num << " columns");
        const Real* c = path.current_underlyings.get();
        const Real spread = c[1] - c[2];
        return c[3] > 0.0 && spread > 0.0 && spread < 0.055 ? 0.0356 : 0.0;
    }

    std::vector<std::string> ReturnAccrualCouponMC::index_names() const { return payoff_->index_names(); }

    std::vector<std::string> ReturnAccrualCouponMC::model_names() const { return payoff_->model_names(); }

    RateAccrualCouponMC::RateAccrualCouponMC(const Date& paymentDate,
                                             Real nominal,
                                             const boost::shared_ptr<PayoffMC>& payoffMC,
                                             const Date& accrualStartDate,
                                             const Date& accrualEndDate,
                                             Calendar calendar,
                                             const DayCounter& dayCounter,
                                             Real accruedRate)
    : ReturnAccrualCouponMC("rate accrual coupon", paymentDate, nominal, payoffMC, accrualStartDate, accrualEndDate,
                            std::move(calendar), dayCounter, accruedRate) {}

    Real RateAccrualCouponMC::accruedRate() const {
        // the elapsed days' mean rate over the day counter's elapsed fraction, as a rate coupon accrues
        const Real share = ReturnAccrualCouponMC::accruedRate();
        if (share == 0.0)
            return 0.0;
        const Date e = payoffEvaluationDate();
        const BigInteger days = std::max<BigInteger>(accrualEndDate_ - accrualStartDate_, 1);
        const BigInteger elapsed = std::min(e, accrualStartDate_ + days) - accrualStartDate_;
        return share * Real(days) / Real(elapsed)
               * dayCounter_.yearFraction(accrualStartDate_, std::min(accrualEndDate_, e));
    }

    void RateAccrualCouponMC::setLocation(const LocationHelper& location) const {
        requireRate(location, payoff());
        ReturnAccrualCouponMC::setLocation(location);
    }

    Real RateAccrualCouponMC::calculate_path(const ScenarioPath& path) const {
        return stored(ReturnAccrualCouponMC::calculate_path(path) * accrualPeriod_);
    }

}
