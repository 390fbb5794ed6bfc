/*
 * Holds the forms of the math expression language, accepted and refused, in one table and answers
 * questions from it. A row ties a way of writing to its kind, arity, binding numbers, result type,
 * charge, proof class, refusal message and README text. The lookup by name, the check whether a
 * name is taken and the printed list all read these rows, so a changed row reaches all three. Two
 * word indexes are built from the table at the first call that needs them and then kept. Row order
 * counts: the first row of a name wins, and the list follows it.
 */
#include <selvarant/math/expressions/expressionforms.hpp>
#include <boost/algorithm/string/join.hpp>
#include <algorithm>
#include <iterator>
#include <cctype>
#include <map>
#include <sstream>
#include <vector>

namespace QuantLib {

    namespace {

        // The macros below spell their enumerators through this alias, so they can expand only
        // where it is visible.
        typedef ExpressionForm F;

        // what several rows share
        const char* const literals = "numbers, each the double nearest to it as `strtod` reads it (denormals "
                                     "too; one beyond the largest double is refused)";
        // Shared by `+`, `-` and `*`. The list puts rows of one kind with equal text on one line,
        // so an edit here changes the line of all three, and a text of its own would split an
        // operator off, as it does `%`.
        const char* const arithmetic =
            "arithmetic; with a vector, element by element (its elements charged); known to a proof "
            "only of whole numbers whose terms stay under 2^53 (exprtk regroups sums and products)";
        // `/` and `^` are F::Opaque where `+`, `-` and `*` are F::Exact, so they need a text
        // without the remark on proofs.
        const char* const inexact = "division and power (the C library's `pow`, within an ulp, whatever the "
                                    "exponent); with a vector, element by element";
        // Eight spellings share this text and the binding numbers 5 and 6, above those of logic
        // and below those of `+`: `x + 1 < y and z` groups as `((x + 1) < y) and z`.
        const char* const comparison = "comparisons, 0 or 1; with a vector, element by element";
        // One text for two binding levels: `and`, `&` and `nand` have 3 and 4, the `or` and `xor`
        // groups 1 and 2. So `x or y and z` groups as `x or (y and z)`, which the text itself does
        // not say.
        const char* const logic = "logic, 0 or 1 (`&` and `|` skip their right side where the left decides, and "
                                  "take no vector); with a vector, element by element";
        // For the two rows with one operand. They are separate from the rows of the two-operand
        // `+` and `-`, which have arity 2 and the arithmetic text.
        const char* const sign = "signs; on a vector, element by element";
        // Named inside SELVARANT_ASSIGNMENT instead of being passed to it, so the six operators
        // made there cannot drift apart. The brackets around `y` matter: with `a` 2 and `x` 3, `a
        // *= x + 1` gives 2 * (3 + 1) = 8, not 2 * 3 + 1 = 7.
        const char* const assignment =
            "assignments to a name or element the text defines; a vector target takes its elements "
            "(charged), `a += y` being `a := a + (y)`, element by element over the shorter, and a vector "
            "is refused into a number";
        // Belongs to `<=>` alone. The call `swap(a, b)` has a text of its own because it takes
        // numbers only; for two vectors the table refuses it and points to `<=>`.
        const char* const swapping = "swaps of two names or two vectors the text defines (the longer one's "
                                     "elements charged)";
        // For functions of one argument that take a vector and promise nothing to a proof. `abs`
        // and the rounding functions have a better proof class and so other texts.
        const char* const unary = "a number; on a vector, element by element";
        // For `floor`, `ceil` and `round`, marked F::Whole. `trunc` is F::Whole as well but takes
        // no vector, so it uses the next text instead.
        const char* const rounding = "rounding, known to a proof of whole numbers; on a vector, element by element";
        // A double outside the range of a 64-bit integer has no defined result when C++ converts
        // it, hence the limit. `trunc` and `frac` share the limit but not the proof class: the
        // first is F::Whole, the second F::Opaque.
        const char* const through64 =
            "exprtk converts the number through a 64-bit integer: a constant beyond 2^63 in size is "
            "refused, another value there stops the evaluation; no vector";
        // For functions of two arguments with no rule worth telling. One that gains a rule needs
        // its own text, as `roundn` and `root` have below.
        const char* const binaryFunction = "numbers";
        // The usual formula log(x + sqrt(x * x + 1)) shows the loss: at -1e8 the sum 1e16 + 1
        // rounds to 1e16, its root is 1e8, the bracket becomes 0 and the logarithm -inf. For
        // `hypot`, squaring 1e300 already overflows.
        const char* const exactFunction =
            "numbers: the C++ library's functions in place of exprtk's formulas, which overflow or lose "
            "digits (`asinh(-1e8)` would be -inf, `hypot(1e300, 1)` inf); no vector";
        // The two functions convert to integers of different width, so one text gives both limits.
        // As an example, 3e9 places for `roundn` exceed the 32-bit maximum 2147483647 and are
        // refused when written as a constant.
        const char* const converted =
            "`roundn`'s places must fit a 32-bit integer, `root`'s degree be under 2^64 or negative "
            "(exprtk converts them unchecked): a constant beyond is refused, another value stops the evaluation";
        // Of the three functions sharing it `clamp` alone is F::Exact: the bounds stand first and
        // last, so `clamp(0, x, 10)` lies from 0 to 10 for any finite `x`.
        const char* const ternaryFunction = "numbers; `clamp(low, x, high)` is known to a proof";
        // These rows have arity -1, for any number of arguments, and type F::Reduction: a vector
        // goes in and one number comes out. `mul` has a further limit on the vector's size, kept
        // in a refused row.
        const char* const varargs = "any number of numbers, or one vector (its elements charged); "
                                    "`min` and `max` are known to a proof";
        // `mand` and `mor` have arity -1 too, but are F::Number and F::Free where the reductions
        // are F::Reduction and F::Elements, since there is no vector to run over or charge.
        const char* const logicalVarargs = "any number of numbers; no vector (exprtk refuses one)";
        // Covers the five spellings that have an else part. An `if` without one has its own row,
        // with arity 2 and a number as its result. Among the five, `?:` and `if (x, y, z)` are
        // F::Exact and the statement spellings F::Opaque.
        const char* const conditional =
            "conditionals: a number, or where both branches are vectors a vector of the shorter one's size, "
            "copied at each evaluation and charged so; a constant condition folds to its branch, and one "
            "that is NaN, however spelled (`null`, `0 / 0`, a dictionary NaN), to its first branch, whole "
            "(`sum(null ? v : w)` is `sum(v)`)";
        // The message for `while`; the row for `for` spells out its own. Both rows have the same
        // README text, so the list prints them on one line with the two messages after it.
        const char* const braces = "math expression 'while' loop needs its body in braces";
        // For the three loop rows, which are charged as F::Iterations. By the rule in the text, a
        // `continue` two levels of nesting below its loop costs 100 + 2 * 30 = 160 operations each
        // time it runs.
        const char* const loop =
            "loops: each iteration is charged one operation and its body's work; a short loop counted "
            "from a number to a number by a number, its counter written by its step alone, is charged "
            "whole before it runs; a `while` or `for` loop's body stands in braces, a loop whose constant "
            "condition never ends it needs a `break` or `continue`, and each `continue` run is charged 100 "
            "operations and 30 more for each level of nesting between it and its loop, a `break` as much "
            "once (exprtk runs them as C++ exceptions, which unwind each level)";
        // Short because each misuse has a refused row of its own: outside a loop, in a loop's
        // condition, or with a value.
        const char* const jump = "inside a loop's body";
        // For both spellings, `~{...}` and `~(...)`, typed F::LastStatement. In the row's example
        // `sum(~{x; v}) + ~{y; z}` the first sequence stands for the vector `v` and the second for
        // the number `z`, so the result is `sum(v) + z`.
        const char* const sequence =
            "sequences, a scope each: one ending in a vector gives that vector where its other statements "
            "do nothing (its first element otherwise) and is charged as the vector";
        // Plain brackets are F::LastStatement like a sequence, but F::Exact where a sequence is
        // F::Opaque, so they need their own row and text.
        const char* const bracket = "brackets around an expression";
        // The row carries 10 and 11, the binding numbers of `*`, because the product is typed and
        // grouped as if `*` were written. A power still binds tighter: with `x` 3, `2x ^ 2` is 2 *
        // 9 = 18, not 36.
        const char* const implied = "a number before a name or an opening bracket, a closing bracket before a "
                                    "name or a number, and two names side by side multiply (exprtk inserts `*`); so do a "
                                    "bracket or a name before `(`, `[` or `{` (`s(v)` is `s * v`), typed and "
                                    "charged as that product; but a number then `e` and digits is one number, "
                                    "whatever names are bound (`2e1` is 20, and `0.5e1` is 5 beside a name `e1`), "
                                    "and one then `e` and no digit is refused, whatever names are bound";
        // The limit holds for the vectors of a text together: two of 600,000 elements go past
        // 1,000,000 although each alone would fit.
        const char* const vectorSize =
            "a vector of the text's own, of zeros; its size is a number, a dictionary constant, a vector's "
            "size `v[]` or arithmetic on these (1,000,000 elements at most together), allocated when the "
            "text compiles and filled each time the definition runs (charged); the definition's value is the "
            "number 0, its first element";
        // For the list and the expression initialisers, both charged as F::Allocation. In the
        // example `var a[3] := {x, y}` the third element is 0, so `sum(a)` is `x + y`. Filling
        // from `[x]` is charged as F::Fill and has its own text.
        const char* const vectorInit = "a vector of the text's own, filled from a list or from an expression "
                                       "that starts with a vector, its elements past a shorter list or "
                                       "expression zeros; one from an expression is copied as the "
                                       "definition's value (charged), one from a list has its first element, "
                                       "a number, as its value";
        // Twelve rows share it, so the list shows one line followed by twelve messages, each with
        // its own name. The same rows make nameClash report these names as reserved words.
        const char* const reservedName = "names the engine's checks use";
        // The `@` stands for the word that was written. ExpressionForm::refused replaces the first
        // one and no other, so a template may hold one at most.
        const char* const notSupported = "math expression: '@' is not supported";
        // For operators that are words: with `in` it reads "math expression operator 'in' is not
        // supported".
        const char* const operatorNotSupported = "math expression operator '@' is not supported";
        // Kept apart from the two templates above because the name is refused for being taken, not
        // for a feature exprtk has and this language lacks.
        const char* const isReserved = "math expression name '@' is reserved";
        // Holds no `@`, so it comes back unchanged whatever word is passed. The 'a' in it is the
        // vector that the row's example defines.
        const char* const vectorInitialiser =
            "math expression vector 'a' must be initialised with [x], {x, y, ...} or an expression "
            "starting with a vector";
        const char* const branchTypes = "gives a vector in one branch and a number in the other";

