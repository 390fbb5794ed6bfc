/*
 Base of the one-factor short-rate models: the path is the short rate r,
 and the model's bond price P(t, T) = A(t, T) exp(-B(t, T) r) gives every
 rate quantity of the interest-rate interface.
*/

#ifndef selvarant_ir_1factormodel_hpp
#define selvarant_ir_1factormodel_hpp

#include <selvarant/processes/ir_processmodel.hpp>

namespace QuantLib {

    class OneFactorAffineModelExt;

    class IR_1FactorModel : public IR_ProcessModel {
      public:
        IR_1FactorModel(const std::string& name, const std::string& model_type)
        : IR_ProcessModel(name, model_type) {}

        Size factors() const override { return 1; }
        void set_timeGrid(const TimeGridExt&) const override {}
        std::vector<std::vector<Real> > test_generate(Size paths,
                                                      Size years,
                                                      Size stepsPerYear,
                                                      Size seed) const override;
        //! one step per node through the model's one-dimensional process
        void evolve_all(const TimeGridExt& grid,
                        const std::vector<Real>& rnd,
                        Size model_count,
                        MultiPathExt& paths) const override;

        using IR_ProcessModel::spot_calc;
        void spot_calc(const TimeGridExt& grid, const Array& path, Array& out, Real term) const override;
        void spot_calc(const TimeGridExt& grid, const Array& path, Array& out, Real term,
                       const PreCalculatedValues_IRModel& records) const override;
        PreCalculatedValues_IRModel preCalculatedValues_spot_calc(const TimeGridExt& grid,
                                                                  Real term) const override;

        void forward_calc(const TimeGridExt& grid, const Array& path, Array& out, Real start,
                          Real tenor) const override;
        void forward_calc(const TimeGridExt& grid, const Array& path, Array& out, Real start,
                          Real tenor, const Records& records) const override;
        Records preCalculatedValues_forward_calc(const TimeGridExt& grid, Real start,
                                                 Real tenor) const override;

        void discountBond_calc(const TimeGridExt& grid, const Array& path, Array& out,
                               Real term) const override;
        void discountBond_calc(const TimeGridExt& grid, const Array& path, Array& out, Real term,
                               const PreCalculatedValues_IRModel& records) const override;
        PreCalculatedValues_IRModel preCalculatedValues_discountBond_calc(const TimeGridExt& grid,
                                                                          Real term) const override;

        void discountBondReturn_calc(const TimeGridExt& grid, const Array& path, Array& out,
                                     Real maturity) const override;
        void discountBondReturn_calc(const TimeGridExt& grid, const Array& path, Array& out,
                                     Real maturity,
                                     const PreCalculatedValues_IRModel& records) const override;
        PreCalculatedValues_IRModel
        preCalculatedValues_discountBondReturn_calc(const TimeGridExt& grid,
                                                    Real maturity) const override;

        void discountBondReturnConstMaturity_calc(const TimeGridExt& grid, const Array& path,
                                                  Array& out, Real term) const override;
        void discountBondReturnConstMaturity_calc(
            const TimeGridExt& grid, const Array& path, Array& out, Real term,
            const PreCalculatedValues_IRModel& records) const override;
        PreCalculatedValues_IRModel
        preCalculatedValues_discountBondReturnConstMaturity_calc(const TimeGridExt& grid,
                                                                 Real term) const override;

        void libor_calc(const TimeGridExt& grid, const Array& path, Array& out,
                        const Array& fixings, const Period& tenor, const Calendar& calendar,
                        const DayCounter& dayCounter, BusinessDayConvention convention,
                        bool endOfMonth, const PreCalculatedValues_IRModel& records) const override;
        void libor_calc(const TimeGridExt& grid, const Array& path, Array& out,
                        const Array& fixings, const Period& tenor, const Calendar& calendar,
                        const DayCounter& dayCounter, BusinessDayConvention convention,
                        bool endOfMonth) const override;
        PreCalculatedValues_IRModel
        preCalculatedValues_libor_calc(const TimeGridExt& grid, const Period& tenor,
                                       const Calendar& calendar, const DayCounter& dayCounter,
                                       BusinessDayConvention convention,
                                       bool endOfMonth) const override;

        void swap_calc(const TimeGridExt& grid, const Array& path, Array& out,
                       const Array& fixings, const Period& maturity, const Period& couponPeriod,
                       const std::vector<Real>& accruals, const std::vector<Real>& paymentTimes,
                       Real maturityTime, const Calendar& calendar, const DayCounter& dayCounter,
                       const Records& records) const override;
        void swap_calc(const TimeGridExt& grid, const Array& path, Array& out,
                       const Array& fixings, const Period& maturity, const Period& couponPeriod,
                       const std::vector<Real>& accruals, const std::vector<Real>& paymentTimes,
                       Real maturityTime, const Calendar& calendar,
                       const DayCounter& dayCounter) const override;
        Records preCalculatedValues_swap_calc(const TimeGridExt& grid, const Period& maturity,
                                              const Period& couponPeriod,
                                              const std::vector<Real>& accruals,
                                              const std::vector<Real>& paymentTimes,
                                              Real maturityTime, const Calendar& calendar,
                                              const DayCounter& dayCounter) const override;

        virtual Real A(Time t, Time T) const = 0;
        virtual Real B(Time t, Time T) const = 0;
        //! short-rate volatility at t
        virtual Real sigma(Time t) const = 0;

        //! the curve of today's bond prices, quarterly nodes out to 100 years
        boost::shared_ptr<YieldTermStructure>
        build_model_yieldcurve(const OneFactorAffineModelExt* model) const;
        Real onefactor_spot(Time t, Time term, Rate r) const;
        Real onefactor_discountBond(Time t, Time T, Rate r) const;
        Real onefactor_forward(Time t, Time start, Time tenor, Rate r) const;

      private:
        //! A and B at (t_k, t_k + term) for every node from the first on
        PreCalculatedValues_IRModel bond_records(const TimeGridExt& grid, Real term,
                                                 Size first = 0) const;
        PreCalculatedValues_IRModel return_records(const TimeGridExt& grid, Real maturity,
                                                   bool rolling) const;
        PreCalculatedValues_IRModel libor_records(const TimeGridExt& grid, Size first,
                                                  const Period& tenor, const Calendar& calendar,
                                                  const DayCounter& dayCounter,
                                                  BusinessDayConvention convention,
                                                  bool endOfMonth) const;
        void bond_returns(const TimeGridExt& grid, const Array& path, Array& out,
                          const PreCalculatedValues_IRModel& records) const;
    };

}

#endif
