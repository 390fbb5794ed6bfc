"""Reading a result file of 30,000 scenarios, 4 columns and 133 monthly nodes
(128 MB) by node (multiPathAllTPos at every node, in order) and by column
(assetPath of every column), each from a newly opened reader, against
numpy.load of the whole "data" array: as the generator writes the file
(stored) and as numpy.savez_compressed re-saves it (deflated). The "result"
row makes and fills the arrays a read of every node returns, reading nothing:
what holding the result costs. Each read is timed first in a process of its
own (with its minor page faults and the memory it adds to the process's
peak), FIRSTS times, the builds given and the reads interleaved: the median and
the shortest of those runs are shown (on a busy machine the shortest is the
read's own cost, the median what a user may wait), each with its ratio to
numpy.load's in that build's runs, the median run's faults and peak; then as
the best of RUNS in one process. A build is a directory
holding the selvarant module (build/python); the module first on PYTHONPATH
writes the files and checks the values. Run by hand after make:
PYTHONPATH=build/python /usr/bin/python3 bench/reading_bench.py [directory [scenarios [build ...]]]"""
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
# fresh processes a first read is timed in: enough that the shortest is seldom one a busy machine slowed
FIRSTS = 9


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


def child(build, *args):
    "what this script prints run with args in a new process on build's module"
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([build] + os.environ.get("PYTHONPATH", "").split(os.pathsep)))
    return json.loads(subprocess.run([sys.executable, os.path.abspath(__file__)] + list(args), check=True,
                                     capture_output=True, text=True, env=env).stdout)


def peak_kb():
    "this process's peak resident memory (getrusage's is its parent's where that was higher)"
    with open("/proc/self/status") as status:
        return next(int(line.split()[1]) for line in status if line.startswith("VmHWM:"))


def result_only(shape):
    """arrays of every node's size, made as the build's reader makes them and filled: what holding the result costs,
    whatever reads it (a build whose reader reads nodes in passes makes a pass's arrays in one room)"""
    scenarios, assets, nodes = shape
    if hasattr(s, "_values_room"):
        most = max(8, -(-(1 << 21) // (8 * assets * scenarios)))
        passes = [np.frombuffer(s._values_room(min(most, nodes - k) * assets * scenarios)).reshape(-1, assets, scenarios)
                  for k in range(0, nodes, most)]
        result = [values for room in passes for values in room]
    else:
        result = [np.empty((assets, scenarios)) for _ in range(nodes)]
    for values in result:
        values.fill(1.0)
    return result


def reads(path, shape):
    return {"numpy": lambda: np.load(path)["data"], "nodes": lambda: by_node(path),
            "columns": lambda: by_column(path), "result": lambda: result_only(shape)}


def first_in_this_process(form, path, shape):
    read = reads(path, shape)[form]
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


def median(values):
    return sorted(values)[len(values) // 2]


def main():
    if sys.argv[1:2] in (["--first"], ["--warm"]):
        form, path, shape = sys.argv[2], sys.argv[3], [int(n) for n in sys.argv[4:]]
        if sys.argv[1] == "--first":
            return first_in_this_process(form, path, shape)
        return print(json.dumps(best(reads(path, shape)[form])[0]))
    directory = sys.argv[1] if len(sys.argv) > 1 else tempfile.mkdtemp()
    scenarios = int(sys.argv[2]) if len(sys.argv) > 2 else 30000
    builds = [os.path.dirname(os.path.abspath(s.__file__))] + [os.path.abspath(b) for b in sys.argv[3:]]
    stored, deflated = os.path.join(directory, "reading.npz"), os.path.join(directory, "reading_deflated.npz")
    stored_file(stored, scenarios)
    with np.load(stored) as npz:
        np.savez_compressed(deflated, **npz)
    forms = ("numpy", "nodes", "columns", "result")
    print("%-9s %-28s %-8s %9s %6s %9s %6s %7s %8s %8s %6s" % (
        "file", "build", "read", "median s", "ratio", "short s", "ratio", "faults", "peak MB", "warm s", "ratio"))
    for name, path in [("stored", stored), ("deflated", deflated)]:
        data = np.load(path)["data"]
        assert all((values == data[:, :, k].T).all() for k, values in enumerate(by_node(path)))
        assert all((values == data[:, a, :]).all() for a, values in enumerate(by_column(path)))
        shape = [str(n) for n in data.shape]
        del data
        firsts = {(build, form): [] for build in builds for form in forms}
        for _ in range(FIRSTS):
            for build in builds:
                for form in forms:
                    firsts[build, form].append(child(build, "--first", form, path, *shape))
        for build in builds:
            warm = {form: child(build, "--warm", form, path, *shape) for form in forms[:3]}
            cold = {form: {key: median([run[key] for run in firsts[build, form]]) for key in firsts[build, form][0]}
                    for form in forms}
            short = {form: min(run["seconds"] for run in firsts[build, form]) for form in forms}
            for form in forms:
                print("%-9s %-28s %-8s %9.3f %6.2f %9.3f %6.2f %7d %8.0f %8.3f %6.2f" % (
                    name, build[-28:], form, cold[form]["seconds"], cold[form]["seconds"] / cold["numpy"]["seconds"],
                    short[form], short[form] / short["numpy"], cold[form]["faults"], cold[form]["peak_mb"],
                    warm.get(form, float("nan")), warm.get(form, float("nan")) / warm["numpy"]))


if __name__ == "__main__":
    main()