        // name, form, example, kind, arity, left, right, type, charge, proof, refusal, README line
        #define SELVARANT_UNARY(f, proof, line) \
            {f, f "(x)", f "(y)", F::Function, 1, 0, 0, F::ElementWise, F::Elements, proof, nullptr, line}
        // The compiler joins neighbouring string literals, so f and args must be literals, not
        // variables: "atan2" with "x, y" becomes "atan2(x, y)", used as both form and example.
        // Pass -1 as n for any number of arguments.
        #define SELVARANT_FUNCTION(f, n, args, type, charge, proof, line) \
            {f, f "(" args ")", f "(" args ")", F::Function, n, 0, 0, type, charge, proof, nullptr, line}
        // The single letter and the blanks around op are needed: ExpressionForm::infix recognises
        // an operator by finding its name between blanks right after a one-character operand. Left
        // and right rise from 1 and 2 for `or` to 12 and 12 for `^`.
        #define SELVARANT_OPERATOR(op, left, right, type, proof, line) \
            {op, "x " op " y", "x " op " y", F::Operator, 2, left, right, type, F::Elements, proof, nullptr, line}
        // The example defines `a` first because writing to a scenario or dictionary name is
        // refused, and ends with `a` so that its value is the result: with `x` 3, the one for `+=`
        // gives 1 + 3 = 4.
        #define SELVARANT_ASSIGNMENT(op) \
            {op, "a " op " x", "var a := 1; a " op " x; a", F::Assignment, 2, 0, 0, F::Target, F::Elements, \
             F::Opaque, nullptr, assignment}
        // Arity, binding numbers, type, charge and proof are fillers here, since the form is never
        // accepted. The message must not be null: ExpressionForm::refused builds a string from it.
        #define SELVARANT_REFUSED(name, form, example, kind, message, line) \
            {name, form, example, kind, 0, 0, 0, F::Number, F::Free, F::Opaque, message, line}

    }

