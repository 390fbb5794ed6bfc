/*
 * Checks a one-factor Hull-White short-rate model against independent sources of the same numbers:
 * QuantLib's own model and process for constant parameters, quadrature and variances for piecewise
 * ones, and a seeded simulation that must reprice the curve. In the path tests a model is built on
 * a curve, given its grid, and then turned into a short-rate path by feeding evolveOnce one normal
 * per step. That path is compared with analytic_arr, which the model fills for the same grid, or
 * with a process's evolve. The remaining tests pin error messages and edge cases such as zero mean
 * reversion, a one-node grid and a floored step.
 */
#include "modelfixtures.hpp"
#include <selvarant/models/shortrate/piecewiseconstantparameter2.hpp>
#include <selvarant/processes/hullwhite1fprocess.hpp>
#include <selvarant/processes/model/hullwhite1fmodel.hpp>
#include <ql/models/shortrate/onefactormodels/hullwhite.hpp>
#include <ql/pricingengines/blackformula.hpp>
#include <ql/processes/hullwhiteprocess.hpp>

using namespace QuantLib;
using namespace selvarant_test;

namespace {

    // NoConstraint leaves negative and non-finite values for the model to refuse, which
    // RefusedInputs relies on. The name "HW" reappears in the expected error texts.
    boost::shared_ptr<HullWhite1Factor_Model> hullWhite(Real a, Real sigma,
                                                        const boost::shared_ptr<YieldTermStructure>& curve = zeroCurve()) {
        return boost::make_shared<HullWhite1Factor_Model>("HW", curve, ConstantParameter(a, NoConstraint()),
                                                          ConstantParameter(sigma, NoConstraint()));
    }

    // Both calls are needed before evolve_all, which refuses a grid when either one is missing, as
    // EvolutionChecksItsInputs shows.
    void setUp(ProcessModel& model, const TimeGridExt& grid) {
        model.set_timeGrid(grid);
        model.set_array(grid);
    }

}

TEST(HullWhite1FactorModel, ClosedFormsEqualQuantLib) {
    const auto curve = zeroCurve();
    const Handle<YieldTermStructure> h(curve);
    for (Real a : {0.05, 0.3}) {
        const auto model = hullWhite(a, 0.012, curve);
        const HullWhite ql(h, a, 0.012);
        struct Case { Time now, maturity; Rate r; };
        // The last case has maturity equal to now, where the bond must be worth 1 whatever the
        // rate. The third uses a negative rate.
        for (const Case& c : {Case{0.0, 5.0, 0.01}, Case{1.0, 3.0, 0.02}, Case{2.5, 30.0, -0.01}, Case{4.0, 4.0, 0.03}})
            EXPECT_NEAR(model->discountBond(c.now, c.maturity, c.r), ql.discountBond(c.now, c.maturity, c.r), 1e-14)
                << "a=" << a << " now=" << c.now << " T=" << c.maturity;
        struct OptionCase { Option::Type type; Real strike; Time maturity, bond; };
        for (const OptionCase& o : {OptionCase{Option::Call, 0.95, 1.0, 2.0}, OptionCase{Option::Put, 0.9, 2.0, 7.0},
                                OptionCase{Option::Call, 0.5, 5.0, 30.0}})
            EXPECT_NEAR(model->discountBondOption(o.type, o.strike, o.maturity, o.bond),
                        ql.discountBondOption(o.type, o.strike, o.maturity, o.bond), 1e-14)
                << "a=" << a << " T=" << o.maturity;
    }
}

