"""Instructions per evaluation of each text of bench/expressions_bench.cpp (its Evaluation benchmarks), counted
by callgrind: the inclusive cost of CompiledExpression::value() over its calls, as the callgrind file records
them at each call site. Counts do not depend on the machine's load; give several build folders (each built
with -DSELVARANT_BENCH=ON) to compare them, the last column the ratio of the last to the first. Run by hand:
/usr/bin/python3 bench/expression_instructions.py build [other-build ...] [--filter=REGEX]"""

import re
import sys

from callgrind_calls import compare

VALUE = re.escape("QuantLib::CompiledExpression::value() const")


def main(args):
    pattern = next((a.split("=", 1)[1] for a in args if a.startswith("--filter=")), "_checked$")
    builds = [a for a in args if not a.startswith("--")] or ["build"]
    compare(builds, "expressions_bench", "Evaluation/", pattern, VALUE, 0.05)


if __name__ == "__main__":
    main(sys.argv[1:])
