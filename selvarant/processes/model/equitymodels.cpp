/*
 * Simulates asset price paths under geometric Brownian motion and Heston dynamics, and gives their
 * expected path in closed form. Work is split in two: set_timeGrid computes what depends on the
 * steps alone, and evolve_all then combines those values with the random numbers, so a grid must
 * be prepared before paths are drawn on it. The one-factor models step the price by an
 * exponential, which keeps it positive; Heston carries the variance along as local state and draws
 * it before the price. The generic versions evolve through the process object instead, while the
 * specialised ones bypass it.
 */
#include <selvarant/processes/model/equitymodels.hpp>
#include <selvarant/utilities/finiteness.hpp>
#include <selvarant/processes/generalizedblackscholesprocess3.hpp>
#include <ql/processes/blackscholesprocess.hpp>
#include <ql/processes/eulerdiscretization.hpp>
#include <ql/processes/hestonprocess.hpp>
#include <ql/quotes/simplequote.hpp>
#include <ql/settings.hpp>
#include <ql/termstructures/volatility/equityfx/blackconstantvol.hpp>
#include <ql/termstructures/yield/flatforward.hpp>
#include <ql/time/calendars/nullcalendar.hpp>
#include <ql/time/daycounters/actualactual.hpp>
#include <algorithm>
#include <cmath>
#include <sstream>

namespace QuantLib {

    namespace {

        // the forward price x0 Dq(t) / Dr(t) at each node
        void forwardPrice(Array& out, const TimeGridExt& grid, Real x0,
                          const YieldTermStructure& riskFree, const YieldTermStructure& dividend) {
            // Stops at the shorter of the two, leaving further entries of out as they were. With
            // x0 100, a dividend discount of 0.98 and a risk-free one of 0.95, the forward is
            // 103.16.
            for (Size j = 0; j < std::min(out.size(), grid.size()); ++j)
                out[j] = x0 * dividend.discount(grid[j]) / riskFree.discount(grid[j]);
        }

        // ln of the forward price's growth over step i: ln(Dr(t)/Dr(t+dt)) - ln(Dq(t)/Dq(t+dt))
        Real logGrowth(const TimeGridExt& grid, Size i,
                       const YieldTermStructure& riskFree, const YieldTermStructure& dividend) {
            // Reads node i + 1, so i must not be the last node. If Dr falls from 0.97 to 0.95 and
            // Dq from 0.99 to 0.98, the growth is 0.02083 - 0.01015 = 0.01068.
            const Time t = grid[i], T = grid[i + 1];
            return std::log(riskFree.discount(t) / riskFree.discount(T)) -
                   std::log(dividend.discount(t) / dividend.discount(T));
        }

    }

    std::vector<std::vector<Real> > Equity_1FactorModel::test_generate(Size paths,
                                                                      Size horizon,
                                                                      Size stepsPerUnit,
                                                                      Size seed) const {
        return simulate_process1D(paths, horizon, stepsPerUnit, seed);
    }

    void Equity_1FactorModel::process_list(
        std::vector<boost::shared_ptr<StochasticProcess> >& processes,
        Size location,
        Size factor_location) {
        place(processes, location, factor_location);
    }

    void Equity_1FactorModel::evolve_all(const TimeGridExt& grid,
                                         const std::vector<Real>& rnd,
                                         Size,
                                         MultiPathExt& paths) const {
        evolve_process1D(grid, rnd, paths);
    }

    void Equity_2FactorModel::evolve_all(const TimeGridExt& grid,
                                         const std::vector<Real>& rnd,
                                         Size,
                                         MultiPathExt& paths) const {
        // The lambda goes through the virtual value(), so a derived model can turn the
        // two-dimensional state into its path value without rewriting the evolution.
        evolve_process(evolution_slot(grid, rnd, paths), grid, rnd, used_numbers(),
                       [this](const Array& x, Size i, Time t) { return value(x, i, t); });
    }

