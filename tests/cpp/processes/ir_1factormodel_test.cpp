/*
 * Checks a one-factor short-rate model against closed formulas built from its own A and B
 * functions, on a dated monthly grid of 13 nodes. A shared fixture gives the model its grid, then
 * its arrays, and evolves one short-rate path from fixed draws; the tests feed that path to the
 * rate calculators and compare the outputs with bond prices taken from the same path. Other tests
 * cover refused inputs, a grid of one node, and a small model that evolves through the base class
 * and a QuantLib process.
 */
#include "modelfixtures.hpp"
#include <selvarant/processes/model/vasicek1fmodel.hpp>
#include <ql/processes/ornsteinuhlenbeckprocess.hpp>
#include <ql/time/calendars/target.hpp>
#include <ql/time/daycounters/actual360.hpp>

using namespace QuantLib;
using namespace selvarant_test;

namespace {

    // Model, grid and path belong together once the constructor ends: path[i] is the short rate at
    // time grid[i]. A test that needs another grid has to build its own model and path.
    struct RateFixture {
        RateFixture() : model("V", 0.02, 0.15, 0.04, 0.01), grid(datedGrid(12)) {
            model.set_timeGrid(grid);
            model.set_array(grid);
            // One draw per step, not per node: 13 nodes take 12 draws, since node 0 holds the
            // starting rate. The sines stay within [-1, 1] and repeat on each run without a seed.
            std::vector<Real> rnd(grid.size() - 1);
            for (Size i = 0; i < rnd.size(); ++i)
                rnd[i] = std::sin(1.0 + i);
            path = evolveOnce(model, grid, rnd);
        }
        // T is an absolute time on the grid's axis, not a tenor, so callers with a tenor add it to
        // grid[i] first.
        Real bond(Size i, Time T) const {
            return model.A(grid[i], T) * std::exp(-model.B(grid[i], T) * path[i]);
        }
        // A node that a calculator skips keeps -7, far from the values the formulas give here, so
        // the comparison at that node fails.
        Array out() const { return Array(grid.size(), -7.0); }

        Vasicek1F_Model model;
        TimeGridExt grid;
        Array path;
    };

    //! a one-factor model stepping through its process
    class GenericStepModel : public IR_1FactorModel {
      public:
        // In QuantLib's argument order these are speed 0.1, volatility 0.01, start 0.02 and level
        // 0.03. The class defines no evolve_all, so calls reach the inherited one.
        GenericStepModel() : IR_1FactorModel("G", "TEST") {
            process = boost::make_shared<OrnsteinUhlenbeckProcess>(0.1, 0.01, 0.02, 0.03);
        }
        // Adds no process to the list and only records the two slots the caller chose.
        void process_list(std::vector<boost::shared_ptr<StochasticProcess> >&, Size l, Size f) override {
            location = l;
            factor_location = f;
        }
        void analytic_value(Array&, const TimeGridExt&, int) const override {}
        Real A(Time, Time) const override { return 1.0; }
        Real B(Time t, Time T) const override { return T - t; }
        Real sigma(Time) const override { return 0.01; }
    };

    // Read in parallel: accruals[j] falls due payments[j] years after the node. At node t the last
    // payment is at t + 2, in line with the 2.0 passed beside these lists.
    const std::vector<Real> accruals = {0.5, 0.5, 0.5, 0.5};
    const std::vector<Real> payments = {0.5, 1.0, 1.5, 2.0};

}

