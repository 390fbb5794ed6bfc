/*
 A QuantLib instrument priced on stored scenarios and the base of its
 Monte Carlo engine: the path-wise discount factor between two grid
 placements and the discounted sum of a list of coupons on one path.
*/

#ifndef selvarant_structuredinstrument_hpp
#define selvarant_structuredinstrument_hpp

#include <selvarant/instruments/items/coupons.hpp>
#include <selvarant/instruments/leginfo.hpp>
#include <ql/instrument.hpp>
#include <ql/pricingengine.hpp>
#include <ql/time/calendars/nullcalendar.hpp>
#include <boost/any.hpp>
#include <map>

namespace QuantLib {

    class ScenarioResultReader;

    //! abstract: its expiry is left to the instruments built on it
    class StructuredInstrument : public Instrument {
      public:
        class arguments;
        class results;
        class engine;

        void setupArguments(PricingEngine::arguments* args) const override;
        void fetchResults(const PricingEngine::results* r) const override;
        Real scenario_calculate(Size scenario) const;
    };

    class StructuredInstrument::arguments : public PricingEngine::arguments {
      public:
        void validate() const override {}
    };

    class StructuredInstrument::results : public Instrument::results {
      public:
        //! an earlier calculation's values stay until overwritten
        void reset() override {}
    };

    class StructuredInstrument::engine
    : public GenericEngine<StructuredInstrument::arguments, StructuredInstrument::results> {};

    /*! Path columns are asset indices of the scenario: the rate column holds
        a continuously compounded short rate, the discount column the path's
        discount factor at each node. */
    class MCStructuredInstrumentEngine : public StructuredInstrument::engine {
      public:
        explicit MCStructuredInstrumentEngine(std::string text = "");

        //! the grid the placements are looked up in: the scenario file's, whose nodes have dates
        void setTimeGrid(const TimeGridExt& grid);
        const TimeGridExt& timeGrid() const { return timeGrid_; }
        //! the evaluation date when the engine was built, or its last valuation started
        const Date& valuationDate() const { return valuationDate_; }

        /*! each end's node factor carried from the last node strictly before
            it at the node's rate; the ratio of the two. An end more than
            the grid's last step past its last node is out of range (the file
            holds nothing to carry a factor that far). dc is not used. */
        Real discount(const ScenarioPath& path,
                      Size rateIndex,
                      const DayCounter& dc,
                      Size discountIndex,
                      const DateMCHelper& from,
                      const DateMCHelper& to) const;
        /*! discounted sum of the coupons from position first that pay after
            the valuation and not after until. With computeAmounts the
            coupons (already bound) are evaluated and record the path's
            amount and discount; without, they must hold an amount for the
            path's scenario. dc is not used. checked: payable() held for
            the coupons, the columns and an until not before this one; the
            factors are then read without their checks (made again in the
            sanitize build). */
        Real legAmt(const std::vector<boost::shared_ptr<CouponMC> >& coupons,
                    Size first,
                    const ScenarioPath& path,
                    Size rateIndex,
                    const DayCounter& dc,
                    Size discountIndex,
                    const DateMCHelper& valuation,
                    const Date& until,
                    bool computeAmounts,
                    bool checked = false) const;
        /*! whether no coupon paid after the valuation and not after until,
            nor the valuation, fails the discount's checks on a path of the
            grid set with the given number of columns: legAmt's checks, made
            once for a leg instead of per coupon per path */
        bool payable(const std::vector<boost::shared_ptr<CouponMC> >& coupons,
                     Size columns,
                     Size rateIndex,
                     Size discountIndex,
                     const Date& valuation,
                     const Date& until) const;
        bool in_array(const std::string& name, const std::vector<std::string>& names) const;
        //! position of the first equal name, -1 when none
        int get_index(const std::string& name, const std::vector<std::string>& names) const;

      private:
        /*! the path's discount factor at a payment, carried from the last
            node strictly before it; out of range more than the last step past
            the last node */
        Real factor(const ScenarioPath& path, Size rateIndex, Size discountIndex, const DateMCHelper& at) const;
        //! factor without its checks, at a placement that passed them
        Real carried(const ScenarioPath& path, Size rateIndex, Size discountIndex, Time t) const;
        //! factor, its checks skipped where payable() checked them (not in the sanitize build)
        Real factor(const ScenarioPath& path, Size rateIndex, Size discountIndex, const DateMCHelper& at,
                    bool checked) const;

      protected:
        TimeGridExt timeGrid_;
        //! the latest payment the grid discounts (lastStepAfter)
        Date lastPayable_;
        Date valuationDate_;
        std::string text_;
        std::map<std::string, boost::any> map_;
    };

    /*! Values a leg on every scenario of a result file, as it pays: an
        auto-callable coupon whose call condition holds at its fixing date
        ends the leg on that path, at the payment of the leg's coupon that is
        or holds it. It prices no instrument: calculate() refuses. */
    class MCLegEngine : public MCStructuredInstrumentEngine {
      public:
        using MCStructuredInstrumentEngine::MCStructuredInstrumentEngine;
        void calculate() const override;

        /*! binds the leg's coupons to the file, then per scenario the
            discounted sum of the coupons paid after the valuation date (the
            evaluation date as it stands when the call starts) and
            not after until; on a path where an auto-callable coupon of the
            leg, or one a coupon of the leg holds at any depth, is called
            (the first seen, by its fixing date, whose condition holds; one
            fixed before the valuation date by its history, on every path),
            those paid after the leg's coupon that is or holds it pay
            nothing: a call paid before the valuation date leaves the leg
            worth 0. A call fixed after until, which can cut no coupon
            counted, is not read. Every coupon counted
            records its amount and discount per scenario, in scenario
            order; one that a call cut off records 0 and its discount.
            As the file records them, the rate column must be a
            short-rate model's own and the discount column the
            discount-factor calculation on that model; the valuation
            date must lie within the file's node dates (out of range
            otherwise); a payment after the last node is discounted from it
            at its rate up to the grid's last step past it, and out of range
            farther. An amount, discount, present value or sum
            that is not finite is refused, naming the coupon and scenario. */
        std::vector<Real> legAmounts(const ScenarioResultReader& reader,
                                     const LegInfo& leg,
                                     const std::string& rateName,
                                     const std::string& discountName,
                                     const Date& until,
                                     const Calendar& calendar = NullCalendar());
        /*! per scenario of the last legAmounts: the position in the leg of
            the coupon that called it (an auto-callable coupon or one holding
            one), Null<Size>() when none did; empty
            after a legAmounts that failed */
        const std::vector<Size>& calledCoupons() const { return called_; }

      private:
        /*! a zero amount and the discount for each coupon paid after the
            one at position call and not after until */
        void recordCutOff(const std::vector<boost::shared_ptr<CouponMC> >& coupons,
                          Size call,
                          const ScenarioPath& path,
                          Size rateIndex,
                          Size discountIndex,
                          const DateMCHelper& valuation,
                          const Date& until) const;

        std::vector<Size> called_;
    };

}

#endif
