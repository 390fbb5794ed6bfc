/*
 * Supplies the one-factor case of the affine rate calculations: the simulated path is itself the
 * single factor, and a record holds A and B for a node. When called without records, libor_calc
 * and swap_calc build them and pass them to the overloads that take them. The onefactor methods
 * price straight from A, B and a given short rate, with no path, and build_model_yieldcurve lays
 * today's model prices out as a curve.
 */
#include <selvarant/processes/ir_1factormodel.hpp>
#include <selvarant/processes/ratechecks.hpp>
#include <selvarant/models/shortrate/onefactoraffinemodels.hpp>
#include <ql/math/interpolations/linearinterpolation.hpp>
#include <ql/settings.hpp>
#include <ql/termstructures/yield/discountcurve.hpp>
#include <ql/time/calendars/nullcalendar.hpp>
#include <ql/time/daycounters/actual365fixed.hpp>
#include <cmath>

namespace QuantLib {

    std::vector<std::vector<Real> >
    IR_1FactorModel::test_generate(Size paths, Size years, Size stepsPerYear, Size seed) const {
        return simulate_process1D(paths, years, stepsPerYear, seed);
    }

    void IR_1FactorModel::evolve_all(const TimeGridExt& grid,
                                     const std::vector<Real>& rnd,
                                     Size,
                                     MultiPathExt& paths) const {
        evolve_process1D(grid, rnd, paths);
    }

    IR_AffineModel::FactorPaths IR_1FactorModel::factor_paths(const TimeGridExt& grid,
                                                              const Array& path,
                                                              const Array& out) const {
        ratechecks::paths(grid, path, out);
        // The null second pointer makes the bond formulas use their one-factor form.
        return {path.begin(), nullptr};
    }

    // term is a length counted from t, whereas A and B take the maturity itself: t = 2 with term 3
    // fills node k from A(2, 5) and B(2, 5).
    void IR_1FactorModel::bond_record(PreCalculatedValues_IRModel& records, Size k, Time t,
                                      Time term) const {
        records.a_arr[k] = A(t, t + term);
        records.b_arr[k] = B(t, t + term);
    }

    void IR_1FactorModel::libor_calc(const TimeGridExt& grid, const Array& path, Array& out,
                                     const Array& fixings, const Period& tenor,
                                     const Calendar& calendar, const DayCounter& dayCounter,
                                     BusinessDayConvention convention, bool endOfMonth) const {
        // Nodes before fixings.size() take their rates from the fixings, so records are built only
        // from there on.
        libor_calc(grid, path, out, fixings, tenor, calendar, dayCounter, convention, endOfMonth,
                   libor_records(grid, fixings.size(), tenor, calendar, dayCounter, convention,
                                 endOfMonth));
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

    boost::shared_ptr<YieldTermStructure>
    IR_1FactorModel::build_model_yieldcurve(const OneFactorAffineModelExt* model) const {
        QL_REQUIRE(model, "a one-factor affine model is required");
        const Date today = Settings::instance().evaluationDate();
        // process must hold a one-dimensional process; its starting value is the rate at which the
        // prices below are taken.
        const Real r0 = boost::dynamic_pointer_cast<StochasticProcess1D>(process)->x0();
        const Size nodes = 400;
        // QuantLib's discount curve needs its first node to be the reference date with a discount
        // factor of 1.
        std::vector<Date> dates(1, today);
        std::vector<DiscountFactor> discounts(1, 1.0);
        dates.reserve(nodes + 1);
        discounts.reserve(nodes + 1);
        const NullCalendar calendar;
        for (Size i = 1; i <= nodes; ++i) {
            const Time T = 0.25 * static_cast<Real>(i);
            // Each date is counted from today, not from the node before, so month-end cuts do not
            // build up: 31 January gives 30 April and then 31 July, where stepping from 30 April
            // would give 30 July.
            dates.push_back(calendar.advance(today, 3 * static_cast<Integer>(i), Months,
                                             ModifiedFollowing, false));
            discounts.push_back(model->A(0.0, T) * std::exp(-model->B(0.0, T) * r0));
            // QuantLib's curve would refuse it with no word of where or why
            QL_REQUIRE(discounts.back() > 0.0, "its discount factor at " << T << " years is " << discounts.back()
                                                                         << ", below floating point");
        }
        return boost::make_shared<InterpolatedDiscountCurve<Linear> >(dates, discounts,
                                                                     Actual365Fixed(), calendar);
    }

    // term divides the log price and so must not be zero; a price of 0.9 over 2 years gives
    // 0.0527.
    Real IR_1FactorModel::onefactor_spot(Time t, Time term, Rate r) const {
        return -std::log(onefactor_discountBond(t, t + term, r)) / term;
    }

    Real IR_1FactorModel::onefactor_discountBond(Time t, Time T, Rate r) const {
        return A(t, T) * std::exp(-B(t, T) * r);
    }

    // start and tenor are lengths, counted from t and from t + start. With bond prices 0.95 and
    // 0.90 and a tenor of 1 the rate is ln(0.95 / 0.90) = 0.0541.
    Real IR_1FactorModel::onefactor_forward(Time t, Time start, Time tenor, Rate r) const {
        return std::log(onefactor_discountBond(t, t + start, r) /
                        onefactor_discountBond(t, t + start + tenor, r)) /
               tenor;
    }

}
