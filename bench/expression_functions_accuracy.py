"""Every function of the math-expression table against a high-precision reference (mpmath at 300 bits,
installed by hand: it is no dependency of the package), over doubles across magnitudes, tiny, huge,
near whole numbers and halves, near 1 and -1, near multiples of pi / 2, the denormals, 0, -0, the
infinities and NaN. Prints, per function, the largest error in ulps of the reference where both are
finite, and the arguments where one is finite and the other not, or NaN, or the evaluation stops where
the reference does not (or the reverse). Then the powers of a constant whole exponent, 1 to 60 and -1 to
-60, of a variable, of an expression and of a vector, spelt with ^ and pow and inside a function; and
numbers written in a text (17 significant digits, and denormals), each against its exact decimal value,
with a count of those read to another double than the nearest.

    cmake -S . -B build -DSELVARANT_BENCH=ON && cmake --build build --target expression_functions_accuracy
    python3 bench/expression_functions_accuracy.py build/bench/expression_functions_accuracy
"""
import math
import random
import subprocess
import sys

import mpmath as mp

mp.mp.prec = 300
NAN, INF = float("nan"), float("inf")
STOP = "stopped"
REFUSED = "refused"


def numbers():
    """The unary functions' arguments."""
    rng = random.Random(1)
    xs = [0.0, -0.0, INF, -INF, NAN, 5e-324, -5e-324, 2.2250738585072014e-308, 1.7976931348623157e308,
          -1.7976931348623157e308, 0.49999999999999994, -0.49999999999999994, 4503599627370497.0, 2.0 ** 63,
          -2.0 ** 63, 9.2e18]
    for e in range(-323, 309):
        for m in (1.0, 3.7, 7.31):
            xs += [m * 10.0 ** e, -m * 10.0 ** e]
    for k in range(-60, 61):
        for base in (float(k), k + 0.5):
            xs += [base, math.nextafter(base, INF), math.nextafter(base, -INF), base + 2.0 ** -30]
    for j in range(1, 54):
        for one in (1.0, -1.0):
            xs += [one + 2.0 ** -j, one - 2.0 ** -j]
    for k in range(1, 60):
        q = float(mp.pi * k / 2)
        xs += [q, -q, math.nextafter(q, INF), math.nextafter(q, 0.0)]
    xs += [rng.uniform(-1, 1) for _ in range(400)] + [rng.uniform(-40, 40) for _ in range(400)]
    xs += [rng.choice((1, -1)) * 10.0 ** rng.uniform(-12, 12) for _ in range(400)]
    return [x for x in xs if not math.isinf(x) or True]


def pairs(xs, ys):
    return [(x, y) for x in xs for y in ys]


def mpf(x):
    return mp.mpf(x) if not math.isnan(x) else None


def whole(x):
    """x's whole part where exprtk converts it through a 64-bit integer, else the engine stops"""
    return None if math.isnan(x) or not -2.0 ** 63 <= x < 2.0 ** 63 else mp.mpf(int(x))


def ref1(f):
    """a reference of one argument: NaN in, NaN out; at 0 of a pole, the infinity of 0's sign"""
    def r(x):
        if math.isnan(x):
            return NAN
        if x == 0 and f in POLES:
            return mp.inf if math.copysign(1.0, x) > 0 else -mp.inf
        try:
            return f(mp.mpf(x))
        except (ValueError, ZeroDivisionError):
            return NAN
    return r


def domain(test, f):
    return lambda x: f(x) if test(x) else NAN


def half_away(x):
    return mp.sign(x) * mp.floor(abs(x) + mp.mpf(0.5))


def trunc_ref(x):
    w = whole(x)
    return STOP if w is None else w


def frac_ref(x):
    w = whole(x)
    return STOP if w is None else mp.mpf(x) - w


def sinc(x):
    return mp.mpf(1) if x == 0 else (mp.mpf(0) if mp.isinf(x) else mp.sin(x) / x)


def atanh(x):
    if abs(x) > 1:
        return NAN
    return mp.inf * mp.sign(x) if abs(x) == 1 else mp.atanh(x)


def log_like(f, low=0):
    def r(x):
        if x < low:
            return NAN
        return -mp.inf if x == low else f(x)
    return r


def cot(x):
    return 1 / mp.tan(x)


def csc(x):
    return 1 / mp.sin(x)