    Real Equity_2FactorModel::value(const Array& x, Size, Time) const { return x[0]; }

    // Both curves have the same type, so exchanging them compiles and silently reverses the sign
    // of the drift. The process takes them in the same order, dividend first.
    GeneralizedBlackScholes_Model::GeneralizedBlackScholes_Model(
        const std::string& name,
        Real x0,
        const boost::shared_ptr<YieldTermStructure>& dividendCurve,
        const boost::shared_ptr<YieldTermStructure>& riskFreeCurve,
        const boost::shared_ptr<BlackVolTermStructure>& volTs)
    : Equity_1FactorModel(name, "GBM"), x0_(x0), riskFreeCurve_(riskFreeCurve),
      dividendCurve_(dividendCurve), volCurve_(volTs) {
        requireFiniteParameter(x0, "x0");
        // a price path starts above zero and stays there
        requirePositive(x0, "x0");
        process = boost::make_shared<GeneralizedBlackScholesProcess3>(
            x0, dividendCurve, riskFreeCurve, volTs, boost::make_shared<EulerDiscretization>());
    }

    ProcessValue::Curves GeneralizedBlackScholes_Model::curves() const {
        return {{name + "'s risk-free curve", riskFreeCurve_},
                {name + "'s dividend curve", dividendCurve_},
                {name + "'s volatility", volCurve_}};
    }

    void GeneralizedBlackScholes_Model::set_timeGrid(const TimeGridExt& grid) const {
        // Only a check of the process's type: the growth below comes from the curves and does not
        // use the process.
        QL_REQUIRE(boost::dynamic_pointer_cast<GeneralizedBlackScholesProcess3>(process),
                   "process casting error");
        // One entry per node, although the last node starts no step and keeps 0: evolve_all
        // compares this size with the grid to see that it was prepared.
        logGrowth_.assign(grid.size(), 0.0);
        // Written as i + 1 < size because Size is unsigned: size - 1 would wrap around on an empty
        // grid.
        for (Size i = 0; i + 1 < grid.size(); ++i)
            logGrowth_[i] = logGrowth(grid, i, *riskFreeCurve_, *dividendCurve_);
    }

    void GeneralizedBlackScholes_Model::analytic_value(Array& out, const TimeGridExt& grid, int) const {
        // The volatility plays no part: the half-variance term in evolve_all cancels its effect on
        // the mean.
        forwardPrice(out, grid, x0_, *riskFreeCurve_, *dividendCurve_);
    }

    void GeneralizedBlackScholes_Model::evolve_all(const TimeGridExt& grid,
                                                   const std::vector<Real>& rnd,
                                                   Size,
                                                   MultiPathExt& paths) const {
        Array& path = evolution_slot(grid, rnd, paths);
        check_prepared(logGrowth_.size(), grid);
        const Real* z = rnd.data() + random_offset(grid);
        const BlackVolTermStructure& vol = *volCurve_;
        // The variance depends on the price just reached, so it cannot be cached per grid as the
        // growth is, and the surface is read twice in each step.
        evolve_path(path, z, x0_, [&](Real x, Size i, Real dw) {
            /* the forward variance over the step, at the price reached as strike: the grid's times
               are within the surface's (requireCurvesOnGrid), a price may leave its strikes */
            const Time t = grid[i], T = grid[i + 1];
            const Real from = vol.blackVariance(t, x, true), to = vol.blackVariance(T, x, true);
            // A negative difference would put a NaN into the square root below and into the rest
            // of the path, so the step is refused with its times and strike.
            QL_REQUIRE(to >= from, "Black variance decreases from " << from << " at t = " << t << " to " << to
                                       << " at t = " << T << " (strike " << x << ")");
            const Real variance = to - from;
            // Subtracting half the variance keeps the expected growth at exp(logGrowth_[i]). With
            // volatility 0.2 from t = 1 to 1.25 the variance goes from 0.04 to 0.05; a price of
            // 100, growth 0.005 and dw = 1 then give 100 exp(0.005 - 0.005 + 0.1) = 110.52.
            return x * std::exp(logGrowth_[i] - 0.5 * variance + std::sqrt(variance) * dw);
        });
    }

