/*
 The interest-rate model interface: rate quantities derived from a
 simulated short-rate path.

 Every quantity comes in three operations: a plain variant that evaluates
 everything itself, a pre-computation that evaluates once per grid what
 does not depend on the path, and a pre-computed variant that reads those
 records, leaving one exponential per bond price to each scenario.

 A model of two factors reads them from a path that carries them after the
 short rate (three grid lengths, as current_factor_arr gives them), and
 otherwise from its current scenario.
*/

#ifndef selvarant_ir_processmodel_hpp
#define selvarant_ir_processmodel_hpp

#include <selvarant/processes/processmodel.hpp>
#include <ql/pricingengine.hpp>
#include <ql/termstructures/yieldtermstructure.hpp>
#include <ql/time/businessdayconvention.hpp>
#include <ql/time/calendar.hpp>
#include <ql/time/daycounter.hpp>
#include <ql/time/period.hpp>
#include <boost/shared_array.hpp>

namespace QuantLib {

    //! path-independent coefficients of one rate quantity on one grid
    class PreCalculatedValues_IRModel {
      public:
        PreCalculatedValues_IRModel(Size n = 0, Size factors = 1);
        Size size() const { return n_; }

        //! A(t_i, T_i); for the bond returns ln A(t_i, T_i) - ln A(t_(i-1), T_i)
        boost::shared_array<Real> a_arr;
        //! B(t_i, T_i) of the first factor
        boost::shared_array<Real> b_arr;
        //! B of the second factor (two-factor models only)
        boost::shared_array<Real> b2_arr;
        //! Libor accrual fraction of the period starting at node i
        boost::shared_array<Real> tau_arr;
        //! bond returns: B(t_(i-1), T_i) of the first factor, at the step's start
        boost::shared_array<Real> b_start_arr;
        //! bond returns: the same of the second factor (two-factor models only)
        boost::shared_array<Real> b2_start_arr;

      private:
        Size n_;
    };

    /*! The span between two dates on the models' time axis: grids measure
        their node dates in Actual/Actual (ISDA) from the first node, so a
        bond maturing at a date is priced at that date's time on the grid. */
    Time model_time_span(const Date& from, const Date& to);

    /*! The model types of the short-rate models, as they name themselves
        (model_type()) and as a result file records them: the models whose
        column is a short rate. */
    const std::vector<std::string>& shortRateModelTypes();

    /*! Whether a calculation's column holds what is no rate, by the output
        type it names itself with (type()) and a result file records, in any
        case: a path's discount factor, a bond's price or return, a bond
        position's value, a yield curve's "discount". These, and the model
        columns of models other than short-rate ones, are what a coupon
        refuses as its rate. A column holds a rate where it is a short-rate
        model's own, or a spot, forward, Libor or swap rate calculation, or a
        yield curve's "spot" or "forward_" and a tenor; the other calculations
        (arithmetic, expressions, constants, shifts, funds, a path's returns)
        record no role, and their columns may hold rates (a spread of two). */
    bool isNonRateOutputType(const std::string& outputType);

    class IR_ProcessModel : public ProcessModel {
      public:
        using ProcessModel::ProcessModel;
        using Records = std::vector<PreCalculatedValues_IRModel>;

        virtual boost::shared_ptr<YieldTermStructure> model_yieldcurve() const;

        /*! The path at which a rate quantity's analytic path is evaluated:
            the model's analytic path, followed for a model of several
            factors by its factors' expected paths (current_factor_arr's
            layout), so that it reads no simulated scenario. */
        virtual Array analytic_state(const TimeGridExt& grid) const { return analytic_path(grid); }

        virtual void spot_calc(const TimeGridExt& grid, const Array& path, Array& out, Real term) const;
        virtual void spot_calc(const TimeGridExt& grid, const Array& path, Array& out, Real term,
                               const PreCalculatedValues_IRModel& records) const;
        virtual PreCalculatedValues_IRModel preCalculatedValues_spot_calc(const TimeGridExt& grid,
                                                                          Real term) const;

