"""A ten-node payoff formula on 10,000 stored scenarios: the compiled payoff
tree, the math-expression payoff of the same formula, and numpy on the
columns read back. Run by hand after make: PYTHONPATH=build/python
/usr/bin/python3 bench/payoff_bench.py [directory]"""
import os
import sys
import tempfile
import time

import numpy as np
import QuantLib as ql
import selvarant as s

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "python"))
from threemodels import columns, generate  # noqa: E402

SCENARIOS = 10000
NODE = 12


def result_file(directory):
    ref = ql.Date(15, ql.January, 2024)
    ql.Settings.instance().evaluationDate = ref
    path = directory + "/payoff_bench.npz"
    return path, len(generate(ref, SCENARIOS, path))


def formula():
    """max(eq - 100, 0) * fx + 0.5 * hw - min(eq, 90 * fx) / 100: ten payoff nodes"""
    eq, fx, hw = (s.core_IndexPayoffMC(n) for n in ("EQ", "FX", "HW"))
    call = s.core_MaxPayoffMC(s.core_SubtractionConstPayoffMC(eq, 100.0), s.core_ConstantPayoffMC(0.0))
    floor = s.core_DivisionConstPayoffMC(s.core_MinPayoffMC(eq, s.core_MultiplicationConstPayoffMC(fx, 90.0)), 100.0)
    return s.core_SubtractionPayoffMC(
        s.core_AdditionPayoffMC(s.core_MultiplicationPayoffMC(call, fx), s.core_MultiplicationConstPayoffMC(hw, 0.5)),
        floor)


def timed(payoff, reader):
    start = time.perf_counter()
    values = np.array([payoff.calculate_path(i, NODE, reader) for i in range(SCENARIOS)])
    return values, time.perf_counter() - start


def main():
    directory = sys.argv[1] if len(sys.argv) > 1 else tempfile.mkdtemp()
    path, nodes = result_file(directory)
    reader = s.core_ScenarioResult(path)
    tree, tree_seconds = timed(formula(), reader)
    expression = s.core_MathExpressionPayoffMC("max(eq - 100, 0) * fx + 0.5 * hw - min(eq, 90 * fx) / 100")
    expr, expr_seconds = timed(expression, reader)
    start = time.perf_counter()
    data = columns(path, SCENARIOS, nodes)
    hw, eq, fx = data[:, 0, NODE], data[:, 1, NODE], data[:, 2, NODE]
    reference = np.maximum(eq - 100, 0) * fx + 0.5 * hw - np.minimum(eq, 90 * fx) / 100
    numpy_seconds = time.perf_counter() - start
    assert np.allclose(tree, reference, rtol=1e-12, atol=0) and np.allclose(expr, reference, rtol=1e-12, atol=0)
    print("%d scenarios, node %d, each call binds and reads its scenario" % (SCENARIOS, NODE))
    print("payoff tree        %8.3f s  %8.1f us/scenario" % (tree_seconds, 1e6 * tree_seconds / SCENARIOS))
    print("math expression    %8.3f s  %8.1f us/scenario  (%.2f x the tree)"
          % (expr_seconds, 1e6 * expr_seconds / SCENARIOS, expr_seconds / tree_seconds))
    print("numpy (load+eval)  %8.3f s" % numpy_seconds)


if __name__ == "__main__":
    main()
