#include <selvarant/processes/ir_1factormodel.hpp>
#include <selvarant/processes/ratechecks.hpp>
#include <selvarant/models/shortrate/onefactoraffinemodels.hpp>
#include <ql/math/interpolations/linearinterpolation.hpp>
#include <ql/settings.hpp>
#include <ql/termstructures/yield/discountcurve.hpp>
#include <ql/time/calendars/nullcalendar.hpp>
#include <ql/time/daycounters/actual365fixed.hpp>
#include <algorithm>
#include <cmath>

namespace QuantLib {

    namespace {

        Real bond(const PreCalculatedValues_IRModel& records, Size i, Real r) {
            return records.a_arr[i] * std::exp(-records.b_arr[i] * r);
        }

    }

    std::vector<std::vector<Real> >
    IR_1FactorModel::test_generate(Size paths, Size years, Size stepsPerYear, Size seed) const {
        return simulate_process1D(paths, years, stepsPerYear, seed);
    }

    void IR_1FactorModel::evolve_all(const TimeGridExt& grid,
                                     const std::vector<Real>& rnd,
                                     Size,
                                     MultiPathExt& paths) const {
        Array& path = evolution_slot(grid, rnd, paths);
        const auto p = boost::dynamic_pointer_cast<StochasticProcess1D>(process);
        const Real* z = rnd.data() + random_offset(grid);
        path[0] = p->x0();
        for (Size i = 0; i + 1 < grid.size(); ++i) {
            rnd_arr[i + 1] = z[i];
            path[i + 1] = p->evolve(grid[i], path[i], grid.dt(i), z[i]);
        }
        std::copy(path.begin(), path.end(), path_arr.begin());
    }

    PreCalculatedValues_IRModel
    IR_1FactorModel::bond_records(const TimeGridExt& grid, Real term, Size first) const {
        PreCalculatedValues_IRModel records(grid.size(), factors());
        for (Size k = first; k < grid.size(); ++k) {
            records.a_arr[k] = A(grid[k], grid[k] + term);
            records.b_arr[k] = B(grid[k], grid[k] + term);
        }
        return records;
    }

    void IR_1FactorModel::spot_calc(const TimeGridExt& grid, const Array& path, Array& out,
                                    Real term) const {
        spot_calc(grid, path, out, term, bond_records(grid, term));
    }

    void IR_1FactorModel::spot_calc(const TimeGridExt& grid, const Array& path, Array& out,
                                    Real term, const PreCalculatedValues_IRModel& records) const {
        ratechecks::paths(grid, path, out);
        ratechecks::records(grid, records);
        for (Size i = 0; i < grid.size(); ++i)
            out[i] = -std::log(bond(records, i, path[i])) / term;
    }

    PreCalculatedValues_IRModel
    IR_1FactorModel::preCalculatedValues_spot_calc(const TimeGridExt& grid, Real term) const {
        return bond_records(grid, term);
    }

    void IR_1FactorModel::forward_calc(const TimeGridExt& grid, const Array& path, Array& out,
                                       Real start, Real tenor) const {
        forward_calc(grid, path, out, start, tenor,
                     preCalculatedValues_forward_calc(grid, start, tenor));
    }

    void IR_1FactorModel::forward_calc(const TimeGridExt& grid, const Array& path, Array& out,
                                       Real, Real tenor, const Records& records) const {
        QL_REQUIRE(records.size() == 2, "PreCalculatedValues_IRModel's size must 2");
        ratechecks::paths(grid, path, out);
        ratechecks::records(grid, records[0]);
        ratechecks::records(grid, records[1]);
        for (Size i = 0; i < grid.size(); ++i)
            out[i] = std::log(bond(records[0], i, path[i]) / bond(records[1], i, path[i])) / tenor;
    }

    IR_ProcessModel::Records
    IR_1FactorModel::preCalculatedValues_forward_calc(const TimeGridExt& grid, Real start,
                                                      Real tenor) const {
        return {bond_records(grid, start), bond_records(grid, start + tenor)};
    }

    void IR_1FactorModel::discountBond_calc(const TimeGridExt& grid, const Array& path, Array& out,
                                            Real term) const {
        discountBond_calc(grid, path, out, term, bond_records(grid, term));
    }

    void IR_1FactorModel::discountBond_calc(const TimeGridExt& grid, const Array& path, Array& out,
                                            Real, const PreCalculatedValues_IRModel& records) const {
        ratechecks::paths(grid, path, out);
        ratechecks::records(grid, records);
        for (Size i = 0; i < grid.size(); ++i)
            out[i] = bond(records, i, path[i]);
    }

    PreCalculatedValues_IRModel
    IR_1FactorModel::preCalculatedValues_discountBond_calc(const TimeGridExt& grid,
                                                           Real term) const {
        return bond_records(grid, term);
    }

