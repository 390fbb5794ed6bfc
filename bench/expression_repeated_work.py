"""Every accepted expression form of the README's list, its numbers written as
reductions of dictionary vectors of 20,000 elements (x min(g), y max(h), z
avg(g), v g, w h), evaluated once as a payoff: the forms whose work exprtk
repeats for each element take far longer than the rest (a fill from [x] took
0.34 s before it was charged; a form refused by the budget shows its refusal).
Run by hand after make:
PYTHONPATH=build/python /usr/bin/python3 bench/expression_repeated_work.py [size]"""
import os
import re
import sys
import tempfile
import time

import selvarant as s

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "python"))
from couponpaths import generate  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))


def forms():
    readme = open(os.path.join(HERE, "..", "README.md")).read()
    block = readme[readme.index("<!-- expression forms: generated -->"):readme.index("Refused, with the message")]
    for line in block.splitlines():
        m = re.match(r"\s*- (.*?): ", line)
        if m:
            yield from re.findall(r"`([^`]*)`", m.group(1))


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 20000
    reader = generate(os.path.join(tempfile.mkdtemp(), "r.npz"))
    local = s.MathExpressionLocalDictionary()
    local.add("g", [1.0 + k % 7 for k in range(n)])
    local.add("h", [2.0 + k % 5 for k in range(n)])
    local.add("kk", 3.0)
    names = {"x": "min(g)", "y": "max(h)", "z": "avg(g)", "v": "g", "w": "h", "k": "kk", "n": str(n)}
    rows = []
    for f in forms():
        text = re.sub(r"\b([xyzvwkn])\b", lambda m: names[m.group(1)], f)
        text = text.replace("{ s }", "{ q += 1; break }").replace("s; s", "q; q").replace("s until", "q += 1 until")
        text = ("var q := 0; %s; q" if f.startswith("var") else
                "var a[%d]; var b[%d]; var q := 0; var i := 0; %%s" % (n, n)) % text
        start = time.perf_counter()
        try:
            result = repr(s.core_MathExpressionPayoffMC(text, local).calculate_path(0, 1, reader))
        except RuntimeError as error:
            result = str(error).split(" -> ")[-1].split(" , ")[0]
        rows.append((time.perf_counter() - start, text, result))
    for seconds, text, result in sorted(rows, reverse=True):
        print("%8.4f s  %-70s %s" % (seconds, text[-70:], result[:60]))


if __name__ == "__main__":
    main()
