#include <selvarant/math/expressions/exprtkexpression.hpp>
#include <ql/errors.hpp>
#include <exprtk.hpp>
#include <limits>

namespace QuantLib {

    namespace {

        typedef exprtk::symbol_table<Real> symbol_table;
        typedef exprtk::expression<Real> expression;
        typedef exprtk::parser<Real> parser;

        // One instance serves every compiled loop: exprtk keeps a pointer to
        // it (and a reference to its limit) in each loop node.
        struct LoopLimit : exprtk::loop_runtime_check {
            LoopLimit() {
                loop_set = e_all_loops;
                max_loop_iterations = CompiledExpression::maxLoopIterations;
            }
            void handle_runtime_violation(const violation_context&) override {
                QL_FAIL("math expression loop exceeded "
                        << CompiledExpression::maxLoopIterations << " iterations");
            }
        };

        LoopLimit& loopLimit() {
            static LoopLimit limit;
            return limit;
        }

        void guard(parser& p) {
            p.register_loop_runtime_check(loopLimit());
        }

        typedef exprtk::lexer::token token;

        bool writes(token::token_type t) {
            return t == token::e_assign || t == token::e_swap ||
                   (t >= token::e_addass && t <= token::e_modass);
        }

        // The symbol an assignment writes: the one before the operator,
        // or before the brackets of an indexed element.
        std::string written(exprtk::lexer::generator& tokens, std::size_t op) {
            std::size_t i = op;
            if (i > 0 && tokens[i - 1].type == token::e_rsqrbracket) {
                for (int depth = 0; i-- > 0;) {
                    if (tokens[i].type == token::e_rsqrbracket)
                        ++depth;
                    else if (tokens[i].type == token::e_lsqrbracket && --depth == 0)
                        break;
                }
                if (i == std::size_t(-1))
                    return std::string();
            }
            return i > 0 && tokens[i - 1].type == token::e_symbol ? tokens[i - 1].value
                                                                  : std::string();
        }

        // Bound names read caller-owned storage: an expression may assign
        // its own local variables, never a name of the symbol table.
        bool writesBoundStorage(const std::string& text, const symbol_table& table,
                                std::string& error) {
            exprtk::lexer::generator tokens;
            tokens.process(text);
            for (std::size_t i = 0; i < tokens.size(); ++i) {
                if (!writes(tokens[i].type))
                    continue;
                std::vector<std::string> targets(1, written(tokens, i));
                if (tokens[i].type == token::e_swap && i + 1 < tokens.size())
                    targets.push_back(tokens[i + 1].value);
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

        // The size of a defined vector is a constant expression between its
        // brackets; the parser would allocate it whole before any loop runs.
        bool definesLargeVector(const std::string& text, std::string& error) {
            exprtk::lexer::generator tokens;
            tokens.process(text);
            for (std::size_t i = 0; i + 2 < tokens.size(); ++i) {
                if (tokens[i].type != token::e_symbol || !exprtk::details::imatch(tokens[i].value, "var") ||
                    tokens[i + 2].type != token::e_lsqrbracket)
                    continue;
                std::size_t close = i + 3;
                for (int depth = 1; close < tokens.size(); ++close) {
                    if (tokens[close].type == token::e_lsqrbracket)
                        ++depth;
                    else if (tokens[close].type == token::e_rsqrbracket && --depth == 0)
                        break;
                }
                if (close == tokens.size())
                    return false;
                const std::size_t from = tokens[i + 2].position + 1;
                expression size;
                parser p;
                if (!p.compile(text.substr(from, tokens[close].position - from), size))
                    continue;
                if (size.value() > Real(CompiledExpression::maxVectorSize)) {
                    error = "math expression vector exceeds " +
                            std::to_string(CompiledExpression::maxVectorSize) + " elements";
                    return true;
                }
            }
            return false;
        }

    }

    struct ExpressionSymbolTable::Impl {
        symbol_table table;
    };

    struct CompiledExpression::Impl {
        expression expr;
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
        impl_->expr.register_symbol_table(symbols.impl_->table);
        if (definesLargeVector(text, error))
            return false;
        parser p;
        guard(p);
        bool compiled = p.compile(text, impl_->expr);
        error = p.error();
        if (compiled && (returnsResults(p, error) || writesBoundStorage(text, symbols.impl_->table, error))) {
            impl_ = boost::make_shared<Impl>();
            return false;
        }
        return compiled;
    }

    Real CompiledExpression::value() const {
        return impl_->expr.value();
    }

    ExpressionNames expressionNames(const std::string& text) {
        ExpressionNames result;
        if (definesLargeVector(text, result.error)) {
            result.valueAtZero = std::numeric_limits<Real>::quiet_NaN();
            return result;
        }
        symbol_table table;
        expression expr;
        expr.register_symbol_table(table);
        parser p;
        guard(p);
        p.enable_unknown_symbol_resolver();
        p.compile(text, expr);

        result.valueAtZero = expr.value();
        result.error = p.error();
        table.get_variable_list(result.names);
        return result;
    }

}
