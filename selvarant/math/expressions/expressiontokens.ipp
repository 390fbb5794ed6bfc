/* exprtk's tokens as its parser reads them, the operators and words of the
   table they spell, and how the validator refuses a text: compiled inside
   exprtkexpression.cpp with the rest of the validator. */

#ifndef selvarant_expression_tokens_ipp
#define selvarant_expression_tokens_ipp

#include <selvarant/math/expressions/expressionforms.hpp>
#include <ql/types.hpp>
#include <algorithm>
#include <cmath>
#include <set>
#include <sstream>
#include <string>
#include <locale.h>
#include <stdlib.h>

namespace QuantLib {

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

        // whether strtod reads the whole text, in the C locale whatever the host's: to the nearest double
        bool readNumber(const std::string& text, Real& x) {
            static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
            char* end = nullptr;
            x = strtod_l(text.c_str(), &end, c);
            return !text.empty() && end == text.c_str() + text.size();
        }

        // a number of the text: the double nearest to it, as strtod reads it
        Real literal(const std::string& text) {
            Real x = 0.0;
            if (!readNumber(text, x))
                refuse("math expression: '" + text + "' is not a number");
            if (std::isinf(x))
                refuse("math expression number '" + text + "' is beyond the largest double");
            return x;
        }

        std::string number(Real x) {
            std::ostringstream out;
            out.precision(17);
            out << x;
            return out.str();
        }

        /* x (finite, not negative) as a text exprtk reads exactly: a whole
           mantissa under 2^53, which it reads digit by digit exactly, times a
           power of 2; it folds the product to x as it compiles */
        std::string exactNumber(Real x) {
            if (x == 0.0)
                return "0";
            int e = 0;
            Real m = std::ldexp(std::frexp(x, &e), 53);
            e -= 53;
            for (; std::fmod(m, 2.0) == 0.0; ++e)
                m /= 2.0;
            return "(" + number(m) + " * 2 ^ " + std::to_string(e) + ")";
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
            /* and the checks it makes of the tokens before it parses, but for
               numbers: one that exprtk or strtod reads is read as strtod reads it */
            for (std::size_t i = 0; i < ts.size(); ++i) {
                Real x = 0.0;
                if (ts[i].type == token::e_number && !readNumber(ts[i].value, x) &&
                    !exprtk::details::string_to_real(ts[i].value, x))
                    return false;
            }
            for (exprtk::lexer::token_scanner* scanner :
                 std::initializer_list<exprtk::lexer::token_scanner*>{
                     &helpers.brackets, &helpers.pairs, &helpers.triples}) {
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

    }

}

#endif
