/* The validator's implementation, compiled inside exprtkexpression.cpp: it
   reads exprtk's lexer, and exprtk is included by one translation unit only. */

#include <selvarant/math/expressions/expressionvalidator.hpp>
#include <selvarant/math/expressions/expressionforms.hpp>
#include <selvarant/utilities/interruption.hpp>
#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

namespace QuantLib {

    const char* const checkedIndexName = "selvarant_index_";
    const char* const loopStepName = "selvarant_loop_";
    const char* const wholeArgumentName = "selvarant_whole_";
    const char* const provenIndexName = "selvarant_proven_";
    const char* const countedLoopName = "selvarant_counted_";
    const char* const loopEntryName = "selvarant_entry_";

    /* trunc and frac go through a long long, roundn's places through an int
       once floored, root's degree through a std::size_t unless negative */
    const WholeArgument wholeArguments[] = {
        {"trunc", 0, -9223372036854775808.0, 9223372036854774784.0},
        {"frac", 0, -9223372036854775808.0, 9223372036854774784.0},
        {"roundn", 1, -2147483647.0, 2147483647.0},
        {"root", 1, -std::numeric_limits<Real>::infinity(), 18446744073709549568.0}};
    const std::size_t wholeArgumentsSize = sizeof(wholeArguments) / sizeof(wholeArguments[0]);

    std::string WholeArgument::outside(Real x) const {
        std::ostringstream out;
        out << "math expression: " << x << " is outside the numbers " << function
            << " converts (argument " << argument + 1 << ")";
        return out.str();
    }

    namespace {

        typedef exprtk::lexer::token token;
        typedef exprtk::lexer::generator tokens;

        struct Refused {
            std::string message;
        };

        [[noreturn]] void refuse(const std::string& message) {
            throw Refused{message};
        }

        std::string lower(std::string s) {
            std::transform(s.begin(), s.end(), s.begin(), ::tolower);
            return s;
        }

        // a number as exprtk reads it, which is not always the nearest double
        Real literal(const std::string& text) {
            Real x = 0.0;
            if (!exprtk::details::string_to_real(text, x))
                refuse("math expression: '" + text + "' is not a number");
            return x;
        }

        std::string number(Real x) {
            std::ostringstream out;
            out.precision(17);
            out << x;
            return out.str();
        }

        std::string exceeded() {
            return "math expression exceeded " +
                   std::to_string(ExpressionLimits::maxOperations) + " operations";
        }

        /* The token helpers exprtk's parser runs before it parses, with its
           default settings: the validator reads exactly the parser's tokens
           (": =" joined to ":=", "2x" to "2 * x", true to 1). */
        bool prepare(tokens& ts) {
            thread_local struct Helpers {
                Helpers() : joiner2(2), joiner3(3) {
                    for (std::size_t i = 0; i < exprtk::details::reserved_words_size; ++i)
                        inserter.ignore_symbol(exprtk::details::reserved_words[i]);
                    replacer.add_replace("true", "1", token::e_number);
                    replacer.add_replace("false", "0", token::e_number);
                }
                exprtk::lexer::helper::commutative_inserter inserter;
                exprtk::lexer::helper::operator_joiner joiner2, joiner3;
                exprtk::lexer::helper::symbol_replacer replacer;
                exprtk::lexer::helper::numeric_checker numbers;
                exprtk::lexer::helper::bracket_checker brackets;
                exprtk::lexer::helper::sequence_validator pairs;
                exprtk::lexer::helper::sequence_validator_3tokens triples;
            } helpers;
            // the sequence validators' reset keeps their errors: one refused text would refuse every later one
            helpers.pairs.clear_errors();
            helpers.triples.clear_errors();
            helpers.inserter.process(ts);
            helpers.joiner2.process(ts);
            helpers.joiner3.process(ts);
            helpers.replacer.process(ts);
            // and the checks it makes of the tokens before it parses
            for (exprtk::lexer::token_scanner* scanner :
                 std::initializer_list<exprtk::lexer::token_scanner*>{
                     &helpers.numbers, &helpers.brackets, &helpers.pairs, &helpers.triples}) {
                scanner->reset();
                scanner->process(ts);
                if (!scanner->result())
                    return false;
            }
            return true;
        }

        // exprtk's reserved words and functions, looked up once per name
        bool reservedSymbol(const std::string& name) {
            static const std::set<std::string> symbols = [] {
                std::set<std::string> s;
                for (std::size_t i = 0; i < exprtk::details::reserved_symbols_size; ++i)
                    s.insert(lower(exprtk::details::reserved_symbols[i]));
                return s;
            }();
            return symbols.count(lower(name)) != 0;
        }

        // the functions of the table: their arguments, -1 for any number or one vector
        int arity(const std::string& name) {
            const ExpressionForm* f = expressionForm(name);
            return f && f->kind == ExpressionForm::Function && f->accepted() ? f->arity : 0;
        }

        // Precedences of exprtk's binary operators: left and right binding levels.
        struct Operator {
            enum Kind { None, Assign, Swap, Arithmetic };
            Kind kind;
            int left, right;
        };

        // the table's operators and assignments written between operands; one it refuses is refused
        Operator binary(const token& t) {
            const ExpressionForm* f = t.type == token::e_number || t.type == token::e_string
                                          ? nullptr : expressionForm(t.value);
            if (!f || !f->infix())
                return {Operator::None, 0, 0};
            if (!f->accepted())
                refuse(f->refused(t.value));
            if (f->kind == ExpressionForm::Assignment)
                return {t.type == token::e_swap ? Operator::Swap : Operator::Assign, 0, 0};
            return {Operator::Arithmetic, f->left, f->right};
        }

        /* Interval arithmetic over what an index reads, so that an index
           proven within its vector needs no check. exprtk regroups sums and
           products as it compiles ((v + 1) + 2 as v + (1 + 2), (v * 2) * 3 as
           v * (2 * 3), c * a + c * b as c * (a + b)), so a rounded result
           may differ from the one written. The proof therefore knows a sum,
           difference or product only of whole numbers whose terms, each taken
           at its largest size (and at least 1), add and multiply to less than
           2^53: every partial result of any grouping is then a whole number a
           double holds, every operation exact, and the value the one written.
           Comparisons, min, max, abs, clamp, ?: and fmod pick or compute
           their value exactly; a division or another function is unknown. */
        const Real maxWhole = 9007199254740992.0;  // 2^53

        bool whole(Real x) { return x == std::floor(x) && std::fabs(x) < maxWhole; }

        struct Range : ValueRange {
            Range() = default;
            // a value read as it is: a number, a name, or a result exprtk does not regroup
            Range(const ValueRange& r) : ValueRange(r), terms(largest()) {}
            Real largest() const { return std::max({1.0, std::fabs(low), std::fabs(high)}); }
            //! the sizes of the terms, summed and multiplied as the value does
            Real terms = std::numeric_limits<Real>::infinity();
        };

        Range exactly(Real x) {
            ValueRange r;
            r.known = std::isfinite(x);
            r.low = r.high = x;
            r.whole = whole(x);
            return r;
        }

        Range within(Real low, Real high, bool wholes) {
            ValueRange r;
            r.known = std::isfinite(low) && std::isfinite(high);
            r.low = low;
            r.high = high;
            r.whole = wholes && std::fabs(low) < maxWhole && std::fabs(high) < maxWhole;
            return r;
        }

        Range join(const Range& a, const Range& b) {
            ValueRange r;
            r.known = a.known && b.known;
            r.low = std::min(a.low, b.low);
            r.high = std::max(a.high, b.high);
            r.whole = a.whole && b.whole;
            return r;
        }

        // a sum, difference or product of x and y within [low, high], known where exact
        Range exact(const Range& x, const Range& y, Real low, Real high, Real terms) {
            if (!(x.known && y.known && x.whole && y.whole && terms < maxWhole))
                return Range();
            Range r = within(low, high, true);
            r.terms = terms;
            return r;
        }

        Range product(const Range& x, const Range& y) {
            const Real p[] = {x.low * y.low, x.low * y.high, x.high * y.low, x.high * y.high};
            return exact(x, y, *std::min_element(p, p + 4), *std::max_element(p, p + 4), x.terms * y.terms);
        }

