/*
 A ten-year monthly leg of floating-rate and math-expression coupons valued
 on 10,000 scenarios of a small Hull-White and equity file: MCLegEngine's
 legAmounts, with its Ctrl-C poll and its auto-call cut-off, against the
 same binding and the same per-scenario valuation (legAmt) without either.
 The binding alone is timed too: it is shared by both and dominated by the
 expressions' compilation. A leg whose coupons are auto-callable shows what
 the cut-off costs when it has work to do. The Case benchmarks are legs as
 users write them, each reading columns its own way: quarterly floating-rate
 coupons, expression coupons, maximum windows and an auto-callable note. A
 host check like the Python module's (one atomic read) is installed. Run by
 hand: make bench, then build/bench/legamounts_bench; instructions per
 legAmounts counted by bench/legamounts_instructions.py, or with valgrind
 --tool=callgrind --toggle-collect='QuantLib::MCLegEngine::legAmounts*'
 --toggle-collect='*uncheckedLegAmounts*' and --benchmark_min_time=0.001.
*/

#include <selvarant/calculations/additionalcalc/ratescalc.hpp>
#include <selvarant/evolver/scenarioresultreader.hpp>
#include <selvarant/factories/evolverfactory.hpp>
#include <selvarant/factories/rsgfactory.hpp>
#include <selvarant/indexes/indexmc.hpp>
#include <selvarant/instruments/items/compositecoupons.hpp>
#include <selvarant/instruments/items/conditionmc.hpp>
#include <selvarant/instruments/items/datespayoffmc.hpp>
#include <selvarant/instruments/items/fixingcoupons.hpp>
#include <selvarant/instruments/items/locationhelper.hpp>
#include <selvarant/instruments/items/mathexpressioncouponmc.hpp>
#include <selvarant/instruments/items/payoffmc.hpp>
#include <selvarant/instruments/structuredinstrument.hpp>
#include <selvarant/processes/model/equitymodels.hpp>
#include <selvarant/processes/model/hullwhite1fmodel.hpp>
#include <selvarant/time/timedategrid.hpp>
#include <selvarant/utilities/interruption.hpp>
#include <benchmark/benchmark.h>
#include <ql/currencies/america.hpp>
#include <ql/models/parameter.hpp>
#include <ql/settings.hpp>
#include <ql/termstructures/yield/flatforward.hpp>
#include <ql/time/calendars/target.hpp>
#include <ql/time/daycounters/actual360.hpp>
#include <ql/time/daycounters/actual365fixed.hpp>
#include <boost/config.hpp>
#include <boost/make_shared.hpp>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <unistd.h>

using namespace QuantLib;

namespace {

    const Size scenarios = 10000;
    const Date today(15, January, 2024);
    std::atomic<bool> stopRequested(false);

    void hostCheck() {
        if (stopRequested.load(std::memory_order_relaxed))
            throw std::runtime_error("interrupted");
    }

    std::string outputFile() { return "/tmp/selvarant_leg_bench_" + std::to_string(::getpid()) + ".npz"; }

    //! the file, written once for every benchmark of the run and removed at exit
    const ScenarioResultReader& reader() {
        static const std::unique_ptr<ScenarioResultReader> file = [] {
            Settings::instance().evaluationDate() = today;
            Interruption::setCheck(hostCheck);
            const TimeDateGrid_Equal grid(today, 10, 12);
            const auto hw = boost::make_shared<HullWhite1Factor_Model>(
                "HW", boost::make_shared<FlatForward>(today, 0.03, Actual365Fixed(), Continuous),
                ConstantParameter(0.1, NoConstraint()), ConstantParameter(0.01, NoConstraint()));
            const auto eq = boost::make_shared<GBMConst_Model>("EQ", 100.0, 0.03, 0.01, 0.25);
            const std::vector<boost::shared_ptr<ProcessValue> > calcs = {
                boost::make_shared<DiscountFactorCalc>("DF", hw)};
            Matrix corr(2, 2, 1.0);
            corr[0][1] = corr[1][0] = 0.3;
            const auto rsg = RsgFactory::rsg(long(scenarios), long(2 * (grid.size() - 1)), 42, 0, false, "pseudo",
                                             "mersennetwister", "invnormal");
            EvolverFactory::scenario_generator2({hw, eq}, calcs, corr, grid, rsg, outputFile(), false)->generate();
            // the reader keeps the file open
            auto opened = std::make_unique<ScenarioResultReader>(outputFile());
            std::remove(outputFile().c_str());
            return opened;
        }();
        return *file;
    }