    GBMConst_Model::GBMConst_Model(const std::string& name,
                                   Real x0,
                                   Real rf,
                                   Real div,
                                   Real vol,
                                   Compounding compounding)
    : Equity_1FactorModel(name, "GBMCONST"), x0_(x0), rf_(rf), div_(div), vol_(vol),
      compounding_(compounding) {
        requireFiniteParameter(x0, "x0");
        requireFiniteParameter(rf, "rf");
        requireFiniteParameter(div, "div");
        requireFiniteParameter(vol, "vol");
        // mu() knows these two conventions alone and would treat any other as annual compounding.
        QL_REQUIRE(compounding == Compounded || compounding == Continuous,
                   "Continuous or Compounded is required");
        // Zero is accepted: the deviations are then 0 and the path follows its drift without
        // noise.
        QL_REQUIRE(vol >= 0.0, "positive volatility is required");
        requirePositive(x0, "x0");
        // the drift takes the logarithms of 1 + rf and 1 + div
        QL_REQUIRE(compounding == Continuous || (rf > -1.0 && div > -1.0),
                   "rf and div must be above -1 with compounded rates");
        // The evaluation date is read once, here, and anchors the process's flat curves; a later
        // change of the setting does not move them.
        const Date today = Settings::instance().evaluationDate();
        const ActualActual dc(ActualActual::ISDA);
        const Handle<Quote> quote(boost::make_shared<SimpleQuote>(x0));
        const Handle<YieldTermStructure> riskFree(
            boost::make_shared<FlatForward>(today, rf, dc, compounding, Annual));
        const Handle<YieldTermStructure> dividend(
            boost::make_shared<FlatForward>(today, div, dc, compounding, Annual));
        const Handle<BlackVolTermStructure> volatility(
            boost::make_shared<BlackConstantVol>(today, NullCalendar(), vol, dc));
        // QuantLib expects the dividend curve before the risk-free one. The final false leaves the
        // Euler scheme unforced, so the process may use its exact step where the volatility allows
        // it.
        process = boost::make_shared<GeneralizedBlackScholesProcess>(
            quote, dividend, riskFree, volatility, boost::make_shared<EulerDiscretization>(), false);
    }

    boost::shared_ptr<ProcessModel>
    MakeGBMConstModel(const std::string& name, Real x0, Real rf, Real div, Real vol) {
        const Date today = Settings::instance().evaluationDate();
        const ActualActual dc(ActualActual::ISDA);
        // The arguments come as rf then div, but the model's constructor wants the dividend curve
        // first, hence the exchanged order.
        return boost::make_shared<GeneralizedBlackScholes_Model>(
            name, x0, boost::make_shared<FlatForward>(today, div, dc, Compounded, Annual),
            boost::make_shared<FlatForward>(today, rf, dc, Compounded, Annual),
            boost::make_shared<BlackConstantVol>(today, NullCalendar(), vol, dc));
    }

    Real GBMConst_Model::mu() const {
        if (compounding_ == Continuous)
            return rf_ - div_;
        // Annual rates are turned into continuous ones before they are subtracted: rf 0.05 and div
        // 0.02 give 0.04879 - 0.01980 = 0.02899, against 0.03 if both were continuous.
        return std::log(1.0 + rf_) - std::log(1.0 + div_);
    }

