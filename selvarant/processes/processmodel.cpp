/*
 * Carries a model through a simulation run and answers closed-form bond and rate questions about
 * it. The step constants come from prepare and the run arrays from set_array; then the evolve
 * functions write each scenario into its slot and into path_arr, accumulate_current_path_arr sums
 * it, calculate_factor_aver_path_arr turns the sums into averages, and momentmatching moves paths
 * onto the analytic values. The order matters because each stage reads what the one before left in
 * the shared mutable arrays. The model_ functions at the end leave those arrays alone: they check
 * the curves, read the bonds of the affine interface, then check the result.
 */
#include <selvarant/processes/processmodel.hpp>
#include <selvarant/models/shortrate/onefactoraffinemodels.hpp>
#include <selvarant/termstructures/curverange.hpp>
#include <selvarant/utilities/finiteness.hpp>
#include <ql/termstructures/yieldtermstructure.hpp>
#include <ql/errors.hpp>
#include <ql/models/model.hpp>
#include <cmath>
#include <initializer_list>
#include <sstream>

namespace QuantLib {

    namespace {

        // The cast succeeds only if the object's actual type also derives from
        // OneFactorAffineModelExt. The reference returned is to the same object as the argument,
        // so it lives no longer than the model.
        const OneFactorAffineModelExt& affine(const ProcessModel& model, const char* operation) {
            const auto* ext = dynamic_cast<const OneFactorAffineModelExt*>(&model);
            QL_REQUIRE(ext, model.model_type() << " " << model.name << ": " << operation
                                               << " is offered by the one-factor short-rate models only");
            return *ext;
        }

    }

    ProcessModel::ProcessModel(const std::string& name, std::string model_type)
    : ProcessValue(name), model_type_name(std::move(model_type)) {}

    // Hands analytic_value the zero-filled array it expects and uses selector 0. The result is a
    // separate array, so analytic_arr of a current run is not touched here.
    Array ProcessModel::analytic_path(const TimeGridExt& grid) const {
        Array out(grid.size(), 0.0);
        analytic_value(out, grid, 0);
        return out;
    }

    // Does nothing while the curves stand still, so it is cheap to call before each use. With next
    // null, the step constants are redone on the last recorded grid; with neither grid, only the
    // copied curve data is renewed.
    void ProcessModel::refresh(const TimeGridExt* next) {
        if (!curvesMoved())
            return;
        // reread redoes no steps: they are redone once below, on the grid they are wanted for
        const boost::shared_ptr<TimeGridExt> kept = std::move(prepared_grid_);
        // The recorded grid has been moved out by now, so a refresh_grid called from within reread
        // finds none and returns at once.
        reread();
        watchCurves();
        const TimeGridExt* on = next != nullptr ? next : kept.get();
        // The grid is recorded only after set_timeGrid has returned, so a failure there leaves no
        // grid marked as prepared.
        if (on != nullptr) {
            set_timeGrid(*on);
            keep_grid(*on);
        }
    }

    void ProcessModel::prepare(const TimeGridExt& grid) {
        refresh(&grid);
        leaveRun();
        // When refresh has just redone the constants on this grid, it is already recorded, and
        // this test avoids computing them twice.
        if (prepared_for(grid))
            return;
        set_timeGrid(grid);
        keep_grid(grid);
    }

    // Sizes the arrays to the grid and restarts the running sum, so it belongs before the first
    // scenario. Calling it in mid-run discards what was accumulated.
    void ProcessModel::set_array(const TimeGridExt& grid) {
        refresh();
        leaveRun();
        const Size n = grid.size();
        path_arr = Array(n, 0.0);
        accumulated_arr = Array(n, 0.0);
        aver_arr = Array(n, 0.0);
        analytic_arr = Array(n, 0.0);
        rnd_arr = Array(n, 0.0);
        // The count must restart together with the sums, since the average divides one by the
        // other.
        accumulated_count = 0;
        analytic_value(analytic_arr, grid, 0);
    }

