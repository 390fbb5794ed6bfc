#include <selvarant/math/expressions/exprtkexpression.hpp>
#include <selvarant/math/expressions/expressionvalidator.hpp>
#include <selvarant/math/expressions/expressionforms.hpp>
#include <selvarant/utilities/interruption.hpp>
#include <ql/errors.hpp>
#include <exprtk.hpp>
#include <selvarant/math/expressions/exprtkfunctions.ipp>
#include <selvarant/math/expressions/expressiongrammar.ipp>
#include <selvarant/math/expressions/expressiontyping.ipp>
#include <selvarant/math/expressions/expressionproofs.ipp>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <map>
#include <sstream>

namespace QuantLib {

    namespace {

        typedef exprtk::symbol_table<Real> symbol_table;
        typedef exprtk::expression<Real> expression;
        typedef exprtk::parser<Real> parser;

        /* exprtk's parser with the forms it can switch off that the table
           does not accept switched off, behind the validator's refusal */
        parser engineParser() {
            typedef parser::settings_t settings;
            static const settings engine = [] {
                settings s;
                const auto off = [](const std::string* names, std::size_t n, auto disable) {
                    for (std::size_t i = 0; i < n; ++i) {
                        const ExpressionForm* f = expressionForm(names[i]);
                        if (!f || !f->accepted())
                            disable(i + 1);
                    }
                };
                using namespace exprtk::details;
                off(base_function_list, base_function_list_size, [&](std::size_t i) {
                    s.disable_base_function(settings::settings_base_funcs(i));
                });
                off(cntrl_struct_list, cntrl_struct_list_size, [&](std::size_t i) {
                    s.disable_control_structure(settings::settings_control_structs(i));
                });
                off(logic_ops_list, logic_ops_list_size, [&](std::size_t i) {
                    s.disable_logic_operation(settings::settings_logic_opr(i));
                });
                off(arithmetic_ops_list, arithmetic_ops_list_size, [&](std::size_t i) {
                    s.disable_arithmetic_operation(settings::settings_arithmetic_opr(i));
                });
                off(assignment_ops_list, assignment_ops_list_size, [&](std::size_t i) {
                    s.disable_assignment_operation(settings::settings_assignment_opr(i));
                });
                off(inequality_ops_list, inequality_ops_list_size, [&](std::size_t i) {
                    s.disable_inequality_operation(settings::settings_inequality_opr(i));
                });
                return s;
            }();
            return parser(engine);
        }

        /* What evaluations may spend, charged where a rewritten text starts
           and by its loops: each evaluation its own operations, and a look for a signal
           every 4096 operations counted across evaluations. An iteration
           costs an addition and a comparison: the limit and the next look
           are folded into one threshold. Evaluations run in one thread, so
           one budget serves every expression: starting an evaluation only
           sets its limit, and nothing needs restoring when a check throws.
           An evaluation calls exprtk's functions and these checks alone (a
           symbol table binds no function), so another can only start within
           the host's interruption check: across it, this one keeps what it
           has left. */
        class Budget {
          public:
            // the evaluation starting may spend allowed operations from here
            void start(Real allowed) {
                end_ = spent_ + allowed;
                threshold_ = std::min(end_, nextPoll_);
            }
            void charge(Real operations) {
                spent_ += operations;
                if (spent_ > threshold_)
                    crossed();
            }

          private:
            void crossed() {
                QL_REQUIRE(spent_ <= end_, exceeded());
                const Real left = end_ - spent_;
                Interruption::check();
                // counted from this look on: the sums stay small whole numbers, exact
                end_ = left;
                spent_ = 0.0;
                nextPoll_ = 4096.0;
                threshold_ = std::min(end_, nextPoll_);
            }
            Real spent_ = 0.0, end_ = 0.0, nextPoll_ = 0.0, threshold_ = 0.0;
        };
        Budget budget;

        // An index outside its vector, named by the evaluation, which knows its vectors.
        struct IndexOutside {
            Real index;
            std::size_t vector;
        };