    void GBMConst_Model::set_timeGrid(const TimeGridExt& grid) const {
        QL_REQUIRE(boost::dynamic_pointer_cast<GeneralizedBlackScholesProcess>(process),
                   "process casting error");
        // The drift of the log price: without the half-variance term the mean of the simulated
        // price would outgrow analytic_value.
        const Real d = mu() - vol_ * vol_ / 2.0;
        const Size n = grid.size();
        logDrift_.assign(n, 0.0);
        logDeviation_.assign(n, 0.0);
        // With mu 0.03, volatility 0.2 and a step of 0.25, d is 0.01, the log drift 0.0025 and the
        // deviation 0.1. The last entries stay 0, as no step starts there.
        for (Size i = 0; i + 1 < n; ++i) {
            logDrift_[i] = d * grid.dt(i);
            logDeviation_[i] = vol_ * std::sqrt(grid.dt(i));
        }
    }

    void GBMConst_Model::analytic_value(Array& out, const TimeGridExt& grid, int) const {
        // Guards the write to out[0]; a non-empty out must have room for every node of the grid.
        if (out.empty())
            return;
        const Real m = mu();
        out[0] = x0_;
        Real g = 1.0;
        for (Size j = 0; j + 1 < grid.size(); ++j) {
            // The running product equals exp(m times the time since the first node), so x0 is
            // taken as the value at that node, whatever its time.
            g *= std::exp(m * grid.dt(j));
            out[j + 1] = x0_ * g;
        }
    }

    void GBMConst_Model::evolve_all(const TimeGridExt& grid,
                                    const std::vector<Real>& rnd,
                                    Size,
                                    MultiPathExt& paths) const {
        Array& path = evolution_slot(grid, rnd, paths);
        check_prepared(logDrift_.size(), grid);
        const Real *drift = logDrift_.data(), *deviation = logDeviation_.data();
        // Drift and deviation are ready per step, so a step costs one exponential. The offset
        // leads to this model's own numbers within rnd.
        evolve_path(path, rnd.data() + random_offset(grid), x0_, [&](Real x, Size i, Real z) {
            return x * std::exp(drift[i] + deviation[i] * z);
        });
    }

    // Here the risk-free curve comes first and the dividend curve second, the reverse of
    // GeneralizedBlackScholes_Model; a swap compiles unnoticed.
    Heston_Model::Heston_Model(const std::string& name,
                               Real x0,
                               const boost::shared_ptr<YieldTermStructure>& riskFreeCurve,
                               const boost::shared_ptr<YieldTermStructure>& dividendCurve,
                               Real v0,
                               Real kappa,
                               Real theta,
                               Real sigma,
                               Real rho)
    : Equity_2FactorModel(name, "Heston"), s0_(boost::make_shared<SimpleQuote>(x0)),
      riskFree_(riskFreeCurve), dividend_(dividendCurve), v0_(v0), kappa_(kappa), theta_(theta),
      sigma_(sigma), rho_(rho) {
        requireFiniteParameter(x0, "x0");
        requireFiniteParameter(v0, "v0");
        requireFiniteParameter(kappa, "volRevertingSpeed");
        requireFiniteParameter(theta, "longTermVol");
        requireFiniteParameter(sigma, "volOfVol");
        requireFiniteParameter(rho, "rho");
        requirePositive(x0, "x0");
        // the variance step divides by the speed and the volatility of volatility
        QL_REQUIRE(v0 >= 0.0, "v0 must not be negative");
        QL_REQUIRE(kappa > 0.0, "volRevertingSpeed must be positive");
        QL_REQUIRE(theta >= 0.0, "longTermVol must not be negative");
        QL_REQUIRE(sigma > 0.0, "volOfVol must be positive");
        QL_REQUIRE(rho >= -1.0 && rho <= 1.0, "rho must be between -1 and 1");
        // Built from the model's own handles and parameters, so that evolution through the process
        // and the written-out step in evolve_all describe the same dynamics.
        process = boost::make_shared<HestonProcess>(riskFree_, dividend_, s0_, v0, kappa, theta,
                                                    sigma, rho,
                                                    HestonProcess::QuadraticExponentialMartingale);
    }

    Real Heston_Model::x0() const { return s0_->value(); }

    void Heston_Model::process_list(std::vector<boost::shared_ptr<StochasticProcess> >& processes,
                                    Size location,
                                    Size factor_location) {
        place(processes, location, factor_location);
    }

