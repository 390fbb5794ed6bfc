/*
 Hull-White scenario generation with five rate calculations (spot, forward,
 discount bond, Libor, swap rate) against the model alone: 10,000
 scenarios x 121 monthly nodes written to a result file. The calculations
 read coefficients cached once per grid, so they should cost their own
 arithmetic: a few exponentials per node. Run by hand: make bench, then
 build/bench/calculations_bench.
*/

#include <selvarant/calculations/additionalcalc/ratescalc.hpp>
#include <selvarant/factories/evolverfactory.hpp>
#include <selvarant/factories/rsgfactory.hpp>
#include <selvarant/processes/model/hullwhite1fmodel.hpp>
#include <selvarant/time/timedategrid.hpp>
#include <benchmark/benchmark.h>
#include <ql/indexes/ibor/euribor.hpp>
#include <ql/indexes/swap/euriborswap.hpp>
#include <ql/models/parameter.hpp>
#include <ql/settings.hpp>
#include <ql/termstructures/yield/flatforward.hpp>
#include <ql/time/daycounters/actual365fixed.hpp>
#include <boost/make_shared.hpp>
#include <cstdio>
#include <unistd.h>

using namespace QuantLib;

namespace {

    const Size scenarios = 10000;
    const Date today(15, January, 2024);

    // Built on the first call and shared by both benchmarks. Ten years at twelve steps a year give
    // 121 nodes, so size() - 1 is 120 steps.
    const TimeDateGrid_Equal& grid() {
        static const TimeDateGrid_Equal g(today, 10, 12);
        return g;
    }

    // The process id keeps concurrent runs apart, while every call within one process gives the
    // same name, so the removal finds the file that was set for the generator.
    std::string outputFile() { return "/tmp/selvarant_calc_bench_" + std::to_string(::getpid()) + ".npz"; }

    std::vector<boost::shared_ptr<ProcessValue> > rateCalculations(const boost::shared_ptr<ProcessValue>& hw) {
        // A process-wide setting that outlives this call. ModelAlone never comes through here, so
        // it runs with whatever date is already set.
        Settings::instance().evaluationDate() = today;
        return {boost::make_shared<SpotRateCalc>("spot", hw, Period(2, Years), Simple),
                boost::make_shared<ForwardRateCalc>("fwd", hw, 1.0, 0.5, Compounded),
                boost::make_shared<DiscountBondCalc>("bond", hw, 5.0),
                boost::make_shared<LiborCalc>("libor", hw, boost::make_shared<Euribor6M>()),
                boost::make_shared<SwapRateCalc>("swap", hw, boost::make_shared<EuriborSwapIsdaFixA>(10 * Years))};
    }

    void Generation(benchmark::State& state, bool withCalculations) {
        const auto model = boost::make_shared<HullWhite1Factor_Model>(
            "HW", boost::make_shared<FlatForward>(today, 0.03, Actual365Fixed(), Continuous),
            ConstantParameter(0.1, NoConstraint()), ConstantParameter(0.01, NoConstraint()));
        const auto calcs = withCalculations ? rateCalculations(model) : std::vector<boost::shared_ptr<ProcessValue> >();
        // One random number per step for the single factor: 121 - 1 = 120 per scenario. A second
        // factor would double this dimension. Both benchmarks pass the same arguments, so the
        // calculations are what differs between them.
        const auto rsg = RsgFactory::rsg(long(scenarios), long(grid().size() - 1), 42, 0, false, "pseudo",
                                         "mersennetwister", "invnormal");
        const auto generator =
            EvolverFactory::scenario_generator2({model}, calcs, Matrix(1, 1, 1.0), grid(), rsg, outputFile(), false);
        // Model, random numbers and generator are built before the loop, so only generate() is
        // timed. Each iteration reuses the same generator and output path.
        for (auto _ : state)
            generator->generate();
        std::remove(outputFile().c_str());
        // kIsRate divides the total by the elapsed time. One iteration counts 10,000 x 120 =
        // 1,200,000 path steps, whether or not calculations are added, so the two rates compare
        // directly.
        state.counters["path_steps_per_s"] = benchmark::Counter(
            double(state.iterations() * scenarios * (grid().size() - 1)), benchmark::Counter::kIsRate);
    }

    void ModelAlone(benchmark::State& state) { Generation(state, false); }
    void ModelAndFiveRateCalculations(benchmark::State& state) { Generation(state, true); }

}

BENCHMARK(ModelAlone)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(ModelAndFiveRateCalculations)->Unit(benchmark::kMillisecond)->MinTime(2.0);
