/* Typing and charging: what exprtk makes of each sub-expression (a number,
   or a vector and its size; what it folds as it compiles, null among it;
   which statements of a sequence it keeps), what a text may write, and what
   each vector operation, loop iteration and jump costs the budget. */

#include <selvarant/math/expressions/expressionvalidator.ipp>
#include <cmath>
#include <memory>

namespace QuantLib {

    namespace {

        /* exprtk ends an iteration by break or continue through a C++
           exception, which costs about as much as a hundred iterations, and
           thirty more for each level of nesting it unwinds to its loop (0.6
           to 1 microsecond a function call: a continue under 96 calls of
           max took 2 s of the budget when charged 100) */
        const Real jumpCost = 100.0, jumpLevelCost = 30.0;

        // Work of a vector operation: each iteration of the innermost loop, or once.
        void Validator::charge(Real elements) { charge(elements, open_.size()); }

        /* Work on numbers, charged to the innermost loop's iteration; outside
           loops the text's length bounds it. */
        void Validator::work(Real operations) {
            if (!open_.empty())
                loops_[open_.back()].operations += operations;
            if (repeated_ && repeated_->loops == open_.size())
                repeated_->worked += operations;
        }

        // work done where the outermost of the loops around stand, or once if none
        void Validator::charge(Real operations, std::size_t loops) {
            total_ += operations;
            if (repeated_ && repeated_->loops == loops)
                repeated_->charged += operations;
            if (loops == 0)
                start_ += operations;
            else
                loops_[open_[loops - 1]].operations += operations;
        }

        exprtk::symbol_table<Real>& checks();

        void Validator::scalar(const Value& v) const {
            if (v.surelyVector())
                refuse("math expression vector used where a number is needed, before position " +
                       std::to_string(position()));
        }

        void Validator::scalar(const Value& v, const std::string& construct) const {
            if (v.surelyVector())
                refuse("math expression " + construct + " gives a vector where a number is needed");
        }

