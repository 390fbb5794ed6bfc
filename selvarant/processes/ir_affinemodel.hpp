/*
 Base of the short-rate models whose bond prices are exponential-affine in
 their factors: P(t, T) = A(t, T) exp(-B_x(t, T) x - B_y(t, T) y). The rate
 families are the same formulas of such bonds for every model; a model only
 says where its factor values are and how it fills the A and B records of
 a bond. A bond return is the bond's realised log return between two nodes,
 from its prices at the path's states.
*/

#ifndef selvarant_ir_affinemodel_hpp
#define selvarant_ir_affinemodel_hpp

#include <selvarant/processes/ir_processmodel.hpp>

namespace QuantLib {

    class IR_AffineModel : public IR_ProcessModel {
      public:
        using IR_ProcessModel::IR_ProcessModel;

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

        using IR_ProcessModel::libor_calc;
        void libor_calc(const TimeGridExt& grid, const Array& path, Array& out,
                        const Array& fixings, const Period& tenor, const Calendar& calendar,
                        const DayCounter& dayCounter, BusinessDayConvention convention,
                        bool endOfMonth, const PreCalculatedValues_IRModel& records) const override;
        PreCalculatedValues_IRModel
        preCalculatedValues_libor_calc(const TimeGridExt& grid, const Period& tenor,
                                       const Calendar& calendar, const DayCounter& dayCounter,
                                       BusinessDayConvention convention,
                                       bool endOfMonth) const override;

        using IR_ProcessModel::swap_calc;
        void swap_calc(const TimeGridExt& grid, const Array& path, Array& out,
                       const Array& fixings, const Period& maturity, const Period& couponPeriod,
                       const std::vector<Real>& accruals, const std::vector<Real>& paymentTimes,
                       Real maturityTime, const Calendar& calendar, const DayCounter& dayCounter,
                       const Records& records) const override;
        Records preCalculatedValues_swap_calc(const TimeGridExt& grid, const Period& maturity,
                                              const Period& couponPeriod,
                                              const std::vector<Real>& accruals,
                                              const std::vector<Real>& paymentTimes,
                                              Real maturityTime, const Calendar& calendar,
                                              const DayCounter& dayCounter) const override;

        //! the factor values per node; y is null for a one-factor model
        struct FactorPaths {
            const Real* x;
            const Real* y;
        };

      protected:
        //! checks that path, out and the model's state fit the grid
        virtual FactorPaths factor_paths(const TimeGridExt& grid,
                                         const Array& path,
                                         const Array& out) const = 0;
        //! writes A and the B's of P(t, t + term) at node k
        virtual void bond_record(PreCalculatedValues_IRModel& records,
                                 Size k,
                                 Time t,
                                 Time term) const = 0;
        //! the records of P(t_k, t_k + term) for every node from the first on
        PreCalculatedValues_IRModel bond_records(const TimeGridExt& grid, Real term,
                                                 Size first = 0) const;
        //! the records of one Libor period per node from the first on
        PreCalculatedValues_IRModel libor_records(const TimeGridExt& grid, Size first,
                                                  const Period& tenor, const Calendar& calendar,
                                                  const DayCounter& dayCounter,
                                                  BusinessDayConvention convention,
                                                  bool endOfMonth) const;

      private:
        /*! bond_record, refused where A is not positive and finite: a curve whose discount factor turns
            negative past the grid, at a node plus a tenor, would make up bonds of negative price */
        void checked_bond_record(PreCalculatedValues_IRModel& records, Size k, Time t, Time term) const;
        /*! Per step i the bond maturing at T_i (the fixed maturity, or t_i
            plus the rolling term) at both ends of the step; zero for a step
            that ends after a fixed maturity. */
        PreCalculatedValues_IRModel return_records(const TimeGridExt& grid, Real maturity,
                                                   bool rolling) const;
        //! out[i] = ln P(t_i, T_i) - ln P(t_(i-1), T_i) at the path's states, out[0] = 0
        void returns(const TimeGridExt& grid,
                     const Array& path,
                     Array& out,
                     const PreCalculatedValues_IRModel& records) const;
    };

}

#endif