    // Default for models without a closed-form mean. As set_array and analytic_path both call it,
    // such a model fails there unless it overrides this.
    void ProcessModel::analytic_value(Array&, const TimeGridExt&, int) const {
        QL_FAIL("not implemented - " << name);
    }

    std::vector<std::vector<Real> > ProcessModel::test_generate(Size, Size, Size, Size) const {
        return {};
    }

    // Stands apart from the scenario loop: it builds its own grid and generator and returns whole
    // paths instead of filling path_arr. A horizon of 2 with 4 steps per unit gives 8 steps of
    // 0.25 and paths of 9 values, the first being x0.
    std::vector<std::vector<Real> > ProcessModel::simulate_process1D(Size paths,
                                                                     Size horizon,
                                                                     Size stepsPerUnit,
                                                                     Size seed) const {
        const auto p = boost::dynamic_pointer_cast<StochasticProcess1D>(process);
        const Real x0 = p->x0();
        const Size steps = horizon * stepsPerUnit;
        // Zero for either the horizon or the steps per unit makes the product zero and is refused
        // here, before the division by stepsPerUnit below.
        QL_REQUIRE(steps > 0, "at least one step is required");
        const TimeGridExt grid(static_cast<Time>(horizon), steps);
        set_timeGrid(grid);
        auto generator = PseudoRandom::make_sequence_generator(steps, seed);
        const Time dt = 1.0 / static_cast<Real>(stepsPerUnit);
        std::vector<std::vector<Real> > result;
        result.reserve(paths);
        for (Size k = 0; k < paths; ++k) {
            // The reference is to the generator's own buffer, which the next draw overwrites, so
            // the numbers are used up within this iteration.
            const std::vector<Real>& w = generator.nextSequence().value;
            std::vector<Real> path(steps + 1);
            path[0] = x0;
            for (Size i = 0; i < steps; ++i)
                path[i + 1] = p->evolve(grid[i], path[i], dt, w[i]);
            result.push_back(std::move(path));
        }
        return result;
    }

    // Needs the averages and the analytic path of the run. With an average of 2.0 and an analytic
    // value of 2.2, a positive model's 3.0 becomes 3.3; otherwise the shift of 0.2 gives 3.2.
    // Nodes whose average is zero are left unscaled, as no ratio exists there.
    void ProcessModel::momentmatching(Array& path) const {
        QL_REQUIRE(path.size() <= aver_arr.size() && path.size() <= analytic_arr.size(),
                   "path of " << path.size() << " values is longer than the run arrays of "
                              << name);
        if (positive_values()) {
            // a shift could push prices below zero; a scale keeps them positive
            for (Size k = 0; k < path.size(); ++k)
                if (aver_arr[k] != 0.0)
                    path[k] *= analytic_arr[k] / aver_arr[k];
        } else {
            for (Size k = 0; k < path.size(); ++k)
                path[k] -= aver_arr[k];
            for (Size k = 0; k < path.size(); ++k)
                path[k] += analytic_arr[k];
        }
        // Keeps path_arr equal to the adjusted path, so current_factor_arr and a later
        // accumulation see the matched values.
        path_arr = path;
    }

    // Adds the scenario held in path_arr, so it is called once after each evolved path, before the
    // next one overwrites it. A longer path is accepted, and only the nodes of the running sum are
    // added.
    void ProcessModel::accumulate_current_path_arr() const {
        QL_REQUIRE(path_arr.size() >= accumulated_arr.size(),
                   "path of " << name << " is shorter than its running sum");
        for (Size k = 0; k < accumulated_arr.size(); ++k)
            accumulated_arr[k] += path_arr[k];
        ++accumulated_count;
    }

    // Divides the sums by the number of scenarios added: a sum of 0.12 over 4 scenarios gives
    // 0.03. The sums themselves stay, so accumulation can go on afterwards. Without run arrays the
    // averages are left as they were.
    void ProcessModel::calculate_factor_aver_path_arr() const {
        if (accumulated_arr.empty())
            return;
        const Real w = 1.0 / static_cast<Real>(accumulated_count);
        aver_arr = Array(accumulated_arr.size());
        for (Size k = 0; k < accumulated_arr.size(); ++k)
            aver_arr[k] = w * accumulated_arr[k];
    }

