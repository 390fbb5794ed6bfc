/*
 * Turns a simulated factor path into bond prices, spot, forward, Libor and swap rates and bond log
 * returns at the grid's nodes. Record builders first evaluate the model's bond coefficients per
 * node through bond_record; the calc methods then combine them with the factors from factor_paths.
 * Records depend on the grid and the contract terms but not on the path, so one set can serve many
 * scenarios through the overloads that take it. Such a set must come from the same grid and terms
 * as the call that reads it.
 */
#include <selvarant/processes/ir_affinemodel.hpp>
#include <selvarant/processes/ratechecks.hpp>
#include <selvarant/termstructures/curverange.hpp>
#include <cmath>

namespace QuantLib {

    namespace {

        using FactorPaths = IR_AffineModel::FactorPaths;

        // A null f.y marks a one-factor model, for which b2_arr is not read. With a_arr 0.95,
        // b_arr 1.8 and x 0.01 the price is 0.95 * exp(-0.018) = 0.933.
        inline Real bond(const PreCalculatedValues_IRModel& records, Size i, const FactorPaths& f) {
            return f.y ? records.a_arr[i] *
                             std::exp(-records.b_arr[i] * f.x[i] - records.b2_arr[i] * f.y[i]) :
                         records.a_arr[i] * std::exp(-records.b_arr[i] * f.x[i]);
        }

        // ln P(t_i, T_i) - ln P(t_(i-1), T_i) from the return records
        inline Real log_return(const PreCalculatedValues_IRModel& records, Size i,
                               const FactorPaths& f) {
            // a_arr holds a log here, and i must be at least 1. With a_arr 0.01, b_arr 1.9,
            // b_start_arr 2.0 and x moving from 0.03 to 0.04 the return is 0.01 - 0.076 + 0.06 =
            // -0.006.
            const Real first = records.a_arr[i] - records.b_arr[i] * f.x[i] +
                               records.b_start_arr[i] * f.x[i - 1];
            return f.y ? first - records.b2_arr[i] * f.y[i] + records.b2_start_arr[i] * f.y[i - 1] :
                         first;
        }

    }

    // Guards the logs and divisions that follow by stopping at the node concerned, before a bad
    // value spreads into the rates; a NaN fails isfinite.
    void IR_AffineModel::checked_bond_record(PreCalculatedValues_IRModel& records, Size k, Time t,
                                             Time term) const {
        bond_record(records, k, t, term);
        const Real a = records.a_arr[k];
        QL_REQUIRE(std::isfinite(a) && a > 0.0,
                   model_type() << " " << name << ": its bond from " << yearsText(t) << " to " << yearsText(t + term)
                                << " has the factor A = " << a << ", read from the curve's discount factors: "
                                << "a discount factor must be positive and finite");
    }

    PreCalculatedValues_IRModel
    IR_AffineModel::bond_records(const TimeGridExt& grid, Real term, Size first) const {
        PreCalculatedValues_IRModel records(grid.size(), factors());
        // Nodes before first are not filled, so a reader of the set must start at first or later.
        for (Size k = first; k < grid.size(); ++k)
            checked_bond_record(records, k, grid[k], term);
        return records;
    }

    PreCalculatedValues_IRModel
    IR_AffineModel::libor_records(const TimeGridExt& grid, Size first, const Period& tenor,
                                  const Calendar& calendar, const DayCounter& dayCounter,
                                  BusinessDayConvention convention, bool endOfMonth) const {
        PreCalculatedValues_IRModel records(grid.size(), factors());
        for (Size k = first; k < grid.size(); ++k) {
            const Date& d = grid.date_at(k);
            // The end date is worked out from the node's calendar date, so the span can differ
            // from node to node with holidays and month lengths.
            const Date e = calendar.advance(d, tenor, convention, endOfMonth);
            // the index accrues over tau; the bond matures at the end date's time
            records.tau_arr[k] = dayCounter.yearFraction(d, e);
            checked_bond_record(records, k, grid[k], model_time_span(d, e));
        }
        return records;
    }

    void IR_AffineModel::spot_calc(const TimeGridExt& grid, const Array& path, Array& out,
                                   Real term) const {
        spot_calc(grid, path, out, term, bond_records(grid, term));
    }

    void IR_AffineModel::spot_calc(const TimeGridExt& grid, const Array& path, Array& out,
                                   Real term, const PreCalculatedValues_IRModel& records) const {
        const FactorPaths f = factor_paths(grid, path, out);
        ratechecks::records(grid, records);
        // term only divides here and has to be the one the records were built for: a price of 0.94
        // over 1.5 years gives -ln(0.94) / 1.5 = 0.0413.
        for (Size i = 0; i < grid.size(); ++i)
            out[i] = -std::log(bond(records, i, f)) / term;
    }

