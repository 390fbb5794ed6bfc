#include <selvarant/math/expressions/exprtkexpression.hpp>
#include <selvarant/utilities/interruption.hpp>
#include <ql/errors.hpp>
#include <exprtk.hpp>
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <sstream>

namespace QuantLib {

    namespace {

        typedef exprtk::symbol_table<Real> symbol_table;
        typedef exprtk::expression<Real> expression;
        typedef exprtk::parser<Real> parser;
        typedef exprtk::lexer::token token;
        typedef exprtk::lexer::generator tokens;

        const char* const checkedIndexName = "selvarant_index_";
        const char* const loopStepName = "selvarant_loop_";

        /* exprtk reads a vector element at whatever index it is given and
           bounds nothing across loops. An expression is therefore compiled
           from a rewritten text: an index computed at run time goes through
           a function that checks it against the vector's size, and every
           loop condition through one that charges the iteration (plus the
           elements of the vectors its loop reads whole) to the evaluation. */

        std::string exceeded() {
            return "math expression exceeded " +
                   std::to_string(CompiledExpression::maxOperations) + " operations";
        }

        // What an evaluation may spend; shared by the functions the rewritten text calls.
        struct Budget {
            unsigned long long spent = 0, nextPoll = 0, atStart = 0;

            void start() {
                spent = atStart;
                nextPoll = 0;
            }
            void charge(Real operations) {
                spent += static_cast<unsigned long long>(operations);
                QL_REQUIRE(spent <= CompiledExpression::maxOperations, exceeded());
                // a signal is looked at every so many operations, not every step
                if (spent >= nextPoll) {
                    Interruption::check();
                    nextPoll = spent + 4096;
                }
            }
        };

        /* v[i] becomes v[selvarant_index_((i), v[], k)]: exprtk turns v[] into
           the size of the v in scope, and k names v in the error. */
        class CheckedIndex : public exprtk::ifunction<Real> {
          public:
            explicit CheckedIndex(const std::vector<std::string>& names)
            : exprtk::ifunction<Real>(3), names_(names) {}
            Real operator()(const Real& index, const Real& size, const Real& name) override {
                // indices truncate toward zero, as exprtk's own do
                QL_REQUIRE(index >= 0.0 && index < size,
                           "math expression: index " << index << " out of range for vector '"
                                                     << names_.at(std::size_t(name))
                                                     << "' of size " << size);
                return std::trunc(index);
            }

          private:
            const std::vector<std::string>& names_;
        };

        // while (c) becomes while (selvarant_loop_(w, (c))), w the cost of one iteration.
        class LoopStep : public exprtk::ifunction<Real> {
          public:
            explicit LoopStep(Budget& budget) : exprtk::ifunction<Real>(2), budget_(budget) {}
            Real operator()(const Real& operations, const Real& condition) override {
                budget_.charge(operations);
                return condition;
            }

          private:
            Budget& budget_;
        };

        bool opens(token::token_type t) {
            return t == token::e_lbracket || t == token::e_lsqrbracket || t == token::e_lcrlbracket;
        }

        bool closes(token::token_type t) {
            return t == token::e_rbracket || t == token::e_rsqrbracket || t == token::e_rcrlbracket;
        }

        bool isWord(const token& t, const char* word) {
            return t.type == token::e_symbol && exprtk::details::imatch(t.value, word);
        }

        /* For each token that opens a pair (a bracket, or repeat for until), the
           token closing it; the size where there is none. One pass, so that a
           hostile text costs time linear in its length. */
        std::vector<std::size_t> pairs(tokens& ts) {
            std::vector<std::size_t> closing(ts.size(), ts.size()), brackets, repeats;
            for (std::size_t i = 0; i < ts.size(); ++i) {
                std::vector<std::size_t>& open =
                    isWord(ts[i], "repeat") || isWord(ts[i], "until") ? repeats : brackets;
                if (opens(ts[i].type) || isWord(ts[i], "repeat")) {
                    open.push_back(i);
                } else if ((closes(ts[i].type) || isWord(ts[i], "until")) && !open.empty()) {
                    closing[open.back()] = i;
                    open.pop_back();
                }
            }
            return closing;
        }