    ProcessValue::Curves Heston_Model::curves() const {
        return {{name + "'s risk-free curve", riskFreeTS()}, {name + "'s dividend curve", dividendTS()}};
    }

    // the coefficients of QuantLib's quadratic-exponential step that depend on the step alone
    void Heston_Model::set_timeGrid(const TimeGridExt& grid) const {
        const Real kappa = kappa_, theta = theta_, sigma = sigma_, rho = rho_;
        // Weights of the variance at the start and the end of a step when it is averaged over the
        // step; equal halves make it the trapezoidal rule.
        const Real g1 = 0.5, g2 = 0.5;
        steps_.assign(grid.size(), Step());
        for (Size i = 0; i + 1 < grid.size(); ++i) {
            const Time dt = grid.dt(i);
            Step& s = steps_[i];
            s.muDt = logGrowth(grid, i, **riskFree_, **dividend_);
            s.ex = std::exp(-kappa * dt);
            // The part of the next variance's conditional variance that does not depend on the
            // current v; evolve_all adds the part proportional to v.
            s.varianceTerm = theta * sigma * sigma / (2 * kappa) * (1 - s.ex) * (1 - s.ex);
            // In the log price, k1 weighs the current variance and k2 the next one, while k3 and
            // k4 weigh the two in the variance of the independent price shock. With kappa 2, sigma
            // 0.5, rho -0.5 and dt 0.25: k1 = 0.6875, k2 = -1.3125 and k3 = k4 = 0.09375.
            s.k1 = g1 * dt * (kappa * rho / sigma - 0.5) - rho / sigma;
            s.k2 = g2 * dt * (kappa * rho / sigma - 0.5) + rho / sigma;
            s.k3 = g1 * dt * (1 - rho * rho);
            s.k4 = g2 * dt * (1 - rho * rho);
            // The whole effect of the next variance on the expected price: its direct weight plus
            // half its share of the shock's variance. With rho at or below 0 it is not positive,
            // so the two refusals in evolve_all can arise only for positive rho.
            s.A = s.k2 + 0.5 * s.k4;
        }
    }

    void Heston_Model::analytic_value(Array& out, const TimeGridExt& grid, int) const {
        forwardPrice(out, grid, s0_->value(), **riskFree_, **dividend_);
    }

    // QL_REQUIRE evaluates its message only on failure, so this text is not built for steps that
    // pass.
    std::string Heston_Model::noMartingaleCorrection(const TimeGrid& grid, Size i, Real A, Real bound) const {
        std::ostringstream why;
        why << model_type_name << " " << name << ": the quadratic-exponential step from t = " << grid[i] << " to "
            << grid[i + 1] << " has no martingale correction (A = " << A << " is not below " << bound
            << "; rho " << rho_ << ", volOfVol " << sigma_ << "): take shorter steps";
        return why.str();
    }