    PreCalculatedValues_IRModel
    IR_AffineModel::preCalculatedValues_spot_calc(const TimeGridExt& grid, Real term) const {
        return bond_records(grid, term);
    }

    void IR_AffineModel::forward_calc(const TimeGridExt& grid, const Array& path, Array& out,
                                      Real start, Real tenor) const {
        forward_calc(grid, path, out, start, tenor,
                     preCalculatedValues_forward_calc(grid, start, tenor));
    }

    void IR_AffineModel::forward_calc(const TimeGridExt& grid, const Array& path, Array& out,
                                      Real, Real tenor, const Records& records) const {
        QL_REQUIRE(records.size() == 2, "PreCalculatedValues_IRModel's size must 2");
        const FactorPaths f = factor_paths(grid, path, out);
        ratechecks::records(grid, records[0]);
        ratechecks::records(grid, records[1]);
        // Record 0 is the bond to the start and record 1 the bond to start + tenor; swapped, the
        // rate would change sign.
        for (Size i = 0; i < grid.size(); ++i)
            out[i] = std::log(bond(records[0], i, f) / bond(records[1], i, f)) / tenor;
    }

    IR_ProcessModel::Records
    IR_AffineModel::preCalculatedValues_forward_calc(const TimeGridExt& grid, Real start,
                                                     Real tenor) const {
        return {bond_records(grid, start), bond_records(grid, start + tenor)};
    }

    void IR_AffineModel::discountBond_calc(const TimeGridExt& grid, const Array& path, Array& out,
                                           Real term) const {
        discountBond_calc(grid, path, out, term, bond_records(grid, term));
    }

    void IR_AffineModel::discountBond_calc(const TimeGridExt& grid, const Array& path, Array& out,
                                           Real, const PreCalculatedValues_IRModel& records) const {
        const FactorPaths f = factor_paths(grid, path, out);
        ratechecks::records(grid, records);
        for (Size i = 0; i < grid.size(); ++i)
            out[i] = bond(records, i, f);
    }

    PreCalculatedValues_IRModel
    IR_AffineModel::preCalculatedValues_discountBond_calc(const TimeGridExt& grid,
                                                          Real term) const {
        return bond_records(grid, term);
    }

    // Builds what log_return reads: for node i, the bond maturing at T as seen at t_i and at
    // t_(i-1). The result holds a log in a_arr, so it fits returns and not the methods that read
    // prices through bond.
    PreCalculatedValues_IRModel
    IR_AffineModel::return_records(const TimeGridExt& grid, Real maturity, bool rolling) const {
        const Size n = grid.size();
        const bool two = factors() != 1;
        PreCalculatedValues_IRModel records(n, factors()), start(n, factors());
        for (Size i = 0; i < n; ++i) {
            // A rolling bond is chosen afresh for each node: with term 5 and nodes at 0.5 and 1,
            // the later node compares P(1, 6) with P(0.5, 6).
            const Time T = rolling ? grid[i] + maturity : maturity;
            // Node 0 has no earlier price, and past maturity there is no bond; the zeros make
            // log_return 0 there. The step that ends exactly at T still counts: with maturity 2
            // and nodes 0, 1, 2, 3, nodes 1 and 2 get a record.
            if (i == 0 || T < grid[i]) {
                records.a_arr[i] = records.b_arr[i] = records.b_start_arr[i] = 0.0;
                if (two)
                    records.b2_arr[i] = records.b2_start_arr[i] = 0.0;
                continue;
            }
            checked_bond_record(records, i, grid[i], T - grid[i]);
            // Stored at index i although it is the price at the node before, so both ends of the
            // step share one index.
            checked_bond_record(start, i, grid[i - 1], T - grid[i - 1]);
            // Must come after both checks, which see to it that neither factor is zero or
            // negative.
            records.a_arr[i] = std::log(records.a_arr[i] / start.a_arr[i]);
            records.b_start_arr[i] = start.b_arr[i];
            if (two)
                records.b2_start_arr[i] = start.b2_arr[i];
        }
        return records;
    }

    void IR_AffineModel::returns(const TimeGridExt& grid, const Array& path, Array& out,
                                 const PreCalculatedValues_IRModel& records) const {
        const FactorPaths f = factor_paths(grid, path, out);
        ratechecks::records(grid, records);
        // Without nodes there is no out[0] to write.
        if (out.empty())
            return;
        out[0] = 0.0;
        for (Size i = 1; i < grid.size(); ++i)
            out[i] = log_return(records, i, f);
    }

    void IR_AffineModel::discountBondReturn_calc(const TimeGridExt& grid, const Array& path,
                                                 Array& out, Real maturity) const {
        // false fixes one maturity time for the whole path, so the bond ages along it and its
        // return stays 0 after maturity.
        returns(grid, path, out, return_records(grid, maturity, false));
    }