        // exprtk's % is fmod, which is exact: the sign of x, less than |y| in size and no larger than x
        Range remainder(const Range& x, const Range& y) {
            if (!x.known || !y.known || y.low != y.high || y.low == 0.0)
                return Range();
            const bool wholes = x.whole && y.whole;
            const Real m = std::fabs(y.low), most = wholes ? m - 1.0 : std::nextafter(m, 0.0);
            ValueRange r;
            r.known = true;
            r.low = x.low >= 0.0 ? 0.0 : std::max(-most, x.low);
            r.high = x.high <= 0.0 ? 0.0 : std::min(most, x.high);
            r.whole = wholes;
            return r;
        }

        // The type of a sub-expression, and the name it may be assigned through.
        struct Value {
            Real size = 0.0;            // elements of a vector; 0 for a number
            std::string name;           // a name or its element, when assignable
            bool bound = false;         // the name is caller-owned storage
            bool constant = false;      // a number exprtk folds while it compiles
            Real number = 0.0;
            Range range;
            /* a vector only if exprtk keeps a sequence's last statement alone,
               which depends on what the statements before it do: charged as
               the vector, taken for a number where one is needed */
            bool uncertain = false;
            /* exprtk's null, which it folds away as it compiles (null + x is x,
               null < null null, null < x 0), or perhaps null where exprtk folds
               what the validator does not: no range is known through it */
            bool null = false, maybeNull = false;
            bool variable = false;      // exprtk's variable node: a name, or an element at a constant index
            bool negatedVariable = false;   // -a of such a node, which exprtk folds back to a when negated
            /* a vector '?:' or 'if', which exprtk computes into the store of the
               vector assigned from it, as many elements as its own size */
            bool conditional = false;
            bool writesVector = false;  // computed through a vector's assignment or swap
            bool isVector() const { return size > 0.0; }
            bool nullable() const { return null || maybeNull; }
            bool surelyVector() const { return isVector() && !uncertain; }
        };

        struct Local {
            Real size;                  // 0 for a scalar
            Range range;                // of a loop's counter, or of a name set once
            bool fixed = false;         // set once to a whole number, and never written again
        };

        struct Loop {
            std::size_t conditionFrom, conditionTo;
            Real operations;
            bool jumps = false;     // a break or continue of this loop read so far
            bool breaks = false;
            bool continues = false; // a continue of this loop, which may skip a counter's step
            bool counted = false;   // charged whole before it runs, not by iteration
            // a condition exprtk folds, of a loop it makes null: left uncharged
            bool constant = false;
            bool dropped = false;   // in a statement taken out of the text
        };

        /* exprtk ends an iteration by break or continue through a C++
           exception, which costs about as much as a hundred iterations */
        const Real jumpCost = 100.0;

        struct Edit {
            std::size_t from, to;
            std::string text;
            bool operator<(const Edit& other) const { return from < other.from; }
        };

        class Validator {
          public:
            Validator(const std::string& text, const BoundNames& names, bool checkProofs,
                      bool checkConstantIndices)
            : text_(text), names_(names), checkProofs_(checkProofs), checkConstants_(checkConstantIndices) {
                // past the last token the parser reads an end of statement
                end_.type = token::e_eof;
                end_.position = text.size();
            }

            ValidatedExpression operator()() {
                try {
                    validate();
                } catch (Refused& r) {
                    result_.error = r.message;
                }
                return result_;
            }

          private:
            void validate() {
                if (text_.size() > ExpressionLimits::maxLength)
                    refuse("math expression text exceeds " +
                           std::to_string(ExpressionLimits::maxLength) + " characters");
                tokens lexer;
                if (!lexer.process(text_) || lexer.empty() || !prepare(lexer)) {
                    // the parser reports the error of its tokens, before it parses
                    result_.text = text_;
                    return;
                }
                ts_.reserve(lexer.size());
                for (std::size_t i = 0; i < lexer.size(); ++i)
                    ts_.push_back(lexer[i]);
                findWrites();
                scopes_.emplace_back();
                corpus();
                if (!deferred_.empty())
                    refuse(deferred_);
                if (total_ > Real(ExpressionLimits::maxOperations) ||
                    start_ > Real(ExpressionLimits::maxOperations))
                    refuse(exceeded());
                result_.operationsAtStart = static_cast<unsigned long long>(start_);
                for (const Loop& loop : loops_) {
                    if (loop.counted || loop.dropped || loop.constant)
                        continue;
                    edits_.push_back({loop.conditionFrom, loop.conditionFrom,
                                      std::string(loopStepName) + "(" + number(loop.operations) + ", ("});
                    edits_.push_back({loop.conditionTo, loop.conditionTo, "))"});
                }
                result_.text = edited();
            }

            std::string edited() {
                std::stable_sort(edits_.begin(), edits_.end());
                std::string text;
                std::size_t from = 0;
                for (const Edit& e : edits_) {
                    text.append(text_, from, e.from - from).append(e.text);
                    from = e.to;
                }
                return text.append(text_, from, std::string::npos);
            }

            // tokens

            const token& tok(std::size_t ahead = 0) const {
                return pos_ + ahead < ts_.size() ? ts_[pos_ + ahead] : end_;
            }
            bool atEnd() const { return pos_ >= ts_.size(); }
            bool is(token::token_type t) const { return tok().type == t; }
            bool isWord(const char* word) const {
                return is(token::e_symbol) && exprtk::details::imatch(tok().value, word);
            }
            void next() {
                if ((++pos_ & 4095) == 0)
                    Interruption::check();
            }
            bool accept(token::token_type t) {
                if (!is(t))
                    return false;
                next();
                return true;
            }
            [[noreturn]] void unexpected() const {
                if (atEnd())
                    refuse("math expression ends unexpectedly");
                refuse("math expression: '" + tok().value + "' is not supported at position " +
                       std::to_string(tok().position));
            }
            void expect(token::token_type t) {
                if (!accept(t))
                    unexpected();
            }
            std::size_t position() const { return atEnd() ? text_.size() : tok().position; }

            // nesting and statements

            struct Nested {
                explicit Nested(Validator& v) : v(v) {
                    if (++v.depth_ > ExpressionLimits::maxNesting)
                        refuse("math expression nesting exceeds " +
                               std::to_string(ExpressionLimits::maxNesting) + " levels");
                }
                ~Nested() { --v.depth_; }
                Validator& v;
            };

            struct Scope {
                explicit Scope(Validator& v) : v(v) { v.scopes_.emplace_back(); }
                ~Scope() { v.scopes_.pop_back(); }
                Validator& v;
            };

            struct InLoop {
                InLoop(Validator& v, std::size_t from) : v(v) {
                    v.loops_.push_back({from, from, 1.0});
                    v.open_.push_back(v.loops_.size() - 1);
                }
                ~InLoop() { v.open_.pop_back(); }
                Loop& loop() { return v.loops_[v.open_.back()]; }
                Validator& v;
            };

            Value statement() {
                statementAt_ = pos_;
                if (++statements_ > ExpressionLimits::maxStatements)
                    refuse("math expression exceeds " +
                           std::to_string(ExpressionLimits::maxStatements) + " statements");
                return expression(0);
            }

            // Work of a vector operation: each iteration of the innermost loop, or once.
            void charge(Real elements) { charge(elements, open_.size()); }
            // work done where the outermost of the loops around stand, or once if none
            void charge(Real operations, std::size_t loops) {
                total_ += operations;
                if (loops == 0)
                    start_ += operations;
                else
                    loops_[open_[loops - 1]].operations += operations;
            }

            void scalar(const Value& v) const {
                if (v.surelyVector())
                    refuse("math expression vector used where a number is needed, before position " +
                           std::to_string(position()));
            }

            void scalar(const Value& v, const std::string& construct) const {
                if (v.surelyVector())
                    refuse("math expression " + construct + " gives a vector where a number is needed");
            }

            // grammar: exprtk's parse_corpus, parse_expression and parse_branch

            void corpus() {
                for (;;) {
                    const Statement s = sequenceStatement();
                    if (atEnd())
                        break;
                    if (accept(token::e_eof) && atEnd())
                        break;
                    kept(s);
                }
            }

            // A statement of a sequence, and what exprtk's keeping or dropping it needs.
            struct Statement {
                Value value;
                bool effect = false;                // a side effect to exprtk
                std::size_t first = 0, end = 0;     // its tokens
                std::size_t edits = 0, loops = 0;   // the first of its edits and loops
            };

