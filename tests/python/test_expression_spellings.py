"""Spellings of null, of a NaN condition, of a loop and of a number that the validator once let through
to exprtk, through each place an expression is evaluated, in a child process: their values by the README's
rules, worked out by hand, or their refusal by name; a text too deep for exprtk refused at the cost of
one parse, not of a product inserted into the tokens for each element it reads, and not parsed again on a
file of the same items, the compilations counted."""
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
# a function of three arguments, or a reduction of several, takes null as a NaN, every argument evaluated
SEVERAL = [("$ + max(null, $)", NAN), ("$ + sum(null, null)", NAN), ("$ < min($, null)", 0.0),
           ("var a := 0; avg(null, (a := $ + 2)); a", 5.0), ("var a := 0; mul((a := $), null) + a", NAN),
           ("$ + inrange(null, 1, 5)", 3.0), ("$ + clamp(1, null, 5)", NAN),
           ("var a := 0; iclamp(null, (a := $), 5); a", 3.0),
           ("$ + max(null, (if ($ < 100) { 27 } else { 3 }))", NAN)]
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


def test_a_function_of_three_or_several_arguments_takes_null_as_a_nan_through_each_entry_point():
    results = outcomes(["each(%r, float(%r))" % (text, repr(value)) for text, value in SEVERAL], EACH, timeout=300)
    wrong = [(text, result) for (text, _), result in zip(SEVERAL, results) if result != ("ok", repr([True] * 4))]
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


# an item evaluated twice on one file: the texts compiled by each evaluation, and whether each raised
# the same error, exprtk's for depth; the texts too deep are written in the child
TWICE = EACH + """
DEEP = "z[2]" + " + z[2]" * 14283
DEEP_ITEM = "eq" + " + eq" * 14283
def dictionary(**entries):
    local = s.MathExpressionLocalDictionary()
    for name, value in entries.items():
        local.add(name, value)
    return local
def counted(evaluate):
    counts, errors = [], []
    for _ in range(2):
        before = s.core_expressionCompilations()
        try:
            evaluate()
            errors.append("")
        except RuntimeError as error:
            errors.append(str(error))
        counts.append(s.core_expressionCompilations() - before)
    return counts, errors[0] == errors[1], "ERR016" in errors[0]
def payoff_twice(text, **entries):
    p = s.core_MathExpressionPayoffMC(text, dictionary(**entries))
    return counted(lambda: p.calculate_path(0, 1, reader))
def condition_twice(text, **entries):
    c = s.core_MathExpressionConditionMC(text, dictionary(**entries))
    return counted(lambda: c.check_path(0, 1, reader))
def coupon_twice(text):
    c = s.core_MathExpressionCouponMC(REF + 400, 1e6, REF + 380, s.core_IndexPayoffMC("EQ"), REF + 200,
                                      REF + 400, text, ql.TARGET(), ql.Actual360())
    leg = s.core_VanillaLegInfo([c], ql.USDCurrency())
    return counted(lambda: s.core_MCLegEngine().legAmounts(reader, leg, "HW", "DF", REF + 5000))
def calculation_built(text):
    before = s.core_expressionCompilations()
    try:
        calculation(text, 3.0)
    except RuntimeError as error:
        return s.core_expressionCompilations() - before, "ERR016" in str(error)
"""
# the first evaluation reads the text twice (its names, then its compile), the second not at all
COMPILED_ONCE = [
    ("payoff_twice(DEEP, z=[1.0] * 6)", ([2, 0], True, True)),
    ("condition_twice(DEEP, z=[1.0] * 6)", ([2, 0], True, True)),
    ("coupon_twice(DEEP_ITEM)", ([2, 0], True, True)),
    # a local payoff refused keeps its refusal, the text around it its expression
    ("payoff_twice('q + 1', q=s.core_MathExpressionPayoffMC(DEEP, dictionary(z=[1.0] * 6)))", ([4, 0], True, True)),
    ("payoff_twice('z[2] + p', z=[1.0] * 6, p=three)", ([2, 0], True, False)),
    ("condition_twice('z[2] > p', z=[1.0] * 6, p=three)", ([2, 0], True, False)),
    ("coupon_twice('notional_ * payoff_')", ([2, 0], True, False)),
    # a calculation reads its text once, as it is built: refused, it is never evaluated
    ("calculation_built(DEEP_ITEM.replace('eq', 'x1'))", (1, True)),
]


def test_a_text_is_compiled_or_refused_once_for_a_file_of_the_same_items():
    results = outcomes([code for code, _ in COMPILED_ONCE], TWICE, timeout=300)
    wrong = [(code, result) for (code, value), result in zip(COMPILED_ONCE, results)
             if result != ("ok", repr(value))]
    assert not wrong
