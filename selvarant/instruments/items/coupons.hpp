/*
 The coupon base of the payoff language: a QuantLib cash flow whose
 amount is computed on stored scenario paths, with the per-path amounts
 and discount factors a Monte Carlo pricer gathers.
*/

#ifndef selvarant_coupons_hpp
#define selvarant_coupons_hpp

#include <selvarant/instruments/items/commons.hpp>
#include <selvarant/evolver/scenariopath.hpp>
#include <ql/cashflow.hpp>
#include <ql/time/daycounter.hpp>
#include <boost/config.hpp>
#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>
#include <algorithm>
#include <string>
#include <vector>

namespace QuantLib {

    class LocationHelper;
    class CouponMC;

    //! a fixing date placed on a grid by its node dates, in Actual/Actual (ISDA) years between them
    LinearInterpolationHelper fixingOn(const Date& date, const TimeGridExt& grid);

    //! the refusal of a coupon's read from history, naming the coupon before what refused it
    [[noreturn]] void failHistoryRead(const CouponMC& coupon, const Error& refusal);

    /*! An item's value at a fixing date, where every coupon reads its
        fixings. Read from history (readFromHistory: dated before the
        evaluation date as it stands when the coupon is bound, or on it where
        the history holds the fixings), the item's value at the date is read
        once, at the first use after the binding (a coupon never valued,
        such as one already paid, needs none). Otherwise the value is read
        on the path at the date, which must not precede the file. */
    template <class Value>
    class FixingRead {
      public:
        /*! places the date on the grid, on the side of the evaluation date
            history gives (readFromHistory), for the coupon that reads it;
            what history gave is forgotten */
        void bind(const Date& date, const TimeGridExt& grid, bool history, const CouponMC& reader) {
            past_ = history;
            reader_ = &reader;
            placement_ = past_ ? fixingOn(date, grid) : observationOn(date, grid);
            known_ = false;
        }
        //! the side is decided at the binding: a path's read is the placement and the item's value
        template <class Item>
        Value operator()(const Item& item, const ScenarioPath& path) const {
            if (BOOST_UNLIKELY(past_))
                return fromHistory(item);
            path.set_current_underlyings_interp(placement_);
            return detail::valueOf(item, path);
        }
        //! the fixing is history: read at its date, not on the path
        bool past() const { return past_; }
        const LinearInterpolationHelper& placement() const { return placement_; }

      private:
        // out of the per-path read's way: its refusal and its first read are made once
        template <class Item>
        BOOST_NOINLINE Value fromHistory(const Item& item) const {
            if (!known_) {
                try {
                    history_ = detail::valueOf(item, placement_.date);
                } catch (const Error& e) {
                    failHistoryRead(*reader_, e);
                }
                known_ = true;
            }
            return history_;
        }

        LinearInterpolationHelper placement_;
        const CouponMC* reader_ = nullptr;
        bool past_ = false;
        mutable bool known_ = false;
        mutable Value history_ = Value();
    };

    //! a payment date placed on a simulation grid
    struct DateMCHelper {
        DateMCHelper() = default;
        /*! the time on the grid's axis, as a read at the date takes it: a
            node's date is its node's time (LinearInterpolationHelper);
            fails with an out-of-range error on a grid without dates */
        DateMCHelper(const Date& date, const TimeGridExt& grid);

        Date date;
        Time time = 0.0;
    };

    /*! Nested over the coupons, payoffs and conditions it reads. Its dates
        are checked when it is built, the same way for every coupon: a value
        used before it is known is refused (a fixing of its own after its
        payment, a coupon it holds fixed after it is paid), as is an accrual
        start after its end; the market's conventions are not (an accrual end
        after the payment, payment in advance or in arrears, lags). Equal
        dates are in order. */
    class CouponMC : public CashFlow, public IPricingResults, public Nested {
      public:
        /*! kind names the coupon in refusals ("rate coupon"); without a
            fixingDate of its own it is fixed at its accrual end; held are the
            coupons it pays from */
        CouponMC(const char* kind,
                 const Date& paymentDate,
                 Real nominal,
                 const Date& accrualStartDate,
                 const Date& accrualEndDate,
                 const DayCounter& dayCounter,
                 const boost::optional<Date>& fixingDate = boost::none,
                 const std::vector<boost::shared_ptr<CouponMC> >& held = {});

        //! \name CashFlow interface
        //@{
        Date date() const final { return paymentDate_; }
        Real amount() const override { return amount_; }
        //@}

        //! \name results by name
        //@{
        using IPricingResults::get_result_value;
        using IPricingResults::get_result_arr;
        Real get_result_value(const ResultRequest& request) const override;
        std::vector<Real> get_result_arr(const ResultRequest& request) const override;
        std::vector<std::string> resultNames() const override;
        //@}

