/*
 * Fits a lognormal short-rate model to a yield curve on a trinomial tree and turns the fit into
 * constants for stepping simulated log-rates. The private fit is the centre: it solves one level
 * per time step, forwards in time, and hands back both the levels and the tree that uses them.
 * set_timeGrid stores the levels and derives decay, level and deviation per step from them, and
 * evolve_all reads those, so a grid has to be set before paths are drawn on it. tree and
 * analytic_value can run fits of their own into local vectors, which leaves the stored constants
 * as they were.
 */
#include <selvarant/processes/model/bk1fmodel.hpp>
#include <selvarant/models/shortrate/decayintegrals.hpp>
#include <selvarant/processes/bk1factorprocess.hpp>
#include <selvarant/processes/ornsteinuhlenbeckprocess2.hpp>
#include <selvarant/utilities/interruption.hpp>
#include <ql/discretizedasset.hpp>
#include <ql/math/solvers1d/brent.hpp>
#include <ql/methods/lattices/trinomialtree.hpp>
#include <boost/make_shared.hpp>
#include <algorithm>
#include <cmath>
#include <iomanip>
#include <numeric>
#include <sstream>

namespace QuantLib {

    namespace {

        /* The fitted levels by node time, found by bisection: QuantLib's fitting
           parameter searches its times one by one, which made every pricing on a
           tree cost the square of its steps. The tree reads it at its node times. */
        class FittedLevels : public Parameter {
            class Impl : public Parameter::Impl {
              public:
                // Appending keeps times_ sorted only while the caller's times increase; the
                // bisection in value depends on that order.
                void append(Time t, Real level) {
                    times_.push_back(t);
                    levels_.push_back(level);
                }
                Real value(const Array&, Time t) const override {
                    const auto at = std::lower_bound(times_.begin(), times_.end(), t);
                    // The match is exact, without tolerance or interpolation: with levels at 0 and
                    // 0.5, a read at 0.25 lands on 0.5 and fails. It works because fit appends the
                    // grid's own node times, the same doubles the tree passes back.
                    QL_REQUIRE(at != times_.end() && *at == t, "no fitted level at t = " << t);
                    return levels_[at - times_.begin()];
                }

              private:
                std::vector<Time> times_;
                std::vector<Real> levels_;
            };

          public:
            // Copies of a Parameter share their Impl, so a level appended here is also seen by
            // copies made earlier.
            FittedLevels() : Parameter(0, boost::make_shared<Impl>(), NoConstraint()) {}
            //! the level from time t on; times come in increasing order
            void append(Time t, Real level) { boost::static_pointer_cast<Impl>(impl_)->append(t, level); }
        };

        /* The log-rate's factor as the tree is built on it: the tree asks for one
           step's moments at each of the step's nodes, so the last step's are kept,
           and looks for Ctrl-C every 1024 nodes (a tree of thousands of steps has
           millions of nodes and takes seconds to build). */
        class TreeFactor : public StochasticProcess1D {
          public:
            TreeFactor(const Parameter& speed, const Parameter& volatility)
            : factor_(speed, volatility, 0.0, 0.0) {}
            Real x0() const override { return 0.0; }
            Real drift(Time t, Real x) const override { return factor_.drift(t, x); }
            Real diffusion(Time t, Real x) const override { return factor_.diffusion(t, x); }
            Real expectation(Time t0, Real x0, Time dt) const override {
                Interruption::poll(nodes_++);
                // The factor reverts to 0, so its mean after the step is x0 times a decay that
                // does not depend on the node. That is what lets one cached pair serve all nodes
                // of a step.
                return x0 * step(t0, dt).first;
            }
            Real stdDeviation(Time t0, Real x0, Time dt) const override {
                return std::sqrt(variance(t0, x0, dt));
            }
            Real variance(Time t0, Real, Time dt) const override { return step(t0, dt).second; }

