"""Comparisons with null, and constants exprtk folds from functions and switches, through each place an
expression is evaluated; each runs in a child process. The values are worked out by hand: sqrt of a
negative number is NaN, which `x == null` finds; a constant 0 or 1, however spelled, leaves the other
operand evaluated and the operation IEEE's; null, however spelled, is NaN to an order, to logic, which
takes a NaN as true, and to hypot, and null + x is x. A value that is NaN or infinite is refused by an entry
point that would hand it back, naming its kind."""
from isolated import outcomes
from nonfinite import refused, settled
from test_expression_budget import SETUP

NULLS = SETUP + """
eight = s.core_ConstantPayoffMC(8.0)
def condition(text, **entries):
    local = s.MathExpressionLocalDictionary()
    for name, value in entries.items():
        local.add(name, value)
    return s.core_MathExpressionConditionMC(text, local).check_path(0, 1, reader)
"""

GUARD = "var r := sqrt(%s - 4); r == null ? -1 : r"

EACH = NULLS + """
from nonfinite import kind, named
def agrees(call, value):
    # the value, or where it is not finite a refusal that names its kind
    try:
        got = call()
    except RuntimeError as error:
        return not math.isfinite(value) and named(str(error)) == kind(value)
    return math.isfinite(value) and all(g == value for g in (got if isinstance(got, list) else [got]))
def each(text, value):
    # the text over $, which is 3 wherever it is read: payoff, condition, coupon (its notional), calculation; the
    # coupon's amount is the value discounted, that of a coupon of the value written out
    amount = coupon(repr(value), 3.0) if math.isfinite(value) else value
    return [agrees(lambda: payoff(text.replace("$", "p"), p=three), value),
            condition(text.replace("$", "p"), p=three) == (value != 0),
            agrees(lambda: coupon(text.replace("$", "notional_"), 3.0), amount),
            agrees(lambda: calculation(text.replace("$", "x1"), 3.0), value)]
"""

NAN, INF = float("nan"), float("inf")
# each text over $ = 3, and its value by the README's rules
FOLDED = [
    # what exprtk folds to its null, however spelled, compared with null: $ tested for NaN
    ("$ == min(null)", 0.0), ("$ != max(null)", 1.0), ("equal($, sum(null))", 0.0), ("$ = avg(null)", 0.0),
    ("mul(null) <> $", 1.0), ("$ == ~(1, null)", 0.0), ("$ == ~{$; null}", 0.0),
    ("$ == (if (1) { null } else { 2 })", 0.0), ("$ == min(1 ? null : 2)", 0.0),
    ("not_equal(sum(-null), $)", 1.0),
    ("sqrt(-$) == min(null)", 1.0), ("sqrt(-$) == (if (0) { 2 })", 1.0),
    # beside an order or logic null is NaN, which logic takes as true, the other side evaluated
    ("$ or null", 1.0), ("($ - 3) or null", 1.0), ("($ - 3) and min(null)", 0.0), ("$ xor ~(1, null)", 0.0),
    ("not(null)", 0.0), ("not(min(null)) + $", 3.0), ("$ < (if (0) { 1 })", 0.0),
    ("var a := 0; ((a := $ + 2) < null) + a", 5.0), ("var a := 0; (null or (a := $)) + a", 4.0),
    # and two nulls there are two NaNs
    ("null and null", 1.0), ("null or null", 1.0), ("null xor null", 0.0), ("null nand null", 0.0),
    ("null nor null", 0.0), ("null xnor null", 1.0), ("min(null) or ~(1, null)", 1.0),
    ("mand(null, null, $ - 3)", 0.0), ("mor(null, $ - 3)", 1.0), ("null < null", 0.0),
    ("(null >= min(null)) + $", 3.0), ("(if (0) { 1 }) > ~{$; null}", 0.0), ("$ < null < null", 0.0),
    # hypot of a NaN and an infinity is inf, as C's
    ("hypot(null, 1 / 0)", INF), ("hypot(min(null), -$ / 0)", INF), ("hypot($ / 0, ~(1, null))", INF),
    ("hypot(null, $)", NAN), ("hypot(null, null)", NAN),
    # a op= null is a := a op null: null + a is a
    ("var a := $; a += null; a", 3.0), ("var a := $; a := a + null; a", 3.0),
    ("var a := $; (a *= ~(1, null)) + 1", 4.0), ("var a := $; a -= (if (0) { 2 }); a", 3.0),
    # a conditional statement of a constant condition is a constant: the other operand evaluated, IEEE's value
    ("var s := 0; (s := $ + 7) * (if (1) { 0 } else { 2 }); s", 10.0),
    ("(1 / ($ - 3)) * (if (1) { 0 } else { 2 })", NAN), ("$ / (if (2 > 1) 0; else 2;)", INF),
    ("$ / (if (1) { 0 })", INF), ("var s := 0; (s := $) ^ (if (1) { 0 } else { 2 }); s", 3.0),
    ("var s := 0; (s := $) | (if (1) { 1 } else { 2 }); s", 3.0),
]

