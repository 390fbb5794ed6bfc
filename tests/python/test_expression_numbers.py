"""abs of -0, powers of a constant whole exponent and numbers written in a text, against exact references:
a power as a Fraction, rounded once to a double (Python's float of a Fraction is correctly rounded), and a
number as Python reads it (the nearest double, as strtod reads it); and the README's notes on epsilon,
roundn's places and hypot of a NaN; through a payoff, a condition, a coupon and a calculation, each in a
child process."""
import math
from fractions import Fraction

from isolated import outcomes
from nonfinite import refused, settled
from test_expression_budget import SETUP

CHECKS = SETUP + """
def condition(text, **entries):
    local = s.MathExpressionLocalDictionary()
    for name, value in entries.items():
        local.add(name, value)
    return s.core_MathExpressionConditionMC(text, local).check_path(0, 1, reader)
"""


def spelt(x):
    """x as a text: the shortest number Python reads as x, or 1 / 0"""
    return "(1 / 0)" if x == math.inf else repr(x)


def through_entry_points(text, expected, value=3.0):
    """text over x (value 3) through each entry point, and the result each should give: a payoff's and a
    calculation's value, whether a condition that compares it with the expected value holds, and a
    coupon's amount against that of the expected value (the amount is the text's value discounted); a value
    that is not finite the payoff, the calculation and the coupon refuse, naming its kind"""
    payoff = "payoff(%r, p=s.core_ConstantPayoffMC(%r))" % (text.format(x="p"), value)
    compared = "%s == %s" % (text.format(x="p"), spelt(expected))     # the last statement
    coupon = "coupon(%r, %r)" % (text.format(x="notional_"), value)
    finite = math.isfinite(expected)
    return [
        (payoff, expected if finite else refused(expected)),
        ("calculation(%r, %r)" % (text.format(x="x1"), value), [expected] if finite else refused(expected)),
        ("condition(%r, p=s.core_ConstantPayoffMC(%r))" % (compared, value), True),
        ("%s == coupon(%r, %r)" % (coupon, spelt(expected), value), True) if finite else (coupon, refused(expected)),
    ]


def wrong(cases):
    """the cases whose outcome is not their value, or their refusal (a tuple), each with what it gave"""
    results = outcomes([code for code, _ in cases], CHECKS, timeout=300)
    return [(code, result) for (code, value), result in zip(cases, results)
            if settled(result) != (value if isinstance(value, tuple) else ("ok", repr(value)))]


def power(base, n):
    """base ^ n exactly, rounded once"""
    return float(Fraction(base) ** n)


BASE = 1 + 3 / 100     # whose powers exprtk's repeated products miss by 1.4 to 17 ulps

# every spelling of a power of a constant whole exponent: ^, pow, of a name or an expression, inside a
# function, of a constant, of a vector
POWERS = [("(1 + {x} / 100) ^ %d" % n, power(BASE, n)) for n in (5, 12, 37, 60, -12, -60)] + [
    ("pow(1 + {x} / 100, 12)", power(BASE, 12)),
    ("pow(1 + {x} / 100, -60)", power(BASE, -60)),
    ("var b := 1 + {x} / 100; b ^ 37", power(BASE, 37)),
    ("var b := 1 + {x} / 100; pow(b, -12)", power(BASE, -12)),
    ("max(0, (1 + {x} / 100) ^ 60)", power(BASE, 60)),
    ("(1 + 3 / 100) ^ 60 + 0 * {x}", power(BASE, 60)),
    ("var v[1] := {{1 + {x} / 100}}; sum(v ^ 60)", power(BASE, 60)),
    # where x ^ 52 overflows: the power is a denormal, not 0
    ("({x} * 1e6 / 3) ^ -52", power(1e6, -52)),
    ("pow({x} * 1e6 / 3, -52)", power(1e6, -52)),
]

# numbers exprtk reads an ulp off, or refuses: each is the double nearest to it
NUMBERS = ["0.49999999999999994", "9.4486535479022452e5", "4.5382501905919831e-5", "6.2989599667737489e-3",
           "5.5978156669140736e-1", "3.9407017657278939e2", "4.9e-324", "1e-310"]


def test_abs_of_minus_zero_is_plus_zero_in_every_form():
    cases = []
    for text in ("1 / abs(-0 * {x})", "1 / abs(-0) + 0 * {x}", "var v[2] := {{-0 * {x}, 1}}; 1 / min(abs(v))",
                 "1 / abs(min(-0 * {x}, 0))"):
        cases += through_entry_points(text, math.inf)
    assert not wrong(cases)


def test_powers_of_a_constant_whole_exponent_are_correctly_rounded():
    cases = []
    for text, expected in POWERS:
        cases += through_entry_points(text, expected)
    assert not wrong(cases)


def test_a_number_is_the_double_nearest_to_it():
    cases = []
    for number in NUMBERS:
        cases += through_entry_points(number + " + 0 * {x}", float(number))
    cases += through_entry_points("round(0.49999999999999994) + 0 * {x}", 0.0)
    cases += through_entry_points("4.9e-324 / 2 ^ -1074 + 0 * {x}", 1.0)
    cases += through_entry_points("var v[2] := {{0.49999999999999994, {x}}}; sum(round(v))", 3.0)
    assert not wrong(cases)


def test_a_number_beyond_the_largest_double_is_refused_by_name():
    [(kind, message)] = outcomes(["payoff('1.8e308 * p', p=three)"], CHECKS)
    assert kind == "RuntimeError"
    assert "math expression number '1.8e308' is beyond the largest double" in message


def test_the_readme_notes_on_roundn_hypot_and_epsilon():
    # roundn's places are floored into [0, 16]: -2 rounds to units, half away from 0; hypot(NaN, inf) is inf
    cases = through_entry_points("roundn({x} * 1.5, -2)", 5.0) + through_entry_points("hypot(sqrt(-{x}), 1 / 0)",
                                                                                        math.inf)
    # a calculation's epsilon is exprtk's 1e-10 (the other entry points have none)
    cases.append(("calculation('epsilon + 0 * x1', 3.0)", [1e-10]))
    assert not wrong(cases)
