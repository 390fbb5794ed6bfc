/*! \file exprtkexpression.hpp
    \brief Math expressions compiled by exprtk, behind a small interface

    exprtk is a very large header: it is instantiated in exprtkexpression.cpp
    only, and everything else reaches it through these classes.
*/

#ifndef selvarant_exprtk_expression_hpp
#define selvarant_exprtk_expression_hpp

#include <ql/types.hpp>
#include <boost/shared_ptr.hpp>
#include <string>
#include <vector>

namespace QuantLib {

    //! Names of an expression bound to constants or to caller-owned storage
    /*! Variables and vectors are bound by address: the storage must stay in
        place for as long as an expression compiled against the table lives.
        Copies share the same table.
    */
    class ExpressionSymbolTable {
      public:
        ExpressionSymbolTable();
        //! false when the name is not a valid symbol or is already defined
        bool addVariable(const std::string& name, Real& value);
        bool addConstant(const std::string& name, Real value);
        bool addVector(const std::string& name, std::vector<Real>& values);
        //! exprtk's standard constants pi, epsilon and inf
        void addStandardConstants();
        bool hasVariable(const std::string& name) const;
        //! scalar variables and constants, ascending by lower-cased name
        std::vector<std::string> variableNames() const;

        struct Impl;
      private:
        friend class CompiledExpression;
        boost::shared_ptr<Impl> impl_;
    };

    //! An expression compiled against a symbol table
    /*! Compilation refuses assignments to bound names (an expression
        cannot write into bound storage), strings, and vectors defined
        beyond maxElements elements together. An evaluation fails with an
        error at an index outside its vector, when its loops together
        exceed maxOperations operations (an iteration is one, plus the size
        of every vector it reads whole, as in sum(v)), and when the host's
        interruption check throws.
    */
    class CompiledExpression {
      public:
        static constexpr unsigned long long maxOperations = 10000000ULL;
        static constexpr unsigned long long maxElements = 1000000ULL;

        //! an empty expression; its value is NaN
        CompiledExpression();
        /*! Compiles text against symbols, replacing what was compiled before.
            On failure returns false and sets error to the parser's first
            diagnostic ("No Error" when it recorded none).
        */
        bool compile(const std::string& text,
                     const ExpressionSymbolTable& symbols,
                     std::string& error);
        Real value() const;

        struct Impl;
      private:
        boost::shared_ptr<Impl> impl_;
    };

    //! The names a text uses, found by compiling it with every unknown name as a variable
    struct ExpressionNames {
        //! ascending by lower-cased form, each spelled as at its first occurrence
        std::vector<std::string> names;
        //! the expression's value with every name at 0 (NaN when it did not compile)
        Real valueAtZero;
        //! the parser's first diagnostic, or "No Error"
        std::string error;
    };

    ExpressionNames expressionNames(const std::string& text);

}

#endif
