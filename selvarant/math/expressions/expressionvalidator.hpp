/*! \file expressionvalidator.hpp
    \brief The form of math expression the engine accepts, and what it costs

    exprtk reads vector elements at any index, allocates whatever vector
    size a text folds to and bounds no loop. The engine therefore compiles
    only texts of a grammar it can measure: a recursive-descent pass over
    exprtk's own tokens knows every name's kind, every vector's size and
    every loop, and either refuses the text or rewrites it so that computed
    indices are checked and loop iterations are charged to a budget.
*/

#ifndef selvarant_expression_validator_hpp
#define selvarant_expression_validator_hpp

#include <ql/types.hpp>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace QuantLib {

    /*! Where a value stays, when known: finite, within [low, high] (a bound
        may be infinite) and a whole number if whole. The validator knows a
        computed value's range only where exprtk computes it exactly.
    */
    struct ValueRange {
        bool known = false;
        Real low = -std::numeric_limits<Real>::infinity();
        Real high = std::numeric_limits<Real>::infinity();
        bool whole = false;
    };

    //! What a name of the symbol table is, as the validator needs it
    struct BoundName {
        //! Unresolved: any name, while the names of a text are collected
        enum Kind { None, Variable, Constant, Vector, Unresolved };
        Kind kind = None;
        //! a constant's value, or a vector's size (an unresolved name's, when known a vector)
        Real value = 0.0;
        ValueRange range;      //!< a variable's, as its binding declares it
    };

    //! The names an expression is compiled against
    class BoundNames {
      public:
        virtual ~BoundNames() = default;
        virtual BoundName find(const std::string& name) const = 0;
    };

    //! A vector whose element a rewritten text checks at run time
    struct CheckedVector {
        std::string name;
        Real size;
    };

    //! A text accepted and rewritten, or the reason it was refused
    struct ValidatedExpression {
        std::string error;                  //!< empty when accepted
        std::string text;                   //!< the text to compile
        std::vector<CheckedVector> vectors; //!< by the number the index checks pass
        //! the most conditions each loop counted whole evaluates, by the number its checks pass
        std::vector<Real> countedLoops;
        unsigned long long operationsAtStart = 0;
        //! the unresolved names read, spelled as at their first occurrence
        std::vector<std::string> unresolved;
        //! the work of the reading: exprtk's tokens of the text, and how many times they were read
        std::size_t tokens = 0, tokenReads = 0;
    };

    /*! The limits of an accepted text. Nesting counts brackets, blocks,
        function calls, prefix operators and each else-if of a chain; the
        compiler recurses on each, and is measured to take these limits
        within its stack. Local definitions count each `var` and each
        element read at a constant index, which exprtk makes a variable of
        its scope: it keeps both in one list, searched and sorted at each
        new one, comparing names, so that its compile grows as the square
        of their number times their names' length (0.18 s for 500
        definitions of 180-character names, 0.41 s for 1,000 of 90, 2 s for
        6,000 short ones). Checks count the functions the compiled text
        calls, for an index, a loop's charge or a converted argument: each
        adds up to nine tokens to what exprtk compiles.
    */
    struct ExpressionLimits {
        static constexpr std::size_t maxLength = 100000;
        static constexpr std::size_t maxStatements = 10000;
        static constexpr std::size_t maxNesting = 100;
        static constexpr std::size_t maxDefinitions = 500;
        static constexpr std::size_t maxChecks = 2000;
        static constexpr unsigned long long maxOperations = 10000000ULL;
        static constexpr unsigned long long maxElements = 1000000ULL;
    };

    //! The names of the functions a rewritten text calls
    extern const char* const checkedIndexName;
    extern const char* const loopStepName;
    extern const char* const wholeArgumentName;
    //! and those of the checks of proofs
    extern const char* const provenIndexName;
    extern const char* const countedLoopName;
    extern const char* const loopEntryName;

    //! An argument exprtk converts to an integer without a check
    struct WholeArgument {
        const char* function;
        std::size_t argument;
        Real low, high;     //!< the numbers whose truncation the conversion holds
        bool holds(Real x) const { return std::trunc(x) >= low && std::trunc(x) <= high; }
        std::string outside(Real x) const;
    };
    extern const WholeArgument wholeArguments[];
    extern const std::size_t wholeArgumentsSize;

    /*! Validates text against names; the rewritten text calls
        checkedIndexName(index, size, k) for an element of vectors[k] whose
        index is computed and not proven within the vector from the ranges
        of what it reads, and wraps each loop condition in
        loopStepName(operations, condition), operations being the cost of
        one iteration, unless the loop is a short counted one charged whole;
        an argument exprtk converts to an integer, unless its range is known
        to fit, goes through wholeArgumentName(x, k), k its entry in
        wholeArguments.

        With checkProofs, what the validator proves is checked too: an
        element whose index it proves within vectors[k] is read through
        provenIndexName(index, size, k), and a loop counted whole has its
        start through loopEntryName(k, start) and its condition through
        countedLoopName(k, condition), which may run countedLoops[k] times
        from that start. An element at a constant index is left to exprtk,
        which checks it as it compiles, unless checkConstantIndices: it is
        then read through checkedIndexName too.
    */
    ValidatedExpression validateExpression(const std::string& text, const BoundNames& names,
                                           bool checkProofs = false, bool checkConstantIndices = false);

}

#endif
