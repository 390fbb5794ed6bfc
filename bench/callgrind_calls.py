"""The inclusive instructions of one function per call inside a benchmark of a Google benchmark program,
counted by callgrind as its file records them at each call site, and the table comparing build folders
(the last column the ratio of the last to the first) that the *_instructions.py scripts print. Counts do not
depend on the machine's load."""

import re
import subprocess
import tempfile


def benchmarks(bench, prefix, pattern):
    names = subprocess.run([bench, "--benchmark_list_tests=true"], capture_output=True, text=True,
                           check=True).stdout.split()
    return [n for n in names if n.startswith(prefix) and re.search(pattern, n)]


def per_call(bench, name, function, min_time):
    """Inclusive instructions of the functions whose names match `function` over their calls in one
    benchmark, divided by the calls."""
    with tempfile.NamedTemporaryFile(suffix=".callgrind") as out:
        subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out.name, bench,
                        "--benchmark_filter=^%s$" % re.escape(name), "--benchmark_min_time=%g" % min_time],
                       capture_output=True, check=True)
        lines = open(out.name).read().splitlines()
    names, callee, calls, cost = {}, None, 0, 0
    for i, line in enumerate(lines):
        m = re.match(r"(c?)fn=\((\d+)\)(?: (.*))?", line)    # a name is given once, its number after
        if m:
            if m.group(3):
                names[m.group(2)] = m.group(3)
            callee = names.get(m.group(2)) if m.group(1) else None
        elif line.startswith("calls=") and callee and re.fullmatch(function, callee):
            calls += int(line.split()[0][len("calls="):])
            cost += int(lines[i + 1].split()[-1])    # the line after a call holds its inclusive cost
    return cost / calls if calls else None


def compare(builds, program, prefix, pattern, function, min_time):
    """One row per benchmark of `program` in any of the build folders, one column per folder."""
    benches = ["%s/bench/%s" % (b, program) for b in builds]
    available = [benchmarks(bench, prefix, pattern) for bench in benches]
    names = [n for i, listed in enumerate(available) for n in listed
             if not any(n in earlier for earlier in available[:i])]
    width = max(len(n) for n in names)
    columns = [max(14, len(b) + 2) for b in builds]
    print("%-*s" % (width, "benchmark") + "".join("%*s" % (w, b) for w, b in zip(columns, builds)) +
          ("%8s" % "ratio" if len(builds) > 1 else ""))
    for name in names:
        counts = [per_call(bench, name, function, min_time) if name in listed else None
                  for bench, listed in zip(benches, available)]
        row = "%-*s" % (width, name) + "".join("%*s" % (w, "-" if c is None else "%.1f" % c)
                                               for w, c in zip(columns, counts))
        if len(builds) > 1 and counts[0] and counts[-1]:
            row += "%8.3f" % (counts[-1] / counts[0])
        print(row, flush=True)
