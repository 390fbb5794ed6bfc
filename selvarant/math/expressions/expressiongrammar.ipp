/* Reading a text: a recursive descent over exprtk's tokens that mirrors its
   parser, statement by statement, with the names, vectors and control
   structures a text defines. What each form is typed and charged, and what
   its indices prove, the parts beside this one say. */

#include <selvarant/math/expressions/expressionvalidator.ipp>
#include <selvarant/utilities/interruption.hpp>
#include <tuple>

namespace QuantLib {

    namespace {

        // tokens

        const token& Validator::tok(std::size_t ahead) const {
            return pos_ + ahead < ts_.size() ? ts_[pos_ + ahead] : end_;
        }

        bool Validator::atEnd() const { return pos_ >= ts_.size(); }

        bool Validator::is(token::token_type t) const { return tok().type == t; }

        bool Validator::isWord(const char* word) const {
            return is(token::e_symbol) && exprtk::details::imatch(tok().value, word);
        }

        void Validator::next() {
            if ((++pos_ & 4095) == 0)
                Interruption::check();
        }

        bool Validator::accept(token::token_type t) {
            if (!is(t))
                return false;
            next();
            return true;
        }

        void Validator::unexpected() const {
            if (atEnd())
                refuse("math expression ends unexpectedly");
            refuse("math expression: '" + tok().value + "' is not supported at position " +
                   std::to_string(tok().position));
        }

        void Validator::expect(token::token_type t) {
            if (!accept(t))
                unexpected();
        }

        std::size_t Validator::position() const { return atEnd() ? text_.size() : tok().position; }

        // statements

        Value Validator::statement() {
            statementAt_ = pos_;
            if (++statements_ > ExpressionLimits::maxStatements)
                refuse("math expression exceeds " +
                       std::to_string(ExpressionLimits::maxStatements) + " statements");
            return expression(0);
        }

        // grammar: exprtk's parse_corpus, parse_expression and parse_branch

        void Validator::corpus() {
            for (;;) {
                const Statement s = sequenceStatement();
                if (atEnd())
                    break;
                if (accept(token::e_eof) && atEnd())
                    break;
                kept(s);
            }
        }

        Statement Validator::sequenceStatement() {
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

        Value Validator::expression(int level) {
            Nested nested(*this);
            const std::size_t start = pos_;
            const Mark first = mark();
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
                const std::size_t at = pos_;
                const Mark before = mark();
                if (implied) {
                    t.type = token::e_mul;
                    t.value = "*";
                    impliedProduct_ = noToken;
                    products_.push_back(t.position);
                } else {
                    next();
                }
                const std::size_t from = pos_;
                const Mark operand = mark();
                Value right = expression(op.right);
                if ((left.null || right.null) && !left.isVector() && !right.isVector() && logicOrOrder(t)) {
                    // the right side first: its edits stand after the left's
                    if (right.null)
                        right = nanForNull(operand, mark());
                    if (left.null)
                        left = nanForNull(first, before);
                }
                if (op.kind == Operator::Assign && t.type != token::e_assign && right.null && !left.isVector()) {
                    left = unchangedByNull(left, before);
                    if (level == 0 && is(token::e_ternary))
                        left = ternary(left, first);
                    continue;
                }
                if ((t.type == token::e_eq || t.type == token::e_ne) && left.null != right.null) {
                    left = comparedWithNull(left, right, start, at, from, t.type == token::e_eq);
                    if (level == 0 && is(token::e_ternary))
                        left = ternary(left, first);
                    continue;
                }
                if (t.type == token::e_mul || t.type == token::e_div || t.type == token::e_add) {
                    evaluatedBesideZero(start, at, left, right);
                    evaluatedBesideZero(from, pos_, right, left);
                } else if (t.type == token::e_pow) {
                    evaluatedBesideZero(from, pos_, right, left);
                } else if (t.type == token::e_symbol && (t.value == "&" || t.value == "|")) {
                    evaluatedBeforeConstant(from, pos_, right, left, t.value == "&");
                }
                if (op.kind == Operator::Assign)
                    left = assign(left, right, t, start, pos_ == from + 1);
                else if (op.kind == Operator::Swap)
                    left = swap(left, right);
                else
                    left = combine(left, right, t);
                if (level == 0 && is(token::e_ternary))
                    left = ternary(left, first);
            }
            return left;
        }

