/*
 The expression engine with its checks against exprtk alone (the unchecked
 compile, whose evaluation is exprtk's with no set-up), on the same texts:
 evaluations alone (a difference, elements read at computed indices or at a
 constant local, loops, loops reading elements), the compile of a short
 coupon text, which every binding repeats, and of the most local definitions
 a text may hold, with the longest names (exprtk's compile grows as their
 square times their names' length), and scenario generations with a
 math-expression calculation, where checked and unchecked should stay within
 10% of each other. The longest texts of implied products and of checked
 indices time the compile at its bounds (the engine writes each implied `*`,
 which exprtk alone inserts one at a time: 0.2 s against 7.7 s; 2,000 checked
 indices in 100,000 characters, 89 ms against 43 ms), and loops of the
 slowest work an evaluation spending the whole budget: erfc (0.1 s of
 processor time); a continue under 96 calls (max(1, ...) and its kin, 0.2 to
 0.3 s; 2.1 s when a jump was charged 100 whatever it unwound) or a break
 under 94 (0.12 s, 0.9 s before); fmod from 1.7e308 to odd denormals (0.27 s
 charged 256, 1.2 s charged 64). Jumps under sums, ifs or blocks unwind less.
 Run by hand: make bench, then build/bench/expressions_bench.

 Instructions under callgrind, one core: an evaluation's are the inclusive
 cost of CompiledExpression::value() over its calls (valgrind --tool=callgrind
 build/bench/expressions_bench --benchmark_filter='Evaluation/difference_checked$'),
 a generation's that of generate(); bench/expression_instructions.py counts
 every evaluation so, of one build or of several side by side. "Before" is
 the engine setting up its checks at every evaluation, whatever its text:
                                        checked            exprtk alone
                                        before   after
   x - y                                    37      18        18
   v[x] + v[x + 1]                         149     134        52
   v[x] * 0.5 + v[63 - x] - y              165     150        68
   var k := 1; v[k] + v[k + 1]               -      94        94
   for loop over 64 elements (counted)    4477    4458      4458
   while loop of 8 (counted)               867     848       848
   while loop of 8 to a variable bound    1503    1470       857
   generation of x1 - t                 64.68M  60.06M    60.06M
   generation of a computed index      134.13M 129.53M   129.53M
   generation of a counted while loop  236.50M 231.91M   231.91M
 Charging a loop's work on numbers, computed as the text compiles, left these
 figures as they were.
 A power of a constant whole exponent, the C library's pow in place of
 exprtk's repeated products (checked and unchecked alike):
                                                  before  after
   (1 + y / 100) ^ 12                                 52    151
   (1 + y / 100) ^ 2 (one product, as before)         25     25
   x ^ -5                                             23    140
   100 * max((1 + y / 100) ^ 12 - 1.05, 0)
     * (1 + x / 100) ^ -5                            143    362
 pow costs about 100 instructions a call.
 Compiles of the largest texts, processor time on a busy machine (load 5.7
 of 8 cores): 500 definitions of the longest names 156 ms, a sum of 49,997
 constants 146 ms, 2,221 statements s += sum(...) of 17 constants 154 ms,
 a sum of 17-digit numbers that fills the text 17 ms (13 ms when exprtk read
 them itself, a third of them an ulp or two off).
 A text that checks no index and charges no loop runs as exprtk alone: so
 does one whose indices are all proven, as where the index is a local set once
 to a whole constant and never written again (not measured on the engine
 before). One that checks or charges pays 6 instructions of set-up (12 where a
 loop is charged), and each check 35 to 40: exprtk calls a function through
 four virtual calls, for the index and its two constants, then the function
 itself.
 min and max, NaN where an argument or element is, cost what exprtk's did (in
 brackets), where a NaN test of each argument cost 5% (the discounted sum) to
 74% (min(v)) more: max(x, y) 31 (31), the coupon 56 (59), the payoff 138
 (140), the discounted sum 2182 (2218), min(v) and max(v) of 64 ascending
 elements 398 (429).
*/