            Statement sequenceStatement() {
                Statement s;
                s.first = pos_;
                s.edits = edits_.size();
                s.loops = loops_.size();
                effect_ = false;
                s.value = statement();
                s.effect = effect_;
                s.end = pos_;
                return s;
            }

            /* exprtk drops a statement before a sequence's last that is a name,
               an element at a constant index, a number or null, or has no side
               effect: no assignment, definition, swap, break or continue, nor the
               first read of an element at a constant index in its scope. The
               checks inserted into such a statement would keep it (exprtk counts
               any call as a side effect): it is taken out of the text instead,
               which then reads nothing of it. */
            bool kept(const Statement& s) {
                const Value& v = s.value;
                if (s.effect && !v.variable && !v.constant && !v.null)
                    return true;
                const bool edited = edits_.size() > s.edits || loops_.size() > s.loops;
                if (edited && delimited(s)) {
                    edits_.resize(s.edits);
                    for (std::size_t i = s.loops; i < loops_.size(); ++i)
                        loops_[i].dropped = true;
                    edits_.push_back({ts_[s.first].position, ts_[s.end].position, "0"});
                }
                return false;
            }

            // between separators, where a number stands alone
            bool delimited(const Statement& s) const {
                const auto separator = [](const token& t) {
                    return t.type == token::e_eof || t.type == token::e_comma;
                };
                if (s.end >= ts_.size() || !separator(ts_[s.end]))
                    return false;
                if (s.first == 0)
                    return true;
                const token& before = ts_[s.first - 1];
                return separator(before) || before.type == token::e_lcrlbracket ||
                       before.type == token::e_lbracket ||
                       (before.type == token::e_symbol && exprtk::details::imatch(before.value, "repeat"));
            }

            Value expression(int level) {
                Nested nested(*this);
                Value left = branch(level);
                for (;;) {
                    if (atEnd())
                        break;
                    // exprtk multiplies a bracket or a name by the bracket after it
                    const bool implied = pos_ == impliedProduct_;
                    const Operator op = implied ? Operator{Operator::Arithmetic, 10, 11} : binary(tok());
                    if (op.kind == Operator::None || op.left < level)
                        break;
                    token t = tok();
                    if (implied) {
                        t.type = token::e_mul;
                        t.value = "*";
                        impliedProduct_ = noToken;
                    } else {
                        next();
                    }
                    const Value right = expression(op.right);
                    if (op.kind == Operator::Assign)
                        left = assign(left, right, t);
                    else if (op.kind == Operator::Swap)
                        left = swap(left, right);
                    else
                        left = combine(left, right, t);
                    if (level == 0 && is(token::e_ternary))
                        left = ternary(left);
                }
                return left;
            }

            Value branch(int level) {
                Value v;
                if (is(token::e_number)) {
                    v.constant = true;
                    v.number = literal(tok().value);
                    v.range = exactly(v.number);
                    next();
                } else if (is(token::e_symbol)) {
                    v = symbol();
                } else if (is(token::e_string)) {
                    refuse("math expression strings are not supported");
                } else if (is(token::e_lbracket) || is(token::e_lsqrbracket) ||
                           is(token::e_lcrlbracket)) {
                    const token::token_type open = tok().type;
                    next();
                    v = expression(0);
                    expect(open == token::e_lbracket      ? token::e_rbracket
                           : open == token::e_lsqrbracket ? token::e_rsqrbracket
                                                          : token::e_rcrlbracket);
                    bracketFollows();
                } else if (is(token::e_sub) || is(token::e_add)) {
                    // the operand keeps its name: exprtk folds -(-x) back to x
                    const bool minus = is(token::e_sub);
                    next();
                    v = expression(minus ? 11 : 13);
                    if (minus && !v.null) {
                        v.number = -v.number;
                        const Real low = v.range.low;
                        v.range.low = -v.range.high;
                        v.range.high = -low;
                        std::swap(v.variable, v.negatedVariable);
                        v.conditional = false;
                    }
                    if (v.isVector())
                        charge(v.size);
                } else {
                    unexpected();
                }
                if (level == 0 && is(token::e_ternary))
                    v = ternary(v);
                return v;
            }

            Value ternary(const Value& condition) {
                scalar(condition);
                expect(token::e_ternary);
                const Value a = expression(0);
                expect(token::e_colon);
                const Value b = expression(0);
                return chosen(condition, a, b, "?:");
            }

            Value combine(const Value& a, const Value& b, const token& op) {
                Value v;
                v.size = std::max(a.size, b.size);
                v.uncertain = v.isVector() && !a.surelyVector() && !b.surelyVector();
                if (v.isVector()) {
                    charge(v.size);
                    v.writesVector = a.writesVector || b.writesVector;
                    return v;
                }
                // & and | are exprtk's short-circuit forms, which it builds before it folds null
                const bool shortCircuit = op.type == token::e_symbol && (op.value == "&" || op.value == "|");
                if ((a.null || b.null) && !shortCircuit)
                    return withNull(a, b, op);
                if (a.constant && b.constant)
                    v.constant = fold(op, a.number, b.number, v.number);
                v.range = bounds(op.type, a, b);
                if ((a.maybeNull || b.maybeNull) && !shortCircuit && op.type != token::e_eq &&
                    op.type != token::e_ne)
                    return perhapsNull();
                return v;
            }

            static bool arithmetic(token::token_type t) {
                return t == token::e_add || t == token::e_sub || t == token::e_mul || t == token::e_div ||
                       t == token::e_mod || t == token::e_pow;
            }

            /* What exprtk folds an operation with null to: null == null is 1 and
               null != null 0, any other operation of two nulls null; x == null
               tests x for NaN; null + x (- * / % ^ alike) is x, null < x (<= > >=
               and, nand, or, nor, xor, xnor alike) 0. */
            static Value withNull(const Value& a, const Value& b, const token& op) {
                const bool equality = op.type == token::e_eq || op.type == token::e_ne;
                if (a.null && b.null && equality)
                    return literalValue(op.type == token::e_eq ? 1.0 : 0.0);
                if (a.null && b.null)
                    return a;
                if (equality) {
                    Value v;
                    v.range = within(0.0, 1.0, true);
                    return v;
                }
                if (arithmetic(op.type)) {
                    Value v = a.null ? b : a;
                    v.name.clear();
                    v.bound = false;
                    return v;
                }
                return literalValue(0.0);
            }

            // a number exprtk computes as it compiles
            static Value literalValue(Real x) {
                Value v;
                v.constant = true;
                v.number = x;
                v.range = exactly(x);
                return v;
            }

            // a number exprtk may fold to null: nothing is known of it
            static Value perhapsNull() {
                Value v;
                v.maybeNull = true;
                return v;
            }

            static Range bounds(token::token_type op, const Value& a, const Value& b) {
                const Range &x = a.range, &y = b.range;
                switch (op) {
                  case token::e_lt: case token::e_lte: case token::e_eq:
                  case token::e_ne: case token::e_gte: case token::e_gt:
                    return within(0.0, 1.0, true);
                  default:
                    break;
                }
                switch (op) {
                  case token::e_add: return exact(x, y, x.low + y.low, x.high + y.high, x.terms + y.terms);
                  case token::e_sub: return exact(x, y, x.low - y.high, x.high - y.low, x.terms + y.terms);
                  case token::e_mul: return product(x, y);
                  case token::e_mod: return remainder(x, y);
                  default: return Range();
                }
            }

            // The arithmetic exprtk folds, for the indices and loop conditions it folds.
            static bool fold(const token& op, Real a, Real b, Real& result) {
                const bool p = a != 0.0, q = b != 0.0;
                switch (op.type) {
                  case token::e_add: result = a + b; return true;
                  case token::e_sub: result = a - b; return true;
                  case token::e_mul: result = a * b; return true;
                  case token::e_div: result = a / b; return true;
                  case token::e_mod: result = std::fmod(a, b); return true;
                  case token::e_pow: result = std::pow(a, b); return true;
                  case token::e_lt: result = a < b; return true;
                  case token::e_lte: result = a <= b; return true;
                  case token::e_gt: result = a > b; return true;
                  case token::e_gte: result = a >= b; return true;
                  case token::e_eq: result = a == b; return true;
                  case token::e_ne: result = a != b; return true;
                  case token::e_symbol: break;
                  default: return false;
                }
                const std::string word = lower(op.value);
                if (word == "and" || word == "&")
                    result = p && q;
                else if (word == "or" || word == "|")
                    result = p || q;
                else if (word == "nand")
                    result = !(p && q);
                else if (word == "nor")
                    result = !(p || q);
                else if (word == "xor")
                    result = p != q;
                else if (word == "xnor")
                    result = p == q;
                else
                    return false;
                return true;
            }

