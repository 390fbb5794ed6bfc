"""Expressions that index outside their vectors, allocate without bound or loop without end, from
each place an expression is evaluated; each runs in a child process, where a crash fails one case."""
import os

from isolated import STOP_BOUND, interrupted, unexpected_outcomes

HERE = os.path.dirname(os.path.abspath(__file__))

SETUP = """
import math, os, sys, tempfile
sys.path.insert(0, %r)
from couponpaths import REF, generate
reader = generate(os.path.join(tempfile.mkdtemp(), "r.npz"))
three = s.core_ConstantPayoffMC(3.0)
def payoff(text, **entries):
    local = s.MathExpressionLocalDictionary()
    for name, value in entries.items():
        local.add(name, value)
    return s.core_MathExpressionPayoffMC(text, local).calculate_path(0, 1, reader)
def calculation(text, x1):
    # the expression's column of a generated file, its source a constant x1
    grid = s.core_TimeDateGrid_Equal(REF, 1, 2)
    curve = ql.FlatForward(REF, 0.03, ql.Actual365Fixed(), ql.Continuous)
    hw = s.core_HullWhite1FModel("HW", curve, ql.ConstantParameter(0.1, ql.NoConstraint()),
                                 ql.ConstantParameter(0.01, ql.NoConstraint()))
    c = s.core_ConstantValueCalc("c", x1)
    e = s.core_MathExprFunctionWrapperCalc("e", [c], text)
    target = os.path.join(tempfile.mkdtemp(), "c.npz")
    rsg = s.core_Rsg(12, len(grid) - 1, 11, 0, False, "pseudo", "mersennetwister", "invnormal")
    try:
        s.core_ScenarioGenerator2([hw], [c, e], [[1.0]], grid, rsg, target, False, "", "").generate()
    except RuntimeError as error:
        # a file and a path hold finite numbers only: the run and the calculation's own path refuse the same value,
        # by kind and node, or fail alike
        try:
            e.calculatePath([x1] * len(grid), grid)
        except RuntimeError as own:
            assert (str(own).replace(" of its calculated path:", ":")
                    == str(error).replace(" at scenario 0, node ", " at node ")), (str(error), str(own))
            raise error from None
        raise AssertionError("the run failed and the calculation's path did not: %%s" %% error) from None
    return sorted(set(s.core_ScenarioResult(target).multiPath(0)[2]))
# texts too long to pass to the child: 1.3 MB of else-ifs, 16 MB of statements
ELSE_IFS = "if (p < 0) 0; " + "else if (p < 0) 0; " * 100000 + "else 1;"
STATEMENTS = "var s := 0; " + "s += 1; " * 2000000 + "s"
DEFINITIONS = "".join("var a" + str(i) + " := 1; " for i in range(6000)) + "a0"
def coupon(text, notional):
    c = s.core_MathExpressionCouponMC(REF + 400, notional, REF + 380, s.core_IndexPayoffMC("EQ"), REF + 200,
                                      REF + 400, text, ql.TARGET(), ql.Actual360())
    leg = s.core_VanillaLegInfo([c], ql.USDCurrency())
    return s.core_MCLegEngine().legAmounts(reader, leg, "HW", "DF", REF + 5000)[0]
""" % HERE

VECTORS = "math expression vectors exceed 1000000 elements"
OPERATIONS = "math expression exceeded 10000000 operations"
SIZE = "math expression vector size must be a number, a dictionary constant, a vector's size v[] or arithmetic on these"
FORTY = "".join("var v%d[1e6]; " % k for k in range(40)) + "v39[0]"
DOUBLING = "var s := 'ab'; for (var i := 0; i < 64; i += 1) { s := s + s }; s[]"
NESTED = "var s := 0; for (var i := 0; i < 1e5; i += 1) { for (var j := 0; j < 1e5; j += 1) { s += 1 } }; s"
REDUCTION = "var v[1e6]; var s := 0; for (var i := 0; i < 1e5; i += 1) { s += sum(v) }; s"
# exprtk would fold each size to 3e7 and allocate it whole
FOLDED = ["if (1, 3e7, 1)", "if (1) 3e7; else 1;", "switch { case 1 : 3e7; default : 1; }"]
SUMMED = "var s := 0; for (var i := 0; i < 1e3; i += 1) { s += sum(v) }; s"
ADDITIONS = "var v[1e6]; sum(v" + " + 1" * 5000 + ")"
WHILE_AFTER_BREAK = ("var s := 0; for (var i := 0; i < 3; i += 1) { if (i >= 1) break; var w := 0; "
                     "while (w < 2) { s += 1; w += 1; }; }; s")


