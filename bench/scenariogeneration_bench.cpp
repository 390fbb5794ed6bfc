/*
 Hull-White scenario generation, 10,000 scenarios x 361 monthly nodes,
 written to a result file (Black-Karasinski and G2 likewise); beside a
 bare loop doing the same draws, exact step and buffered write, and
 QuantLib's own path generator on the same model. Reports path-steps per
 second; then reading that file back, a scenario at a time and a node across
 all scenarios. Run by hand: make bench, then
 build/bench/scenariogeneration_bench (bench/hullwhite_python.py times
 QuantLib-Python's path generator).
*/

#include <selvarant/evolver/scenarioresultreader.hpp>
#include <selvarant/factories/evolverfactory.hpp>
#include <selvarant/factories/processmodelfactory.hpp>
#include <selvarant/factories/rsgfactory.hpp>
#include <selvarant/processes/model/hullwhite1fmodel.hpp>
#include <selvarant/time/timedategrid.hpp>
#include <benchmark/benchmark.h>
#include <ql/math/randomnumbers/rngtraits.hpp>
#include <ql/methods/montecarlo/pathgenerator.hpp>
#include <ql/models/parameter.hpp>
#include <ql/processes/hullwhiteprocess.hpp>
#include <ql/termstructures/yield/flatforward.hpp>
#include <ql/time/daycounters/actual365fixed.hpp>
#include <boost/make_shared.hpp>
#include <cmath>
#include <cstdio>
#include <unistd.h>

using namespace QuantLib;

namespace {

    const Size scenarios = 10000;
    const Date today(15, January, 2024);
    const Real a = 0.1, sigma = 0.01;

    // Built on the first call and shared by the benchmarks, so they all step over the same dates.
    // 361 nodes leave 360 steps.
    const TimeDateGrid_Equal& grid() {
        static const TimeDateGrid_Equal g(today, 30, 12);
        return g;
    }

    // BareLoop does not read this curve: it repeats the 3% level as a literal 0.03, so the two
    // have to be changed together.
    boost::shared_ptr<YieldTermStructure> curve() {
        return boost::make_shared<FlatForward>(today, 0.03, Actual365Fixed(), Continuous);
    }

    // The process id keeps two runs on one machine from writing over each other. Within a run the
    // name is constant, so the remove after a loop hits the file the loop wrote.
    std::string outputFile() { return "/tmp/selvarant_bench_" + std::to_string(::getpid()) + ".npz"; }

    // The first node is the starting point and not a step, so one iteration counts 10,000 x 360 =
    // 3.6 million path-steps. kIsRate then divides the total by the measured time.
    void reportSteps(benchmark::State& state) {
        state.counters["path_steps_per_s"] = benchmark::Counter(
            double(state.iterations() * scenarios * (grid().size() - 1)), benchmark::Counter::kIsRate);
    }

    void ScenarioGenerator(benchmark::State& state) {
        // A one-factor model takes one normal per step, so this is also the dimension of each
        // random sequence.
        const long steps = long(grid().size() - 1);
        const auto model = boost::make_shared<HullWhite1Factor_Model>(
            "HW", curve(), ConstantParameter(a, NoConstraint()), ConstantParameter(sigma, NoConstraint()));
        const auto rsg = RsgFactory::rsg(long(scenarios), steps, 42, 0, false, "pseudo", "mersennetwister", "invnormal");
        const auto generator = EvolverFactory::scenario_generator2({model}, {}, Matrix(1, 1, 1.0), grid(), rsg,
                                                                   outputFile(), false);
        // Only generate is timed; the model, the random numbers and the generator are set up once.
        // Each iteration writes to the same path.
        for (auto _ : state)
            generator->generate();
        std::remove(outputFile().c_str());
        reportSteps(state);
    }

    // the other short-rate models through the same generator: 0 Black-Karasinski, 1 G2
    void ShortRateModels(benchmark::State& state) {
        // The benchmark argument picks the model. The conditional needs both factory calls to give
        // a common type, and the rest of the function uses only that type.
        const auto model =
            state.range(0) == 0 ?
                ProcessModelFactory::bk1f("BK", curve(), ConstantParameter(a, NoConstraint()),
                                          ConstantParameter(0.2, NoConstraint())) :
                ProcessModelFactory::g2ext("G2", curve(), a, sigma, 0.3, 0.008, -0.7);
        // Each factor needs its own normal at each step: 360 numbers for one factor, 720 for two.
        const long dimension = long((grid().size() - 1) * model->factors());
        const auto rsg = RsgFactory::rsg(long(scenarios), dimension, 42, 0, false, "pseudo", "mersennetwister", "invnormal");
        const auto generator = EvolverFactory::scenario_generator2({model}, {}, Matrix(1, 1, 1.0), grid(), rsg,
                                                                   outputFile(), false);
        // The label tells the runs apart in the report, where they otherwise differ only by the
        // argument.
        state.SetLabel(model->model_type());
        for (auto _ : state)
            generator->generate();
        std::remove(outputFile().c_str());
        // Steps are counted per path and not per factor, so a model with more factors does more
        // draws for the same count.
        reportSteps(state);
    }