#include <selvarant/calculations/additionalcalc/wrapperbasecalc.hpp>
#include <selvarant/factories/evolverfactory.hpp>
#include <selvarant/factories/rsgfactory.hpp>
#include <selvarant/math/expressions/exprtkexpression.hpp>
#include <selvarant/processes/model/hullwhite1fmodel.hpp>
#include <selvarant/time/timedategrid.hpp>
#include <benchmark/benchmark.h>
#include <ql/models/parameter.hpp>
#include <ql/termstructures/yield/flatforward.hpp>
#include <ql/time/daycounters/actual365fixed.hpp>
#include <boost/make_shared.hpp>
#include <cstdio>
#include <numeric>
#include <unistd.h>

using namespace QuantLib;

namespace {

    // the smallest texts, where a check or the evaluation's set-up weighs most
    const std::string difference = "x - y";
    const std::string adjacentElements = "v[x] + v[x + 1]";
    const std::string computedIndex = "v[x] * 0.5 + v[63 - x] - y";
    // a local set once to a whole constant: its indices are proven, so run unchecked
    const std::string constantLocal = "var k := 1; v[k] + v[k + 1]";
    const std::string loop = "var s := 0; for (var i := 0; i < 64; i += 1) { s += x * i }; s";
    const std::string loopOverElements = "var s := 0; for (var i := 0; i < 64; i += 1) { s += v[i] * x }; s";
    // counted whole at compile time, and charged at every iteration (its bound is a variable)
    const std::string countedWhile = "var s := 0; var i := 0; while (i < 8) { s += v[i] * x; i += 1 }; s";
    const std::string chargedWhile = "var s := 0; var i := 0; while (i < n) { s += v[i] * x; i += 1 }; s";
    // calculations as written: a rate looked up by node, a discounted sum
    const std::string rateByNode = "var r[4] := {0.01, 0.02, 0.03, 0.04}; y * exp(-r[x % 4] * x)";
    const std::string discountedSum =
        "var s := 0; for (var i := 0; i < 12; i += 1) { s += max(v[i] - y, 0) * exp(-0.03 * i) }; s";
    const std::string coupon = "notional_ * accrual_period_ * max(payoff_ - 0.01, 0)";
    // powers of a constant whole exponent, which exprtk computes in nodes of their own
    const std::string compounded = "(1 + y / 100) ^ 12";
    const std::string squared = "(1 + y / 100) ^ 2";
    const std::string discounted = "x ^ -5";
    const std::string compoundedPayoff = "100 * max((1 + y / 100) ^ 12 - 1.05, 0) * (1 + x / 100) ^ -5";
    /* the largest texts of constants: one sum, and sums as statements, of
       more constants than the validator's folding keeps a compiled call for */
    std::string constants(const std::string& piece, const std::string& separator, std::size_t n) {
        std::string s = piece;
        for (std::size_t i = 1; i < n; ++i)
            s += separator + piece;
        return s;
    }
    const std::string longestSum = "sum(" + constants("1", ",", 49997) + ")";
    const std::string sumStatements = [] {
        const std::string statement = "s += sum(" + constants("1", ",", 17) + "); ";
        std::string s = "var s := 0; ";
        while (s.size() + statement.size() + 1 <= 100000)
            s += statement;
        return s + "s";
    }();
    // 17-digit numbers, a quarter of which exprtk reads an ulp or two off
    const std::string longNumbers = [] {
        std::string s = "sum(0.12345678901234567";
        for (long long k = 1; s.size() + 23 <= 100000; ++k)
            s += ", 0." + std::to_string(12345678901234567LL + 7919 * k);
        return s + ")";
    }();
    // a payoff as written: at eq 104 max keeps its first argument, min takes its second
    const std::string payoff = "max(eq - 100, 0) * fx + 0.5 * hw - min(eq, 90 * fx) / 100";
    // the extremes of two numbers and of v's 64 ascending elements
    const std::string larger = "max(x, y)";
    const std::string smallestElement = "min(v)";
    const std::string largestElement = "max(v)";
    // groups of a hundred pieces in brackets, within exprtk's depth
    std::string grouped(const std::string& piece, std::size_t n) {
        std::string s;
        for (std::size_t i = 0; i < n; i += 100) {
            s += i > 0 ? " + (" : "(";
            for (std::size_t k = i; k < std::min<std::size_t>(n, i + 100); ++k)
                s += (k > i ? "+" : "") + piece;
            s += ")";
        }
        return s;
    }
    // the longest texts of implied products, which exprtk inserts one at a time
    const std::string impliedProducts = [] {
        std::string s;
        for (int i = 0; i < 33000; ++i)
            s += "(1)";
        return s;
    }();
    // the most checked indices a text may hold, filled to the longest text
    const std::string checkedIndices = [] {
        std::string s = grouped("v[x]", 2000);
        const std::string ones = grouped("1", 100);
        while (s.size() + ones.size() + 3 <= 100000)
            s += " + " + ones;
        return s;
    }();
    // a loop of the slowest work on numbers, stopped by the budget
    const std::string slowestLoop = "var s := 0; while (y > 0) { s += erfc(s) }; s";
    // core within n levels of open ... close
    std::string nested(const std::string& open, std::size_t n, const std::string& core, const std::string& close) {
        std::string s = core;
        for (std::size_t i = 0; i < n; ++i)
            s = open + s + close;
        return s;
    }
    /* a jump under as many levels as the nesting allows, each of which
       exprtk unwinds as it throws: a continue at each iteration, or a break
       of an inner loop at each iteration of the outer one */
    std::string deepContinue(const std::string& open, const std::string& close) {
        return "var s := 0; while (y > 0) { s += 1; " + nested(open, 96, "continue", close) + " }; s";
    }
    std::string deepBreak(const std::string& open, const std::string& close) {
        return "var s := 0; while (y > 0) { for (var i := 0; i < 2; i += 1) { s += 1; " +
               nested(open, 94, "break", close) + " } }; s";
    }
    // fmod across the whole exponent range, to an odd denormal
    const std::string widestRemainder = "var s := 0; var j := 0; var d := 1e-300 * 5e-24; "
                                        "while (y > 0) { j += 2; s += (1.7e308 - j) % (d * (j + 1)) }; s";
    const std::string definitions = [] {
        const std::string name(180, 'a');
        std::string text;
        for (std::size_t i = 0; i < ExpressionLimits::maxDefinitions; ++i)
            text += "var " + name + std::to_string(i) + " := 1; ";
        return text + "1";
    }();