TEST(HullWhite1FactorModel, StepEqualsQuantLibProcessEvolve) {
    const auto curve = zeroCurve();
    const HullWhiteProcess ql(Handle<YieldTermStructure>(curve), 0.1, 0.01);
    const auto model = hullWhite(0.1, 0.01, curve);
    const HullWhite1FactorProcess own(Handle<YieldTermStructure>(curve), ConstantParameter(0.1, NoConstraint()),
                                      ConstantParameter(0.01, NoConstraint()));
    const TimeGridExt grid = unevenGrid();
    setUp(*model, grid);
    // Eight normals for the nine nodes of the uneven grid, one for each step.
    const std::vector<Real> rnd = {0.3, -1.2, 2.0, 0.0, -0.7, 1.1, 0.4, -2.5};
    const Array path = evolveOnce(*model, grid, rnd);
    EXPECT_EQ(path[0], ql.x0());
    for (Size i = 0; i + 1 < grid.size(); ++i) {
        // Each step restarts from the model's own path[i], so a difference shows at the step that
        // caused it instead of building up along the path.
        EXPECT_NEAR(path[i + 1], ql.evolve(grid[i], path[i], grid.dt(i), rnd[i]), 1e-14) << "step " << i;
        EXPECT_NEAR(path[i + 1], own.evolve(grid[i], path[i], grid.dt(i), rnd[i]), 1e-15) << "step " << i;
        // The stored normals are shifted by one: rnd[i] drives the step from node i to node i + 1
        // and is kept at the node it arrives at. Slot 0 has no step before it and stays 0.
        EXPECT_EQ(model->rnd_arr[i + 1], rnd[i]);
    }
    EXPECT_EQ(model->rnd_arr[0], 0.0);
    EXPECT_EQ(model->path_arr, path);
}

TEST(HullWhite1FactorModel, ZeroNormalsFollowTheAnalyticPath) {
    const TimeGridExt grid = unevenGrid();
    // Mean reversion of 0 is included because formulas that divide by a need their limit there.
    for (Real a : {0.0, 0.08}) {
        const auto model = hullWhite(a, 0.015);
        setUp(*model, grid);
        const Array path = evolveOnce(*model, grid, std::vector<Real>(grid.size() - 1, 0.0));
        for (Size i = 0; i < grid.size(); ++i)
            EXPECT_NEAR(path[i], model->analytic_arr[i], 1e-14) << "a=" << a << " node " << i;
    }
}

TEST(HullWhite1FactorModel, SampleMeanMatchesAnalyticPath) {
    const auto model = hullWhite(0.1, 0.01);
    expectMeanNearAnalytic(*model, unevenGrid());
}

// With a = 0 the usual B = (1 - exp(-a (T - t))) / a is 0/0, so the model must return the limit T
// - t, here 4 - 1 = 3. At t = T the bond has no life left, giving A = 1 and B = 0.
TEST(HullWhite1FactorModel, ZeroMeanReversion) {
    const auto model = hullWhite(0.0, 0.01, flatCurve(0.02));
    EXPECT_DOUBLE_EQ(model->B(1.0, 4.0), 3.0);
    EXPECT_EQ(model->A(2.0, 2.0), 1.0);
    EXPECT_EQ(model->B(2.0, 2.0), 0.0);
    const TimeGridExt grid(2.0, 4);
    setUp(*model, grid);
    const Array path = evolveOnce(*model, grid, {1.0, 1.0, 1.0, 1.0});
    // One unit normal over the first step of 0.5 moves the rate by sigma * sqrt(dt) = 0.01 *
    // sqrt(0.5), about 0.00707, above its mean.
    EXPECT_NEAR(path[1] - model->analytic_arr[1], 0.01 * std::sqrt(0.5), 1e-12);
    // On a flat 2% curve the mean at t = 2 is f + (sigma t)^2 / 2 = 0.02 + 0.0002 = 0.0202.
    EXPECT_NEAR(model->analytic_arr[4], 0.02 + 0.5 * (0.01 * 2.0) * (0.01 * 2.0), 1e-10);
    EXPECT_FALSE(std::isnan(model->discountBondOption(Option::Call, 0.97, 1.0, 2.0)));
    // QuantLib is given a tiny positive a, for which its option price agrees with the zero limit
    // to within the tolerance.
    EXPECT_NEAR(model->discountBondOption(Option::Call, 0.97, 1.0, 2.0),
                HullWhite(Handle<YieldTermStructure>(flatCurve(0.02)), 1e-10, 0.01).discountBondOption(Option::Call, 0.97, 1.0, 2.0),
                1e-14);
}

