/*
 Interest-rate calculations: market quantities on the path of a short-rate
 model. The bond arithmetic is the model's; a calculation caches the
 model's per-node coefficients once per grid, so each scenario costs one
 exponential per bond and node, and converts continuously compounded
 rates into the requested compounding.
*/

#ifndef selvarant_ratescalc_hpp
#define selvarant_ratescalc_hpp

#include <selvarant/calculations/additionalcalc/wrapperbasecalc.hpp>
#include <selvarant/processes/ir_processmodel.hpp>
#include <ql/compounding.hpp>
#include <ql/errors.hpp>
#include <ql/indexes/iborindex.hpp>
#include <ql/indexes/swapindex.hpp>
#include <cmath>

namespace QuantLib {

    //! compound = exp(r t) of a continuous rate r, expressed in compounding c over t
    Real convert_rate(Real compound, Compounding c, Time t);

    //! a calculation on the path of an interest-rate model
    class RateCalc : public UnaryWrapperCalc {
      public:
        using UnaryWrapperCalc::test_calc_arr;
        /*! The model's plain operation over the grid on the given path. The
            model evaluates its own current factors beside the path when it
            has more than one, so a two-factor source is refused here. */
        Array test_calc_arr(const std::vector<Array>& paths, const TimeGridExt& grid) override;
        //! the formula at the model's analytic state, which reads no simulated scenario
        Array analytic_path(const TimeGridExt& grid) const override;

      protected:
        RateCalc(std::string name, const boost::shared_ptr<ProcessValue>& source);
        //! the quantity from the model's uncached operation; path and out hold one value per node
        virtual void plain_calc(const TimeGridExt& grid, const Array& path, Array& out) const = 0;
        /*! Refuses a model of several factors; a calculation whose plain
            operation the two-factor model itself refuses leaves the answer to it. */
        virtual void check_given_path_source() const;
        const IR_ProcessModel& model() const { return *model_; }
        /*! Runs read, which reads the model's curve over the grid: QuantLib's
            refusal of a time past the curve's end names no reader, so it is
            given again naming this calculation, the curve's last date and
            the grid's. */
        template <class Read>
        auto reading_curve(const TimeGridExt& grid, const Read& read) const -> decltype(read()) {
            try {
                return read();
            } catch (const Error& e) {
                refuse_past_curve(e, grid);
                throw;
            }
        }

      private:
        //! fails naming this calculation where e is a curve's refusal of a time past its end or of its discount factors
        void refuse_past_curve(const Error& e, const TimeGridExt& grid) const;
        boost::shared_ptr<IR_ProcessModel> model_;
    };

    //! a rate calculation that caches the model's coefficients for the grid it is set on
    template <class R>
    class CachedRateCalc : public RateCalc {
      public:
        using Records = R;
        void set_array(const TimeGridExt& grid) override {
            RateCalc::set_array(grid);
            records_ = this->reading_curve(grid, [&] { return cache(grid); });
        }

      protected:
        CachedRateCalc(std::string name, const boost::shared_ptr<ProcessValue>& source)
        : RateCalc(std::move(name), source) {}
        virtual Records cache(const TimeGridExt& grid) const = 0;
        Records records_;
    };

    //! a continuously compounded model rate converted to the compounding wanted
    template <class Records>
    class ConvertedRateCalc : public CachedRateCalc<Records> {
      protected:
        ConvertedRateCalc(std::string name, const boost::shared_ptr<ProcessValue>& source, Time accrual,
                          Compounding compounding)
        : CachedRateCalc<Records>(std::move(name), source), accrual_(accrual), compounding_(compounding) {}
        void convert(Array& out) const {
            if (compounding_ == Continuous)
                return;
            for (Real& r : out)
                r = convert_rate(std::exp(accrual_ * r), compounding_, accrual_);
        }
        Time accrual_;
        Compounding compounding_;
    };

    class SpotRateCalc : public ConvertedRateCalc<PreCalculatedValues_IRModel> {
      public:
        SpotRateCalc(std::string name, const boost::shared_ptr<ProcessValue>& source,
                     const Period& maturityTenor, Compounding compounding);
        SpotRateCalc(std::string name, const boost::shared_ptr<ProcessValue>& source, Real maturity_t,
                     Compounding compounding);
        std::string type() const override { return "spotrate"; }
        void calculate_path(const Array& source, const TimeGridExt& grid, Array& out) const override;

      protected:
        void plain_calc(const TimeGridExt& grid, const Array& path, Array& out) const override;
        Records cache(const TimeGridExt& grid) const override;
    };

    //! the rate of the period starting `start` after each node and lasting `tenor`
    class ForwardRateCalc : public ConvertedRateCalc<IR_ProcessModel::Records> {
      public:
        //! a maturity tenor of length 0 stands for start + 0.0001 years
        ForwardRateCalc(std::string name, const boost::shared_ptr<ProcessValue>& source,
                        const Period& startTenor, const Period& maturityTenor, Compounding compounding);
        ForwardRateCalc(std::string name, const boost::shared_ptr<ProcessValue>& source, Real start_t,
                        Real maturity_t, Compounding compounding);
        std::string type() const override { return "forwardrate"; }
        void calculate_path(const Array& source, const TimeGridExt& grid, Array& out) const override;

      protected:
        void plain_calc(const TimeGridExt& grid, const Array& path, Array& out) const override;
        Records cache(const TimeGridExt& grid) const override;

      private:
        Time start_;
    };