        // A text inserted at a position of the original text.
        struct Insertion {
            std::size_t position;
            std::string text;
            bool operator<(const Insertion& other) const { return position < other.position; }
        };

        std::string edited(const std::string& text, std::vector<Insertion> insertions) {
            std::stable_sort(insertions.begin(), insertions.end());
            std::string result;
            std::size_t from = 0;
            for (const Insertion& i : insertions) {
                result.append(text, from, i.position - from).append(i.text);
                from = i.position;
            }
            return result.append(text, from, std::string::npos);
        }

        std::string number(Real x) {
            std::ostringstream out;
            out.precision(17);
            out << x;
            return out.str();
        }

        // A loop of the text: its tokens [first, last] and where its condition lies.
        struct Loop {
            std::size_t first, last;
            std::size_t conditionFrom, conditionTo;   // character positions
            bool emptyCondition;
            Real operations;
        };

        // The size of a defined vector, when its text is a constant exprtk would accept.
        class VectorSizes {
          public:
            explicit VectorSizes(const symbol_table* bound) : parser_(constantsOnly()) {
                if (!bound)
                    return;
                std::vector<std::string> names;
                bound->get_variable_list(names);
                for (const std::string& name : names)
                    if (bound->is_constant_node(name))
                        constants_.add_constant(name, bound->get_variable(name)->value());
            }
            // exprtk folds the size to a constant before allocating it: only
            // constants and sizes of vectors can be in it, so the constants alone
            // give the same number without touching any storage.
            Real operator()(const std::string& size) {
                expression e;
                e.register_symbol_table(constants_);
                if (!parser_.compile(size, e))
                    return 0.0;
                const Real n = e.value();
                return n > 0.0 ? n : 0.0;   // exprtk refuses the others itself
            }

          private:
            static parser::settings_t constantsOnly() {
                parser::settings_t settings;
                settings.disable_all_control_structures();
                return settings;
            }
            symbol_table constants_;
            parser parser_;     // one for every size of a text: building one costs more than a compile
        };

        // The text an expression is compiled from, and what its evaluation starts with.
        struct Rewritten {
            std::string text;
            std::vector<std::string> vectorNames;
            unsigned long long operationsAtStart = 0;
            std::string error;
        };

        class Rewriter {
          public:
            Rewriter(const std::string& text, const symbol_table* bound)
            : text_(text), bound_(bound) {}

            Rewritten operator()() {
                if (!ts_.process(text_))
                    return unchanged();     // the compile reports the lexer's error
                closing_ = pairs(ts_);
                for (std::size_t i = 0; i < ts_.size(); ++i) {
                    if (ts_[i].type == token::e_string)
                        return refused("math expression strings are not supported");
                    // a text calling the checks itself could pay a loop back or name no vector
                    if (isWord(ts_[i], checkedIndexName) || isWord(ts_[i], loopStepName))
                        return refused("math expression name '" + ts_[i].value + "' is reserved");
                }
                if (!defineVectors())
                    return result_;
                for (std::size_t i = 0; i < ts_.size(); ++i) {
                    if (!readLoop(i))
                        return refused("math expression loop '" + ts_[i].value +
                                       "' is not well formed");
                }
                std::vector<std::size_t> wholeReads;
                for (std::size_t i = 0; i < ts_.size(); ++i)
                    readVector(i, wholeReads);
                if (!chargeWholeReads(wholeReads))
                    return result_;
                for (const Loop& loop : loops_) {
                    const std::string step = std::string(loopStepName) + "(" + number(loop.operations);
                    if (loop.emptyCondition) {
                        insertions_.push_back({loop.conditionFrom, step + ", 1)"});
                    } else {
                        insertions_.push_back({loop.conditionFrom, step + ", ("});
                        insertions_.push_back({loop.conditionTo, "))"});
                    }
                }
                result_.text = edited(text_, insertions_);
                return result_;
            }

          private:
            Rewritten unchanged() {
                result_.text = text_;
                return result_;
            }
            Rewritten refused(const std::string& error) {
                result_.error = error;
                return result_;
            }

            Real vectorSize(const std::string& name) const {
                const auto local = localSizes_.find(lower(name));
                if (local != localSizes_.end())
                    return local->second;
                const auto* vector = bound_ ? bound_->get_vector(name) : 0;
                return vector ? Real(vector->size()) : -1.0;
            }