CASES = [
    # every spelling of a comparison with null tests its other side for NaN, that side evaluated
    ("payoff(%r, p=three)" % (GUARD % "p"), "-1.0"),
    ("payoff(%r, p=eight)" % (GUARD % "p"), "2.0"),
    ("payoff('(p == null) + 2 * (null = p) + 4 * (p == (null)) + 8 * equal(p, null)', p=three)", "0.0"),
    ("payoff('(p != null) + 2 * (null <> p) + 4 * not_equal(null, p)', p=three)", "7.0"),
    ("payoff('var q := sqrt(p - 4); (q != null) + 2 * equal(null, q) + 4 * (q <> null)', p=three)", "2.0"),
    ("payoff('var g := 0; (null == (g := p + 1)) + g', p=three)", "4.0"),
    ("condition('sqrt(p - 4) <> null', p=eight)", "True"),
    ("condition('sqrt(p - 4) <> null', p=three)", "False"),
    ("coupon('notional_ * (payoff_ = null)', 1e6)", "0.0"),
    # the amount is the text's value discounted: that of the notional
    ("coupon('notional_ * (sqrt(payoff_ - 1e9) = null)', 1e6) == coupon('notional_', 1e6)", "True"),
    ("calculation(%r, 8.0)" % (GUARD % "x1"), "[2.0]"),
    ("calculation(%r, 3.0)" % (GUARD % "x1"), "[-1.0]"),
    # a constant from a function or a switch: the write runs, and the value is IEEE's
    ("payoff('var s := 0; (s := 10) | exp(0); s')", "10.0"),
    ("payoff('var s := 0; (s := p) * sqrt(0); s', p=three)", "3.0"),
    ("payoff('p / log(1)', p=three)", refused(INF)),
    ("payoff('(p / 0) * sin(0)', p=three)", refused(NAN)),
    ("condition('var a := 0; 0 * switch { case p > 1 : (a := 5); default : 1; }; a == 5', p=three)", "True"),
    ("coupon('var s := 0; (s := notional_) & erf(0); s', 1e6) == coupon('notional_', 1e6)", "True"),
    ("calculation('x1 / sin(0)', 1.5)", refused(INF)),
    ("calculation('var a := 0; switch { case x1 > 1 : (a := 5); default : 1; } * 0; a', 2.0)", "[5.0]"),
]


def test_null_comparisons_and_folded_constants_through_each_entry_point():
    results = outcomes([code for code, _ in CASES], NULLS, timeout=300)
    wrong = [(code, result) for (code, value), result in zip(CASES, results)
             if settled(result) != (value if isinstance(value, tuple) else ("ok", value))]
    assert not wrong


def test_a_vector_compared_with_null_is_refused_by_name():
    [(kind, message)] = outcomes(["payoff('sum(v == null)', v=[1.0, 2.0])"], NULLS)
    assert kind == "RuntimeError"
    assert "math expression compares a vector with null, which is not supported" in message


def test_null_however_spelled_and_constant_conditionals_through_each_entry_point():
    results = outcomes(["each(%r, float(%r))" % (text, repr(value)) for text, value in FOLDED], EACH, timeout=300)
    wrong = [(text, result) for (text, _), result in zip(FOLDED, results) if result != ("ok", repr([True] * 4))]
    assert not wrong