    // Rules for adding a row: write its name in lower case, as lookups lower the word they search
    // for; leave the name empty when another row already answers for the word or the form has
    // none; place a row that should win a name before others with that name; and use exactly the
    // same README text as a sibling to share its line. The section comments are for the reader:
    // the list sorts by the kind field, so the implied product `2x`, placed among the names, is
    // printed under the operators.
    const ExpressionForm expressionForms[] = {
        // numbers and names
        {"", "1.5", "1.5 + 2e-3 + .5", F::Value, 0, 0, 0, F::Number, F::Free, F::Exact, nullptr, literals},
        {"true", "true", "true + x", F::Value, 0, 0, 0, F::Number, F::Free, F::Exact, nullptr, "1 and 0"},
        {"false", "false", "false + x", F::Value, 0, 0, 0, F::Number, F::Free, F::Exact, nullptr, "1 and 0"},
        {"null", "null", "null + x", F::Value, 0, 0, 0, F::Number, F::Free, F::Opaque, nullptr,
         "NaN, a number, which exprtk folds as it compiles (`null * null` is `null`, `null + x` is `x`), "
         "so nothing it reaches is known to a proof; what exprtk folds to null is null, however spelled "
         "(`min(null)`, `~(1, null)`, `if (0) { 1 }`), and a function of two arguments one of which is null "
         "(`atan2(null, x)`, `logn(x, null)`, `x` a control structure too) is null, `x` unevaluated, but "
         "`pow` and `mod`, which are `x ^ null` and `x % null`; `x == null`, `x = null`, `null == x` and "
         "`equal(x, null)` are 1 where `x` is NaN and 0 elsewhere, `x != null`, `x <> null` and "
         "`not_equal(x, null)` the opposite, `x` evaluated; an order or logic of null and `x`, or of two "
         "nulls, is of NaN and `x` or of two NaNs, `x` evaluated (`x < null` is 0, `null < null` 0, "
         "`x or null` 1, `null and null` 1, `not(null)` 0), and `hypot` of null of NaN (`hypot(null, 1 / 0)` "
         "is inf), as are `clamp`, `iclamp` and `inrange` and `min`, `max`, `sum`, `avg`, `mul`, `mand` and "
         "`mor` of more than one argument, every argument evaluated (`max(null, x)` is NaN, "
         "`inrange(null, 1, 2)` 0); `a += null` (or `-=`, "
         "`*=`, `/=`, `%=`) leaves `a` as `a := a + null` does; not in a loop's condition or step, nor as a "
         "vector's initialiser"},
        {"", "x", "x + y", F::Value, 0, 0, 0, F::Number, F::Free, F::Exact, nullptr,
         "a scenario or dictionary number: its range is known to a proof where its binding declares one "
         "(`t_idx` is a whole number from 0)"},
        {"", "k", "k * 2", F::Value, 0, 0, 0, F::Number, F::Free, F::Exact, nullptr, "a dictionary constant"},
        {"", "2x", "2x + 3(y) + (x)y + x y", F::Operator, 2, 10, 11, F::ElementWise, F::Elements, F::Exact,
         nullptr, implied},
        SELVARANT_REFUSED("", "'text'", "'text'", F::Value, "math expression strings are not supported",
                          "strings"),
        SELVARANT_REFUSED("", "2e", "2e + 2ex", F::Value,
                          "math expression number '2e' has an exponent without digits (a product is written "
                          "with '*')",
                          "a number then `e` and no digit (`2e`, `2ex`, `2e+x`), which exprtk reads as a "
                          "number, never as a product with a name `e` or `ex`"),
        SELVARANT_REFUSED("$f00", "$f00(x, y, z)", "$f00(x, y, z)", F::Function, notSupported,
                          "exprtk's special functions `$f00` to `$f99`"),
        SELVARANT_REFUSED("selvarant_index_", "selvarant_index_", "selvarant_index_(1, 2, 0)", F::Value,
                          isReserved, reservedName),
        SELVARANT_REFUSED("selvarant_loop_", "selvarant_loop_", "selvarant_loop_(1, 0)", F::Value, isReserved,
                          reservedName),
        SELVARANT_REFUSED("selvarant_whole_", "selvarant_whole_", "selvarant_whole_(1, 0)", F::Value,
                          isReserved, reservedName),
        SELVARANT_REFUSED("selvarant_proven_", "selvarant_proven_", "selvarant_proven_(1, 2, 0)", F::Value,
                          isReserved, reservedName),
        SELVARANT_REFUSED("selvarant_counted_", "selvarant_counted_", "selvarant_counted_(0, 1)", F::Value,
                          isReserved, reservedName),
        SELVARANT_REFUSED("selvarant_entry_", "selvarant_entry_", "selvarant_entry_(0, 1)", F::Value,
                          isReserved, reservedName),
        SELVARANT_REFUSED("atan_selvarant_", "atan_selvarant_", "atan_selvarant_(1)", F::Value, isReserved,
                          reservedName),
        SELVARANT_REFUSED("asinh_selvarant_", "asinh_selvarant_", "asinh_selvarant_(1)", F::Value, isReserved,
                          reservedName),
        SELVARANT_REFUSED("acosh_selvarant_", "acosh_selvarant_", "acosh_selvarant_(1)", F::Value, isReserved,
                          reservedName),
        SELVARANT_REFUSED("hypot_selvarant_", "hypot_selvarant_", "hypot_selvarant_(1, 2)", F::Value,
                          isReserved, reservedName),
        SELVARANT_REFUSED("selvarant_zero_", "selvarant_zero_", "selvarant_zero_ + 1", F::Value, isReserved,
                          reservedName),
        SELVARANT_REFUSED("selvarant_nan_", "selvarant_nan_", "selvarant_nan_(1, 1)", F::Value, isReserved,
                          reservedName),

        // operators
        {"", "-x", "-x + -v[0]", F::Operator, 1, 0, 0, F::ElementWise, F::Elements, F::Exact, nullptr, sign},
        {"", "+x", "+x + +v[0]", F::Operator, 1, 0, 0, F::ElementWise, F::Elements, F::Exact, nullptr, sign},
        SELVARANT_OPERATOR("+", 7, 8, F::ElementWise, F::Exact, arithmetic),
        SELVARANT_OPERATOR("-", 7, 8, F::ElementWise, F::Exact, arithmetic),
        SELVARANT_OPERATOR("*", 10, 11, F::ElementWise, F::Exact, arithmetic),
        {"%", "x % y", "x % y", F::Operator, 2, 10, 11, F::ElementWise, F::Elements, F::Exact, nullptr,
         "remainder (fmod), exact: known to a proof where the divisor is a constant; `a %= v` and "
         "`a %= x` on a vector, element by element"},
        SELVARANT_OPERATOR("/", 10, 11, F::ElementWise, F::Opaque, inexact),
        SELVARANT_OPERATOR("^", 12, 12, F::ElementWise, F::Opaque, inexact),
        SELVARANT_OPERATOR("<", 5, 6, F::ElementWise, F::Exact, comparison),
        SELVARANT_OPERATOR("<=", 5, 6, F::ElementWise, F::Exact, comparison),
        SELVARANT_OPERATOR("==", 5, 6, F::ElementWise, F::Exact, comparison),
        SELVARANT_OPERATOR("=", 5, 6, F::ElementWise, F::Exact, comparison),
        SELVARANT_OPERATOR("!=", 5, 6, F::ElementWise, F::Exact, comparison),
        SELVARANT_OPERATOR("<>", 5, 6, F::ElementWise, F::Exact, comparison),
        SELVARANT_OPERATOR(">=", 5, 6, F::ElementWise, F::Exact, comparison),
        SELVARANT_OPERATOR(">", 5, 6, F::ElementWise, F::Exact, comparison),
        SELVARANT_OPERATOR("and", 3, 4, F::ElementWise, F::Opaque, logic),
        SELVARANT_OPERATOR("&", 3, 4, F::ElementWise, F::Opaque, logic),
        SELVARANT_OPERATOR("nand", 3, 4, F::ElementWise, F::Opaque, logic),
        SELVARANT_OPERATOR("or", 1, 2, F::ElementWise, F::Opaque, logic),
        SELVARANT_OPERATOR("|", 1, 2, F::ElementWise, F::Opaque, logic),
        SELVARANT_OPERATOR("nor", 1, 2, F::ElementWise, F::Opaque, logic),
        SELVARANT_OPERATOR("xor", 1, 2, F::ElementWise, F::Opaque, logic),
        SELVARANT_OPERATOR("xnor", 1, 2, F::ElementWise, F::Opaque, logic),
        SELVARANT_REFUSED("", "v % x", "sum(v % 2)", F::Operator,
                          "math expression remainder '%' of a vector expression is not supported",
                          "`%` with a vector, and `%=` into a vector from a vector expression other than a "
                          "name (exprtk computes the remainders of a vector wrongly)"),
        SELVARANT_REFUSED("", "v == null", "sum(v == null)", F::Operator,
                          "math expression compares a vector with null, which is not supported",
                          "a vector compared with `null` (exprtk compares each element with NaN, never equal)"),
        SELVARANT_REFUSED("", "v & x", "sum(v & 1)", F::Operator,
                          "math expression '&' with a vector is not supported (write 'and')",
                          "`&` or `|` with a vector (exprtk reads its first element alone; `and` and `or` "
                          "go element by element)"),
        SELVARANT_REFUSED("", "(b := v) + x", "var b[3]; sum((b := v) + 1)", F::Operator,
                          "math expression uses a vector's assignment or swap as an operand of an "
                          "element-by-element operation, which is not supported",
                          "a vector's assignment or swap as an operand of an element-by-element operator or "
                          "function (exprtk writes the operation's result into the vector)"),
        SELVARANT_REFUSED("", "sum(a += w)", "var a[3]; var b[2] := {1, 2}; sum(a += b)", F::Function,
                          "math expression reads whole a vector's assignment from a shorter vector, "
                          "which is not supported",
                          "a vector's assignment from a shorter vector as a reduction's argument, "
                          "alone or through a conditional or sequence (exprtk gives it the shorter one's size)"),
        SELVARANT_REFUSED("", "mul(v)", "var a[17] := [2]; mul(a)", F::Function,
                          "math expression 'mul' of a vector of 17 elements is not supported (exprtk multiplies "
                          "a vector of more than 16 wrongly)",
                          "`mul` of a vector of more than 16 elements (exprtk adds four partial products of "
                          "such a vector)"),
        SELVARANT_REFUSED("in", "x in y", "x in y", F::Operator, operatorNotSupported, "string operators"),
        SELVARANT_REFUSED("like", "x like y", "x like y", F::Operator, operatorNotSupported, "string operators"),
        SELVARANT_REFUSED("ilike", "x ilike y", "x ilike y", F::Operator, operatorNotSupported,
                          "string operators"),
        SELVARANT_REFUSED("shl", "shl(x, y)", "shl(x, y)", F::Function, notSupported,
                          "exprtk's shifts, `shl` and `shr`"),
        SELVARANT_REFUSED("shr", "shr(x, y)", "shr(x, y)", F::Function, notSupported,
                          "exprtk's shifts, `shl` and `shr`"),

        // assignments
        SELVARANT_ASSIGNMENT(":="),
        SELVARANT_ASSIGNMENT("+="),
        SELVARANT_ASSIGNMENT("-="),
        SELVARANT_ASSIGNMENT("*="),
        SELVARANT_ASSIGNMENT("/="),
        SELVARANT_ASSIGNMENT("%="),
        {"<=>", "a <=> b", "var a := 1; var b := x; a <=> b; a - b", F::Assignment, 2, 0, 0, F::Target,
         F::Elements, F::Opaque, nullptr, swapping},
        {"swap", "swap(a, b)", "var a := 1; var b := x; swap(a, b); a - b", F::Assignment, 2, 0, 0, F::Target,
         F::Elements, F::Opaque, nullptr, "a swap of two names the text defines"},
        SELVARANT_REFUSED("", "swap(v, w)", "var a[2]; var b[2] := {1, 2}; swap(a, b); a[0]",
                          F::Assignment, "math expression swap(a, b) of vectors is not supported (write a <=> b)",
                          "`swap(a, b)` of two vectors (exprtk refuses it; `a <=> b` swaps them)"),
        SELVARANT_REFUSED("", "x := y", "x := y", F::Assignment, "assignment to x is not allowed",
                          "an assignment, `swap` or `<=>` that writes a scenario or dictionary name"),

        // functions
        SELVARANT_UNARY("abs", F::Exact, "exact (`abs(-0)` is 0), known to a proof; on a vector, element by element"),
        SELVARANT_UNARY("floor", F::Whole, rounding),
        SELVARANT_UNARY("ceil", F::Whole, rounding),
        SELVARANT_UNARY("round", F::Whole, rounding),
        SELVARANT_FUNCTION("trunc", 1, "x", F::Number, F::Free, F::Whole, through64),
        SELVARANT_FUNCTION("frac", 1, "x", F::Number, F::Free, F::Opaque, through64),
        SELVARANT_UNARY("acos", F::Opaque, unary), SELVARANT_UNARY("asin", F::Opaque, unary),
        SELVARANT_UNARY("atan", F::Opaque, unary), SELVARANT_UNARY("atanh", F::Opaque, unary),
        SELVARANT_UNARY("cos", F::Opaque, unary), SELVARANT_UNARY("cosh", F::Opaque, unary),
        SELVARANT_UNARY("cot", F::Opaque, unary), SELVARANT_UNARY("csc", F::Opaque, unary),
        SELVARANT_UNARY("sec", F::Opaque, unary), SELVARANT_UNARY("sin", F::Opaque, unary),
        SELVARANT_UNARY("sinc", F::Opaque, unary), SELVARANT_UNARY("sinh", F::Opaque, unary),
        SELVARANT_UNARY("tan", F::Opaque, unary), SELVARANT_UNARY("tanh", F::Opaque, unary),
        SELVARANT_UNARY("exp", F::Opaque, unary), SELVARANT_UNARY("expm1", F::Opaque, unary),
        SELVARANT_UNARY("log", F::Opaque, unary), SELVARANT_UNARY("log10", F::Opaque, unary),
        SELVARANT_UNARY("log2", F::Opaque, unary), SELVARANT_UNARY("log1p", F::Opaque, unary),
        SELVARANT_UNARY("sqrt", F::Opaque, unary), SELVARANT_UNARY("sgn", F::Opaque, unary),
        SELVARANT_UNARY("erf", F::Opaque, unary), SELVARANT_UNARY("erfc", F::Opaque, unary),
        SELVARANT_UNARY("ncdf", F::Opaque, unary), SELVARANT_UNARY("not", F::Opaque, unary),
        SELVARANT_UNARY("rad2deg", F::Opaque, unary), SELVARANT_UNARY("deg2rad", F::Opaque, unary),
        SELVARANT_UNARY("deg2grad", F::Opaque, unary), SELVARANT_UNARY("grad2deg", F::Opaque, unary),
        SELVARANT_FUNCTION("acosh", 1, "x", F::Number, F::Free, F::Opaque, exactFunction),
        SELVARANT_FUNCTION("asinh", 1, "x", F::Number, F::Free, F::Opaque, exactFunction),
        SELVARANT_FUNCTION("hypot", 2, "x, y", F::Number, F::Free, F::Opaque, exactFunction),
        SELVARANT_FUNCTION("atan2", 2, "x, y", F::Number, F::Free, F::Opaque, binaryFunction),
        SELVARANT_FUNCTION("mod", 2, "x, y", F::Number, F::Free, F::Opaque, binaryFunction),
        SELVARANT_FUNCTION("logn", 2, "x, y", F::Number, F::Free, F::Opaque, binaryFunction),
        SELVARANT_FUNCTION("pow", 2, "x, y", F::Number, F::Free, F::Opaque, binaryFunction),
        SELVARANT_FUNCTION("equal", 2, "x, y", F::Number, F::Free, F::Opaque, binaryFunction),
        SELVARANT_FUNCTION("not_equal", 2, "x, y", F::Number, F::Free, F::Opaque, binaryFunction),
        SELVARANT_FUNCTION("roundn", 2, "x, y", F::Number, F::Free, F::Opaque, converted),
        SELVARANT_FUNCTION("root", 2, "x, y", F::Number, F::Free, F::Opaque, converted),
        SELVARANT_FUNCTION("clamp", 3, "x, y, z", F::Number, F::Free, F::Exact, ternaryFunction),
        SELVARANT_FUNCTION("iclamp", 3, "x, y, z", F::Number, F::Free, F::Opaque, ternaryFunction),
        SELVARANT_FUNCTION("inrange", 3, "x, y, z", F::Number, F::Free, F::Opaque, ternaryFunction),
        SELVARANT_FUNCTION("min", -1, "x, y", F::Reduction, F::Elements, F::Exact, varargs),
        SELVARANT_FUNCTION("max", -1, "x, y", F::Reduction, F::Elements, F::Exact, varargs),
        SELVARANT_FUNCTION("avg", -1, "x, y", F::Reduction, F::Elements, F::Opaque, varargs),
        SELVARANT_FUNCTION("sum", -1, "x, y", F::Reduction, F::Elements, F::Opaque, varargs),
        SELVARANT_FUNCTION("mul", -1, "x, y", F::Reduction, F::Elements, F::Opaque, varargs),
        SELVARANT_FUNCTION("mand", -1, "x, y", F::Number, F::Free, F::Opaque, logicalVarargs),
        SELVARANT_FUNCTION("mor", -1, "x, y", F::Number, F::Free, F::Opaque, logicalVarargs),

        // control structures
        {"", "x ? y : z", "x > 1 ? y : z", F::Control, 3, 0, 0, F::Branches, F::Copy, F::Exact, nullptr,
         conditional},
        {"if", "if (x, y, z)", "if (x > 1, y, z)", F::Control, 3, 0, 0, F::Branches, F::Copy, F::Exact, nullptr,
         conditional},
        {"", "if (x) y; else z;", "if (x > 1) y; else z;", F::Control, 3, 0, 0, F::Branches, F::Copy, F::Opaque,
         nullptr, conditional},
        {"", "if (x) { s } else { s }", "if (x > 1) { y } else { z }", F::Control, 3, 0, 0, F::Branches, F::Copy,
         F::Opaque, nullptr, conditional},
        {"", "if (x) y; else if (z) y; else z;", "if (x < 1) y; else if (z < 1) x; else z;", F::Control, 3, 0, 0,
         F::Branches, F::Copy, F::Opaque, nullptr, conditional},
        {"", "if (x) { s }", "var a := 0; if (x > 1) { a := 5 }; a", F::Control, 2, 0, 0, F::Number, F::Free,
         F::Opaque, nullptr, "a conditional without `else`: a number"},
        {"switch", "switch { case x : y; default : z; }", "switch { case x > 1 : y; default : z; }", F::Control,
         0, 0, 0, F::Number, F::Free, F::Opaque, nullptr, "the first case that holds, or the default: numbers"},
        {"[*]", "[*] { case x : s; }", "var a := 0; [*] { case x > 1 : a += 1; case y > 1 : a += 2; }; a",
         F::Control, 0, 0, 0, F::Number, F::Free, F::Opaque, nullptr, "every case that holds: numbers"},
        {"while", "while (x) { s }", "var i := 0; while (i < 3) { i += 1 }; i", F::Control, 0, 0, 0,
         F::Number, F::Iterations, F::Opaque, nullptr, loop},
        {"for", "for (var i := x; y; i += z) { s }", "var a := 0; for (var i := 0; i < 3; i += 1) { a += i }; a",
         F::Control, 0, 0, 0, F::Number, F::Iterations, F::Opaque, nullptr, loop},
        {"repeat", "repeat s until (x)", "var i := 0; repeat i += 1; until (i >= 3); i", F::Control, 0, 0, 0,
         F::Number, F::Iterations, F::Opaque, nullptr, loop},
        {"break", "break", "var a := 0; for (var i := 0; i < 3; i += 1) { if (i > 1) break; a += 1 }; a",
         F::Control, 0, 0, 0, F::Number, F::Free, F::Opaque, nullptr, jump},
        {"continue", "continue", "var a := 0; for (var i := 0; i < 3; i += 1) { if (i > 1) continue; a += 1 }; a",
         F::Control, 0, 0, 0, F::Number, F::Free, F::Opaque, nullptr, jump},
        {"~", "~{s; s}", "sum(~{x; v}) + ~{y; z}", F::Control, 0, 0, 0, F::LastStatement, F::Free, F::Opaque,
         nullptr, sequence},
        {"", "~(s, s)", "sum(~(x, v)) + ~(y, z)", F::Control, 0, 0, 0, F::LastStatement, F::Free, F::Opaque,
         nullptr, sequence},
        {"", "(x)", "(x) + [y] + {z} + sum((v))", F::Control, 0, 0, 0, F::LastStatement, F::Free, F::Exact,
         nullptr, bracket},
        SELVARANT_REFUSED("", "if (x) v; else y;", "if (x > 1) v; else y;", F::Control,
                          "math expression 'if' gives a vector in one branch and a number in the other",
                          "a vector in one branch of a conditional and a number in the other (exprtk refuses it)"),
        SELVARANT_REFUSED("", "x ? v : y", "sum(x > 1 ? v : y)", F::Control,
                          "math expression '?:' gives a vector in one branch and a number in the other",
                          "a vector in one branch of a conditional and a number in the other (exprtk refuses it)"),
        SELVARANT_REFUSED("", "switch { case x : y; }", "switch { case x > 1 : y; }", F::Control,
                          "math expression 'switch' without a 'default' is not supported",
                          "a `switch` without a `default` (exprtk leaves its cases to no node)"),
        SELVARANT_REFUSED("", "for (var i := x; ; i += z) { s }", "for (var i := 0; ; i += 1) { break }",
                          F::Control, "math expression for loop needs a condition",
                          "a `for` loop without a condition (exprtk runs its body once)"),
        SELVARANT_REFUSED("", "while (null) { s }", "var a := 0; while (null) { a += 1 }; a", F::Control,
                          "math expression 'null' in a loop's condition or step is not supported",
                          "`null` in a loop's condition or step (exprtk runs such a loop once, or refuses it)"),
        SELVARANT_REFUSED("", "for (...) { break; while (x) { s } }",
                          "var a := 0; for (var i := 0; i < 3; i += 1) { if (i > 0) break; "
                          "while (a < 2) { a += 1 } }; a",
                          F::Control,
                          "math expression 'while' loop after a 'break' or 'continue' of a loop around it "
                          "is not supported",
                          "a `while` loop after a `break` or `continue` of a loop around it (exprtk compiles "
                          "the outer loop without its break, which then stops the process)"),
        SELVARANT_REFUSED("", "while (x) s;", "var i := 0; while (i < 3) i += 1; i", F::Control, braces,
                          "a `while` or `for` loop's body without braces (exprtk reads it otherwise)"),
        SELVARANT_REFUSED("", "for (var i := x; y; i += z) s;",
                          "var a := 0; for (var i := 0; i < 3; i += 1) a += 1; a", F::Control, "math expression 'for' loop needs its body in braces",
                          "a `while` or `for` loop's body without braces (exprtk reads it otherwise)"),
        SELVARANT_REFUSED("", "repeat s until (1)", "var a := 0; repeat a += 1; until (1); a", F::Control,
                          "math expression 'repeat' loop whose constant condition stops it at once needs a "
                          "constant body",
                          "a `repeat` loop whose constant condition stops it at once, its body not a constant "
                          "(`repeat null; until (1)`: exprtk refuses it)"),
        SELVARANT_REFUSED("", "while (true) { s }", "var a := 0; while (true) { a += 1 }; a", F::Control,
                          "math expression loop whose condition never ends it, with no 'break', is not supported",
                          "a loop whose constant condition never ends it, with no `break` or `continue`"),
        SELVARANT_REFUSED("", "a := (x ? v : w)", "var a[2]; a := (x > 1 ? v : v + 1); a[0]", F::Assignment,
                          "math expression assigns to vector 'a' of size 2 a '?:' or 'if' of larger vectors, "
                          "which is not supported",
                          "`:=` into a vector, or its definition, from an `if` or `?:` of larger vectors (exprtk "
                          "writes past the vector)"),
        SELVARANT_REFUSED("", "a := var b[n] := v", "var a[2]; a := var b[3] := v; a[0]", F::Assignment,
                          "math expression assigns to vector 'a' of size 2 the definition of a larger vector "
                          "from an expression, which is not supported",
                          "`:=` into a vector, or its definition, from the definition of a larger vector from "
                          "an expression (which copies it; exprtk writes past the vector)"),
        SELVARANT_REFUSED("", "var a[n] := b := v", "var b[2]; var a[2] := b := v; a[0]", F::Definition,
                          "math expression assigns to vector 'a' an expression that assigns or swaps a vector, "
                          "which is not supported",
                          "`:=` or `op=` into a vector, or its definition, from an expression that assigns or "
                          "swaps a vector (exprtk leaves the vector unwritten)"),
        SELVARANT_REFUSED("", "break[x]", "for (var i := 0; i < 3; i += 1) { break[x] }", F::Control,
                          "math expression 'break' with a value is not supported", "`break` with a value"),
        SELVARANT_REFUSED("", "while (break) { s }",
                          "for (var i := 0; i < 3; i += 1) { while (break) { 1 } }", F::Control,
                          "math expression 'break' in a loop's condition is not supported",
                          "`break` or `continue` in a loop's condition"),
        SELVARANT_REFUSED("", "while (continue) { s }",
                          "for (var i := 0; i < 3; i += 1) { while (continue) { 1 } }", F::Control,
                          "math expression 'continue' in a loop's condition is not supported",
                          "`break` or `continue` in a loop's condition"),
        SELVARANT_REFUSED("", "break", "break", F::Control, "math expression 'break' outside a loop",
                          "`break` or `continue` outside a loop"),
        SELVARANT_REFUSED("", "continue", "continue", F::Control, "math expression 'continue' outside a loop",
                          "`break` or `continue` outside a loop"),
        SELVARANT_REFUSED("return", "return [x]", "return [x]", F::Control,
                          "math expression return statements are not supported", "`return` statements"),

        // vectors
        {"", "v", "sum(v + w[0])", F::Vector, 0, 0, 0, F::ElementWise, F::Elements, F::Opaque, nullptr,
         "a vector as a whole, a dictionary's or the text's own: an operand of element-by-element operations"},
        {"", "v[x]", "v[y] + v[2]", F::Vector, 1, 0, 0, F::Number, F::Free, F::Opaque, nullptr,
         "an element: a computed index is checked as it runs unless proven inside the vector; a constant "
         "one outside it is refused"},
        {"", "v[]", "v[] + w[]", F::Vector, 0, 0, 0, F::Number, F::Free, F::Exact, nullptr, "a vector's size"},
        {"", "var a[n]", "var a[3]; a[0] + a[2] + a[]", F::Definition, 0, 0, 0, F::Defined, F::Allocation,
         F::Opaque, nullptr, vectorSize},
        {"", "var a[n] := {x, y}", "var a[3] := {x, y}; sum(a)", F::Definition, 0, 0, 0, F::Defined,
         F::Allocation, F::Opaque, nullptr, vectorInit},
        {"", "var a[n] := v + x", "var a[3] := v + x; sum(a)", F::Definition, 0, 0, 0, F::Defined,
         F::Allocation, F::Opaque, nullptr, vectorInit},
        {"", "var a[n] := [x]", "var a[3] := [x]; sum(a)", F::Definition, 0, 0, 0, F::Defined, F::Fill,
         F::Opaque, nullptr,
         "a vector of the text's own, `x` in every element: exprtk evaluates `x` once for each element, "
         "which is charged `x`'s operations as a loop's iteration is (`var a[1000] := [sum(v)]` 1,000 "
         "times `sum(v)`); its first element, a number, is its value"},
        SELVARANT_REFUSED("", "var a[n] := [b := x]", "var b := 0; var a[3] := [b += 1]; sum(a)", F::Definition,
                          "math expression vector 'a' filled from [x] where x assigns, swaps or defines is not "
                          "supported",
                          "a vector filled from `[x]` where `x` assigns, swaps or defines (exprtk evaluates `x` "
                          "once for each element)"),
        SELVARANT_REFUSED("", "var a[n] := null", "var a[3] := null; a[0]", F::Definition,
                          "math expression vector 'a' initialised with null is not supported",
                          "a vector initialised with `null` (its elements are left undefined)"),
        SELVARANT_REFUSED("", "var a[n] := x", "var a[3] := x; a[0]", F::Definition, vectorInitialiser,
                          "a vector initialised with a number (exprtk refuses it)"),
        SELVARANT_REFUSED("", "var a[x]", "var a[x]; a[0]", F::Definition,
                          "math expression vector size must be a number, a dictionary constant, a vector's "
                          "size v[] or arithmetic on these",
                          "a vector's size that is not a number, a dictionary constant, a vector's size or "
                          "arithmetic on these"),

        // definitions
        {"var", "var a := x", "var a := x; a * 2", F::Definition, 0, 0, 0, F::Defined, F::Free, F::Exact, nullptr,
         "a number of the text's own, in its scope; one set once to a whole number by a statement of its "
         "own and never written after is known to a proof"},
        {"", "var a", "var a; a + 1", F::Definition, 0, 0, 0, F::Defined, F::Free, F::Opaque, nullptr,
         "a number of the text's own, 0"},
        SELVARANT_REFUSED("", "var x := y", "var x := y", F::Definition, "math expression name 'x' is already defined",
                          "a definition of a name that is already defined"),
    };

