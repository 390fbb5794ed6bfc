/*! \file expressionforms.hpp
    \brief Every form of math expression the engine accepts, and those it refuses by name

    One table states the language: the validator looks up its operators,
    functions and reserved words here and refuses any form the table does
    not accept, exprtk's parser is compiled with the forms it offers to
    switch off and the table does not hold switched off, and the README's
    list of forms is printed from it.
*/

#ifndef selvarant_expression_forms_hpp
#define selvarant_expression_forms_hpp

#include <cstddef>
#include <string>

namespace QuantLib {

    struct ExpressionForm {
        enum Kind { Value, Operator, Assignment, Function, Control, Vector, Definition };
        //! how the form is typed
        enum Type {
            Number,         //!< a number; a vector where a number is needed is refused
            ElementWise,    //!< a vector of its vector operand's size, else a number
            Reduction,      //!< a number, of numbers or of one vector
            Branches,       //!< a vector of the shorter branch's size where both are vectors
            LastStatement,  //!< the type of its last statement
            Target,         //!< the type of what it writes
            Defined         //!< defines a number, or a vector of the size written
        };
        //! what the budget is charged
        enum Charge {
            Free,           //!< nothing but the loop it stands in
            Elements,       //!< the elements of its vector operand
            Copy,           //!< the shorter branch's elements, at each evaluation
            Iterations,     //!< each iteration and its body's work, or a short counted loop whole
            Allocation,     //!< the vector's elements, each time the definition runs
            Fill            //!< as Allocation, and its source's work once for each element
        };
        //! what a proof of an index reads through it
        enum Proof {
            Opaque,         //!< nothing: the value is unknown
            Exact,          //!< its exact range, from its operands' ranges
            Whole           //!< the range of whole operands, unknown otherwise
        };

        const char* name;       //!< the word or operator the validator looks up; empty if none
        const char* form;       //!< as written; x y z stand for numbers, v w for vectors, s for statements
        const char* example;    //!< a text of the form, with x, y, z, k bound numbers and v, w bound vectors
        Kind kind;
        int arity;              //!< a function's arguments (-1: any number, or one vector)
        int left, right;        //!< an operator's binding levels, as exprtk's parser binds them
        Type type;
        Charge charge;
        Proof proof;
        const char* refusal;    //!< the refusal's message ('@' the form's word); null when accepted
        const char* readme;     //!< the README's line

        bool accepted() const { return refusal == nullptr; }
        //! an operator or assignment written between its operands
        bool infix() const;
        //! the refusal's message, naming the form as written
        std::string refused(const std::string& written) const;
    };

    extern const ExpressionForm expressionForms[];
    extern const std::size_t expressionFormsSize;

    //! the row of a word or operator, case-insensitively; null when the table has none
    const ExpressionForm* expressionForm(const std::string& name);

    /*! What a name bound for a text to read would clash with: "a function"
        or "a reserved word" where exprtk reads the name so (the text could
        never read the binding), empty otherwise; case-insensitively.
    */
    std::string nameClash(const std::string& name);

    //! the README's list of forms, accepted and refused, printed from the table
    std::string expressionFormsList();

}

#endif