    // The base class keeps a single set of arrays, so the factor index is ignored here and in the
    // two functions below.
    const Array& ProcessModel::accumulated_path_arr(Size) const { return accumulated_arr; }

    const Array& ProcessModel::aver_path_arr(Size) const { return aver_arr; }

    void ProcessModel::set_aver_path_arr(Size, const Array& values) const { aver_arr = values; }

    Array ProcessModel::current_factor_arr() const { return path_arr; }

    // Default for the form that takes one sequence for all factors; a model that simulates this
    // way overrides it.
    void ProcessModel::evolve_all(const TimeGridExt&,
                                  const std::vector<Real>&,
                                  Size,
                                  MultiPathExt&) const {
        QL_FAIL("not implemented");
    }

    void ProcessModel::evolve_all(const TimeGridExt&,
                                  const std::vector<Real>&,
                                  const std::vector<Real>&,
                                  const std::vector<Real>&,
                                  Size,
                                  MultiPathExt&) const {
        QL_FAIL("not implemented");
    }

    void ProcessModel::evolve_all(const TimeGridExt&,
                                  std::vector<std::vector<Real> >&,
                                  Size,
                                  MultiPathExt&) const {
        QL_FAIL("not implemented");
    }

    // The slot check comes first because evolve_path writes without bounds checks. For a model
    // whose first factor is 2 on a grid of 5 nodes, the numbers start at index 2 * 4 = 8.
    void ProcessModel::evolve_process1D(const TimeGridExt& grid,
                                        const std::vector<Real>& rnd,
                                        MultiPathExt& paths) const {
        Array& path = evolution_slot(grid, rnd, paths);
        const auto p = boost::dynamic_pointer_cast<StochasticProcess1D>(process);
        evolve_path(path, rnd.data() + random_offset(grid), p->x0(), [&](Real x, Size i, Real z) {
            return p->evolve(grid[i], x, grid.dt(i), z);
        });
    }

    PseudoRandom::rsg_type ProcessModel::internal_generator(const TimeGridExt& grid,
                                                            Size seed) const {
        // The size is unsigned, so an empty grid would wrap around in size() - 1 instead of giving
        // a negative count.
        QL_REQUIRE(!grid.empty(), "empty time grid given to " << name);
        // a one-node grid gives a generator of no dimension, as QuantLib builds it
        return PseudoRandom::make_sequence_generator(grid.size() - 1, seed + location + 1);
    }

    // The slot is returned by reference, and the caller writes the path straight into the
    // container.
    Array& ProcessModel::evolution_slot(const TimeGridExt& grid,
                                        const std::vector<Real>& rnd,
                                        MultiPathExt& paths) const {
        const Size n = grid.size();
        QL_REQUIRE(n > 0, "empty time grid given to " << name);
        QL_REQUIRE(rnd_arr.size() == n && path_arr.size() == n,
                   name << " is not set up for a grid of " << n << " nodes (set_array)");
        // Blocks up to and including the model's last factor must be present. With first factor 1,
        // two factors and 11 nodes, that is (1 + 2) * 10 = 30 numbers; a longer sequence is fine,
        // as it may serve other models too.
        QL_REQUIRE(rnd.size() >= (factor_location + factors()) * (n - 1),
                   "random sequence of " << rnd.size() << " numbers is too short for " << name);
        QL_REQUIRE(location < paths.size(),
                   "no path at location " << location << " for " << name);
        Array& slot = paths[location];
        QL_REQUIRE(slot.size() == n,
                   "path at location " << location << " must hold " << n << " values");
        return slot;
    }

    // The process is shared with the list, not copied. The parameters hide the members of the same
    // names, hence the explicit this.
    void ProcessModel::place(std::vector<boost::shared_ptr<StochasticProcess> >& processes,
                             Size location,
                             Size factor_location) {
        processes.push_back(process);
        this->location = location;
        this->factor_location = factor_location;
    }