        Value Validator::branch(int level) {
            const Mark first = mark();
            Value v;
            if (is(token::e_number)) {
                v.constant = true;
                v.number = literal(tok().value);
                v.range = exactly(v.number);
                // exprtk reads some numbers an ulp or two off, and refuses the denormals
                Real read = 0.0;
                if (!exprtk::details::string_to_real(tok().value, read) || read != v.number)
                    edits_.push_back({tok().position, tok().position + tok().value.size(),
                                      exactNumber(v.number)});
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
                    v.conditional = v.definition = false;
                }
                if (v.isVector() && minus) {
                    operand(v);
                    v.writesVector = false;
                }
                if (v.isVector())
                    charge(v.size);
                else if (!v.constant)
                    work(1.0);
            } else {
                unexpected();
            }
            if (level == 0 && is(token::e_ternary))
                v = ternary(v, first);
            return v;
        }

        Value Validator::ternary(Value condition, const Mark& from) {
            scalar(condition);
            condition = nanCondition(condition, from);
            expect(token::e_ternary);
            const Value a = expression(0);
            expect(token::e_colon);
            const Value b = expression(0);
            return chosen(condition, a, b, "?:");
        }

        // names

        Value Validator::symbol() {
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
                // exprtk's swap function takes numbers only: it refuses two vectors unnamed
                if (a.isVector() || b.isVector())
                    refuse("math expression swap(a, b) of vectors is not supported (write a <=> b)");
                return swap(a, b);
            }
            if (key == "return")
                return returned();
            if (reservedSymbol(name) || name[0] == '$')
                refuse("math expression: '" + name + "' is not supported");
            next();
            return named(name, key);
        }

        Value Validator::named(const std::string& name, const std::string& key) {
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
            return element(v, key, index, open + 1, close);
        }

        // exprtk multiplies what was just read by a bracket after it
        void Validator::bracketFollows() {
            if (is(token::e_lbracket) || is(token::e_lsqrbracket) || is(token::e_lcrlbracket))
                impliedProduct_ = pos_;
        }

        // functions, sequences and control structures

        Value Validator::call(int n) {
            const std::string name = tok().value;
            const std::size_t nameEnd = tok().position + name.size();
            const std::size_t at = pos_;
            next();
            expect(token::e_lbracket);
            std::vector<Value> args;
            std::vector<Mark> starts, ends;     // where each argument stands
            for (;;) {
                const std::size_t from = position(), first = pos_;
                starts.push_back(mark());
                args.push_back(expression(0));
                ends.push_back(mark());
                guardConversion(name, args.size() - 1, args.back(), from, position());
                if (args.size() == 2 && lower(name) == "pow")
                    evaluatedBesideZero(first, pos_, args[1], args[0]);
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
                charge(args[0].size * operationCost(name));
                // exprtk adds the four partial products it keeps of a vector over 16 elements
                if (lower(name) == "mul" && args[0].size > 16.0)
                    refuse("math expression 'mul' of a vector of " + number(args[0].size) +
                           " elements is not supported (exprtk multiplies a vector of more than 16 wrongly)");
                if (n != 1)
                    readWhole(args[0]);
                if (n == 1) {
                    operand(args[0]);
                    v.size = args[0].size;  // element by element
                    v.uncertain = args[0].uncertain;
                }
                return v;
            }
            for (const Value& a : args)
                scalar(a);
            const std::string key = lower(name);
            if ((key == "equal" || key == "not_equal") && (args[0].null || args[1].null)) {
                // x, the argument that is not null (or null itself), tested for NaN
                const std::size_t k = args[0].null && !args[1].null ? 1 : 0;
                const std::size_t from = ts_[starts[k].token].position, to = ts_[ends[k].token].position;
                edits_.push_back({ts_[at].position, from, ""});
                edits_.push_back({to, ts_[pos_ - 1].position + 1, ""});
                return testedForNan(args[k], from, to, key == "equal");
            }
            /* not is logic, which takes a NaN as true, and hypot of a NaN and an
               infinity is inf: their null is a NaN (the last first: its edits
               stand after the others') */
            if (key == "not" || key == "hypot")
                for (std::size_t k = args.size(); k-- > 0;)
                    if (args[k].null)
                        args[k] = nanForNull(starts[k], ends[k]);
            // a call, and each argument after the first read
            if (!std::all_of(args.begin(), args.end(), [](const Value& a) { return a.constant; }))
                work(operationCost(name) + Real(args.size() - 1));
            /* the engine's asinh, acosh, hypot and atan in place of exprtk's,
               except of null, which exprtk's fold away */
            const bool exact = reserved(key + exactSuffix) &&
                               std::none_of(args.begin(), args.end(), [](const Value& a) { return a.null; });
            if (exact)
                edits_.push_back({nameEnd, nameEnd, exactSuffix});
            if (std::any_of(args.begin(), args.end(), [](const Value& a) { return a.nullable(); }))
                return withNull(key, n, args);
            // exprtk folds a call of any function of constants
            v.constant = std::all_of(args.begin(), args.end(),
                                     [](const Value& a) { return a.constant; }) &&
                         folded(exact ? key + exactSuffix : key, args, v.number);
            v.range = v.constant ? exactly(v.number) : bounds(key, args);
            return v;
        }

        // exprtk's multi-sequence: {a; b; ...} or (a, b, ...), a scope
        Value Validator::sequence() {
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

        Value Validator::block(const char* loop) {
            if (!is(token::e_lcrlbracket) && !is(token::e_lbracket))
                refuse(std::string("math expression '") + loop + "' loop needs its body in braces");
            return sequence();
        }

        Value Validator::conditional() {
            next();
            expect(token::e_lbracket);
            const Mark from = mark();
            const Value condition = nanCondition(expression(0), from);
            scalar(condition);
            if (accept(token::e_comma)) {
                const Value a = expression(0);
                expect(token::e_comma);
                const Value b = expression(0);
                expect(token::e_rbracket);
                return chosen(condition, a, b, "if");
            }
            expect(token::e_rbracket);
            // without an else, the other branch is a number, which exprtk folds to its null
            Value a, b = exprtkNull();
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
            if (a.isVector() || b.isVector() || condition.constant)
                return chosen(condition, a, b, "if");
            return perhapsNull();
        }

        Value Validator::repeatLoop() {
            next();
            InLoop loop(*this, 0);
            ++loopDepth_;
            Value body = exprtkNull();
            if (isWord("until")) {
                next();
            } else {
                Scope scope(*this);
                const bool around = effect_;
                std::size_t before = 0, count = 0;
                for (;;) {
                    const Statement s = sequenceStatement();
                    effect_ = around || s.effect || before > 0;
                    body = sequenceValue(s.value, ++count, before);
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
            // exprtk folds a loop that stops at once to its body where that is a constant
            if (loop.loop().constant && !body.constant)
                refuse("math expression 'repeat' loop whose constant condition stops it at once "
                       "needs a constant body");
            return loop.loop().constant && body.constant ? literalValue(body.number) : perhapsNull();
        }

        Value Validator::condition() {
            const Value c = expression(0);
            scalar(c);
            return c;
        }

        // where the token ahead is written
        std::pair<std::size_t, std::size_t> Validator::spelling(std::size_t ahead) const {
            const token& t = tok(ahead);
            return {t.position, t.position + t.value.size()};
        }

        // a whole number written as one token: a number or a dictionary constant
        bool Validator::wholeAt(std::size_t ahead, Real& x) const {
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

        bool Validator::isName(std::size_t ahead, const std::string& key) const {
            return tok(ahead).type == token::e_symbol && lower(tok(ahead).value) == key;
        }

        // the index of the bracket closing the one at pos_
        std::size_t Validator::closing() const {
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

        Value Validator::forLoop() {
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
            return loops_[index].constant ? exprtkNull() : perhapsNull();
        }

        Value Validator::whileLoop() {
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
            return loops_[index].constant ? exprtkNull() : perhapsNull();
        }

        /* cases and one default, in any order: exprtk builds no switch without a
           default, and folds one of constants to the first case that holds */
        Value Validator::switchStatement() {
            next();
            expect(token::e_lcrlbracket);
            std::vector<Value> cases;
            Value otherwise;
            bool defaulted = false;
            while (!accept(token::e_rcrlbracket)) {
                if (isWord("case")) {
                    switchCase("'switch'", cases);
                } else if (isWord("default") && !defaulted) {
                    defaulted = true;
                    next();
                    expect(token::e_colon);
                    otherwise = is(token::e_lcrlbracket) ? sequence() : expression(0);
                    scalar(otherwise, "'switch' default");
                    expect(token::e_eof);
                } else {
                    unexpected();
                }
            }
            if (!defaulted)
                refuse("math expression 'switch' without a 'default' is not supported");
            cases.push_back(otherwise);
            return switchOfConstants(cases, true);
        }

        // `case condition : consequent;`
        void Validator::switchCase(const std::string& construct, std::vector<Value>& cases) {
            next();
            cases.push_back(expression(0));
            scalar(cases.back(), construct + " case's condition");
            expect(token::e_colon);
            cases.push_back(expression(0));
            scalar(cases.back(), construct + " case");
            expect(token::e_eof);
        }

        /* `[*] { case c0 : e0; case c1 : e1; ... }` runs every case whose
           condition holds; exprtk folds one of constants to the last that
           holds, or 0 */
        Value Validator::multiSwitch() {
            next();
            expect(token::e_lcrlbracket);
            std::vector<Value> cases;
            do {
                if (!isWord("case"))
                    unexpected();
                switchCase("'[*]'", cases);
            } while (!accept(token::e_rcrlbracket));
            cases.push_back(literalValue(0.0));
            return switchOfConstants(cases, false);
        }

        /* conditions and consequents, then the default: a switch's folds to the
           first case that holds, a [*]'s to the last */
        Value Validator::switchOfConstants(const std::vector<Value>& cases, bool first) {
            if (!std::all_of(cases.begin(), cases.end(), [](const Value& v) { return v.constant; }))
                return perhapsNull();
            const Value* taken = &cases.back();
            for (std::size_t i = 0; i + 1 < cases.size(); i += 2) {
                if (cases[i].number != 0.0) {
                    taken = &cases[i + 1];
                    if (first)
                        break;
                }
            }
            return literalValue(taken->number);
        }

        /* null is a number, NaN, which exprtk folds away in arithmetic and
           comparisons; a loop whose condition is or folds to null it builds
           otherwise than as the loop the engine charges (running its body
           once, or refusing it), so null stays out of a loop's head. */
        Value Validator::null() {
            if (loopDepth_ < open_.size())
                refuse("math expression 'null' in a loop's condition or step is not supported");
            next();
            Value v;
            v.null = true;
            return v;
        }

        // refused once its values are read, so that their names are known
        Value Validator::returned() {
            next();
            if (accept(token::e_lsqrbracket) && !accept(token::e_rsqrbracket)) {
                do
                    expression(0);
                while (accept(token::e_comma));
            }
            refuse("math expression return statements are not supported");
        }

        // definitions

        Value Validator::define() {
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
            const std::size_t at = position();
            ++stores_;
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
                    const std::size_t source = position(), stores = stores_;
                    const Value init = single ? filled(v.size) : expression(0);
                    // exprtk evaluates [x] once for each element, writing what x writes each time
                    if (single && stores_ > stores)
                        refuse("math expression vector '" + name +
                               "' filled from [x] where x assigns, swaps or defines is not supported");
                    if (!single) {
                        vectorSource(name, v.size, init);   // assigned with :=
                        zeroFilled(name, at, source);
                        v.conditional = v.definition = true;
                        charge(v.size);
                    }
                    charge(v.size);
                } else {
                    scalar(expression(0));
                }
            }
            /* exprtk ends a vector's definition by taking the `;` after it, and
               reads on into the next statement (`-x` then subtracts): a second
               `;` ends that statement where it ends here */
            if (v.isVector() && !v.definition && is(token::e_eof) && !atEnd())
                edits_.push_back({position(), position(), ";"});
            defineName(name, v.size);
            effect_ = true;
            if (fixed) {
                Local& l = scopes_.back()[lower(name)];
                l.range = exactly(from);
                l.fixed = true;
            }
            v.maybeNull = !v.isVector();
            // exprtk gives a vector filled from a list or [x], or of zeros, as its first element
            return v.isVector() && !v.definition ? Value() : v;
        }

        /* `[x]`, which exprtk evaluates once for each of size elements: charged
           as the loop it is, x read once having been charged once (but for its
           work on numbers outside loops) */
        Value Validator::filled(Real size) {
            Value x;
            Real each = 0.0, numbers = 0.0;
            {
                Repeated fill(*this);
                x = expression(0);
                each = fill.each();
                numbers = fill.worked;
            }
            charge((size - 1.0) * each + (open_.empty() ? numbers : 0.0));
            return x;
        }

        /* exprtk allocates a vector it defines without filling it, and copies
           into it as many elements as an expression it is defined from has:
           the text fills it with zeros first, through a conditional whose
           condition is that fill (its first element, 0) and whose branch
           taken assigns the expression. The conditional copies the vector,
           which is the definition's value; it is charged so. */
        void Validator::zeroFilled(const std::string& name, std::size_t at, std::size_t from) {
            edits_.push_back({at, at, "((", true});
            edits_.push_back({from, from, "{}) ? " + name + " : (" + name + " := (", true});
            edits_.push_back({position(), position(), ")))"});
        }

        /* Besides a list, exprtk fills a vector it defines from `[x]`, or from
           an expression that starts with a vector's name; `null` leaves its
           elements undefined. */
        void Validator::vectorInitialiser(const std::string& name) {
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

        void Validator::initialiserList(Real size) {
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
        Real Validator::vectorSize() {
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

        std::string Validator::sizeForm() {
            return "math expression vector size must be a number, a dictionary constant, "
                   "a vector's size v[] or arithmetic on these";
        }

        Real Validator::sizeExpression(int level) {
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

        Real Validator::sizeOperand() {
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

    }

}