            // exprtk folds a condition that is constant to the branch it takes
            Value chosen(const Value& condition, const Value& a, const Value& b, const char* construct) {
                const Value& taken = condition.number != 0.0 ? a : b;
                if (a.isVector() || b.isVector())
                    return chosenVector(condition.constant ? &taken : 0, a, b, construct);
                if (condition.constant) {
                    Value v = taken;
                    v.name.clear();
                    v.bound = false;
                    return v;
                }
                // exprtk may fold a condition the validator does not
                if (a.nullable() || b.nullable())
                    return perhapsNull();
                Value v;
                v.range = join(a.range, b.range);
                return v;
            }

            /* Branches that give vectors give a vector of the shorter one's size,
               which exprtk allocates and fills from the branch taken each time;
               a number in the other branch it refuses. */
            Value chosenVector(const Value* taken, const Value& a, const Value& b, const char* construct) {
                if (!a.uncertain && !b.uncertain && a.isVector() != b.isVector())
                    refuse(std::string("math expression '") + construct +
                           "' gives a vector in one branch and a number in the other");
                Value v;
                if (!a.isVector() || !b.isVector())
                    return v;   // a number, if exprtk takes it
                if (taken) {
                    v.size = taken->size;
                    v.uncertain = taken->uncertain;
                    v.conditional = taken->conditional;
                    v.writesVector = taken->writesVector;
                } else {
                    v.size = std::min(a.size, b.size);
                    v.uncertain = a.uncertain || b.uncertain;
                    v.conditional = true;
                    v.writesVector = a.writesVector || b.writesVector;
                    charge(v.size);
                }
                return v;
            }

            void writable(const Value& target) {
                if (target.name.empty())
                    refuse("math expression assigns to something that is not a variable");
                if (target.bound)
                    refuse("assignment to " + target.name + " is not allowed");
                const Local* l = local(lower(target.name));
                if (l && l->fixed)
                    refuse("math expression writes '" + target.name +
                           "', set once to a number, in a form that is not supported");
                ++writes_[lower(target.name)];
            }

            Value assign(const Value& target, const Value& value, const token& op) {
                writable(target);
                effect_ = true;
                if (target.isVector()) {
                    if (op.type == token::e_assign)
                        vectorSource(target.name, target.size, value);
                    charge(target.size);
                } else if (value.surelyVector()) {
                    refuse("math expression assigns a vector to '" + target.name + "' with '" +
                           op.value + "'");
                }
                Value v;
                v.size = target.size;
                v.writesVector = target.isVector();
                return v;
            }

            /* exprtk gives the store of a vector assigned with := to the vector
               expression it is assigned from: a '?:' or 'if' of vectors then
               copies its own size into it, and an expression through another
               vector's assignment or swap leaves it unwritten */
            static void vectorSource(const std::string& name, Real size, const Value& source) {
                if (source.writesVector)
                    refuse("math expression assigns to vector '" + name +
                           "' an expression that assigns or swaps a vector, which is not supported");
                if (source.conditional && (source.size > size || source.uncertain))
                    refuse("math expression assigns to vector '" + name + "' of size " + number(size) +
                           " a '?:' or 'if' of larger vectors, which is not supported");
            }

            Value swap(const Value& a, const Value& b) {
                writable(a);
                writable(b);
                effect_ = true;
                if (a.isVector() != b.isVector())
                    refuse("math expression swaps a vector with a number");
                Value v;
                if (a.isVector()) {
                    charge(std::max(a.size, b.size));
                    v.size = a.size;    // the left vector, its elements swapped
                    v.writesVector = true;
                }
                return v;
            }

            // names

            const Local* local(const std::string& name) const {
                for (auto s = scopes_.rbegin(); s != scopes_.rend(); ++s) {
                    const auto found = s->find(name);
                    if (found != s->end())
                        return &found->second;
                }
                return 0;
            }

            BoundName bound(const std::string& name) {
                BoundName b = names_.find(name);
                if (b.kind == BoundName::Unresolved) {
                    const std::string key = lower(name);
                    if (unresolved_.emplace(key, name).second)
                        result_.unresolved.push_back(name);
                }
                return b;
            }

            static bool free(BoundName::Kind k) {
                return k == BoundName::None || k == BoundName::Unresolved;
            }

            static bool reserved(const std::string& name) {
                const std::string n = lower(name);
                for (const char* check : {checkedIndexName, loopStepName, wholeArgumentName,
                                          provenIndexName, countedLoopName, loopEntryName})
                    if (n == check)
                        return true;
                return false;
            }

            Value symbol() {
                const std::string name = tok().value;
                const std::string key = lower(name);
                if (reserved(name))
                    refuse("math expression name '" + name + "' is reserved");
                // a form the table refuses, named; return once its values are read
                const ExpressionForm* form = expressionForm(key);
                if (form && !form->accepted() && key == "return")
                    return returned();
                if (form && !form->accepted())
                    refuse(form->refused(name));
                if (key == "~") {
                    next();
                    return sequence();
                }
                if (const int n = arity(key))
                    return call(n);
                if (key == "if")
                    return conditional();
                if (key == "while")
                    return whileLoop();
                if (key == "repeat")
                    return repeatLoop();
                if (key == "for")
                    return forLoop();
                if (key == "switch")
                    return switchStatement();
                if (key == "[*]")
                    return multiSwitch();
                if (key == "null")
                    return null();
                if (key == "break" || key == "continue")
                    return jump();
                if (key == "var")
                    return define();
                if (key == "swap") {
                    next();
                    expect(token::e_lbracket);
                    const Value a = expression(0);
                    expect(token::e_comma);
                    const Value b = expression(0);
                    expect(token::e_rbracket);
                    return swap(a, b);
                }
                if (key == "return")
                    return returned();
                if (reservedSymbol(name) || name[0] == '$')
                    refuse("math expression: '" + name + "' is not supported");
                next();
                return named(name, key);
            }

            Value named(const std::string& name, const std::string& key) {
                Value v;
                v.name = name;
                if (const Local* l = local(key)) {
                    v.size = l->size;
                    v.range = l->range;
                } else {
                    const BoundName b = bound(name);
                    if (b.kind == BoundName::None)
                        refuse("math expression name '" + name + "' is not defined");
                    v.bound = b.kind != BoundName::Unresolved;
                    v.size = b.kind == BoundName::Vector || b.kind == BoundName::Unresolved ? b.value : 0.0;
                    v.constant = b.kind == BoundName::Constant;
                    v.number = b.value;
                    v.range = v.constant ? exactly(b.value) : b.range;
                }
                if (!v.isVector()) {
                    v.variable = !v.constant;
                    bracketFollows();
                    return v;
                }
                if (!is(token::e_lsqrbracket))
                    return v;
                // an element, or the size with empty brackets
                const std::size_t open = tok().position;
                next();
                if (accept(token::e_rsqrbracket)) {
                    Value size;
                    size.constant = true;
                    size.number = v.size;
                    size.range = exactly(v.size);
                    return size;
                }
                const Value index = expression(0);
                scalar(index);
                const std::size_t close = position();
                expect(token::e_rsqrbracket);
                /* exprtk folds a constant index and refuses it out of range: one in
                   range is left as it is, so that exprtk builds the same node as
                   it would alone; the others are refused here, whether exprtk
                   would fold them or not. */
                const Range& r = index.range;
                if (!index.constant && !(r.known && inside(r.low, v.size) && inside(r.high, v.size))) {
                    checkIndex(checkedIndexName, name, v.size, open + 1, close);
                    v.size = 0.0;
                    return v;
                }
                if (index.constant && !inside(index.number, v.size)) {
                    std::ostringstream message;
                    message << "math expression: index " << index.number
                            << " out of range for vector '" << name << "' of size " << v.size;
                    refuse(message.str());
                }
                /* exprtk checks a constant index itself as it compiles, and makes
                   a variable of the element: a check would change the node */
                if (index.constant) {
                    v.variable = true;
                    constantElement(key, index.number);
                    if (checkConstants_)
                        checkIndex(checkedIndexName, name, v.size, open + 1, close);
                } else if (checkProofs_) {
                    checkIndex(provenIndexName, name, v.size, open + 1, close);
                }
                v.size = 0.0;
                return v;
            }

