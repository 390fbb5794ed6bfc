"""Reading a result file of 30,000 scenarios, 4 columns and 133 monthly nodes
(128 MB) by node (multiPathAllTPos at every node) and by column (assetPath of
every column), each from a newly opened reader, against numpy.load of the
whole "data" array: as the generator writes the file (stored) and as
numpy.savez_compressed re-saves it (deflated). Each read is timed twice: first
in a process of its own (with its minor page faults and the memory it adds to
the process's peak), then as the best of five in one process. Run by hand
after make:
PYTHONPATH=build/python /usr/bin/python3 bench/reading_bench.py [directory [scenarios]]"""
import json
import os
import resource
import subprocess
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


def first(form, path, shape):
    "form's read of path in a new process: its seconds, page faults and added peak memory in MB"
    out = subprocess.run([sys.executable, __file__, "--first", form, path] + [str(n) for n in shape], check=True,
                         capture_output=True, text=True).stdout
    return json.loads(out)


def peak_kb():
    "this process's peak resident memory (getrusage's is its parent's where that was higher)"
    with open("/proc/self/status") as status:
        return next(int(line.split()[1]) for line in status if line.startswith("VmHWM:"))


def result_only(shape):
    "arrays of every node's size, made and filled: what holding the result costs, whatever reads it"
    scenarios, assets, nodes = shape
    result = [np.empty((assets, scenarios)) for _ in range(nodes)]
    for values in result:
        values.fill(1.0)
    return result


def first_in_this_process(form, path, shape):
    read = {"numpy": lambda: np.load(path)["data"], "nodes": lambda: by_node(path),
            "columns": lambda: by_column(path), "result": lambda: result_only(shape)}[form]
    faults, peak = resource.getrusage(resource.RUSAGE_SELF).ru_minflt, peak_kb()
    start = time.perf_counter()
    read()
    seconds = time.perf_counter() - start
    print(json.dumps({"seconds": seconds, "faults": resource.getrusage(resource.RUSAGE_SELF).ru_minflt - faults,
                      "peak_mb": (peak_kb() - peak) / 1024}))


def by_node(path):
    reader = s.core_ScenarioResult(path)
    return [reader.multiPathAllTPos(k) for k in range(reader.timegridNum())]


def by_column(path):
    reader = s.core_ScenarioResult(path)
    return [reader.assetPath(a) for a in range(reader.assetNum())]


def main():
    if sys.argv[1:2] == ["--first"]:
        return first_in_this_process(sys.argv[2], sys.argv[3], [int(n) for n in sys.argv[4:]])
    directory = sys.argv[1] if len(sys.argv) > 1 else tempfile.mkdtemp()
    scenarios = int(sys.argv[2]) if len(sys.argv) > 2 else 30000
    stored, deflated = os.path.join(directory, "reading.npz"), os.path.join(directory, "reading_deflated.npz")
    stored_file(stored, scenarios)
    with np.load(stored) as npz:
        np.savez_compressed(deflated, **npz)
    print("%-9s %-8s %9s %8s %8s %8s %9s %8s" % ("file", "read", "first s", "ratio", "faults", "peak MB", "warm s",
                                                 "ratio"))
    for name, path in [("stored", stored), ("deflated", deflated)]:
        numpy_seconds, data = best(lambda: np.load(path)["data"])
        node_seconds, nodes = best(lambda: by_node(path))
        column_seconds, columns = best(lambda: by_column(path))
        assert all((values == data[:, :, k].T).all() for k, values in enumerate(nodes))
        assert all((values == data[:, a, :]).all() for a, values in enumerate(columns))
        shape = data.shape
        del data, nodes, columns
        firsts = {form: first(form, path, shape) for form in ("numpy", "nodes", "columns", "result")}
        for form, warm in [("numpy", numpy_seconds), ("nodes", node_seconds), ("columns", column_seconds),
                           ("result", float("nan"))]:
            cold = firsts[form]
            print("%-9s %-8s %9.3f %8.2f %8d %8.0f %9.3f %8.2f" % (
                name, form, cold["seconds"], cold["seconds"] / firsts["numpy"]["seconds"], cold["faults"],
                cold["peak_mb"], warm, warm / numpy_seconds))


if __name__ == "__main__":
    main()
