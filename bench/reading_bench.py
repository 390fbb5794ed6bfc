"""Reading a result file of 30,000 scenarios, 4 columns and 133 monthly nodes
(128 MB) by node (multiPathAllTPos at every node) and by column (assetPath of
every column), each from a newly opened reader, against numpy.load of the
whole "data" array: as the generator writes the file (stored) and as
numpy.savez_compressed re-saves it (deflated). The best of five runs of each,
and its ratio to NumPy's. Run by hand after make:
PYTHONPATH=build/python /usr/bin/python3 bench/reading_bench.py [directory [scenarios]]"""
import os
import sys
import tempfile
import time

import numpy as np
import QuantLib as ql
import selvarant as s

RUNS = 5


def stored_file(path, scenarios):
    ref = ql.Date(15, ql.January, 2024)
    ql.Settings.instance().evaluationDate = ref
    grid = s.core_TimeDateGrid_Equal(ref, 11, 12)
    curve = ql.FlatForward(ref, 0.03, ql.Actual365Fixed(), ql.Continuous)
    hw = s.core_HullWhite1FModel("HW", curve, ql.ConstantParameter(0.1, ql.NoConstraint()),
                                 ql.ConstantParameter(0.01, ql.NoConstraint()))
    models = [hw, s.core_GBMConstModel("EQ", 100.0, 0.03, 0.0, 0.2), s.core_GBMConstModel("FX", 1.1, 0.01, 0.02, 0.1)]
    corr = [[1.0, 0.3, 0.1], [0.3, 1.0, 0.2], [0.1, 0.2, 1.0]]
    rsg = s.core_Rsg(scenarios, (len(grid) - 1) * 3, 11, 0, False, "pseudo", "mersennetwister", "invnormal")
    s.core_ScenarioGenerator2(models, [s.core_DiscountFactorCalc("DF", hw)], corr, grid, rsg, path, False, "",
                              "").generate()


def best(read):
    "the shortest of RUNS runs of read, in seconds, and what the last gave"
    times = []
    for _ in range(RUNS):
        start = time.perf_counter()
        value = read()
        times.append(time.perf_counter() - start)
    return min(times), value


def by_node(path):
    reader = s.core_ScenarioResult(path)
    return [reader.multiPathAllTPos(k) for k in range(reader.timegridNum())]


def by_column(path):
    reader = s.core_ScenarioResult(path)
    return [reader.assetPath(a) for a in range(reader.assetNum())]


def main():
    directory = sys.argv[1] if len(sys.argv) > 1 else tempfile.mkdtemp()
    scenarios = int(sys.argv[2]) if len(sys.argv) > 2 else 30000
    stored, deflated = os.path.join(directory, "reading.npz"), os.path.join(directory, "reading_deflated.npz")
    stored_file(stored, scenarios)
    with np.load(stored) as npz:
        np.savez_compressed(deflated, **npz)
    print("%-9s %8s %10s %10s %8s %10s %8s" % ("file", "MB", "numpy s", "nodes s", "ratio", "columns s", "ratio"))
    for name, path in [("stored", stored), ("deflated", deflated)]:
        numpy_seconds, data = best(lambda: np.load(path)["data"])
        node_seconds, nodes = best(lambda: by_node(path))
        column_seconds, columns = best(lambda: by_column(path))
        assert all((values == data[:, :, k].T).all() for k, values in enumerate(nodes))
        assert all((values == data[:, a, :]).all() for a, values in enumerate(columns))
        print("%-9s %8.1f %10.3f %10.3f %8.2f %10.3f %8.2f" % (
            name, os.path.getsize(path) / 2**20, numpy_seconds, node_seconds, node_seconds / numpy_seconds,
            column_seconds, column_seconds / numpy_seconds))


if __name__ == "__main__":
    main()
