/* Random programs built from the table of expression forms, each row put
   into every context the grammar offers, and their run through the
   engine's entry points and exprtk alone in child processes. Shared by the
   test (a few seconds, a fixed seed) and bench/expressions_soak. */

#ifndef selvarant_tests_expression_generator_hpp
#define selvarant_tests_expression_generator_hpp

#include <selvarant/math/expressions/expressionforms.hpp>
#include <selvarant/math/expressions/exprtkexpression.hpp>
#include <ql/errors.hpp>
#include <cmath>
#include <cstdio>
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
    using QuantLib::Real;

    //! where a row is put
    enum class Context {
        Statement, SequenceEarlier, SequenceLast, Index, LoopHead, AssignedSource, DefinitionSource,
        Argument, Condition, SwitchCase, Branch, Bracket, Operand, BesideNull
    };

    /* Shapes the generator can leave out (the soak leaves out those of
       knownShapes, unless asked for "every"), so that a fault known in one does not hide the
       rest while it is mended. Each of these was such a fault; none is now. */
    enum class KnownShape {
        NullThroughComparison,      // null OP null and null OP x, folded by exprtk
        VectorConditionalAssigned,  // q := (c ? a : b), p := q := v
        ImpliedProduct,             // (x)(y), x(y), x[y], x{y}
        InsertedChecks,             // a check that keeps exprtk from dropping a statement or folding a value
        LoopCorners,                // constant-false loops, repeat ... until (1), break/continue cost
        /* found here: a text exprtk's token checks refuse (`2true`, `1 + ++y`)
           leaves the validator's token checks failed for every later text of
           the thread, which exprtk then compiles unvalidated */
        TokenChecksOutlastTheirText,
        /* exprtk alone computes these otherwise than their meaning, which the
           engine gives: a vector defined from a shorter one (the rest left
           unwritten), `a += v * 2` on a vector, and a signed statement after a
           vector's definition (read as one expression); left out of the
           comparison with exprtk alone */
        ExprtkVectorFaults
    };
    const std::set<KnownShape> knownShapes = {KnownShape::ExprtkVectorFaults};

    struct GeneratedProgram {
        std::string text;
        bool refusedRow = false;    // holds a form the table refuses
    };

    class ExpressionGenerator {
      public:
        explicit ExpressionGenerator(unsigned seed, std::set<KnownShape> left = knownShapes)
        : rng_(seed), left_(std::move(left)) {
            for (std::size_t i = 0; i < expressionFormsSize; ++i) {
                const ExpressionForm& f = expressionForms[i];
                (f.accepted() ? accepted_ : refused_).push_back(i);
                if (f.accepted() && f.kind == ExpressionForm::Assignment)
                    writes_.push_back(i);
            }
        }

        GeneratedProgram operator()() {
            fresh_ = 0;
            loops_ = 0;
            refusedRow_ = false;
            scopes_.assign(1, Scope());
            std::string text;
            if (chance(70))     // a name to write
                text += statement(0, Context::Statement, row("var a := x")) + "; ";
            for (int i = 0, n = 1 + pick(4); i < n; ++i)
                text += statement(0, Context::Statement) + "; ";
            text += number(0, Context::SequenceLast);
            return {text, refusedRow_};
        }

        //! rows generated so far, by index in the table, and the contexts each was put in
        const std::map<std::size_t, std::set<Context>>& generated() const { return generated_; }

      private:
        struct Scope {
            std::vector<std::string> numbers;                    // writable locals
            std::vector<std::pair<std::string, int>> vectors;    // the text's own vectors and sizes
        };

        int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
        bool chance(int percent) { return pick(100) < percent; }
        bool leaves(KnownShape s) const { return left_.count(s) != 0; }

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

        std::vector<std::string> numbersInScope() const {
            std::vector<std::string> names;
            for (const Scope& s : scopes_)
                names.insert(names.end(), s.numbers.begin(), s.numbers.end());
            return names;
        }
        std::vector<std::pair<std::string, int>> vectorsInScope(bool own) const {
            std::vector<std::pair<std::string, int>> names;
            if (!own)
                names = {{"v", 3}, {"w", 2}};
            for (const Scope& s : scopes_)
                names.insert(names.end(), s.vectors.begin(), s.vectors.end());
            return names;
        }

        std::string literal() {
            static const char* const numbers[] = {"0", "1", "2", "0.5", "3.25", "7", "1e-3", "2.5e1", "1e300"};
            return numbers[pick(9)];
        }

        // a leaf: a number, a name, a size, null
        std::string leaf(Context c) {
            const std::vector<std::string> locals = numbersInScope();
            if (!leaves(KnownShape::NullThroughComparison) && chance(5)) {
                use(row("null"), c);
                return "null";
            }
            switch (pick(8)) {
              case 0: use(row("1.5"), c); return literal();
              case 1: {
                  const char* const truth = pick(2) ? "true" : "false";
                  use(row(truth), c);
                  return truth;
              }
              case 2: use(row("k"), c); return "k";
              case 3: {
                  use(row("v[]"), c);
                  const auto vs = vectorsInScope(false);
                  return vs[pick(int(vs.size()))].first + "[]";
              }
              case 4:
                if (!locals.empty() && chance(70))
                    return locals[pick(int(locals.size()))];
                [[fallthrough]];
              default: {
                  use(row("x"), c);
                  static const char* const names[] = {"x", "y", "z", "t_idx"};
                  return names[pick(4)];
              }
            }
        }

        std::string vectorName(bool own, Context c) {
            const auto vs = vectorsInScope(own);
            if (vs.empty())
                return "";
            use(row("v"), c);
            return vs[pick(int(vs.size()))].first;
        }

        // an index: sometimes kept inside its vector, sometimes not
        std::string element(int depth, bool own, Context c) {
            const auto vs = vectorsInScope(own);
            if (vs.empty())
                return "";
            const auto v = vs[pick(int(vs.size()))];
            use(row("v[x]"), c);
            const int shape = pick(4);
            if (!leaves(KnownShape::NullThroughComparison) && chance(20)) {
                static const char* const comparisons[] = {" < ", " >= ", " == ", " != "};
                use(row("null"), Context::Index);
                return v.first + "[(null" + comparisons[pick(4)] + (pick(2) ? "null" : "x") + ") % " +
                       std::to_string(v.second + pick(4)) + "]";
            }
            if (shape == 0)
                return v.first + "[" + std::to_string(pick(v.second)) + "]";
            const std::string e = number(depth + 1, Context::Index);
            if (shape == 1)
                return v.first + "[abs(" + e + ") % " + std::to_string(v.second) + "]";
            if (shape == 2)
                return v.first + "[clamp(0, " + e + ", " + std::to_string(v.second - 1) + ")]";
            return v.first + "[" + e + "]";
        }

        std::string refusedSnippet(Context c) {
            std::size_t r;
            do
                r = refused_[pick(int(refused_.size()))];
            while (loops_ > 0 && std::string(expressionForms[r].example) == "break");
            refusedRow_ = true;
            return "~{" + std::string(use(r, c).example) + "}";
        }

        std::string operand(int depth, Context c, bool vector) {
            return vector ? vectorValue(depth + 1, c) : number(depth + 1, c);
        }

        std::string number(int depth, Context c) {
            if (depth > 3 || chance(20))
                return leaf(c);
            if (pick(400) == 0)
                return refusedSnippet(c);
            const std::size_t r = accepted_[pick(int(accepted_.size()))];
            const ExpressionForm& f = expressionForms[r];
            const std::string form = f.form;
            switch (f.kind) {
              case ExpressionForm::Operator: {
                  if (form == "2x") {
                      use(r, c);
                      // exprtk's parser, not its lexer, multiplies a bracket or a name before a bracket
                      if (!leaves(KnownShape::ImpliedProduct) && chance(30))
                          return "(" + number(depth + 1, Context::Bracket) + ")" +
                                 (pick(2) ? "(" + number(depth + 1, Context::Bracket) + ")"
                                          : "[" + number(depth + 1, Context::Bracket) + "]");
                      switch (pick(3)) {
                        case 0: {
                            const std::string name = leaf(Context::Operand);
                            if (leaves(KnownShape::TokenChecksOutlastTheirText) &&
                                (name == "true" || name == "false"))
                                return "2" + std::string(name == "true" ? "x" : "y");
                            return "2" + name;
                        }
                        case 1: return "3(" + number(depth + 1, Context::Bracket) + ")";
                        default: return "(" + number(depth + 1, Context::Bracket) + ")x";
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
              case ExpressionForm::Vector:
                if (form == "v[x]")
                    return element(depth, false, c);
                if (form == "v[]")
                    return leaf(c);
                use(row("sum(x, y)"), Context::Argument);
                return "sum(" + vectorValue(depth + 1, Context::Argument) + ")";
              case ExpressionForm::Assignment: {
                  const auto locals = numbersInScope();
                  if (locals.empty() || !f.infix())
                      return leaf(c);
                  use(r, c);
                  if (form == "a <=> b")
                      return "(" + locals[pick(int(locals.size()))] + " <=> " +
                             locals[pick(int(locals.size()))] + ")";
                  return "(" + locals[pick(int(locals.size()))] + " " + f.name + " " +
                         number(depth + 1, Context::AssignedSource) + ")";
              }
              default:
                if (form == "null") {
                    if (leaves(KnownShape::NullThroughComparison))
                        return leaf(c);
                    use(r, c);
                    return "null";
                }
                return leaf(c);
            }
        }

        // a sign before an operand; `++x` is a sequence exprtk's token checks refuse
        std::string withSign(char sign, const std::string& operand) const {
            if (leaves(KnownShape::TokenChecksOutlastTheirText) && (operand[0] == '+' || operand[0] == '-'))
                return sign + ("(" + operand + ")");
            return sign + operand;
        }

        std::string binary(const ExpressionForm& f, int depth, bool vector) {
            const bool left = vector && chance(60), right = vector && (!left || chance(40));
            const bool besideNull = !vector && chance(10);
            const std::string a = operand(depth, besideNull ? Context::BesideNull : Context::Operand, left);
            std::string b;
            if (besideNull) {
                use(row("null"), Context::BesideNull);
                b = leaves(KnownShape::NullThroughComparison) ? "(null + 0)" : "null";
            } else {
                b = operand(depth, Context::Operand, right);
            }
            const std::string text = a + " " + f.name + " " + b;
            return chance(50) ? "(" + text + ")" : text;
        }

        std::string call(const ExpressionForm& f, int depth, bool vector) {
            if (f.arity == -1 && (vector || chance(30)))
                return std::string(f.name) + "(" + vectorValue(depth + 1, Context::Argument) + ")";
            if (f.arity == 1 && vector)
                return std::string(f.name) + "(" + vectorValue(depth + 1, Context::Argument) + ")";
            std::string text = std::string(f.name) + "(";
            const int n = f.arity > 0 ? f.arity : 1 + pick(3);
            for (int i = 0; i < n; ++i) {
                std::string argument = number(depth + 1, Context::Argument);
                // a check around an argument exprtk would fold keeps exprtk from folding it
                if (leaves(KnownShape::InsertedChecks) && guarded(f.name, std::size_t(i)))
                    argument = "(" + argument + ") + y";
                text += (i ? ", " : "") + argument;
            }
            return text + ")";
        }

        // an argument exprtk converts to an integer, which the engine checks
        static bool guarded(const std::string& function, std::size_t argument) {
            for (std::size_t k = 0; k < QuantLib::wholeArgumentsSize; ++k)
                if (function == QuantLib::wholeArguments[k].function && argument == QuantLib::wholeArguments[k].argument)
                    return true;
            return false;
        }

        std::string condition(int depth) { return number(depth + 1, Context::Condition); }

        std::string branch(int depth, bool vector) {
            return vector ? vectorValue(depth + 1, Context::Branch) : number(depth + 1, Context::Branch);
        }

        std::string control(std::size_t r, int depth, Context c, bool vector) {
            const std::string form = expressionForms[r].form;
            if (form == "x ? y : z") {
                use(r, c);
                return "(" + condition(depth) + " ? " + branch(depth, vector) + " : " + branch(depth, vector) + ")";
            }
            if (form == "if (x, y, z)") {
                use(r, c);
                return "if (" + condition(depth) + ", " + branch(depth, vector) + ", " + branch(depth, vector) + ")";
            }
            if (form == "switch { case x : y; default : z; }" && !vector) {
                use(r, c);
                return "switch { case " + condition(depth) + " : " + number(depth + 1, Context::SwitchCase) +
                       "; case " + condition(depth) + " : " + number(depth + 1, Context::SwitchCase) +
                       "; default : " + number(depth + 1, Context::SwitchCase) + "; }";
            }
            if (form == "~{s; s}" || form == "~(s, s)") {
                use(r, c);
                return sequence(depth, form == "~(s, s)", vector);
            }
            if (form == "(x)") {
                use(r, c);
                static const char* const open = "([{", *const close = ")]}";
                const int b = pick(3);
                return open[b] + (vector ? vectorValue(depth + 1, Context::Bracket)
                                         : number(depth + 1, Context::Bracket)) + close[b];
            }
            if (vector)
                return vectorValue(depth + 1, c);
            // the statement forms stand as the last statement of a sequence
            return "~{" + statement(depth + 1, Context::SequenceLast, r) + "}";
        }

        std::string sequence(int depth, bool round, bool vector) {
            if (vector && !round && !leaves(KnownShape::InsertedChecks) && chance(30))
                return "~{" + element(depth, false, Context::SequenceEarlier) + "; " +
                       vectorName(false, Context::SequenceLast) + "}";
            scopes_.emplace_back();
            std::string text = round ? "~(" : "~{";
            /* exprtk drops the statements that do nothing before a vector, and
               keeps those the engine's checks are inserted in: a definition it keeps */
            const bool kept = vector && leaves(KnownShape::InsertedChecks);
            for (int i = 0, n = pick(3); i < n; ++i)
                text += round ? number(depth + 1, Context::SequenceEarlier) + ", "
                              : statement(depth + 1, Context::SequenceEarlier,
                                          kept ? row("var a := x") : expressionFormsSize) + "; ";
            text += vector ? vectorValue(depth + 1, Context::SequenceLast) : number(depth + 1, Context::SequenceLast);
            scopes_.pop_back();
            return text + (round ? ")" : "}");
        }

        // a vector: a name, element by element arithmetic, a conditional of vectors, a sequence
        std::string vectorValue(int depth, Context c) {
            if (depth > 3 || chance(30))
                return vectorName(false, c);
            const std::size_t r = accepted_[pick(int(accepted_.size()))];
            const ExpressionForm& f = expressionForms[r];
            switch (f.kind) {
              case ExpressionForm::Operator:
                if (f.arity == 2 && f.infix()) {
                    use(r, c);
                    return "(" + binary(f, depth, true) + ")";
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

        std::string loopBody(int depth) {
            ++loops_;
            scopes_.emplace_back();
            std::string body;
            for (int i = 0, n = 1 + pick(3); i < n; ++i)
                body += statement(depth + 1, Context::Statement) + "; ";
            scopes_.pop_back();
            --loops_;
            return body;
        }

        // a statement: an expression, a definition, an assignment, a loop, a jump
        std::string statement(int depth, Context c, std::size_t r = expressionFormsSize) {
            if (depth > 3)
                return number(depth, c);
            // statements write names more often than other forms are picked
            if (r == expressionFormsSize && chance(15))
                r = writes_[pick(int(writes_.size()))];
            if (r == expressionFormsSize)
                r = accepted_[pick(int(accepted_.size()))];
            const ExpressionForm& f = expressionForms[r];
            const std::string form = f.form;
            const std::string k = std::to_string(1 + pick(3));
            if (form == "var a := x" || form == "var a") {
                use(r, c);
                const std::string name = fresh("g");
                const std::string text = form == "var a" ? "var " + name
                                                         : "var " + name + " := " +
                                                               number(depth + 1, Context::DefinitionSource);
                scopes_.back().numbers.push_back(name);
                return text;
            }
            if (f.kind == ExpressionForm::Definition) {
                use(r, c);
                const std::string name = fresh("q");
                int n = (form == "var a[n] := {x, y}" ? 2 : 1) + pick(3);
                std::string size = std::to_string(n);
                if (n == 3 && chance(50))
                    size = "v[]";
                else if (n == 3)
                    size = "k";
                std::string source;
                if (form == "var a[n] := v + x") {
                    const auto vs = vectorsInScope(false);
                    const auto v = vs[pick(int(vs.size()))];
                    use(row("v"), Context::DefinitionSource);
                    source = v.first;
                    if (leaves(KnownShape::ExprtkVectorFaults) && n > v.second)
                        size = std::to_string(n = v.second);
                }
                std::string text = "var " + name + "[" + size + "]";
                if (form == "var a[n] := {x, y}")
                    text += " := {" + number(depth + 1, Context::DefinitionSource) + ", " +
                            number(depth + 1, Context::DefinitionSource) + "}";
                else if (form == "var a[n] := [x]")
                    text += " := [" + number(depth + 1, Context::DefinitionSource) + "]";
                else if (form == "var a[n] := v + x")
                    text += " := " + source + " * " + number(depth + 1, Context::DefinitionSource);
                scopes_.back().vectors.push_back({name, n});
                if (leaves(KnownShape::ExprtkVectorFaults))
                    text += "; 0";  // a statement of its own before the next
                return text;
            }
            if (f.kind == ExpressionForm::Assignment && f.infix() && form != "a <=> b") {
                const auto own = vectorsInScope(true);
                if (!own.empty() && chance(40)) {
                    use(r, c);
                    const std::string target = own[pick(int(own.size()))].first;
                    const bool elementTarget = chance(50);
                    if (elementTarget)
                        return element(depth, true, c) + " " + f.name + " " +
                               number(depth + 1, Context::AssignedSource);
                    if (leaves(KnownShape::VectorConditionalAssigned))
                        return target + " " + f.name + " " + vectorName(false, Context::AssignedSource);
                    if (chance(30))
                        return target + " := (" + condition(depth) + " ? " + vectorName(false, Context::Branch) +
                               " : " + vectorName(false, Context::Branch) + ")";
                    const bool compound = std::string(f.name) != ":=";
                    return target + " " + f.name + " " +
                           (chance(50) ? compound && leaves(KnownShape::ExprtkVectorFaults)
                                             ? vectorName(false, Context::AssignedSource)
                                             : vectorValue(depth + 1, Context::AssignedSource)
                                       : number(depth + 1, Context::AssignedSource));
                }
            }
            if (f.kind == ExpressionForm::Assignment && f.infix() && form != "a <=> b" &&
                !numbersInScope().empty()) {
                use(r, c);
                const auto locals = numbersInScope();
                return locals[pick(int(locals.size()))] + " " + f.name + " " +
                       number(depth + 1, Context::AssignedSource);
            }
            if (form == "swap(a, b)" || form == "a <=> b") {
                const auto own = vectorsInScope(true);
                const auto locals = numbersInScope();
                if (!own.empty() && chance(50)) {
                    use(r, c);
                    const std::string a = own[pick(int(own.size()))].first, b = own[pick(int(own.size()))].first;
                    return form == "a <=> b" ? a + " <=> " + b : "swap(" + a + ", " + b + ")";
                }
                if (locals.size() >= 1) {
                    use(r, c);
                    const std::string a = locals[pick(int(locals.size()))], b = locals[pick(int(locals.size()))];
                    return form == "a <=> b" ? a + " <=> " + b : "swap(" + a + ", " + b + ")";
                }
            }
            if (form == "while (x) { s }" || form == "for (var i := x; y; i += z) { s }" ||
                form == "repeat s until (x)") {
                use(r, c);
                if (!leaves(KnownShape::LoopCorners) && chance(15)) {
                    if (form == "while (x) { s }")
                        return "while (false) { " + loopBody(depth) + "}";
                    if (form == "repeat s until (x)")
                        return "repeat " + loopBody(depth) + "until (1)";
                    return "for (var " + fresh("i") + " := 0; 1 > 2; " + "x + 1) { " + loopBody(depth) + "}";
                }
                const std::string i = fresh("i");
                // the loop's head holds a row too; the counter bounds it
                const std::string term = chance(50) ? "" : number(depth + 1, Context::LoopHead);
                const std::string head = term.empty() ? "" : " and (" + term + " or 1)";
                if (form == "while (x) { s }")
                    return "var " + i + " := 0; while ((" + i + " < " + k + ")" + head + ") { " + i + " += 1; " +
                           loopBody(depth) + "}";
                if (form == "repeat s until (x)")
                    return "var " + i + " := 0; repeat " + i + " += 1; " + loopBody(depth) + "until ((" + i +
                           " >= " + k + ")" + (term.empty() ? "" : " or (" + term + " and 0)") + ")";
                return "for (var " + i + " := 0; (" + i + " < " + k + ")" + head + "; " + i + " += 1) { " +
                       loopBody(depth) + "}";
            }
            if ((form == "break" || form == "continue") && loops_ > 0) {
                use(r, c);
                if (leaves(KnownShape::LoopCorners))
                    return "if (" + condition(depth) + ") " + form;
                return chance(50) ? form : "if (" + condition(depth) + ") " + form;
            }
            if (form == "if (x) y; else z;" || form == "if (x) { s } else { s }" ||
                form == "if (x) y; else if (z) y; else z;" || form == "if (x) { s }") {
                use(r, c);
                if (form == "if (x) y; else z;")
                    return "if (" + condition(depth) + ") " + number(depth + 1, Context::Branch) + "; else " +
                           number(depth + 1, Context::Branch) + ";";
                if (form == "if (x) y; else if (z) y; else z;")
                    return "if (" + condition(depth) + ") " + number(depth + 1, Context::Branch) + "; else if (" +
                           condition(depth) + ") " + number(depth + 1, Context::Branch) + "; else " +
                           number(depth + 1, Context::Branch) + ";";
                const std::string then = "{ " + loopFree(depth) + "}";
                if (form == "if (x) { s }")
                    return "if (" + condition(depth) + ") " + then;
                return "if (" + condition(depth) + ") " + then + " else { " + loopFree(depth) + "}";
            }
            if (form == "[*] { case x : s; }") {
                use(r, c);
                return "[*] { case " + condition(depth) + " : " + number(depth + 1, Context::SwitchCase) +
                       "; case " + condition(depth) + " : " + number(depth + 1, Context::SwitchCase) + "; }";
            }
            if (f.kind == ExpressionForm::Control && c != Context::SequenceLast && !chance(80))
                return control(r, depth, c, false);
            return number(depth, c);
        }

        // statements in a scope of their own
        std::string loopFree(int depth) {
            scopes_.emplace_back();
            std::string text;
            for (int i = 0, n = 1 + pick(2); i < n; ++i)
                text += statement(depth + 1, Context::Statement) + "; ";
            scopes_.pop_back();
            return text;
        }

        std::mt19937 rng_;
        std::set<KnownShape> left_;
        std::vector<std::size_t> accepted_, refused_, writes_;
        std::map<std::size_t, std::set<Context>> generated_;
        std::vector<Scope> scopes_;
        int fresh_ = 0, loops_ = 0;
        bool refusedRow_ = false;
    };

    //! what running a program through the entry points found
    struct Outcome {
        //! ReferenceCrashed: exprtk alone died (a sanitizer's finding) where the engine gave a value
        enum Kind { Agreed, Refused, Stopped, ReferenceRefused, Differs, Crashed, ReferenceCrashed };
        Kind kind;
        std::string detail;
    };

    /* The engine (proofs unchecked, then checked) and exprtk alone on one
       program: the same value, NaN equal to NaN, or the engine's refusal;
       and the names the engine collects from it, as a binding does. */
    class ProgramRunner {
      public:
        //! says on phases, if given, when exprtk alone starts on a program
        explicit ProgramRunner(int phases = -1) : phases_(phases) {
            reset();
            table_.addVariable("x", x_);
            table_.addVariable("y", y_);
            table_.addVariable("z", z_);
            table_.addVariable("t_idx", t_);
            table_.declareRange("t_idx", 0.0, 1e9, true);
            table_.addConstant("k", 3.0);
            table_.addVector("v", v_);
            table_.addVector("w", w_);
        }

        Outcome operator()(const GeneratedProgram& p) {
            Outcome o = compare(p);
            // the names a text reads, collected as bindings collect them: the bound ones alone
            reset();
            for (const std::string& name : QuantLib::expressionNames(p.text, {{"v", 3}, {"w", 2}}).names)
                if (o.kind == Outcome::Agreed && !std::set<std::string>{"x", "y", "z", "t_idx", "k", "v", "w"}.count(name))
                    return {Outcome::Differs, "its names hold '" + name + "'"};
            // nothing a text leaves behind may change how the next one is read
            std::string canary;
            if (o.kind != Outcome::Differs && run("return [1]", false, canary))
                return {Outcome::Differs, "a text after this one is compiled without its checks"};
            return o;
        }

      private:
        Outcome compare(const GeneratedProgram& p) {
            reset();
            std::string released, checked;
            const bool accepted = run(p.text, false, released);
            reset();
            const bool alsoAccepted = run(p.text, true, checked);
            // refused both ways, perhaps by exprtk with the checks of proofs in the text
            if (!accepted && !alsoAccepted)
                return {Outcome::Refused, released};
            if (accepted != alsoAccepted || released != checked)
                return {Outcome::Differs, "release gives " + released + ", proofs checked " + checked};
            if (p.refusedRow)
                return {Outcome::Differs, "a form the table refuses is accepted"};
            if (released.compare(0, 6, "error ") == 0)
                return {Outcome::Stopped, released};
            reset();
            if (phases_ >= 0)
                (void)!::write(phases_, "R\n", 2);
            QuantLib::CompiledExpression reference;
            std::string error;
            if (!reference.compileUnchecked(p.text, table_, error))
                return {Outcome::ReferenceRefused, error};
            const std::string expected = text(reference.value());
            if (expected != released)
                return {Outcome::Differs, "engine " + released + ", exprtk alone " + expected};
            return {Outcome::Agreed, released};
        }

        void reset() {
            x_ = 1.5;
            y_ = 0.5;
            z_ = -3.0;
            t_ = 2.0;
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
        bool run(const std::string& program, bool proofs, std::string& result) {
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
                result = text(e.value());
            } catch (const std::exception& ex) {
                result = std::string("error ") + ex.what();
            }
            return true;
        }

        int phases_;
        Real x_, y_, z_, t_;
        std::vector<Real> v_, w_;
        QuantLib::ExpressionSymbolTable table_;
    };

    struct BatchReport {
        std::map<Outcome::Kind, std::size_t> counts;
        std::vector<std::string> faults;    // the program and what went wrong
        std::vector<std::string> referenceCrashes;
    };

    /* Runs programs in child processes of batch programs each: a crash, an
       abort or a program running beyond a few seconds ends its child, is
       reported with the program's text, and the next child goes on after it.
       exprtk alone ending its child after the engine gave a value is no fault
       of the engine's (under the sanitizers, exprtk's unchecked conversions
       of NaN or of numbers past 2^63 where the engine's guards stop, or fold
       to a statement exprtk drops): it is counted and listed apart. */
    inline BatchReport runIsolated(const std::vector<GeneratedProgram>& programs, std::size_t batch = 250) {
        BatchReport report;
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
                    std::string line = "D" + std::to_string(int(o.kind)) + "\n";
                    if (o.kind == Outcome::Differs) {
                        std::string detail = o.detail;
                        for (char& ch : detail)
                            if (ch == '\n')
                                ch = ' ';
                        line = "F" + detail + "\n" + line;
                    }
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
            while (std::getline(lines, line)) {
                if (line[0] == 'S') {
                    current = std::stoul(line.substr(1));
                    open = true;
                    reference = false;
                } else if (line[0] == 'R') {
                    reference = true;
                } else if (line[0] == 'F') {
                    report.faults.push_back(programs[current].text + "\n    " + line.substr(1));
                } else if (line[0] == 'D') {
                    ++report.counts[Outcome::Kind(std::stoi(line.substr(1)))];
                    finished = current + 1;
                    open = false;
                }
            }
            if (open) {
                ++report.counts[reference ? Outcome::ReferenceCrashed : Outcome::Crashed];
                std::ostringstream what;
                what << programs[current].text << "\n    " << (reference ? "exprtk alone" : "child")
                     << " ended by "
                     << (WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                             : "exit " + std::to_string(WEXITSTATUS(status)));
                (reference ? report.referenceCrashes : report.faults).push_back(what.str());
                finished = current + 1;
            }
            next = finished;
        }
        return report;
    }

}

#endif