def index(i, name="v", size=2):
    return "math expression: index %s out of range for vector '%s' of size %d" % (i, name, size)


CASES = [
    # an index computed at run time: in a calculation, a payoff's local array and its own vector
    ("calculation('var v[2] := {1, 2}; v[x1]', 3.0)", "RuntimeError", index(3)),
    ("calculation('var v[2] := {1, 2}; v[x1]', 1e9)", "RuntimeError", index("1e+09")),
    ("calculation('var v[2] := {1, 2}; v[x1]', 1.0)", "ok", "[2.0]"),
    ("payoff('v[p]', v=[1.0, 2.0], p=three)", "RuntimeError", index(3)),
    ("payoff('var v[2] := {1, 2}; v[p * 1e9]', p=three)", "RuntimeError", index("3e+09")),
    ("payoff('v[-p]', v=[1.0, 2.0], p=three)", "RuntimeError", index(-3)),
    ("payoff('v[p / 0 * 0]', v=[1.0, 2.0], p=three)", "RuntimeError", index("nan")),
    ("payoff('v[p - 0.5]', v=[1.0, 2.0], p=three)", "RuntimeError", index(2.5)),
    ("payoff('v[p - 1.5] + v[p - 3]', v=[1.0, 2.0], p=three)", "ok", "3.0"),
    ("payoff('var v[2]; v[p] := 1; v[0]', p=three)", "RuntimeError", index(3)),
    # vectors whose size the text does not spell out, and many vectors
    ("payoff('var v[n]; v[0]', n=2e8)", "RuntimeError", VECTORS),
    ("calculation('var v[round(pi) * 1e8]; v[0] + x1', 0.0)", "RuntimeError", SIZE),
    ("coupon('var v[notional_]; v[0]', 2e8)", "RuntimeError", VECTORS),
    ("payoff(%r)" % FORTY, "RuntimeError", VECTORS),
    ("payoff('var v[1e6]; v[999999] + 1')", "ok", "1.0"),
    # a string doubled in a loop
    ("payoff(%r)" % DOUBLING, "RuntimeError", "math expression strings are not supported"),
    # loops within loops, and reductions in a loop
    ("payoff(%r)" % NESTED, "RuntimeError", OPERATIONS),
    ("payoff(%r)" % REDUCTION, "RuntimeError", OPERATIONS),
    ("calculation(%r, 0.0)" % NESTED.replace("s += 1", "s += x1"), "RuntimeError", OPERATIONS),
    ("payoff('var s := 0; for (var i := 0; i < 1e6; i += 1) { s += 1 }; s')", "ok", "1000000.0"),
    # sizes the engine does not read itself
    *[("payoff(%r)" % ("var v[%s]; %s" % (size, SUMMED)), "RuntimeError", SIZE) for size in FOLDED],
    ("payoff(%r, n=3.0)" % ("var v[n * 2]; v[5] + v[]"), "ok", "6.0"),
    # writes into bound data, however spelled
    ("payoff('v[0] : = v[0] + 1; v[0]', v=[1.0, 2.0])", "RuntimeError", "assignment to v is not allowed"),
    ("payoff('swap(v[0], v[1]); v[0]', v=[1.0, 2.0])", "RuntimeError", "assignment to v is not allowed"),
    ("calculation('x1 + = 1; x1', 1.0)", "RuntimeError", "assignment to x1 is not allowed"),
    # vector operations are each charged their elements
    ("payoff(%r)" % ADDITIONS, "RuntimeError", OPERATIONS),
    # texts the compiler cannot take
    ("payoff(ELSE_IFS, p=three)", "RuntimeError", "math expression text exceeds 100000 characters"),
    ("payoff(ELSE_IFS[:30000].rsplit('else', 1)[0], p=three)", "RuntimeError",
     "math expression nesting exceeds 100 levels"),
    ("payoff(STATEMENTS)", "RuntimeError", "math expression text exceeds 100000 characters"),
    ("payoff(STATEMENTS[:90000].rsplit(';', 1)[0])", "RuntimeError", "math expression exceeds 10000 statements"),
    ("payoff(DEFINITIONS)", "RuntimeError", "math expression exceeds 500 local definitions"),
    # forms exprtk reads differently, or cannot run
    ("payoff('var x := 0; for (var i := 0; ; i += 1) { x += 1; if (i > 3) break; }; x')", "RuntimeError",
     "math expression for loop needs a condition"),
    ("payoff(%r)" % WHILE_AFTER_BREAK, "RuntimeError", "math expression 'while' loop after a 'break'"),
]