            // exprtk reads the element an index truncates to
            static bool inside(Real index, Real size) { return index > -1.0 && index < size; }

            /* exprtk makes the element at a constant index a variable of the scope,
               unless one of this scope or one around it already is: the first such
               read counts as a side effect */
            void constantElement(const std::string& key, Real index) {
                const std::size_t depth = scopes_.size() - 1;
                const auto e = constantElements_.emplace(std::make_pair(key, static_cast<long long>(index)), depth);
                if (e.second || e.first->second > depth) {
                    e.first->second = depth;
                    effect_ = true;
                }
            }

            // exprtk multiplies what was just read by a bracket after it
            void bracketFollows() {
                if (is(token::e_lbracket) || is(token::e_lsqrbracket) || is(token::e_lcrlbracket))
                    impliedProduct_ = pos_;
            }

            void checkIndex(const char* check, const std::string& name, Real size,
                            std::size_t from, std::size_t to) {
                std::size_t id = result_.vectors.size();
                const auto known = checked_.emplace(std::make_pair(lower(name), size), id);
                if (known.second)
                    result_.vectors.push_back({name, size});
                else
                    id = known.first->second;
                edits_.push_back({from, from, std::string(check) + "(("});
                edits_.push_back({to, to, "), " + number(size) + ", " + std::to_string(id) + ")"});
            }

            void defineName(const std::string& name, Real size) {
                const std::string key = lower(name);
                if (reserved(name))
                    refuse("math expression name '" + name + "' is reserved");
                if (reservedSymbol(name) || arity(key) ||
                    local(key) || !free(names_.find(name).kind))
                    refuse("math expression name '" + name + "' is already defined");
                scopes_.back()[key] = Local{size, Range()};
            }

            // functions, sequences and control structures

            Value call(int n) {
                const std::string name = tok().value;
                next();
                expect(token::e_lbracket);
                std::vector<Value> args;
                for (;;) {
                    const std::size_t from = position();
                    args.push_back(expression(0));
                    guardConversion(name, args.size() - 1, args.back(), from, position());
                    if (accept(token::e_rbracket))
                        break;
                    expect(token::e_comma);
                }
                if (n > 0 && int(args.size()) != n)
                    refuse("math expression function '" + name + "' takes " + std::to_string(n) +
                           " argument" + (n > 1 ? "s" : ""));
                Value v;
                if (args.size() == 1 && args[0].isVector()) {
                    // even one exprtk may read as a number: it refuses the vector
                    if (expressionForm(name)->type == ExpressionForm::Number)
                        refuse("math expression function '" + name + "' does not take a vector");
                    charge(args[0].size);
                    if (n == 1) {
                        v.size = args[0].size;  // element by element
                        v.uncertain = args[0].uncertain;
                        v.writesVector = args[0].writesVector;
                    }
                    return v;
                }
                for (const Value& a : args)
                    scalar(a);
                if (std::any_of(args.begin(), args.end(), [](const Value& a) { return a.nullable(); }))
                    return withNull(lower(name), n, args);
                v.constant = std::all_of(args.begin(), args.end(),
                                         [](const Value& a) { return a.constant; }) &&
                             folded(lower(name), args, v.number);
                v.range = v.constant ? exactly(v.number) : bounds(lower(name), args);
                return v;
            }

            /* exprtk folds a function of one or two arguments with null as it
               folds an operation: mod and pow as % and ^, the others to null */
            static Value withNull(const std::string& f, int n, const std::vector<Value>& args) {
                if ((n != 1 && n != 2) ||
                    std::any_of(args.begin(), args.end(), [](const Value& a) { return a.maybeNull; }))
                    return perhapsNull();
                if (n == 2 && (f == "mod" || f == "pow") && args[0].null != args[1].null) {
                    Value v = args[0].null ? args[1] : args[0];
                    v.name.clear();
                    v.bound = false;
                    return v;
                }
                Value v;
                v.null = true;
                return v;
            }

            /* exprtk converts the argument of trunc and frac to a long long, and
               the places of roundn to an int, with no check: outside their range
               the result is undefined (a wrong number in practice). A constant is
               checked here; another argument whose range is not known to fit
               goes through wholeArgumentName(x, k), which fails outside
               wholeArguments[k]. */
            void guardConversion(const std::string& function, std::size_t argument, const Value& x,
                                 std::size_t from, std::size_t to) {
                const std::string f = lower(function);
                std::size_t k = 0;
                while (k < wholeArgumentsSize && (f != wholeArguments[k].function ||
                                                  argument != wholeArguments[k].argument))
                    ++k;
                if (k == wholeArgumentsSize)
                    return;
                if (x.surelyVector())
                    refuse("math expression function '" + function + "' does not take a vector");
                if (x.null)
                    return;     // exprtk folds the call to null, and converts nothing
                const WholeArgument& w = wholeArguments[k];
                if (x.constant) {
                    if (!w.holds(x.number))
                        refuse(w.outside(x.number));
                } else if (!(x.range.known && w.holds(x.range.low) && w.holds(x.range.high))) {
                    edits_.push_back({from, from, std::string(wholeArgumentName) + "(("});
                    edits_.push_back({to, to, "), " + std::to_string(k) + ")"});
                }
            }

            /* monotonic functions map bounds to bounds; rounding a number that
               is not whole would turn the last bit of its arithmetic into a unit */
            static Range bounds(const std::string& f, const std::vector<Value>& args) {
                Range r;
                if (!std::all_of(args.begin(), args.end(),
                                 [](const Value& a) { return a.range.known; }))
                    return r;
                const Range& x = args[0].range;
                r = x;
                if (f == "floor" || f == "ceil" || f == "round" || f == "trunc") {
                    if (!x.whole || (f == "trunc" && !(std::fabs(x.low) < 9e18 && std::fabs(x.high) < 9e18)))
                        return Range();
                    std::vector<Value> bound(1);
                    bound[0].number = x.low;
                    folded(f, bound, r.low);
                    bound[0].number = x.high;
                    folded(f, bound, r.high);
                    r.whole = true;
                } else if (f == "abs") {
                    r.low = x.low >= 0.0 ? x.low : x.high <= 0.0 ? -x.high : 0.0;
                    r.high = std::max(-x.low, x.high);
                } else if (f == "min" || f == "max") {
                    for (const Value& a : args) {
                        const Real low = a.range.low, high = a.range.high;
                        r.low = f == "min" ? std::min(r.low, low) : std::max(r.low, low);
                        r.high = f == "min" ? std::min(r.high, high) : std::max(r.high, high);
                        r.whole = r.whole && a.range.whole;
                    }
                } else if (f == "clamp") {
                    // clamp(low, y, high): low if y < low, else high if y > high, else y
                    const Range &low = args[0].range, &y = args[1].range, &high = args[2].range;
                    r.low = std::min(high.low, std::max(low.low, y.low));
                    r.high = std::max(low.high, std::min(high.high, y.high));
                    r.whole = low.whole && y.whole && high.whole;
                } else {
                    return Range();
                }
                r.terms = r.largest();  // exprtk regroups no sum or product across a function
                return r;
            }

            static bool folded(const std::string& f, const std::vector<Value>& args, Real& result) {
                const Real x = args[0].number;
                if (f == "abs")
                    result = std::fabs(x);
                else if (f == "floor")
                    result = std::floor(x);
                else if (f == "ceil")
                    result = std::ceil(x);
                else if (f == "trunc" && std::fabs(x) < 9e18)
                    result = std::trunc(x);     // exprtk truncates through a long long
                else if (f == "round")
                    result = x < 0.0 ? std::ceil(x - 0.5) : std::floor(x + 0.5);
                else if (f == "not")
                    result = x == 0.0;
                else if (f == "clamp")  // clamp(low, y, high)
                    result = args[1].number < x ? x
                             : args[1].number > args[2].number ? args[2].number : args[1].number;
                else if (f == "min" || f == "max") {
                    result = x;
                    for (const Value& a : args)
                        result = f == "min" ? std::min(result, a.number) : std::max(result, a.number);
                } else
                    return false;
                return true;
            }