        /* exprtk drops a statement before a sequence's last that is a name,
           an element at a constant index, a number or null, or has no side
           effect: no assignment, definition, swap, break or continue, nor the
           first read of an element at a constant index in its scope. The
           checks inserted into such a statement would keep it (exprtk counts
           any call as a side effect): it is taken out of the text instead,
           which then reads nothing of it. */
        bool Validator::kept(const Statement& s) {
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
        bool Validator::delimited(const Statement& s) const {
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

        Value Validator::combine(const Value& a, const Value& b, const token& op) {
            Value v;
            // two vectors give the shorter one's elements
            v.size = a.surelyVector() && b.surelyVector() ? std::min(a.size, b.size) : std::max(a.size, b.size);
            v.uncertain = v.isVector() && !a.surelyVector() && !b.surelyVector();
            // & and | are exprtk's short-circuit forms, which it builds before it folds null
            const bool shortCircuit = op.type == token::e_symbol && (op.value == "&" || op.value == "|");
            if (v.isVector()) {
                if (op.type == token::e_mod)
                    refuse(vectorRemainder());
                // exprtk reads a vector's first element there, a number
                if (shortCircuit)
                    refuse("math expression '" + op.value + "' with a vector is not supported (write '" +
                           (op.value == "&" ? "and" : "or") + "')");
                operand(a);
                operand(b);
                charge(v.size * operationCost(op.value));
                return v;
            }
            if (!a.constant || !b.constant)
                work(operationCost(op.value));
            // exprtk folds & or | whose constant left side decides it, as it reads
            if (shortCircuit && a.constant && (a.number != 0.0) != (op.value == "&"))
                return literalValue(op.value == "&" ? 0.0 : 1.0);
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

        /* exprtk folds x * 0, 0 * x, x / 0, 0 / x, x ^ 0 and pow(x, 0) to a
           constant, and x & 0, x | 1 likewise, x unevaluated, whatever spelling
           made the constant (a literal, arithmetic, a function of constants, a
           switch of constants); and x + 0, 0 + x to x, -0 for x = -0. A
           control structure as x too, unless exprtk makes it its null, which
           the operation folds away whether the constant is folded or not. */
        void Validator::evaluatedBesideZero(std::size_t first, std::size_t end, const Value& v,
                                            const Value& other) {
            if (v.constant && v.number == 0.0 && !v.isVector() && !v.nullable() && !other.constant &&
                !other.isVector() && !other.null)
                unfolded(first, end);
        }

        void Validator::evaluatedBeforeConstant(std::size_t first, std::size_t end, const Value& v,
                                                const Value& other, bool conjunction) {
            if (v.constant && (v.number != 0.0) != conjunction && !v.isVector() && !v.nullable() &&
                !other.constant && !other.isVector())
                unfolded(first, end);
        }

        /* The constant c of tokens [first, end), with what follows it up to the
           next token, is written ((c) - selvarant_zero_), which exprtk cannot
           fold: the operation is computed, its other operand evaluated. */
        void Validator::unfolded(std::size_t first, std::size_t end) {
            if (first >= end)
                return;
            const std::size_t from = ts_[first].position, to = end < ts_.size() ? ts_[end].position : text_.size();
            enclose(from, to, "((", ") - " + std::string(zeroName) + ")");
        }

        /* exprtk builds x == null (x = null, null == x, x != null, x <> null)
           as a test of its null for NaN, which always holds, x unevaluated:
           the text tests x instead, with null and the operator taken out. a
           is tokens [first, at), the operator at at, b from from on. */
        Value Validator::comparedWithNull(const Value& a, const Value& b, std::size_t first, std::size_t at,
                                          std::size_t from, bool equal) {
            const std::size_t end = pos_ < ts_.size() ? ts_[pos_].position : text_.size();
            if (b.null) {
                edits_.push_back({ts_[at].position, end, ""});
                return testedForNan(a, ts_[first].position, ts_[at].position, equal);
            }
            edits_.push_back({ts_[first].position, ts_[from].position, ""});
            return testedForNan(b, ts_[from].position, end, equal);
        }

        // the text from from to to, x, becomes selvarant_nan_((x), 1), or 0 for inequality
        Value Validator::testedForNan(const Value& x, std::size_t from, std::size_t to, bool equal) {
            if (x.isVector())
                refuse("math expression compares a vector with null, which is not supported");
            enclose(from, to, std::string(nanTestName) + "((", std::string("), ") + (equal ? "1" : "0") + ")");
            if (x.constant)
                return literalValue(std::isnan(x.number) == equal ? 1.0 : 0.0);
            work(1.0);
            Value v;
            v.range = within(0.0, 1.0, true);
            return v;
        }

        bool Validator::arithmetic(token::token_type t) {
            return t == token::e_add || t == token::e_sub || t == token::e_mul || t == token::e_div ||
                   t == token::e_mod || t == token::e_pow;
        }

        /* What exprtk folds an operation with null to: null == null is 1 and
           null != null 0, any other operation of two nulls null (x == null is
           the text's own test, comparedWithNull, and null beside an order or
           logic the caller's NaN, nanForNull); null + x (- * / % ^ alike) is
           x, null < x (<= > >= and, nand, or, nor, xor, xnor alike) 0. */
        Value Validator::withNull(const Value& a, const Value& b, const token& op) {
            if (a.null && b.null && (op.type == token::e_eq || op.type == token::e_ne))
                return literalValue(op.type == token::e_eq ? 1.0 : 0.0);
            if (a.null && b.null)
                return a;
            if (arithmetic(op.type)) {
                Value v = a.null ? b : a;
                v.name.clear();
                v.bound = false;
                return v;
            }
            return literalValue(0.0);
        }

        // a number exprtk computes as it compiles
        Value Validator::literalValue(Real x) {
            Value v;
            v.constant = true;
            v.number = x;
            v.range = exactly(x);
            return v;
        }

        // a number exprtk may fold to null: nothing is known of it
        Value Validator::perhapsNull() {
            Value v;
            v.maybeNull = true;
            return v;
        }

        Value Validator::exprtkNull() {
            Value v;
            v.null = true;
            return v;
        }

        // the operators whose operand exprtk's null makes 0, the other operand unevaluated
        bool Validator::logicOrOrder(const token& op) {
            static const std::set<std::string> words = {"and", "nand", "or", "nor", "xor", "xnor"};
            return op.type == token::e_lt || op.type == token::e_lte || op.type == token::e_gt ||
                   op.type == token::e_gte || (op.type == token::e_symbol && words.count(lower(op.value)));
        }

        /* exprtk folds its null beside a comparison or logic to 0, two nulls
           there, not(null) and hypot(null, x) to null, the other operand
           unevaluated; there null is the NaN it stands for. What exprtk folds
           to null, however spelled, from from to to, becomes 0 / 0 over the
           variable that is always 0, which exprtk cannot fold. */
        Value Validator::nanForNull(const Mark& from, const Mark& to) {
            replaced(from, to, std::string("(") + zeroName + " / " + zeroName + ")");
            work(1.0);
            return Value();
        }

        /* exprtk folds a conditional of a constant condition to its branch, a NaN
           one (0 / 0, a dictionary NaN) to the first, whole where it is a
           vector; its null it leaves to the evaluation, which takes the first
           too, but of vectors as many elements as the shorter one has. A null
           condition, however spelled, from from on, is written 0 / 0: one rule
           for every NaN the text compiles to. */
        Value Validator::nanCondition(const Value& c, const Mark& from) {
            if (!c.null)
                return c;
            replaced(from, mark(), "(0 / 0)");
            return literalValue(std::numeric_limits<Real>::quiet_NaN());
        }

        /* a op= null is a := a op null, which exprtk folds to a: a is left
           unchanged, as exprtk alone leaves it from a := a + null (it would
           write NaN); the operator and null, from op on, are taken out */
        Value Validator::unchangedByNull(const Value& target, const Mark& op) {
            writable(target);
            replaced(op, mark(), "");
            Value v = target;
            v.name.clear();
            v.bound = false;
            return v;
        }

        // The arithmetic exprtk folds, for the indices and loop conditions it folds.
        bool Validator::fold(const token& op, Real a, Real b, Real& result) {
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
        Value Validator::chosen(const Value& condition, const Value& a, const Value& b,
                                const char* construct) {
            const Value& taken = condition.number != 0.0 ? a : b;
            if (a.isVector() || b.isVector())
                return chosenVector(condition.constant ? &taken : 0, a, b, construct);
            if (condition.constant) {
                Value v = taken;
                v.name.clear();
                v.bound = false;
                return v;
            }
            work(1.0);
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
        Value Validator::chosenVector(const Value* taken, const Value& a, const Value& b,
                                      const char* construct) {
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
                v.shortened = taken->shortened;
            } else {
                v.size = std::min(a.size, b.size);
                v.uncertain = a.uncertain || b.uncertain;
                v.conditional = true;
                v.writesVector = a.writesVector || b.writesVector;
                v.shortened = a.shortened || b.shortened;
                charge(v.size);
            }
            return v;
        }

        /* exprtk computes an element-by-element operation on a vector's
           assignment or swap into that vector's store, overwriting what was
           assigned */
        void Validator::operand(const Value& v) {
            if (v.writesVector)
                refuse("math expression uses a vector's assignment or swap as an operand of an "
                       "element-by-element operation, which is not supported");
        }

        /* exprtk gives a vector's assignment from a shorter vector the
           shorter one's size: a reduction would read it so (through a
           conditional, or a sequence it ends, too) */
        void Validator::readWhole(const Value& v) {
            if (v.shortened)
                refuse("math expression reads whole a vector's assignment from a shorter vector, "
                       "which is not supported");
        }

        // exprtk computes a remainder with a vector wrongly (but `a %= v` and `a %= x`)
        std::string Validator::vectorRemainder() {
            return "math expression remainder '%' of a vector expression is not supported";
        }

        void Validator::writable(const Value& target) {
            if (target.name.empty())
                refuse("math expression assigns to something that is not a variable");
            if (target.bound)
                refuse("assignment to " + target.name + " is not allowed");
            const Local* l = local(lower(target.name));
            if (l && l->fixed)
                refuse("math expression writes '" + target.name +
                       "', set once to a number, in a form that is not supported");
            ++writes_[lower(target.name)];
            ++stores_;
        }

        // the target's first token is first, the source a name or a number if oneToken
        Value Validator::assign(const Value& target, const Value& value, const token& op, std::size_t first,
                                bool oneToken) {
            writable(target);
            effect_ = true;
            if (target.isVector()) {
                vectorSource(target.name, target.size, value, op.type != token::e_assign);
                if (op.type != token::e_assign && value.isVector() && !oneToken)
                    compound(target, op, first);
                charge(target.size * operationCost(op.value));
            } else if (value.surelyVector()) {
                refuse("math expression assigns a vector to '" + target.name + "' with '" +
                       op.value + "'");
            } else {
                work(operationCost(op.value));
            }
            Value v;
            v.size = target.size;
            v.writesVector = target.isVector();
            v.shortened = target.isVector() && value.isVector() && value.size < target.size;
            return v;
        }

        /* exprtk gives the store of a vector assigned with := to the vector
           expression it is assigned from: a '?:' or 'if' of vectors then
           copies its own size into it, and an expression through another
           vector's assignment or swap leaves it unwritten; a compound
           assignment is written as := (see compound) */
        void Validator::vectorSource(const std::string& name, Real size, const Value& source, bool compound) {
            if (source.writesVector)
                refuse("math expression assigns to vector '" + name +
                       "' an expression that assigns or swaps a vector, which is not supported");
            if (!compound && source.definition && source.size > size)
                refuse("math expression assigns to vector '" + name + "' of size " + number(size) +
                       " the definition of a larger vector from an expression, which is not supported");
            if (!compound && source.conditional && (source.size > size || source.uncertain))
                refuse("math expression assigns to vector '" + name + "' of size " + number(size) +
                       " a '?:' or 'if' of larger vectors, which is not supported");
        }

        /* exprtk computes `a += v * 2` (but not `a += v` or `a += x * 2`) by
           reading its target as the vector expression's result: the text says
           `a := a + (v * 2)` instead, element by element over the shorter as
           for any other source. The target, from its first token (`(a)` too,
           which exprtk takes before `+=` but not before `:=`), is written as
           the name; one in another form exprtk refuses is left to it. The
           source ends where the assignment is read to. */
        void Validator::compound(const Value& target, const token& op, std::size_t first) {
            if (op.type == token::e_modass)
                refuse(vectorRemainder());
            for (std::size_t i = first; ts_[i].position < op.position; ++i)
                if (ts_[i].type != token::e_symbol && ts_[i].type != token::e_lbracket &&
                    ts_[i].type != token::e_rbracket)
                    return;
            const std::string operation = op.value.substr(0, op.value.size() - 1);
            edits_.push_back({ts_[first].position, op.position + op.value.size(),
                              target.name + " := " + target.name + " " + operation + " ("});
            edits_.push_back({position(), position(), ")"});
        }

        Value Validator::swap(const Value& a, const Value& b) {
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
            } else {
                work(1.0);
            }
            return v;
        }

        // names

        const Local* Validator::local(const std::string& name) const {
            for (auto s = scopes_.rbegin(); s != scopes_.rend(); ++s) {
                const auto found = s->find(name);
                if (found != s->end())
                    return &found->second;
            }
            return 0;
        }

        BoundName Validator::bound(const std::string& name) {
            BoundName b = names_.find(name);
            if (b.kind == BoundName::Unresolved) {
                const std::string key = lower(name);
                if (unresolved_.emplace(key, name).second)
                    result_.unresolved.push_back(name);
            }
            return b;
        }

        bool Validator::free(BoundName::Kind k) {
            return k == BoundName::None || k == BoundName::Unresolved;
        }

        bool Validator::reserved(const std::string& name) {
            const std::string n = lower(name);
            for (const char* check : {checkedIndexName, loopStepName, wholeArgumentName,
                                      provenIndexName, countedLoopName, loopEntryName, exactAtanName,
                                      exactAsinhName,
                                      exactAcoshName, exactHypotName, zeroName, nanTestName})
                if (n == check)
                    return true;
            return false;
        }

        /* exprtk makes the element at a constant index a variable of the scope,
           unless one of this scope or one around it already is: the first such
           read counts as a side effect */
        void Validator::constantElement(const std::string& key, Real index) {
            const std::size_t depth = scopes_.size() - 1;
            const auto e = constantElements_.emplace(std::make_pair(key, static_cast<long long>(index)), depth);
            if (e.second || e.first->second > depth) {
                e.first->second = depth;
                effect_ = true;
                newLocal();
            }
        }

        void Validator::defineName(const std::string& name, Real size) {
            const std::string key = lower(name);
            if (reserved(name))
                refuse("math expression name '" + name + "' is reserved");
            if (reservedSymbol(name) || arity(key) ||
                local(key) || !free(names_.find(name).kind))
                refuse("math expression name '" + name + "' is already defined");
            newLocal();
            scopes_.back()[key] = Local{size, Range()};
        }

        // a definition or an element exprtk adds to the locals of the text
        void Validator::newLocal() {
            if (++locals_ > ExpressionLimits::maxDefinitions)
                refuse("math expression exceeds " + std::to_string(ExpressionLimits::maxDefinitions) +
                       " local definitions (each 'var', and each element read at a constant index)");
        }

        // functions, sequences and loops

        /* exprtk folds a function of one or two arguments with null as it
           folds an operation: mod and pow as % and ^, the others to null
           (not, whose null the caller has made a NaN, aside) */
        Value Validator::withNull(const std::string& f, int n, const std::vector<Value>& args) {
            // exprtk gives a sum, product, average or extreme of one argument as that argument
            static const std::set<std::string> itself = {"sum", "mul", "avg", "min", "max"};
            if (args.size() == 1 && itself.count(f)) {
                Value v = args[0];
                v.name.clear();
                v.bound = false;
                return v;
            }
            /* of two arguments, one null decides it whatever the other is (a
               control structure exprtk may make null too) */
            const bool decided = n == 2 && (args[0].null || args[1].null);
            if ((n != 1 && n != 2) ||
                (!decided && std::any_of(args.begin(), args.end(), [](const Value& a) { return a.maybeNull; })))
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

        /* exprtk folds a call of constants, of any function, to its value as it
           compiles: that value is exprtk's function's, computed over variables
           that hold the constants (a call of each name and count of up to 16
           arguments compiled once; one parser, whose making costs more than a
           short compile). f is the name as compiled. */
        bool Validator::folded(const std::string& f, const std::vector<Value>& args, Real& result) {
            struct Call {
                std::vector<Real> x;
                exprtk::symbol_table<Real> table;
                exprtk::expression<Real> e;
                bool compiled = false;
                Call(const std::string& f, std::size_t n, exprtk::parser<Real>& p) : x(n) {
                    std::string text = f + "(";
                    for (std::size_t i = 0; i < n; ++i) {
                        table.add_variable("a" + std::to_string(i), x[i]);
                        text += (i ? ", a" : "a") + std::to_string(i);
                    }
                    e.register_symbol_table(table);
                    e.register_symbol_table(checks());
                    compiled = p.compile(text + ")", e);
                }
            };
            thread_local exprtk::parser<Real> parser;
            thread_local std::map<std::pair<std::string, std::size_t>, std::unique_ptr<Call>> calls;
            std::unique_ptr<Call> own;
            std::unique_ptr<Call>& c = args.size() <= 16 ? calls[std::make_pair(f, args.size())] : own;
            if (!c)
                c.reset(new Call(f, args.size(), parser));
            for (std::size_t i = 0; i < args.size(); ++i)
                c->x[i] = args[i].number;
            result = c->compiled ? c->e.value() : 0.0;
            return c->compiled;
        }

        /* exprtk drops the statements before the last that do nothing and
           gives the last one's own node when it alone is left: a vector
           then. Otherwise it gives that node's first element. */
        Value Validator::sequenceValue(const Value& last, std::size_t count, std::size_t kept) {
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
            // exprtk keeps the last statement's own node where it drops the others
            v.null = last.null && kept == 0;
            v.maybeNull = last.maybeNull || (last.null && kept > 0);
            return v;
        }

        /* exprtk folds a loop without break or continue whose condition is
           constant: to null where it never runs or stops at once, which is
           left to it, and to nothing where it never ends, which is refused */
        void Validator::foldedCondition(Loop& loop, const Value& c, bool until) {
            if (!c.constant || loop.jumps)
                return;
            if ((c.number != 0.0) != until)
                refuse("math expression loop whose condition never ends it, with no 'break', "
                       "is not supported");
            loop.constant = true;
        }

        Value Validator::jump() {
            const std::string word = tok().value;
            if (loopDepth_ == 0)
                refuse("math expression '" + word + "' outside a loop");
            if (loopDepth_ != open_.size())
                refuse("math expression '" + word + "' in a loop's condition is not supported");
            /* one jump ends an iteration: a continue may cost each iteration of
               its loop, a break the loop once, where it stands */
            Loop& loop = loops_[open_.back()];
            const Real cost = jumpCost + jumpLevelCost * Real(depth_ - loop.depth);
            if (exprtk::details::imatch(word, "continue")) {
                loop.operations += std::max(cost - loop.continueCost, 0.0);
                loop.continueCost = std::max(cost, loop.continueCost);
                loop.continues = true;
            } else if (cost > loop.breakCost) {
                charge(cost - loop.breakCost, open_.size() - 1);
                loop.breakCost = cost;
            }
            loop.jumps = true;
            effect_ = true;
            next();
            if (is(token::e_lsqrbracket))
                refuse("math expression '" + word + "' with a value is not supported");
            return Value();
        }

    }

}