        /* v[i] is compiled as v[selvarant_index_(i, n, k)], n the vector's size
           and k its number; exprtk truncates the index itself (one in (-1, 0) reads
           element 0). */
        class CheckedIndex : public exprtk::ifunction<Real> {
          public:
            CheckedIndex() : exprtk::ifunction<Real>(3) {}
            Real operator()(const Real& index, const Real& size, const Real& id) override {
                if (!(index > -1.0 && index < size))
                    throw IndexOutside{index, std::size_t(id)};
                return index;
            }
        };

        // while (c) is compiled as while (selvarant_loop_(w, (c))), w an iteration's cost.
        class LoopStep : public exprtk::ifunction<Real> {
          public:
            LoopStep() : exprtk::ifunction<Real>(2) {}
            Real operator()(const Real& operations, const Real& condition) override {
                budget.charge(operations);
                return condition;
            }
        };

        // trunc(x) is compiled as trunc(selvarant_whole_(x, k)), k the entry of wholeArguments.
        class WholeArgumentCheck : public exprtk::ifunction<Real> {
          public:
            WholeArgumentCheck() : exprtk::ifunction<Real>(2) {}
            Real operator()(const Real& x, const Real& k) override {
                const WholeArgument& w = wholeArguments[std::size_t(k)];
                QL_REQUIRE(w.holds(x), w.outside(x));
                return x;
            }
        };

        /* asinh, acosh and hypot are compiled as asinh_selvarant_ and so on:
           exprtk's own go through formulas that overflow or lose digits
           (asinh(-1e8) is -inf, hypot(1e300, 1) inf); atan, which exprtk
           computes as <cmath> does, because its parser refuses atan(x) + f(y)
           for a name x. Folded like exprtk's. */
        template <Size N>
        class ExactFunction : public exprtk::ifunction<Real> {
          public:
            explicit ExactFunction(Real (*f)(Real)) : exprtk::ifunction<Real>(N), f1_(f) {
                exprtk::disable_has_side_effects(*this);
            }
            explicit ExactFunction(Real (*f)(Real, Real)) : exprtk::ifunction<Real>(N), f2_(f) {
                exprtk::disable_has_side_effects(*this);
            }
            Real operator()(const Real& x) override { return f1_(x); }
            Real operator()(const Real& x, const Real& y) override { return f2_(x, y); }

          private:
            Real (*f1_)(Real) = nullptr;
            Real (*f2_)(Real, Real) = nullptr;
        };

        /* x == null is compiled as selvarant_nan_((x), 1), x != null as
           selvarant_nan_((x), 0): exprtk's own tests its null, not x. Folded
           where x is a constant. */
        class NanTest : public exprtk::ifunction<Real> {
          public:
            NanTest() : exprtk::ifunction<Real>(2) { exprtk::disable_has_side_effects(*this); }
            Real operator()(const Real& x, const Real& equal) override {
                return (std::isnan(x) == (equal != 0.0)) ? 1.0 : 0.0;
            }
        };

#ifdef SELVARANT_SHADOW_CHECKS
        bool proofsChecked = true;
#else
        bool proofsChecked = false;
#endif

        /* What the validator proved of one expression, checked as it runs
           where proofs are checked: a wrong proof stops the process. */
        class ProofChecks {
          public:
            explicit ProofChecks(const ValidatedExpression& v)
            : vectors_(v.vectors), limits_(v.countedLoops), runs_(limits_.size(), 0.0),
              index_(*this), loop_(*this), entry_(*this) {
                table.add_function(provenIndexName, index_);
                table.add_function(countedLoopName, loop_);
                table.add_function(loopEntryName, entry_);
            }

