/*
 Normals per second of the generators the simulation loop draws from,
 beside QuantLib's own generator of the same kind.
*/

#include <selvarant/factories/rsgfactory.hpp>
#include <benchmark/benchmark.h>
#include <ql/math/distributions/normaldistribution.hpp>
#include <ql/math/randomnumbers/inversecumulativersg.hpp>
#include <ql/math/randomnumbers/mt19937uniformrng.hpp>
#include <ql/math/randomnumbers/randomsequencegenerator.hpp>
#include <ql/math/randomnumbers/sobolrsg.hpp>

using namespace QuantLib;

namespace {

    // Both sides of each comparison use this length, so one iteration means one sequence of 1,000
    // numbers whichever generator is timed.
    const long dimension = 1000;

    // Call it after the timing loop, when the iteration count is final. 50 iterations of one
    // sequence each are reported as 50,000 items.
    void countNormals(benchmark::State& state) {
        state.SetItemsProcessed(state.iterations() * dimension);
    }

    void drawFrom(benchmark::State& state, const std::string& family, const std::string& subType) {
        // The generator is built before the loop, so its setup cost stays out of the rate.
        const auto rsg =
            RsgFactory::rsg(1000, dimension, 42, 0, false, family, subType, "invnormal");
        for (auto _ : state)
            benchmark::DoNotOptimize(rsg->next().data());
        countNormals(state);
    }

    template <class G>
    void drawFromQuantLib(benchmark::State& state, const G& rsg) {
        // The generator's state moves on inside a const nextSequence, which is why a temporary
        // bound to a const reference can be passed in.
        for (auto _ : state)
            benchmark::DoNotOptimize(rsg.nextSequence().value.data());
        countNormals(state);
    }

}

static void MersenneTwisterInvNormal(benchmark::State& state) {
    drawFrom(state, "pseudo", "mersennetwister");
}

static void MersenneTwisterInvNormal_QuantLib(benchmark::State& state) {
    typedef RandomSequenceGenerator<MersenneTwisterUniformRng> Uniforms;
    // Same dimension and inverse-normal transform as MersenneTwisterInvNormal, so the two rates
    // compare like with like.
    drawFromQuantLib(state, InverseCumulativeRsg<Uniforms, InverseCumulativeNormal>(
                                Uniforms(dimension, 42)));
}

static void MersenneTwisterInvNormal_NewVector(benchmark::State& state) {
    const auto rsg =
        RsgFactory::rsg(1000, dimension, 42, 0, false, "pseudo", "mersennetwister", "invnormal");
    // Only the call differs from MersenneTwisterInvNormal: nextSequence here, next there. The gap
    // between the two rates is the cost of that choice.
    for (auto _ : state)
        benchmark::DoNotOptimize(rsg->nextSequence());
    countNormals(state);
}

static void LatinHypercubeInvNormal(benchmark::State& state) {
    // The base is asked for uniforms because the normal transform is requested from the Latin
    // hypercube generator wrapped around it.
    const auto base = RsgFactory::rsg(100000, dimension, 42, 0, false, "pseudo", "mersennetwister", "uniform");
    const auto rsg = RsgFactory::latinhs_rsg(base, dimension, "invnormal");
    for (auto _ : state)
        benchmark::DoNotOptimize(rsg->next().data());
    countNormals(state);
}

static void SobolInvNormal(benchmark::State& state) {
    drawFrom(state, "sobol", "jaeckel");
}

static void SobolInvNormal_QuantLib(benchmark::State& state) {
    // Jaeckel direction integers are chosen to match the "jaeckel" subtype passed in
    // SobolInvNormal.
    drawFromQuantLib(state, InverseCumulativeRsg<SobolRsg, InverseCumulativeNormal>(
                                SobolRsg(dimension, 42, SobolRsg::Jaeckel)));
}

BENCHMARK(MersenneTwisterInvNormal);
BENCHMARK(MersenneTwisterInvNormal_QuantLib);
BENCHMARK(MersenneTwisterInvNormal_NewVector);
BENCHMARK(LatinHypercubeInvNormal);
BENCHMARK(SobolInvNormal);
BENCHMARK(SobolInvNormal_QuantLib);