POLES = (cot, csc)
UNARY = {
    "abs": ref1(abs), "floor": ref1(mp.floor), "ceil": ref1(mp.ceil), "round": ref1(half_away),
    "trunc": lambda x: trunc_ref(x), "frac": lambda x: frac_ref(x),
    "acos": ref1(domain(lambda x: abs(x) <= 1, mp.acos)), "acosh": ref1(domain(lambda x: x >= 1, mp.acosh)),
    "asin": ref1(domain(lambda x: abs(x) <= 1, mp.asin)), "asinh": ref1(mp.asinh), "atan": ref1(mp.atan),
    "atanh": ref1(atanh), "cos": ref1(mp.cos), "cosh": ref1(mp.cosh), "cot": ref1(cot), "csc": ref1(csc), "sec": ref1(lambda x: 1 / mp.cos(x)), "sin": ref1(mp.sin),
    "sinc": ref1(sinc), "sinh": ref1(mp.sinh), "tan": ref1(mp.tan), "tanh": ref1(mp.tanh), "exp": ref1(mp.exp),
    "expm1": ref1(mp.expm1), "log": ref1(log_like(mp.log)), "log10": ref1(log_like(mp.log10)),
    "log2": ref1(log_like(lambda x: mp.log(x, 2))), "log1p": ref1(log_like(lambda x: mp.log1p(x), -1)),
    "sqrt": ref1(domain(lambda x: x >= 0, mp.sqrt)), "sgn": ref1(mp.sign),
    # mpmath's erfc overflows its own estimate far out, where the values are 0, 1 or 2 in a double
    "erf": ref1(lambda x: mp.sign(x) if abs(x) > 40 else mp.erf(x)),
    "erfc": ref1(lambda x: (1 - mp.sign(x)) if abs(x) > 40 else mp.erfc(x)),
    "ncdf": ref1(lambda x: (1 + mp.sign(x)) / 2 if abs(x) > 60 else mp.ncdf(x)), "not": lambda x: mp.mpf(0 if math.isnan(x) else x == 0),
    "rad2deg": ref1(lambda x: x * 180 / mp.pi), "deg2rad": ref1(lambda x: x * mp.pi / 180),
    "deg2grad": ref1(lambda x: x * 10 / 9), "grad2deg": ref1(lambda x: x * 9 / 10),
}


def ref2(f, special=None):
    """a reference of two arguments; at signed zeros and infinities, the C library's convention
    (special, exact there) where given"""
    def r(x, y):
        if special and (math.isinf(x) or math.isinf(y) or x == 0 or y == 0):
            return mp.mpf(special(x, y))
        if math.isnan(x) or math.isnan(y):
            return NAN
        try:
            return f(mp.mpf(x), mp.mpf(y))
        except (ValueError, ZeroDivisionError):
            return NAN
    return r


def pow_ref(x, y):
    if x < 0 and y != mp.floor(y):
        return NAN
    if x == 0 and y < 0:
        return mp.inf if (y % 2 != 1 or mp.sign(x) >= 0) else -mp.inf
    return mp.power(x, y)


def c_pow(x, y):
    if x == 0 and y < 0:    # pow(-0, -1) is -inf, pow(0, -2) inf
        odd = y == math.floor(y) and y % 2 == 1
        return -INF if odd and math.copysign(1.0, x) < 0 else INF
    try:
        return math.pow(x, y)
    except ValueError:
        return NAN
    except (OverflowError, ZeroDivisionError):     # pow(-0, -1) is -inf, pow(0, -2) inf
        odd = y == math.floor(y) and y % 2 == 1
        return -INF if odd and math.copysign(1.0, x) < 0 else INF


def roundn_ref(x, y):
    p = max(0, min(16, int(mp.floor(y))))
    return half_away(x * mp.mpf(10) ** p) / mp.mpf(10) ** p


def root_ref(x, y):
    if y < 1:
        return NAN
    n = int(y)
    if x < 0:
        return NAN if n % 2 == 0 else -mp.root(-x, n)
    return mp.root(x, n)


def equal_ref(x, y, sign):
    near = x == y or abs(x - y) <= max(1, abs(x), abs(y)) * mp.mpf(1e-10)
    return mp.mpf(near == sign)


BINARY = {
    "atan2": ref2(lambda x, y: mp.atan2(x, y), math.atan2),
    "mod": lambda x, y: NAN if math.isnan(x) or math.isnan(y) or y == 0 or math.isinf(x) else (
        mp.mpf(math.fmod(x, y))),   # fmod is exact: the C library's is the reference
    "logn": ref2(lambda x, y: (mp.log(x) if x > 0 else -mp.inf) / mp.log(y) if x >= 0 and y > 0 and y != 1
                 else NAN),
    "pow": ref2(pow_ref, c_pow), "hypot": ref2(mp.hypot, math.hypot),
    "equal": lambda x, y: mp.mpf(0) if math.isnan(x) or math.isnan(y) else equal_ref(mp.mpf(x), mp.mpf(y), True),
    "not_equal": lambda x, y: mp.mpf(1) if math.isnan(x) or math.isnan(y) else equal_ref(mp.mpf(x), mp.mpf(y), False),
    "roundn": lambda x, y: STOP if math.isnan(y) or abs(y) >= 2147483647 else ref2(roundn_ref)(x, y),
    "root": lambda x, y: STOP if math.isnan(y) or y >= 18446744073709549568.0 else ref2(root_ref)(x, y),
}