          private:
            [[noreturn]] static void disproved(const std::string& what) {
                std::fprintf(stderr, "math expression: a proof failed: %s\n", what.c_str());
                std::abort();
            }
            struct ProvenIndex : exprtk::ifunction<Real> {
                explicit ProvenIndex(ProofChecks& c) : exprtk::ifunction<Real>(3), c(c) {}
                Real operator()(const Real& index, const Real& size, const Real& id) override {
                    if (!(index > -1.0 && index < size)) {
                        const CheckedVector& v = c.vectors_[std::size_t(id)];
                        std::ostringstream what;
                        what << "index " << index << " of vector '" << v.name << "' of size " << v.size
                             << " was proven inside it";
                        disproved(what.str());
                    }
                    return index;
                }
                ProofChecks& c;
            };
            // the start of a loop counted whole, as it enters the loop
            struct LoopEntry : exprtk::ifunction<Real> {
                explicit LoopEntry(ProofChecks& c) : exprtk::ifunction<Real>(2), c(c) {}
                Real operator()(const Real& id, const Real& start) override {
                    c.runs_[std::size_t(id)] = 0.0;
                    return start;
                }
                ProofChecks& c;
            };
            struct CountedLoop : exprtk::ifunction<Real> {
                explicit CountedLoop(ProofChecks& c) : exprtk::ifunction<Real>(2), c(c) {}
                Real operator()(const Real& id, const Real& condition) override {
                    const std::size_t k = std::size_t(id);
                    if (++c.runs_[k] > c.limits_[k]) {
                        std::ostringstream what;
                        what << "a loop counted to evaluate its condition " << c.limits_[k]
                             << " times evaluates it more";
                        disproved(what.str());
                    }
                    return condition;
                }
                ProofChecks& c;
            };
            std::vector<CheckedVector> vectors_;
            std::vector<Real> limits_, runs_;
            ProvenIndex index_;
            CountedLoop loop_;
            LoopEntry entry_;

          public:
            symbol_table table;
        };

        /* One table of the checks for every expression: building a symbol
           table is dearer than compiling a short text. */
        symbol_table& checks() {
            static CheckedIndex index;
            static LoopStep step;
            static WholeArgumentCheck whole;
            static ExactFunction<1> atan(static_cast<Real (*)(Real)>(std::atan)),
                asinh(static_cast<Real (*)(Real)>(std::asinh)),
                acosh(static_cast<Real (*)(Real)>(std::acosh));
            static ExactFunction<2> hypot(static_cast<Real (*)(Real, Real)>(std::hypot));
            static NanTest nan;
            static Real zero = 0.0;
            static symbol_table table = [] {
                symbol_table t;
                t.add_variable(zeroName, zero);
                t.add_function(nanTestName, nan);
                t.add_function(checkedIndexName, index);
                t.add_function(loopStepName, step);
                t.add_function(wholeArgumentName, whole);
                t.add_function(exactAtanName, atan);
                t.add_function(exactAsinhName, asinh);
                t.add_function(exactAcoshName, acosh);
                t.add_function(exactHypotName, hypot);
                return t;
            }();
            return table;
        }

        class TableNames : public BoundNames {
          public:
            TableNames(const symbol_table& table, const std::map<std::string, ValueRange>& ranges)
            : table_(table), ranges_(ranges) {}
            BoundName find(const std::string& name) const override {
                BoundName b;
                if (const auto* v = table_.get_vector(name)) {
                    b.kind = BoundName::Vector;
                    b.value = Real(v->size());
                } else if (table_.is_constant_node(name)) {
                    b.kind = BoundName::Constant;
                    b.value = table_.get_variable(name)->value();
                } else if (table_.symbol_exists(name)) {
                    b.kind = BoundName::Variable;
                    const auto r = ranges_.find(lower(name));
                    if (r != ranges_.end())
                        b.range = r->second;
                }
                return b;
            }

          private:
            const symbol_table& table_;
            const std::map<std::string, ValueRange>& ranges_;
        };

