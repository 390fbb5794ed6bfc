#include <selvarant/math/expressions/exprtkexpression.hpp>
#include <selvarant/math/expressions/expressionvalidator.hpp>
#include <selvarant/utilities/interruption.hpp>
#include <ql/errors.hpp>
#include <exprtk.hpp>
#include <selvarant/math/expressions/expressionvalidator.ipp>
#include <algorithm>
#include <cmath>
#include <map>

namespace QuantLib {

    namespace {

        typedef exprtk::symbol_table<Real> symbol_table;
        typedef exprtk::expression<Real> expression;
        typedef exprtk::parser<Real> parser;

        /* What an evaluation may spend, charged by the loops of a rewritten
           text. An iteration costs an addition and a comparison: the limit and
           the next look for a signal are folded into one threshold. */
        class Budget {
          public:
            void start(Real atStart) {
                spent_ = atStart;
                threshold_ = std::min(limit(), spent_ + untilPoll_);
            }
            void charge(Real operations) {
                spent_ += operations;
                if (spent_ > threshold_)
                    crossed();
            }
            // the countdown to the next poll carries over to the next evaluation
            void stop() { untilPoll_ = std::max(threshold_ - spent_, 0.0); }

          private:
            static Real limit() { return Real(CompiledExpression::maxOperations); }
            void crossed() {
                QL_REQUIRE(spent_ <= limit(), exceeded());
                Interruption::check();
                untilPoll_ = 4096.0;
                threshold_ = std::min(limit(), spent_ + untilPoll_);
            }
            Real spent_ = 0.0, threshold_ = 0.0, untilPoll_ = 0.0;
        };

        // The evaluation under way: evaluations never nest, and run in one thread.
        struct Running {
            const std::vector<CheckedVector>* vectors;
            Budget* budget;
        };
        Running* running = 0;

        /* v[i] is compiled as v[selvarant_index_(i, n, k)], n the vector's size
           and k its number; exprtk truncates the index itself. */
        class CheckedIndex : public exprtk::ifunction<Real> {
          public:
            CheckedIndex() : exprtk::ifunction<Real>(3) {}
            Real operator()(const Real& index, const Real& size, const Real& id) override {
                if (!(index >= 0.0 && index < size))
                    fail(index, id);
                return index;
            }

          private:
            static void fail(Real index, Real id) {
                const CheckedVector& v = (*running->vectors)[std::size_t(id)];
                QL_FAIL("math expression: index " << index << " out of range for vector '"
                                                  << v.name << "' of size " << v.size);
            }
        };

        // while (c) is compiled as while (selvarant_loop_(w, (c))), w an iteration's cost.
        class LoopStep : public exprtk::ifunction<Real> {
          public:
            LoopStep() : exprtk::ifunction<Real>(2) {}
            Real operator()(const Real& operations, const Real& condition) override {
                running->budget->charge(operations);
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

        /* One table of the checks for every expression: building a symbol
           table is dearer than compiling a short text. */
        symbol_table& checks() {
            static CheckedIndex index;
            static LoopStep step;
            static WholeArgumentCheck whole;
            static symbol_table table = [] {
                symbol_table t;
                t.add_function(checkedIndexName, index);
                t.add_function(loopStepName, step);
                t.add_function(wholeArgumentName, whole);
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

    }

    // The expression compiled from a validated text, and what its checks read.
    struct CompiledExpression::Impl {
        /* Compiles text as validated against names; false with error set when
           the validator or the parser refuses it. */
        bool compile(const std::string& text, symbol_table& symbols, const BoundNames& names,
                     parser& p, std::string& error, std::vector<std::string>* unresolved = 0) {
            // a compile takes a fraction of a millisecond: a leg or graph may bind many thousands
            Interruption::check();
            ValidatedExpression validated = validateExpression(text, names);
            if (unresolved)
                *unresolved = validated.unresolved;
            if (!validated.error.empty()) {
                error = validated.error;
                return false;
            }
            vectors.swap(validated.vectors);
            atStart = Real(validated.operationsAtStart);
            expr.register_symbol_table(symbols);
            expr.register_symbol_table(checks());
            Interruption::check();
            return compiled(p.compile(validated.text, expr), p, error);
        }
        // the parser alone, for references and benchmarks
        bool compileUnchecked(const std::string& text, symbol_table& symbols, std::string& error) {
            parser p;
            expr.register_symbol_table(symbols);
            return compiled(p.compile(text, expr), p, error);
        }
        Real value() {
            Running r{&vectors, &budget}, *outer = running;
            running = &r;
            budget.start(atStart);
            try {
                const Real x = expr.value();
                budget.stop();
                running = outer;
                return x;
            } catch (...) {
                running = outer;
                throw;
            }
        }

        std::vector<CheckedVector> vectors;
        Real atStart = 0.0;
        Budget budget;
        expression expr;

      private:
        static bool compiled(bool done, parser& p, std::string& error) {
            error = p.error();
            Interruption::check();
            return done;
        }
    };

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

    CompiledExpression::CompiledExpression()
    : impl_(boost::make_shared<Impl>()) {}

    bool CompiledExpression::compile(const std::string& text,
                                     const ExpressionSymbolTable& symbols,
                                     std::string& error) {
        impl_ = boost::make_shared<Impl>();
        symbol_table& table = symbols.impl_->table;
        parser p;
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
        symbol_table table;
        CompiledExpression::Impl compiled;
        parser p;
        p.enable_unknown_symbol_resolver();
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
