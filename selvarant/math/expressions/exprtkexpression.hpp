/*! \file exprtkexpression.hpp
    \brief Math expressions compiled by exprtk, behind a small interface

    exprtk is a very large header: it is instantiated in exprtkexpression.cpp
    only, and everything else reaches it through these classes.
*/

#ifndef selvarant_exprtk_expression_hpp
#define selvarant_exprtk_expression_hpp

#include <selvarant/math/expressions/expressionvalidator.hpp>
#include <ql/types.hpp>
#include <boost/shared_ptr.hpp>
#include <map>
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
        /*! Promises that a variable's value stays finite, within [low, high]
            and a whole number if whole, at every evaluation: an index the
            validator proves inside its vector from such ranges is left
            unchecked. False when name is not a variable of the table.
        */
        bool declareRange(const std::string& name, Real low, Real high, bool whole);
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
    /*! Only texts of the form the engine can measure compile (see
        expressionvalidator.hpp): a text outside it, a text longer, more
        nested, or with more statements or local definitions than
        ExpressionLimits allows, an
        assignment to a bound name, a string, or vectors defined beyond
        maxElements elements together are refused with an error. An
        evaluation fails at an index outside its vector, when its work
        exceeds maxOperations operations (each loop iteration is one, plus
        the elements of every vector operation in it; those outside loops
        are counted when the text compiles), and when the host's
        interruption check throws.
    */
    class CompiledExpression {
      public:
        static constexpr unsigned long long maxOperations = ExpressionLimits::maxOperations;
        static constexpr unsigned long long maxElements = ExpressionLimits::maxElements;

        //! an empty expression; its value is NaN
        CompiledExpression();
        /*! Compiles text against symbols, replacing what was compiled before.
            On failure returns false and sets error to the reason, or to the
            parser's first diagnostic ("No Error" when it recorded none).
        */
        bool compile(const std::string& text,
                     const ExpressionSymbolTable& symbols,
                     std::string& error);
        /*! exprtk alone, without the engine's checks or limits: for
            references and benchmarks only, never for what users write.
        */
        bool compileUnchecked(const std::string& text,
                              const ExpressionSymbolTable& symbols,
                              std::string& error);
        Real value() const;

        /*! Whether texts compiled from now on check what the validator
            proved as they run (every index it proved inside its vector,
            every loop it counted whole) and stop the process with a message
            where a proof fails. On in the sanitize build; tests may turn it
            on. Returns the previous setting.
        */
        static bool checkProofs(bool on);
        /*! the texts validated and handed to exprtk in this process (accepted
            or refused, by compile and by expressionNames): for tests that
            count work */
        static unsigned long long compilations();

        struct Impl;
      private:
        boost::shared_ptr<Impl> impl_;
    };

    /*! The names a text uses, found by compiling it with every unknown name
        as a variable, or as a vector of the given size for the names known
        to be vectors
    */
    struct ExpressionNames {
        //! ascending by lower-cased form, each spelled as at its first occurrence
        std::vector<std::string> names;
        //! the expression's value with every name at 0 (NaN when it did not compile or failed)
        Real valueAtZero;
        //! the parser's first diagnostic, or "No Error"
        std::string error;
    };

    ExpressionNames expressionNames(const std::string& text,
                                    const std::map<std::string, Size>& vectors = {});

}

#endif
