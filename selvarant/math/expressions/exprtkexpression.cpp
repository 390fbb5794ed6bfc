#include <selvarant/math/expressions/exprtkexpression.hpp>
#include <selvarant/math/expressions/expressionvalidator.hpp>
#include <selvarant/utilities/interruption.hpp>
#include <ql/errors.hpp>
#include <exprtk.hpp>
#include <algorithm>
#include <cmath>

namespace QuantLib {

    namespace {

        typedef exprtk::symbol_table<Real> symbol_table;
        typedef exprtk::expression<Real> expression;
        typedef exprtk::parser<Real> parser;

        std::string exceeded() {
            return "math expression exceeded " +
                   std::to_string(CompiledExpression::maxOperations) + " operations";
        }

        // What an evaluation may spend, charged by the loops of a rewritten text.
        struct Budget {
            unsigned long long spent = 0, atStart = 0;
            // kept across evaluations: a signal is looked at every so many
            // operations, not at every evaluation
            long long untilPoll = 0;

            void start() { spent = atStart; }
            void charge(Real operations) {
                const unsigned long long n = static_cast<unsigned long long>(operations);
                spent += n;
                QL_REQUIRE(spent <= CompiledExpression::maxOperations, exceeded());
                untilPoll -= static_cast<long long>(n);
                if (untilPoll <= 0) {
                    Interruption::check();
                    untilPoll = 4096;
                }
            }
        };

        // What the checks of the evaluation under way read.
        struct Running {
            const std::vector<CheckedVector>* vectors;
            Budget* budget;
        };
        thread_local Running* running = 0;

        // v[i] is compiled as v[selvarant_index_(i, k)], k the vector's number.
        class CheckedIndex : public exprtk::ifunction<Real> {
          public:
            CheckedIndex() : exprtk::ifunction<Real>(2) {}
            Real operator()(const Real& index, const Real& id) override {
                const CheckedVector& v = (*running->vectors)[std::size_t(id)];
                // indices truncate toward zero, as exprtk's own do
                QL_REQUIRE(index >= 0.0 && index < v.size,
                           "math expression: index " << index << " out of range for vector '"
                                                     << v.name << "' of size " << v.size);
                return std::trunc(index);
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

        /* One table of the checks for every expression of a thread: building a
           symbol table is dearer than compiling a short text. */
        symbol_table& checks() {
            thread_local CheckedIndex index;
            thread_local LoopStep step;
            thread_local symbol_table table = [] {
                symbol_table t;
                t.add_function(checkedIndexName, index);
                t.add_function(loopStepName, step);
                return t;
            }();
            return table;
        }

        class TableNames : public BoundNames {
          public:
            explicit TableNames(const symbol_table& table) : table_(table) {}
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
                }
                return b;
            }

          private:
            const symbol_table& table_;
        };

        // While the names of a text are collected, any name is one of them.
        class AnyNames : public BoundNames {
          public:
            BoundName find(const std::string&) const override {
                BoundName b;
                b.kind = BoundName::Unresolved;
                return b;
            }
        };

    }

    // The expression compiled from a validated text, and what its checks read.
    struct CompiledExpression::Impl {
        /* Compiles text as validated against names; false with error set when
           the validator or the parser refuses it. */
        bool compile(const std::string& text, symbol_table& symbols, const BoundNames& names,
                     parser& p, std::string& error, std::vector<std::string>* unresolved = 0) {
            Interruption::check();
            ValidatedExpression validated = validateExpression(text, names);
            if (unresolved)
                *unresolved = validated.unresolved;
            if (!validated.error.empty()) {
                error = validated.error;
                return false;
            }
            vectors.swap(validated.vectors);
            budget.atStart = validated.operationsAtStart;
            expr.register_symbol_table(symbols);
            expr.register_symbol_table(checks());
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
            budget.start();
            try {
                const Real x = expr.value();
                running = outer;
                return x;
            } catch (...) {
                running = outer;
                throw;
            }
        }

        std::vector<CheckedVector> vectors;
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
        const bool compiled = impl_->compile(text, table, TableNames(table), p, error);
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

    ExpressionNames expressionNames(const std::string& text) {
        ExpressionNames result;
        symbol_table table;
        CompiledExpression::Impl compiled;
        parser p;
        p.enable_unknown_symbol_resolver();
        compiled.compile(text, table, AnyNames(), p, result.error, &result.names);
        result.valueAtZero = compiled.value();
        std::stable_sort(result.names.begin(), result.names.end(),
                         [](const std::string& a, const std::string& b) {
                             return exprtk::details::ilesscompare()(a, b);
                         });
        return result;
    }

}
