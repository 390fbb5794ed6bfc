/* Random programs built from the table of expression forms, each row put
   into every context the grammar offers, each with its meaning computed as
   it is written (expressionmeaning.hpp), and their run through the engine's
   entry points, exprtk alone and the meaning in child processes. Shared by
   the test (a few seconds, a fixed seed) and bench/expressions_soak. */

#ifndef selvarant_tests_expression_generator_hpp
#define selvarant_tests_expression_generator_hpp

#include "expressionmeaning.hpp"
#include <selvarant/math/expressions/expressionforms.hpp>
#include <selvarant/math/expressions/exprtkexpression.hpp>
#include <selvarant/math/expressions/expressionvalidator.hpp>
#include <ql/errors.hpp>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace selvarant_test {

    using QuantLib::ExpressionForm;
    using QuantLib::expressionForms;
    using QuantLib::expressionFormsSize;

    //! where a row is put
    enum class Context {
        Statement, SequenceEarlier, SequenceLast, Index, LoopHead, AssignedSource, DefinitionSource,
        Argument, Condition, SwitchCase, Branch, Bracket, Operand, BesideNull
    };

    /* Shapes the generator can leave out (the soak leaves out those of
       knownShapes, unless asked for "every"), so that a fault known in one
       does not hide the rest while it is mended. */
    enum class KnownShape {
        NullThroughComparison,      // null OP null and null OP x, folded by exprtk
        VectorConditionalAssigned,  // q := (c ? a : b), p := q := v
        ImpliedProduct,             // (x)(y), x(y), x[y], x{y}
        InsertedChecks,             // a check that keeps exprtk from dropping a statement or folding a value
        LoopCorners,                // constant-false loops, repeat ... until (1), break/continue cost
        /* a text exprtk's token checks refuse (`2true`, `1 + ++y`) left the
           validator's token checks failed for every later text of the thread */
        TokenChecksOutlastTheirText,
        /* exprtk's own faults, which the meaning finds (the engine gives the
           meaning of all but the fourth, which it refuses by name): */
        DefinitionFromShorterVector,    // var q[4] := v (v of 3): exprtk leaves the rest unwritten
        CompoundFromExpression,         // q += v * 2: exprtk reads its target as the source's operand
        SignAfterVectorDefinition,      // var q[2] := {4, 5}; -x: read as q - x
        VectorAssignmentAsOperand,      // (q := v) + w, -(q <=> p): exprtk writes the result into q
        /* asinh(x), acosh(x) beyond 1e3 in size, hypot(x, y) beyond 1e150: exprtk's
           formulas lose digits or overflow (asinh(-1e8) is -inf, asinh(-1e300) +inf,
           acosh(1e300) inf, hypot(1e300, 1) inf); the engine computes them with <cmath> */
        NaiveFormulas,
        /* 0 * x, x * 0, 0 / x, x / 0, x ^ 0, pow(x, 0) of a number x: exprtk folds
           them to 0, NaN or 1 with x unevaluated, whatever x is (NaN, infinite, 0)
           and whatever it writes */
        ProductWithZero,
        /* (a := 5) & 0, v[-1] | 1: exprtk folds them to the constant, the left side
           unevaluated (the engine evaluates it) */
        ShortCircuitDecidedByConstant,
        /* x == null, x != null, equal(x, null): exprtk tests its null for NaN, which
           always holds, x unevaluated (the engine tests x) */
        ComparisonWithNull,
        // 0.49999999999999994: exprtk's parser reads some numbers an ulp off (the engine as strtod does)
        MisreadNumber,
        /* x < null, null or null, not(null), hypot(null, inf), a += null: exprtk
           folds them to 0, null and NaN, x unevaluated (the engine takes null as
           NaN, and leaves a as a := a + null leaves it) */
        NullTakenAsNaN
    };
    const std::set<KnownShape> knownShapes = {};
    //! shapes exprtk alone computes otherwise than their meaning, which the engine gives
    const std::set<KnownShape> exprtkAloneFaults = {KnownShape::DefinitionFromShorterVector,
                                                    KnownShape::CompoundFromExpression,
                                                    KnownShape::SignAfterVectorDefinition,
                                                    KnownShape::NaiveFormulas,
                                                    KnownShape::ProductWithZero,
                                                    KnownShape::ShortCircuitDecidedByConstant,
                                                    KnownShape::ComparisonWithNull,
                                                    KnownShape::MisreadNumber,
                                                    KnownShape::NullTakenAsNaN};
    inline const char* shapeName(KnownShape s) {
        switch (s) {
          case KnownShape::DefinitionFromShorterVector: return "vector defined from a shorter vector";
          case KnownShape::CompoundFromExpression: return "compound vector assignment from an expression";
          case KnownShape::VectorAssignmentAsOperand: return "vector assignment or swap as an operand";
          case KnownShape::SignAfterVectorDefinition: return "signed statement after a vector definition";
          case KnownShape::ProductWithZero: return "product, quotient or power with a constant 0";
          case KnownShape::NaiveFormulas: return "asinh, acosh or hypot";
          case KnownShape::ShortCircuitDecidedByConstant: return "& or | decided by a constant right side";
          case KnownShape::ComparisonWithNull: return "comparison with null";
          case KnownShape::MisreadNumber: return "number exprtk's parser reads an ulp off";
          case KnownShape::NullTakenAsNaN: return "null beside an order or logic, or assigned by an operation";
          default: return "other";
        }
    }

    typedef std::function<Val(Environment&)> Meaning;

    //! a piece of a program: its text and what it means
    struct Piece {
        std::string text;
        Meaning meaning;
        bool vector = false;
        std::size_t size = 1;       // a vector's elements
        bool atomic = true;         // needs no brackets as an operand
        bool effect = false;        // writes a name or jumps: exprtk keeps it in a sequence
        bool constant = false;      // exprtk folds it as it compiles
        bool null = false;          // exprtk's null, which the operation around it folds
        bool maybeNull = false;     // perhaps exprtk's null (a constant-false loop or conditional)
        std::set<std::string> reads, writes;    // the names it reads and writes
        bool decided = false;       // a constant exprtk folds to without evaluating all of it: 0 or 1
        Real decision = 0.0;
        bool writesVector = false;  // a vector's assignment or swap, as a value
        bool shortened = false;     // such an assignment from a shorter vector
    };

    struct GeneratedProgram {
        std::string text;
        bool refusedRow = false;    // holds a form the table refuses
        Meaning meaning;
        std::set<KnownShape> shapes;    // the shapes of knownShapes it holds
        /* holds a shape left out: where exprtk folds it, the engine's checks
           may keep exprtk from folding, so the two need not agree */
        bool unmeasured = false;
        //! where its meaning is not pinned down, exprtk alone need not agree with the engine
        bool exprtkAloneMayDiffer() const {
            for (KnownShape s : shapes)
                if (exprtkAloneFaults.count(s))
                    return true;
            return unmeasured;
        }
    };

    namespace pieces {

        inline Piece number(const std::string& text, Real x, Real tolerance = 0.0) {
            Piece p;
            p.text = text;
            p.meaning = [x, tolerance](Environment&) { return scalar(x, tolerance); };
            p.constant = true;
            return p;
        }

        inline Piece name(const std::string& text) {
            Piece p;
            p.text = text;
            p.reads = {text};
            p.meaning = [text](Environment& e) { return Val{false, {e.numbers.at(text)}}; };
            return p;
        }

        inline Piece vectorName(const std::string& text, std::size_t size) {
            Piece p;
            p.text = text;
            p.reads = {text};
            p.vector = true;
            p.size = size;
            p.meaning = [text](Environment& e) { return Val{true, e.vectors.at(text)}; };
            return p;
        }

        inline Piece bracketed(const Piece& inner, char open, char close) {
            Piece p = inner;
            p.text = open + inner.text + close;
            p.atomic = true;
            return p;
        }

        //! brackets around an operand that needs them
        inline Piece operand(const Piece& p) { return p.atomic ? p : bracketed(p, '(', ')'); }

        inline std::vector<Num> resized(std::vector<Num> x, std::size_t n) {
            x.resize(n, Num{0.0, 0.0});
            return x;
        }

        /* a statement list's value: its last statement's, after the others
           run; whether one that does nothing stops the evaluation where its
           value would is not pinned down (exprtk drops it, the engine's checks
           may keep it) */
        inline Meaning statements(std::vector<Piece> list) {
            return [list](Environment& e) {
                for (std::size_t i = 0; i + 1 < list.size(); ++i) {
                    if (list[i].effect) {
                        list[i].meaning(e);
                        continue;
                    }
                    try {
                        list[i].meaning(e);
                    } catch (const StoppedEvaluation&) {
                        e.uncertain = true;
                    }
                }
                return list.back().meaning(e);
            };
        }

        /* a value exprtk may hold as null, or holds as null, read where the
           meaning does not follow exprtk's folding of it: not pinned down */
        inline Piece settled(Piece p) {
            if (!p.maybeNull && !p.null)
                return p;
            const Meaning m = p.meaning;
            p.meaning = [m](Environment& e) {
                e.uncertain = true;
                return m(e);
            };
            p.maybeNull = p.null = false;
            return p;
        }

        //! takes in what a part reads, writes and does
        inline void absorb(Piece& p, const Piece& part) {
            p.reads.insert(part.reads.begin(), part.reads.end());
            p.writes.insert(part.writes.begin(), part.writes.end());
            p.effect = p.effect || part.effect;
        }

        inline bool meets(const std::set<std::string>& a, const std::set<std::string>& b) {
            for (const std::string& x : a)
                if (b.count(x))
                    return true;
            return false;
        }

        /* whether two operands' order matters: one writes what the other reads
           or writes; the README leaves the order of operands unstated */
        inline bool ordered(const Piece& a, const Piece& b) {
            return meets(a.writes, b.reads) || meets(a.reads, b.writes) || meets(a.writes, b.writes);
        }

        //! a piece whose value is not pinned down
        inline Piece unpinned(Piece p) {
            const Meaning m = p.meaning;
            p.meaning = [m](Environment& e) {
                e.uncertain = true;
                return m(e);
            };
            return p;
        }


    }

    class ExpressionGenerator {
      public:
        explicit ExpressionGenerator(unsigned seed, std::set<KnownShape> left = knownShapes)
        : rng_(seed), left_(std::move(left)) {
            for (std::size_t i = 0; i < expressionFormsSize; ++i) {
                const ExpressionForm& f = expressionForms[i];
                (f.accepted() ? accepted_ : refused_).push_back(i);
                if (f.accepted() && f.kind == ExpressionForm::Assignment)
                    writes_.push_back(i);
                if (f.accepted() && f.kind == ExpressionForm::Definition && std::string(f.form).find('[') != std::string::npos)
                    definitions_.push_back(i);
            }
        }

        GeneratedProgram operator()() {
            fresh_ = 0;
            loops_ = 0;
            refusedRow_ = false;
            unmeasured_ = false;
            shapes_.clear();
            scopes_.assign(1, Scope());
            std::vector<Piece> list;
            if (chance(70))     // a name to write
                list.push_back(statement(0, Context::Statement, row("var a := x")));
            // vectors to write, where exprtk's own faults live
            for (int i = 0, n = chance(60) ? 1 + pick(2) : 0; i < n; ++i)
                list.push_back(statement(0, Context::Statement, any(definitions_)));
            for (int i = 0, n = 1 + pick(4); i < n; ++i)
                list.push_back(statement(0, Context::Statement));
            const auto own = vectorsInScope(true);
            if (chance(10)) {
                // a definition and a signed statement, the program's value
                list.push_back(statement(0, Context::Statement, any(definitions_)));
                list.push_back(withSign(pick(2) ? '-' : '+', number(1, Context::Operand)));
            } else if (!own.empty() && chance(50)) {
                // the program's value reads what its vectors hold
                const NamedVector q = any(own);
                use(row("sum(x, y)"), Context::Argument);
                list.push_back(combine(expressionForms[row("x + y")],
                                       reduction("sum", pieces::vectorName(q.first, q.second)),
                                       pieces::operand(number(1, Context::Operand))));
            } else {
                list.push_back(number(0, Context::SequenceLast));
            }
            return {join(list, "; "), refusedRow_, pieces::statements(list), shapes_, unmeasured_};
        }

        //! rows generated so far, by index in the table, and the contexts each was put in
        const std::map<std::size_t, std::set<Context>>& generated() const { return generated_; }

      private:
        struct Scope {
            std::vector<std::string> numbers;                            // writable locals
            std::vector<std::pair<std::string, std::size_t>> vectors;    // the text's own vectors and sizes
        };
        typedef std::pair<std::string, std::size_t> NamedVector;

        int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
        bool chance(int percent) { return pick(100) < percent; }
        bool leaves(KnownShape s) const { return left_.count(s) != 0; }
        void holds(KnownShape s) {
            if (knownShapes.count(s) || exprtkAloneFaults.count(s))
                shapes_.insert(s);
        }

        const ExpressionForm& use(std::size_t row, Context c) {
            generated_[row].insert(c);
            return expressionForms[row];
        }

        std::size_t row(const char* form) const {
            for (std::size_t i = 0; i < expressionFormsSize; ++i)
                if (std::string(expressionForms[i].form) == form)
                    return i;
            QL_FAIL("no row " << form);
        }

        std::string fresh(const char* prefix) { return prefix + std::to_string(fresh_++); }

        // statements joined, with a separator after a vector definition that keeps a sign its own
        std::string join(const std::vector<Piece>& list, const std::string& separator) {
            std::string text;
            for (std::size_t i = 0; i < list.size(); ++i) {
                std::string s = list[i].text;
                if (i > 0 && list[i - 1].text.compare(0, 4, "var ") == 0 &&
                    list[i - 1].text.find('[') != std::string::npos && (s[0] == '-' || s[0] == '+')) {
                    holds(KnownShape::SignAfterVectorDefinition);
                    if (leaves(KnownShape::SignAfterVectorDefinition))
                        s = "(" + s + ")";
                }
                text += (i ? separator : "") + s;
            }
            return text;
        }

        std::vector<std::string> numbersInScope() const {
            std::vector<std::string> names;
            for (const Scope& s : scopes_)
                names.insert(names.end(), s.numbers.begin(), s.numbers.end());
            return names;
        }
        std::vector<NamedVector> vectorsInScope(bool own) const {
            std::vector<NamedVector> names;
            if (!own)
                names = {{"v", 3}, {"w", 2}};
            for (const Scope& s : scopes_)
                names.insert(names.end(), s.vectors.begin(), s.vectors.end());
            return names;
        }
        template <class T>
        const T& any(const std::vector<T>& list) { return list[std::size_t(pick(int(list.size())))]; }

        Piece literal() {
            /* -0 for the sign a result keeps (abs(-0) is 0); the last two exprtk's
               parser reads an ulp off: the engine reads the nearest double, as strtod does */
            static const char* const numbers[] = {"0",     "1",    "2",     "0.5", "3.25", "7", "1e-3", "2.5e1",
                                                  "1e300", "(-0)", "0.49999999999999994", "9.4486535479022452e5"};
            const int k = pick(leaves(KnownShape::MisreadNumber) ? 10 : 12);
            if (k >= 10)
                holds(KnownShape::MisreadNumber);
            return pieces::number(numbers[k], k == 9 ? -0.0 : std::strtod(numbers[k], nullptr));
        }

        // exprtk's null, written as null or as what exprtk folds to it
        Piece null(Context c) {
            use(row("null"), c);
            static const char* const around[] = {"min(%)", "max(%)", "sum(%)", "avg(%)", "mul(%)", "(-%)",
                                                 "~(1, %)", "~{x; %}", "(1 ? % : 2)", "(0 ? 2 : %)",
                                                 "if (1) { % } else { 2 }", "~{if (k > 2) %; else 2;}"};
            static const char* const alone[] = {"if (0) { 2 }", "~{}", "~{while (false) { x }}",
                                                "~{for (var i := 0; false; i += 1) { x }}"};
            std::string text = "null";
            for (int i = 0, n = chance(40) ? 1 + pick(2) : 0; i < n; ++i) {
                const std::string form = around[pick(12)];
                text = form.substr(0, form.find('%')) + text + form.substr(form.find('%') + 1);
            }
            if (chance(5))
                text = alone[pick(4)];
            /* a function of two arguments one of which is null is null, the other
               unevaluated: a control structure exprtk may make its null too, or null
               (roundn's and root's second argument is converted: null there is refused) */
            if (chance(20)) {
                static const char* const functions[] = {"atan2", "logn", "roundn", "root"};
                const int f = pick(4);
                const std::string other = f < 2 && chance(20) ? null(c).text : controlStructure();
                text = std::string(functions[f]) + "(" +
                       (f < 2 && chance(50) ? other + ", " + text : text + ", " + other) + ")";
            }
            Piece p = pieces::number(text, std::numeric_limits<Real>::quiet_NaN());
            p.atomic = text == "null";
            p.constant = false;
            p.null = true;
            return p;
        }

        /* an if statement, a switch, [*] or a loop, of a name or a number and with
           no effect outside it: exprtk may make each its null */
        std::string controlStructure() {
            static const char* const over[] = {"x", "y", "k", "nv", "2", "t_idx"};
            const std::string x = over[pick(6)], i = fresh("i");
            switch (pick(7)) {
              case 0: return "(if (" + x + " < 1) { 27 } else { 3 })";
              case 1: return "(if (" + x + " > 1) { 27 })";
              case 2: return "switch { case " + x + " > 1 : 27; default : 3; }";
              case 3: return "[*] { case " + x + " > 1 : 27; }";
              case 4: return "~{var " + i + " := 0; while (" + i + " < " + x + ") { " + i + " += 1 }}";
              case 5: return "(for (var " + i + " := 0; " + i + " < " + x + "; " + i + " += 1) { 27 })";
              default: return "~{var " + i + " := 0; repeat " + i + " += 1 until (" + i + " >= " + x + ")}";
            }
        }

        // a control structure as a number, its value not pinned down
        Piece maybeNull() {
            Piece p = pieces::number(controlStructure(), std::numeric_limits<Real>::quiet_NaN());
            p.constant = false;
            p.maybeNull = true;
            return p;
        }

        // a leaf: a number, a name, a size; null where the operation around it folds it
        Piece leaf(Context c, bool nullable = false) {
            const std::vector<std::string> locals = numbersInScope();
            if (nullable && !leaves(KnownShape::NullThroughComparison) && chance(5))
                return null(c);
            switch (pick(8)) {
              case 0: use(row("1.5"), c); return literal();
              case 1: {
                  const char* const truth = pick(2) ? "true" : "false";
                  use(row(truth), c);
                  return pieces::number(truth, std::string(truth) == "true" ? 1.0 : 0.0);
              }
              case 2: use(row("k"), c); return pieces::number("k", 3.0);
              case 3: {
                  use(row("v[]"), c);
                  const NamedVector v = any(vectorsInScope(false));
                  return pieces::number(v.first + "[]", Real(v.second));
              }
              case 4:
                if (!locals.empty() && chance(70))
                    return pieces::name(any(locals));
                [[fallthrough]];
              default: {
                  use(row("x"), c);
                  // and nv, a NaN fixing, for the functions of a NaN
                  static const char* const names[] = {"x", "y", "z", "t_idx", "nv"};
                  return pieces::name(names[pick(5)]);
              }
            }
        }

        Piece vectorName(bool own, Context c) {
            const auto vs = vectorsInScope(own);
            if (vs.empty())
                return Piece();
            use(row("v"), c);
            const NamedVector v = any(vs);
            return pieces::vectorName(v.first, v.second);
        }

        //! an element's place: its text, and the index it reads as the program runs
        struct Place {
            std::string text, vector;
            std::function<std::size_t(Environment&)> index;
            bool effect = false;
            std::set<std::string> reads, writes;
        };

        // an index: sometimes kept inside its vector, sometimes not
        Place place(int depth, bool own, Context c) {
            const auto vs = vectorsInScope(own);
            if (vs.empty())
                return Place();
            const NamedVector v = any(vs);
            const std::size_t n = v.second;
            use(row("v[x]"), c);
            const int shape = pick(4);
            Place p;
            p.vector = v.first;
            if (!leaves(KnownShape::NullThroughComparison) && chance(20)) {
                static const char* const comparisons[] = {" < ", " >= ", " == ", " != "};
                const int which = pick(4);
                const bool withNull = pick(2) != 0;
                const std::size_t m = n + std::size_t(pick(4));
                if (which >= 2 && !withNull)
                    holds(KnownShape::ComparisonWithNull);
                p.text = v.first + "[(" + pieces::operand(null(Context::Index)).text + comparisons[which] +
                         (withNull ? pieces::operand(null(Context::Index)).text : "x") + ") % " + std::to_string(m) +
                         "]";
                /* null, however spelled, is NaN to an order: null < null and null < x
                   are 0 (exprtk folds the first to null, and null % m to m); null == null
                   is 1, null != null 0; null == x tests x (1.5) for NaN */
                if (which < 2 && withNull)
                    holds(KnownShape::NullTakenAsNaN);
                const Real folded = which < 2 ? 0.0 : (which == 2) == withNull ? 1.0 : 0.0;
                p.index = [n, m, folded](Environment& e) {
                    return meaning::index({std::fmod(folded, Real(m))}, n, e);
                };
                return p;
            }
            if (shape == 0) {
                const std::size_t i = std::size_t(pick(int(n)));
                p.text = v.first + "[" + std::to_string(i) + "]";
                p.index = [i](Environment&) { return i; };
                return p;
            }
            const Piece e = pieces::settled(number(depth + 1, Context::Index));
            p.effect = e.effect;
            p.reads = e.reads;
            p.writes = e.writes;
            const Meaning m = e.meaning;
            if (shape == 1) {
                p.text = v.first + "[abs(" + e.text + ") % " + std::to_string(n) + "]";
                p.index = [m, n](Environment& env) {
                    const Num a = meaning::apply(meaning::function("abs"), {m(env).number()});
                    return meaning::index(meaning::apply(meaning::binaryOperator("%"), {a, {Real(n)}}), n, env);
                };
            } else if (shape == 2) {
                p.text = v.first + "[clamp(0, " + e.text + ", " + std::to_string(n - 1) + ")]";
                p.index = [m, n](Environment& env) {
                    return meaning::index(
                        meaning::apply(meaning::function("clamp"), {{0.0}, m(env).number(), {Real(n - 1)}}), n, env);
                };
            } else {
                p.text = v.first + "[" + e.text + "]";
                p.index = [m, n](Environment& env) { return meaning::index(m(env).number(), n, env); };
            }
            return p;
        }

        Piece element(int depth, bool own, Context c) {
            const Place where = place(depth, own, c);
            if (where.text.empty())
                return Piece();
            Piece p;
            p.text = where.text;
            p.effect = where.effect;
            p.reads = where.reads;
            p.reads.insert(where.vector);
            p.writes = where.writes;
            const std::string name = where.vector;
            const auto index = where.index;
            p.meaning = [name, index](Environment& e) {
                const std::size_t i = index(e);
                return Val{false, {e.vectors.at(name).at(i)}};
            };
            return p;
        }

        Piece refusedSnippet(Context c) {
            std::size_t r;
            do
                r = refused_[std::size_t(pick(int(refused_.size())))];
            while (loops_ > 0 && (std::string(expressionForms[r].example) == "break" ||
                                  std::string(expressionForms[r].example) == "continue"));
            refusedRow_ = true;
            Piece p;
            p.text = "~{" + std::string(use(r, c).example) + "}";
            p.meaning = [](Environment&) { return unknown(); };
            p.effect = true;
            return p;
        }

        Piece operand(int depth, Context c, bool vector, bool nullable = false) {
            return vector ? vectorValue(depth + 1, c) : number(depth + 1, c, nullable);
        }

        Piece number(int depth, Context c, bool nullable = false) {
            if (depth > 3 || chance(20))
                return leaf(c, nullable);
            if (pick(400) == 0)
                return refusedSnippet(c);
            const std::size_t r = accepted_[std::size_t(pick(int(accepted_.size())))];
            const ExpressionForm& f = expressionForms[r];
            const std::string form = f.form;
            switch (f.kind) {
              case ExpressionForm::Operator: {
                  if (form == "2x") {
                      use(r, c);
                      // exprtk's parser, not its lexer, multiplies a bracket or a name before a bracket
                      if (!leaves(KnownShape::ImpliedProduct) && chance(30)) {
                          const Piece a = number(depth + 1, Context::Bracket), b = number(depth + 1, Context::Bracket);
                          return implied("(" + a.text + ")" + (pick(2) ? "(" + b.text + ")" : "[" + b.text + "]"),
                                         a, b);
                      }
                      switch (pick(3)) {
                        case 0: {
                            Piece name = leaf(Context::Operand);
                            if (name.text[0] >= '0' && name.text[0] <= '9')    // 2 before a number is another number
                                name = pieces::name("x");
                            if (leaves(KnownShape::TokenChecksOutlastTheirText) &&
                                (name.text == "true" || name.text == "false"))
                                name = pieces::name(name.text == "true" ? "x" : "y");
                            return implied("2" + name.text, pieces::number("2", 2.0), name);
                        }
                        case 1: {
                            const Piece b = number(depth + 1, Context::Bracket);
                            return implied("3(" + b.text + ")", pieces::number("3", 3.0), b);
                        }
                        default: {
                            const Piece a = number(depth + 1, Context::Bracket);
                            return implied("(" + a.text + ")x", a, pieces::name("x"));
                        }
                      }
                  }
                  use(r, c);
                  if (f.arity == 1)
                      return withSign(form[0], number(depth + 1, Context::Operand));
                  return binary(f, depth, false);
              }
              case ExpressionForm::Function:
                use(r, c);
                return call(f, depth, false);
              case ExpressionForm::Control:
                return control(r, depth, c, false);
              case ExpressionForm::Vector: {
                  if (!vectorsInScope(true).empty() && chance(50))
                      return reductionOfVector(depth);    // of the text's own vectors, written or combined
                  if (form == "v[x]")
                      return element(depth, false, c);
                  if (form == "v[]")
                      return leaf(c);
                  use(row("sum(x, y)"), Context::Argument);
                  return reduction("sum", vectorValue(depth + 1, Context::Argument));
              }
              case ExpressionForm::Assignment: {
                  const auto locals = numbersInScope();
                  if (locals.empty() || !f.infix())
                      return leaf(c);
                  use(r, c);
                  if (form == "a <=> b")
                      return pieces::bracketed(swapNumbers(any(locals), any(locals), " <=> "), '(', ')');
                  return pieces::bracketed(assignNumber(any(locals), f.name,
                                                        number(depth + 1, Context::AssignedSource, form != "a := x")),
                                           '(', ')');
              }
              case ExpressionForm::Definition:
                if (form == "var a[n] := {x, y}" || form == "var a[n] := [x]") {
                    // its first element; the name is left unread after it, whether it ran or not
                    Piece p = pieces::bracketed(defineVector(r, depth, c), '(', ')');
                    scopes_.back().vectors.pop_back();
                    return p;
                }
                return leaf(c);
              default:
                if (form == "null" && nullable && !leaves(KnownShape::NullThroughComparison))
                    return null(c);
                return leaf(c);
            }
        }

        // a product exprtk inserts
        Piece implied(const std::string& text, const Piece& a, const Piece& b) {
            Piece p = combine(expressionForms[row("2x")], pieces::operand(a), pieces::operand(b));
            p.text = text;
            p.atomic = false;
            return p;
        }

        Piece reduction(const std::string& name, const Piece& a) {
            // exprtk gives it the shorter vector's size
            if (a.shortened)
                refuses("sum(a += w)", Context::Argument);
            Piece p = a;
            p.shortened = false;
            p.text = name + "(" + a.text + ")";
            p.vector = false;
            p.writesVector = false;
            p.size = 1;
            p.atomic = true;
            p.null = p.maybeNull = false;
            const Meaning m = a.meaning;
            const meaning::Function f = meaning::function(name);
            p.meaning = [m, f](Environment& e) { return Val{false, {meaning::reduce(f, m(e).elements)}}; };
            return p;
        }

        // a sign before an operand; `++x` is a sequence exprtk's token checks refuse
        Piece withSign(char sign, const Piece& operand) {
            Piece inner = pieces::operand(operand);
            if (leaves(KnownShape::TokenChecksOutlastTheirText) && (inner.text[0] == '+' || inner.text[0] == '-'))
                inner = pieces::bracketed(inner, '(', ')');
            Piece p = inner;    // exprtk keeps null through a sign
            p.text = sign + inner.text;
            p.decided = false;
            // exprtk writes a negation into the vector assigned; a plus is the assignment itself
            if (inner.writesVector && sign == '-')
                refuses("(b := v) + x", Context::Operand);
            p.writesVector = inner.writesVector && sign == '+';
            p.atomic = false;
            const Meaning m = inner.meaning;
            const meaning::Function f = meaning::function(std::string(1, sign));
            p.meaning = [m, f](Environment& e) { return meaning::elementWise(f, {m(e)}); };
            return p;
        }

        /* an operation between two operands, with exprtk's folding of null: null
           OP null is null (null == null 1, null != null 0), arithmetic with null
           is its other operand, x == null tests x for NaN (x != null for a
           number); an order or logic of null and x, or of two nulls, is of NaN
           and x or of two NaNs, as & and | are, which skip their right side
           where the left decides */
        Piece combine(const ExpressionForm& f, const Piece& a, const Piece& b) {
            const std::string op = *f.name ? f.name : "2x";
            // exprtk computes these into the vector's store, or miscomputes them
            if (a.writesVector || b.writesVector)
                refuses("(b := v) + x", Context::Operand);
            if ((a.vector || b.vector) && op == "%")
                refuses("v % x", Context::Operand);
            if ((a.vector || b.vector) && (op == "&" || op == "|"))
                refuses("v & x", Context::Operand);
            Piece p;
            p.text = a.text + " " + op + " " + b.text;
            p.atomic = false;
            p.vector = a.vector || b.vector;
            p.size = a.vector && b.vector ? std::min(a.size, b.size) : a.vector ? a.size : b.size;
            pieces::absorb(p, a);
            pieces::absorb(p, b);
            p.constant = a.constant && b.constant;
            const Meaning ma = a.meaning, mb = b.meaning;
            const meaning::Function fn = meaning::binaryOperator(op);
            const bool equality = op == "==" || op == "=", inequality = op == "!=" || op == "<>";
            const bool arithmetic = op == "+" || op == "-" || op == "*" || op == "/" || op == "%" || op == "^" ||
                                    op == "2x";
            const bool shortCircuit = op == "&" || op == "|";
            if (pieces::ordered(a, b)) {
                p.meaning = [ma, mb, fn](Environment& e) {
                    e.uncertain = true;
                    const Val x = ma(e);
                    return meaning::elementWise(fn, {x, mb(e)});
                };
                return p;
            }
            if (!p.vector && !shortCircuit && (a.maybeNull || b.maybeNull)) {
                p.meaning = [](Environment& e) {
                    e.uncertain = true;
                    return unknown();
                };
                return p;
            }
            if (!p.vector && !shortCircuit && a.null && b.null && (arithmetic || equality || inequality)) {
                if (equality || inequality) {
                    p.constant = true;
                    p.meaning = [equality](Environment&) { return scalar(equality ? 1.0 : 0.0); };
                } else {
                    p.null = true, p.meaning = a.meaning;
                }
                return p;
            }
            if (!p.vector && !shortCircuit && (a.null || b.null)) {
                const Meaning other = a.null ? mb : ma;
                const bool otherEffect = a.null ? b.effect : a.effect;
                if (arithmetic) {
                    p.meaning = other;
                    p.effect = otherEffect;
                    p.constant = a.null ? b.constant : a.constant;
                } else if (equality || inequality) {
                    holds(KnownShape::ComparisonWithNull);
                    p.effect = otherEffect;
                    p.constant = a.null ? b.constant : a.constant;
                    p.meaning = nanTest(other, equality);
                } else {
                    // an order or logic of a NaN, its other operand evaluated
                    holds(KnownShape::NullTakenAsNaN);
                    p.constant = false;
                    p.meaning = [ma, mb, fn](Environment& e) {
                        const Val x = ma(e);
                        return meaning::elementWise(fn, {x, mb(e)});
                    };
                }
                return p;
            }
            if (!p.vector && shortCircuit) {
                const bool conjunction = op == "&";
                const bool decided = b.constant && (folded(b) != 0.0) != conjunction;
                // exprtk folds a left side that decides as a constant (a right one the engine keeps)
                p.constant = (decided && a.constant) || (a.constant && (folded(a) != 0.0) != conjunction);
                p.decided = p.constant;
                p.decision = conjunction ? 0.0 : 1.0;
                p.meaning = [ma, mb, conjunction](Environment& e) {
                    const bool left = meaning::holds(ma(e).number(), e);
                    if (left != conjunction)
                        return scalar(left ? 1.0 : 0.0);
                    return scalar(meaning::holds(mb(e).number(), e) ? 1.0 : 0.0);
                };
                if (decided && !a.constant)
                    holds(KnownShape::ShortCircuitDecidedByConstant);
                return p;
            }
            p.meaning = [ma, mb, fn](Environment& e) {
                const Val x = ma(e);
                return meaning::elementWise(fn, {x, mb(e)});
            };
            // exprtk alone folds these to a constant, the other operand unevaluated
            if (!p.vector && !p.constant && (op == "*" || op == "/" || op == "2x") &&
                ((a.constant && folded(a) == 0.0) || (b.constant && folded(b) == 0.0)))
                holds(KnownShape::ProductWithZero);
            if (!p.vector && !p.constant && op == "^" && b.constant && folded(b) == 0.0)
                holds(KnownShape::ProductWithZero);
            return p;
        }

        // a form the table refuses: the engine must refuse the program
        void refuses(const char* form, Context c) {
            use(row(form), c);
            refusedRow_ = true;
        }

        // a piece of a known shape, not compared with its meaning where the shape is left out
        Piece unmeasured(Piece p, KnownShape s) {
            holds(s);
            if (leaves(s)) {
                unmeasured_ = true;
                const Meaning m = p.meaning;
                p.meaning = [m](Environment& e) {
                    e.uncertain = true;
                    return m(e);
                };
            }
            return p;
        }

        // x == null, or x != null: whether x is NaN, x evaluated
        static Meaning nanTest(const Meaning& x, bool equality) {
            const meaning::Function f = [equality](const std::vector<Real>& a) {
                return Real(std::isnan(a[0]) == equality);
            };
            return [x, f](Environment& e) { return Val{false, {meaning::apply(f, {x(e).number()})}}; };
        }

        /* a constant exprtk folds from a function of constants, from a switch
           or [*] of constants, or from a conditional statement of a constant
           condition: the spellings of a constant other than a number */
        Piece foldedConstant() {
            static const char* const numbers[] = {"0", "1", "-1", "0.5", "2", "1e-4"};
            if (chance(20)) {
                static const char* const forms[] = {"if (x) { s } else { s }", "if (x) y; else z;", "if (x) { s }"};
                const int form = pick(3);
                use(row(forms[form]), Context::Operand);
                // without an else, a false condition folds to null
                static const char* const conditions[] = {"1", "0", "k > 2", "k < 2"};
                const int condition = form == 2 ? 2 * pick(2) : pick(4);
                const std::string c = conditions[condition], y = numbers[pick(6)], n = numbers[pick(6)];
                const std::string text = form == 0 ? "if (" + c + ") { " + y + " } else { " + n + " }"
                                         : form == 1 ? "if (" + c + ") " + y + "; else " + n + ";"
                                                     : "if (" + c + ") { " + y + " }";
                return pieces::number("(" + text + ")", std::stod(condition % 2 == 0 ? y : n));
            }
            if (chance(25)) {
                // a switch gives the first case that holds, or its default; [*] the last, or 0
                const bool first = pick(2) != 0;
                use(row(first ? "switch { case x : y; default : z; }" : "[*] { case x : s; }"), Context::Operand);
                std::string text = first ? "switch {" : "[*] {";
                Real value = 0.0;
                bool taken = false;
                for (int i = 0; i < 2; ++i) {
                    const std::string condition = numbers[pick(2)], consequent = numbers[pick(6)];
                    text += " case " + condition + " : " + consequent + ";";
                    if (condition != "0" && !(first && taken))
                        value = std::stod(consequent);
                    taken = taken || condition != "0";
                }
                if (first) {
                    const std::string otherwise = numbers[pick(6)];
                    text += " default : " + otherwise + ";";
                    if (!taken)
                        value = std::stod(otherwise);
                }
                return pieces::number(text + " }", value);
            }
            std::size_t r;
            do
                r = accepted_[std::size_t(pick(int(accepted_.size())))];
            while (expressionForms[r].kind != ExpressionForm::Function || !*expressionForms[r].name);
            const ExpressionForm& f = use(r, Context::Operand);
            const std::string name = f.name;
            const int n = f.arity > 0 ? f.arity : 1 + pick(3);
            std::string text = name + "(";
            std::vector<Num> x;
            for (int i = 0; i < n; ++i) {
                const std::string a = numbers[pick(6)];
                text += (i ? ", " : "") + a;
                x.push_back({std::stod(a), 0.0});
            }
            Piece p = pieces::number(text + ")", 0.0);
            const meaning::Function fn = meaning::function(name);
            p.meaning = [fn, name, x](Environment&) {
                const Num r = meaning::reduce(fn, x);
                return Val{false, {x.size() == 1 ? meaning::withFormulaError(name, x[0], r) : r}};
            };
            return p;
        }

        /* a constant exprtk folds beside an operand of *, /, ^, &, | (one that
           writes, or a control structure, perhaps): exprtk folds the operation
           where the constant decides it */
        Piece besideFoldedConstant(const ExpressionForm& f, int depth) {
            static const char* const controls[] = {"switch { case x : y; default : z; }", "[*] { case x : s; }",
                                                   "while (x) { s }", "for (var i := x; y; i += z) { s }",
                                                   "repeat s until (x)", "if (x) { s } else { s }"};
            const Piece k = foldedConstant();
            const Piece x = chance(50) ? control(row(controls[pick(6)]), depth + 1, Context::Operand, false)
                                       : number(depth + 1, Context::Operand);
            const Piece p = chance(50) ? combine(f, pieces::operand(k), pieces::operand(x))
                                       : combine(f, pieces::operand(x), pieces::operand(k));
            return pieces::bracketed(p, '(', ')');
        }

        Piece binary(const ExpressionForm& f, int depth, bool vector) {
            static const std::set<std::string> folding = {"*", "/", "^", "&", "|"};
            if (!vector && folding.count(f.name) && chance(15))
                return besideFoldedConstant(f, depth);
            const bool left = vector && chance(60), right = vector && (!left || chance(40));
            const bool besideNull = !vector && chance(10);
            // two nulls beside an order or logic are two NaNs
            static const std::set<std::string> orderOrLogic = {"<", "<=", ">", ">=", "and", "nand",
                                                               "or", "nor", "xor", "xnor"};
            const bool twoNulls = !vector && orderOrLogic.count(f.name);
            const Piece a = operand(depth, besideNull ? Context::BesideNull : Context::Operand, left,
                                    !vector && (!besideNull || twoNulls));
            Piece b;
            if (besideNull)
                b = leaves(KnownShape::NullThroughComparison) ? pieces::number("(null + 0)", 0.0)
                                                              : null(Context::BesideNull);
            else
                b = operand(depth, Context::Operand, right, !vector && (!a.null || twoNulls));
            Piece p = combine(f, pieces::operand(a), pieces::operand(b));
            return chance(50) ? pieces::bracketed(p, '(', ')') : p;
        }

        /* a function exprtk converts an argument of to an integer stops the
           evaluation beyond that integer, and at NaN */
        static bool converts(const std::string& name, const std::vector<Num>& x) {
            const auto beyond = [](Real y, Real low, Real high) { return !(y > low && y < high); };
            if (name == "trunc" || name == "frac")
                return beyond(x[0].value, -9.2e18, 9.2e18);
            if (name == "roundn")
                return beyond(x[1].value, -2.1e9, 2.1e9);
            if (name == "root")
                return !(x[1].value < 0.0) && beyond(x[1].value, -1.0, 1.8e19);
            return false;
        }

        Piece call(const ExpressionForm& f, int depth, bool vector) {
            const std::string name = f.name;
            if (f.arity == -1 && f.type == ExpressionForm::Reduction && (vector || chance(30)))
                return reduction(name, vectorValue(depth + 1, Context::Argument));
            if (f.arity == 1 && vector) {
                Piece a = vectorValue(depth + 1, Context::Argument);
                if (a.writesVector)
                    refuses("(b := v) + x", Context::Argument);
                Piece p = a;
                p.writesVector = false;
                p.text = name + "(" + a.text + ")";
                p.atomic = true;
                const Meaning m = a.meaning;
                const meaning::Function fn = meaning::function(name);
                p.meaning = [m, fn, name](Environment& e) {
                    const Val x = m(e);
                    Val r = meaning::elementWise(fn, {x});
                    for (std::size_t i = 0; i < r.elements.size(); ++i)
                        r.elements[i] = meaning::withFormulaError(name, x.elements[i], r.elements[i]);
                    return r;
                };
                return p;
            }
            std::string text = name + "(";
            const int n = f.arity > 0 ? f.arity : 1 + pick(3);
            std::vector<Meaning> args;
            std::vector<Piece> arguments;
            bool order = false;
            Piece p;
            p.constant = true;
            // equal(x, null), not_equal(null, x): exprtk's tests of its null
            const bool nanTested = name == "equal" || name == "not_equal";
            /* not, hypot, mand and mor of null, and a function of three arguments or a
               reduction of several: of a NaN, every argument evaluated (exprtk folds the
               first two to null) */
            const bool folds = name == "not" || name == "hypot";
            const bool several = f.arity == 3 || (f.type == ExpressionForm::Reduction && n >= 2);
            const bool takesNaN = folds || name == "mand" || name == "mor" || several;
            const bool nulls = (nanTested || takesNaN) && !leaves(KnownShape::NullThroughComparison);
            /* a function of two arguments one of which is null is null, the other
               unevaluated, whatever it is (a control structure too); mod and pow
               are % and ^, which give the other */
            if (f.arity == 2 && !nanTested && !folds && !guarded(name, 0) && !guarded(name, 1) &&
                !leaves(KnownShape::NullThroughComparison) && chance(10)) {
                const Piece other = pieces::settled(chance(50) ? maybeNull() : number(depth + 1, Context::Argument));
                if (!other.effect && other.writes.empty()) {
                    const Piece nothing = null(Context::Argument);
                    const bool first = chance(50);
                    const std::string text = name + "(" + (first ? nothing.text : other.text) + ", " +
                                             (first ? other.text : nothing.text) + ")";
                    Piece p = name == "mod" || name == "pow" ? other : nothing;
                    p.text = text;
                    p.atomic = true;
                    return p;
                }
            }
            const int nullAt = nanTested && nulls && chance(30) ? pick(n) : -1;
            // a control structure exprtk may make its null, as any argument: the value is not pinned down
            const int placed = n >= 2 && !nanTested && chance(2) ? pick(n) : -1;
            bool nullArgument = false, nanArgument = false;
            for (int i = 0; i < n; ++i) {
                const bool isNull = i == nullAt || (takesNaN && nulls && chance(several ? 10 : 30));
                Piece argument = isNull ? null(Context::Argument)
                                 : i == placed ? maybeNull() : number(depth + 1, Context::Argument);
                nanArgument = nanArgument || (isNull && folds);
                // exprtk's null from a loop or a conditional statement: the engine tests or takes it as NaN
                if (!isNull && argument.null) {
                    holds(nanTested ? KnownShape::ComparisonWithNull : KnownShape::NullTakenAsNaN);
                    nullArgument = true;
                }
                if (!isNull)
                    argument = pieces::settled(argument);
                // a check around an argument exprtk would fold keeps exprtk from folding it
                if (leaves(KnownShape::InsertedChecks) && guarded(f.name, std::size_t(i)))
                    argument = combine(expressionForms[row("x + y")], pieces::operand(argument), pieces::name("y"));
                text += (i ? ", " : "") + argument.text;
                args.push_back(argument.meaning);
                for (const Piece& before : arguments)
                    order = order || pieces::ordered(before, argument);
                arguments.push_back(argument);
                pieces::absorb(p, argument);
                p.constant = p.constant && argument.constant;
                p.maybeNull = p.maybeNull || argument.maybeNull;
            }
            p.text = text + ")";
            if (nullArgument) {
                // exprtk folds the call, its other arguments unevaluated, as the meaning does not
                p.meaning = [](Environment& e) {
                    e.uncertain = true;
                    return unknown();
                };
                return p;
            }
            if (nanArgument)
                holds(KnownShape::NullTakenAsNaN);      // not(null): logic of a NaN, hypot(null, inf) inf
            if (nullAt >= 0 && nanTested) {
                holds(KnownShape::ComparisonWithNull);
                p.constant = arguments[std::size_t(1 - nullAt)].constant;
                p.meaning = nanTest(args[std::size_t(1 - nullAt)], name == "equal");
                return p;
            }
            const meaning::Function fn = meaning::function(name);
            const Real naive = name == "asinh" || name == "acosh" ? 1e3 : name == "hypot" ? 1e150 : 0.0;
            if (naive > 0.0)
                holds(KnownShape::NaiveFormulas);
            const Real digitsLost = leaves(KnownShape::NaiveFormulas) ? naive : 0.0;
            const bool stopsAtDecision = name == "mand" || name == "mor";
            p.meaning = [args, fn, name, digitsLost, stopsAtDecision](Environment& e) {
                std::vector<Num> x;
                for (const Meaning& m : args) {
                    try {
                        x.push_back(m(e).number());
                    } catch (const StoppedEvaluation&) {
                        // whether mand and mor evaluate past the argument that decides is not stated
                        if (!stopsAtDecision || x.empty())
                            throw;
                        e.uncertain = true;
                        x.push_back({0.0, 0.0});
                    }
                    if (digitsLost > 0.0 && !(std::abs(x.back().value) <= digitsLost))
                        e.uncertain = true;
                    if (meaning::uncertainTolerance(x.back().tolerance)) {
                        e.uncertain = true;
                        return unknown();
                    }
                }
                if (converts(name, x))
                    throw StoppedEvaluation();
                const Num r = meaning::reduce(fn, x);
                return Val{false, {x.size() == 1 ? meaning::withFormulaError(name, x[0], r) : r}};
            };
            if (name == "pow" && !arguments[0].constant && arguments[1].constant && folded(arguments[1]) == 0.0)
                holds(KnownShape::ProductWithZero);
            // whether mand and mor stop at the argument that decides is not stated
            for (std::size_t i = 1; i < arguments.size(); ++i)
                order = order || ((name == "mand" || name == "mor") && arguments[i].effect);
            return order ? pieces::unpinned(p) : p;
        }

        // an argument exprtk converts to an integer, which the engine checks
        static bool guarded(const std::string& function, std::size_t argument) {
            for (std::size_t k = 0; k < QuantLib::wholeArgumentsSize; ++k)
                if (function == QuantLib::wholeArguments[k].function && argument == QuantLib::wholeArguments[k].argument)
                    return true;
            return false;
        }

        Piece condition(int depth) { return pieces::settled(number(depth + 1, Context::Condition)); }

        Piece branch(int depth, bool vector) {
            return vector ? vectorValue(depth + 1, Context::Branch) : number(depth + 1, Context::Branch);
        }

        // the value of a constant as exprtk folds it
        static Real folded(const Piece& p) {
            if (p.decided)
                return p.decision;
            Environment e = startingEnvironment();
            try {
                return p.meaning(e).number().value;
            } catch (...) {
                return std::numeric_limits<Real>::quiet_NaN();    // refused as it compiles, or not a plain constant
            }
        }

        /* a conditional: the branch the condition picks; of two vectors, the
           shorter one's size, unless a constant condition folds to its branch */
        Piece conditional(const std::string& text, const Piece& c, const Piece& y, const Piece& n) {
            Piece p;
            p.shortened = y.shortened || n.shortened;
            p.text = text;
            p.vector = y.vector;
            p.size = std::min(y.size, n.size);
            if (c.constant) {
                p.size = folded(c) != 0.0 ? y.size : n.size;
                p.shortened = folded(c) != 0.0 ? y.shortened : n.shortened;
                p.constant = folded(c) != 0.0 ? y.constant : n.constant;
                p.null = folded(c) != 0.0 ? y.null : n.null;
            }
            pieces::absorb(p, c);
            pieces::absorb(p, y);
            pieces::absorb(p, n);
            p.maybeNull = y.maybeNull || n.maybeNull;
            const Meaning mc = c.meaning, my = y.meaning, mn = n.meaning;
            const bool vector = p.vector;
            const std::size_t size = p.size;
            p.meaning = [mc, my, mn, vector, size](Environment& e) {
                Val r = meaning::holds(mc(e).number(), e) ? my(e) : mn(e);
                if (vector)
                    r.elements.resize(size);
                return r;
            };
            return p;
        }

        Piece control(std::size_t r, int depth, Context c, bool vector) {
            const std::string form = expressionForms[r].form;
            if (form == "x ? y : z" || form == "if (x, y, z)") {
                use(r, c);
                const Piece k = condition(depth), y = branch(depth, vector), n = branch(depth, vector);
                const std::string text = form == "x ? y : z"
                                             ? "(" + pieces::operand(k).text + " ? " + pieces::operand(y).text +
                                                   " : " + pieces::operand(n).text + ")"
                                             : "if (" + k.text + ", " + y.text + ", " + n.text + ")";
                return conditional(text, k, y, n);
            }
            if (form == "switch { case x : y; default : z; }" && !vector) {
                use(r, c);
                const Piece c1 = condition(depth), y1 = number(depth + 1, Context::SwitchCase),
                            c2 = condition(depth), y2 = number(depth + 1, Context::SwitchCase),
                            z = number(depth + 1, Context::SwitchCase);
                Piece p;
                p.text = "switch { case " + c1.text + " : " + y1.text + "; case " + c2.text + " : " + y2.text +
                         "; default : " + z.text + "; }";
                for (const Piece& part : {c1, y1, c2, y2, z})
                    pieces::absorb(p, part);
                p.maybeNull = y1.maybeNull || y2.maybeNull || z.maybeNull;
                const std::vector<Meaning> m = {c1.meaning, y1.meaning, c2.meaning, y2.meaning, z.meaning};
                p.meaning = [m](Environment& e) {
                    if (meaning::holds(m[0](e).number(), e))
                        return m[1](e);
                    if (meaning::holds(m[2](e).number(), e))
                        return m[3](e);
                    return m[4](e);
                };
                return p;
            }
            if (form == "~{s; s}" || form == "~(s, s)") {
                use(r, c);
                return sequence(depth, form == "~(s, s)", vector);
            }
            if (form == "(x)") {
                use(r, c);
                static const char* const open = "([{", *const close = ")]}";
                const int b = pick(3);
                return pieces::bracketed(vector ? vectorValue(depth + 1, Context::Bracket)
                                                : number(depth + 1, Context::Bracket),
                                         open[b], close[b]);
            }
            if (vector)
                return vectorValue(depth + 1, c);
            // the statement forms stand as the last statement of a sequence
            Piece p = statement(depth + 1, Context::SequenceLast, r);
            p.text = "~{" + p.text + "}";
            p.atomic = true;
            return p;
        }

        Piece sequence(int depth, bool round, bool vector) {
            if (vector && !round && !leaves(KnownShape::InsertedChecks) && chance(30)) {
                // a statement that does nothing before a vector: the vector
                const Piece e = element(depth, false, Context::SequenceEarlier);
                Piece p = vectorName(false, Context::SequenceLast);
                p.text = "~{" + e.text + "; " + p.text + "}";
                p.meaning = pieces::statements({e, p});
                return p;
            }
            scopes_.emplace_back();
            std::vector<Piece> list;
            bool leading = !vector && !round && chance(15);
            if (leading) {  // a statement that does something before a vector: its first element
                list.push_back(statement(depth + 1, Context::SequenceEarlier, row("var a := x")));
                leading = list.back().effect;
            }
            for (int i = 0, n = pick(3); i < n; ++i) {
                const bool refused = refusedRow_;
                Piece s = round || vector ? number(depth + 1, Context::SequenceEarlier)
                                          : statement(depth + 1, Context::SequenceEarlier);
                // before a vector, a statement that does something would make the sequence a number
                if (vector && s.effect) {
                    s = leaf(Context::SequenceEarlier);
                    refusedRow_ = refused;
                }
                list.push_back(s);
            }
            if (leading) {
                Piece last = vectorName(false, Context::SequenceLast);
                const Meaning m = last.meaning;
                last.vector = false;
                last.size = 1;
                last.meaning = [m](Environment& e) { return Val{false, {m(e).number()}}; };
                list.push_back(last);
            } else {
                list.push_back(vector ? vectorValue(depth + 1, Context::SequenceLast)
                                      : number(depth + 1, Context::SequenceLast));
            }
            scopes_.pop_back();
            Piece p = list.back();
            p.text = (round ? "~(" : "~{") + join(list, round ? ", " : "; ") + (round ? ")" : "}");
            p.atomic = true;
            for (const Piece& s : list)
                pieces::absorb(p, s);
            keptAlone(p, list);
            p.meaning = pieces::statements(list);
            return p;
        }

        /* exprtk drops the statements that do nothing: a constant or its null
           after them is one */
        static void keptAlone(Piece& p, const std::vector<Piece>& list) {
            bool alone = true;
            for (std::size_t i = 0; i + 1 < list.size(); ++i)
                alone = alone && !list[i].effect;
            p.constant = alone && list.back().constant;
            p.null = alone && list.back().null;
        }

        // a vector: a name, element by element arithmetic, a conditional of vectors, a sequence, an assignment
        Piece vectorValue(int depth, Context c) {
            if (depth > 3 || chance(30))
                return vectorName(false, c);
            const auto own = vectorsInScope(true);
            if (!own.empty() && chance(25)) {
                // an assignment or a swap as an operand gives the vector it writes
                Piece p = pieces::bracketed(vectorWrite(depth, c, any(own)), '(', ')');
                p.writesVector = true;
                return p;
            }
            const std::size_t r = accepted_[std::size_t(pick(int(accepted_.size())))];
            const ExpressionForm& f = expressionForms[r];
            switch (f.kind) {
              case ExpressionForm::Operator:
                if (f.arity == 2 && f.infix()) {
                    use(r, c);
                    return pieces::bracketed(binary(f, depth, true), '(', ')');
                }
                if (f.arity == 1) {
                    use(r, c);
                    return withSign(f.form[0], vectorValue(depth + 1, Context::Operand));
                }
                break;
              case ExpressionForm::Function:
                if (f.arity == 1 && f.type == ExpressionForm::ElementWise) {
                    use(r, c);
                    return call(f, depth, true);
                }
                break;
              case ExpressionForm::Control:
                if (f.type == ExpressionForm::Branches || f.type == ExpressionForm::LastStatement) {
                    const std::string form = f.form;
                    if (form == "x ? y : z" || form == "if (x, y, z)" || form == "~{s; s}" ||
                        form == "~(s, s)" || form == "(x)")
                        return control(r, depth, c, true);
                }
                break;
              default:
                break;
            }
            return vectorName(false, c);
        }

        // the operator an assignment applies: the source alone, or the target and the source
        static meaning::Function assigning(const std::string& op) {
            if (op == ":=")
                return [](const std::vector<Real>& a) { return a[1]; };
            return meaning::binaryOperator(op.substr(0, 1));
        }

        /* an assignment to a vector of the text's own, or a swap of two: the
           target takes the source's elements (the shorter one's count), or a
           number in every element; its value is the target */
        Piece assignVector(const NamedVector& target, const std::string& op, const Piece& from) {
            const Piece source = pieces::settled(from);
            // exprtk leaves the vector unwritten; it computes the remainders of a vector expression wrongly
            if (source.writesVector)
                refuses("var a[n] := b := v", Context::AssignedSource);
            if (op == "%=" && source.vector && !bareName(source.text))
                refuses("v % x", Context::AssignedSource);
            Piece p;
            p.text = target.first + " " + op + " " + source.text;
            p.atomic = false;
            p.vector = true;
            p.size = target.second;
            pieces::absorb(p, source);
            p.effect = true;
            p.shortened = source.vector && source.size < target.second;
            const std::string name = target.first;
            p.reads.insert(name);
            p.writes.insert(name);
            const Meaning m = source.meaning;
            const meaning::Function f = assigning(op);
            p.meaning = [name, m, f](Environment& e) {
                const Val s = m(e);
                std::vector<Num>& t = e.vectors.at(name);
                const std::size_t n = s.vector ? std::min(t.size(), s.elements.size()) : t.size();
                for (std::size_t i = 0; i < n; ++i)
                    t[i] = meaning::apply(f, {t[i], s.vector ? s.elements[i] : s.number()});
                return Val{true, t};
            };
            // a compound assignment whose source writes its target reads the target before or after
            return op != ":=" && source.writes.count(name) ? pieces::unpinned(p) : p;
        }

        // swap(a, b) of two vectors is refused (exprtk refuses it): seldom written
        Piece vectorSwap(Context c, const NamedVector& a, const NamedVector& b, bool infix) {
            infix = infix || chance(90);
            if (infix)
                use(row("a <=> b"), c);
            else
                refuses("swap(v, w)", c);
            return swapVectors(a, b, infix);
        }

        Piece swapVectors(const NamedVector& a, const NamedVector& b, bool infix) {
            Piece p;
            p.text = infix ? a.first + " <=> " + b.first : "swap(" + a.first + ", " + b.first + ")";
            p.atomic = !infix;
            p.vector = true;
            p.size = a.second;
            p.effect = true;
            const std::string x = a.first, y = b.first;
            p.reads = p.writes = {x, y};
            p.meaning = [x, y](Environment& e) {
                std::vector<Num>&s = e.vectors.at(x), &t = e.vectors.at(y);
                for (std::size_t i = 0; i < std::min(s.size(), t.size()); ++i)
                    std::swap(s[i], t[i]);
                return Val{true, s};
            };
            return p;
        }

        Piece assignNumber(const std::string& target, const std::string& op, const Piece& from) {
            if (from.null && op != ":=")
                return unchangedByNull(target, op, from);
            const Piece source = pieces::settled(from);
            Piece p;
            p.text = target + " " + op + " " + source.text;
            p.atomic = false;
            pieces::absorb(p, source);
            p.effect = true;
            p.reads.insert(target);
            p.writes.insert(target);
            const Meaning m = source.meaning;
            const meaning::Function f = assigning(op);
            p.meaning = [target, m, f](Environment& e) {
                const Num s = m(e).number();
                Num& t = e.numbers.at(target);
                t = meaning::apply(f, {t, s});
                return Val{false, {t}};
            };
            return op != ":=" && source.writes.count(target) ? pieces::unpinned(p) : p;
        }

        // a op= null is a := a op null, which leaves a as it is
        Piece unchangedByNull(const std::string& target, const std::string& op, const Piece& source) {
            holds(KnownShape::NullTakenAsNaN);
            Piece p = pieces::name(target);
            p.text = target + " " + op + " " + source.text;
            p.atomic = false;
            p.writes.insert(target);
            return p;
        }

        Piece swapNumbers(const std::string& a, const std::string& b, const std::string& how) {
            Piece p;
            p.text = how == "swap" ? "swap(" + a + ", " + b + ")" : a + how + b;
            p.atomic = how == "swap";
            p.effect = true;
            p.reads = p.writes = {a, b};
            p.meaning = [a, b](Environment& e) {
                std::swap(e.numbers.at(a), e.numbers.at(b));
                return Val{false, {e.numbers.at(b)}};
            };
            return p;
        }

        Piece assignElement(const Place& where, const std::string& op, const Piece& from) {
            // the engine leaves the element as element op null leaves it, exprtk alone writes NaN
            if (from.null && op != ":=")
                holds(KnownShape::NullTakenAsNaN);
            const Piece source = pieces::settled(from);
            Piece p;
            p.text = where.text + " " + op + " " + source.text;
            p.atomic = false;
            pieces::absorb(p, source);
            p.effect = true;
            const std::string name = where.vector;
            Piece indexPart;
            indexPart.reads = where.reads;
            indexPart.writes = where.writes;
            indexPart.reads.insert(name);
            const bool order = pieces::ordered(indexPart, source);
            pieces::absorb(p, indexPart);
            p.writes.insert(name);
            const auto index = where.index;
            const Meaning m = source.meaning;
            const meaning::Function f = assigning(op);
            p.meaning = [name, index, m, f](Environment& e) {
                const std::size_t i = index(e);
                const Num s = m(e).number();
                Num& t = e.vectors.at(name).at(i);
                t = meaning::apply(f, {t, s});
                return Val{false, {t}};
            };
            return order ? pieces::unpinned(p) : p;
        }

        static bool bareName(const std::string& text) {
            for (char ch : text)
                if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '_')
                    return false;
            return true;
        }

        // a write to a whole vector of the text's own: an assignment or a swap
        Piece vectorWrite(int depth, Context c, const NamedVector& target) {
            if (chance(20))
                return vectorSwap(c, target, any(vectorsInScope(true)), chance(50));
            const std::size_t r = writes_[std::size_t(pick(int(writes_.size())))];
            const ExpressionForm& f = expressionForms[r];
            if (!f.infix() || std::string(f.form) == "a <=> b")
                return vectorSwap(c, target, any(vectorsInScope(true)), std::string(f.form) == "a <=> b");
            use(r, c);
            const std::string op = f.name;
            if (leaves(KnownShape::VectorConditionalAssigned))
                return assignVector(target, op, vectorName(false, Context::AssignedSource));
            if (op == ":=" && chance(30)) {
                const Piece k = condition(depth), y = vectorName(false, Context::Branch),
                            n = vectorName(false, Context::Branch);
                return assignVector(target, op,
                                    conditional("(" + pieces::operand(k).text + " ? " + y.text + " : " + n.text + ")",
                                                k, y, n));
            }
            const bool refused = refusedRow_;
            Piece source = chance(50) ? vectorValue(depth + 1, Context::AssignedSource)
                                      : number(depth + 1, Context::AssignedSource);
            if (op != ":=" && source.vector && !bareName(source.text)) {
                holds(KnownShape::CompoundFromExpression);
                if (leaves(KnownShape::CompoundFromExpression)) {
                    source = vectorName(false, Context::AssignedSource);
                    refusedRow_ = refused;
                }
            }
            return assignVector(target, op, source);
        }

        // a block's value: its last statement's
        Piece block(const std::vector<Piece>& list, const std::string& separator, const std::string& after) {
            Piece p;
            p.text = join(list, separator) + after;
            for (const Piece& s : list)
                pieces::absorb(p, s);
            p.meaning = pieces::statements(list);
            p.maybeNull = list.back().maybeNull;
            keptAlone(p, list);
            return p;
        }

        Piece loopBody(int depth, const std::vector<Piece>& before = {}) {
            ++loops_;
            scopes_.emplace_back();
            std::vector<Piece> list = before;
            for (int i = 0, n = 1 + pick(3); i < n; ++i)
                list.push_back(statement(depth + 1, Context::Statement));
            scopes_.pop_back();
            --loops_;
            return block(list, "; ", "; ");
        }

        // statements in a scope of their own
        Piece loopFree(int depth) {
            scopes_.emplace_back();
            std::vector<Piece> list;
            for (int i = 0, n = 1 + pick(2); i < n; ++i)
                list.push_back(statement(depth + 1, Context::Statement));
            scopes_.pop_back();
            return block(list, "; ", "; ");
        }

        // what a statement that writes a vector gives as a number is not pinned down: its writes are
        static Piece opaqueValue(Piece p) {
            const Meaning m = p.meaning;
            p.meaning = [m](Environment& e) {
                m(e);
                return unknown();
            };
            p.vector = false;
            p.size = 1;
            return p;
        }

        enum class LoopKind { While, For, Repeat };

        /* a loop's value: its body's last value, 0 before the body runs and
           NaN where a break ends it; a continue ends the iteration, a for
           loop's step then runs */
        static Meaning loopMeaning(LoopKind kind, Meaning start, Meaning test, Meaning body, Meaning step) {
            return [kind, start, test, body, step](Environment& e) {
                if (start)
                    start(e);
                Num result{0.0, 0.0};
                const auto iteration = [&]() {
                    try {
                        result = body(e).number();
                    } catch (const BreakJump&) {
                        return false;
                    } catch (const ContinueJump&) {
                    }
                    return true;
                };
                const Num nan{std::numeric_limits<Real>::quiet_NaN(), 0.0};
                if (kind == LoopKind::Repeat) {
                    do
                        if (!iteration())
                            return Val{false, {nan}};
                    while (!meaning::holds(test(e).number(), e));
                    return Val{false, {result}};
                }
                while (meaning::holds(test(e).number(), e)) {
                    if (!iteration())
                        return Val{false, {nan}};
                    if (step)
                        step(e);
                }
                return Val{false, {result}};
            };
        }

        Piece loop(const std::string& form, std::size_t r, int depth, Context c) {
            use(r, c);
            const std::size_t K = std::size_t(1 + pick(3));
            if (!leaves(KnownShape::LoopCorners) && chance(15)) {
                Piece p;
                p.effect = true;
                if (form == "repeat s until (x)") {
                    const Piece body = loopBody(depth);
                    p.text = "repeat " + body.text + "until (1)";
                    p.meaning = loopMeaning(LoopKind::Repeat, Meaning(), [](Environment&) { return scalar(1.0); },
                                            body.meaning, Meaning());
                    pieces::absorb(p, body);
                    // exprtk folds it to its body where that is a constant, which does nothing
                    p.constant = body.constant;
                    p.effect = !body.constant;
                    return p;
                }
                // a constant-false loop never runs; without a break exprtk makes it null
                const Piece body = loopBody(depth);
                p.text = form == "while (x) { s }"
                             ? "while (false) { " + body.text + "}"
                             : "for (var " + fresh("i") + " := 0; 1 > 2; x + 1) { " + body.text + "}";
                const bool jumps = body.text.find("break") != std::string::npos ||
                                   body.text.find("continue") != std::string::npos;
                p.meaning = [jumps](Environment&) {
                    return jumps ? unknown() : scalar(std::numeric_limits<Real>::quiet_NaN());
                };
                p.null = !jumps;
                p.maybeNull = jumps;
                p.effect = jumps;   // exprtk drops its null
                pieces::absorb(p, body);
                return p;
            }
            const std::string i = fresh("i");
            // the loop's head holds a row too; the counter bounds it
            const Piece term = chance(50) ? Piece() : pieces::settled(number(depth + 1, Context::LoopHead));
            const Piece counter = pieces::name(i);
            const Piece one = pieces::number("1", 1.0), zero = pieces::number("0", 0.0);
            const Piece step = assignNumber(i, "+=", one);
            Meaning start = [i](Environment& e) {
                e.numbers[i] = Num{0.0, 0.0};
                return scalar(0.0);
            };
            Piece p;
            p.effect = true;
            p.writes = {i};
            if (!term.text.empty())
                pieces::absorb(p, term);
            if (form == "repeat s until (x)") {
                Piece test = pieces::bracketed(
                    combine(expressionForms[row("x >= y")], counter, pieces::number(std::to_string(K), Real(K))), '(',
                    ')');
                if (!term.text.empty())
                    test = combine(expressionForms[row("x or y")], test,
                                   pieces::bracketed(combine(expressionForms[row("x and y")], pieces::operand(term), zero),
                                                     '(', ')'));
                const Piece body = loopBody(depth, {step});
                pieces::absorb(p, body);
                p.text = "var " + i + " := 0; repeat " + body.text + "until (" + test.text + ")";
                p.meaning = loopMeaning(LoopKind::Repeat, start, test.meaning, body.meaning, Meaning());
                return p;
            }
            Piece test = pieces::bracketed(
                combine(expressionForms[row("x < y")], counter, pieces::number(std::to_string(K), Real(K))), '(', ')');
            if (!term.text.empty())
                test = combine(expressionForms[row("x and y")], test,
                               pieces::bracketed(combine(expressionForms[row("x or y")], pieces::operand(term), one),
                                                 '(', ')'));
            if (form == "while (x) { s }") {
                const Piece body = loopBody(depth, {step});
                pieces::absorb(p, body);
                p.text = "var " + i + " := 0; while (" + test.text + ") { " + body.text + "}";
                p.meaning = loopMeaning(LoopKind::While, start, test.meaning, body.meaning, Meaning());
                return p;
            }
            const Piece body = loopBody(depth);
            pieces::absorb(p, body);
            p.text = "for (var " + i + " := 0; " + test.text + "; " + step.text + ") { " + body.text + "}";
            p.meaning = loopMeaning(LoopKind::For, start, test.meaning, body.meaning, step.meaning);
            return p;
        }

        // a statement: an expression, a definition, an assignment, a loop, a jump
        Piece statement(int depth, Context c, std::size_t r = expressionFormsSize) {
            if (depth > 3)
                return number(depth, c);
            const auto own = vectorsInScope(true);
            if (r == expressionFormsSize && !own.empty() && chance(25))
                return opaqueValue(vectorWrite(depth, c, any(own)));
            // statements write names more often than other forms are picked
            if (r == expressionFormsSize && chance(15))
                r = writes_[std::size_t(pick(int(writes_.size())))];
            if (r == expressionFormsSize)
                r = accepted_[std::size_t(pick(int(accepted_.size())))];
            const ExpressionForm& f = expressionForms[r];
            const std::string form = f.form;
            if (form == "var a := x" || form == "var a") {
                use(r, c);
                const std::string name = fresh("g");
                const Piece source = form == "var a" ? pieces::number("", 0.0)
                                                     : pieces::settled(number(depth + 1, Context::DefinitionSource));
                Piece p;
                p.text = form == "var a" ? "var " + name : "var " + name + " := " + source.text;
                pieces::absorb(p, source);
                p.effect = true;
                p.writes.insert(name);
                const Meaning m = source.meaning;
                p.meaning = [name, m](Environment& e) {
                    const Num x = m(e).number();
                    e.numbers[name] = x;
                    return Val{false, {x}};
                };
                scopes_.back().numbers.push_back(name);
                return p;
            }
            if (f.kind == ExpressionForm::Definition)
                return defineVector(r, depth, c);
            if (f.kind == ExpressionForm::Assignment && f.infix() && form != "a <=> b") {
                if (!own.empty() && chance(40)) {
                    if (chance(50)) {
                        use(r, c);
                        return assignElement(place(depth, true, c), f.name,
                                             number(depth + 1, Context::AssignedSource));
                    }
                    return opaqueValue(vectorWrite(depth, c, any(own)));
                }
            }
            if (f.kind == ExpressionForm::Assignment && f.infix() && form != "a <=> b" &&
                !numbersInScope().empty()) {
                use(r, c);
                return assignNumber(any(numbersInScope()), f.name,
                                    number(depth + 1, Context::AssignedSource, form != "a := x"));
            }
            if (form == "swap(a, b)" || form == "a <=> b") {
                const auto locals = numbersInScope();
                if (!own.empty() && chance(50))
                    return opaqueValue(vectorSwap(c, any(own), any(own), form == "a <=> b"));
                if (!locals.empty()) {
                    use(r, c);
                    return swapNumbers(any(locals), any(locals), form == "a <=> b" ? " <=> " : "swap");
                }
            }
            if (form == "while (x) { s }" || form == "for (var i := x; y; i += z) { s }" ||
                form == "repeat s until (x)")
                return loop(form, r, depth, c);
            if ((form == "break" || form == "continue") && loops_ > 0) {
                use(r, c);
                const bool isBreak = form == "break";
                Piece p;
                p.effect = true;
                const Meaning jump = [isBreak](Environment&) -> Val {
                    if (isBreak)
                        throw BreakJump();
                    throw ContinueJump();
                };
                if (!leaves(KnownShape::LoopCorners) && chance(50)) {
                    p.text = form;
                    p.meaning = jump;
                    return p;
                }
                const Piece k = condition(depth);
                p.text = "if (" + k.text + ") " + form;
                // exprtk makes a conditional of constant-false condition null
                p.maybeNull = k.constant && folded(k) == 0.0;
                const Meaning mk = k.meaning;
                p.meaning = [mk, jump](Environment& e) {
                    if (meaning::holds(mk(e).number(), e))
                        return jump(e);
                    return scalar(std::numeric_limits<Real>::quiet_NaN());
                };
                return p;
            }
            if (form == "if (x) y; else z;" || form == "if (x) y; else if (z) y; else z;") {
                use(r, c);
                // a branch that starts with if (x, y, z) would read as else if
                const auto branch = [&]() {
                    const Piece b = number(depth + 1, Context::Branch);
                    return b.text.compare(0, 2, "if") == 0 ? pieces::bracketed(b, '(', ')') : b;
                };
                const Piece k = condition(depth), y = branch();
                if (form == "if (x) y; else z;") {
                    const Piece n = branch();
                    return conditional("if (" + k.text + ") " + y.text + "; else " + n.text + ";", k, y, n);
                }
                const Piece k2 = condition(depth), y2 = branch(), n = branch();
                const Piece inner = conditional("", k2, y2, n);
                return conditional("if (" + k.text + ") " + y.text + "; else if (" + k2.text + ") " + y2.text +
                                       "; else " + n.text + ";",
                                   k, y, inner);
            }
            if (form == "if (x) { s } else { s }" || form == "if (x) { s }") {
                use(r, c);
                const Piece k = condition(depth), then = loopFree(depth);
                if (form == "if (x) { s } else { s }") {
                    const Piece otherwise = loopFree(depth);
                    return conditional("if (" + k.text + ") { " + then.text + "} else { " + otherwise.text + "}", k,
                                       then, otherwise);
                }
                Piece p;
                p.text = "if (" + k.text + ") { " + then.text + "}";
                pieces::absorb(p, k);
                pieces::absorb(p, then);
                p.maybeNull = then.maybeNull;
                // exprtk folds a constant condition to the branch, or to its null
                p.constant = k.constant && folded(k) != 0.0 && then.constant;
                p.null = k.constant && (folded(k) == 0.0 || then.null);
                const Meaning mk = k.meaning, mt = then.meaning;
                p.meaning = [mk, mt](Environment& e) {
                    if (meaning::holds(mk(e).number(), e))
                        return mt(e);
                    return scalar(std::numeric_limits<Real>::quiet_NaN());
                };
                return p;
            }
            if (form == "[*] { case x : s; }") {
                use(r, c);
                const Piece c1 = condition(depth), y1 = number(depth + 1, Context::SwitchCase),
                            c2 = condition(depth), y2 = number(depth + 1, Context::SwitchCase);
                Piece p;
                p.text = "[*] { case " + c1.text + " : " + y1.text + "; case " + c2.text + " : " + y2.text + "; }";
                for (const Piece& part : {c1, y1, c2, y2})
                    pieces::absorb(p, part);
                const std::vector<Meaning> m = {c1.meaning, y1.meaning, c2.meaning, y2.meaning};
                p.meaning = [m](Environment& e) {
                    Val result = scalar(0.0);
                    if (meaning::holds(m[0](e).number(), e))
                        result = m[1](e);
                    if (meaning::holds(m[2](e).number(), e))
                        result = m[3](e);
                    return result;
                };
                return p;
            }
            if (f.kind == ExpressionForm::Control && c != Context::SequenceLast && !chance(80))
                return control(r, depth, c, false);
            return number(depth, c);
        }

        Piece reductionOfVector(int depth) {
            static const char* const reductions[] = {"sum(x, y)", "min(x, y)", "max(x, y)", "avg(x, y)", "mul(x, y)"};
            const ExpressionForm& g = use(row(reductions[pick(5)]), Context::Argument);
            return reduction(g.name, vectorValue(depth + 1, Context::Argument));
        }

        /* a vector of the text's own: zeros, then a list's numbers, one number
           in every element, or a vector's elements (the shorter one's count);
           its value is its first element, or a copy where it is defined from
           an expression */
        Piece defineVector(std::size_t r, int depth, Context c) {
            const ExpressionForm& f = use(r, c);
            const std::string form = f.form;
            const std::string name = fresh("q");
            // exprtk evaluates a fill's x once for each element, charged so: now and then a long fill
            const bool fills = form == "var a[n] := [x]";
            const std::size_t n =
                fills && chance(20) ? 100 : std::size_t((form == "var a[n] := {x, y}" ? 2 : 1) + pick(3));
            std::string size = std::to_string(n);
            if (n == 3 && chance(50))
                size = "v[]";
            else if (n == 3)
                size = "k";
            Piece p;
            p.text = "var " + name + "[" + size + "]";
            p.effect = true;
            std::vector<Meaning> list;
            Meaning fill, from;
            if (form == "var a[n] := {x, y}") {
                const Piece a = pieces::settled(number(depth + 1, Context::DefinitionSource)),
                            b = pieces::settled(number(depth + 1, Context::DefinitionSource));
                p.text += " := {" + a.text + ", " + b.text + "}";
                list = {a.meaning, b.meaning};
                if (n > 2)
                    holds(KnownShape::DefinitionFromShorterVector);
                pieces::absorb(p, a);
                pieces::absorb(p, b);
            } else if (fills) {
                // x a number, or the reduction of a vector expression, repeated for each element
                const Piece a = pieces::settled(chance(30) ? reductionOfVector(depth + 1)
                                                           : number(depth + 1, Context::DefinitionSource));
                p.text += " := [" + a.text + "]";
                fill = a.meaning;
                pieces::absorb(p, a);
                // exprtk evaluates x once for each element: one that writes or defines is refused
                if (stores(a.text))
                    refuses("var a[n] := [b := x]", Context::DefinitionSource);
            } else if (form == "var a[n] := v + x") {
                std::vector<NamedVector> sources = vectorsInScope(false);
                NamedVector v = any(sources);
                if (v.second < n) {
                    holds(KnownShape::DefinitionFromShorterVector);
                    if (leaves(KnownShape::DefinitionFromShorterVector))
                        v = {"v", 3};
                }
                use(row("v"), Context::DefinitionSource);
                const Piece a = pieces::settled(number(depth + 1, Context::DefinitionSource));
                const Piece product = combine(expressionForms[row("x * y")], pieces::vectorName(v.first, v.second),
                                              pieces::operand(a));
                p.text += " := " + product.text;
                from = product.meaning;
                pieces::absorb(p, product);
            }
            p.writes.insert(name);
            scopes_.back().vectors.push_back({name, n});
            p.meaning = [name, n, list, fill, from](Environment& e) {
                std::vector<Num> x(n, Num{0.0, 0.0});
                for (std::size_t i = 0; i < list.size() && i < n; ++i)
                    x[i] = list[i](e).number();
                if (fill)
                    std::fill(x.begin(), x.end(), fill(e).number());
                if (from) {
                    const Val s = from(e);
                    for (std::size_t i = 0; i < n && i < s.elements.size(); ++i)
                        x[i] = s.elements[i];
                }
                e.vectors[name] = x;
                // one from an expression is a copy, the others their first element
                return from ? unknown() : Val{false, {x[0]}};
            };
            return p;
        }

        // an assignment, swap or definition anywhere in a text, even one exprtk folds away
        static bool stores(const std::string& text) {
            for (const char* s : {":=", "+=", "-=", "*=", "/=", "%=", "<=>", "swap(", "var "})
                if (text.find(s) != std::string::npos)
                    return true;
            return false;
        }

        std::mt19937 rng_;
        std::set<KnownShape> left_;
        std::vector<std::size_t> accepted_, refused_, writes_, definitions_;
        std::map<std::size_t, std::set<Context>> generated_;
        std::vector<Scope> scopes_;
        std::set<KnownShape> shapes_;
        int fresh_ = 0, loops_ = 0;
        bool refusedRow_ = false, unmeasured_ = false;
    };

    //! what running a program through the entry points found
    struct Outcome {
        /* ReferenceCrashed: exprtk alone died (a sanitizer's finding) where the engine gave a value;
           DiffersFromMeaning: the engine and exprtk alone agree on a value the meaning does not give;
           ExprtkAloneDiffers: the engine gives the meaning where exprtk alone does not;
           MeaningUnknown: the engine agrees with exprtk alone where the meaning is not pinned down */
        enum Kind {
            Agreed, Refused, Stopped, ReferenceRefused, Differs, Crashed, ReferenceCrashed, DiffersFromMeaning,
            ExprtkAloneDiffers, MeaningUnknown
        };
        Kind kind;
        std::string detail;
        std::string value;      // what the engine gave: a value, an error or a refusal
        bool fault() const { return kind == Differs || kind == DiffersFromMeaning || kind == Crashed; }
    };

    //! the meaning of a program, where it is pinned down: a value, or an evaluation the engine stops
    struct ProgramMeaning {
        enum Kind { Value, Stops, Unknown } kind;
        Num value;
        std::string text() const {
            if (kind != Value)
                return kind == Stops ? "a stop" : "unknown";
            std::ostringstream out;
            out.precision(17);
            out << value.value << " +- " << value.tolerance;
            return out.str();
        }
    };

    inline ProgramMeaning meaningOf(const GeneratedProgram& p) {
        Environment e = startingEnvironment();
        ProgramMeaning m{ProgramMeaning::Unknown, {}};
        try {
            m = {ProgramMeaning::Value, p.meaning(e).number()};
        } catch (const StoppedEvaluation&) {
            m.kind = ProgramMeaning::Stops;
        } catch (const BreakJump&) {
        } catch (const ContinueJump&) {
        }
        if (e.uncertain || (m.kind == ProgramMeaning::Value && meaning::uncertainTolerance(m.value.tolerance)))
            m.kind = ProgramMeaning::Unknown;
        return m;
    }

    /* The engine (proofs unchecked, then checked), exprtk alone and the
       meaning on one program: the same value, NaN equal to NaN, or the
       engine's refusal; and the names the engine collects from it, as a
       binding does. */
    class ProgramRunner {
      public:
        //! says on phases, if given, when exprtk alone starts on a program
        explicit ProgramRunner(int phases = -1) : phases_(phases) {
            reset();
            table_.addVariable("x", x_);
            table_.addVariable("y", y_);
            table_.addVariable("z", z_);
            table_.addVariable("t_idx", t_);
            table_.addVariable("nv", nan_);
            table_.declareRange("t_idx", 0.0, 1e9, true);
            table_.addConstant("k", 3.0);
            table_.addVector("v", v_);
            table_.addVector("w", w_);
        }

        Outcome operator()(const GeneratedProgram& p) {
            Outcome o = compare(p);
            const bool agreed = o.kind == Outcome::Agreed || o.kind == Outcome::ExprtkAloneDiffers ||
                                o.kind == Outcome::MeaningUnknown;
            // the names a text reads, collected as bindings collect them: the bound ones alone
            reset();
            for (const std::string& name : QuantLib::expressionNames(p.text, {{"v", 3}, {"w", 2}}).names)
                if (agreed && !std::set<std::string>{"x", "y", "z", "t_idx", "nv", "k", "v", "w"}.count(name))
                    return {Outcome::Differs, "its names hold '" + name + "'", o.value};
            // nothing a text leaves behind may change how the next one is read
            std::string canary;
            Real ignored;
            if (!o.fault() && run("return [1]", false, canary, ignored))
                return {Outcome::Differs, "a text after this one is compiled without its checks", o.value};
            return o;
        }

      private:
        Outcome compare(const GeneratedProgram& p) {
            reset();
            std::string released, checked;
            Real value = 0.0, alsoValue = 0.0;
            const bool accepted = run(p.text, false, released, value);
            reset();
            const bool alsoAccepted = run(p.text, true, checked, alsoValue);
            // refused both ways, perhaps by exprtk with the checks of proofs in the text
            if (!accepted && !alsoAccepted)
                return {Outcome::Refused, released, released};
            if (accepted != alsoAccepted || released != checked)
                return {Outcome::Differs, "release gives " + released + ", proofs checked " + checked, released};
            if (p.refusedRow)
                return {Outcome::Differs, "a form the table refuses is accepted", released};
            const ProgramMeaning m = meaningOf(p);
            if (released.compare(0, 6, "error ") == 0) {
                if (m.kind == ProgramMeaning::Value)
                    return {Outcome::DiffersFromMeaning, "the engine stops (" + released + "), the meaning " + m.text(),
                            released};
                return {Outcome::Stopped, released, released};
            }
            reset();
            if (phases_ >= 0)
                (void)!::write(phases_, "R\n", 2);
            QuantLib::CompiledExpression reference;
            std::string error;
            if (!reference.compileUnchecked(p.text, table_, error))
                return {Outcome::ReferenceRefused, error, released};
            const std::string expected = text(reference.value());
            meaning::Verdict verdict = meaning::Verdict::Unknown;
            if (m.kind == ProgramMeaning::Value)
                verdict = meaning::compare(value, m.value);
            else if (m.kind == ProgramMeaning::Stops)
                verdict = meaning::Verdict::Differs;
            const std::string all = "engine " + released + ", exprtk alone " + expected + ", meaning " + m.text();
            if (expected != released)
                return {verdict == meaning::Verdict::Agrees ||
                                (p.exprtkAloneMayDiffer() && verdict == meaning::Verdict::Unknown)
                            ? Outcome::ExprtkAloneDiffers
                            : Outcome::Differs,
                        all, released};
            if (verdict == meaning::Verdict::Differs)
                return {Outcome::DiffersFromMeaning, all, released};
            return {verdict == meaning::Verdict::Agrees ? Outcome::Agreed : Outcome::MeaningUnknown, released,
                    released};
        }

        void reset() {
            x_ = 1.5;
            y_ = 0.5;
            z_ = -3.0;
            t_ = 2.0;
            nan_ = std::numeric_limits<Real>::quiet_NaN();
            v_ = {1.0, 2.0, 3.0};
            w_ = {10.0, 20.0};
        }
        // a value as compared: NaN equal to NaN, and -0 to 0
        static std::string text(Real x) {
            if (std::isnan(x))
                return "nan";
            if (x == 0.0)
                return "0";
            std::ostringstream out;
            out.precision(17);
            out << x;
            return out.str();
        }
        // false when refused; what it gives, or the error that stopped it
        bool run(const std::string& program, bool proofs, std::string& result, Real& value) {
            const bool was = QuantLib::CompiledExpression::checkProofs(proofs);
            QuantLib::CompiledExpression e;
            std::string error;
            const bool compiled = e.compile(program, table_, error);
            QuantLib::CompiledExpression::checkProofs(was);
            if (!compiled) {
                result = error;
                return false;
            }
            try {
                value = e.value();
                result = text(value);
            } catch (const std::exception& ex) {
                result = std::string("error ") + ex.what();
            }
            return true;
        }

        int phases_;
        Real x_, y_, z_, t_, nan_;
        std::vector<Real> v_, w_;
        QuantLib::ExpressionSymbolTable table_;
    };

    struct BatchReport {
        std::map<Outcome::Kind, std::size_t> counts;
        std::vector<std::string> faults;    // the program and what went wrong
        std::vector<std::string> referenceCrashes;
        std::vector<std::string> values;    // each program's outcome and what the engine gave, in order
        std::map<KnownShape, std::size_t> held, heldFaults;    // programs holding a known shape, and faulty
    };

    inline std::string oneLine(std::string s) {
        for (char& ch : s)
            if (ch == '\n')
                ch = ' ';
        return s;
    }

    /* Runs programs in child processes of batch programs each: a crash, an
       abort or a program running beyond a few seconds ends its child, is
       reported with the program's text, and the next child goes on after it.
       exprtk alone ending its child after the engine gave a value is no fault
       of the engine's (under the sanitizers, exprtk's unchecked conversions
       of NaN or of numbers past 2^63 where the engine's guards stop, or fold
       to a statement exprtk drops): it is counted and listed apart. */
    inline BatchReport runIsolated(const std::vector<GeneratedProgram>& programs, std::size_t batch = 250) {
        BatchReport report;
        report.values.resize(programs.size());
        for (const GeneratedProgram& p : programs)
            for (KnownShape s : p.shapes)
                ++report.held[s];
        std::size_t next = 0;
        while (next < programs.size()) {
            int pipe[2];
            QL_REQUIRE(::pipe(pipe) == 0, "no pipe");
            std::fflush(nullptr);
            const pid_t child = ::fork();
            QL_REQUIRE(child >= 0, "no fork");
            if (child == 0) {
                ::close(pipe[0]);
                ProgramRunner runner(pipe[1]);
                for (std::size_t i = next; i < programs.size() && i < next + batch; ++i) {
                    const std::string start = "S" + std::to_string(i) + "\n";
                    (void)!::write(pipe[1], start.data(), start.size());
                    ::alarm(10);
                    const Outcome o = runner(programs[i]);
                    std::string line = "D" + std::to_string(int(o.kind)) + " " + oneLine(o.value) + "\n";
                    if (o.fault())
                        line = "F" + oneLine(o.detail) + "\n" + line;
                    (void)!::write(pipe[1], line.data(), line.size());
                }
                ::_exit(0);
            }
            ::close(pipe[1]);
            std::string out;
            char buffer[4096];
            for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof(buffer))) > 0;)
                out.append(buffer, std::size_t(n));
            ::close(pipe[0]);
            int status = 0;
            ::waitpid(child, &status, 0);
            std::istringstream lines(out);
            std::string line;
            std::size_t current = next, finished = next;
            bool open = false, reference = false;
            const auto faulty = [&](const std::string& what) {
                report.faults.push_back(programs[current].text + "\n    " + what);
                for (KnownShape s : programs[current].shapes)
                    ++report.heldFaults[s];
            };
            while (std::getline(lines, line)) {
                if (line[0] == 'S') {
                    current = std::stoul(line.substr(1));
                    open = true;
                    reference = false;
                } else if (line[0] == 'R') {
                    reference = true;
                } else if (line[0] == 'F') {
                    faulty(line.substr(1));
                } else if (line[0] == 'D') {
                    const int kind = std::stoi(line.substr(1));
                    ++report.counts[Outcome::Kind(kind)];
                    report.values[current] = line.substr(1);
                    finished = current + 1;
                    open = false;
                }
            }
            if (open) {
                ++report.counts[reference ? Outcome::ReferenceCrashed : Outcome::Crashed];
                std::ostringstream what;
                what << (reference ? "exprtk alone" : "child") << " ended by "
                     << (WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                             : "exit " + std::to_string(WEXITSTATUS(status)));
                report.values[current] = std::to_string(int(reference ? Outcome::ReferenceCrashed : Outcome::Crashed));
                if (reference)
                    report.referenceCrashes.push_back(programs[current].text + "\n    " + what.str());
                else
                    faulty(what.str());
                finished = current + 1;
            }
            next = finished;
        }
        return report;
    }

}

#endif
