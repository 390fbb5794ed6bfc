/*
 The expression engine with its checks against exprtk alone (the unchecked
 compile), on the same texts: an element read at a computed index, a loop,
 and a loop reading elements; and the compile of a short coupon text, which
 every binding repeats. Checked and unchecked evaluations should stay within
 10% of each other. Run by hand: make bench, then build/bench/expressions_bench.
*/

#include <selvarant/math/expressions/exprtkexpression.hpp>
#include <benchmark/benchmark.h>
#include <numeric>

using namespace QuantLib;

namespace {

    // the smallest texts, where a check weighs most
    const std::string computedIndex = "v[x] * 0.5 + v[63 - x] - y";
    const std::string loop = "var s := 0; for (var i := 0; i < 64; i += 1) { s += x * i }; s";
    const std::string loopOverElements = "var s := 0; for (var i := 0; i < 64; i += 1) { s += v[i] * x }; s";
    // calculations as written: a rate looked up by node, a discounted sum
    const std::string rateByNode = "var r[4] := {0.01, 0.02, 0.03, 0.04}; y * exp(-r[x % 4] * x)";
    const std::string discountedSum =
        "var s := 0; for (var i := 0; i < 12; i += 1) { s += max(v[i] - y, 0) * exp(-0.03 * i) }; s";
    const std::string coupon = "notional_ * accrual_period_ * max(payoff_ - 0.01, 0)";

    struct Symbols {
        Real x = 0.0, y = 1.0;
        std::vector<Real> v = std::vector<Real>(64);
        ExpressionSymbolTable table;
        Symbols() {
            std::iota(v.begin(), v.end(), 1.0);
            table.addVariable("x", x);
            table.addVariable("y", y);
            table.addVariable("payoff_", y);
            table.addConstant("notional_", 100.0);
            table.addConstant("accrual_period_", 0.5);
            table.addVector("v", v);
        }
    };

    bool compile(CompiledExpression& e, const std::string& text, const Symbols& s, bool checked,
                 std::string& error) {
        return checked ? e.compile(text, s.table, error) : e.compileUnchecked(text, s.table, error);
    }

    void Evaluation(benchmark::State& state, const std::string& text, bool checked) {
        Symbols s;
        CompiledExpression e;
        std::string error;
        if (!compile(e, text, s, checked, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        Real total = 0.0;
        Size i = 0;
        for (auto _ : state) {
            s.x = Real(i++ & 63);
            total += e.value();
        }
        benchmark::DoNotOptimize(total);
    }

    void Compile(benchmark::State& state, bool checked) {
        Symbols s;
        std::string error;
        for (auto _ : state) {
            CompiledExpression e;
            benchmark::DoNotOptimize(compile(e, coupon, s, checked, error));
        }
    }

}

BENCHMARK_CAPTURE(Evaluation, computed_index_checked, computedIndex, true);
BENCHMARK_CAPTURE(Evaluation, computed_index_unchecked, computedIndex, false);
BENCHMARK_CAPTURE(Evaluation, loop_checked, loop, true);
BENCHMARK_CAPTURE(Evaluation, loop_unchecked, loop, false);
BENCHMARK_CAPTURE(Evaluation, loop_over_elements_checked, loopOverElements, true);
BENCHMARK_CAPTURE(Evaluation, loop_over_elements_unchecked, loopOverElements, false);
BENCHMARK_CAPTURE(Evaluation, rate_by_node_checked, rateByNode, true);
BENCHMARK_CAPTURE(Evaluation, rate_by_node_unchecked, rateByNode, false);
BENCHMARK_CAPTURE(Evaluation, discounted_sum_checked, discountedSum, true);
BENCHMARK_CAPTURE(Evaluation, discounted_sum_unchecked, discountedSum, false);
BENCHMARK_CAPTURE(Compile, coupon_checked, true);
BENCHMARK_CAPTURE(Compile, coupon_unchecked, false);