TEST(HullWhite1FactorModel, RefusedInputs) {
    struct Case { Real a, sigma; std::string message; };
    // The cases also fix the order of the checks. When both are negative, a is reported first;
    // minus infinity is reported as not finite although it is also negative, so finiteness comes
    // before sign.
    for (const Case& c : {Case{-0.01, -0.01, "negative a given"}, Case{0.1, -0.01, "negative sigma given"},
                          Case{std::nan(""), 0.01, "HullWhite1F HW: alpha must be finite"},
                          Case{0.1, -HUGE_VAL, "HullWhite1F HW: sigma must be finite"}})
        EXPECT_EQ(failure([&] { hullWhite(c.a, c.sigma); }), c.message);
    // An empty curve pointer. The expected text is that of shared_ptr's own assertion, so it
    // depends on Boost assertions being enabled and raised as an error.
    EXPECT_EQ(failure([] { hullWhite(0.1, 0.01, {}); }), "Boost assertion failed: px != 0");
    const auto model = hullWhite(0.1, 0.01);
    EXPECT_EQ(failure([&] { model->dynamics(); }), "not implemented");
    EXPECT_EQ(failure([&] { model->test_calc_arr(std::vector<Array>(1, Array(3)), unevenGrid()); }), "not support - HW");
    // Emptying the process leaves the model unable to take a grid, so this comes last.
    model->process.reset();
    EXPECT_EQ(failure([&] { model->set_timeGrid(unevenGrid()); }), "HullWhite1FactorProcess is required");
}

// Each call gets one step further than the one before, so the order of the checks is pinned:
// arrays, time grid, length of the random sequence, then presence of the path. Seven normals are
// one short for nine nodes.
TEST(HullWhite1FactorModel, EvolutionChecksItsInputs) {
    const auto model = hullWhite(0.1, 0.01);
    const TimeGridExt grid = unevenGrid();
    const std::vector<Real> rnd(grid.size() - 1, 0.0);
    MultiPathExt paths(grid, 1);
    EXPECT_EQ(failure([&] { model->evolve_all(grid, rnd, 1, paths); }),
              "HW is not set up for a grid of 9 nodes (set_array)");
    model->set_array(grid);
    EXPECT_EQ(failure([&] { model->evolve_all(grid, rnd, 1, paths); }),
              "HW is not set up for a grid of 9 nodes (set_timeGrid)");
    model->set_timeGrid(grid);
    EXPECT_EQ(failure([&] { model->evolve_all(grid, std::vector<Real>(7), 1, paths); }),
              "random sequence of 7 numbers is too short for HW");
    MultiPathExt none(grid, 0);
    EXPECT_EQ(failure([&] { model->evolve_all(grid, rnd, 1, none); }), "no path at location 0 for HW");
}

TEST(HullWhite1FactorModel, CurveAndDiscount) {
    const auto curve = zeroCurve();
    const auto model = hullWhite(0.1, 0.01, curve);
    // Compares pointers: the model must hand back the very curve it was built on.
    EXPECT_EQ(model->model_yieldcurve(), curve);
    EXPECT_DOUBLE_EQ(model->model_discount(7.0), curve->discount(7.0));
    const Time beyond = curve->maxTime() + 5.0;
    // past the curve's end as QuantLib reads it: refused, naming the call, unless the curve allows extrapolation
    EXPECT_THROW(model->model_discount(beyond), Error);
    // Switched on after the model was built, so the next expectation also shows that the model
    // follows the curve's current setting.
    curve->enableExtrapolation();
    EXPECT_DOUBLE_EQ(model->model_discount(beyond), curve->discount(beyond));
    curve->disableExtrapolation();
    EXPECT_THROW(model->A(beyond - 1.0, beyond), Error);
    EXPECT_EQ(model->para_alpha(), std::vector<Real>{0.1});
    EXPECT_EQ(model->para_sigma(), std::vector<Real>{0.01});
    std::vector<boost::shared_ptr<StochasticProcess> > processes;
    // The list stays empty; what the call leaves behind is the two locations stored on the model.
    model->process_list(processes, 3, 5);
    EXPECT_TRUE(processes.empty());
    EXPECT_EQ(model->location, 3u);
    EXPECT_EQ(model->factor_location, 5u);
}