    void Heston_Model::evolve_all(const TimeGridExt& grid,
                                  const std::vector<Real>& rnd,
                                  Size,
                                  MultiPathExt& paths) const {
        Array& path = evolution_slot(grid, rnd, paths);
        check_prepared(steps_.size(), grid);
        // Each factor has its own run of numbers in rnd: 0 is the price shock, 1 the second
        // factor.
        const Real* z1 = rnd.data() + random_offset(grid, 0);
        const Real* z2 = rnd.data() + random_offset(grid, 1);
        const Real kappa = kappa_, theta = theta_, sigma = sigma_;
        /* The first factor, the one correlated with the other models, is the
           price shock: the scheme's variance shock dw1 is rho z1 + c z2 and
           its independent price part dw0 = c z1 - rho z2, so that
           rho dw1 + c dw0 = z1. */
        const Real rho = rho_, c = std::sqrt(1.0 - rho_ * rho_);
        Real S = s0_->value(), v = v0_;
        path[0] = S;
        for (Size i = 0; i + 1 < grid.size(); ++i) {
            const Step& s = steps_[i];
            // A rotation, so two independent standard normals stay independent and standard. With
            // rho -0.6, c is 0.8; z1 = 1 and z2 = 0.5 give dw0 = 1.1 and dw1 = -0.2, and rho dw1 +
            // c dw0 returns 1.
            const Real dw0 = c * z1[i] - rho * z2[i], dw1 = rho * z1[i] + c * z2[i];
            // Stored under the node the step leads to, hence i + 1; entry 0 belongs to no step and
            // is not written.
            rnd_arr[i + 1] = z1[i];
            factor2_rnd_arr[i + 1] = z2[i];
            // Mean and variance of the next variance given the current v; psi, their ratio s2 /
            // m^2, decides which distribution is fitted to them.
            const Real m = theta + (v - theta) * s.ex;
            const Real s2 = v * sigma * sigma * s.ex / kappa * (1 - s.ex) + s.varianceTerm;
            const Real psi = s2 / (m * m);
            Real k0, vNext;
            // Must be tested first: with m = 0 psi is not a number, its comparison with 1.5 fails,
            // and the last branch would divide by m.
            if (m == 0.0) {
                // no variance now nor to revert to (longTermVol 0): none after the step
                k0 = -(s.k1 + 0.5 * s.k3) * v;
                vNext = 0.0;
            } else if (psi < 1.5) {
                // Low dispersion: the next variance is a scaled squared shifted normal matching m
                // and s2. The root needs psi up to 2, which the limit of 1.5 ensures. For psi = 1,
                // b2 is 2.4142 and a is 0.2929 m, so the mean a (1 + b2) is m again.
                const Real b2 = 2 / psi - 1 + std::sqrt(2 / psi * (2 / psi - 1));
                const Real b = std::sqrt(b2);
                const Real a = m / (1 + b2);
                // Keeps 1 - 2 A a positive: at or beyond the bound the expected price is infinite
                // and the logarithm in k0 has no value.
                QL_REQUIRE(s.A < 1 / (2 * a), noMartingaleCorrection(grid, i, s.A, 1 / (2 * a)));
                // k0 offsets the mean effect of the drawn variance, so the expected price grows by
                // exp(muDt) exactly, not just approximately for small steps.
                k0 = -s.A * b2 * a / (1 - 2 * s.A * a) + 0.5 * std::log(1 - 2 * s.A * a) -
                     (s.k1 + 0.5 * s.k3) * v;
                vNext = a * (b + dw1) * (b + dw1);
            } else {
                // High dispersion: the next variance is 0 with probability p and otherwise
                // exponential with rate beta. For psi = 3, p is 0.5 and beta 0.5 / m, so the mean
                // (1 - p) / beta is m.
                const Real p = (psi - 1) / (psi + 1);
                const Real beta = (1 - p) / m;
                const Real u = cumulativeNormal_(dw1);
                QL_REQUIRE(s.A < beta, noMartingaleCorrection(grid, i, s.A, beta));
                k0 = -std::log(p + beta * (1 - p) / (beta - s.A)) - (s.k1 + 0.5 * s.k3) * v;
                // Inverts that distribution at the uniform number u. With p = 0.5, u = 0.75 gives
                // ln(0.5 / 0.25) / beta = 1.386 m, while u up to 0.5 gives 0.
                vNext = (u <= p) ? 0.0 : std::log((1 - p) / (1 - u)) / beta;
            }
            // Uses the variance at both ends of the step, so v may be replaced only after this
            // line.
            S = S * std::exp(s.muDt + k0 + s.k1 * v + s.k2 * vNext +
                             std::sqrt(s.k3 * v + s.k4 * vNext) * dw0);
            v = vNext;
            path[i + 1] = S;
        }
        // Keeps a copy of the finished price path in the model, next to the random numbers stored
        // above; the next call overwrites it.
        std::copy(path.begin(), path.end(), path_arr.begin());
    }

}