def test_expressions_are_bounded():
    assert not unexpected_outcomes(CASES, SETUP, timeout=300)


# sequences and branches that give vectors: each is charged the vector it gives
SEQUENCE_SUMS = ("var u[1e6]; var s := 0; for (var i := 0; i < 4000; i += 1) { s += %s }; s"
                 % " + ".join(["sum(~{u})"] * 200))
SEQUENCE_TEMPORARIES = "var u[1e6]; " + "~{u} + ~{u}; " * 400 + "1"
FORM_CASES = [
    ("payoff(%r)" % SEQUENCE_SUMS, "RuntimeError", OPERATIONS),
    ("payoff(%r)" % SEQUENCE_TEMPORARIES, "RuntimeError", OPERATIONS),
    ("payoff('var s := 0; for (var i := 0; i < 20; i += 1) { s += sum(p > 1 ? v : w) }; s', "
     "v=[1.0] * 1000000, w=[2.0] * 1000000, p=three)", "RuntimeError", OPERATIONS),
    ("payoff('sum(p > 1 ? v : w) + sum(~{v})', v=[1.0, 2.0, 3.0], w=[10.0, 20.0], p=three)", "ok", "9.0"),
    ("payoff('sum(if (p < 1) { v } else { w })', v=[1.0, 2.0, 3.0], w=[10.0, 20.0], p=three)", "ok", "30.0"),
    # exprtk's multi-switch and null (which exprtk folds away: null * x1 is x1), in a calculation
    ("calculation('var y := x1; [*] { case x1 > 0 : y += 2; case x1 > 1 : y += 4; }; y', 1.0)", "ok", "[3.0]"),
    ("calculation('null * x1 + 1', 5.0)", "ok", "[6.0]"),
]


def test_sequences_and_branches_are_charged_and_exprtk_forms_read():
    assert not unexpected_outcomes(FORM_CASES, SETUP, timeout=120)


# hundredths of a second of sines in a loop within the budget of operations, at each of a thousand
# nodes of each scenario: only the evaluations' looks for a signal stop it before a scenario ends
LONG = "var s := 0; for (var i := 0; i < 3000; i += 1) { s += %s }; s" % " + ".join(
    "sin(s + %d)" % k for k in range(300))
SCENARIOS_OF = """
grid = s.core_TimeDateGrid_Equal(REF, 10, 100)
curve = ql.FlatForward(REF, 0.03, ql.Actual365Fixed(), ql.Continuous)
hw = s.core_HullWhite1FModel("HW", curve, ql.ConstantParameter(0.1, ql.NoConstraint()),
                             ql.ConstantParameter(0.01, ql.NoConstraint()))
c = s.core_ConstantValueCalc("c", 1.0)
e = s.core_MathExprFunctionWrapperCalc("e", [c], %r)
rsg = s.core_Rsg(11, len(grid) - 1, 11, 0, False, "pseudo", "mersennetwister", "invnormal")
target = os.path.join(tempfile.mkdtemp(), "long.npz")
generator = s.core_ScenarioGenerator2([hw], [c, e], [[1.0]], grid, rsg, target, False, "", "")
print('go', flush=True)
generator.generate()
"""
LONG_SCENARIO = SCENARIOS_OF % LONG