// One node means no steps, so an empty random sequence is valid and the path is just the process's
// initial value.
TEST(HullWhite1FactorModel, SingleNodeGrid) {
    const auto model = hullWhite(0.1, 0.01);
    const std::vector<Time> zero = {0.0};
    const TimeGridExt grid(zero.begin(), zero.end());
    setUp(*model, grid);
    const Array path = evolveOnce(*model, grid, {});
    ASSERT_EQ(path.size(), 1u);
    EXPECT_EQ(path[0], model->process->initialValues()[0]);
}

TEST(HullWhite1FactorPositiveProcess, FloorsTheStep) {
    const Handle<YieldTermStructure> h(flatCurve(0.001));
    const ConstantParameter a(0.1, NoConstraint()), s(0.02, NoConstraint());
    const HullWhite1FactorProcess plain(h, a, s);
    const Real down = -3.0;
    // Makes sure the plain step really ends at or below zero; otherwise the floor would not be
    // exercised. The standard deviation is about 0.019, so three of them down from 0.001 lands
    // near -0.056.
    ASSERT_LE(plain.evolve(0.0, 0.001, 1.0, down), 0.0);
    // The last argument picks what replaces a negative result: 1 gives zero, 0 keeps the rate the
    // step started from, 0.001. A step that ends positive is left as the plain process computes
    // it.
    EXPECT_EQ(HullWhite1FactorPositiveProcess(h, a, s, 1).evolve(0.0, 0.001, 1.0, down), 0.0);
    EXPECT_EQ(HullWhite1FactorPositiveProcess(h, a, s, 0).evolve(0.0, 0.001, 1.0, down), 0.001);
    EXPECT_EQ(HullWhite1FactorPositiveProcess(h, a, s, 0).evolve(0.0, 0.001, 1.0, 1.0), plain.evolve(0.0, 0.001, 1.0, 1.0));
}

namespace {

    struct PiecewiseCase {
        std::string name;
        Parameter a, sigma;
        boost::shared_ptr<YieldTermStructure> curve;
    };

    // Each list of times goes with a list of values, one per interval. The final time of 40 lies
    // beyond the longest maturity used with these cases, 30.
    std::vector<PiecewiseCase> piecewiseCases() {
        return {
            {"sigma jumps at 5y", ConstantParameter(0.1, NoConstraint()), piecewise({5.0, 40.0}, {0.005, 0.015}),
             flatCurve(0.03)},
            {"both piecewise", piecewise({2.0, 7.0, 40.0}, {0.02, 0.3, 0.1}),
             piecewise({1.0, 10.0, 40.0}, {0.01, 0.006, 0.012}), zeroCurve()},
            {"alpha near zero then large", piecewise({3.0, 40.0}, {0.0, 0.5}), ConstantParameter(0.01, NoConstraint()),
             zeroCurve()},
        };
    }

    //! nodes between and on the parameters' jumps
    TimeGridExt piecewiseGrid() {
        // Nodes 2, 5 and 10 fall on jumps, while the jumps at 1, 3 and 7 lie inside steps, where a
        // step's integrals must be split to stay exact.
        const std::vector<Time> times = {0.0, 0.5, 1.3, 2.0, 4.1, 5.0, 7.5, 10.0, 13.7, 20.0};
        return {times.begin(), times.end()};
    }

}