            static std::string lower(std::string s) {
                std::transform(s.begin(), s.end(), s.begin(), ::tolower);
                return s;
            }

            bool isVector(std::size_t i) const {
                return ts_[i].type == token::e_symbol && vectorSize(ts_[i].value) >= 0.0;
            }

            bool defines(std::size_t i) const {
                return isWord(ts_[i], "var") && i + 2 < ts_.size() &&
                       ts_[i + 1].type == token::e_symbol && ts_[i + 2].type == token::e_lsqrbracket;
            }

            /* The parser allocates a defined vector whole while it compiles, taken
               branch or not: their total is bounded before it runs. */
            bool defineVectors() {
                Real total = 0.0;
                for (std::size_t i = 0; i < ts_.size(); ++i) {
                    if (!defines(i))
                        continue;
                    const std::size_t close = closing_[i + 2];
                    if (close == ts_.size())
                        return true;    // the parser refuses unbalanced brackets
                    const Real n = definedSize(i + 2, close);
                    total += n;
                    Real& known = localSizes_[lower(ts_[i + 1].value)];
                    known = std::max(known, n);
                    if (total > Real(CompiledExpression::maxElements)) {
                        result_.error = "math expression vectors exceed " +
                                        std::to_string(CompiledExpression::maxElements) +
                                        " elements";
                        return false;
                    }
                }
                return true;
            }

            /* The size between the brackets open and close, read with the sizes of
               the vectors it names (w[]) in place; 0 when the parser would refuse it
               as no constant. A definition inside is left to be counted on its own. */
            Real definedSize(std::size_t open, std::size_t close) {
                std::string size;
                std::size_t from = ts_[open].position + 1;
                for (std::size_t j = open + 1; j < close; ++j) {
                    if (isWord(ts_[j], "var"))
                        return 0.0;
                    if (j + 2 <= close && isVector(j) && ts_[j + 1].type == token::e_lsqrbracket &&
                        ts_[j + 2].type == token::e_rsqrbracket) {
                        size += text_.substr(from, ts_[j].position - from) +
                                number(vectorSize(ts_[j].value));
                        from = ts_[j + 2].position + 1;
                    }
                }
                if (!sizes_)
                    sizes_.reset(new VectorSizes(bound_));
                return (*sizes_)(size + text_.substr(from, ts_[close].position - from));
            }

            /* A loop's condition is evaluated once per iteration; the loop runs
               from its keyword to the end of its body (or of its condition, for
               repeat ... until). */
            bool readLoop(std::size_t i) {
                const bool isWhile = isWord(ts_[i], "while"), isFor = isWord(ts_[i], "for"),
                           isRepeat = isWord(ts_[i], "repeat");
                if (!isWhile && !isFor && !isRepeat)
                    return true;
                Loop loop{i, 0, 0, 0, false, 1.0};
                const std::size_t open = isRepeat ? closing_[i] + 1 : i + 1;
                if (open >= ts_.size() || ts_[open].type != token::e_lbracket)
                    return false;
                const std::size_t close = closing_[open];
                if (close == ts_.size())
                    return false;
                loop.conditionFrom = ts_[open].position + 1;
                loop.conditionTo = ts_[close].position;
                loop.last = close;
                if (isFor && !forCondition(open, close, loop))
                    return false;
                if (!isRepeat) {
                    const std::size_t body = close + 1;
                    if (body >= ts_.size() ||
                        (ts_[body].type != token::e_lcrlbracket && ts_[body].type != token::e_lbracket))
                        return false;
                    loop.last = closing_[body];
                    if (loop.last == ts_.size())
                        return false;
                }
                loops_.push_back(loop);
                return true;
            }

            // for (initialiser; condition; incrementor): each part may be empty
            bool forCondition(std::size_t open, std::size_t close, Loop& loop) {
                std::vector<std::size_t> separators;
                for (std::size_t j = open + 1; j < close; ++j) {
                    if (opens(ts_[j].type))
                        j = closing_[j];
                    else if (ts_[j].type == token::e_eof)
                        separators.push_back(j);
                }
                if (separators.size() != 2)
                    return false;
                loop.conditionFrom = ts_[separators[0]].position + 1;
                loop.conditionTo = ts_[separators[1]].position;
                loop.emptyCondition = separators[1] == separators[0] + 1;
                return true;
            }

