#include <selvarant/processes/model/bk1fmodel.hpp>
#include <selvarant/processes/bk1factorprocess.hpp>
#include <selvarant/processes/ornsteinuhlenbeckprocess2.hpp>
#include <selvarant/utilities/finiteness.hpp>
#include <ql/math/solvers1d/brent.hpp>
#include <ql/methods/lattices/trinomialtree.hpp>
#include <boost/make_shared.hpp>
#include <cmath>

namespace QuantLib {

    BK1F_Model::Dynamics::Dynamics(const Parameter& phi, const Parameter& alpha, const Parameter& sigma)
    : ShortRateDynamics(boost::make_shared<OrnsteinUhlenbeckProcess2>(alpha, sigma, 0.0, 0.0)),
      phi_(phi) {}

    Real BK1F_Model::Dynamics::variable(Time t, Rate r) const { return std::log(r) - phi_(t); }

    Rate BK1F_Model::Dynamics::shortRate(Time t, Real x) const { return std::exp(x + phi_(t)); }

    BK1F_Model::BK1F_Model(const std::string& name,
                           const boost::shared_ptr<YieldTermStructure>& fittingCurve,
                           const Parameter& alpha,
                           const Parameter& sigma,
                           bool forward_measure,
                           const std::vector<Date>& dates)
    : FittedShortRateModel(name, "BK1F", fittingCurve, alpha, sigma, dates),
      forwardMeasure_(forward_measure) {
        generateArguments();
        requireFinite(alpha.params(), "alpha");
        requireFinite(sigma.params(), "sigma");
    }

    void BK1F_Model::generateArguments() {
        process = boost::make_shared<BK1FactorProcess>(termStructure(), a_, sigma_);
        refresh_grid();
    }

    std::vector<Real> BK1F_Model::calc_fitting_theta(const TimeGrid& grid) const {
        std::vector<Real> fitted;
        fit(grid, fitted);
        return fitted;
    }

    boost::shared_ptr<Lattice> BK1F_Model::tree(const TimeGrid& grid) const {
        QL_REQUIRE(grid.size() > 1, "a tree needs a grid of at least two nodes");
        std::vector<Real> fitted;
        return fit(grid, fitted);
    }

    boost::shared_ptr<OneFactorModel::ShortRateTree>
    BK1F_Model::fit(const TimeGrid& grid, std::vector<Real>& fitted) const {
        const Size n = grid.size();
        fitted.assign(n + 1, 0.0);
        fitted[0] = std::log(r0_);
        // a single node has no step to fit
        if (n < 2) {
            fitted[n] = 1.0;
            return {};
        }
        TermStructureFittingParameter phi(termStructure());
        const auto dynamics = boost::make_shared<Dynamics>(phi, a_, sigma_);
        const auto trinomial = boost::make_shared<TrinomialTree>(dynamics->process(), grid, false);
        const auto tree = boost::make_shared<OneFactorModel::ShortRateTree>(trinomial, dynamics, grid);
        const auto impl =
            boost::dynamic_pointer_cast<TermStructureFittingParameter::NumericalImpl>(phi.implementation());
        impl->reset();
        Real v = 1.0;
        for (Size i = 0; i + 1 < n; ++i) {
            const Real target = termStructure()->discount(grid[i + 1], false);
            const Real xMin = trinomial->underlying(i, 0), dx = trinomial->dx(i), dt = grid.dt(i);
            const Array& prices = tree->statePrices(i);
            Brent solver;
            solver.setMaxEvaluations(1000);
            v = solver.solve(
                [&](Real u) {
                    Real value = target, x = xMin;
                    for (Real q : prices) {
                        value -= q * std::exp(-std::exp(u + x) * dt);
                        x += dx;
                    }
                    return value;
                },
                1e-7, v, -50.0, 50.0);
            fitted[i + 1] = v;
            impl->set(grid[i], v);
        }
        fitted[n] = v;
        return tree;
    }

    Real BK1F_Model::level(const std::vector<Real>& fitted, Size i) {
        return i == 0 ? fitted[0] : fitted[i + 1];
    }

    void BK1F_Model::set_timeGrid(const TimeGridExt& grid) const {
        QL_REQUIRE(!forwardMeasure_, "not implemented - forward measure");
        const Size n = grid.size();
        const std::vector<Real> fitted = calc_fitting_theta(grid);
        std::vector<Real> decay(n, 0.0), level(n, 0.0), deviation(n, 0.0), theta(n + 1, 0.0);
        for (Size i = 0; i + 1 < n; ++i) {
            const Time t = grid[i], dt = grid.dt(i);
            const Real a = a_(t), s = sigma_(t);
            decay[i] = std::exp(-a * dt);
            // the mean of the next log-rate is the tree's next fitted level
            level[i] = BK1F_Model::level(fitted, i + 1) - decay[i] * BK1F_Model::level(fitted, i);
            deviation[i] = std::sqrt(ornsteinUhlenbeckVariance(a, s, dt));
            theta[i] = a * level[i] / (1.0 - decay[i]);
        }
        if (n > 1)
            theta[n - 1] = theta[n] = theta[n - 2];
        fitted_ = fitted;
        theta_ = std::move(theta);
        decay_ = std::move(decay);
        level_ = std::move(level);
        deviation_ = std::move(deviation);
        keep_grid(grid);
    }

    void BK1F_Model::evolve_all(const TimeGridExt& grid,
                                const std::vector<Real>& rnd,
                                Size,
                                MultiPathExt& paths) const {
        Array& path = evolution_slot(grid, rnd, paths);
        check_prepared(decay_.size(), grid);
        const Real *decay = decay_.data(), *level = level_.data(), *dev = deviation_.data();
        // the state is the log-rate
        evolve_path(
            path, rnd.data() + random_offset(grid), std::log(r0_), r0_,
            [&](Real y, Size i, Real z) { return (y * decay[i] + level[i]) + z * dev[i]; },
            [](Real y) { return std::exp(y); });
    }

    void BK1F_Model::analytic_value(Array& out, const TimeGridExt& grid, int) const {
        // the levels the steps follow, when the grid is the one they were fitted on
        const std::vector<Real> fitted = prepared_for(grid) ? fitted_ : calc_fitting_theta(grid);
        Real variance = 0.0;
        for (Size i = 0; i < grid.size(); ++i) {
            out[i] = i == 0 ? r0_ : std::exp(level(fitted, i) + 0.5 * variance);
            if (i + 1 < grid.size()) {
                const Time t = grid[i], dt = grid.dt(i);
                const Real e = std::exp(-a_(t) * dt);
                variance = e * e * variance + ornsteinUhlenbeckVariance(a_(t), sigma_(t), dt);
            }
        }
    }

    void BK1F_Model::process_list(std::vector<boost::shared_ptr<StochasticProcess> >& processes,
                                  Size location,
                                  Size factor_location) {
        place(processes, location, factor_location);
    }

    Real BK1F_Model::A(Time, Time) const { QL_FAIL("not implemeted"); }

    Real BK1F_Model::B(Time t, Time T) const {
        const Real a = a_(t);
        return (1.0 - std::exp(-a * (T - t))) / a;
    }

    Real BK1F_Model::discountBondOption(Option::Type, Real, Time, Time) const {
        QL_FAIL("not implemeted");
    }

}
