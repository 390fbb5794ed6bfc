/*
 Base of the two-factor short-rate models: the path is the short rate, the
 state is two factors x and y, each driven by its own block of the shared
 random sequence. Factor paths, running sums and averages are kept per
 factor for the moment-matching run, whose slot holds the path, then the x
 path, then the y path. Bond prices are exponential-affine in x and y.
*/

#ifndef selvarant_ir_2factormodel_hpp
#define selvarant_ir_2factormodel_hpp

#include <selvarant/processes/ir_affinemodel.hpp>
#include <selvarant/processes/twofactorprocessmodel.hpp>

namespace QuantLib {

    class IR_2FactorModel : public TwoFactorProcessModel<IR_AffineModel> {
      public:
        using TwoFactorProcessModel<IR_AffineModel>::TwoFactorProcessModel;

        //! also zeroes the factor sums and averages
        void set_array(const TimeGridExt& grid) override;
        void accumulate_current_path_arr() const override;
        void calculate_factor_aver_path_arr() const override;
        //! factor 1 is x, 2 is y, anything else the model's own path
        const Array& accumulated_path_arr(Size factor) const override;
        const Array& aver_path_arr(Size factor) const override;
        void set_aver_path_arr(Size factor, const Array& values) const override;
        //! the path, then the x path, then the y path
        Array current_factor_arr() const override;
        //! one step per node through the model's two-dimensional process
        void evolve_all(const TimeGridExt& grid,
                        const std::vector<Real>& rnd,
                        Size model_count,
                        MultiPathExt& paths) const override;

        //! the short rate of the state x at node i and time t
        virtual Real value(const Array& x, Size i, Time t) const;

        mutable Array factor1_path_arr, factor2_path_arr;
        mutable Array factor1_accumulated_arr, factor2_accumulated_arr;
        mutable Array factor1_aver_arr, factor2_aver_arr;

      protected:
        /*! x and y from a path of three grid lengths (the short rate, then
            x, then y), otherwise the current scenario's factor paths */
        FactorPaths factor_paths(const TimeGridExt& grid,
                                 const Array& path,
                                 const Array& out) const override;
        //! zeroes the factors' running sums and averages over n nodes
        void reset_factor_sums(Size n) const;
        /*! The checked slot of the model, which holds one grid length or,
            in the moment-matching run, three. */
        Array& factor_slot(const TimeGridExt& grid,
                           const std::vector<Real>& rnd,
                           MultiPathExt& paths) const;
    };

}

#endif