    void IR_AffineModel::discountBondReturn_calc(const TimeGridExt& grid, const Array& path,
                                                 Array& out, Real,
                                                 const PreCalculatedValues_IRModel& records) const {
        returns(grid, path, out, records);
    }

    PreCalculatedValues_IRModel
    IR_AffineModel::preCalculatedValues_discountBondReturn_calc(const TimeGridExt& grid,
                                                                Real maturity) const {
        return return_records(grid, maturity, false);
    }

    void IR_AffineModel::discountBondReturnConstMaturity_calc(const TimeGridExt& grid,
                                                              const Array& path, Array& out,
                                                              Real term) const {
        // true renews the bond at each node, so term is a length here, not a point in time.
        returns(grid, path, out, return_records(grid, term, true));
    }

    void IR_AffineModel::discountBondReturnConstMaturity_calc(
        const TimeGridExt& grid, const Array& path, Array& out, Real,
        const PreCalculatedValues_IRModel& records) const {
        returns(grid, path, out, records);
    }

    PreCalculatedValues_IRModel
    IR_AffineModel::preCalculatedValues_discountBondReturnConstMaturity_calc(
        const TimeGridExt& grid, Real term) const {
        return return_records(grid, term, true);
    }

    void IR_AffineModel::libor_calc(const TimeGridExt& grid, const Array& path, Array& out,
                                    const Array& fixings, const Period&, const Calendar&,
                                    const DayCounter&, BusinessDayConvention, bool,
                                    const PreCalculatedValues_IRModel& records) const {
        const FactorPaths f = factor_paths(grid, path, out);
        ratechecks::records(grid, records);
        ratechecks::copy_fixings(grid, fixings, out);
        // Simple compounding: a bond price of 0.98 and a tau of 0.5 give (1 / 0.98 - 1) / 0.5 =
        // 0.0408. The loop does nothing when the fixings cover the grid.
        for (Size i = fixings.size(); i < grid.size(); ++i)
            out[i] = (1.0 / bond(records, i, f) - 1.0) / records.tau_arr[i];
    }

    PreCalculatedValues_IRModel
    IR_AffineModel::preCalculatedValues_libor_calc(const TimeGridExt& grid, const Period& tenor,
                                                   const Calendar& calendar,
                                                   const DayCounter& dayCounter,
                                                   BusinessDayConvention convention,
                                                   bool endOfMonth) const {
        // Starts at node 0 because the number of fixings is not known here; one set then serves
        // calls with differing fixings.
        return libor_records(grid, 0, tenor, calendar, dayCounter, convention, endOfMonth);
    }

    void IR_AffineModel::swap_calc(const TimeGridExt& grid, const Array& path, Array& out,
                                   const Array& fixings, const Period&, const Period&,
                                   const std::vector<Real>& accruals,
                                   const std::vector<Real>& paymentTimes, Real, const Calendar&,
                                   const DayCounter&, const Records& records) const {
        ratechecks::swap_payments(accruals, paymentTimes);
        // One set for the maturity bond at index 0, then one per payment, so payment j is read at
        // j + 1.
        QL_REQUIRE(records.size() == accruals.size() + 1,
                   "PreCalculatedValues_IRModel's size must " << accruals.size() + 1);
        const FactorPaths f = factor_paths(grid, path, out);
        for (const auto& r : records)
            ratechecks::records(grid, r);
        ratechecks::copy_fixings(grid, fixings, out);
        for (Size i = fixings.size(); i < grid.size(); ++i) {
            Real annuity = 0.0;
            for (Size j = 0; j < accruals.size(); ++j)
                annuity += accruals[j] * bond(records[j + 1], i, f);
            // The par rate: two accruals of 0.5 with bonds 0.98 and 0.96, the second also the
            // maturity bond, give 0.04 / 0.97 = 0.0412.
            out[i] = (1.0 - bond(records[0], i, f)) / annuity;
        }
    }

    IR_ProcessModel::Records
    IR_AffineModel::preCalculatedValues_swap_calc(const TimeGridExt& grid, const Period&,
                                                  const Period&,
                                                  const std::vector<Real>& accruals,
                                                  const std::vector<Real>& paymentTimes,
                                                  Real maturityTime, const Calendar&,
                                                  const DayCounter&) const {
        ratechecks::swap_payments(accruals, paymentTimes);
        Records records;
        records.reserve(accruals.size() + 1);
        // maturityTime and the payment times are passed as bond terms, so they are lengths from
        // the node and each node values a new swap of the same shape. The maturity bond goes first
        // because swap_calc reads it at index 0.
        records.push_back(bond_records(grid, maturityTime));
        for (Size j = 0; j < accruals.size(); ++j)
            records.push_back(bond_records(grid, paymentTimes[j]));
        return records;
    }

}