TEST(IR_1FactorModel, PlainAndPrecomputedVariantsAgree) {
    const RateFixture f;
    const auto& m = f.model;
    const auto& g = f.grid;
    const Period p1(1, Years), p2(6, Months);
    // Two fixings for 13 nodes send libor and swap through both branches: the first nodes return
    // 0.031, the later ones are computed from the path.
    const Array fix(2, 0.031);
    struct Case {
        std::string family;
        std::function<void(Array&)> plain, precomputed;
    };
    const Case cases[] = {
        {"spot", [&](Array& o) { m.spot_calc(g, f.path, o, 2.0); },
         [&](Array& o) { m.spot_calc(g, f.path, o, 2.0, m.preCalculatedValues_spot_calc(g, 2.0)); }},
        {"forward", [&](Array& o) { m.forward_calc(g, f.path, o, 1.0, 0.5); },
         [&](Array& o) { m.forward_calc(g, f.path, o, 1.0, 0.5, m.preCalculatedValues_forward_calc(g, 1.0, 0.5)); }},
        {"bond", [&](Array& o) { m.discountBond_calc(g, f.path, o, 3.0); },
         [&](Array& o) { m.discountBond_calc(g, f.path, o, 3.0, m.preCalculatedValues_discountBond_calc(g, 3.0)); }},
        {"return", [&](Array& o) { m.discountBondReturn_calc(g, f.path, o, 0.5); },
         [&](Array& o) { m.discountBondReturn_calc(g, f.path, o, 0.5, m.preCalculatedValues_discountBondReturn_calc(g, 0.5)); }},
        {"cm return", [&](Array& o) { m.discountBondReturnConstMaturity_calc(g, f.path, o, 5.0); },
         [&](Array& o) {
             m.discountBondReturnConstMaturity_calc(g, f.path, o, 5.0,
                                                    m.preCalculatedValues_discountBondReturnConstMaturity_calc(g, 5.0));
         }},
        {"libor", [&](Array& o) { m.libor_calc(g, f.path, o, fix, p2, TARGET(), Actual360(), ModifiedFollowing, false); },
         [&](Array& o) {
             // The precalculation receives neither path nor fixings, so its result depends on the
             // grid and the contract terms alone. The terms must equal those of the evaluation, or
             // the two columns would describe different contracts.
             m.libor_calc(g, f.path, o, fix, p2, TARGET(), Actual360(), ModifiedFollowing, false,
                          m.preCalculatedValues_libor_calc(g, p2, TARGET(), Actual360(), ModifiedFollowing, false));
         }},
        {"swap", [&](Array& o) { m.swap_calc(g, f.path, o, fix, p1, p2, accruals, payments, 2.0, TARGET(), Actual360()); },
         [&](Array& o) {
             m.swap_calc(g, f.path, o, fix, p1, p2, accruals, payments, 2.0, TARGET(), Actual360(),
                         m.preCalculatedValues_swap_calc(g, p1, p2, accruals, payments, 2.0, TARGET(), Actual360()));
         }},
    };
    for (const auto& c : cases) {
        // Each variant writes into its own fresh buffer, so values left by the first cannot hide a
        // gap in the second.
        Array plain = f.out(), precomputed = f.out();
        c.plain(plain);
        c.precomputed(precomputed);
        for (Size i = 0; i < g.size(); ++i)
            EXPECT_NEAR(plain[i], precomputed[i], 1e-15) << c.family << " node " << i;
    }
}

TEST(IR_1FactorModel, RateFormulas) {
    const RateFixture f;
    const auto& g = f.grid;
    Array spot = f.out(), fwd = f.out(), ret = f.out(), libor = f.out(), swap = f.out();
    f.model.spot_calc(g, f.path, spot, 2.0);
    f.model.forward_calc(g, f.path, fwd, 1.0, 0.5);
    // T sits exactly on node 6, which lets the return series be checked before, at and after the
    // bond's maturity.
    const Time T = g[6];
    f.model.discountBondReturn_calc(g, f.path, ret, T);
    f.model.libor_calc(g, f.path, libor, Array(1, 0.031), Period(3, Months), TARGET(), Actual360(), Following, false);
    // Without fixings the formula applies from node 0 on, so the loop below can compare the swap
    // rate at each node.
    f.model.swap_calc(g, f.path, swap, Array(), Period(2, Years), Period(6, Months), accruals, payments, 2.0, TARGET(), Actual360());
    for (Size i = 0; i < g.size(); ++i) {
        const Time t = g[i];
        EXPECT_NEAR(spot[i], -std::log(f.bond(i, t + 2.0)) / 2.0, 1e-15);
        // The forward starts 1.0 after the node and runs for 0.5, so it needs the bonds maturing
        // at t + 1 and t + 1.5.
        EXPECT_NEAR(fwd[i], std::log(f.bond(i, t + 1.0) / f.bond(i, t + 1.5)) / 0.5, 1e-14);
        Real annuity = 0.0;
        for (Size j = 0; j < 4; ++j)
            annuity += accruals[j] * f.bond(i, t + payments[j]);
        EXPECT_NEAR(swap[i], (1.0 - f.bond(i, t + 2.0)) / annuity, 1e-14);
    }
    EXPECT_EQ(ret[0], 0.0);
    for (Size i = 1; i < g.size(); ++i) {
        // the bond's realised log return between the nodes' short rates
        const Real expected = g[i] > T ? 0.0 : std::log(f.bond(i, T) / f.bond(i - 1, T));
        EXPECT_NEAR(ret[i], expected, 1e-15) << "node " << i;
    }
    // At its maturity the bond is worth 1, so the return ln(1 / P) into node 6 reduces to -ln P at
    // node 5.
    EXPECT_NEAR(ret[6], -std::log(f.bond(5, T)), 1e-15);
    EXPECT_EQ(libor[0], 0.031);
    // Node 3 is 15 April 2021 and the period ends on 15 July, 91 days later. The accrual is
    // 91/360, about 0.2528, while the bond's maturity is measured with model_time_span; the two
    // must not be swapped.
    const Date d = g.date_at(3), e = TARGET().advance(d, 3, Months, Following);
    const Time tau = Actual360().yearFraction(d, e);
    EXPECT_NEAR(libor[3], (1.0 / f.bond(3, g[3] + model_time_span(d, e)) - 1.0) / tau, 1e-14);
}

