"""Instructions per evaluation of each text of bench/expressions_bench.cpp (its Evaluation benchmarks), counted
by callgrind: the inclusive cost of CompiledExpression::value() over its calls, as the callgrind file records
them at each call site. Counts do not depend on the machine's load; give several build folders (each built
with -DSELVARANT_BENCH=ON) to compare them, the last column the ratio of the last to the first. Run by hand:
/usr/bin/python3 bench/expression_instructions.py build [other-build ...] [--filter=REGEX]"""

import re
import subprocess
import sys
import tempfile

VALUE = "QuantLib::CompiledExpression::value() const"


def benchmarks(bench, pattern):
    names = subprocess.run([bench, "--benchmark_list_tests=true"], capture_output=True, text=True,
                           check=True).stdout.split()
    return [n for n in names if n.startswith("Evaluation/") and re.search(pattern, n)]


def per_evaluation(bench, name):
    """Inclusive instructions of value() over its calls in one benchmark, divided by the calls."""
    with tempfile.NamedTemporaryFile(suffix=".callgrind") as out:
        subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out.name, bench,
                        "--benchmark_filter=^%s$" % re.escape(name), "--benchmark_min_time=0.05"],
                       capture_output=True, check=True)
        lines = open(out.name).read().splitlines()
    names, callee, calls, cost = {}, None, 0, 0
    for i, line in enumerate(lines):
        m = re.match(r"(c?)fn=\((\d+)\)(?: (.*))?", line)    # a name is given once, its number after
        if m:
            if m.group(3):
                names[m.group(2)] = m.group(3)
            callee = names.get(m.group(2)) if m.group(1) else None
        elif line.startswith("calls=") and callee == VALUE:
            calls += int(line.split()[0][len("calls="):])
            cost += int(lines[i + 1].split()[-1])    # the line after a call holds its inclusive cost
    return cost / calls if calls else None


def main(args):
    pattern = next((a.split("=", 1)[1] for a in args if a.startswith("--filter=")), "_checked$")
    builds = [a for a in args if not a.startswith("--")] or ["build"]
    benches = [b + "/bench/expressions_bench" for b in builds]
    available = [benchmarks(bench, pattern) for bench in benches]
    names = [n for i, listed in enumerate(available) for n in listed
             if not any(n in earlier for earlier in available[:i])]
    width = max(len(n) for n in names)
    columns = [max(10, len(b) + 2) for b in builds]
    print("%-*s" % (width, "benchmark") + "".join("%*s" % (w, b) for w, b in zip(columns, builds)) +
          ("%8s" % "ratio" if len(builds) > 1 else ""))
    for name in names:
        counts = [per_evaluation(bench, name) if name in listed else None
                  for bench, listed in zip(benches, available)]
        row = "%-*s" % (width, name) + "".join("%*s" % (w, "-" if c is None else "%.1f" % c)
                                               for w, c in zip(columns, counts))
        if len(builds) > 1 and counts[0] and counts[-1]:
            row += "%8.3f" % (counts[-1] / counts[0])
        print(row, flush=True)


if __name__ == "__main__":
    main(sys.argv[1:])