        virtual Real accruedRate() const = 0;
        //! notional x accruedRate(), refused where it is not finite
        virtual Real accruedAmount() const;
        const Date& fixingDate() const { return fixingDate_; }
        //! the latest fixing its amount reads: its own, or one of a coupon it holds
        virtual Date lastFixingDate() const;
        //! the coupons this one wraps
        virtual std::vector<boost::shared_ptr<CouponMC> > child_coupons() const;
        //! the amount on the path; the coupon must be bound first
        virtual Real calculate_path(const ScenarioPath& path) const = 0;
        //! binds the coupon and what it reads to a result file's columns
        virtual void setLocation(const LocationHelper& location) const = 0;
        virtual std::vector<std::string> index_names() const = 0;
        virtual std::vector<std::string> model_names() const = 0;

        //! \name inspectors
        //@{
        Real notional() const { return notional_; }
        const Date& accrualStartDate() const { return accrualStartDate_; }
        const Date& accrualEndDate() const { return accrualEndDate_; }
        DayCounter dayCounter() const { return dayCounter_; }
        Time accrualPeriod() const;
        BigInteger accrualDays() const;
        Time fixingDate_t() const;
        //! the coupon's kind, as refusals name it
        const char* kind() const { return kind_; }
        //! the coupon as refusals name it: "the rate coupon paying on 2025-07-16"
        std::string description() const;
        Real pv() const { return pv_; }
        Real discount() const;
        //! Actual/Actual (ISDA) from the evaluation date as it stands to the payment
        Time fraction_from_evaluationDate() const;
        const std::vector<Real>& accumulate_amounts() const { return amounts_; }
        const std::vector<Real>& accumulate_discounts() const { return discounts_; }
        const DateMCHelper& dateMCHelper() const { return placement_; }
        //@}

        void setDateMCHelper(const TimeGridExt& grid) const;

        //! \name per-path results of a Monte Carlo run
        //@{
        void reserve_results(Size n) const;
        void accumulate_results(Real amount, Real discount) const;
        void clear_results() const;
        //! averages over the accumulated paths
        void calculate_results() const;
        //@}

      protected:
        //! the evaluation date lies after the accrual start and not after the payment
        bool inAccrual(const Date& evaluationDate) const;
        /*! the rate's history at the fixing date x the elapsed share of the
            accrual period; 0 outside the accrual window. A rate not read
            from history there (fixed later, or on the evaluation date
            without its fixing) is not known yet: refused */
        template <class Item>
        Real accruedOver(const Item& rate) const;
        /*! places the payment date on the location's grid; every binding
            starts here and ends with markBound() once all has succeeded */
        const TimeGridExt& placeOn(const LocationHelper& location) const;
        /*! placeOn, then the item it reads at the date bound, then the
            fixing, on the item's side of the evaluation date */
        template <class Value, class Item>
        void placeWithFixing(const LocationHelper& location, FixingRead<Value>& fixing, const Date& date,
                             const Item& item) const {
            const TimeGridExt& grid = placeOn(location);
            item.setLocation(location);
            fixing.bind(date, grid, item.readFromHistory(date), *this);
        }
        void markBound() const { bound_ = true; }
        /*! refuses a rate that is a scenario column (an index) the
            location's file records as holding no rate, naming the coupon
            by its kind and date. A payoff that computes on what it reads
            names no column and is taken as it is. */
        void requireRate(const LocationHelper& location, const PayoffMC& rate) const;
        //! records the amount of one path as the last value
        Real stored(Real value) const {
            calculated_value_ = value;
            return value;
        }
        //! refuses an evaluation before the first binding; inline, as every path's amount starts here
        void requireBound() const {
            if (BOOST_UNLIKELY(!bound_))
                failNotBound();
        }

        Date paymentDate_;
        Real notional_;
        Date accrualStartDate_;
        Date accrualEndDate_;
        DayCounter dayCounter_;
        Date fixingDate_;

      private:
        [[noreturn]] void failRateNotKnown(const Date& evaluationDate) const;
        [[noreturn]] void failNotBound() const;
        void requireDatesInOrder(const std::vector<boost::shared_ptr<CouponMC> >& held) const;

        const char* kind_;
        //! the fixing was given, not taken from the accrual end
        bool ownFixing_;
        mutable std::vector<Real> amounts_;
        mutable std::vector<Real> discounts_;
        mutable Real pv_ = 0.0;
        mutable Real amount_ = 0.0;
        mutable DateMCHelper placement_;
        mutable bool bound_ = false;
    };

    template <class Item>
    Real CouponMC::accruedOver(const Item& rate) const {
        const Date e = payoffEvaluationDate();
        if (!inAccrual(e))
            return 0.0;
        if (!rate.readFromHistory(fixingDate_))
            failRateNotKnown(e);
        return rate.calc_payoff(fixingDate_) * dayCounter_.yearFraction(accrualStartDate_, std::min(accrualEndDate_, e));
    }

    namespace couponchecks {
        //! "negative notional is not allowed - " for a negative nominal
        void nominal(Real nominal);
    }


}

#endif
