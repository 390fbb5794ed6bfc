"""Payoffs, conditions, coupons and calculations built on themselves: a graph is refused beyond a
thousand levels, where naming, binding, evaluating and destroying it would run out of stack, and the
names operator calculations compose stay bounded. Graphs that used to crash or exhaust memory are
built in a child process."""
import random

import QuantLib as ql
import selvarant as s

from isolated import outcomes

LIMIT = 1000
REFUSAL = "objects nested 1001 levels deep; at most 1000 are allowed"

SETUP = """
import os, resource, tempfile
# a name that used to double with every level fails here instead of taking the machine's memory (the
# address sanitizer, preloaded, reserves more address space than any such cap)
if "libasan" not in os.environ.get("LD_PRELOAD", ""):
    resource.setrlimit(resource.RLIMIT_AS, (1536 << 20, 1536 << 20))
REF = ql.Date(15, 1, 2024)
ql.Settings.instance().evaluationDate = REF
grid = s.core_TimeDateGrid_Equal(REF, 1, 12)
curve = ql.FlatForward(REF, 0.03, ql.Actual365Fixed(), ql.Continuous)
hw = s.core_HullWhite1FModel("HW", curve, ql.ConstantParameter(0.1, ql.NoConstraint()),
                             ql.ConstantParameter(0.01, ql.NoConstraint()))
eq = s.core_GBMConstModel("EQ", 100.0, 0.03, 0.0, 0.2)
folder = tempfile.mkdtemp()
def generate(calcs, name):
    rsg = s.core_Rsg(12, (len(grid) - 1) * 2, 7, 0, False, "pseudo", "mersennetwister", "invnormal")
    path = os.path.join(folder, name)
    s.core_ScenarioGenerator2([hw, eq], calcs, [[1.0, 0.2], [0.2, 1.0]], grid, rsg, path, False, "", "").generate()
    return s.core_ScenarioResult(path)
reader = generate([s.core_DiscountFactorCalc("DF", hw)], "r.npz")
po = s.core_IndexPayoffMC("EQ")
cond = s.core_RelationalConditionMC(po, ">", 100.0)
eq5 = po.calculate_path(0, 5, reader)
def deepest(step, item, levels=100000):
    # the levels built over the item until one is refused, the refusal, and the deepest item
    for built in range(levels):
        try:
            item = step(item)
        except RuntimeError as error:
            return built, str(error), item
    return levels, "", item
def expression_twice(p, kind=s.core_MathExpressionPayoffMC, text="a + b"):
    local = s.MathExpressionLocalDictionary()
    local.add("a", p)
    local.add("b", p)
    return kind(text, local)
def expression_over(p):
    local = s.MathExpressionLocalDictionary()
    local.add("q", p)
    return s.core_MathExpressionPayoffMC("q + 1", local)
simple = s.core_SimpleCouponMC(REF + 100, REF + 100, po, ql.TARGET())
def leg_amounts(coupon):
    leg = s.core_StructuredLegInfo([coupon], ql.USDCurrency())
    return np.array(s.core_MCLegEngine().legAmounts(reader, leg, "HW", "DF", REF + 200))
def maxrss_mb():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss >> 10
"""


def _chain(step, leaf, probes, levels=100000):
    """the case and the number of its probes"""
    return ("built, error, item = deepest(lambda x: %s, %s, %d)\n(built, error, [%s])"
            % (step, leaf, levels, ", ".join(probes)), len(probes))