TEST(HullWhite1FactorModel, PiecewiseParametersGiveExactMeanAndVariance) {
    const TimeGridExt grid = piecewiseGrid();
    const Size n = grid.size();
    for (const auto& c : piecewiseCases()) {
        HullWhite1Factor_Model model("HW", c.curve, c.a, c.sigma);
        setUp(model, grid);
        const Array mean = evolveOnce(model, grid, std::vector<Real>(n - 1, 0.0));
        // the response of every node to a unit shock at one step gives the variance
        std::vector<Real> variance(n, 0.0);
        // The rate is linear in the normals, so node i equals its mean plus a sum of coefficients
        // times independent unit normals. Shocking one step at a time isolates each coefficient,
        // and the sum of their squares is the variance, with no sampling noise.
        for (Size j = 0; j + 1 < n; ++j) {
            std::vector<Real> shock(n - 1, 0.0);
            shock[j] = 1.0;
            const Array path = evolveOnce(model, grid, shock);
            for (Size i = 0; i < n; ++i)
                variance[i] += (path[i] - mean[i]) * (path[i] - mean[i]);
        }
        // the process's own transition is the model's step
        const HullWhite1FactorProcess process(Handle<YieldTermStructure>(c.curve), c.a, c.sigma);
        const std::vector<Real> rnd = {0.3, -1.2, 2.0, 0.0, -0.7, 1.1, 0.4, -2.5, 0.9};
        const Array path = evolveOnce(model, grid, rnd);
        // Starts at 1 because node 0 has zero variance and no step leading to it.
        for (Size i = 1; i < n; ++i) {
            const auto expected = hullWhiteMoments(c.a, c.sigma, *c.curve, grid[i]);
            EXPECT_NEAR(model.analytic_arr[i], expected.first, 2e-8) << c.name << " node " << i;
            EXPECT_NEAR(mean[i], model.analytic_arr[i], 1e-14) << c.name << " node " << i;
            // The tolerance scales with the variance, which is small at early nodes.
            EXPECT_NEAR(variance[i], expected.second, 1e-8 * expected.second) << c.name << " node " << i;
            EXPECT_NEAR(process.alpha(grid[i]), model.analytic_arr[i], 1e-15) << c.name << " node " << i;
            EXPECT_NEAR(process.evolve(grid[i - 1], path[i - 1], grid.dt(i - 1), rnd[i - 1]), path[i], 1e-15)
                << c.name << " node " << i;
        }
    }
}

TEST(HullWhite1FactorModel, PiecewiseParametersInTheClosedForms) {
    // B(t,T) = int_t^T exp(-int_t^u a) du by quadrature; A and the bond option from the variance of r(t)
    for (const auto& c : piecewiseCases()) {
        HullWhite1Factor_Model model("HW", c.curve, c.a, c.sigma);
        struct Span { Time t, T; };
        for (const Span& span : {Span{0.0, 3.0}, Span{1.5, 6.0}, Span{4.1, 12.0}, Span{7.0, 7.0}}) {
            // steps of 0.0002 put the parameters' jumps on step ends
            const Size m = std::max<Size>(1, Size(std::lround((span.T - span.t) / 2e-4)));
            // The span from 0 to 3 gives 15000 steps. For the empty span 7 to 7 the floor of one
            // step avoids dividing by zero: h is 0, so b is 0 and A is 1.
            const Real h = (span.T - span.t) / m;
            Real b = 0.0, decayed = 0.0;
            for (Size k = 0; k < m; ++k) {
                // Read at the midpoint, so the value belongs to the step's own interval even when
                // a jump lies on its end.
                const Real a = c.a(span.t + (k + 0.5) * h);
                // Exact for constant a over the step; expm1 keeps the digits when a * h is small,
                // and the plain h covers a = 0.
                b += std::exp(-decayed) * (a * h > 1e-12 ? -std::expm1(-a * h) / a : h);
                // Updated after b, because the factor above needs the decay only up to the start
                // of the step.
                decayed += a * h;
            }
            const Real variance = span.t > 0.0 ? hullWhiteMoments(c.a, c.sigma, *c.curve, span.t).second : 0.0;
            // Equal start and end times ask the curve for the instantaneous forward rate at t.
            const Real f = c.curve->forwardRate(span.t, span.t, Continuous, NoFrequency).rate();
            const Real A = c.curve->discount(span.T) / c.curve->discount(span.t) * std::exp(b * f - 0.5 * b * b * variance);
            EXPECT_NEAR(model.B(span.t, span.T), b, 1e-10) << c.name << " t=" << span.t;
            EXPECT_NEAR(model.A(span.t, span.T), A, 1e-10) << c.name << " t=" << span.t;
            if (span.t > 0.0 && span.T > span.t) {
                // Strike and bond are both expressed in today's money: 0.95 discounted from the
                // option's expiry t, against the price today of the bond maturing at T. Hence no
                // further discount is passed to the Black formula.
                const Real k = 0.95 * c.curve->discount(span.t);
                EXPECT_NEAR(model.discountBondOption(Option::Put, 0.95, span.t, span.T),
                            blackFormula(Option::Put, k, c.curve->discount(span.T), b * std::sqrt(variance)), 1e-10)
                    << c.name << " t=" << span.t;
            }
        }
    }
}

