/*
 * Supplies paths that need no source process: one number repeated, a fixed series, or the node
 * times of a grid. In the given-path methods the first path sets only the length of the result;
 * its values are not read. The constant and the series are checked when built, so later code can
 * rely on finite values and a first element.
 */
#include <selvarant/calculations/additionalcalc/constantvaluecalc.hpp>
#include <selvarant/calculations/additionalcalc/wrappercalcs.hpp>
#include <selvarant/utilities/finiteness.hpp>

namespace QuantLib {

    namespace {
        //! the length of the first given path, 0 when there is none
        Size given_length(const std::vector<Array>& paths) {
            return paths.empty() ? 0 : paths[0].size();
        }
    }

    ConstantValueCalc::ConstantValueCalc(std::string name, Real v)
    : AdditionalCalc(std::move(name)), value_(requireFinite(v, "v")) {}

    std::string ConstantValueCalc::source_name() const { return fixed_text(value_); }

    Array ConstantValueCalc::test_calc_arr(const std::vector<Array>& paths, const TimeGridExt& grid) {
        const Size n = given_length(paths);
        // An empty first path counts as none: on a grid of 5 nodes it gives 5 values, while a path
        // of 3 gives 3.
        return Array(n > 0 ? n : grid.size(), value_);
    }

    ConstantArrayCalc::ConstantArrayCalc(std::string name, std::vector<Real> values)
    : AdditionalCalc(std::move(name)), values_(std::move(values)) {
        QL_REQUIRE(!values_.empty(), this->name << " (constantarray): values is empty");
        requireFinite(values_, "values");
    }

    std::string ConstantArrayCalc::source_name() const { return fixed_text(values_[0]) + ", ..."; }

    Array ConstantArrayCalc::filled(Size n) const {
        Array out(n, 0.0);
        // The smaller count bounds both ranges: 3 values on 5 nodes leave two zeros, and on 2
        // nodes the third is dropped.
        std::copy(values_.begin(), values_.begin() + std::min(n, values_.size()), out.begin());
        return out;
    }

    Array ConstantArrayCalc::test_calc_arr(const std::vector<Array>& paths, const TimeGridExt&) {
        const Size n = given_length(paths);
        return filled(n > 0 ? n : values_.size());
    }

    void BuiltInVariableCalc::calculate_path(const Array&, const TimeGridExt& grid, Array& out) const {
        QL_REQUIRE(out.size() <= grid.size(),
                   "path of " << out.size() << " values is longer than the grid of " << grid.size());
        for (Size i = 0; i < out.size(); ++i)
            out[i] = grid[i];
    }

}