        // While the names of a text are collected, any name is one of them, a vector if known one.
        class AnyNames : public BoundNames {
          public:
            explicit AnyNames(const std::map<std::string, Size>& vectors) {
                for (const auto& v : vectors)
                    vectors_[lower(v.first)] = Real(v.second);
            }
            BoundName find(const std::string& name) const override {
                BoundName b;
                b.kind = BoundName::Unresolved;
                const auto v = vectors_.find(lower(name));
                if (v != vectors_.end())
                    b.value = v->second;
                return b;
            }

          private:
            std::map<std::string, Real> vectors_;
        };

        /* While the names are collected, exprtk meets each name the text reads
           as unknown: a vector the caller knows is made a vector of zeros of
           its size, any other name a variable at 0. Made a variable, a vector
           read by element would be a product with a bracket, which the parser
           inserts into the tokens left, one at a time: 14,000 reads took 1.3 s. */
        class ZeroNames : public parser::unknown_symbol_resolver {
          public:
            explicit ZeroNames(const std::map<std::string, Size>& vectors)
            : parser::unknown_symbol_resolver(e_usrmode_extended) {
                for (const auto& v : vectors)
                    sizes_[lower(v.first)] = v.second;
            }
            bool process(const std::string& name, symbol_table& table, std::string&) override {
                const auto v = sizes_.find(lower(name));
                if (v == sizes_.end())
                    return table.create_variable(name, 0.0);
                zeros_.emplace_back(v->second, 0.0);
                return table.add_vector(name, zeros_.back());
            }

          private:
            std::map<std::string, Size> sizes_;
            std::list<std::vector<Real>> zeros_;    // in place while the table holds them
        };

    }

    // The expression compiled from a validated text, and what its checks read.
    struct CompiledExpression::Impl {
        /* Compiles text as validated against names; false with error set when
           the validator or the parser refuses it. */
        bool compile(const std::string& text, symbol_table& symbols, const BoundNames& names,
                     parser& p, std::string& error, std::vector<std::string>* unresolved = 0) {
            // a compile takes a fraction of a millisecond: a leg or graph may bind many thousands
            Interruption::check();
            compilations.fetch_add(1, std::memory_order_relaxed);
            ValidatedExpression validated = validateExpression(text, names, proofsChecked);
            if (unresolved)
                *unresolved = validated.unresolved;
            if (!validated.error.empty()) {
                error = validated.error;
                return false;
            }
            Interruption::check();
            bool done = parse(validated, symbols, p);
            if (!done && p.error().compare(0, 6, "ERR017") == 0) {
                /* exprtk reuses the node of a constant element read in a block
                   closed since, and then cannot find it as it folds -(-v[0])
                   to v[0]; a text that checks its constant indices reads no
                   element at a constant index. */
                validated = validateExpression(text, names, proofsChecked, true);
                done = parse(validated, symbols, p);
            }
            return compiled(done, p, error);
        }
        // compiles a validated text, with the checks of its proofs if it has them
        bool parse(ValidatedExpression& validated, symbol_table& symbols, parser& p) {
            expr = expression();
            expr.register_symbol_table(symbols);
            expr.register_symbol_table(checks());
            if (proofsChecked) {
                proofs = boost::make_shared<ProofChecks>(validated);
                expr.register_symbol_table(proofs->table);
            }
            vectors.swap(validated.vectors);
            atStart = Real(validated.operationsAtStart);
            charged = atStart > 0.0 || validated.text.find(loopStepName) != std::string::npos;
            guarded = charged || !vectors.empty();
            return p.compile(validated.text, expr);
        }
        // the parser alone, for references and benchmarks
        bool compileUnchecked(const std::string& text, symbol_table& symbols, std::string& error) {
            parser p;
            expr.register_symbol_table(symbols);
            return compiled(p.compile(text, expr), p, error);
        }
        Real value() const {
            return guarded ? guardedValue() : expr.value();
        }

        static std::atomic<unsigned long long> compilations;
        std::vector<CheckedVector> vectors;
        // the text charges the budget, where it starts or by its loops; guarded: it does, or checks an index
        bool charged = false, guarded = false;
        // the operations charged where it starts
        Real atStart = 0.0;
        boost::shared_ptr<ProofChecks> proofs;
        expression expr;