    PreCalculatedValues_IRModel
    IR_1FactorModel::return_records(const TimeGridExt& grid, Real maturity, bool rolling) const {
        PreCalculatedValues_IRModel records(grid.size(), factors());
        for (Size k = 0; k < grid.size(); ++k) {
            const Time t = grid[k];
            records.sigma_arr[k] = sigma(t);
            if (rolling)
                records.b_arr[k] = B(t, t + maturity);
            else
                records.b_arr[k] = t > maturity ? 0.0 : B(t, maturity);
        }
        return records;
    }

    // out[i+1] = r_i dt_i - sigma(t_{i+1}) B z_{i+1}, with z the step's unscaled normal
    void IR_1FactorModel::bond_returns(const TimeGridExt& grid, const Array& path, Array& out,
                                       const PreCalculatedValues_IRModel& records) const {
        ratechecks::paths(grid, path, out);
        ratechecks::records(grid, records);
        QL_REQUIRE(rnd_arr.size() >= grid.size(),
                   name << " holds no random numbers for a grid of " << grid.size() << " nodes");
        if (out.empty())
            return;
        out[0] = 0.0;
        for (Size i = 0; i + 1 < grid.size(); ++i)
            out[i + 1] = path[i] * grid.dt(i) -
                         records.sigma_arr[i + 1] * records.b_arr[i + 1] * rnd_arr[i + 1];
    }

    void IR_1FactorModel::discountBondReturn_calc(const TimeGridExt& grid, const Array& path,
                                                  Array& out, Real maturity) const {
        discountBondReturn_calc(grid, path, out, maturity, return_records(grid, maturity, false));
    }

    void IR_1FactorModel::discountBondReturn_calc(const TimeGridExt& grid, const Array& path,
                                                  Array& out, Real maturity,
                                                  const PreCalculatedValues_IRModel& records) const {
        bond_returns(grid, path, out, records);
        for (Size i = 1; i < grid.size(); ++i)
            if (grid[i] > maturity)
                out[i] = 0.0;
    }

    PreCalculatedValues_IRModel
    IR_1FactorModel::preCalculatedValues_discountBondReturn_calc(const TimeGridExt& grid,
                                                                 Real maturity) const {
        return return_records(grid, maturity, false);
    }

    void IR_1FactorModel::discountBondReturnConstMaturity_calc(const TimeGridExt& grid,
                                                               const Array& path, Array& out,
                                                               Real term) const {
        bond_returns(grid, path, out, return_records(grid, term, true));
    }

    void IR_1FactorModel::discountBondReturnConstMaturity_calc(
        const TimeGridExt& grid, const Array& path, Array& out, Real,
        const PreCalculatedValues_IRModel& records) const {
        bond_returns(grid, path, out, records);
    }

    PreCalculatedValues_IRModel
    IR_1FactorModel::preCalculatedValues_discountBondReturnConstMaturity_calc(
        const TimeGridExt& grid, Real term) const {
        return return_records(grid, term, true);
    }

    PreCalculatedValues_IRModel
    IR_1FactorModel::libor_records(const TimeGridExt& grid, Size first, const Period& tenor,
                                   const Calendar& calendar, const DayCounter& dayCounter,
                                   BusinessDayConvention convention, bool endOfMonth) const {
        PreCalculatedValues_IRModel records(grid.size(), factors());
        for (Size k = first; k < grid.size(); ++k) {
            const Date& d = grid.date_at(k);
            const Date e = calendar.advance(d, tenor, convention, endOfMonth);
            const Time tau = dayCounter.yearFraction(d, e);
            records.tau_arr[k] = tau;
            records.a_arr[k] = A(grid[k], grid[k] + tau);
            records.b_arr[k] = B(grid[k], grid[k] + tau);
        }
        return records;
    }

    void IR_1FactorModel::libor_calc(const TimeGridExt& grid, const Array& path, Array& out,
                                     const Array& fixings, const Period&, const Calendar&,
                                     const DayCounter&, BusinessDayConvention, bool,
                                     const PreCalculatedValues_IRModel& records) const {
        ratechecks::paths(grid, path, out);
        ratechecks::records(grid, records);
        ratechecks::copy_fixings(grid, fixings, out);
        for (Size i = fixings.size(); i < grid.size(); ++i)
            out[i] = (1.0 / bond(records, i, path[i]) - 1.0) / records.tau_arr[i];
    }

    void IR_1FactorModel::libor_calc(const TimeGridExt& grid, const Array& path, Array& out,
                                     const Array& fixings, const Period& tenor,
                                     const Calendar& calendar, const DayCounter& dayCounter,
                                     BusinessDayConvention convention, bool endOfMonth) const {
        libor_calc(grid, path, out, fixings, tenor, calendar, dayCounter, convention, endOfMonth,
                   libor_records(grid, fixings.size(), tenor, calendar, dayCounter, convention,
                                 endOfMonth));
    }

