"""Stack bytes per level of the recursions through deep object graphs, the
measure behind the nesting limit (selvarant/utilities/nesting.hpp). Each
operation runs on a thread of a given stack size in a child process; the
smallest size that runs it is found by bisection at two depths, and the
difference per level is printed. Run by hand (about two minutes):
  PYTHONPATH=build/python /usr/bin/python3 bench/stack_per_level.py"""

import os
import subprocess
import sys

CHILD = r'''
import os, sys, tempfile, threading
import QuantLib as ql
import selvarant as s
kind, what, levels, stack = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
REF = ql.Date(15, 1, 2024)
ql.Settings.instance().evaluationDate = REF
grid = s.core_TimeDateGrid_Equal(REF, 2, 12)
curve = ql.FlatForward(REF, 0.03, ql.Actual365Fixed(), ql.Continuous)
hw = s.core_HullWhite1FModel("HW", curve, ql.ConstantParameter(0.1, ql.NoConstraint()),
                             ql.ConstantParameter(0.01, ql.NoConstraint()))
eq = s.core_GBMConstModel("EQ", 100.0, 0.03, 0.01, 0.25)
path = os.path.join(tempfile.mkdtemp(), "r.npz")
def generate(calcs, target):
    rsg = s.core_Rsg(12, (len(grid) - 1) * 2, 11, 0, False, "pseudo", "mersennetwister", "invnormal")
    s.core_ScenarioGenerator2([hw, eq], calcs, [[1.0, 0.3], [0.3, 1.0]], grid, rsg, target, False, "", "{}").generate()
generate([s.core_DiscountFactorCalc("DF", hw)], path)
reader = s.core_ScenarioResult(path)
po = s.core_IndexPayoffMC("EQ")
cond = s.core_RelationalConditionMC(po, ">", 100.0)
def expression_over(p):
    local = s.MathExpressionLocalDictionary()
    local.add("q", p)
    return s.core_MathExpressionPayoffMC("q + 1", local)
steps = {
    "sum": (po, lambda p: s.core_AdditionPayoffMC(p, po)),
    "linear": (po, lambda p: s.core_LinearPayoffMC(p, 1.0, 0.0)),
    "condition payoff": (po, lambda p: s.core_ConditionPayoffMC(cond, p, po)),
    "and": (cond, lambda c: s.core_ANDConditionMC(c, cond)),
    "math expression": (po, expression_over),
    "calculation": (hw, lambda c: s.core_LinearOperWrapperCalc("l", c, 1.0, 0.0)),
    "auto-callable": (s.core_SimpleCouponMC(REF + 100, REF + 100, po, ql.TARGET()),
                      lambda c: s.core_AutoCallableCouponMC(REF + 50, cond, c)),
}
item, step = steps[kind]
for _ in range(levels):
    item = step(item)
box = [item]
del item
def run():
    x = box.pop()
    if what == "name":
        x.name()
    elif what == "evaluate":
        x.calculate_path(0, 5, reader)
    elif what == "check":
        x.check_path(0, 5, reader)
    elif what == "generate":
        generate([x], path + "2")
    elif what == "value leg":
        s.core_MCLegEngine().legAmounts(reader, s.core_StructuredLegInfo([x], ql.USDCurrency()), "HW", "DF", REF + 200)
    # what == "destroy": the last reference goes here
threading.stack_size(stack)
thread = threading.Thread(target=run)
thread.start()
thread.join()
'''

OPERATIONS = [
    ("sum", "name"), ("sum", "evaluate"), ("sum", "destroy"), ("linear", "name"),
    ("condition payoff", "name"), ("and", "name"), ("and", "check"),
    ("math expression", "evaluate"), ("math expression", "destroy"),
    ("calculation", "generate"), ("auto-callable", "value leg"),
]


def runs(kind, what, levels, stack):
    done = subprocess.run([sys.executable, "-c", CHILD, kind, what, str(levels), str(stack)],
                          capture_output=True, text=True, env=dict(os.environ))
    return done.returncode == 0 and "Error" not in done.stderr


def smallest_stack(kind, what, levels):
    low, high = 32 << 10, 16 << 20
    while high - low > 4096:
        middle = (low + high) // 2 // 4096 * 4096
        low, high = (low, middle) if runs(kind, what, levels, middle) else (middle, high)
    return high


if __name__ == "__main__":
    shallow, deep = 300, 900
    for kind, what in OPERATIONS:
        per_level = (smallest_stack(kind, what, deep) - smallest_stack(kind, what, shallow)) / (deep - shallow)
        print("%-18s %-10s %6.0f bytes per level" % (kind, what, per_level), flush=True)