      private:
        /* Out of line, so that a text without these checks (and exprtk
           alone, the benchmarks' reference) is evaluated with no set-up. */
        [[gnu::noinline]] Real guardedValue() const {
            /* what it does where it starts (a vector operation, a fill) counts
               towards the next look for a signal before it runs: no evaluation
               runs more than the budget's work unlooked */
            if (charged) {
                budget.start(Real(maxOperations));
                budget.charge(atStart);
            }
            try {
                return expr.value();
            } catch (const IndexOutside& e) {
                outside(e);
            }
        }
        [[noreturn]] void outside(const IndexOutside& e) const {
            const CheckedVector& v = vectors[e.vector];
            // a NaN's sign means nothing here
            const Real index = std::isnan(e.index) ? std::fabs(e.index) : e.index;
            QL_FAIL("math expression: index " << index << " out of range for vector '" << v.name
                                              << "' of size " << v.size);
        }
        static bool compiled(bool done, parser& p, std::string& error) {
            error = p.error();
            Interruption::check();
            return done;
        }
    };

    std::atomic<unsigned long long> CompiledExpression::Impl::compilations(0);

    struct ExpressionSymbolTable::Impl {
        symbol_table table;
        std::map<std::string, ValueRange> ranges;     // by lower-cased name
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

    bool ExpressionSymbolTable::declareRange(const std::string& name, Real low, Real high,
                                             bool whole) {
        if (!impl_->table.is_variable(name) || impl_->table.is_constant_node(name) || !(low <= high))
            return false;
        ValueRange& r = impl_->ranges[lower(name)];
        r.known = true;
        r.low = low;
        r.high = high;
        r.whole = whole;
        return true;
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

    bool CompiledExpression::checkProofs(bool on) {
        std::swap(on, proofsChecked);
        return on;
    }

    unsigned long long CompiledExpression::compilations() {
        return Impl::compilations.load(std::memory_order_relaxed);
    }

    CompiledExpression::CompiledExpression()
    : impl_(boost::make_shared<Impl>()) {}

    bool CompiledExpression::compile(const std::string& text,
                                     const ExpressionSymbolTable& symbols,
                                     std::string& error) {
        impl_ = boost::make_shared<Impl>();
        symbol_table& table = symbols.impl_->table;
        parser p = engineParser();
        const bool compiled =
            impl_->compile(text, table, TableNames(table, symbols.impl_->ranges), p, error);
        if (!compiled)
            impl_ = boost::make_shared<Impl>();
        return compiled;
    }

    bool CompiledExpression::compileUnchecked(const std::string& text,
                                              const ExpressionSymbolTable& symbols,
                                              std::string& error) {
        impl_ = boost::make_shared<Impl>();
        const bool compiled = impl_->compileUnchecked(text, symbols.impl_->table, error);
        if (!compiled)
            impl_ = boost::make_shared<Impl>();
        return compiled;
    }

    Real CompiledExpression::value() const {
        return impl_->value();
    }

    ExpressionNames expressionNames(const std::string& text, const std::map<std::string, Size>& vectors) {
        ExpressionNames result;
        ZeroNames zeros(vectors);
        symbol_table table;
        CompiledExpression::Impl compiled;
        parser p = engineParser();
        p.enable_unknown_symbol_resolver(zeros);
        compiled.compile(text, table, AnyNames(vectors), p, result.error, &result.names);
        try {
            result.valueAtZero = compiled.value();
        } catch (const Error&) {
            // an index or a budget the names at 0 do not meet: the names are known all the same
            result.valueAtZero = std::numeric_limits<Real>::quiet_NaN();
        }
        std::stable_sort(result.names.begin(), result.names.end(),
                         [](const std::string& a, const std::string& b) {
                             return exprtk::details::ilesscompare()(a, b);
                         });
        return result;
    }

}