        virtual void forward_calc(const TimeGridExt& grid, const Array& path, Array& out,
                                  Real start, Real tenor) const;
        virtual void forward_calc(const TimeGridExt& grid, const Array& path, Array& out,
                                  Real start, Real tenor, const Records& records) const;
        virtual Records preCalculatedValues_forward_calc(const TimeGridExt& grid,
                                                         Real start, Real tenor) const;

        virtual void discountBond_calc(const TimeGridExt& grid, const Array& path, Array& out,
                                       Real term) const;
        virtual void discountBond_calc(const TimeGridExt& grid, const Array& path, Array& out,
                                       Real term, const PreCalculatedValues_IRModel& records) const;
        virtual PreCalculatedValues_IRModel
        preCalculatedValues_discountBond_calc(const TimeGridExt& grid, Real term) const;

        virtual void discountBondReturn_calc(const TimeGridExt& grid, const Array& path, Array& out,
                                             Real maturity) const;
        virtual void discountBondReturn_calc(const TimeGridExt& grid, const Array& path, Array& out,
                                             Real maturity,
                                             const PreCalculatedValues_IRModel& records) const;
        virtual PreCalculatedValues_IRModel
        preCalculatedValues_discountBondReturn_calc(const TimeGridExt& grid, Real maturity) const;

        virtual void discountBondReturnConstMaturity_calc(const TimeGridExt& grid,
                                                          const Array& path, Array& out,
                                                          Real term) const;
        virtual void discountBondReturnConstMaturity_calc(
            const TimeGridExt& grid, const Array& path, Array& out, Real term,
            const PreCalculatedValues_IRModel& records) const;
        virtual PreCalculatedValues_IRModel
        preCalculatedValues_discountBondReturnConstMaturity_calc(const TimeGridExt& grid,
                                                                 Real term) const;

        virtual void libor_calc(const TimeGridExt& grid, const Array& path, Array& out,
                                const Array& fixings, const Period& tenor,
                                const Calendar& calendar, const DayCounter& dayCounter,
                                BusinessDayConvention convention, bool endOfMonth,
                                const PreCalculatedValues_IRModel& records) const;
        virtual void libor_calc(const TimeGridExt& grid, const Array& path, Array& out,
                                const Array& fixings, const Period& tenor,
                                const Calendar& calendar, const DayCounter& dayCounter,
                                BusinessDayConvention convention, bool endOfMonth) const;
        virtual PreCalculatedValues_IRModel
        preCalculatedValues_libor_calc(const TimeGridExt& grid, const Period& tenor,
                                       const Calendar& calendar, const DayCounter& dayCounter,
                                       BusinessDayConvention convention, bool endOfMonth) const;

        virtual void swap_calc(const TimeGridExt& grid, const Array& path, Array& out,
                               const Array& fixings, const Period& maturity,
                               const Period& couponPeriod, const std::vector<Real>& accruals,
                               const std::vector<Real>& paymentTimes, Real maturityTime,
                               const Calendar& calendar, const DayCounter& dayCounter,
                               const Records& records) const;
        virtual void swap_calc(const TimeGridExt& grid, const Array& path, Array& out,
                               const Array& fixings, const Period& maturity,
                               const Period& couponPeriod, const std::vector<Real>& accruals,
                               const std::vector<Real>& paymentTimes, Real maturityTime,
                               const Calendar& calendar, const DayCounter& dayCounter) const;
        virtual Records preCalculatedValues_swap_calc(const TimeGridExt& grid,
                                                      const Period& maturity,
                                                      const Period& couponPeriod,
                                                      const std::vector<Real>& accruals,
                                                      const std::vector<Real>& paymentTimes,
                                                      Real maturityTime,
                                                      const Calendar& calendar,
                                                      const DayCounter& dayCounter) const;

        virtual boost::shared_ptr<PricingEngine> swaption_engine() const;

        //! pricing from the short rate alone is not offered; these fail for every model
        Real rate(Real t, Real x) const;
        Real modelCapPrice(Real strike) const;
        Real modelSwaptionPrice(Real strike) const;

      protected:
        [[noreturn]] void not_supported(const char* operation) const;
    };

}

#endif