    #undef SELVARANT_UNARY
    #undef SELVARANT_FUNCTION
    #undef SELVARANT_OPERATOR
    #undef SELVARANT_ASSIGNMENT
    #undef SELVARANT_REFUSED

    // Computed here because the array's length comes from its initialiser: sizeof works where the
    // whole array is defined, and the count follows when rows are added or removed.
    const std::size_t expressionFormsSize = sizeof(expressionForms) / sizeof(expressionForms[0]);

    // Gives the message for a refused form with the word the user wrote put in. For the `shl` row
    // and "shl" the result is "math expression: 'shl' is not supported".
    std::string ExpressionForm::refused(const std::string& written) const {
        // The rows of working forms hold a null refusal, and a string cannot be built from null,
        // so call this for refused rows only.
        std::string message = refusal;
        const std::size_t at = message.find('@');
        // A message without the placeholder is returned as it stands and written is ignored;
        // otherwise the one character is replaced by the whole word, of any length.
        return at == std::string::npos ? message : message.replace(at, 1, written);
    }

    // Tells operators written between their operands from those written as a call or before an
    // operand. `a <=> b` holds " <=> " at position 1 and passes; `swap(a, b)` is an Assignment too
    // but has no such part and fails. Refused operators such as `in` pass as well.
    bool ExpressionForm::infix() const {
        // The test for position 1 relies on forms whose left operand is a single character. A row
        // written with a longer operand, say `xy + z`, would not count as infix.
        return *name && (kind == Operator || kind == Assignment) &&
               std::string(form).find(" " + std::string(name) + " ") == 1;
    }