            // exprtk's multi-sequence: {a; b; ...} or (a, b, ...), a scope
            Value sequence() {
                token::token_type close = token::e_rcrlbracket, separator = token::e_eof;
                if (accept(token::e_lbracket)) {
                    close = token::e_rbracket;
                    separator = token::e_comma;
                } else {
                    expect(token::e_lcrlbracket);
                    if (accept(token::e_rcrlbracket)) {
                        Value null;
                        null.null = true;
                        return null;
                    }
                }
                Scope scope(*this);
                const bool around = effect_;
                Statement last;
                std::size_t count = 0, before = 0;
                for (;;) {
                    last = sequenceStatement();
                    ++count;
                    if (accept(close))
                        break;
                    const bool nextCloses = pos_ + 1 < ts_.size() && tok(1).type == close;
                    if (!accept(separator) && nextCloses)
                        unexpected();
                    if (accept(close))
                        break;
                    before += kept(last);
                }
                effect_ = around || last.effect || before > 0;
                return sequenceValue(last.value, count, before);
            }

            /* exprtk drops the statements before the last that do nothing and
               gives the last one's own node when it alone is left: a vector
               then. Otherwise it gives that node's first element. */
            static Value sequenceValue(const Value& last, std::size_t count, std::size_t kept) {
                Value v = last;
                v.name.clear();
                v.bound = false;
                if (count == 1)
                    return v;
                if (kept > 0) {
                    // a node of its own, whose value is the last statement's
                    v.constant = false;
                    v.variable = v.negatedVariable = false;
                }
                v.uncertain = last.uncertain || last.isVector();
                v.null = false;
                v.maybeNull = last.nullable();
                return v;
            }

            Value block(const char* loop) {
                if (!is(token::e_lcrlbracket) && !is(token::e_lbracket))
                    refuse(std::string("math expression '") + loop + "' loop needs its body in braces");
                return sequence();
            }

            Value conditional() {
                next();
                expect(token::e_lbracket);
                const Value condition = expression(0);
                scalar(condition);
                if (accept(token::e_comma)) {
                    const Value a = expression(0);
                    expect(token::e_comma);
                    const Value b = expression(0);
                    expect(token::e_rbracket);
                    return chosen(condition, a, b, "if");
                }
                expect(token::e_rbracket);
                Value a, b;     // without an else, the other branch is a number
                if (is(token::e_lcrlbracket)) {
                    a = sequence();
                } else {
                    accept(token::e_mul);   // inserted between ")" and a name or number
                    a = expression(0);
                    expect(token::e_eof);
                }
                if (isWord("else")) {
                    next();
                    if (is(token::e_lcrlbracket)) {
                        b = sequence();
                    } else if (isWord("if")) {
                        Nested nested(*this);
                        b = conditional();
                    } else {
                        b = expression(0);
                        expect(token::e_eof);
                    }
                }
                if (a.isVector() || b.isVector())
                    return chosen(condition, a, b, "if");
                return perhapsNull();
            }

            Value repeatLoop() {
                next();
                InLoop loop(*this, 0);
                ++loopDepth_;
                if (isWord("until")) {
                    next();
                } else {
                    Scope scope(*this);
                    const bool around = effect_;
                    std::size_t before = 0;
                    for (;;) {
                        const Statement s = sequenceStatement();
                        effect_ = around || s.effect || before > 0;
                        if (isWord("until"))
                            break;
                        const bool nextUntil = pos_ + 1 < ts_.size() &&
                                               tok(1).type == token::e_symbol &&
                                               exprtk::details::imatch(tok(1).value, "until");
                        if (!accept(token::e_eof) && nextUntil)
                            unexpected();
                        if (isWord("until"))
                            break;
                        before += kept(s);
                    }
                    next();
                }
                --loopDepth_;
                loop.loop().conditionFrom = position() + 1;
                expect(token::e_lbracket);
                const Value c = condition();
                loop.loop().conditionTo = position();
                expect(token::e_rbracket);
                foldedCondition(loop.loop(), c, true);
                return perhapsNull();
            }

            Value condition() {
                const Value c = expression(0);
                scalar(c);
                return c;
            }

            /* exprtk folds a loop without break or continue whose condition is
               constant: to null where it never runs or stops at once, which is
               left to it, and to nothing where it never ends, which is refused */
            static void foldedCondition(Loop& loop, const Value& c, bool until) {
                if (!c.constant || loop.jumps)
                    return;
                if ((c.number != 0.0) != until)
                    refuse("math expression loop whose condition never ends it, with no 'break', "
                           "is not supported");
                loop.constant = true;
            }

            /* A loop counting a whole number from a whole start to a whole bound
               by a whole step, its counter written by nothing else: the counter's
               range is known in its body, and its iterations before it runs. */
            struct Counter {
                std::string key;
                Real from = 0.0, to = 0.0, step = 0.0;
                bool known = false, up = true, inclusive = false;
                std::size_t fromAt = 0, fromTo = 0;     // where the start is written
                // every value the counter takes, the one that ends the loop included, is exact
                bool exact() const { return std::max(std::fabs(from), std::fabs(to)) + step < maxWhole; }
                Real last() const { return inclusive ? to : up ? to - 1.0 : to + 1.0; }
                Real iterations() const {
                    const Real span = up ? last() - from : from - last();
                    return span < 0.0 ? 0.0 : std::floor(span / step) + 1.0;
                }
                Range range() const {
                    return within(std::min(from, last()), std::max(from, last()), true);
                }
            };

            // where the token ahead is written
            std::pair<std::size_t, std::size_t> spelling(std::size_t ahead) const {
                const token& t = tok(ahead);
                return {t.position, t.position + t.value.size()};
            }

            // a whole number written as one token: a number or a dictionary constant
            bool wholeAt(std::size_t ahead, Real& x) const {
                const token& t = tok(ahead);
                if (t.type == token::e_number)
                    x = literal(t.value);
                else if (t.type != token::e_symbol || local(lower(t.value)) ||
                         names_.find(t.value).kind != BoundName::Constant)
                    return false;
                else
                    x = names_.find(t.value).value;
                return whole(x);
            }

            bool isName(std::size_t ahead, const std::string& key) const {
                return tok(ahead).type == token::e_symbol && lower(tok(ahead).value) == key;
            }

            // `counter < bound` ahead (or <=, >, >=), then end
            bool countedCondition(Counter& c, token::token_type end) const {
                const token::token_type op = tok(1).type;
                c.up = op == token::e_lt || op == token::e_lte;
                c.inclusive = op == token::e_lte || op == token::e_gte;
                return c.known && isName(0, c.key) && (c.up || op == token::e_gt || op == token::e_gte) &&
                       wholeAt(2, c.to) && tok(3).type == end;
            }

            // `counter += step` ahead when counting up, `counter -= step` down, then end
            bool countedStep(Counter& c, std::size_t ahead, token::token_type end) const {
                return c.known && isName(ahead, c.key) &&
                       tok(ahead + 1).type == (c.up ? token::e_addass : token::e_subass) &&
                       wholeAt(ahead + 2, c.step) && c.step > 0.0 && c.exact() &&
                       tok(ahead + 3).type == end;
            }

            static bool writing(token::token_type t) {
                return t == token::e_assign || t == token::e_swap ||
                       (t >= token::e_addass && t <= token::e_modass);
            }

            // the index of the bracket closing the one at pos_
            std::size_t closing() const {
                int depth = 0;
                for (std::size_t i = pos_; i < ts_.size(); ++i) {
                    const token::token_type t = ts_[i].type;
                    if (t == token::e_lbracket || t == token::e_lcrlbracket || t == token::e_lsqrbracket)
                        ++depth;
                    else if ((t == token::e_rbracket || t == token::e_rcrlbracket ||
                              t == token::e_rsqrbracket) && --depth == 0)
                        return i;
                }
                return ts_.size();
            }

            // the tokens that may write a name: any swap, or the name before an assignment
            void findWrites() {
                for (std::size_t i = 0; i < ts_.size(); ++i) {
                    const token& t = ts_[i];
                    if (t.type == token::e_swap ||
                        (t.type == token::e_symbol && exprtk::details::imatch(t.value, "swap")))
                        swaps_.push_back(i);
                    else if (t.type == token::e_symbol && i + 1 < ts_.size() && writing(ts_[i + 1].type))
                        written_[lower(t.value)].push_back(i);
                }
            }