    PreCalculatedValues_IRModel
    IR_1FactorModel::preCalculatedValues_libor_calc(const TimeGridExt& grid, const Period& tenor,
                                                    const Calendar& calendar,
                                                    const DayCounter& dayCounter,
                                                    BusinessDayConvention convention,
                                                    bool endOfMonth) const {
        return libor_records(grid, 0, tenor, calendar, dayCounter, convention, endOfMonth);
    }

    void IR_1FactorModel::swap_calc(const TimeGridExt& grid, const Array& path, Array& out,
                                    const Array& fixings, const Period&, const Period&,
                                    const std::vector<Real>& accruals,
                                    const std::vector<Real>& paymentTimes, Real,
                                    const Calendar&, const DayCounter&,
                                    const Records& records) const {
        ratechecks::swap_payments(accruals, paymentTimes);
        QL_REQUIRE(records.size() == accruals.size() + 1,
                   "PreCalculatedValues_IRModel's size must " << accruals.size() + 1);
        ratechecks::paths(grid, path, out);
        for (const auto& r : records)
            ratechecks::records(grid, r);
        ratechecks::copy_fixings(grid, fixings, out);
        for (Size i = fixings.size(); i < grid.size(); ++i) {
            Real annuity = 0.0;
            for (Size j = 0; j < accruals.size(); ++j)
                annuity += accruals[j] * bond(records[j + 1], i, path[i]);
            out[i] = (1.0 - bond(records[0], i, path[i])) / annuity;
        }
    }

    void IR_1FactorModel::swap_calc(const TimeGridExt& grid, const Array& path, Array& out,
                                    const Array& fixings, const Period& maturity,
                                    const Period& couponPeriod, const std::vector<Real>& accruals,
                                    const std::vector<Real>& paymentTimes, Real maturityTime,
                                    const Calendar& calendar, const DayCounter& dayCounter) const {
        swap_calc(grid, path, out, fixings, maturity, couponPeriod, accruals, paymentTimes,
                  maturityTime, calendar, dayCounter,
                  preCalculatedValues_swap_calc(grid, maturity, couponPeriod, accruals,
                                                paymentTimes, maturityTime, calendar, dayCounter));
    }

    IR_ProcessModel::Records
    IR_1FactorModel::preCalculatedValues_swap_calc(const TimeGridExt& grid, const Period&,
                                                   const Period&,
                                                   const std::vector<Real>& accruals,
                                                   const std::vector<Real>& paymentTimes,
                                                   Real maturityTime, const Calendar&,
                                                   const DayCounter&) const {
        ratechecks::swap_payments(accruals, paymentTimes);
        Records records;
        records.reserve(accruals.size() + 1);
        records.push_back(bond_records(grid, maturityTime));
        for (Size j = 0; j < accruals.size(); ++j)
            records.push_back(bond_records(grid, paymentTimes[j]));
        return records;
    }

    boost::shared_ptr<YieldTermStructure>
    IR_1FactorModel::build_model_yieldcurve(const OneFactorAffineModelExt* model) const {
        QL_REQUIRE(model, "a one-factor affine model is required");
        const Date today = Settings::instance().evaluationDate();
        const Real r0 = boost::dynamic_pointer_cast<StochasticProcess1D>(process)->x0();
        const Size nodes = 400;
        std::vector<Date> dates(1, today);
        std::vector<DiscountFactor> discounts(1, 1.0);
        dates.reserve(nodes + 1);
        discounts.reserve(nodes + 1);
        const NullCalendar calendar;
        for (Size i = 1; i <= nodes; ++i) {
            const Time T = 0.25 * static_cast<Real>(i);
            dates.push_back(calendar.advance(today, 3 * static_cast<Integer>(i), Months,
                                             ModifiedFollowing, false));
            discounts.push_back(model->A(0.0, T) * std::exp(-model->B(0.0, T) * r0));
        }
        return boost::make_shared<InterpolatedDiscountCurve<Linear> >(dates, discounts,
                                                                     Actual365Fixed(), calendar);
    }

    Real IR_1FactorModel::onefactor_spot(Time t, Time term, Rate r) const {
        return -std::log(onefactor_discountBond(t, t + term, r)) / term;
    }

    Real IR_1FactorModel::onefactor_discountBond(Time t, Time T, Rate r) const {
        return A(t, T) * std::exp(-B(t, T) * r);
    }

    Real IR_1FactorModel::onefactor_forward(Time t, Time start, Time tenor, Rate r) const {
        return std::log(onefactor_discountBond(t, t + start, r) /
                        onefactor_discountBond(t, t + start + tenor, r)) /
               tenor;
    }

}