    //! per month: a floating-rate coupon on the short rate and a call spread on the equity
    Leg monthlyLeg(bool autoCallable) {
        const Calendar cal = TARGET();
        const auto rate = boost::make_shared<IndexPayoffMC>("HW");
        const auto equity = boost::make_shared<IndexPayoffMC>("EQ");
        Leg leg;
        for (Integer m = 1; m < 120; ++m) {
            const Date start = cal.adjust(today + m * Months), end = cal.adjust(today + (m + 1) * Months);
            const Date fixing = cal.advance(end, -5, Days);
            boost::shared_ptr<CouponMC> floating = boost::make_shared<FloatingRateCouponMC>(
                end, 1e6, 2, rate, start, end, cal, Actual360(), 1.0, 0.01);
            if (autoCallable)
                floating = boost::make_shared<AutoCallableCouponMC>(fixing, equity >= 160.0, floating);
            leg.push_back(floating);
            leg.push_back(boost::make_shared<MathExpressionCouponMC>(
                end, 1e6, fixing, equity, start, end, "notional_ * accrual_period_ * min(max(payoff_ / 100 - 1, 0), 0.2)",
                cal, Actual360()));
        }
        return leg;
    }

    //! forty quarters of a floating-rate coupon on the short rate, fixed at their starts
    Leg quarterlyFloatingLeg() {
        const Calendar cal = TARGET();
        const auto rate = boost::make_shared<IndexPayoffMC>("HW");
        Leg leg;
        for (Integer q = 0; q < 40; ++q) {
            const Date start = cal.adjust(today + 3 * q * Months), end = cal.adjust(today + 3 * (q + 1) * Months);
            leg.push_back(boost::make_shared<FloatingRateCouponMC>(end, 1e6, 0, rate, start, end, cal, Actual360(),
                                                                   1.0, 0.01));
        }
        return leg;
    }

    //! twenty half-years of a capped call on the equity, in an expression
    Leg expressionLeg() {
        const Calendar cal = TARGET();
        const auto equity = boost::make_shared<IndexPayoffMC>("EQ");
        Leg leg;
        for (Integer h = 0; h < 20; ++h) {
            const Date start = cal.adjust(today + 6 * h * Months), end = cal.adjust(today + 6 * (h + 1) * Months);
            leg.push_back(boost::make_shared<MathExpressionCouponMC>(
                end, 1e6, cal.advance(end, -5, Days), equity, start, end,
                "notional_ * accrual_period_ * min(max(payoff_ / 100 - 1, 0), 0.2)", cal, Actual360()));
        }
        return leg;
    }

    //! ten consecutive six-month windows, each paying the equity's maximum over it at its end
    Leg maximumWindowsLeg() {
        const Calendar cal = TARGET();
        const auto equity = boost::make_shared<IndexPayoffMC>("EQ");
        Leg leg;
        for (Integer w = 0; w < 10; ++w) {
            const Date start = cal.adjust(today + 6 * w * Months), end = cal.adjust(today + 6 * (w + 1) * Months);
            leg.push_back(boost::make_shared<SimpleCouponMC>(
                end, end, boost::make_shared<MaximumBetweenDatesPayoffMC>(equity, start, end), cal));
        }
        return leg;
    }

    /*! a note on the equity called at 105 on any of its first nineteen
        half-years where the equity is at or above 120, else redeemed at 100
        at ten years */
    Leg autoCallableNote() {
        const Calendar cal = TARGET();
        const auto equity = boost::make_shared<IndexPayoffMC>("EQ");
        const auto call = equity >= 120.0;
        const auto redeem = boost::make_shared<ConditionPayoffMC>(call, 105.0, boost::make_shared<ConstantPayoffMC>(0.0));
        Leg leg;
        for (Integer h = 1; h < 20; ++h) {
            const Date d = cal.adjust(today + 6 * h * Months);
            leg.push_back(boost::make_shared<AutoCallableCouponMC>(
                d, call, boost::make_shared<SimpleCouponMC>(d, d, redeem, cal)));
        }
        const Date last = cal.adjust(today + 120 * Months);
        leg.push_back(boost::make_shared<SimpleCouponMC>(last, last, boost::make_shared<ConstantPayoffMC>(100.0), cal));
        return leg;
    }