    // Finds the row of a word or symbol in any case, or null when no row has that name. Refused
    // rows are found too, so a result does not mean the form may be used; the caller has to ask
    // the row.
    const ExpressionForm* expressionForm(const std::string& name) {
        // Built once, at the first call. The pointers stay valid because they lead into the
        // constant table, which is never moved or resized.
        static const std::map<std::string, const ExpressionForm*> named = [] {
            std::map<std::string, const ExpressionForm*> m;
            // Rows without a name are passed over, so they can be reached only by walking the
            // table. emplace leaves an existing entry alone, which is what makes the first row
            // win.
            for (const ExpressionForm& f : expressionForms)
                if (*f.name)
                    m.emplace(f.name, &f);  // the first row of a name is its form
            return m;
        }();
        std::string key = name;
        // The word is lowered but the map's keys are not, so `SIN` finds `sin`, while a table name
        // with a capital letter could not be found at all.
        std::transform(key.begin(), key.end(), key.begin(), ::tolower);
        const auto found = named.find(key);
        return found == named.end() ? nullptr : found->second;
    }

    // Says why a name cannot be used for a variable: "a function", "a reserved word", or an empty
    // string when it is free. `Sum` gives the first, `else` the second. `swap` is a reserved word
    // although it is called like a function, because its row is an Assignment.
    std::string nameClash(const std::string& name) {
        /* the rows' words, and those the control structures and definitions
           are written with (`else`, `case`, `until`): a function's word
           where its row is a function's; one letter stands for an operand */
        static const std::map<std::string, bool> words = [] {
            // Maps each word to whether it is a function's name; the flag picks the answer at the
            // end.
            std::map<std::string, bool> w;
            // Takes only names that could be identifiers: symbols such as `+=` or `[*]` cannot
            // clash with a variable. The cast is needed because isalpha is undefined for negative
            // char values.
            for (const ExpressionForm& f : expressionForms)
                if (std::isalpha((unsigned char)f.name[0]) || f.name[0] == '_')
                    w.emplace(f.name, f.kind == ExpressionForm::Function);
            // Runs after the pass over the names, and emplace keeps what is there, so a function's
            // word that also turned up in a form would still be reported as a function.
            for (const ExpressionForm& f : expressionForms) {
                // The other kinds are skipped because their forms add no words of their own beyond
                // the row names; `else`, `case`, `default` and `until` occur in control forms.
                if (f.kind != ExpressionForm::Control && f.kind != ExpressionForm::Definition)
                    continue;
                const std::string form = f.form;
                // Cuts the form into runs of letters, digits and underscores. From `for (var i :=
                // x; y; i += z) { s }` it keeps `for` and `var`; the single letters are operands
                // and stay free as names.
                for (std::size_t i = 0; i < form.size();) {
                    // The run is the half-open range from i to j; on a blank or a symbol it is
                    // empty and j stays equal to i.
                    std::size_t j = i;
                    while (j < form.size() && (std::isalnum((unsigned char)form[j]) || form[j] == '_'))
                        ++j;
                    // Asks for at least two characters, the first a letter, which leaves out
                    // operand letters and numbers such as the 1 in `until (1)`.
                    if (j > i + 1 && std::isalpha((unsigned char)form[i]))
                        w.emplace(form.substr(i, j - i), false);
                    // After a word the scan goes on behind it. At a symbol j equals i, and without
                    // the step of one the loop would stand still forever.
                    i = std::max(j, i + 1);
                }
            }
            return w;
        }();
        // Lowered as in expressionForm, so a name that differs from a taken word only in case is
        // refused too.
        std::string key = name;
        std::transform(key.begin(), key.end(), key.begin(), ::tolower);
        const auto found = words.find(key);
        // Only whole words clash: `iffy` is free although it starts with `if`.
        return found == words.end() ? "" : found->second ? "a function" : "a reserved word";
    }