def test_a_signal_stops_an_evaluation():
    script = "import QuantLib as ql\nimport selvarant as s\n" + SETUP + LONG_SCENARIO
    code, err, stopped = interrupted(script)
    assert code != 0 and err.rstrip().endswith("KeyboardInterrupt"), err[-2000:]
    # unchecked, a scenario takes minutes
    assert stopped.cpu < STOP_BOUND, stopped


# a fill just within the budget, sines of large numbers, without a loop, at each of a thousand nodes of each
# scenario: each evaluation looks for a signal as it starts (a scenario took over a minute between looks)
FILL = "var g[1000] := [1e300 + x1]; var b[1100] := [sum(sin(g))]; b[1]"


def test_a_signal_stops_evaluations_of_a_fill():
    script = "import QuantLib as ql\nimport selvarant as s\n" + SETUP + SCENARIOS_OF % FILL
    code, err, stopped = interrupted(script)
    assert code != 0 and err.rstrip().endswith("KeyboardInterrupt"), err[-2000:]
    assert stopped.cpu < STOP_BOUND, stopped


# forms exprtk compiles otherwise than they read, each of which crashed, ran unbounded or read garbage
PRODUCTS = "var s := 0; for (var i := 0; i < 1000; i += 1) { s += 1; p" + "(v)" * 10 + " }; s"
CONTINUES = "var s := 0; for (var i := 0; i < 1e7; i += 1) { s += 1; continue }; s"
FAULT_CASES = [
    # null * null is null, and null % j is j: the index is 6
    ("payoff('var j := 6; var q[5] := {1, 2, 3, 4, 5}; q[(null * null) % j] := 42; q[0]')", "RuntimeError",
     index(6, "q", 5)),
    # a '?:' of vectors assigned to a smaller vector, and a vector defined from an assignment
    ("payoff('var q[3]; q := (p > 1 ? v : w); sum(q)', v=[1.0] * 100000, w=[2.0] * 100000, p=three)",
     "RuntimeError", "math expression assigns to vector 'q' of size 3 a '?:' or 'if' of larger vectors"),
    ("payoff('var q[3] := {1, 2, 3}; var r[3] := q := v; r[0] + r[1] + r[2]', v=[1.0, 2.0, 3.0])",
     "RuntimeError", "math expression assigns to vector 'r' an expression that assigns or swaps a vector"),
    # p(v)(v) is p * v * v: ten products of a million elements in each iteration
    ("payoff(%r, v=[1.0] * 1000000, p=three)" % PRODUCTS, "RuntimeError", OPERATIONS),
    # each continue is an exception, about a hundred iterations' time
    ("payoff(%r)" % CONTINUES, "RuntimeError", OPERATIONS),
]


def test_forms_exprtk_compiles_otherwise_are_refused_or_charged():
    assert not unexpected_outcomes(FAULT_CASES, SETUP, timeout=60)


# a jump under 90 calls is charged 30 for each call it unwinds, and fmod 256: both took seconds of the budget
UNDER_90 = "continue"
for _ in range(90):
    UNDER_90 = "max(1, %s)" % UNDER_90
DEEP_LOOP = "var s := 0; for (var i := 0; i < %d; i += 1) { s += 1; %s }; s"
DEEP_BREAK = "for (var k := 0; k < 2; k += 1) { %s }" % UNDER_90.replace("continue", "break")
REMAINDERS = "var s := 0; for (var i := 0; i < %d; i += 1) { s += i %% 7 }; s"
COST_CASES = [
    ("payoff(%r)" % (DEEP_LOOP % (5000, UNDER_90)), "RuntimeError", OPERATIONS),
    ("payoff(%r)" % (DEEP_LOOP % (2000, UNDER_90)), "ok", "2000.0"),
    ("payoff(%r)" % (DEEP_LOOP % (5000, DEEP_BREAK)), "RuntimeError", OPERATIONS),
    ("calculation(%r, 0.0)" % (DEEP_LOOP % (5000, UNDER_90)).replace("s += 1", "s += 1 + x1"), "RuntimeError",
     OPERATIONS),
    ("coupon(%r, 100.0)" % (DEEP_LOOP % (5000, UNDER_90)), "RuntimeError", OPERATIONS),
    ("payoff(%r)" % (REMAINDERS % 40000), "RuntimeError", OPERATIONS),
    ("payoff(%r)" % (REMAINDERS % 20000), "ok", repr(float(sum(i % 7 for i in range(20000))))),
]