    const Date& until() {
        static const Date last = TARGET().adjust(today + 120 * Months);
        return last;
    }

    std::vector<boost::shared_ptr<CouponMC> > couponsOf(const Leg& leg) {
        std::vector<boost::shared_ptr<CouponMC> > coupons;
        for (const auto& c : leg)
            coupons.push_back(boost::dynamic_pointer_cast<CouponMC>(c));
        return coupons;
    }

    void report(benchmark::State& state) {
        state.counters["scenarios_per_s"] =
            benchmark::Counter(double(state.iterations() * scenarios), benchmark::Counter::kIsRate);
    }

    //! the leg on every scenario of the file, by legAmounts; built once the file has set the evaluation date
    void valueLeg(benchmark::State& state, const std::function<Leg()>& legOf) {
        const ScenarioResultReader& file = reader();
        const VanillaLegInfo leg(legOf(), USDCurrency());
        MCLegEngine engine;
        for (auto _ : state)
            benchmark::DoNotOptimize(engine.legAmounts(file, leg, "HW", "DF", until()));
        report(state);
    }

    void LegAmounts(benchmark::State& state) {
        state.SetLabel(state.range(0) != 0 ? "auto-callable" : "no auto-callable");
        valueLeg(state, [&state] { return monthlyLeg(state.range(0) != 0); });
    }

    //! one of the legs as users write them
    void Case(benchmark::State& state, Leg (*legOf)()) { valueLeg(state, legOf); }

    /*! what legAmounts does on a leg without auto-callable coupons, without
        its Ctrl-C poll and its cut-off; not inlined, so that a profiler
        sees it as one call beside legAmounts */
    BOOST_NOINLINE std::vector<Real> uncheckedLegAmounts(MCLegEngine& engine,
                                                         const ScenarioResultReader& file,
                                                         const std::vector<boost::shared_ptr<CouponMC> >& coupons) {
        const TimeGridExt& grid = file.timeGrid();
        const LocationHelper location(file.location_map(), grid, NullCalendar());
        const Size rate = location.location_map.at("hw"), df = location.location_map.at("df");
        engine.setTimeGrid(grid);
        for (const auto& c : coupons) {
            c->setLocation(location);
            c->clear_results();
            c->reserve_results(file.simulNum());
        }
        const DateMCHelper valuation(engine.valuationDate(), grid);
        const DayCounter none;
        const bool payable = engine.payable(coupons, file.assetNum(), rate, df, valuation.date, until());
        std::vector<Real> totals(file.simulNum());
        for (Size s = 0; s < totals.size(); ++s) {
            const ScenarioPath path(s, file.assetNum(), file.multiPath_ptr(s), grid);
            totals[s] = engine.legAmt(coupons, 0, path, rate, none, df, valuation, until(), true, payable);
        }
        return totals;
    }

    void ReferenceLoop(benchmark::State& state) {
        const ScenarioResultReader& file = reader();
        const std::vector<boost::shared_ptr<CouponMC> > coupons = couponsOf(monthlyLeg(false));
        MCLegEngine engine;
        for (auto _ : state)
            benchmark::DoNotOptimize(uncheckedLegAmounts(engine, file, coupons));
        report(state);
    }

    //! the binding both of the above start with
    void Binding(benchmark::State& state) {
        const ScenarioResultReader& file = reader();
        const std::vector<boost::shared_ptr<CouponMC> > coupons = couponsOf(monthlyLeg(false));
        for (auto _ : state) {
            const LocationHelper location(file.location_map(), file.timeGrid(), NullCalendar());
            for (const auto& c : coupons)
                c->setLocation(location);
        }
    }

}

BENCHMARK(LegAmounts)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Case, quarterly_floating, quarterlyFloatingLeg)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Case, expressions, expressionLeg)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Case, maximum_windows, maximumWindowsLeg)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Case, auto_callable_note, autoCallableNote)->Unit(benchmark::kMillisecond);
BENCHMARK(ReferenceLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(Binding)->Unit(benchmark::kMillisecond);