    // Compares sizes only: a grid of equal size but other times passes, and telling those apart is
    // left to prepared_for.
    void ProcessModel::check_prepared(Size prepared, const TimeGridExt& grid) const {
        QL_REQUIRE(prepared == grid.size(), name << " is not set up for a grid of " << grid.size()
                                                 << " nodes (set_timeGrid)");
    }

    // A grid of n nodes has n - 1 steps, so the last entry of both arrays stays 0. Writing the
    // bound as i + 1 < size also keeps an empty grid from wrapping around.
    void ProcessModel::step_lengths(const TimeGridExt& grid,
                                    std::vector<Real>& dt,
                                    std::vector<Real>& sqrtDt) {
        dt.assign(grid.size(), 0.0);
        sqrtDt.assign(grid.size(), 0.0);
        for (Size i = 0; i + 1 < grid.size(); ++i) {
            dt[i] = grid.dt(i);
            sqrtDt[i] = std::sqrt(dt[i]);
        }
    }

    namespace {

        template <class... Args>
        std::string callText(const ProcessModel& model, const char* function, Args... args) {
            // The separator is empty before the first argument and a comma afterwards, giving text
            // such as "name's model_spot(0, 5, 0.03)".
            std::ostringstream call;
            call << model.name << "'s " << function << "(";
            const char* separator = "";
            ((call << separator << args, separator = ", "), ...);
            call << ")";
            return call.str();
        }

        /* a model function's value, refused where the model's bonds leave floating point (Hull-White at a
           volatility of 50 over a year: a bond of 0 and a rate of inf), naming the model and the call */
        template <class... Args>
        Real finiteValue(const ProcessModel& model, const char* function, Real value, Args... args) {
            // Catches NaN as well as infinities. The call text is built only on failure, so the
            // usual path costs one test.
            if (std::isfinite(value))
                return value;
            failNonFiniteResult(callText(model, function, args...), value, "at the model's parameters");
        }

        /* a model function reads the model's curves at the times `read`, the last the latest: refused past
           a curve's end unless it allows extrapolation, or where its discount factor is not positive */
        template <class... Args>
        void requireCurvesRead(const ProcessModel& model, std::initializer_list<Time> read, const char* function,
                               Args... args) {
            for (const auto& curve : model.curves()) {
                // Only the last time is tested against the curve's end, so callers must list the
                // times in ascending order.
                const Time last = *(read.end() - 1);
                if (!curveReaches(*curve.curve, last))
                    requireCurveReaches(callText(model, function, args...), curve.name, *curve.curve, last,
                                        yearsText(last));
                // Curves that are not yield curves have no discount factor to test and get the
                // range check alone.
                if (const auto* yield = dynamic_cast<const YieldTermStructure*>(curve.curve.get()))
                    for (Time t : read) {
                        const DiscountFactor d = yield->discount(t);
                        if (!positiveDiscount(d))
                            requirePositiveDiscount(callText(model, function, args...), curve.name, d,
                                                    yearsText(t));
                    }
            }
        }

        // Takes the logarithm of A * exp(-B * rate) term by term, so a large B * rate cannot
        // underflow the bond to 0 and turn its logarithm infinite. With A = 1, B = 5 and a rate of
        // 0.03 it gives -0.15.
        Real logBond(const OneFactorAffineModelExt& m, Time now, Time maturity, Real rate) {
            return std::log(m.A(now, maturity)) - m.B(now, maturity) * rate;
        }

