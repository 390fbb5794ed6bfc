#include <selvarant/processvalue.hpp>
#include <ql/errors.hpp>

namespace QuantLib {

    Array ProcessValue::test_calc_arr(const std::vector<Array>&, const TimeGridExt&) {
        QL_FAIL("not support - " << name);
    }

    Array ProcessValue::test_calc_arr(const std::vector<std::vector<Real> >& paths,
                                      const TimeGridExt& grid) {
        std::vector<Array> arrays;
        arrays.reserve(paths.size());
        for (const auto& p : paths)
            arrays.emplace_back(p.begin(), p.end());
        return test_calc_arr(arrays, grid);
    }

    Array ProcessValue::calculatePath(const std::vector<Real>& path, const TimeGridExt& grid) {
        return test_calc_arr(std::vector<std::vector<Real> >(1, path), grid);
    }

    Array ProcessValue::calculatePath(const std::vector<std::vector<Real> >& paths,
                                      const TimeGridExt& grid) {
        return test_calc_arr(paths, grid);
    }

    Array ProcessValue::analyticPath(const TimeGridExt& grid) {
        set_array(grid);
        return analytic_path(grid);
    }

}