    struct Symbols {
        Real x = 0.0, y = 1.0, n = 8.0, eq = 104.0, fx = 1.1, hw = 0.02;
        std::vector<Real> v = std::vector<Real>(64);
        ExpressionSymbolTable table;
        Symbols() {
            std::iota(v.begin(), v.end(), 1.0);
            table.addVariable("x", x);
            table.addVariable("y", y);
            table.addVariable("n", n);
            table.addVariable("payoff_", y);
            table.addVariable("eq", eq);
            table.addVariable("fx", fx);
            table.addVariable("hw", hw);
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
            s.x = Real(i++ & 31);
            total += e.value();
        }
        benchmark::DoNotOptimize(total);
    }

    void Compile(benchmark::State& state, const std::string& text, bool checked) {
        Symbols s;
        std::string error;
        for (auto _ : state) {
            CompiledExpression e;
            if (!compile(e, text, s, checked, error)) {
                state.SkipWithError(error.c_str());
                return;
            }
        }
    }

    // an evaluation that spends the whole budget
    void Exhaustion(benchmark::State& state, const std::string& text) {
        Symbols s;
        CompiledExpression e;
        std::string error;
        if (!e.compile(text, s.table, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        for (auto _ : state) {
            try {
                e.value();
            } catch (const Error&) {
                continue;
            }
            state.SkipWithError("an evaluation ended within the budget");
            return;
        }
    }

    /* The math-expression calculation's evaluation (sources x1.., node time t,
       node index t_idx), compiled with or without the engine's checks. */
    class ExpressionCalc : public MultaryWrapperCalc {
      public:
        ExpressionCalc(const std::vector<boost::shared_ptr<ProcessValue> >& sources,
                       const std::string& text, bool checked)
        : MultaryWrapperCalc("e", sources), x_(sources.size()) {
            symbols_.addVariable("x1", x_[0]);
            symbols_.addVariable("t", t_);
            symbols_.addVariable("t_idx", tIndex_);
            symbols_.declareRange("t_idx", 0.0, QL_MAX_REAL, true);
            std::string error;
            const bool compiled = checked ? expression_.compile(text, symbols_, error)
                                          : expression_.compileUnchecked(text, symbols_, error);
            QL_REQUIRE(compiled, error);
        }
        std::string type() const override { return "expression"; }
        void calculate_path(const std::vector<const Array*>& sources, const TimeGridExt& grid,
                            Array& out) const override {
            for (Size i = 0; i < out.size(); ++i) {
                t_ = grid[i];
                tIndex_ = Real(i);
                x_[0] = (*sources[0])[i];
                out[i] = expression_.value();
            }
        }

      private:
        ExpressionSymbolTable symbols_;
        CompiledExpression expression_;
        mutable std::vector<Real> x_;
        mutable Real t_ = 0.0, tIndex_ = 0.0;
    };

    const Date today(15, January, 2024);

    void Generation(benchmark::State& state, const std::string& text, bool checked) {
        static const TimeDateGrid_Equal grid(today, 10, 12);
        const std::string file = "/tmp/selvarant_expr_bench_" + std::to_string(::getpid()) + ".npz";
        const auto model = boost::make_shared<HullWhite1Factor_Model>(
            "HW", boost::make_shared<FlatForward>(today, 0.03, Actual365Fixed(), Continuous),
            ConstantParameter(0.1, NoConstraint()), ConstantParameter(0.01, NoConstraint()));
        const std::vector<boost::shared_ptr<ProcessValue> > calcs = {
            boost::make_shared<ExpressionCalc>(std::vector<boost::shared_ptr<ProcessValue> >{model}, text,
                                               checked)};
        const auto rsg = RsgFactory::rsg(2000, long(grid.size() - 1), 42, 0, false, "pseudo",
                                         "mersennetwister", "invnormal");
        const auto generator =
            EvolverFactory::scenario_generator2({model}, calcs, Matrix(1, 1, 1.0), grid, rsg, file, false);
        for (auto _ : state)
            generator->generate();
        std::remove(file.c_str());
    }

    const std::string sourceLessTime = "x1 - t";
    const std::string rateByIndex = "var r[4] := {0.01, 0.02, 0.03, 0.04}; x1 * exp(-r[t_idx % 4] * t)";
    const std::string whileLoop = "var s := 0; var i := 0; while (i < 8) { s += x1 * i; i += 1 }; s";
    const std::string forLoop = "var s := 0; for (var i := 0; i < 8; i += 1) { s += x1 * i }; s";

}

BENCHMARK_CAPTURE(Generation, difference_checked, sourceLessTime, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Generation, difference_unchecked, sourceLessTime, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Generation, computed_index_checked, rateByIndex, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Generation, computed_index_unchecked, rateByIndex, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Generation, while_loop_checked, whileLoop, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Generation, while_loop_unchecked, whileLoop, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Generation, for_loop_checked, forLoop, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Generation, for_loop_unchecked, forLoop, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Evaluation, difference_checked, difference, true);
BENCHMARK_CAPTURE(Evaluation, difference_unchecked, difference, false);
BENCHMARK_CAPTURE(Evaluation, adjacent_elements_checked, adjacentElements, true);
BENCHMARK_CAPTURE(Evaluation, adjacent_elements_unchecked, adjacentElements, false);
BENCHMARK_CAPTURE(Evaluation, computed_index_checked, computedIndex, true);
BENCHMARK_CAPTURE(Evaluation, computed_index_unchecked, computedIndex, false);
BENCHMARK_CAPTURE(Evaluation, constant_local_checked, constantLocal, true);
BENCHMARK_CAPTURE(Evaluation, constant_local_unchecked, constantLocal, false);
BENCHMARK_CAPTURE(Evaluation, loop_checked, loop, true);
BENCHMARK_CAPTURE(Evaluation, loop_unchecked, loop, false);
BENCHMARK_CAPTURE(Evaluation, loop_over_elements_checked, loopOverElements, true);
BENCHMARK_CAPTURE(Evaluation, loop_over_elements_unchecked, loopOverElements, false);
BENCHMARK_CAPTURE(Evaluation, counted_while_checked, countedWhile, true);
BENCHMARK_CAPTURE(Evaluation, counted_while_unchecked, countedWhile, false);
BENCHMARK_CAPTURE(Evaluation, charged_while_checked, chargedWhile, true);
BENCHMARK_CAPTURE(Evaluation, charged_while_unchecked, chargedWhile, false);
BENCHMARK_CAPTURE(Evaluation, rate_by_node_checked, rateByNode, true);
BENCHMARK_CAPTURE(Evaluation, rate_by_node_unchecked, rateByNode, false);
BENCHMARK_CAPTURE(Evaluation, discounted_sum_checked, discountedSum, true);
BENCHMARK_CAPTURE(Evaluation, discounted_sum_unchecked, discountedSum, false);
BENCHMARK_CAPTURE(Evaluation, compounded_checked, compounded, true);
BENCHMARK_CAPTURE(Evaluation, compounded_unchecked, compounded, false);
BENCHMARK_CAPTURE(Evaluation, squared_checked, squared, true);
BENCHMARK_CAPTURE(Evaluation, discounted_checked, discounted, true);
BENCHMARK_CAPTURE(Evaluation, compounded_payoff_checked, compoundedPayoff, true);
BENCHMARK_CAPTURE(Evaluation, compounded_payoff_unchecked, compoundedPayoff, false);
BENCHMARK_CAPTURE(Evaluation, coupon_checked, coupon, true);
BENCHMARK_CAPTURE(Evaluation, coupon_unchecked, coupon, false);
BENCHMARK_CAPTURE(Evaluation, payoff_checked, payoff, true);
BENCHMARK_CAPTURE(Evaluation, payoff_unchecked, payoff, false);
BENCHMARK_CAPTURE(Evaluation, larger_checked, larger, true);
BENCHMARK_CAPTURE(Evaluation, larger_unchecked, larger, false);
BENCHMARK_CAPTURE(Evaluation, smallest_element_checked, smallestElement, true);
BENCHMARK_CAPTURE(Evaluation, smallest_element_unchecked, smallestElement, false);
BENCHMARK_CAPTURE(Evaluation, largest_element_checked, largestElement, true);
BENCHMARK_CAPTURE(Evaluation, largest_element_unchecked, largestElement, false);
BENCHMARK_CAPTURE(Compile, coupon_checked, coupon, true);
BENCHMARK_CAPTURE(Compile, coupon_unchecked, coupon, false);
BENCHMARK_CAPTURE(Compile, definitions_checked, definitions, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Compile, definitions_unchecked, definitions, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Compile, implied_products_checked, impliedProducts, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Compile, implied_products_unchecked, impliedProducts, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Compile, checked_indices_checked, checkedIndices, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Compile, checked_indices_unchecked, checkedIndices, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Compile, longest_sum_checked, longestSum, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Compile, sum_statements_checked, sumStatements, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Compile, long_numbers_checked, longNumbers, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Compile, long_numbers_unchecked, longNumbers, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Exhaustion, slowest_loop, slowestLoop)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Exhaustion, continue_in_calls, deepContinue("max(1, ", ")"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Exhaustion, continue_in_clamps, deepContinue("clamp(0, ", ", 1)"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Exhaustion, continue_in_varargs, deepContinue("max(1, 2, 3, 4, 5, ", ")"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Exhaustion, continue_in_varargs12, deepContinue("max(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, ", ")"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Exhaustion, continue_in_mins, deepContinue("min(", ", 1, 2)"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Exhaustion, continue_in_avgs, deepContinue("avg(1, ", ")"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Exhaustion, continue_in_mands, deepContinue("mand(1, ", ")"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Exhaustion, continue_in_sums, deepContinue("sum(", ")"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Exhaustion, continue_in_ifs, deepContinue("if (y > 0) { ", " }"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Exhaustion, continue_in_blocks, deepContinue("~{", "}"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Exhaustion, break_in_calls, deepBreak("max(1, ", ")"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Exhaustion, break_in_sums, deepBreak("sum(", ")"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Exhaustion, widest_remainder, widestRemainder)->Unit(benchmark::kMillisecond);