        /* the rate over a period from the bonds' logarithms at its ends: their rounding, a few units in
           their last place, moves it by that over the period, and a period shorter than the rate's
           precision needs (1e-16 years of a 3% rate, or one the times' resolution takes for 0) is
           refused rather than read as 0 */
        template <class... Args>
        Real rateOver(const ProcessModel& model, const char* function, Real logStart, Real logEnd, Time period,
                      Time requested, Args... args) {
            // For logarithms 0 and -0.15 the bound is about 4 * 2.2e-16 * 1.15 = 1e-15, so the
            // shortest period accepted is about 1e-5 years, some five minutes.
            const Real rounding = 4.0 * QL_EPSILON * (1.0 + std::fabs(logStart) + std::fabs(logEnd));
            // A zero period skips the division and is refused just below. A non-finite rate fails
            // here first, under its own message rather than as a period that is too short.
            const Real rate =
                period > 0.0 ? finiteValue(model, function, (logStart - logEnd) / period, args...) : 0.0;
            QL_REQUIRE(period > 0.0 && rounding / period <= 1e-10,
                       model.name << "'s " << function << ": a period of " << requested
                                  << " years is too short: rounding the bonds at its ends moves the rate by more "
                                     "than 1e-10 (a rate is read over at least "
                                  << rounding / 1e-10 << " years here)");
            return rate;
        }

    }

    // The rate is the short rate at now. Equal times are accepted; only a maturity before now is
    // refused.
    Real ProcessModel::model_discountBond(Time now, Time maturity, Real rate) const {
        const OneFactorAffineModelExt& m = affine(*this, "model_discountBond");
        QL_REQUIRE(now <= maturity,
                   "time interval(maturity - now) must be positive - " << maturity - now);
        requireCurvesRead(*this, {now, maturity}, "model_discountBond", now, maturity, rate);
        return finiteValue(*this, "model_discountBond", m.A(now, maturity) * std::exp(-m.B(now, maturity) * rate),
                           now, maturity, rate);
    }

    Real ProcessModel::model_discount(Time t) const {
        const OneFactorAffineModelExt& m = affine(*this, "model_discount");
        // Being affine is not enough: the model must also be fitted to a curve, which this second
        // cast tests on the same object.
        QL_REQUIRE(dynamic_cast<const TermStructureConsistentModel*>(this),
                   model_type() << " " << name << ": model_discount reads the curve a model is fitted to, and "
                                << "this one has none: model_discountBond(0, t, r) gives its discount at the "
                                << "short rate r");
        requireCurvesRead(*this, {t}, "model_discount", t);
        return finiteValue(*this, "model_discount", m.discount(t), t);
    }

    // the rate spans from now to now + spot_maturity_t
    Real ProcessModel::model_spot(Time now, Time spot_maturity_t, Real rate) const {
        const OneFactorAffineModelExt& m = affine(*this, "model_spot");
        QL_REQUIRE(spot_maturity_t > 0.0, "time interval(spot_maturity_t - now) must be positive - "
                                              << spot_maturity_t);
        const Time T = now + spot_maturity_t;
        requireCurvesRead(*this, {now, T}, "model_spot", now, spot_maturity_t, rate);
        // The bond maturing at now is worth 1, hence the logarithm 0 at the start. A logarithm of
        // -0.15 over 5 years gives 0.15 / 5 = 0.03. The period is T - now as rounded, so one too
        // small to change now arrives as 0 and is refused.
        return rateOver(*this, "model_spot", 0.0, logBond(m, now, T, rate), T - now, spot_maturity_t, now,
                        spot_maturity_t, rate);
    }

    // the period starts start_t after now (at now itself it is the spot rate) and lasts forward_period_t
    Real ProcessModel::model_forward(Time now, Time start_t, Time forward_period_t, Real rate) const {
        const OneFactorAffineModelExt& m = affine(*this, "model_forward");
        QL_REQUIRE(start_t >= 0.0, "time interval(now - start_t) must be positive - " << start_t);
        QL_REQUIRE(forward_period_t > 0.0, "forward_period_t must be positive - " << forward_period_t);
        // Both ends are absolute times, while the arguments are lengths. Bond logarithms of -0.03
        // at T1 = 1 and -0.07 at T2 = 2 give a forward rate of 0.04, continuously compounded.
        const Time T1 = now + start_t, T2 = T1 + forward_period_t;
        requireCurvesRead(*this, {now, T1, T2}, "model_forward", now, start_t, forward_period_t, rate);
        return rateOver(*this, "model_forward", logBond(m, now, T1, rate), logBond(m, now, T2, rate), T2 - T1,
                        forward_period_t, now, start_t, forward_period_t, rate);
    }

}