    // the floor: draws, exact step from precomputed arrays, one large buffered write
    void BareLoop(benchmark::State& state) {
        const Size nodes = grid().size(), steps = nodes - 1;
        std::vector<Real> decay(steps), shift(steps), deviation(steps);
        // Hull-White on a flat curve, reduced to three numbers per step. For dt = 1/12 the decay
        // is about 0.9917, the shift 0.00025 and the deviation 0.00287.
        for (Size i = 0; i < steps; ++i) {
            const Time dt = grid().dt(i);
            decay[i] = std::exp(-a * dt);
            shift[i] = 0.03 * (1.0 - decay[i]);
            deviation[i] = sigma * std::sqrt((1.0 - decay[i] * decay[i]) / (2.0 * a));
        }
        // 4 MiB. A path takes 361 x 8 = 2,888 bytes, so 1,452 whole paths fit before a write is
        // needed.
        std::vector<char> buffer(std::size_t(1) << 22);
        std::vector<Real> path(nodes);
        for (auto _ : state) {
            // Rebuilt with the same seed, so each iteration draws the same numbers and does the
            // same work. Its construction is part of the timing.
            PseudoRandom::rsg_type rsg = PseudoRandom::make_sequence_generator(steps, 42);
            FILE* file = std::fopen(outputFile().c_str(), "wb");
            std::size_t used = 0;
            for (Size s = 0; s < scenarios; ++s) {
                // A reference to the generator's own buffer, valid until the next draw; nothing is
                // copied.
                const std::vector<Real>& z = rsg.nextSequence().value;
                Real r = 0.03;
                path[0] = r;
                for (Size i = 0; i < steps; ++i) {
                    // With z at zero the rate stays at 0.03, because decay and shift add back to
                    // the same level. The normals move it away and the decay pulls it back.
                    r = r * decay[i] + shift[i] + z[i] * deviation[i];
                    path[i + 1] = r;
                }
                const std::size_t bytes = nodes * sizeof(Real);
                // The buffer is emptied before a path that would not fit, so a path is never split
                // between two writes. This relies on a single path being smaller than the buffer.
                if (used + bytes > buffer.size()) {
                    std::fwrite(buffer.data(), 1, used, file);
                    used = 0;
                }
                std::memcpy(buffer.data() + used, path.data(), bytes);
                used += bytes;
            }
            // The loop writes only when the buffer is full, so the tail is still in memory here:
            // after six full writes of 1,452 paths, the last 1,288.
            std::fwrite(buffer.data(), 1, used, file);
            // Closing inside the loop puts the flush of the stream into the timing.
            std::fclose(file);
        }
        std::remove(outputFile().c_str());
        reportSteps(state);
    }

    void QuantLibPathGenerator(benchmark::State& state) {
        const auto process = boost::make_shared<HullWhiteProcess>(Handle<YieldTermStructure>(curve()), a, sigma);
        // The process is stepped over the same node times as the other benchmarks, taken from the
        // shared grid.
        const TimeGrid times(grid().begin(), grid().end());
        Real sink = 0.0;
        for (auto _ : state) {
            // Built anew with seed 42 in each iteration, as in BareLoop. The final false turns the
            // Brownian bridge off, so normals are used in step order.
            PathGenerator<PseudoRandom::rsg_type> generator(
                process, times, PseudoRandom::make_sequence_generator(times.size() - 1, 42), false);
            // Adding up the last value of each path gives the results a use, so the compiler
            // cannot drop the work.
            for (Size s = 0; s < scenarios; ++s)
                sink += generator.next().value.back();
        }
        benchmark::DoNotOptimize(sink);
        reportSteps(state);
    }

}

namespace {

    // a result file of the generator's size, written once
    const std::string& readFile() {
        // The lambda runs once, on the first call; later calls return the stored name without
        // generating again. Both read benchmarks therefore share one file.
        static const std::string path = [] {
            const std::string name = "/tmp/selvarant_bench_read_" + std::to_string(::getpid()) + ".npz";
            const auto model = boost::make_shared<HullWhite1Factor_Model>(
                "HW", curve(), ConstantParameter(a, NoConstraint()), ConstantParameter(sigma, NoConstraint()));
            const auto rsg = RsgFactory::rsg(long(scenarios), long(grid().size() - 1), 42, 0, false, "pseudo",
                                             "mersennetwister", "invnormal");
            EvolverFactory::scenario_generator2({model}, {}, Matrix(1, 1, 1.0), grid(), rsg, name, false)->generate();
            std::atexit([] { std::remove(readFile().c_str()); });
            return name;
        }();
        return path;
    }

    // open, then every scenario's block in turn
    void ReadScenarios(benchmark::State& state) {
        // Fetched before the loop so that generating the file is not timed.
        const std::string& path = readFile();
        for (auto _ : state) {
            // The reader is created inside the loop, so the cost of opening the file is spread
            // over the 10,000 scenarios read.
            const ScenarioResultReader reader(path);
            for (Size s = 0; s < scenarios; ++s)
                benchmark::DoNotOptimize(reader.multiPath_ptr(s));
        }
        state.counters["scenarios_per_s"] =
            benchmark::Counter(double(state.iterations() * scenarios), benchmark::Counter::kIsRate);
    }

    // one node of every scenario, between two nodes by time
    void ReadNodeAcrossScenarios(benchmark::State& state) {
        // Opened once outside the loop, unlike in ReadScenarios, so only the read across scenarios
        // is timed.
        const ScenarioResultReader reader(readFile());
        // Monthly nodes lie about 0.083 years apart, so 10.04 falls inside a step and forces an
        // interpolation.
        for (auto _ : state)
            benchmark::DoNotOptimize(reader.multiPathAllTPosInterpolateTime(10.04));
        // One interpolated value per scenario makes 10,000 values per iteration, however many
        // nodes had to be read for them.
        state.counters["values_per_s"] =
            benchmark::Counter(double(state.iterations() * scenarios), benchmark::Counter::kIsRate);
    }

}

// The unit affects only the printed times; the per-second counters are unchanged.
BENCHMARK(ScenarioGenerator)->Unit(benchmark::kMillisecond);
// Each Arg registers a separate run, and its number arrives as state.range(0).
BENCHMARK(ShortRateModels)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BareLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(QuantLibPathGenerator)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadScenarios)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadNodeAcrossScenarios)->Unit(benchmark::kMillisecond);
