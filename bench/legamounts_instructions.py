"""Instructions of one MCLegEngine::legAmounts on 10,000 scenarios for each leg of bench/legamounts_bench.cpp's
Case benchmarks (forty quarterly floating-rate coupons, twenty expression coupons, ten six-month maximum
windows, an auto-callable note), counted by callgrind: its inclusive cost per call, binding and valuation.
Counts do not depend on the machine's load; give several build folders (each built with -DSELVARANT_BENCH=ON)
to compare them, the last column the ratio of the last to the first. Run by hand:
/usr/bin/python3 bench/legamounts_instructions.py build [other-build ...] [--filter=REGEX]"""

import sys

from callgrind_calls import compare

LEG_AMOUNTS = r"QuantLib::MCLegEngine::legAmounts\(.*"


def main(args):
    pattern = next((a.split("=", 1)[1] for a in args if a.startswith("--filter=")), "")
    builds = [a for a in args if not a.startswith("--")] or ["build"]
    compare(builds, "legamounts_bench", "Case/", pattern, LEG_AMOUNTS, 0.001)


if __name__ == "__main__":
    main(sys.argv[1:])
