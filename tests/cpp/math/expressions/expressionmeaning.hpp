/* The meaning of the accepted expression forms, computed without exprtk:
   numbers with the tolerance their computation earns, vectors element by
   element over the shorter operand, and the functions of the table written
   from <cmath>. The generator composes these into each program's meaning
   as it writes the program's text. */

#ifndef selvarant_tests_expression_meaning_hpp
#define selvarant_tests_expression_meaning_hpp

#include <ql/errors.hpp>
#include <ql/types.hpp>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace selvarant_test {

    using QuantLib::Real;

    /* A number and how far a faithful evaluation may land from it: exprtk
       regroups sums and products and computes its functions its own way. An infinite
       tolerance is a value the meaning does not pin down. */
    struct Num {
        Real value = 0.0;
        Real tolerance = 0.0;
    };

    //! a number, or a vector's elements
    struct Val {
        bool vector = false;
        std::vector<Num> elements;
        //! what a number context reads: a vector's first element
        Num number() const { return elements.at(0); }
    };

    inline Val scalar(Real x, Real tolerance = 0.0) { return {false, {{x, tolerance}}}; }
    inline Val unknown() { return scalar(std::numeric_limits<Real>::quiet_NaN(), QL_MAX_REAL); }

    //! the program's own names and the bound ones, as a program runs
    struct Environment {
        std::map<std::string, Num> numbers;
        std::map<std::string, std::vector<Num>> vectors;
        //! a branch, a loop or an index was decided by a number within its tolerance of the edge
        bool uncertain = false;
    };

    //! what the bound names hold as each program starts
    inline Environment startingEnvironment() {
        Environment e;
        e.numbers = {{"x", {1.5}}, {"y", {0.5}}, {"z", {-3.0}}, {"t_idx", {2.0}},
                     {"nv", {std::numeric_limits<Real>::quiet_NaN()}}};
        e.vectors = {{"v", {{1.0}, {2.0}, {3.0}}}, {"w", {{10.0}, {20.0}}}};
        return e;
    }

    //! a loop's jumps, and an evaluation the engine must stop (an index outside its vector)
    struct BreakJump {};
    struct ContinueJump {};
    struct StoppedEvaluation {};

    namespace meaning {

        const Real rounding = 1e-12;    // relative, on every operation and function

        inline bool uncertainTolerance(Real t) { return t >= QL_MAX_REAL; }

        // how far a neighbouring evaluation lands from the value
        inline Real deviation(Real value, Real neighbour) {
            if (std::isnan(value) || std::isnan(neighbour))
                return std::isnan(value) && std::isnan(neighbour) ? 0.0 : QL_MAX_REAL;
            if (std::isinf(value) || std::isinf(neighbour))
                return value == neighbour ? 0.0 : QL_MAX_REAL;
            return std::abs(value - neighbour);
        }

        /* f at the arguments, with the tolerance found at the corners of the
           arguments' tolerances: continuous functions carry the tolerance on,
           a jump within it (a comparison, a rounding) gives the jump */
        inline Num apply(const std::function<Real(const std::vector<Real>&)>& f, const std::vector<Num>& args) {
            std::vector<Real> x(args.size());
            bool exact = true;
            for (std::size_t i = 0; i < args.size(); ++i) {
                x[i] = args[i].value;
                if (uncertainTolerance(args[i].tolerance))
                    return {f(x), QL_MAX_REAL};
                exact = exact && args[i].tolerance == 0.0;
            }
            const Real result = f(x);
            Real t = 0.0;
            if (!exact) {
                for (std::size_t corner = 0; corner < (std::size_t(1) << args.size()); ++corner) {
                    std::vector<Real> y(x);
                    for (std::size_t i = 0; i < args.size(); ++i)
                        y[i] += (corner >> i & 1 ? 1.0 : -1.0) * args[i].tolerance;
                    t = std::max(t, deviation(result, f(y)));
                }
            }
            // whole numbers from whole numbers are exact
            const auto whole = [](Real y) { return std::abs(y) < 9007199254740992.0 && y == std::trunc(y); };
            bool exactWhole = exact && whole(result);
            for (Real y : x)
                exactWhole = exactWhole && whole(y);
            if (std::isfinite(result) && !uncertainTolerance(t) && !exactWhole)
                t += rounding * std::abs(result);
            return {result, t};
        }

        // a periodic function of an argument known only to more than a fraction of its period
        inline Num withFormulaError(const std::string& name, const Num& argument, Num result) {
            static const std::set<std::string> periodic = {"sin", "cos", "tan", "cot", "sec", "csc", "sinc"};
            if (periodic.count(name) && argument.tolerance > 1e-3)
                result.tolerance = QL_MAX_REAL;
            return result;
        }

        inline Real truth(Real x) { return x != 0.0 ? 1.0 : 0.0; }    // NaN holds

        typedef std::function<Real(const std::vector<Real>&)> Function;

        inline Real roundHalfAway(Real x) { return std::round(x); }
        inline bool anyNaN(const std::vector<Real>& a) {
            return std::any_of(a.begin(), a.end(), [](Real x) { return std::isnan(x); });
        }
        /* x rounded half away from 0 to p decimals: x * 10^p exactly (a double
           times a power of 10 up to 10^16 fits in 128 bits' 113 of mantissa) */
        inline Real roundDecimals(Real x, Real places) {
            const int p = int(std::max(0.0, std::min(16.0, std::floor(places))));
            const Real scale = std::pow(10.0, p);
            if (!(std::abs(x * scale) < 0x1p60))
                return x;   // whole to an ulp finer than the places (or NaN)
            const __float128 exact = __float128(x) * __float128(scale), half = 0.5;
            const __float128 away = exact < 0 ? exact - half : exact + half;
            const long long whole = static_cast<long long>(away);   // toward 0: half away rounded
            return std::copysign(Real(whole) / scale, x);              // -0 of a small negative x, as round
        }
        //! the real n-th root of x, n the degree truncated: of a negative x where n is odd
        inline Real realRoot(Real x, Real degree) {
            if (!(degree >= 1.0))
                return std::nan("");
            const Real n = std::trunc(degree);
            if (x < 0.0)
                return std::fmod(n, 2.0) == 0.0 ? std::nan("") : -std::pow(-x, 1.0 / n);
            return std::pow(x, 1.0 / n);
        }
        /* exprtk converts through a 64-bit integer; outside its range the conversion
           is undefined, and the engine's check stops the evaluation before it */
        inline Real through64(Real x) {
            return std::abs(x) < 0x1p63 ? Real(static_cast<long long>(x)) : std::nan("");
        }

        //! the operators between two numbers
        inline const std::map<std::string, Function>& binaryOperators() {
            static const std::map<std::string, Function> table = {
                {"+", [](const std::vector<Real>& a) { return a[0] + a[1]; }},
                {"-", [](const std::vector<Real>& a) { return a[0] - a[1]; }},
                {"*", [](const std::vector<Real>& a) { return a[0] * a[1]; }},
                {"/", [](const std::vector<Real>& a) { return a[0] / a[1]; }},
                {"%", [](const std::vector<Real>& a) { return std::fmod(a[0], a[1]); }},
                {"^", [](const std::vector<Real>& a) { return std::pow(a[0], a[1]); }},
                {"<", [](const std::vector<Real>& a) { return Real(a[0] < a[1]); }},
                {"<=", [](const std::vector<Real>& a) { return Real(a[0] <= a[1]); }},
                {"==", [](const std::vector<Real>& a) { return Real(a[0] == a[1]); }},
                {"=", [](const std::vector<Real>& a) { return Real(a[0] == a[1]); }},
                {"!=", [](const std::vector<Real>& a) { return Real(a[0] != a[1]); }},
                {"<>", [](const std::vector<Real>& a) { return Real(a[0] != a[1]); }},
                {">=", [](const std::vector<Real>& a) { return Real(a[0] >= a[1]); }},
                {">", [](const std::vector<Real>& a) { return Real(a[0] > a[1]); }},
                {"and", [](const std::vector<Real>& a) { return truth(a[0]) * truth(a[1]); }},
                {"&", [](const std::vector<Real>& a) { return truth(a[0]) * truth(a[1]); }},
                {"nand", [](const std::vector<Real>& a) { return 1.0 - truth(a[0]) * truth(a[1]); }},
                {"or", [](const std::vector<Real>& a) { return std::max(truth(a[0]), truth(a[1])); }},
                {"|", [](const std::vector<Real>& a) { return std::max(truth(a[0]), truth(a[1])); }},
                {"nor", [](const std::vector<Real>& a) { return 1.0 - std::max(truth(a[0]), truth(a[1])); }},
                {"xor", [](const std::vector<Real>& a) { return Real(truth(a[0]) != truth(a[1])); }},
                {"xnor", [](const std::vector<Real>& a) { return Real(truth(a[0]) == truth(a[1])); }},
                {"2x", [](const std::vector<Real>& a) { return a[0] * a[1]; }}};
            return table;
        }

        // equal and not_equal: within a relative 1e-10 (an infinity of itself) or not; a NaN is equal to nothing
        inline Real equal(Real a, Real b) {
            return a == b || std::abs(a - b) <= std::max(1.0, std::max(std::abs(a), std::abs(b))) * 1e-10 ? 1.0
                                                                                                          : 0.0;
        }
        inline Real notEqual(Real a, Real b) { return 1.0 - equal(a, b); }

        //! the functions, by name; varargs take all their arguments
        inline const std::map<std::string, Function>& functions() {
            typedef const std::vector<Real>& A;
            static const Real pi = 3.14159265358979323846;
            static const std::map<std::string, Function> table = {
                {"-", [](A a) { return -a[0]; }},
                {"+", [](A a) { return a[0]; }},
                {"abs", [](A a) { return std::abs(a[0]); }},
                {"floor", [](A a) { return std::floor(a[0]); }},
                {"ceil", [](A a) { return std::ceil(a[0]); }},
                {"round", [](A a) { return roundHalfAway(a[0]); }},
                {"trunc", [](A a) { return through64(a[0]); }},
                {"frac", [](A a) { return a[0] - through64(a[0]); }},
                {"acos", [](A a) { return std::acos(a[0]); }},
                {"acosh", [](A a) { return std::acosh(a[0]); }},
                {"asin", [](A a) { return std::asin(a[0]); }},
                {"asinh", [](A a) { return std::asinh(a[0]); }},
                {"atan", [](A a) { return std::atan(a[0]); }},
                {"atanh", [](A a) { return std::atanh(a[0]); }},
                {"cos", [](A a) { return std::cos(a[0]); }},
                {"cosh", [](A a) { return std::cosh(a[0]); }},
                {"cot", [](A a) { return 1.0 / std::tan(a[0]); }},
                {"csc", [](A a) { return 1.0 / std::sin(a[0]); }},
                {"sec", [](A a) { return 1.0 / std::cos(a[0]); }},
                {"sin", [](A a) { return std::sin(a[0]); }},
                {"sinc", [](A a) { return a[0] == 0.0 ? 1.0 : std::isinf(a[0]) ? 0.0 : std::sin(a[0]) / a[0]; }},
                {"sinh", [](A a) { return std::sinh(a[0]); }},
                {"tan", [](A a) { return std::tan(a[0]); }},
                {"tanh", [](A a) { return std::tanh(a[0]); }},
                {"exp", [](A a) { return std::exp(a[0]); }},
                {"expm1", [](A a) { return std::expm1(a[0]); }},
                {"log", [](A a) { return std::log(a[0]); }},
                {"log10", [](A a) { return std::log10(a[0]); }},
                {"log2", [](A a) { return std::log2(a[0]); }},
                {"log1p", [](A a) { return std::log1p(a[0]); }},
                {"sqrt", [](A a) { return std::sqrt(a[0]); }},
                {"sgn", [](A a) { return std::isnan(a[0]) ? a[0] : a[0] > 0.0 ? 1.0 : a[0] < 0.0 ? -1.0 : 0.0; }},
                {"erf", [](A a) { return std::erf(a[0]); }},
                {"erfc", [](A a) { return std::erfc(a[0]); }},
                {"ncdf", [](A a) { return 0.5 * std::erfc(-a[0] / std::sqrt(2.0)); }},
                {"not", [](A a) { return 1.0 - truth(a[0]); }},
                {"rad2deg", [](A a) { return a[0] * 180.0 / pi; }},
                {"deg2rad", [](A a) { return a[0] * pi / 180.0; }},
                {"deg2grad", [](A a) { return a[0] * 10.0 / 9.0; }},
                {"grad2deg", [](A a) { return a[0] * 9.0 / 10.0; }},
                {"atan2", [](A a) { return std::atan2(a[0], a[1]); }},
                {"mod", [](A a) { return std::fmod(a[0], a[1]); }},
                {"logn", [](A a) { return std::log(a[0]) / std::log(a[1]); }},
                {"pow", [](A a) { return std::pow(a[0], a[1]); }},
                {"hypot", [](A a) { return std::hypot(a[0], a[1]); }},
                {"equal", [](A a) { return equal(a[0], a[1]); }},
                {"not_equal", [](A a) { return notEqual(a[0], a[1]); }},
                {"roundn", [](A a) { return roundDecimals(a[0], a[1]); }},
                {"root", [](A a) { return realRoot(a[0], a[1]); }},
                // a NaN is in no range, and clamps, extremes and their kin of a NaN are NaN
                {"clamp", [](A a) {
                     return anyNaN(a) ? std::nan("") : a[1] < a[0] ? a[0] : a[1] > a[2] ? a[2] : a[1];
                 }},
                {"iclamp", [](A a) {
                     if (anyNaN(a))
                         return std::nan("");
                     if (a[1] <= a[0] || a[1] >= a[2])
                         return a[1];
                     return 2.0 * a[1] <= a[2] + a[0] ? a[0] : a[2];
                 }},
                {"inrange", [](A a) { return a[0] <= a[1] && a[1] <= a[2] ? 1.0 : 0.0; }},
                {"min", [](A a) { return anyNaN(a) ? std::nan("") : *std::min_element(a.begin(), a.end()); }},
                {"max", [](A a) { return anyNaN(a) ? std::nan("") : *std::max_element(a.begin(), a.end()); }},
                {"sum", [](A a) {
                     Real r = 0.0;
                     for (Real x : a)
                         r += x;
                     return r;
                 }},
                {"avg", [](A a) {
                     Real r = 0.0;
                     for (Real x : a)
                         r += x;
                     return r / Real(a.size());
                 }},
                {"mul", [](A a) {
                     Real r = 1.0;
                     for (Real x : a)
                         r *= x;
                     return r;
                 }},
                {"mand", [](A a) {
                     for (Real x : a)
                         if (x == 0.0)
                             return 0.0;
                     return 1.0;
                 }},
                {"mor", [](A a) {
                     for (Real x : a)
                         if (x != 0.0)
                             return 1.0;
                     return 0.0;
                 }}};
            return table;
        }

        inline const Function& function(const std::string& name) {
            const auto& f = functions();
            const auto i = f.find(name);
            QL_REQUIRE(i != f.end(), "no meaning for the function " << name);
            return i->second;
        }

        inline const Function& binaryOperator(const std::string& name) {
            const auto& f = binaryOperators();
            const auto i = f.find(name);
            QL_REQUIRE(i != f.end(), "no meaning for the operator " << name);
            return i->second;
        }

        //! f element by element over its vector operands (the shorter one's size), else on numbers
        inline Val elementWise(const Function& f, const std::vector<Val>& args) {
            std::size_t n = 0;
            bool vector = false;
            for (const Val& a : args)
                if (a.vector) {
                    n = vector ? std::min(n, a.elements.size()) : a.elements.size();
                    vector = true;
                }
            if (!vector)
                n = 1;
            Val result{vector, {}};
            for (std::size_t i = 0; i < n; ++i) {
                std::vector<Num> x;
                for (const Val& a : args)
                    x.push_back(a.vector ? a.elements[i] : a.number());
                result.elements.push_back(meaning::apply(f, x));
            }
            return result;
        }

        /* a reduction over its numbers or one vector's elements: several
           arguments fold one by one (their tolerances stay additive), so the
           tolerance is found on the whole list only when it is short */
        inline Num reduce(const Function& f, const std::vector<Num>& x) {
            if (x.size() <= 6)
                return meaning::apply(f, x);
            std::vector<Real> values;
            Real t = 0.0, magnitude = 0.0;
            for (const Num& n : x) {
                values.push_back(n.value);
                t += n.tolerance;
                magnitude += std::abs(n.value);
            }
            const Real r = f(values);
            return {r, t * 1e3 + rounding * magnitude};
        }

        //! whether a number holds, as a condition; noting a condition within its tolerance of 0
        inline bool holds(const Num& x, Environment& e) {
            if (uncertainTolerance(x.tolerance) || (x.tolerance > 0.0 && std::abs(x.value) <= x.tolerance))
                e.uncertain = true;
            return x.value != 0.0;
        }

        //! an index read as exprtk reads it (through a 64-bit integer); outside the vector the engine stops
        inline std::size_t index(const Num& x, std::size_t size, Environment& e) {
            if (uncertainTolerance(x.tolerance)) {
                e.uncertain = true;
                return 0;
            }
            if (std::isnan(x.value) || std::abs(x.value) > 1e15)
                throw StoppedEvaluation();
            if (uncertainTolerance(x.tolerance) ||
                std::trunc(x.value - x.tolerance) != std::trunc(x.value + x.tolerance) ||
                (x.value > -1.0 && x.value < 0.0))
                e.uncertain = true;
            const Real i = std::trunc(x.value);
            if (i < 0.0 || i >= Real(size))
                throw StoppedEvaluation();
            return std::size_t(i);
        }

        //! how an engine's value compares with the meaning
        enum class Verdict { Agrees, Differs, Unknown };

        inline Verdict compare(Real engine, const Num& m) {
            if (uncertainTolerance(m.tolerance))
                return Verdict::Unknown;
            if (std::isnan(m.value) || std::isnan(engine))
                return std::isnan(m.value) && std::isnan(engine) ? Verdict::Agrees : Verdict::Differs;
            if (std::isinf(m.value) || std::isinf(engine))
                return m.value == engine || std::abs(m.value) <= m.tolerance ? Verdict::Agrees : Verdict::Differs;
            return std::abs(engine - m.value) <= m.tolerance + rounding * std::abs(m.value) + 1e-300
                       ? Verdict::Agrees
                       : Verdict::Differs;
        }

    }

}

#endif