    namespace {

        // Headings for the printed list. The default answers for Definition and also for any kind
        // without a case, so a new kind needs its case here or it appears as definitions.
        const char* kindHeading(ExpressionForm::Kind k) {
            switch (k) {
              case ExpressionForm::Value: return "Numbers and names";
              case ExpressionForm::Operator: return "Operators";
              case ExpressionForm::Assignment: return "Assignments";
              case ExpressionForm::Function: return "Functions";
              case ExpressionForm::Control: return "Control structures";
              case ExpressionForm::Vector: return "Vectors";
              default: return "Definitions";
            }
        }

        // one line per README line of a kind, its forms in the table's order
        void list(std::ostringstream& out, bool accepted) {
            // One printed line, gathering the rows of a kind that have the same README text.
            struct Line {
                std::string forms;
                // The row that opened the line. It supplies the text to print and the text later
                // rows are compared with, and points into the constant table.
                const ExpressionForm* first;
                std::vector<std::string> refusals;  // each form's own, once
            };
            // Walks the kinds as integers, so the enumerators must be consecutive, with Value
            // first and Definition last; a kind outside that range would be left out of the list.
            for (int k = ExpressionForm::Value; k <= ExpressionForm::Definition; ++k) {
                // Started afresh for each kind, so rows of different kinds are not joined even if
                // their texts are equal.
                std::vector<Line> lines;
                // Reads the whole table for each kind, so rows of one kind need not stand
                // together. The refused `sum(a += w)` is placed among the operators but printed
                // with the functions.
                for (const ExpressionForm& f : expressionForms) {
                    if (f.kind != k || f.accepted() != accepted)
                        continue;
                    // Compares the characters, not the pointers: `true` and `false` each spell out
                    // "1 and 0" and must share a line whether or not the compiler stores the two
                    // literals once.
                    auto same = std::find_if(lines.begin(), lines.end(), [&](const Line& l) {
                        return std::string(l.first->readme) == f.readme;
                    });
                    if (same == lines.end()) {
                        // The first form of a text opens its line, so lines appear in the order in
                        // which their texts first occur in the table.
                        lines.push_back({"`" + std::string(f.form) + "`", &f, {}});
                        // push_back may move the elements and makes the old end iterator useless,
                        // so the iterator is taken again before it is used for the refusals below.
                        same = std::prev(lines.end());
                    } else {
                        same->forms += ", `" + std::string(f.form) + "`";
                    }
                    // Accepted rows stop here: they have no message, and refused() must not be
                    // called on them.
                    if (accepted)
                        continue;
                    // The row's own name takes the place of the user's word, so the list shows a
                    // finished message: the `like` row gives "math expression operator 'like' is
                    // not supported", in double quotes.
                    const std::string refusal = "\"" + f.refused(f.name) + "\"";
                    // A message that several forms of the line have in common is kept once, in the
                    // place where it came first.
                    if (std::find(same->refusals.begin(), same->refusals.end(), refusal) == same->refusals.end())
                        same->refusals.push_back(refusal);
                }
                // Avoids a heading with nothing under it. The refused part has no row of kind
                // Vector, so it has no heading for vectors.
                if (lines.empty())
                    continue;
                // The cast is valid because k runs over the enumerators only.
                out << "- " << kindHeading(ExpressionForm::Kind(k)) << ":\n";
                for (const Line& l : lines) {
                    // The refused shifts, for instance, come out as the forms `shl(x, y)` and
                    // `shr(x, y)`, a colon, their common text, then both messages in one pair of
                    // brackets with a semicolon between them.
                    out << "  - " << l.forms << ": " << l.first->readme;
                    if (!accepted)
                        out << " (" << boost::algorithm::join(l.refusals, "; ") << ")";
                    out << "\n";
                }
            }
        }

    }

    // Builds the Markdown list of all forms, the accepted ones first. It is put together from the
    // table at each call and nothing is kept.
    std::string expressionFormsList() {
        std::ostringstream out;
        // Explains the letters used in the forms. They are single letters, which nameClash never
        // takes for words, so a form added to the table should use these for its operands. The
        // blank line at the end lets Markdown start the list that follows.
        out << "Accepted (`x`, `y`, `z` stand for numbers, `v`, `w` for vectors, `a`, `b` for names the "
               "text defines, `s` for statements, `n` for a size):\n\n";
        list(out, true);
        out << "\nRefused, with the message named:\n\n";
        // The same walk over the table with the other half of the rows; each row is printed in
        // exactly one of the two parts.
        list(out, false);
        return out.str();
    }

}