def test_jumps_and_remainders_are_charged_what_they_cost():
    assert not unexpected_outcomes(COST_CASES, SETUP, timeout=120)


# a file whose calculation is named as a function: a text cannot read it
NAMED = """
def named_file(name):
    grid = s.core_TimeDateGrid_Equal(REF, 1, 2)
    curve = ql.FlatForward(REF, 0.03, ql.Actual365Fixed(), ql.Continuous)
    hw = s.core_HullWhite1FModel("HW", curve, ql.ConstantParameter(0.1, ql.NoConstraint()),
                                 ql.ConstantParameter(0.01, ql.NoConstraint()))
    eq = s.core_ConstantValueCalc("EQ", 3.0)
    c = s.core_ConstantValueCalc(name, -0.05)
    target = os.path.join(tempfile.mkdtemp(), "n.npz")
    rsg = s.core_Rsg(12, len(grid) - 1, 11, 0, False, "pseudo", "mersennetwister", "invnormal")
    s.core_ScenarioGenerator2([hw], [eq, c, s.core_DiscountFactorCalc("DF", hw)], [[1.0]], grid, rsg, target, False,
                              "", "").generate()
    return s.core_ScenarioResult(target)
def named_coupon(file, text):
    c = s.core_MathExpressionCouponMC(REF + 300, 100.0, REF + 200, s.core_IndexPayoffMC("EQ"), REF + 100,
                                      REF + 300, text, ql.TARGET(), ql.Actual360())
    return s.core_MCLegEngine().legAmounts(file, s.core_VanillaLegInfo([c], ql.USDCurrency()), "HW", "DF",
                                           REF + 5000)[0]
"""


def clash(name, kind):
    return "math expression dictionary entry '%s' has the name of %s: rename it" % (name, kind)


ITEM_NOTE = "(the scenario item 'floor' has the name of a function, which the text reads instead)"
NAME_CASES = [
    # a floor and a cap on a return: 3 / 2 - 1 = 0.5, capped at 0.25
    ("payoff('clamp(fl, p / k - 1, cap)', fl=-0.05, k=2.0, cap=0.25, p=three)", "ok", "0.25"),
    ("payoff('clamp(floor, p / k - 1, cap)', floor=-0.05, k=2.0, cap=0.25, p=three)", "RuntimeError",
     clash("floor", "a function")),
    ("payoff('min(max(p / k - 1, Floor), cap)', Floor=-0.05, k=2.0, cap=0.25, p=three)", "RuntimeError",
     clash("floor", "a function")),
    # whatever the entry's type, used or not, and in a condition
    ("payoff('cap', cap=0.25, sum=[1.0, 2.0])", "RuntimeError", clash("sum", "a function")),
    ("payoff('cap', cap=0.25, until=three)", "RuntimeError", clash("until", "a reserved word")),
    ("d = s.MathExpressionLocalDictionary()\nd.add('Else', 1.0)\ns.core_MathExpressionConditionMC('1', d)",
     "RuntimeError", clash("else", "a reserved word")),
    # names beside the words are read
    ("payoff('floors + e1 + maxima', floors=1.0, e1=2.0, maxima=4.0)", "ok", "7.0"),
    # a scenario item so named is named in the refusal of a text that writes it, payoff or coupon
    ("f = named_file('Floor')\ns.core_MathExpressionPayoffMC('max(floor, eq)').calculate_path(0, 1, f)",
     "RuntimeError", ITEM_NOTE),
    ("f = named_file('Floor')\nnamed_coupon(f, 'payoff_ * (1 + floor)')", "RuntimeError", ITEM_NOTE),
    ("f = named_file('fl')\nnamed_coupon(f, 'payoff_ * (1 + fl)') == named_coupon(f, 'payoff_ * 0.95')", "ok",
     "True"),
]