            /* Indexed reads are checked; whole reads (v, sum(v), v := w) are costed,
               and so is a definition, which fills the vector each time it runs. */
            void readVector(std::size_t i, std::vector<std::size_t>& wholeReads) {
                if (!isVector(i))
                    return;
                if (i + 1 == ts_.size() || ts_[i + 1].type != token::e_lsqrbracket ||
                    (i > 0 && isWord(ts_[i - 1], "var"))) {
                    wholeReads.push_back(i);
                    return;
                }
                const std::size_t close = closing_[i + 1];
                if (close == ts_.size() || close == i + 2 || literalIndex(i + 2, close))
                    return;
                const std::string& name = ts_[i].value;
                const std::size_t id = nameId(name);
                insertions_.push_back({ts_[i + 1].position + 1, std::string(checkedIndexName) + "(("});
                insertions_.push_back({ts_[close].position,
                                       "), " + name + "[], " + std::to_string(id) + ")"});
            }

            // exprtk checks a literal index itself when it compiles it
            bool literalIndex(std::size_t first, std::size_t close) const {
                if (close != first + 1 || ts_[first].type != token::e_number)
                    return false;
                const Real index = std::strtod(ts_[first].value.c_str(), 0);
                return index >= 0.0 && index < 2147483647.0;
            }

            std::size_t nameId(const std::string& name) {
                const auto known = ids_.emplace(name, result_.vectorNames.size());
                if (known.second)
                    result_.vectorNames.push_back(name);
                return known.first->second;
            }

            static void leave(std::vector<Loop*>& open, std::size_t token) {
                while (!open.empty() && open.back()->last < token)
                    open.pop_back();
            }

            /* Each whole read costs its size to the innermost loop holding it, or
               once. The parser allocates a temporary for each vector operation
               while it compiles: their total, within that of the whole reads, is
               bounded before it runs. */
            bool chargeWholeReads(const std::vector<std::size_t>& wholeReads) {
                Real total = 0.0;
                std::vector<Loop*> open;     // the loops around the read, innermost last
                std::size_t next = 0;
                for (std::size_t i : wholeReads) {
                    for (; next < loops_.size() && loops_[next].first < i; ++next) {
                        leave(open, loops_[next].first);
                        open.push_back(&loops_[next]);
                    }
                    leave(open, i);
                    Loop* innermost = open.empty() ? 0 : open.back();
                    const Real size = vectorSize(ts_[i].value);
                    total += size;
                    if (innermost)
                        innermost->operations += size;
                    else
                        result_.operationsAtStart += static_cast<unsigned long long>(size);
                }
                if (total <= Real(CompiledExpression::maxOperations))
                    return true;
                result_.error = exceeded();
                return false;
            }

            const std::string& text_;
            const symbol_table* bound_;
            std::unique_ptr<VectorSizes> sizes_;
            tokens ts_;
            std::vector<std::size_t> closing_;
            std::map<std::string, Real> localSizes_;
            std::map<std::string, std::size_t> ids_;
            std::vector<Loop> loops_;
            std::vector<Insertion> insertions_;
            Rewritten result_;
        };

        bool writes(token::token_type t) {
            return t == token::e_assign || t == token::e_swap ||
                   (t >= token::e_addass && t <= token::e_modass);
        }

        // The symbol an assignment writes: the one before the operator,
        // or before the brackets of an indexed element.
        std::string written(tokens& ts, std::size_t op) {
            std::size_t i = op;
            if (i > 0 && ts[i - 1].type == token::e_rsqrbracket) {
                for (int depth = 0; i-- > 0;) {
                    if (ts[i].type == token::e_rsqrbracket)
                        ++depth;
                    else if (ts[i].type == token::e_lsqrbracket && --depth == 0)
                        break;
                }
                if (i == std::size_t(-1))
                    return std::string();
            }
            return i > 0 && ts[i - 1].type == token::e_symbol ? ts[i - 1].value : std::string();
        }