            // whether the tokens from pos_ to end may write key
            bool writes(const std::string& key, std::size_t end) const { return writes(key, pos_, end); }
            bool writes(const std::string& key, std::size_t from, std::size_t end) const {
                const auto within = [from, end](const std::vector<std::size_t>& at) {
                    const auto i = std::lower_bound(at.begin(), at.end(), from);
                    return i != at.end() && *i < end;
                };
                const auto w = written_.find(key);
                return within(swaps_) || (w != written_.end() && within(w->second));
            }

            /* Reads a loop's body: the counter keeps its range in it, and no other
               writer. The tokens show the usual writes before the body is read;
               one they miss, as `(i) -= 1`, is refused once it is. */
            void countedBody(const char* loop, Counter& c, std::size_t end, std::size_t steps) {
                c.known = c.known && end < ts_.size() && !writes(c.key, end);
                Local* counter = c.known ? &scopes_.back()[c.key] : 0;
                if (counter)
                    counter->range = c.range();
                const std::size_t written = writes_[c.key];
                ++loopDepth_;
                block(loop);
                --loopDepth_;
                if (counter)
                    counter->range = Range();
                if (c.known && writes_[c.key] != written + steps)
                    refuse("math expression writes the counter '" + c.key +
                           "' of a counted loop in a form that is not supported");
            }

            Value forLoop() {
                next();
                expect(token::e_lbracket);
                Scope scope(*this);
                Counter counter;
                if (!is(token::e_eof)) {
                    if (isWord("var")) {
                        next();
                        if (!is(token::e_symbol) || tok(1).type != token::e_assign)
                            unexpected();
                        counter.key = lower(tok().value);
                        counter.known = wholeAt(2, counter.from) && tok(3).type == token::e_eof;
                        std::tie(counter.fromAt, counter.fromTo) = spelling(2);
                        defineName(tok().value, 0.0);
                        effect_ = true;
                    }
                    expression(0);
                }
                const std::size_t from = position() + 1;
                expect(token::e_eof);
                if (is(token::e_eof))
                    refuse("math expression for loop needs a condition");
                counter.known = countedCondition(counter, token::e_eof);
                const std::size_t index = loops_.size();
                Value c;
                {
                    InLoop loop(*this, from);
                    c = condition();
                    loop.loop().conditionTo = position();
                    expect(token::e_eof);
                    if (!accept(token::e_rbracket)) {
                        counter.known = countedStep(counter, 0, token::e_rbracket);
                        expression(0);
                        expect(token::e_rbracket);
                    } else {
                        counter.known = false;
                    }
                    countedBody("for", counter, counter.known ? closing() : 0, 0);
                }
                foldedCondition(loops_[index], c, false);
                if (counter.known)
                    countLoop(loops_[index], counter);
                return perhapsNull();
            }

            /* A while loop counts as a for loop does when its counter is defined
               with a whole number by the statement just before, and the body's
               last statement, run on every iteration without continue, steps it. */
            Counter whileCounter() const {
                Counter c;
                if (statementAt_ != pos_ || counterAt_ + 1 != pos_)
                    return c;
                c.key = counterKey_;
                c.from = counterFrom_;
                std::tie(c.fromAt, c.fromTo) = counterSpelling_;
                c.known = true;
                return c;
            }

            Value whileLoop() {
                /* exprtk compiles a loop that breaks before a while loop in its
                   body as one that never breaks: the break would escape it. */
                for (std::size_t i : open_)
                    if (loops_[i].jumps)
                        refuse("math expression 'while' loop after a 'break' or 'continue' "
                               "of a loop around it is not supported");
                Counter counter = whileCounter();
                next();
                const std::size_t from = position() + 1;
                expect(token::e_lbracket);
                counter.known = countedCondition(counter, token::e_rbracket);
                const std::size_t index = loops_.size();
                Value c;
                {
                    InLoop loop(*this, from);
                    c = condition();
                    loop.loop().conditionTo = position();
                    expect(token::e_rbracket);
                    // `{ ...; counter += step }` or `{ ...; counter += step; }`
                    const std::size_t end = counter.known ? closing() : 0;
                    std::size_t step = end;
                    counter.known = counter.known && is(token::e_lcrlbracket) && end < ts_.size() &&
                                    end > pos_ + 4;
                    if (counter.known) {
                        step = end - (ts_[end - 1].type == token::e_eof ? 4 : 3);
                        const token::token_type before = ts_[step - 1].type;
                        counter.known = (before == token::e_eof || before == token::e_lcrlbracket) &&
                                        countedStep(counter, step - pos_, ts_[step + 3].type);
                    }
                    countedBody("while", counter, step, 1);
                    counter.known = counter.known && !loop.loop().continues;
                }
                foldedCondition(loops_[index], c, false);
                if (counter.known)
                    countLoop(loops_[index], counter);
                return perhapsNull();
            }

            /* A short counted loop is charged whole where it stands, and runs
               without a charge per iteration: with at most maxCounted
               operations between two looks for a signal. */
            void countLoop(Loop& loop, const Counter& c) {
                static const Real maxCounted = 4096.0;
                const Real cost = (c.iterations() + 1.0) * loop.operations;   // the condition runs once more
                if (cost > maxCounted)
                    return;
                loop.counted = true;
                charge(cost);
                if (!checkProofs_)
                    return;
                // the start enters the loop, and each condition counts against the proof
                const std::string id = std::to_string(result_.countedLoops.size());
                result_.countedLoops.push_back(c.iterations() + 1.0);
                edits_.push_back({c.fromAt, c.fromAt, std::string(loopEntryName) + "(" + id + ", "});
                edits_.push_back({c.fromTo, c.fromTo, ")"});
                edits_.push_back({loop.conditionFrom, loop.conditionFrom,
                                  std::string(countedLoopName) + "(" + id + ", ("});
                edits_.push_back({loop.conditionTo, loop.conditionTo, "))"});
            }

            // cases and one default, in any order: exprtk builds no switch without a default
            Value switchStatement() {
                next();
                expect(token::e_lcrlbracket);
                bool defaulted = false;
                while (!accept(token::e_rcrlbracket)) {
                    if (isWord("case")) {
                        switchCase("'switch'");
                    } else if (isWord("default") && !defaulted) {
                        defaulted = true;
                        next();
                        expect(token::e_colon);
                        scalar(is(token::e_lcrlbracket) ? sequence() : expression(0), "'switch' default");
                        expect(token::e_eof);
                    } else {
                        unexpected();
                    }
                }
                if (!defaulted)
                    refuse("math expression 'switch' without a 'default' is not supported");
                return perhapsNull();
            }

            // `case condition : consequent;`
            void switchCase(const std::string& construct) {
                next();
                scalar(expression(0), construct + " case's condition");
                expect(token::e_colon);
                scalar(expression(0), construct + " case");
                expect(token::e_eof);
            }

            // `[*] { case c0 : e0; case c1 : e1; ... }` runs every case whose condition holds
            Value multiSwitch() {
                next();
                expect(token::e_lcrlbracket);
                do {
                    if (!isWord("case"))
                        unexpected();
                    switchCase("'[*]'");
                } while (!accept(token::e_rcrlbracket));
                return perhapsNull();
            }

            /* null is a number, NaN, which exprtk folds away in arithmetic and
               comparisons; a loop whose condition is or folds to null it builds
               otherwise than as the loop the engine charges (running its body
               once, or refusing it), so null stays out of a loop's head. */
            Value null() {
                if (loopDepth_ < open_.size())
                    refuse("math expression 'null' in a loop's condition or step is not supported");
                next();
                Value v;
                v.null = true;
                return v;
            }

            Value jump() {
                const std::string word = tok().value;
                if (loopDepth_ == 0)
                    refuse("math expression '" + word + "' outside a loop");
                if (loopDepth_ != open_.size())
                    refuse("math expression '" + word + "' in a loop's condition is not supported");
                /* one jump ends an iteration: a continue may cost each iteration of
                   its loop, a break the loop once, where it stands */
                Loop& loop = loops_[open_.back()];
                if (exprtk::details::imatch(word, "continue")) {
                    if (!loop.continues)
                        loop.operations += jumpCost;
                    loop.continues = true;
                } else if (!loop.breaks) {
                    loop.breaks = true;
                    charge(jumpCost, open_.size() - 1);
                }
                loop.jumps = true;
                effect_ = true;
                next();
                if (is(token::e_lsqrbracket))
                    refuse("math expression '" + word + "' with a value is not supported");
                return Value();
            }