# (case, levels built below the limit over the leaf, probes that hold at the limit); these used to build
# 100,000 levels (12,000 for the expressions) and die naming, evaluating or valuing them
CRASHES = [
    (_chain("s.core_AdditionPayoffMC(x, po)", "po", [
        "item.name() == 'EQ' + '+EQ' * built",
        "abs(item.calculate_path(0, 5, reader) - (built + 1) * eq5) < 1e-9 * eq5 * built"]), 999),
    (_chain("s.core_MinPayoffMC(x, po)", "po", [
        "item.name() == 'min(' * built + 'EQ' + ',EQ)' * built", "item.calculate_path(0, 5, reader) == eq5"]), 999),
    (_chain("s.core_LinearPayoffMC(x, 1.0, 0.5)", "po", [
        "item.name() == '1.000000*' * built + 'EQ' + '+0.500000' * built",
        "abs(item.calculate_path(0, 5, reader) - eq5 - built / 2) < 1e-9 * eq5"]), 999),
    (_chain("s.core_AdditionConstPayoffMC(x, 1.0)", "po", [
        "item.name() == 'EQ' + '+1.000000' * built",
        "abs(item.calculate_path(0, 5, reader) - eq5 - built) < 1e-9 * eq5"]), 999),
    # the relation under the condition payoff is a level of its own
    (_chain("s.core_ConditionPayoffMC(cond, x, po)", "po", [
        "item.name() == 'true(' * built + 'EQ' + '), false(EQ)' * built",
        "item.calculate_path(0, 5, reader) == eq5"]), 998),
    (_chain("s.core_ANDConditionMC(x, cond)", "cond", [
        "item.name() == ' && '.join([cond.name()] * (built + 1))",
        "item.check_path(0, 5, reader) == (eq5 > 100)"]), 998),
    (_chain("s.core_ORConditionMC([cond, x])", "cond", [
        "item.name() == ' || '.join([cond.name()] * (built + 1))",
        "item.check_path(0, 5, reader) == (eq5 > 100)"]), 998),
    (_chain("expression_over(x)", "po", ["item.calculate_path(0, 5, reader) == eq5 + built"], 12000), 999),
    # a leg valued over auto-callable coupons wrapping one another
    (_chain("s.core_AutoCallableCouponMC(REF + 50, cond, x)",
            "s.core_SimpleCouponMC(REF + 100, REF + 100, po, ql.TARGET())", [
                "len(s.core_MCLegEngine().legAmounts(reader, s.core_StructuredLegInfo([item], ql.USDCurrency()), "
                "'HW', 'DF', REF + 200)) == 12"]), 998),
    # a calculation generated over a chain of calculations, read back against its source
    (_chain("s.core_LinearOperWrapperCalc('l', x, 1.0, 0.0)", "hw", [
        "list(generate([item], 'deep.npz').multiPath(3)[2]) == list(reader.multiPath(3)[0])"]), 999),
]


def test_graphs_deeper_than_the_limit_are_refused_and_those_at_it_are_named_evaluated_and_valued():
    results = outcomes([case for (case, _), _ in CRASHES], SETUP, timeout=240)
    assert len(results) == len(CRASHES)
    for ((case, probes), built), outcome in zip(CRASHES, results):
        assert outcome == ("ok", repr((built, REFUSAL, [True] * probes))), case


def _size_refusal(size):
    return "objects expanding to %d parts, shared parts counted once for each use; at most 100000 are allowed" % size


# (case, levels built over the leaf, the expanded size refused); each level takes the item below twice, so
# the graph stays shallow but naming and evaluating it used to walk 2^64 routes; 2^(k + 1) - 1 nodes over
# a leaf of one, 3 * 2^k - 1 over a relation or a simple coupon, which hold a payoff
DOUBLINGS = [
    (_chain("s.core_AdditionPayoffMC(x, x)", "po", [
        "item.name() == '+'.join(['EQ'] * 2 ** built)",
        "abs(item.calculate_path(0, 5, reader) - 2 ** built * eq5) < 1e-9 * 2 ** built * eq5"], 64), 15, 131071),
    (_chain("s.core_ANDConditionMC(x, x)", "cond", [
        "item.name() == ' && '.join([cond.name()] * 2 ** built)",
        "item.check_path(0, 5, reader) == (eq5 > 100)"], 64), 15, 196607),
    (_chain("s.core_ORConditionMC([x, x])", "cond", ["item.check_path(0, 5, reader) == (eq5 > 100)"], 64),
     15, 196607),
    # through the two entries of a math expression's dictionary
    (_chain("expression_twice(x)", "po", [
        "abs(item.calculate_path(0, 5, reader) - 2 ** built * eq5) < 1e-9 * 2 ** built * eq5"], 64), 15, 131071),
    (_chain("expression_twice(x, s.core_MathExpressionConditionMC, 'a and b')", "cond", [
        "item.check_path(0, 5, reader) == (eq5 > 100)"], 64), 15, 196607),
    # an accumulating coupon pays what its components pay
    (_chain("s.core_AccumulateCouponMC(REF + 100, [x, x])", "simple", [
        "np.allclose(leg_amounts(item), 2 ** built * leg_amounts(simple), rtol=1e-12)"], 64), 15, 196607),
    # evaluated once a scenario, but flags, sizes and analytic paths pass down every route; its composed name,
    # beyond the file's 200 bytes, is stored through a wrapper's
    (_chain("s.core_AdditionOperCalc(x, x)", "hw", [
        "list(generate([s.core_IdentityWrapperCalc('doubled', item)], 'doubled.npz').multiPath(3)[2]) "
        "== [2 ** built * v for v in reader.multiPath(3)[0]]"],
        64), 15, 131071),
]