        // Bound names read caller-owned storage: an expression may assign
        // its own local variables, never a name of the symbol table.
        bool writesBoundStorage(const std::string& text, const symbol_table& table,
                                std::string& error) {
            tokens ts;
            ts.process(text);
            for (std::size_t i = 0; i < ts.size(); ++i) {
                if (!writes(ts[i].type))
                    continue;
                std::vector<std::string> targets(1, written(ts, i));
                if (ts[i].type == token::e_swap && i + 1 < ts.size())
                    targets.push_back(ts[i + 1].value);
                for (const std::string& name : targets) {
                    if (!name.empty() && table.symbol_exists(name)) {
                        error = "assignment to " + name + " is not allowed";
                        return true;
                    }
                }
            }
            return false;
        }

        // A return statement leaves its values aside and the expression's value NaN.
        bool returnsResults(parser& p, std::string& error) {
            if (!p.dec().return_present())
                return false;
            error = "math expression return statements are not supported";
            return true;
        }

    }

    // The checks a rewritten text calls, and the expression compiled from it.
    struct CompiledExpression::Impl {
        Impl() : index(vectorNames), step(budget) {
            checks.add_function(checkedIndexName, index);
            checks.add_function(loopStepName, step);
        }
        /* Compiles the rewritten text; false with error set when the text or
           the parser refuses it. */
        bool compile(const std::string& text, symbol_table& symbols,
                     const symbol_table* bound, parser& p, std::string& error) {
            Rewritten rewritten = Rewriter(text, bound)();
            if (!rewritten.error.empty()) {
                error = rewritten.error;
                return false;
            }
            vectorNames = rewritten.vectorNames;
            budget.atStart = rewritten.operationsAtStart;
            expr.register_symbol_table(symbols);
            expr.register_symbol_table(checks);
            const bool compiled = p.compile(rewritten.text, expr);
            error = p.error();
            return compiled;
        }
        Real value() {
            budget.start();
            return expr.value();
        }

        std::vector<std::string> vectorNames;
        Budget budget;
        CheckedIndex index;
        LoopStep step;
        symbol_table checks;
        expression expr;    // last: its nodes call the members above
    };

    struct ExpressionSymbolTable::Impl {
        symbol_table table;
    };

    ExpressionSymbolTable::ExpressionSymbolTable()
    : impl_(boost::make_shared<Impl>()) {}

    bool ExpressionSymbolTable::addVariable(const std::string& name, Real& value) {
        return impl_->table.add_variable(name, value);
    }

    bool ExpressionSymbolTable::addConstant(const std::string& name, Real value) {
        return impl_->table.add_constant(name, value);
    }

    bool ExpressionSymbolTable::addVector(const std::string& name,
                                          std::vector<Real>& values) {
        return impl_->table.add_vector(name, values);
    }

    void ExpressionSymbolTable::addStandardConstants() {
        impl_->table.add_constants();
    }

    bool ExpressionSymbolTable::hasVariable(const std::string& name) const {
        return impl_->table.is_variable(name);
    }

    std::vector<std::string> ExpressionSymbolTable::variableNames() const {
        std::vector<std::string> names;
        impl_->table.get_variable_list(names);
        return names;
    }

    CompiledExpression::CompiledExpression()
    : impl_(boost::make_shared<Impl>()) {}

    bool CompiledExpression::compile(const std::string& text,
                                     const ExpressionSymbolTable& symbols,
                                     std::string& error) {
        impl_ = boost::make_shared<Impl>();
        symbol_table& table = symbols.impl_->table;
        parser p;
        bool compiled = impl_->compile(text, table, &table, p, error);
        if (compiled && (returnsResults(p, error) || writesBoundStorage(text, table, error)))
            compiled = false;
        if (!compiled)
            impl_ = boost::make_shared<Impl>();
        return compiled;
    }

    Real CompiledExpression::value() const {
        return impl_->value();
    }

    ExpressionNames expressionNames(const std::string& text) {
        ExpressionNames result;
        symbol_table table;
        CompiledExpression::Impl compiled;
        parser p;
        p.enable_unknown_symbol_resolver();
        compiled.compile(text, table, 0, p, result.error);
        result.valueAtZero = compiled.value();
        table.get_variable_list(result.names);
        return result;
    }

}