TEST(HullWhite1FactorModel, PiecewiseParametersRepriceTheCurve) {
    /* monthly steps to 10y, exp(-int r) by the trapezoid rule: E[D(t)] = P(0, t), and with the
       closed-form bond price at 5y on the simulated r(5y), E[D(5y) P(5y, T)] = P(0, T) */
    const TimeGridExt grid(10.0, 120);
    // Twelve steps a year put 5y at node 60 and 10y at node 120.
    const Size n = grid.size(), scenarios = 20000, at5y = 60;
    for (const auto& c : {piecewiseCases()[0], piecewiseCases()[1]}) {
        HullWhite1Factor_Model model("HW", c.curve, c.a, c.sigma);
        setUp(model, grid);
        // The fixed seed of 7 makes the sample, and so the outcome, repeatable.
        auto rsg = PseudoRandom::make_sequence_generator(n - 1, 7);
        // A claim pairs today's price with its discounted value on one path, computed from D(5y),
        // D(10y) and r(5y) in that order.
        struct Claim { std::string what; Real price; std::function<Real(Real, Real, Real)> value; };
        const std::vector<Claim> claims = {
            {"D(5y)", c.curve->discount(grid[at5y]), [](Real d5, Real, Real) { return d5; }},
            {"D(10y)", c.curve->discount(grid[n - 1]), [](Real, Real d10, Real) { return d10; }},
            {"D(5y) P(5y, 7y)", c.curve->discount(7.0),
             [&](Real d5, Real, Real r5) { return d5 * model.discountBond(grid[at5y], 7.0, r5); }},
            {"D(5y) P(5y, 30y)", c.curve->discount(30.0),
             [&](Real d5, Real, Real r5) { return d5 * model.discountBond(grid[at5y], 30.0, r5); }},
        };
        std::vector<Real> sum(claims.size(), 0.0), sum2(claims.size(), 0.0);
        for (Size s = 0; s < scenarios; ++s) {
            const Array path = evolveOnce(model, grid, rsg.nextSequence().value);
            Real integral = 0.0, d5 = 0.0;
            for (Size i = 1; i < n; ++i) {
                integral += 0.5 * (path[i - 1] + path[i]) * grid.dt(i - 1);
                // Keeps the discount factor to 5y while the integral runs on to 10y.
                if (i == at5y)
                    d5 = std::exp(-integral);
            }
            for (Size j = 0; j < claims.size(); ++j) {
                const Real v = claims[j].value(d5, std::exp(-integral), path[at5y]);
                sum[j] += v;
                sum2[j] += v * v;
            }
        }
        for (Size j = 0; j < claims.size(); ++j) {
            const Real mean = sum[j] / scenarios;
            // Standard error of the mean, the sample variance over the number of scenarios. The
            // band of four such errors must also take in the trapezoid rule's own error.
            const Real se = std::sqrt((sum2[j] / scenarios - mean * mean) / (scenarios - 1));
            EXPECT_NEAR(mean, claims[j].price, 4.0 * se) << c.name << " " << claims[j].what;
        }
    }
}
