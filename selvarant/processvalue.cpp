/*
 * Computes a value's paths on request and tracks whether its curves have moved since they were
 * last read. calculatePath and analyticPath check the curves against the grid first, then call the
 * virtual calculation, then refuse a result with a non-finite node. Paths given as plain vectors
 * become Arrays before they reach the virtual test_calc_arr. readBy ties the value to a run and to
 * its curves as they stand, which is the state preparedBy tests.
 */
#include <selvarant/processvalue.hpp>
#include <selvarant/termstructures/curverange.hpp>
#include <selvarant/utilities/finiteness.hpp>
#include <ql/errors.hpp>
#include <ql/termstructures/yieldtermstructure.hpp>
#include <ql/utilities/dataformatters.hpp>
#include <cmath>
#include <sstream>

namespace QuantLib {

    Array ProcessValue::test_calc_arr(const std::vector<Array>&, const TimeGridExt&) {
        QL_FAIL("not support - " << name);
    }

    void ProcessValue::requireGivenPaths(const std::vector<Array>& paths, Size count) const {
        QL_REQUIRE(paths.size() == count, name << " (" << type() << ") takes " << count
                                               << (count == 1 ? " path, " : " paths, ") << paths.size()
                                               << (paths.size() == 1 ? " was" : " were") << " given");
        // With a count of 0 and no paths the loop is not entered, so paths[0] is read only where
        // it exists. Lengths 3, 3 and 2 fail at path 2.
        for (Size k = 0; k < paths.size(); ++k) {
            QL_REQUIRE(paths[k].size() >= 2, name << " (" << type() << ") needs given paths of at least 2 values"
                                                  << " (the grid's first nodes): path " << k << " holds "
                                                  << paths[k].size());
            QL_REQUIRE(paths[k].size() == paths[0].size(),
                       name << " (" << type() << ") needs given paths of one length: path 0 holds "
                            << paths[0].size() << " values, path " << k << " " << paths[k].size());
        }
    }

    Array ProcessValue::test_calc_arr(const std::vector<std::vector<Real> >& paths,
                                      const TimeGridExt& grid) {
        std::vector<Array> arrays;
        arrays.reserve(paths.size());
        for (const auto& p : paths)
            arrays.emplace_back(p.begin(), p.end());
        return test_calc_arr(arrays, grid);
    }

    namespace {

        std::string nodeText(const TimeGridExt& grid, Size k) {
            std::ostringstream text;
            if (k < grid.dates().size())
                text << io::iso_date(grid.date_at(k)) << " (" << yearsText(grid[k]) << ")";
            else
                text << yearsText(grid[k]);
            return text.str();
        }

    }

    void ProcessValue::requireCurvesOnGrid(const TimeGridExt& grid) const {
        // Size is unsigned, so on an empty grid the subtraction below would wrap around to a huge
        // index.
        if (grid.empty())
            return;
        const Size last = grid.size() - 1;
        for (const auto& curve : curves()) {
            if (!grid.dates().empty()) {
                const Date& start = grid.dates().front();
                const Date dated = curve.curve->referenceDate();
                QL_REQUIRE(dated == start, name << " reads " << curve.name << " dated " << io::iso_date(dated)
                                                << " on a grid starting " << io::iso_date(start)
                                                << ": a curve's reference date must be the grid's first date");
            }
            // Such a curve gets the date check alone, since the grid's end does not tell how far
            // its reader goes.
            if (!curve.alongGrid)
                continue;
            // The range has only an upper limit, so testing the grid's last time covers the nodes
            // before it.
            requireCurveReaches(name, curve.name, *curve.curve, grid.back(),
                                "the grid's last " + std::string(grid.dates().empty() ? "time " : "date ") +
                                    nodeText(grid, last),
                                grid.dates().empty() ? Date() : grid.dates().back());
            // A curve without discount factors, such as a volatility, fails the cast and needs no
            // more than the range check.
            if (const auto* yield = dynamic_cast<const YieldTermStructure*>(curve.curve.get()))
                for (Size k = 0; k <= last; ++k) {
                    const DiscountFactor d = yield->discount(grid[k]);
                    // Testing here first means the node's text is built only for a refusal, not at
                    // each node.
                    if (!positiveDiscount(d))
                        requirePositiveDiscount(name, curve.name, d, nodeText(grid, k));
                }
        }
    }

    void ProcessValue::watchCurves() const {
        for (const auto& curve : curves())
            if (curve.curve)
                watch_.registerWith(curve.curve);
        // A Watch starts out as moved, so this reset is what first makes curvesMoved() false. It
        // comes after the registrations, so a later notification from a watched curve sets the
        // flag again.
        watch_.reset();
    }

    void ProcessValue::readBy(const void* run) const {
        watchCurves();
        run_ = run;
    }

    Array ProcessValue::calculatePath(const std::vector<Real>& path, const TimeGridExt& grid) {
        return calculatePath(std::vector<std::vector<Real> >(1, path), grid);
    }

    Array ProcessValue::calculatePath(const std::vector<std::vector<Real> >& paths,
                                      const TimeGridExt& grid) {
        requireCurvesOnGrid(grid);
        Array values = test_calc_arr(paths, grid);
        requireFinitePath(values, name, grid, "calculated path");
        return values;
    }

    Array ProcessValue::analyticPath(const TimeGridExt& grid) {
        requireCurvesOnGrid(grid);
        // The analytic path may rely on arrays sized to this grid. The base set_array also takes
        // the value out of its run, so preparedBy is false afterwards and a run has to prepare it
        // again.
        set_array(grid);
        Array values = analytic_path(grid);
        requireFinitePath(values, name, grid, "analytic path");
        return values;
    }

    void requireFinitePath(const Array& values, const std::string& name, const TimeGridExt& grid, const char* which) {
        // Infinities are refused as well as NaN, and the first one ends the search: 1.0, inf, NaN
        // fails at node 1.
        for (Size k = 0; k < values.size(); ++k) {
            if (std::isfinite(values[k]))
                continue;
            std::ostringstream where;
            where << "at node " << k;
            if (k < grid.dates().size())
                where << " (" << io::iso_date(grid.date_at(k)) << ")";
            where << " of its " << which;
            failNonFiniteResult(name, values[k], where.str());
        }
    }

}
