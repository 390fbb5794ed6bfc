/*
 * Keeps two factor paths beside the short-rate path and feeds them to the bond formulas. set_array
 * comes first and sizes the sums; after a scenario accumulate_current_path_arr adds its factor
 * paths, and calculate_factor_aver_path_arr divides the sums by the scenario count. This state
 * sits in mutable members that const methods change, so scenarios on one object must run one after
 * another.
 */
#include <selvarant/processes/ir_2factormodel.hpp>
#include <selvarant/processes/ratechecks.hpp>
#include <algorithm>

namespace QuantLib {

    void IR_2FactorModel::set_array(const TimeGridExt& grid) {
        TwoFactorProcessModel<IR_AffineModel>::set_array(grid);
        reset_factor_sums(grid.size());
    }

    void IR_2FactorModel::reset_factor_sums(Size n) const {
        factor1_accumulated_arr = Array(n, 0.0);
        factor2_accumulated_arr = Array(n, 0.0);
        factor1_aver_arr = Array(n, 0.0);
        factor2_aver_arr = Array(n, 0.0);
    }

    void IR_2FactorModel::accumulate_current_path_arr() const {
        IR_AffineModel::accumulate_current_path_arr();
        // The loops run over the length of the sums, so a longer factor path is accepted and its
        // tail ignored, while a shorter one would be read past its end.
        QL_REQUIRE(factor1_path_arr.size() >= factor1_accumulated_arr.size() &&
                       factor2_path_arr.size() >= factor2_accumulated_arr.size(),
                   "factor paths of " << name << " are shorter than their running sums");
        for (Size k = 0; k < factor1_accumulated_arr.size(); ++k)
            factor1_accumulated_arr[k] += factor1_path_arr[k];
        for (Size k = 0; k < factor2_accumulated_arr.size(); ++k)
            factor2_accumulated_arr[k] += factor2_path_arr[k];
    }

    void IR_2FactorModel::calculate_factor_aver_path_arr() const {
        IR_AffineModel::calculate_factor_aver_path_arr();
        // With no scenario counted the averages keep what they held, and a division by zero is
        // avoided.
        if (accumulated_count == 0)
            return;
        const Real c = 1.0 / static_cast<Real>(accumulated_count);
        factor1_aver_arr = factor1_accumulated_arr * c;
        factor2_aver_arr = factor2_accumulated_arr * c;
    }

    const Array& IR_2FactorModel::accumulated_path_arr(Size factor) const {
        return factor == 1 ? factor1_accumulated_arr :
               factor == 2 ? factor2_accumulated_arr : accumulated_arr;
    }

    const Array& IR_2FactorModel::aver_path_arr(Size factor) const {
        return factor == 1 ? factor1_aver_arr : factor == 2 ? factor2_aver_arr : aver_arr;
    }

    // The conditional picks a member, not a copy, so the assignment replaces that whole array, its
    // length included.
    void IR_2FactorModel::set_aver_path_arr(Size factor, const Array& values) const {
        (factor == 1 ? factor1_aver_arr : factor == 2 ? factor2_aver_arr : aver_arr) = values;
    }

    Array IR_2FactorModel::current_factor_arr() const {
        const Size n = path_arr.size();
        Array out(3 * n, 0.0);
        std::copy(path_arr.begin(), path_arr.end(), out.begin());
        // For n = 4, x fills places 4 to 7 and y 8 to 11. A factor path shorter than n leaves
        // zeros behind it, a longer one is cut.
        std::copy(factor1_path_arr.begin(),
                  factor1_path_arr.begin() + std::min(n, factor1_path_arr.size()),
                  out.begin() + n);
        std::copy(factor2_path_arr.begin(),
                  factor2_path_arr.begin() + std::min(n, factor2_path_arr.size()),
                  out.begin() + 2 * n);
        return out;
    }

    IR_AffineModel::FactorPaths IR_2FactorModel::factor_paths(const TimeGridExt& grid,
                                                              const Array& path,
                                                              const Array& out) const {
        ratechecks::paths(grid, path, out);
        const Size n = grid.size();
        // The length alone tells the layouts apart: on 5 nodes a path of 15 values has x from
        // place 5 and y from 10. The pointers lead into path or the members, so neither may be
        // resized while they are in use.
        if (path.size() == 3 * n)
            return {path.begin() + n, path.begin() + 2 * n};
        QL_REQUIRE(factor1_path_arr.size() >= n && factor2_path_arr.size() >= n,
                   name << " holds no factor paths for a grid of " << n << " nodes");
        return {factor1_path_arr.begin(), factor2_path_arr.begin()};
    }

    Array& IR_2FactorModel::factor_slot(const TimeGridExt& grid,
                                        const std::vector<Real>& rnd,
                                        MultiPathExt& paths) const {
        const Size n = grid.size();
        // Checked first because n - 1 below is unsigned and would wrap round on an empty grid.
        QL_REQUIRE(n > 0, "empty time grid given to " << name);
        QL_REQUIRE(rnd_arr.size() == n && path_arr.size() == n && factor2_rnd_arr.size() == n,
                   name << " is not set up for a grid of " << n << " nodes (set_array)");
        // A factor's block is n - 1 numbers long: with factor_location 2, two factors and 11 nodes
        // the sequence needs (2 + 2) * 10 = 40.
        QL_REQUIRE(rnd.size() >= (factor_location + factors()) * (n - 1),
                   "random sequence of " << rnd.size() << " numbers is too short for " << name);
        QL_REQUIRE(location < paths.size(), "no path at location " << location << " for " << name);
        Array& slot = paths[location];
        QL_REQUIRE(slot.size() == n || slot.size() == 3 * n,
                   "path at location " << location << " must hold " << n << " or " << 3 * n
                                       << " values");
        return slot;
    }

    void IR_2FactorModel::evolve_all(const TimeGridExt& grid,
                                     const std::vector<Real>& rnd,
                                     Size,
                                     MultiPathExt& paths) const {
        // The lambda reaches the virtual value, whose base version throws, so a model that keeps
        // this method has to override it.
        evolve_process(factor_slot(grid, rnd, paths), grid, rnd, used_numbers(),
                       [this](const Array& x, Size i, Time t) { return value(x, i, t); });
    }

    Real IR_2FactorModel::value(const Array&, Size, Time) const {
        QL_FAIL("not support from this model( value ) : " << model_type_name);
    }

}