          private:
            //! the decay and the variance of the step
            const std::pair<Real, Real>& step(Time t0, Time dt) const {
                // The times start as Null, so the first call computes the pair. Later calls
                // recompute it only when the step changes.
                if (t0 != t0_ || dt != dt_) {
                    // Starting the expectation from 1.0 yields the decay itself, as the mean is
                    // proportional to the start.
                    step_ = {factor_.expectation(t0, 1.0, dt), factor_.variance(t0, 0.0, dt)};
                    t0_ = t0;
                    dt_ = dt;
                }
                return step_;
            }
            OrnsteinUhlenbeckProcess2 factor_;
            mutable Time t0_ = Null<Time>(), dt_ = Null<Time>();
            mutable std::pair<Real, Real> step_;
            mutable Size nodes_ = 0;
        };

        /* QuantLib's short-rate tree, rolled back a step at a time with a look
           for Ctrl-C before each: one pricing on thousands of steps takes seconds. */
        class InterruptibleTree : public OneFactorModel::ShortRateTree {
          public:
            using OneFactorModel::ShortRateTree::ShortRateTree;
            // Follows the contract of QuantLib's partialRollback: values are adjusted at the nodes
            // passed on the way but not at the final one, which is left to the caller. From node 5
            // to node 2, the loop rolls to 4 and 3 with an adjustment after each, and the last
            // call rolls to 2 without one. Adjusting there as well would apply that date's coupons
            // or exercise twice in a full rollback.
            void partialRollback(DiscretizedAsset& asset, Time to) const override {
                const Size last = timeGrid().index(to);
                for (Size i = timeGrid().index(asset.time()); i > last + 1; --i) {
                    Interruption::check();
                    ShortRateTree::partialRollback(asset, timeGrid()[i - 1]);
                    asset.adjustValues();
                }
                Interruption::check();
                ShortRateTree::partialRollback(asset, to);
            }
        };

        //! the fitted log-rate level lies within +-levelBound (QuantLib's bounds)
        const Real levelBound = 50.0;

        /* Why no level in [-levelBound, levelBound] reprices the curve's
           discount over a step: the curve's forward rate over it is not
           positive (a Black-Karasinski rate is), or the tree's factor spreads
           its nodes, from xMin to xMax, so wide that at any level its highest
           nodes alone discount more than the curve (or its lowest less). */
        template <class Excess>
        std::string fitFailure(const Excess& excess, const Array& prices, Real target, Time dt, Real xMin,
                               Real xMax, Real alpha, Real sigma, const Error& error) {
            // The state prices sum to the tree's own discount to the start of the step, so the
            // ratio gives the forward over it: prices summing to 0.95 against a target of 0.94
            // over half a year give ln(0.95 / 0.94) / 0.5, about 2.1%.
            const Real forward = std::log(std::accumulate(prices.begin(), prices.end(), 0.0) / target) / dt;
            std::ostringstream why;
            why << "the curve's forward rate over the step is " << forward;
            // Written as a negation so that a forward that is not a number also takes this branch.
            if (!(forward > 0.0))
                why << ", and the model's rates are positive";
            else if (!(excess(-levelBound) < 0.0 && excess(levelBound) > 0.0))
                why << ", and no log-rate level in [" << -levelBound << ", " << levelBound
                    << "] gives it on a tree whose factor spans " << xMin << " to " << xMax << " there (alpha "
                    << alpha << ", sigma " << sigma << "): too wide a tree";
            else
                why << ": " << error.what();
            return why.str();
        }

    }

    void BK1F_Model::requireTreeSteps(Size steps) const {
        // The count is converted to Real before squaring, so a huge one cannot overflow an
        // integer. At the limit of 5000 steps this gives 36 x 5000^2 / 1e9 = 0.9 GB.
        const auto gigabytes = [](Size n) { return treeNodeBytes * Real(n) * Real(n) / 1e9; };
        QL_REQUIRE(steps <= maxTreeSteps,
                   "Black-Karasinski model '"
                       << name << "': a tree of " << steps << " time steps would hold up to " << std::fixed
                       << std::setprecision(1) << gigabytes(steps) << " GB (about " << std::setprecision(0)
                       << treeNodeBytes << " bytes x steps^2); at most " << maxTreeSteps << " steps are accepted ("
                       << std::setprecision(1) << gigabytes(maxTreeSteps)
                       << " GB)");
    }