def test_graphs_reusing_a_part_are_refused_beyond_the_expanded_size_limit():
    results = outcomes([case for (case, _), _, _ in DOUBLINGS], SETUP, timeout=120)
    assert len(results) == len(DOUBLINGS)
    for ((case, probes), built, size), outcome in zip(DOUBLINGS, results):
        assert outcome == ("ok", repr((built, _size_refusal(size), [True] * probes))), case


def _cut(name):
    return name if len(name) <= 1000 else name[:500] + "..." + name[-500:]


def test_operator_names_stay_bounded_where_they_used_to_exhaust_memory():
    doubled = ("HW+" * 200)[:500] + "..." + ("+HW" * 200)[-500:]
    results = outcomes([
        # each level doubles the whole name: 2^15 operands, the most the size limit lets through
        "x = hw\nfor _ in range(15): x = s.core_AdditionOperCalc(x, x)\nx.getName() == %r" % doubled,
        # a chain of 20,000 held 950 MB of names; it now stops at the limit, its names bounded
        "before = maxrss_mb()\nbuilt, error, top = deepest(s.core_PlusOperCalc, hw, 20000)\n"
        "(built, error, top.getName() == %r, maxrss_mb() - before < 20)" % _cut("(+1)*" * 999 + "HW"),
    ], SETUP)
    assert results == [("ok", "True"), ("ok", repr((999, REFUSAL, True, True)))]


def test_operator_names_are_whole_up_to_a_thousand_characters_and_cut_alike_beyond():
    """Random chains of every operator over two models: a name is the written composition of its
    operands' names, cut to its first and last 500 characters once longer than 1,000, however its
    operands were cut."""
    curve = ql.FlatForward(ql.Date(15, 1, 2024), 0.03, ql.Actual365Fixed(), ql.Continuous)
    hw = s.core_HullWhite1FModel("HW", curve, ql.ConstantParameter(0.1, ql.NoConstraint()),
                                 ql.ConstantParameter(0.01, ql.NoConstraint()))
    eq = s.core_GBMConstModel("EQ", 100.0, 0.03, 0.0, 0.2)
    ops = {"Addition": "+", "Subtraction": "-", "Multiplication": "*", "Division": "/"}
    rng = random.Random(7)
    calc, whole, checked = hw, "HW", 0
    for level in range(LIMIT - 1):
        op = rng.choice(sorted(ops))
        v = rng.choice([0.5, -2.0, 1e-7, 12345.678])
        other, other_name = (hw, "HW") if rng.random() < 0.5 else (eq, "EQ")
        kind = rng.randrange(6 if level % 97 else 7)
        # a divisor is known to stay above zero: EQ, not a chain that may reach zero
        if op == "Division" and kind in (1, 3):
            op = "Multiplication"
        elif op == "Division" and kind == 0:
            other, other_name = eq, "EQ"
        if kind == 0:
            calc, whole = getattr(s, "core_%sOperCalc" % op)(calc, other), whole + ops[op] + other_name
        elif kind == 1:
            calc, whole = getattr(s, "core_%sOperCalc" % op)(other, calc), other_name + ops[op] + whole
        elif kind == 2:
            calc, whole = getattr(s, "core_%sConstOperCalc" % op)(calc, v), whole + ops[op] + "%.6f" % v
        elif kind == 3:
            calc, whole = getattr(s, "core_%sConstReverseOperCalc" % op)(v, calc), "%.6f" % v + ops[op] + whole
        elif kind == 4:
            calc, whole = s.core_PlusOperCalc(calc), "(+1)*" + whole
        elif kind == 5:
            calc, whole = s.core_MinusOperCalc(calc), "(-1)*" + whole
        else:
            calc, whole = s.core_AdditionOperCalc(calc, calc), whole + "+" + whole
        assert calc.getName() == _cut(whole), (level, kind)
        checked += len(whole) > 1000
    assert 0 < checked < LIMIT - 1