TEST(IR_1FactorModel, FixingsAndRefusedInputs) {
    const RateFixture f;
    const auto& m = f.model;
    const auto& g = f.grid;
    const Size n = g.size();
    Array all(n, 0.05), out = f.out();
    // With 13 fixings for 13 nodes the output is the fixings themselves, and empty periods are
    // accepted.
    m.swap_calc(g, f.path, out, all, Period(), Period(), accruals, payments, 2.0, TARGET(), Actual360());
    EXPECT_EQ(out, all);

    std::vector<Time> times = {0.0, 0.5, 1.0};
    const TimeGridExt undated(times.begin(), times.end());
    Array small(3);
    struct Case { std::function<void()> call; std::string message; };
    // Size messages quote both sides, so n + 1 fixings read as 14 against 13. Precalculated lists
    // are checked by entry count (5 for this swap, 2 for a forward) and by node count. The spot
    // precalculation leaves b2_arr unset, so indexing it trips Boost's null assertion.
    const Case cases[] = {
        {[&] { m.libor_calc(g, f.path, out, Array(n + 1, 0.0), Period(3, Months), TARGET(), Actual360(), Following, false); },
         "fixings size(14) must not exceed grid size(13)"},
        {[&] { m.swap_calc(g, f.path, out, Array(n + 2, 0.0), Period(), Period(), accruals, payments, 2.0, TARGET(), Actual360()); },
         "fixings size(15) must not exceed grid size(13)"},
        {[&] { m.swap_calc(g, f.path, out, Array(), Period(), Period(), {}, {}, 2.0, TARGET(), Actual360()); },
         "swap requires at least one payment"},
        {[&] { m.swap_calc(g, f.path, out, Array(), Period(), Period(), accruals, {0.5}, 2.0, TARGET(), Actual360()); },
         "payment times(1) are fewer than accruals(4)"},
        {[&] { m.swap_calc(g, f.path, out, Array(), Period(), Period(), accruals, payments, 2.0, TARGET(), Actual360(), {}); },
         "PreCalculatedValues_IRModel's size must 5"},
        {[&] { m.forward_calc(g, f.path, out, 1.0, 1.0, {m.preCalculatedValues_spot_calc(g, 1.0)}); },
         "PreCalculatedValues_IRModel's size must 2"},
        {[&] { m.spot_calc(g, f.path, out, 1.0, m.preCalculatedValues_spot_calc(undated, 1.0)); },
         "pre-calculated values of 3 nodes do not fit a grid of 13 nodes"},
        {[&] { m.spot_calc(g, f.path, small, 1.0); }, "output path must hold 13 values, not 3"},
        {[&] { m.spot_calc(g, small, out, 1.0); }, "short-rate path must hold 13 values, not 3"},
        {[&] { (void)m.preCalculatedValues_spot_calc(g, 1.0).b2_arr[0]; }, "Boost assertion failed: px != 0"},
        {[&] { m.rate(1.0, 0.02); }, "not support from this model( rate ) : Vasicek1F"},
        {[&] { m.modelCapPrice(0.02); }, "not support from this model( modelCapPrice ) : Vasicek1F"},
        {[&] { m.modelSwaptionPrice(0.02); }, "not support from this model( modelSwaptionPrice ) : Vasicek1F"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failure(c.call), c.message);
    // Libor periods start from node dates, and this grid was built without them. The output has
    // three values to fit it, so its size is not what gets refused.
    EXPECT_THROW(m.libor_calc(undated, f.path, small, Array(), Period(3, Months), TARGET(), Actual360(), Following, false),
                 std::out_of_range);
    EXPECT_EQ(failure([&] { m.swaption_engine(); }), "not support from this model( swaption_engine ) : Vasicek1F");
}

TEST(IR_1FactorModel, SingleNodeGrid) {
    Vasicek1F_Model model("V", 0.02, 0.15, 0.04, 0.01);
    const std::vector<Time> zero = {0.0};
    const TimeGridExt grid(zero.begin(), zero.end());
    model.set_timeGrid(grid);
    model.set_array(grid);
    // No steps means no draws, so an empty list is enough and the path is just the starting rate.
    const Array path = evolveOnce(model, grid, {});
    EXPECT_EQ(path, Array(1, 0.02));
    EXPECT_EQ(model.rnd_arr, Array(1, 0.0));
    Array out(1, 5.0);
    model.discountBondReturn_calc(grid, path, out, 1.0);
    EXPECT_EQ(out, Array(1, 0.0));
    // Restores the marker, because the zero left by the first call would let the second pass
    // without writing.
    out[0] = 5.0;
    model.discountBondReturnConstMaturity_calc(grid, path, out, 1.0);
    EXPECT_EQ(out, Array(1, 0.0));
}

TEST(IR_1FactorModel, GenericStepReadsItsOwnBlock) {
    GenericStepModel first, second;
    std::vector<boost::shared_ptr<StochasticProcess> > processes;
    first.process_list(processes, 0, 0);
    second.process_list(processes, 1, 1);
    const TimeGridExt grid(1.0, 3);
    first.set_array(grid);
    second.set_array(grid);
    // One block of three steps per model: the model in slot 0 reads entries 0 to 2, the one in
    // slot 1 reads 3 to 5.
    const std::vector<Real> rnd = {0.1, 0.2, 0.3, -1.0, -2.0, -3.0};
    MultiPathExt paths(grid, 2);
    first.evolve_all(grid, rnd, 2, paths);
    second.evolve_all(grid, rnd, 2, paths);
    const OrnsteinUhlenbeckProcess ql(0.1, 0.01, 0.02, 0.03);
    for (Size i = 0; i < 3; ++i) {
        EXPECT_EQ(first.rnd_arr[i + 1], rnd[i]);
        EXPECT_EQ(second.rnd_arr[i + 1], rnd[3 + i]);
        // Exact equality holds because the same process arithmetic runs on both sides. For i = 0
        // the draw is rnd[3] = -1.0 over a step of 1/3.
        EXPECT_EQ(paths[1][i + 1], ql.evolve(grid[i], paths[1][i], grid.dt(i), rnd[3 + i]));
    }
    EXPECT_EQ(first.path_arr, paths[0]);
}

TEST(IR_1FactorModel, TestGenerate) {
    const GenericStepModel model;
    // The model was given no slot, grid or arrays beforehand. One times 12 steps gives 13 values
    // per path; zero times 12 gives no step and is refused below.
    const auto paths = model.test_generate(2, 1, 12, 5);
    ASSERT_EQ(paths.size(), 2u);
    for (const auto& p : paths) {
        EXPECT_EQ(p.size(), 13u);
        EXPECT_EQ(p[0], 0.02);
    }
    EXPECT_NE(paths[0], paths[1]);
    EXPECT_EQ(model.test_generate(2, 1, 12, 5), paths);
    EXPECT_EQ(failure([&] { model.test_generate(1, 0, 12, 5); }), "at least one step is required");
}