def test_names_of_functions_and_reserved_words_are_refused():
    assert not unexpected_outcomes(NAME_CASES, SETUP + NAMED, timeout=120)


# work exprtk repeats for each element, charged as the loop it is: a size under the budget is accepted with the
# value numpy gives, one whose work exceeds it refused by name (the fill of 100,000 minima took 9 s uncharged)
def reference(n, value):
    import numpy as np
    return repr(float(value(np.array(sevens(n)), 2.0)))


def sevens(n):
    return [float(1 + k % 7) for k in range(n)]


PRODUCTS_OF_ELEMENTS = " + ".join(["g[1] * g[2]"] * 50)
REPEATED = [
    # (text over g of n, n accepted, n refused, numpy's value over g and x)
    ("var b[{n}] := [min(g)]; b[{n} - 1]", 3000, 100000, lambda g, x: g.min()),
    ("var b[{n}] := [sum(g * 2 + 1)]; sum(b)", 1700, 1900, lambda g, x: len(g) * (g * 2 + 1).sum()),
    ("var b[{n}] := [" + PRODUCTS_OF_ELEMENTS + "]; sum(b)", 90000, 110000, lambda g, x: len(g) * 50 * g[1] * g[2]),
    ("var a[{n}] := [min(g)]; var b[{n}] := [max(a + g)]; b[0]", 1700, 1900, lambda g, x: (g.min() + g).max()),
    # in a function's argument, a condition, a branch and a loop's body
    ("max(-1, (var b[{n}] := [avg(g)]))", 3000, 3200, lambda g, x: g.mean()),
    ("(var b[{n}] := [avg(g)]) > 2 ? x : 0", 3000, 3200, lambda g, x: x * (g.mean() > 2)),
    ("x > 0 ? (var b[{n}] := [max(g)]) : 0", 3000, 3200, lambda g, x: g.max()),
    ("var s := 0; for (var i := 0; i < 10; i += 1) { var b[{n}] := [max(g)]; s += b[0] }; s", 900, 1100,
     lambda g, x: 10 * g.max()),
    ("var s := 0; var i := 0; while (i < 10) { s += (var b[{n}] := [sum(g)]); i += 1 }; s", 900, 1100,
     lambda g, x: 10 * g.sum()),
    # a number assigned to a vector, a vector expression assigned, and a reduction of one: each evaluated once
    ("var b[{n}]; var s := 0; for (var i := 0; i < 1000; i += 1) { b := min(g); s += sum(b) }; s", 3000, 4000,
     lambda g, x: 1000 * len(g) * g.min()),
    ("var b[{n}]; var s := 0; for (var i := 0; i < 1000; i += 1) { b := g + min(g); s += b[1] }; s", 3000, 4000,
     lambda g, x: 1000 * (g[1] + g.min())),
    ("var s := 0; for (var i := 0; i < 1000; i += 1) { s += sum(g * g - max(g)) }; s", 2000, 3000,
     lambda g, x: 1000 * (g * g - g.max()).sum()),
]
REPEATED_CASES = [
    case for text, accepted, refused, value in REPEATED for case in (
        ("payoff(%r, g=sevens(%d), x=2.0)" % (text.replace("{n}", str(accepted)), accepted), "ok",
         reference(accepted, value)),
        ("payoff(%r, g=sevens(%d), x=2.0)" % (text.replace("{n}", str(refused)), refused), "RuntimeError", OPERATIONS))]


def test_work_repeated_for_each_element_is_charged():
    setup = SETUP + "\n" + "def sevens(n):\n    return [float(1 + k % 7) for k in range(n)]\n"
    assert not unexpected_outcomes(REPEATED_CASES, setup, timeout=120)