            // refused once its values are read, so that their names are known
            Value returned() {
                next();
                if (accept(token::e_lsqrbracket) && !accept(token::e_rsqrbracket)) {
                    do
                        expression(0);
                    while (accept(token::e_comma));
                }
                refuse("math expression return statements are not supported");
            }

            // definitions

            Value define() {
                /* `var name := whole;` as a statement: a while loop's counter, perhaps,
                   or a name no token after writes, which holds that number wherever
                   it is read (the statement runs before any read in its scope) */
                Real from;
                bool fixed = false;
                if (statementAt_ == pos_ && tok(1).type == token::e_symbol && tok(2).type == token::e_assign &&
                    wholeAt(3, from) && tok(4).type == token::e_eof) {
                    counterKey_ = lower(tok(1).value);
                    counterFrom_ = from;
                    counterSpelling_ = spelling(3);
                    counterAt_ = pos_ + 4;
                    fixed = !writes(counterKey_, pos_ + 4, ts_.size());
                }
                next();
                if (!is(token::e_symbol))
                    unexpected();
                const std::string name = tok().value;
                next();
                Value v;
                if (accept(token::e_lsqrbracket)) {
                    v.size = vectorSize();
                    charge(v.size);     // filled each time the definition runs
                }
                if (accept(token::e_assign)) {
                    if (v.isVector() && is(token::e_lcrlbracket)) {
                        initialiserList(v.size);
                    } else if (v.isVector()) {
                        const bool single = is(token::e_lsqrbracket);
                        vectorInitialiser(name);
                        const Value init = expression(0);
                        if (!single)
                            vectorSource(name, v.size, init);   // assigned with :=
                        charge(v.size);
                    } else {
                        scalar(expression(0));
                    }
                }
                defineName(name, v.size);
                effect_ = true;
                if (fixed) {
                    Local& l = scopes_.back()[lower(name)];
                    l.range = exactly(from);
                    l.fixed = true;
                }
                v.maybeNull = !v.isVector();
                return v;
            }

            /* Besides a list, exprtk fills a vector it defines from `[x]`, or from
               an expression that starts with a vector's name; `null` leaves its
               elements undefined. */
            void vectorInitialiser(const std::string& name) {
                if (is(token::e_lsqrbracket))
                    return;
                if (isWord("null"))
                    refuse("math expression vector '" + name + "' initialised with null is not supported");
                if (is(token::e_symbol) && !reservedSymbol(tok().value) && !arity(tok().value)) {
                    const std::string key = lower(tok().value);
                    const Local* l = local(key);
                    const BoundName b = l ? BoundName() : names_.find(tok().value);
                    if (l ? l->size > 0.0 : b.kind == BoundName::Vector ||
                                                (b.kind == BoundName::Unresolved && b.value > 0.0))
                        return;
                }
                refuse("math expression vector '" + name +
                       "' must be initialised with [x], {x, y, ...} or an expression starting with a vector");
            }

            void initialiserList(Real size) {
                next();
                if (accept(token::e_rcrlbracket))
                    return;     // zeros
                Real n = 0.0;
                for (;;) {
                    scalar(expression(0));
                    if (++n > size)
                        refuse("math expression vector initialiser has more than " +
                               number(size) + " values");
                    if (accept(token::e_rcrlbracket))
                        return;
                    expect(token::e_comma);
                }
            }

            /* A defined vector is allocated whole by the parser, taken branch or
               not: its size is evaluated here, in a form the engine reads itself,
               and written into the compiled text as a number. */
            Real vectorSize() {
                const std::size_t from = position();
                const Real n = sizeExpression(0);
                const std::size_t to = position();
                if (!is(token::e_rsqrbracket))
                    refuse(sizeForm());
                next();
                if (!std::isfinite(n) || n < 1.0 || n != std::floor(n))
                    refuse("math expression vector size " + number(n) +
                           " is not a positive whole number");
                elements_ += n;
                if (elements_ > Real(ExpressionLimits::maxElements))
                    refuse("math expression vectors exceed " +
                           std::to_string(ExpressionLimits::maxElements) + " elements");
                edits_.push_back({from, to, number(n)});
                return n;
            }

            static std::string sizeForm() {
                return "math expression vector size must be a number, a dictionary constant, "
                       "a vector's size v[] or arithmetic on these";
            }

            Real sizeExpression(int level) {
                Nested nested(*this);
                Real left = sizeOperand();
                for (;;) {
                    if (atEnd())
                        refuse(sizeForm());
                    const token::token_type t = tok().type;
                    if (t == token::e_rsqrbracket || t == token::e_rbracket)
                        return left;
                    const Operator op = binary(tok());
                    if (op.kind != Operator::Arithmetic || op.left < 7)
                        refuse(sizeForm());
                    if (op.left < level)
                        return left;
                    next();
                    const Real right = sizeExpression(op.right);
                    switch (t) {
                      case token::e_add: left += right; break;
                      case token::e_sub: left -= right; break;
                      case token::e_mul: left *= right; break;
                      case token::e_div: left /= right; break;
                      case token::e_mod: left = std::fmod(left, right); break;
                      default: left = std::pow(left, right); break;
                    }
                }
            }

            Real sizeOperand() {
                if (is(token::e_number)) {
                    const Real n = literal(tok().value);
                    next();
                    return n;
                }
                if (accept(token::e_lbracket)) {
                    const Real n = sizeExpression(0);
                    expect(token::e_rbracket);
                    return n;
                }
                if (is(token::e_sub) || is(token::e_add)) {
                    const bool minus = is(token::e_sub);
                    next();
                    const Real n = sizeExpression(minus ? 11 : 13);
                    return minus ? -n : n;
                }
                if (!is(token::e_symbol))
                    refuse(sizeForm());
                const std::string name = tok().value;
                if (reservedSymbol(name) || arity(name))
                    refuse(sizeForm());
                next();
                if (const Local* l = local(lower(name))) {
                    if (l->size > 0.0 && accept(token::e_lsqrbracket) &&
                        accept(token::e_rsqrbracket))
                        return l->size;
                    refuse(sizeForm());
                }
                const BoundName b = bound(name);
                if (b.kind == BoundName::Constant)
                    return b.value;
                if ((b.kind == BoundName::Vector || (b.kind == BoundName::Unresolved && b.value > 0.0)) &&
                    accept(token::e_lsqrbracket) && accept(token::e_rsqrbracket))
                    return b.value;
                if (b.kind == BoundName::Unresolved && deferred_.empty()) {
                    // the names are being collected: read on, refuse at the end
                    deferred_ = sizeForm();
                    return 1.0;
                }
                refuse(sizeForm());
            }

            const std::string& text_;
            const BoundNames& names_;
            const bool checkProofs_, checkConstants_;
            std::vector<token> ts_;
            token end_;
            std::size_t pos_ = 0, depth_ = 0, statements_ = 0, loopDepth_ = 0;
            // where the current statement starts, and the `;` after the last counter defined
            std::size_t statementAt_ = 0, counterAt_ = 0;
            std::string counterKey_;
            Real counterFrom_ = 0.0;
            std::pair<std::size_t, std::size_t> counterSpelling_;
            std::vector<std::map<std::string, Local>> scopes_;
            std::vector<Loop> loops_;
            std::vector<std::size_t> open_;     // indices of the loops around, innermost last
            std::vector<Edit> edits_;
            std::map<std::pair<std::string, Real>, std::size_t> checked_;
            std::map<std::string, std::string> unresolved_;
            std::map<std::string, std::size_t> writes_;     // assignments read, by name
            // where the tokens may write a name, by name, and where they swap
            std::map<std::string, std::vector<std::size_t>> written_;
            std::vector<std::size_t> swaps_;
            // a bracket exprtk multiplies by what is before it
            static constexpr std::size_t noToken = std::size_t(-1);
            std::size_t impliedProduct_ = noToken;
            /* exprtk's side effect of the statement being read, as it keeps or
               drops the statements before a sequence's last; and the scope depth
               of each element it made a variable, by vector and index */
            bool effect_ = false;
            std::map<std::pair<std::string, long long>, std::size_t> constantElements_;
            Real total_ = 0.0, start_ = 0.0, elements_ = 0.0;
            std::string deferred_;
            ValidatedExpression result_;
        };

    }

    ValidatedExpression validateExpression(const std::string& text, const BoundNames& names,
                                           bool checkProofs, bool checkConstantIndices) {
        return Validator(text, names, checkProofs, checkConstantIndices)();
    }

}