def any_nan(*a):
    return any(math.isnan(x) for x in a)


TERNARY = {
    "clamp": lambda lo, x, hi: NAN if any_nan(lo, x, hi) else mp.mpf(lo if x < lo else hi if x > hi else x),
    "iclamp": lambda lo, x, hi: NAN if any_nan(lo, x, hi) else mp.mpf(
        x if x <= lo or x >= hi else (lo if 2 * mp.mpf(x) <= mp.mpf(hi) + mp.mpf(lo) else hi)),
    "inrange": lambda lo, x, hi: mp.mpf(lo <= x <= hi),
}
VARARGS = {
    "min": lambda a: NAN if any_nan(*a) else mp.mpf(min(a)),
    "max": lambda a: NAN if any_nan(*a) else mp.mpf(max(a)),
    # sums and products as + and * compute them, one after the other
    "sum": lambda a: NAN if any_nan(*a) else mp.mpf(sum_in_order(a)),
    "avg": lambda a: NAN if any_nan(*a) else mp.mpf(sum_in_order(a)) / len(a),
    "mul": lambda a: NAN if any_nan(*a) else mp.mpf(math.prod(a)),
    "mand": lambda a: mp.mpf(all(x != 0 for x in a)),
    "mor": lambda a: mp.mpf(any(x != 0 for x in a)),
}


# x ^ n and its kin of a constant whole n, which exprtk computes in nodes of its own, and the
# same powers of a vector: each a text without spaces over a (and b = 1, v = {a})
POWERS = {
    "x ^ n": ("a^%d", 1), "x ^ -n": ("a^-%d", 1), "pow(x, n)": ("pow(a,%d)", 1), "pow(x, -n)": ("pow(a,-%d)", 1),
    "(x * y) ^ n": ("(a*b)^%d", 2), "(x * y) ^ -n": ("(a*b)^-%d", 2),
    "abs(x ^ n)": ("abs(a^%d)", 1), "abs(x ^ -n)": ("abs(a^-%d)", 1),
    "sum(v ^ n)": ("sum(v^%d)", 1), "sum(v ^ -n)": ("sum(v^-%d)", 1),
}


def power_bases(rng):
    """compounding factors near 1, magnitudes across the range, and the specials"""
    return ([1 + rng.uniform(-0.2, 0.2) for _ in range(30)] + [1 + rng.uniform(0, 0.1) / 12 for _ in range(10)]
            + [rng.choice((1, -1)) * 10.0 ** rng.uniform(-12, 12) for _ in range(30)]
            + [1e6, 1e-6, 0.5, -0.5, 10.0, 3.0, 1e300, 1e-300, 0.0, -0.0, INF, -INF, NAN])


def power_ref(form, x, n):
    p = BINARY["pow"](x, float(n))
    return abs(p) if form.startswith("abs") and not mp.isnan(p) else p


def literal_texts(rng):
    """17 significant digits across the exponents, and down to the denormals"""
    texts = ["%d.%016de%d" % (rng.randint(1, 9), rng.randrange(10 ** 16), rng.randint(-30, 30)) for _ in range(3000)]
    texts += ["%d.%016de%d" % (rng.randint(1, 9), rng.randrange(10 ** 16), rng.randint(-323, -300)) for _ in range(300)]
    return texts + ["0.49999999999999994", "4.9e-324", "2.4703282292062328e-324", "1.7976931348623157e308"]


def sum_in_order(a):
    s = 0.0
    for x in a:
        s += x
    return s


def ulps(value, reference):
    """value's distance from the reference in ulps of the reference's double, or a mismatch's text"""
    if value == REFUSED:
        return "refused"
    if reference == STOP or value == STOP:
        return 0.0 if reference == value else "stop"
    if mp.isnan(reference):
        return 0.0 if math.isnan(value) else "NaN"
    if math.isnan(value):
        return "NaN"
    r = float(reference) if not mp.isinf(reference) else (INF if reference > 0 else -INF)
    if math.isinf(r) or math.isinf(value):
        return 0.0 if r == value else "inf"
    exact = abs(mp.mpf(value) - reference)
    return float(exact / mp.mpf(math.ulp(r)))


