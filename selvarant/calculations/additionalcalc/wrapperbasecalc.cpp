/*
 * Feeds source paths to a formula, calculate_path(), for one, two or a list of sources. Each base
 * has three routes to it: the sources' analytic paths, paths the caller gives, and the sources'
 * current paths in a scenario. The first two return a new array and leave path_arr alone; the last
 * writes to path_arr, which must be sized beforehand. find_models() walks a tree of such wrappers
 * down to the process models under it.
 */
#include <selvarant/calculations/additionalcalc/wrapperbasecalc.hpp>
#include <algorithm>

namespace QuantLib {

    Array UnaryWrapperCalc::analytic_path(const TimeGridExt& grid) const {
        Array result(grid.size(), 0.0);
        calculate_path(source_->analytic_path(grid), grid, result);
        return result;
    }

    // The shorter of grid and path sets the length: 5 nodes and 3 given values make 3 results, so
    // a formula that works node by node stays inside the path.
    Array UnaryWrapperCalc::test_calc_arr(const std::vector<Array>& paths, const TimeGridExt& grid) {
        requireGivenPaths(paths, 1);
        Array result(std::min(grid.size(), paths[0].size()), 0.0);
        calculate_path(paths[0], grid, result);
        return result;
    }

    void UnaryWrapperCalc::calc_addi_arr(const TimeGridExt& grid) {
        calculate_path(source_->current_path_arr(), grid, path_arr);
    }

    // Having a body here lets a subclass override calc_addi_arr() alone; the analytic and
    // given-path routes then fail with the calculation's name.
    void UnaryWrapperCalc::calculate_path(const Array&, const TimeGridExt&, Array&) const {
        QL_FAIL("unarywrapper is not implemented - " << name);
    }

    Array BinaryWrapperCalc::analytic_path(const TimeGridExt& grid) const {
        Array result(grid.size(), 0.0);
        calculate_path(sources_[0]->analytic_path(grid), sources_[1]->analytic_path(grid), grid, result);
        return result;
    }

    // The grid and the first path set the length of the result; the second path has no say in it.
    Array BinaryWrapperCalc::test_calc_arr(const std::vector<Array>& paths, const TimeGridExt& grid) {
        requireGivenPaths(paths, 2);
        Array result(std::min(grid.size(), paths[0].size()), 0.0);
        calculate_path(paths[0], paths[1], grid, result);
        return result;
    }

    void BinaryWrapperCalc::calc_addi_arr(const TimeGridExt& grid) {
        calculate_path(sources_[0]->current_path_arr(), sources_[1]->current_path_arr(), grid,
                       path_arr);
    }

    void BinaryWrapperCalc::calculate_path(const Array&, const Array&, const TimeGridExt&,
                                           Array&) const {
        QL_FAIL("binarywrapper is not implemented - " << name);
    }

    // current_ gets one slot per source here and keeps that size, so calc_addi_arr() can assign by
    // index.
    MultaryWrapperCalc::MultaryWrapperCalc(std::string name,
                                           const std::vector<boost::shared_ptr<ProcessValue> >& sources)
    : WrapperCalc(std::move(name)), sources_(sources), current_(sources.size(), nullptr) {
        QL_REQUIRE(!sources_.empty(), this->name << ": the list of process values is empty");
        nestOverSources(sources_.data(), sources_.size());
    }

    Array MultaryWrapperCalc::analytic_path(const TimeGridExt& grid) const {
        std::vector<Array> analytic;
        analytic.reserve(sources_.size());
        for (const auto& s : sources_)
            analytic.push_back(s->analytic_path(grid));
        // Pointers are taken once the vector is full, because growth could move the arrays they
        // point to.
        std::vector<const Array*> pointers;
        for (const auto& a : analytic)
            pointers.push_back(&a);
        Array result(grid.size(), 0.0);
        calculate_path(pointers, grid, result);
        return result;
    }

    Array MultaryWrapperCalc::test_calc_arr(const std::vector<Array>& paths, const TimeGridExt& grid) {
        requireGivenPaths(paths, source_num());
        const Size n = paths[0].size();
        std::vector<const Array*> pointers;
        for (const auto& p : paths)
            pointers.push_back(&p);
        Array result(std::min(grid.size(), n), 0.0);
        calculate_path(pointers, grid, result);
        return result;
    }

    // The slots are refilled on each call, in the order of sources_, so the formula sees the
    // arrays the sources hold now.
    void MultaryWrapperCalc::calc_addi_arr(const TimeGridExt& grid) {
        for (Size i = 0; i < sources_.size(); ++i)
            current_[i] = &sources_[i]->current_path_arr();
        calculate_path(current_, grid, path_arr);
    }

    void MultaryWrapperCalc::calculate_path(const std::vector<const Array*>&, const TimeGridExt&,
                                            Array&) const {
        QL_FAIL("multarywrapper is not implemented - " << name);
    }

    namespace utils {

        // A null value, or one that is neither a model nor one of the three wrapper kinds, adds
        // nothing, so the result can be empty.
        std::vector<boost::shared_ptr<ProcessModel> >
        find_models(const boost::shared_ptr<ProcessValue>& value) {
            std::vector<boost::shared_ptr<ProcessModel> > found;
            const auto append = [&found](const boost::shared_ptr<ProcessValue>& v) {
                const auto models = find_models(v);
                found.insert(found.end(), models.begin(), models.end());
            };
            if (!value)
                return found;
            // The model test comes first, and a model ends the walk on its branch. If x is a
            // model, a binary over x and a unary of x gives x twice.
            if (auto model = boost::dynamic_pointer_cast<ProcessModel>(value))
                found.push_back(model);
            else if (const auto* unary = dynamic_cast<const UnaryWrapperCalc*>(value.get()))
                append(unary->base_pv());
            else if (const auto* binary = dynamic_cast<const BinaryWrapperCalc*>(value.get())) {
                append(binary->base_pv1());
                append(binary->base_pv2());
            } else if (const auto* multary = dynamic_cast<const MultaryWrapperCalc*>(value.get()))
                for (const auto& s : multary->pv_list())
                    append(s);
            return found;
        }

    }

}