    BK1F_Model::Dynamics::Dynamics(const Parameter& phi, const Parameter& alpha, const Parameter& sigma)
    : ShortRateDynamics(boost::make_shared<TreeFactor>(alpha, sigma)),
      phi_(phi) {}

    // The inverse of shortRate at the same t; it needs a positive r, and both need t to be a time
    // at which phi has a level.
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
        // The parameters are checked before generateArguments builds a process from them.
        requireFiniteParameter(alpha.params(), "alpha");
        requireFiniteParameter(sigma.params(), "sigma");
        requireSpreadTree();
        generateArguments();
    }

    // Looks at each of sigma's parameter values, so one piece at zero is enough to refuse. The
    // trinomial tree's spacing is proportional to the step's deviation and it divides by that
    // spacing when it places its branches.
    void BK1F_Model::requireSpreadTree() const {
        for (Real s : sigma_.params())
            QL_REQUIRE(s > 0.0, model_type_name << " " << name << ": sigma must be positive: the tree fitted to the "
                                                   "curve spaces its nodes by sigma, here "
                                                << s);
    }

    void BK1F_Model::generateArguments() {
        process = boost::make_shared<BK1FactorProcess>(termStructure(), a_, sigma_);
        refresh_grid();
    }

    // Works in local vectors and moves them into the members at the end, so a fit that throws
    // leaves the previous fitted_ and theta_ in place.
    void BK1F_Model::calc_fitting_theta(const TimeGrid& grid) const {
        requireTreeSteps(grid.size() - 1);
        std::vector<Real> fitted;
        fit(grid, fitted);
        const Size n = grid.size();
        std::vector<Real> theta(n + 1, 0.0);
        const Real a0 = a_(0.0), L = fitted[0];
        for (Size i = 0; i + 1 < n; ++i) {
            // The subtracted term is the change over the step of the start level ln r0 decaying at
            // alpha(0); what remains of the fitted change is put down to the drift level.
            const Real change = fitted[i + 1] - fitted[i] - L * (std::exp(-a0 * grid[i + 1]) - std::exp(-a0 * grid[i]));
            theta[i] = change / decayIntegral(a0, grid.dt(i));
        }
        // No step leaves the last node, so the final two entries repeat the last computed one:
        // with 4 nodes, entries 0 to 2 are computed and 3 and 4 copy entry 2. A single node keeps
        // its zeros.
        if (n > 1)
            theta[n - 1] = theta[n] = theta[n - 2];
        fitted_ = std::move(fitted);
        theta_ = std::move(theta);
    }

    void BK1F_Model::calc_fitting_theta_forward(const TimeGrid&) const {
        QL_FAIL("not implemented - forward measure");
    }

    boost::shared_ptr<Lattice> BK1F_Model::tree(const TimeGrid& grid) const {
        QL_REQUIRE(grid.size() > 1, "a tree needs a grid of at least two nodes");
        // These levels are dropped on return; the tree still has its own through the phi held by
        // its dynamics.
        std::vector<Real> fitted;
        return fit(grid, fitted);
    }

    boost::shared_ptr<OneFactorModel::ShortRateTree>
    BK1F_Model::fit(const TimeGrid& grid, std::vector<Real>& fitted) const {
        // Checked again here because calibration can change the parameters after construction.
        requireSpreadTree();
        const Size n = grid.size();
        // Layout for 4 nodes, with L0 to L2 the levels of the three steps: ln r0, L0, L1, L2, L2.
        fitted.assign(n + 1, 0.0);
        fitted[0] = std::log(r0_);
        // a single node has no step to fit
        if (n < 2) {
            // There is no tree to return, so the pointer is null; tree() rules this case out by
            // asking for two nodes.
            fitted[n] = 1.0;
            return {};
        }
        FittedLevels phi;
        // The dynamics receive phi while it is still empty. They see the levels appended in the
        // loop below because their copy shares its storage.
        const auto dynamics = boost::make_shared<Dynamics>(phi, a_, sigma_);
        // Building the nodes needs only the factor's moments, not phi, so the geometry is complete
        // before any level is known. The false lets nodes go below zero, as a factor centred on 0
        // must.
        const auto trinomial = boost::make_shared<TrinomialTree>(dynamics->process(), grid, false);
        const auto tree = boost::make_shared<InterruptibleTree>(trinomial, dynamics, grid);
        Real v = 1.0;
        for (Size i = 0; i + 1 < n; ++i) {
            Interruption::check();
            // Extrapolation is not requested, so the curve must reach the end of the grid unless
            // it allows extrapolation itself.
            const Real target = termStructure()->discount(grid[i + 1], false);
            const Real xMin = trinomial->underlying(i, 0), dx = trinomial->dx(i), dt = grid.dt(i);
            // State prices at node i are built by discounting through the earlier steps, which
            // reads phi at their times. This is why the levels can be solved one at a time, and
            // why each must be appended before the next pass.
            const Array& prices = tree->statePrices(i);
            // the curve's discount less the tree's at the level u: it rises with u
            const auto excess = [&](Real u) {
                // Uses the same discount, exp(-rate dt) with rate exp(u + x), as the tree applies
                // at its nodes; if the two differed, the tree would no longer reprice the curve.
                // At the first step there is one node, x = 0 with price 1: a target of 0.99 over
                // dt = 0.5 needs exp(u) = 0.0201, so u is about -3.907.
                Real value = target, x = xMin;
                for (Real q : prices) {
                    value -= q * std::exp(-std::exp(u + x) * dt);
                    x += dx;
                }
                return value;
            };
            Brent solver;
            solver.setMaxEvaluations(1000);
            try {
                // The previous step's level is the starting guess, as neighbouring levels tend to
                // be close. The solver throws if the excess has the same sign at both bounds.
                v = solver.solve(excess, 1e-7, v, -levelBound, levelBound);
            } catch (Error& e) {
                QL_FAIL("Black-Karasinski model '"
                        << name << "' cannot fit its tree to the curve at step " << i + 1 << " of " << n - 1
                        << " (t = " << grid[i] << " to " << grid[i + 1]
                        << "): "
                        << fitFailure(excess, prices, target, dt, xMin, xMin + (prices.size() - 1) * dx,
                                      a_(grid[i]), sigma_(grid[i]), e));
            }
            fitted[i + 1] = v;
            phi.append(grid[i], v);
        }
        fitted[n] = v;
        return tree;
    }

    // Entry 1, the level of step 0, is skipped because paths start from ln r0 instead. With 4
    // nodes, nodes 0 to 3 read entries 0, 2, 3 and 4, so the last node gets the repeated level.
    Real BK1F_Model::level(const std::vector<Real>& fitted, Size i) {
        return i == 0 ? fitted[0] : fitted[i + 1];
    }

    void BK1F_Model::steps(const TimeGrid& grid,
                           const std::vector<Real>& fitted,
                           std::vector<Real>& decay,
                           std::vector<Real>& level,
                           std::vector<Real>& deviation) const {
        const Size n = grid.size();
        decay.assign(n, 0.0);
        level.assign(n, 0.0);
        deviation.assign(n, 0.0);
        // The last entries stay zero, as no step leaves the last node. With a decay of 0.9 and
        // means going from -3.9 to -3.8, the level is -3.8 + 3.51 = -0.29, and 0.9 x -3.9 - 0.29
        // gives -3.8 back.
        for (Size i = 0; i + 1 < n; ++i) {
            const auto moments = pieces_.step(a_, sigma_, grid[i], grid[i + 1]);
            decay[i] = moments.first;
            deviation[i] = std::sqrt(moments.second);
            // the mean of the next log-rate is the tree's next fitted level
            level[i] = BK1F_Model::level(fitted, i + 1) - decay[i] * BK1F_Model::level(fitted, i);
        }
    }

    // The forward-measure call throws, so the lines after it run only without that flag. The steps
    // read the fitted_ just stored, and keep_grid comes last so that it is not reached when the
    // fit fails.
    void BK1F_Model::set_timeGrid(const TimeGridExt& grid) const {
        if (forwardMeasure_)
            calc_fitting_theta_forward(grid);
        calc_fitting_theta(grid);
        steps(grid, fitted_, decay_, level_, deviation_);
        keep_grid(grid);
    }

    void BK1F_Model::evolve_all(const TimeGridExt& grid,
                                const std::vector<Real>& rnd,
                                Size,
                                MultiPathExt& paths) const {
        Array& path = evolution_slot(grid, rnd, paths);
        // The stored constants are indexed by step of the prepared grid, so this must come before
        // the raw pointers are used.
        check_prepared(decay_.size(), grid);
        const Real *decay = decay_.data(), *level = level_.data(), *dev = deviation_.data();
        // the state is the log-rate
        evolve_path(
            path, rnd.data() + random_offset(grid), std::log(r0_), r0_,
            [&](Real y, Size i, Real z) { return (y * decay[i] + level[i]) + z * dev[i]; },
            [](Real y) { return std::exp(y); });
    }

    void BK1F_Model::analytic_value(Array& out, const TimeGridExt& grid, int) const {
        // the steps prepared for this grid, or those of a fit that leaves the model's untouched
        std::vector<Real> fitted, decay, level, deviation;
        const bool prepared = prepared_for(grid);
        if (!prepared) {
            // fit does not limit the number of steps itself, so the limit is applied before it is
            // called.
            requireTreeSteps(grid.size() - 1);
            fit(grid, fitted);
            steps(grid, fitted, decay, level, deviation);
        }
        const std::vector<Real>& d = prepared ? decay_ : decay;
        const std::vector<Real>& m = prepared ? level_ : level;
        const std::vector<Real>& s = prepared ? deviation_ : deviation;
        // Mean and variance are those of the log-rate, which is normal, so the expected rate is
        // exp(mean + variance / 2). A variance of 0.01 with decay 0.9 and deviation 0.05 becomes
        // 0.81 x 0.01 + 0.0025 = 0.0106 after one step.
        Real mean = std::log(r0_), variance = 0.0;
        for (Size i = 0; i < grid.size(); ++i) {
            out[i] = i == 0 ? r0_ : std::exp(mean + 0.5 * variance);
            if (i + 1 < grid.size()) {
                mean = d[i] * mean + m[i];
                variance = d[i] * d[i] * variance + s[i] * s[i];
            }
        }
    }

    void BK1F_Model::process_list(std::vector<boost::shared_ptr<StochasticProcess> >& processes,
                                  Size location,
                                  Size factor_location) {
        place(processes, location, factor_location);
    }

    Real BK1F_Model::A(Time, Time) const {
        QL_FAIL(model_type_name << " " << name << ": Black-Karasinski has no closed-form bond price: "
                                << "model_discountBond, model_spot, model_forward and the rate calculations "
                                << "that price bonds are not offered");
    }

    // Alpha is read once, at t, and held over the whole of T - t, even where it changes in
    // between.
    Real BK1F_Model::B(Time t, Time T) const { return decayIntegral(a_(t), T - t); }

    Real BK1F_Model::discountBondOption(Option::Type, Real, Time, Time) const {
        QL_FAIL(model_type_name << " " << name << ": Black-Karasinski has no closed-form bond option: "
                                << "the calibrator prices its swaptions on its tree");
    }

}