def run(engine, calls):
    lines = "".join("%s %d %s\n" % (f, len(args), " ".join(float.hex(a) for a in args)) for f, args in calls)
    out = subprocess.run([engine], input=lines, capture_output=True, text=True, check=True).stdout.split()
    return [v if v in (STOP, REFUSED) else float.fromhex(v) if "nan" not in v and "inf" not in v else float(v)
            for v in out]


def main(engine):
    xs = numbers()
    coarse = [x for x in xs[:16]] + [s * 10.0 ** e * m for e in range(-300, 301, 25) for m in (1.0, 2.5)
                                       for s in (1, -1)] + [k + d for k in range(-4, 5) for d in (0.0, 0.5, 1e-9)]
    calls, refs = [], []
    for f, r in UNARY.items():
        for x in xs:
            calls.append((f, (x,)))
            refs.append(lambda r=r, x=x: r(x))
    second = {"atan2": coarse[:60], "mod": coarse, "logn": [2.0, 10.0, math.e, 0.5, 1.0000001, 1e-300, 1e300, 3.0],
              "pow": [0.0, 1.0, -1.0, 2.0, 0.5, -0.5, 3.0, -3.0, 1e-10, 100.0, 1e300, -7.0, 1.5, 1 / 3],
              "hypot": coarse[:80], "equal": coarse[:40], "not_equal": coarse[:40],
              "roundn": [float(n) for n in range(-1, 18)] + [2.5, 20.0, NAN],
              "root": [0.0, 0.5, 1.0, 2.0, 3.0, 4.0, 5.0, 7.0, 9.0, 10.0, 17.0, 2.5, 1e6, -1.0, NAN]}
    for f, r in BINARY.items():
        firsts = coarse if f in ("mod", "atan2", "hypot", "equal", "not_equal") else xs[::3]
        for x, y in pairs(firsts, second[f]):
            calls.append((f, (x, y)))
            refs.append(lambda r=r, x=x, y=y: r(x, y))
    small = [NAN, -INF, -1.0, 0.0, 0.5, 2.0, 10.0, INF, -0.0]
    for f, r in TERNARY.items():
        for lo in small:
            for x in small:
                for hi in small:
                    calls.append((f, (lo, x, hi)))
                    refs.append(lambda r=r, a=(lo, x, hi): r(*a))
    rng = random.Random(2)
    for f, r in VARARGS.items():
        for _ in range(3000):
            a = tuple(rng.choice(small + [rng.uniform(-1e3, 1e3)]) for _ in range(rng.randint(2, 3)))
            calls.append((f, a))
            refs.append(lambda r=r, a=a: r(a))
    labels = [f for f, _ in calls]
    for form, (text, arity) in POWERS.items():
        sign = -1 if "-n" in form else 1
        for n in range(1, 61):
            for x in power_bases(random.Random(n)):
                calls.append((text % n, (x, 1.0)[:arity]))
                refs.append(lambda form=form, x=x, n=sign * n: power_ref(form, x, n))
                labels.append(form + ", n 1..60")
    for text in literal_texts(random.Random(3)):
        calls.append((text, ()))
        refs.append(lambda text=text: mp.mpf(text))
        labels.append("literals, 17 digits" if float(text) >= 2.2250738585072014e-308 else "literals, denormal")
    values = run(engine, calls)
    worst = {}
    for (f, args), label, value, ref in zip(calls, labels, values, refs):
        e = ulps(value, ref())
        w = worst.setdefault(label, [0.0, None, 0, None])
        if isinstance(e, str):
            w[2] += 1
            w[3] = w[3] or (args, value, e)
        elif e > w[0]:
            w[0], w[1] = e, args or (f,)     # a number of the text: the text
    print("| function | arguments | largest error (ulp) | at | special mismatches |")
    print("|---|---|---|---|---|")
    for f, (e, at, bad, example) in worst.items():
        n = labels.count(f)
        print("| %s | %d | %.3g | %s | %s |" % (f, n, e, at and ", ".join(a if isinstance(a, str) else "%.17g" % a
                                                                             for a in at),
                                             bad and "%d, e.g. %r" % (bad, example) or 0))
    read = [(c[0], v) for c, label, v in zip(calls, labels, values) if label.startswith("literals")]
    off = [(t, v) for t, v in read if v != float(t)]
    print("\nliterals read to another double than the nearest: %d of %d%s"
          % (len(off), len(read), off and ", e.g. %s as %r" % off[0] or ""))


if __name__ == "__main__":
    main(sys.argv[1])