    class DiscountBondCalc : public CachedRateCalc<PreCalculatedValues_IRModel> {
      public:
        DiscountBondCalc(std::string name, const boost::shared_ptr<ProcessValue>& source,
                         const Period& maturityTenor);
        DiscountBondCalc(std::string name, const boost::shared_ptr<ProcessValue>& source, Real maturity_t);
        std::string type() const override { return "discountbond"; }
        bool positive_values() const override { return true; }
        void calculate_path(const Array& source, const TimeGridExt& grid, Array& out) const override;

      protected:
        void plain_calc(const TimeGridExt& grid, const Array& path, Array& out) const override;
        Records cache(const TimeGridExt& grid) const override;

      private:
        Time maturity_;
    };

    //! per-step log return of a bond of fixed maturity date, or of constant maturity
    class DiscountBondReturnCalc : public CachedRateCalc<PreCalculatedValues_IRModel> {
      public:
        DiscountBondReturnCalc(std::string name, const boost::shared_ptr<ProcessValue>& source,
                               const Period& maturityTenor, bool isConstantMaturity);
        DiscountBondReturnCalc(std::string name, const boost::shared_ptr<ProcessValue>& source,
                               Real maturity_t, bool isConstantMaturity);
        std::string type() const override { return "discountbondreturn"; }
        void calculate_path(const Array& source, const TimeGridExt& grid, Array& out) const override;

      protected:
        void plain_calc(const TimeGridExt& grid, const Array& path, Array& out) const override;
        Records cache(const TimeGridExt& grid) const override;

      private:
        Time maturity_;
        bool isConstantMaturity_;
    };

    //! exp(-sum of r dt) along the path, left-point rule; the model is not called
    class DiscountFactorCalc : public RateCalc {
      public:
        DiscountFactorCalc(std::string name, const boost::shared_ptr<ProcessValue>& source)
        : RateCalc(std::move(name), source) {}
        std::string type() const override { return "discountfactor"; }
        bool positive_values() const override { return true; }
        using RateCalc::test_calc_arr;
        Array test_calc_arr(const std::vector<Array>& paths, const TimeGridExt& grid) override;
        void calculate_path(const Array& source, const TimeGridExt& grid, Array& out) const override;

      protected:
        void plain_calc(const TimeGridExt& grid, const Array& path, Array& out) const override {
            calculate_path(path, grid, out);
        }
    };

    /*! Simple rate of an Ibor index over its tenor from each node's date:
        the index accrues over its own day count, while the bond is priced
        to the end date's time on the model's axis. */
    class LiborCalc : public CachedRateCalc<PreCalculatedValues_IRModel> {
      public:
        //! fixing, unless Null<Real>, is the value of the first node; the index is shared
        LiborCalc(std::string name, const boost::shared_ptr<ProcessValue>& source,
                  const boost::shared_ptr<IborIndex>& index, Real fixing = Null<Real>());
        //! on an index of family "nofamily" with these conventions and no forecasting curve
        LiborCalc(std::string name, const boost::shared_ptr<ProcessValue>& source, const Period& tenor,
                  Natural fixingDays, const Currency& currency, const Calendar& calendar,
                  BusinessDayConvention convention, bool endOfMonth, const DayCounter& dayCounter,
                  Real fixing = Null<Real>());
        std::string type() const override { return "libor"; }
        void calculate_path(const Array& source, const TimeGridExt& grid, Array& out) const override;

      protected:
        void plain_calc(const TimeGridExt& grid, const Array& path, Array& out) const override;
        void check_given_path_source() const override {}
        Records cache(const TimeGridExt& grid) const override;

      private:
        boost::shared_ptr<IborIndex> index_;
        Array fixings_;
    };

    /*! Par rate of a spot-starting swap whose fixed leg is laid out from
        the evaluation date as it stands when a run (or an analytic or given
        path) starts: the annuity accrues over the day counter's fractions,
        and each payment is discounted to its date's time on the model's
        axis, both from that date. */
    class SwapRateCalc : public CachedRateCalc<IR_ProcessModel::Records> {
      public:
        //! the index's tenors, fixing calendar, fixed-leg convention and day counter, no end of month
        SwapRateCalc(std::string name, const boost::shared_ptr<ProcessValue>& source,
                     const boost::shared_ptr<SwapIndex>& index, Real fixing = Null<Real>());
        //! settlement days and currency play no part: the swap starts at each node
        SwapRateCalc(std::string name, const boost::shared_ptr<ProcessValue>& source, const Period& maturity,
                     const Period& coupon, Natural settlementDays, const Currency& currency,
                     const Calendar& calendar, BusinessDayConvention convention, bool endOfMonth,
                     const DayCounter& dayCounter, Real fixing = Null<Real>());
        std::string type() const override { return "swaprate"; }
        void calculate_path(const Array& source, const TimeGridExt& grid, Array& out) const override;

        //! the last run's fixed leg, or the one laid out when built
        const std::vector<Real>& paymentTimes() const { return paymentTimes_; }
        const std::vector<Real>& accruals() const { return accruals_; }

      protected:
        void plain_calc(const TimeGridExt& grid, const Array& path, Array& out) const override;
        void check_given_path_source() const override {}
        Records cache(const TimeGridExt& grid) const override;

      private:
        SwapRateCalc(std::string name, const boost::shared_ptr<ProcessValue>& source, const SwapIndex& index,
                     Real fixing);
        //! lays the fixed leg out from the evaluation date, where it moved since the last layout
        void layOut() const;
        Period maturity_, coupon_;
        Calendar calendar_;
        BusinessDayConvention convention_;
        bool endOfMonth_;
        DayCounter dayCounter_;
        Size payments_ = 0;
        mutable std::vector<Real> accruals_, paymentTimes_;
        mutable Real lastPaymentTime_ = 0.0;
        mutable Date laidFrom_;
        Array fixings_;
    };

}

#endif
