/* The validator's state and the types its parts share. Its members are
   defined by concern: reading a text in expressiongrammar.ipp (over the
   tokens of expressiontokens.ipp), typing and charging it in
   expressiontyping.ipp, and proving its indices, counted loops and
   converted arguments in expressionproofs.ipp (over the interval arithmetic
   of expressionranges.ipp). All are compiled inside exprtkexpression.cpp:
   they read exprtk's lexer, and exprtk is included by one translation unit
   only. */

#ifndef selvarant_expression_validator_ipp
#define selvarant_expression_validator_ipp

#include <selvarant/math/expressions/expressiontokens.ipp>
#include <selvarant/math/expressions/expressionranges.ipp>
#include <selvarant/math/expressions/expressionvalidator.hpp>
#include <cctype>
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace QuantLib {

    const char* const checkedIndexName = "selvarant_index_";
    const char* const loopStepName = "selvarant_loop_";
    const char* const wholeArgumentName = "selvarant_whole_";
    const char* const provenIndexName = "selvarant_proven_";
    const char* const countedLoopName = "selvarant_counted_";
    const char* const loopEntryName = "selvarant_entry_";
    /* a call of asinh, acosh or hypot of numbers is compiled as a call of
       these; and of atan, which exprtk's parser refuses as an operand beside
       another function of a name (its table of such pairs lacks atan: ERR015) */
    const char* const exactAtanName = "atan_selvarant_";
    const char* const exactAsinhName = "asinh_selvarant_";
    const char* const exactAcoshName = "acosh_selvarant_";
    const char* const exactHypotName = "hypot_selvarant_";
    const char* const exactSuffix = "_selvarant_";
    // a variable that is always 0: a constant 0 minus it is no constant exprtk folds
    const char* const zeroName = "selvarant_zero_";
    // selvarant_nan_(x, 1) is 1 where x is NaN, selvarant_nan_(x, 0) where it is not
    const char* const nanTestName = "selvarant_nan_";

    namespace {

        std::string exceeded() {
            return "math expression exceeded " +
                   std::to_string(ExpressionLimits::maxOperations) + " operations";
        }

        /* The budget's unit is about a loop iteration's time, a few
           nanoseconds, and most operations cost one: a trigonometric function
           reduces a large argument (150 ns), and fmod works bit by bit
           across its operands' exponents (8 microseconds from 1.7e308 to an
           odd denormal, 1.2 for 1e300 % 1e-300). */
        Real operationCost(const std::string& op) {
            static const std::map<std::string, Real> costs = {
                {"%", 256.0}, {"%=", 256.0}, {"mod", 256.0}, {"sin", 8.0}, {"cos", 8.0}, {"tan", 8.0},
                {"cot", 8.0}, {"sec", 8.0}, {"csc", 8.0}, {"sinc", 8.0}};
            const auto c = costs.find(lower(op));
            return c == costs.end() ? 1.0 : c->second;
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
               null * null null, null < x 0), or perhaps null where exprtk folds
               what the validator does not: no range is known through it */
            bool null = false, maybeNull = false;
            bool variable = false;      // exprtk's variable node: a name, or an element at a constant index
            bool negatedVariable = false;   // -a of such a node, which exprtk folds back to a when negated
            /* a vector '?:' or 'if', which exprtk computes into the store of the
               vector assigned from it, as many elements as its own size */
            bool conditional = false;
            bool definition = false;    // such a copy: a vector's definition from an expression
            bool writesVector = false;  // computed through a vector's assignment or swap
            // such an assignment from a shorter vector, to which exprtk shortens it
            bool shortened = false;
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
            bool continues = false; // a continue of this loop, which may skip a counter's step
            std::size_t depth = 0;  // the nesting where the loop starts
            // the dearest break and continue read so far, charged once each: one jump ends an iteration
            Real breakCost = 0.0, continueCost = 0.0;
            bool counted = false;   // charged whole before it runs, not by iteration
            // a condition exprtk folds, of a loop it makes null: left uncharged
            bool constant = false;
            bool dropped = false;   // in a statement taken out of the text
        };

        // where the reading stands: a token, and the edits and loops read so far
        struct Mark {
            std::size_t token, edits, loops;
        };

        struct Edit {
            std::size_t from, to;
            std::string text;
            // an insertion that opens what holds the text after it (a call, a bracket)
            bool opens = false;
        };

        // A statement of a sequence, and what exprtk's keeping or dropping it needs.
        struct Statement {
            Value value;
            bool effect = false;                // a side effect to exprtk
            std::size_t first = 0, end = 0;     // its tokens
            std::size_t edits = 0, loops = 0;   // the first of its edits and loops
        };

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

        /* exprtk's tokens of a text, counting the reads of them: the text is
           read in a time linear in its tokens, and the count shows it */
        class ReadTokens {
          public:
            const token& operator[](std::size_t i) const {
                ++reads_;
                return ts_[i];
            }
            std::size_t size() const { return ts_.size(); }
            void reserve(std::size_t n) { ts_.reserve(n); }
            void push_back(const token& t) { ts_.push_back(t); }
            std::size_t reads() const { return reads_; }

          private:
            std::vector<token> ts_;
            mutable std::size_t reads_ = 0;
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
                result_.tokens = ts_.size();
                result_.tokenReads = ts_.reads();
                return result_;
            }

          private:
            // the whole text, read and rewritten
            void validate();
            void exponentWithDigits(const token& t) const;
            std::string edited();
            void enclose(std::size_t from, std::size_t to, const std::string& open, const std::string& close);
            void evaluatedBesideZero(std::size_t first, std::size_t end, const Value& v, const Value& other);
            void evaluatedBeforeConstant(std::size_t first, std::size_t end, const Value& v, const Value& other,
                                         bool conjunction);
            void unfolded(std::size_t first, std::size_t end);
            Mark mark() const;
            void replaced(const Mark& from, const Mark& to, const std::string& text);

            // reading: expressiongrammar.ipp
            const token& tok(std::size_t ahead = 0) const;
            bool atEnd() const;
            bool is(token::token_type t) const;
            bool isWord(const char* word) const;
            void next();
            bool accept(token::token_type t);
            [[noreturn]] void unexpected() const;
            void expect(token::token_type t);
            std::size_t position() const;
            Value statement();
            void corpus();
            Statement sequenceStatement();
            Value expression(int level);
            Value branch(int level);
            Value ternary(Value condition, const Mark& from);
            Value symbol();
            Value named(const std::string& name, const std::string& key);
            void bracketFollows();
            Value call(int n);
            Value sequence();
            Value block(const char* loop);
            Value conditional();
            Value repeatLoop();
            Value condition();
            std::pair<std::size_t, std::size_t> spelling(std::size_t ahead) const;
            bool wholeAt(std::size_t ahead, Real& x) const;
            bool isName(std::size_t ahead, const std::string& key) const;
            std::size_t closing() const;
            Value forLoop();
            Value whileLoop();
            Value switchStatement();
            void switchCase(const std::string& construct, std::vector<Value>& cases);
            static Value switchOfConstants(const std::vector<Value>& cases, bool first);
            Value multiSwitch();
            Value null();
            Value returned();
            Value define();
            void vectorInitialiser(const std::string& name);
            Value filled(Real size);
            void zeroFilled(const std::string& name, std::size_t at, std::size_t from);
            void initialiserList(Real size);
            Real vectorSize();
            static std::string sizeForm();
            Real sizeExpression(int level);
            Real sizeOperand();

            // held while a construct is read: a level of nesting, a scope, a loop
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
                    v.loops_.back().depth = v.depth_;
                    v.open_.push_back(v.loops_.size() - 1);
                }
                ~InLoop() { v.open_.pop_back(); }
                Loop& loop() { return v.loops_[v.open_.back()]; }
                Validator& v;
            };

            /* held while a `[x]` fill's x is read, which exprtk evaluates once
               for each element: the work of one evaluation where the fill stands */
            struct Repeated {
                explicit Repeated(Validator& v) : v(v), loops(v.open_.size()), outer(v.repeated_) {
                    v.repeated_ = this;
                }
                ~Repeated() { v.repeated_ = outer; }
                Real each() const { return charged + worked; }
                Validator& v;
                const std::size_t loops;
                Repeated* const outer;
                Real charged = 0.0, worked = 0.0;
            };

            // typing and charging: expressiontyping.ipp
            void charge(Real elements);
            void charge(Real operations, std::size_t loops);
            void work(Real operations);
            void scalar(const Value& v) const;
            void scalar(const Value& v, const std::string& construct) const;
            bool kept(const Statement& s);
            bool delimited(const Statement& s) const;
            Value combine(const Value& a, const Value& b, const token& op);
            Value comparedWithNull(const Value& a, const Value& b, std::size_t first, std::size_t at,
                                   std::size_t from, bool equal);
            Value testedForNan(const Value& x, std::size_t from, std::size_t to, bool equal);
            static bool arithmetic(token::token_type t);
            static Value withNull(const Value& a, const Value& b, const token& op);
            static Value literalValue(Real x);
            static Value perhapsNull();
            static Value exprtkNull();
            static bool logicOrOrder(const token& op);
            Value nanForNull(const Mark& from, const Mark& to);
            Value nanCondition(const Value& c, const Mark& from);
            Value unchangedByNull(const Value& target, const Mark& op);
            static bool fold(const token& op, Real a, Real b, Real& result);
            Value chosen(const Value& condition, const Value& a, const Value& b, const char* construct);
            Value chosenVector(const Value* taken, const Value& a, const Value& b, const char* construct);
            void writable(const Value& target);
            Value assign(const Value& target, const Value& value, const token& op, std::size_t first,
                         bool oneToken);
            static void vectorSource(const std::string& name, Real size, const Value& source,
                                     bool compound = false);
            void compound(const Value& target, const token& op, std::size_t first);
            static void operand(const Value& v);
            static void readWhole(const Value& v);
            static std::string vectorRemainder();
            Value swap(const Value& a, const Value& b);
            const Local* local(const std::string& name) const;
            BoundName bound(const std::string& name);
            static bool free(BoundName::Kind k);
            static bool reserved(const std::string& name);
            void constantElement(const std::string& key, Real index);
            void defineName(const std::string& name, Real size);
            void newLocal();
            static Value withNull(const std::string& f, int n, const std::vector<Value>& args);
            static bool folded(const std::string& f, const std::vector<Value>& args, Real& result);
            static Value sequenceValue(const Value& last, std::size_t count, std::size_t kept);
            static void foldedCondition(Loop& loop, const Value& c, bool until);
            Value jump();

            // proofs of indices, counted loops and converted arguments: expressionproofs.ipp
            static Range bounds(token::token_type op, const Value& a, const Value& b);
            static Range bounds(const std::string& f, const std::vector<Value>& args);
            static bool inside(Real index, Real size);
            Value element(Value v, const std::string& key, const Value& index,
                          std::size_t from, std::size_t to);
            void checkIndex(const char* check, const std::string& name, Real size,
                            std::size_t from, std::size_t to);
            void guardConversion(const std::string& function, std::size_t argument, const Value& x,
                                 std::size_t from, std::size_t to);
            bool countedCondition(Counter& c, token::token_type end) const;
            bool countedStep(Counter& c, std::size_t ahead, token::token_type end) const;
            static bool writing(token::token_type t);
            void findWrites();
            bool writes(const std::string& key, std::size_t end) const;
            bool writes(const std::string& key, std::size_t from, std::size_t end) const;
            void countedBody(const char* loop, Counter& c, std::size_t end, std::size_t steps);
            Counter whileCounter() const;
            void countLoop(Loop& loop, const Counter& c);

            const std::string& text_;
            const BoundNames& names_;
            const bool checkProofs_, checkConstants_;
            ReadTokens ts_;
            token end_;
            std::size_t pos_ = 0, depth_ = 0, statements_ = 0, loopDepth_ = 0, locals_ = 0;
            // the calls the compiled text makes to check indices, loops and conversions
            std::size_t checks_ = 0;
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
            std::size_t stores_ = 0;    // assignments, swaps and definitions read
            Repeated* repeated_ = nullptr;  // the `[x]` fill being read
            // where the tokens may write a name, by name, and where they swap
            std::map<std::string, std::vector<std::size_t>> written_;
            std::vector<std::size_t> swaps_;
            // a bracket exprtk multiplies by what is before it
            static constexpr std::size_t noToken = std::size_t(-1);
            std::size_t impliedProduct_ = noToken;
            /* where such a bracket stands: exprtk's parser inserts each '*' into
               the tokens left, one at a time, which grows as the square of the
               text; the compiled text writes it */
            std::vector<std::size_t> products_;
            /* exprtk's side effect of the statement being read, as it keeps or
               drops the statements before a sequence's last; and the scope depth
               of each element it made a variable, by vector and index */
            bool effect_ = false;
            std::map<std::pair<std::string, long long>, std::size_t> constantElements_;
            // the elements at an index known to be one number, which exprtk may fold
            std::set<std::pair<std::string, long long>> foldedElements_;
            Real total_ = 0.0, start_ = 0.0, elements_ = 0.0;
            std::string deferred_;
            ValidatedExpression result_;
        };

        void Validator::validate() {
            if (text_.size() > ExpressionLimits::maxLength)
                refuse("math expression text exceeds " +
                       std::to_string(ExpressionLimits::maxLength) + " characters");
            tokens lexer;
            const bool lexed = lexer.process(text_);
            for (std::size_t i = 0; i < lexer.size(); ++i)
                exponentWithDigits(lexer[i]);
            if (!lexed || lexer.empty() || !prepare(lexer)) {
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
                ++checks_;
                enclose(loop.conditionFrom, loop.conditionTo,
                        std::string(loopStepName) + "(" + number(loop.operations) + ", (", "))");
            }
            if (checks_ > ExpressionLimits::maxChecks)
                refuse("math expression needs more than " + std::to_string(ExpressionLimits::maxChecks) +
                       " checks as it runs (each index computed and not proven inside its vector, "
                       "loop charged by iteration, and argument converted to an integer)");
            for (std::size_t p : products_)
                edits_.push_back({p, p, "*"});
            result_.text = edited();
        }

        /* exprtk's lexer reads a number on through an e, as the start of its
           exponent, whatever names are bound: one whose e is followed by no
           digit (2e, 2ex, 2e+x) it refuses as a number, never a product */
        void Validator::exponentWithDigits(const token& t) const {
            if (t.type != token::e_number && t.type != token::e_err_number)
                return;
            std::size_t end = t.position + t.value.size();
            // an error token stops before the letter that ends the number
            if (t.type == token::e_err_number && end < text_.size())
                ++end;
            const std::string spelled = text_.substr(t.position, end - t.position);
            const char last = spelled.empty() ? ' ' : char(std::tolower(spelled.back()));
            if (spelled.find_first_of("eE") != std::string::npos && (last == 'e' || last == '+' || last == '-'))
                refuse("math expression number '" + spelled + "' has an exponent without digits "
                       "(a product is written with '*')");
        }

        std::string Validator::edited() {
            /* at one place: what closes, as it was written (the inner first),
               then what opens, the outer first (it was written after what it
               holds), then a replacement, which is of an operand */
            const auto rank = [](const Edit& e) { return e.from != e.to ? 2 : e.opens ? 1 : 0; };
            std::stable_sort(edits_.begin(), edits_.end(), [&rank](const Edit& a, const Edit& b) {
                return a.from < b.from || (a.from == b.from && rank(a) < rank(b));
            });
            for (auto e = edits_.begin(); e != edits_.end();) {
                const auto same = std::find_if(e, edits_.end(), [e, &rank](const Edit& f) {
                    return f.from != e->from || rank(f) != rank(*e);
                });
                if (rank(*e) == 1)
                    std::reverse(e, same);
                e = same;
            }
            std::string text;
            std::size_t from = 0;
            for (const Edit& e : edits_) {
                if (e.from < from)
                    continue;   // a product within a statement taken out
                text.append(text_, from, e.from - from).append(e.text);
                from = e.to;
            }
            return text.append(text_, from, std::string::npos);
        }

        Mark Validator::mark() const { return {pos_, edits_.size(), loops_.size()}; }

        /* the tokens from from to to become text; the edits and loops read
           between are taken out with them */
        void Validator::replaced(const Mark& from, const Mark& to, const std::string& text) {
            edits_.erase(edits_.begin() + std::ptrdiff_t(from.edits), edits_.begin() + std::ptrdiff_t(to.edits));
            for (std::size_t i = from.loops; i < to.loops; ++i)
                loops_[i].dropped = true;
            const auto at = [this](std::size_t t) { return t < ts_.size() ? ts_[t].position : text_.size(); };
            edits_.push_back({at(from.token), at(to.token), text});
        }

        // the text from from to to, held between open and close
        void Validator::enclose(std::size_t from, std::size_t to, const std::string& open, const std::string& close) {
            edits_.push_back({from, from, open, true});
            edits_.push_back({to, to, close});
        }

    }

    ValidatedExpression validateExpression(const std::string& text, const BoundNames& names,
                                           bool checkProofs, bool checkConstantIndices) {
        return Validator(text, names, checkProofs, checkConstantIndices)();
    }

}

#endif
