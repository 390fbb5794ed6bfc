"""Spellings of null, of a NaN condition, of a loop and of a number that the validator once let through
to exprtk, through each place an expression is evaluated, in a child process: their values by the README's
rules, worked out by hand, or their refusal by name; and a text too deep for exprtk refused at the cost of
one parse, not of a product inserted into the tokens for each element it reads."""
from isolated import outcomes, unexpected_outcomes
from test_expression_constants import EACH, NAN

# a function of two arguments one of which is null is null, the other unevaluated, whatever the other is
CONTROL = ["(if ($ < 100) { 27 } else { 3 })", "switch { case $ > 1 : 27; default : 3; }",
           "[*] { case $ > 1 : 27; }", "~{var i := 0; while (i < $) { i += 1 }}",
           "(for (var i := 0; i < $; i += 1) { 27 })", "~{var i := 0; repeat i += 1 until (i >= $)}"]
NULLS = [(template % (f, c), value)
         for f in ("atan2", "logn")
         for c in CONTROL
         for template, value in (("$ == %s(null, %s)", 0.0), ("%s(%s, null) or ($ - 3)", 1.0),
                                 ("not(%s(null, %s))", 0.0), ("var a := $; a += %s(%s, null); a", 3.0),
                                 ("var a := 0; ((a := $ + 2) < %s(null, %s)) + a", 5.0))]
# a vector conditional whose condition is NaN takes its first branch whole, however the NaN is spelled;
# over v of 2 elements (1, 2) and w of 4 (1, 1, 1, 1); a NaN computed as it runs gives the shorter size
VECTORS = [("sum(%s ? w : v)" % c, 4.0) for c in ("null", "(0 / 0)", "nan", "min(null)", "(if (0) { 1 })")] + \
          [("sum(if (%s) w; else v;)" % c, 4.0) for c in ("null", "(0 / 0)", "nan")] + \
          [("sum(if (null, v, w))", 3.0), ("sum(((0 * $) / 0) ? w : v)", 2.0)]

EACHV = EACH + """
def vectors(text, value):
    # the payoff and the condition read the vectors of their dictionary
    return [agrees(lambda: payoff(text.replace("$", "p"), p=three, v=[1.0, 2.0], w=[1.0] * 4, nan=NAN), value),
            condition(text.replace("$", "p"), p=three, v=[1.0, 2.0], w=[1.0] * 4, nan=NAN) == (value != 0)]
NAN = float("nan")
"""

REPEAT = "math expression 'repeat' loop whose constant condition stops it at once needs a constant body"
EXPONENT = "math expression number '%s' has an exponent without digits (a product is written with '*')"
DEEP = "z[2]" + " + z[2]" * 14283
REFUSED = [(call % text, "RuntimeError", message)
           for text, message in (("repeat null; until (1)", REPEAT), ("repeat min(null); 1; null; until (2 > 1)", REPEAT),
                                 ("var a := 0; repeat a := $; until (1 == 1); a", REPEAT),
                                 ("2e + $", EXPONENT % "2e"), ("2ex + $", EXPONENT % "2e"),
                                 ("2.5E", EXPONENT % "2.5E"), ("$ + 2e+x", EXPONENT % "2e+"))
           for call in ("payoff(%r.replace('$', 'p'), p=three, e=2.0, ex=3.0, x=1.0)",
                        "condition(%r.replace('$', 'p'), p=three, e=2.0, ex=3.0, x=1.0)",
                        "coupon(%r.replace('$', 'notional_'), 1e6)",
                        "calculation(%r.replace('$', 'x1'), 3.0)")]


def test_a_function_of_two_arguments_one_null_is_null_through_each_entry_point():
    results = outcomes(["each(%r, float(%r))" % (text, repr(value)) for text, value in NULLS], EACH,
                       timeout=600)
    wrong = [(text, result) for (text, _), result in zip(NULLS, results) if result != ("ok", repr([True] * 4))]
    assert not wrong


def test_a_nan_condition_takes_its_first_vector_whole_however_spelled():
    results = outcomes(["vectors(%r, %r)" % (text, value) for text, value in VECTORS], EACHV, timeout=300)
    wrong = [(text, result) for (text, _), result in zip(VECTORS, results) if result != ("ok", repr([True] * 2))]
    assert not wrong


def test_a_repeat_stopped_at_once_and_an_exponent_without_digits_are_refused_by_name():
    assert not unexpected_outcomes(REFUSED, EACH, timeout=300)


def test_a_text_too_deep_for_exprtk_is_refused_as_it_parses():
    [(kind, message)] = outcomes(["payoff(%r, z=[1.0] * 6)" % DEEP], EACH)
    assert kind == "RuntimeError"
    assert "ERR016 - Expression depth of 14282 exceeds maximum allowed expression depth of 10000" in message
