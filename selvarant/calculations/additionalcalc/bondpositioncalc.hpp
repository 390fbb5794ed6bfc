/*
 Positions valued along a path. The fixed-rate constant-maturity bond has
 the same remaining schedule at every node and is priced on the initial
 curve moved in parallel by the source's change since the first node.
*/

#ifndef selvarant_bondpositioncalc_hpp
#define selvarant_bondpositioncalc_hpp

#include <selvarant/calculations/additionalcalc/wrapperbasecalc.hpp>
#include <ql/termstructures/yieldtermstructure.hpp>
#include <ql/time/period.hpp>

namespace QuantLib {

    //! a position that may name outputs besides its value
    class PositionCalc : public MultaryWrapperCalc {
      public:
        using MultaryWrapperCalc::MultaryWrapperCalc;
        virtual int get_output_map(std::string output) = 0;
        virtual void output_calc(int output, const Array& source, const TimeGridExt& grid, Array& out) = 0;
    };

    class FixedRateCMBondPositionCalc : public PositionCalc {
      public:
        FixedRateCMBondPositionCalc(std::string name, const boost::shared_ptr<ProcessValue>& source,
                                    Real notional, Real fixedRate, const Period& couponTenor,
                                    const Period& maturity,
                                    const boost::shared_ptr<YieldTermStructure>& discountCurve);
        std::string type() const override { return "fixedratecmbond"; }
        //! the source's curves and the initial curve the bond is priced on
        Curves curves() const override;
        void calculate_path(const std::vector<const Array*>& sources, const TimeGridExt& grid,
                            Array& out) const override;
        //! 1 for "duration", 2 for "convexity", in any case
        int get_output_map(std::string output) override;
        //! the extra outputs are named but not computed: out is left as it is
        void output_calc(int output, const Array& source, const TimeGridExt& grid, Array& out) override;
        void calc_duration(const Array&, const TimeGridExt&, Array&) {}
        void calc_convexity(const Array&, const TimeGridExt&, Array&) {}

      private:
        Real notional_, fixedRate_;
        Time couponTime_;
        Period couponTenor_, maturityTenor_;
        Time maturityTime_;
        Size payments_;
        boost::shared_ptr<YieldTermStructure> curve_;
        // the zero rates are read once per path; the buffer keeps that free of allocation
        mutable std::vector<Real> zeros_;
    };

}

#endif
