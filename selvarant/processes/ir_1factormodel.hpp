/*
 Base of the one-factor short-rate models: the path is the short rate r,
 and the model's bond price P(t, T) = A(t, T) exp(-B(t, T) r) gives every
 rate quantity of the interest-rate interface.
*/

#ifndef selvarant_ir_1factormodel_hpp
#define selvarant_ir_1factormodel_hpp

#include <selvarant/processes/ir_affinemodel.hpp>

namespace QuantLib {

    class OneFactorAffineModelExt;

    class IR_1FactorModel : public IR_AffineModel {
      public:
        IR_1FactorModel(const std::string& name, const std::string& model_type)
        : IR_AffineModel(name, model_type) {}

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

        using IR_AffineModel::libor_calc;
        void libor_calc(const TimeGridExt& grid, const Array& path, Array& out,
                        const Array& fixings, const Period& tenor, const Calendar& calendar,
                        const DayCounter& dayCounter, BusinessDayConvention convention,
                        bool endOfMonth) const override;

        using IR_AffineModel::swap_calc;
        void swap_calc(const TimeGridExt& grid, const Array& path, Array& out,
                       const Array& fixings, const Period& maturity, const Period& couponPeriod,
                       const std::vector<Real>& accruals, const std::vector<Real>& paymentTimes,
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

      protected:
        FactorPaths factor_paths(const TimeGridExt& grid,
                                 const Array& path,
                                 const Array& out) const override;
        void bond_record(PreCalculatedValues_IRModel& records,
                         Size k,
                         Time t,
                         Time term) const override;
    };

}

#endif
