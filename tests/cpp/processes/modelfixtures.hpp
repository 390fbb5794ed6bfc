// Small curves, grids and helpers shared by the model tests.

#ifndef selvarant_tests_modelfixtures_hpp
#define selvarant_tests_modelfixtures_hpp

#include <selvarant/models/shortrate/piecewiseconstantparameter2.hpp>
#include <selvarant/processes/processmodel.hpp>
#include "../failure.hpp"
#include <gtest/gtest.h>
#include <ql/errors.hpp>
#include <ql/math/randomnumbers/rngtraits.hpp>
#include <ql/termstructures/yield/flatforward.hpp>
#include <ql/termstructures/yield/zerocurve.hpp>
#include <ql/time/calendars/nullcalendar.hpp>
#include <ql/time/daycounters/actual365fixed.hpp>
#include <boost/make_shared.hpp>

namespace selvarant_test {

    using namespace QuantLib;

    inline Date today() { return Date(15, January, 2021); }

    inline boost::shared_ptr<YieldTermStructure> flatCurve(Rate r) {
        return boost::make_shared<FlatForward>(today(), r, Actual365Fixed(), Continuous);
    }

    //! an upward-sloping zero curve out to 60 years
    inline boost::shared_ptr<YieldTermStructure> zeroCurve() {
        std::vector<Date> dates;
        std::vector<Rate> rates;
        const Integer years[] = {0, 1, 2, 5, 10, 30, 60};
        const Rate zeros[] = {0.010, 0.012, 0.015, 0.020, 0.025, 0.030, 0.031};
        for (Size i = 0; i < 7; ++i) {
            dates.push_back(today() + years[i] * Years);
            rates.push_back(zeros[i]);
        }
        return boost::make_shared<ZeroCurve>(dates, rates, Actual365Fixed());
    }

    //! uneven steps, so that per-step constants really differ
    inline TimeGridExt unevenGrid() {
        const std::vector<Time> times = {0.0, 0.1, 0.25, 0.5, 1.0, 1.7, 2.0, 3.5, 5.0};
        return {times.begin(), times.end()};
    }

    //! a dated monthly grid starting today
    inline TimeGridExt datedGrid(Size months) {
        std::vector<Time> times;
        std::vector<Date> dates;
        const Actual365Fixed dc;
        for (Size i = 0; i <= months; ++i) {
            dates.push_back(today() + static_cast<Integer>(i) * Months);
            times.push_back(dc.yearFraction(today(), dates.back()));
        }
        return {times.begin(), times.end(), dates};
    }

    inline Parameter piecewise(const std::vector<Time>& times, const std::vector<Real>& values) {
        PiecewiseConstantParameter2 p(times);
        for (Size i = 0; i < values.size(); ++i)
            p.setParam(i, values[i]);
        return p;
    }

    /* E[r(T)] and Var[r(T)] of Hull-White by plain quadrature on a fine
       uniform grid whose nodes include the parameters' jumps: phi(T) = f(T)
       + int sigma^2 K B ds and Var = int sigma^2 K^2 ds, K(s,T) =
       exp(-(A(T) - A(s))) with A the integral of a, B(s,T) = exp(A(s))
       int_s^T exp(-A(u)) du. Var is that of any Ornstein-Uhlenbeck factor
       started at 0 (Black-Karasinski's log-rate). */
    inline std::pair<Real, Real> hullWhiteMoments(const Parameter& a, const Parameter& sigma,
                                                  const YieldTermStructure& curve, Time T) {
        const Size m = Size(T * 4000.0);
        const Real h = T / m;
        std::vector<Real> A(m + 1, 0.0);
        for (Size k = 0; k < m; ++k)
            A[k + 1] = A[k] + a((k + 0.5) * h) * h;
        Real tail = 0.0, psi = 0.0, variance = 0.0;  // tail: int_{u_{k+1}}^T exp(-A(u)) du
        for (Size k = m; k-- > 0;) {
            const Real s = (k + 0.5) * h, As = A[k] + 0.5 * a(s) * h;
            const Real B = std::exp(As) * (tail + 0.5 * h * (std::exp(-A[k + 1]) + std::exp(-As)) * 0.5);
            const Real K = std::exp(-(A[m] - As)), s2 = sigma(s) * sigma(s);
            psi += s2 * K * B * h;
            variance += s2 * K * K * h;
            tail += 0.5 * h * (std::exp(-A[k]) + std::exp(-A[k + 1]));
        }
        return {curve.forwardRate(T, T, Continuous, NoFrequency, false).rate() + psi, variance};
    }

    //! independent standard normals from QuantLib's Mersenne twister
    inline std::vector<Real> normals(Size n, BigNatural seed) {
        auto rsg = PseudoRandom::make_sequence_generator(n, seed);
        return rsg.nextSequence().value;
    }


    //! evolves one scenario of a lone model placed at location 0
    inline Array evolveOnce(const ProcessModel& model, const TimeGridExt& grid,
                            const std::vector<Real>& rnd) {
        MultiPathExt paths(grid, 1);
        model.evolve_all(grid, rnd, 1, paths);
        return paths[0];
    }

    /*! With many scenarios the sample mean at every node stays within four
        standard errors of the analytic path. */
    inline void expectMeanNearAnalytic(ProcessModel& model, const TimeGridExt& grid,
                                       Size scenarios = 10000) {
        std::vector<boost::shared_ptr<StochasticProcess> > processes;
        model.process_list(processes, 0, 0);
        model.set_timeGrid(grid);
        model.set_array(grid);
        const Size n = grid.size();
        auto rsg = PseudoRandom::make_sequence_generator((n - 1) * model.factors(), 42);
        MultiPathExt paths(grid, 1);
        std::vector<Real> sum(n, 0.0), sum2(n, 0.0);
        for (Size s = 0; s < scenarios; ++s) {
            model.evolve_all(grid, rsg.nextSequence().value, 1, paths);
            for (Size i = 0; i < n; ++i) {
                sum[i] += paths[0][i];
                sum2[i] += paths[0][i] * paths[0][i];
            }
        }
        const Real N = static_cast<Real>(scenarios);
        for (Size i = 0; i < n; ++i) {
            const Real mean = sum[i] / N;
            const Real var = std::max(sum2[i] / N - mean * mean, 0.0);
            const Real se = std::sqrt(var / (N - 1.0));
            EXPECT_LE(std::fabs(mean - model.analytic_arr[i]), 4.0 * se + 1e-12)
                << model.name << " node " << i;
        }
    }

}

#endif
