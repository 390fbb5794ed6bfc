"""The functions of a math expression against references worked out without the C library: log1p and
expm1 in 40-digit decimal arithmetic, the normal distribution's tail from a 300-bit evaluation, and
NaN through ranges, clamps and extremes against numpy, a NaN handed back refused by name; through a payoff, a
condition, a coupon and a calculation, each in a child process."""
import math
from decimal import Decimal, getcontext

import numpy as np

import nonfinite
from isolated import outcomes
from test_expression_budget import SETUP

getcontext().prec = 40


def log1p(x):
    return float((1 + Decimal(x)).ln())


def expm1(x):
    return float(Decimal(x).exp() - 1)


# Phi(-10), Phi(-8), Phi(-37) to 25 digits (300-bit evaluation)
NCDF = {-10: 7.619853024160526065973343e-24, -8: 6.220960574271784123515995e-16,
        -37: 5.725571222524576822683193e-300}
DAILY = 0.0365 / 365    # 1e-4 as a daily rate is computed


def within_ulps(value, reference, n=4):
    return abs(value - reference) <= n * math.ulp(reference)


def test_log1p_expm1_and_ncdf_keep_their_digits():
    cases = [
        ("payoff('log1p(r / 365)', r=0.0365)", log1p(DAILY)),
        ("payoff('log1p(1e-4)')", log1p(1e-4)),
        ("payoff('expm1(x)', x=1e-5)", expm1(1e-5)),
        ("payoff('expm1(-2e-4)')", expm1(-2e-4)),
        ("payoff('ncdf(x)', x=-10.0)", NCDF[-10]),
        ("payoff('ncdf(-8)')", NCDF[-8]),
        ("payoff('ncdf(x)', x=-37.0)", NCDF[-37]),
        ("payoff('log(ncdf(x))', x=-10.0)", math.log(NCDF[-10])),
        # a coupon's amount is discounted: over a coupon of 1's
        ("coupon('ncdf(-notional_)', 10.0) / coupon('1', 10.0)", NCDF[-10]),
        ("coupon('log1p(notional_ / 365)', 0.0365) / coupon('1', 0.0365)", log1p(DAILY)),
        ("calculation('expm1(x1)', 1e-5)", [expm1(1e-5)]),
        ("calculation('ncdf(-x1)', 8.0)", [NCDF[-8]]),
        ("s.core_MathExpressionConditionMC('log1p(1e-4) > 9.99950003333e-5').check_path(0, 1, reader)", True),
    ]
    results = outcomes([code for code, _ in cases], SETUP)
    wrong = []
    for (code, expected), (kind, value) in zip(cases, results):
        got = eval(value, {"inf": math.inf, "nan": math.nan}) if kind == "ok" else None
        if isinstance(expected, list) and isinstance(got, list) and len(got) == 1:
            got, expected = got[0], expected[0]
        if isinstance(got, float) and not isinstance(expected, bool):
            if within_ulps(got, expected):
                continue
        elif got == expected:
            continue
        wrong.append((code, kind, value, expected))
    assert not wrong, wrong


NAN_FROM = "var nv := log(-p); "    # a NaN fixing, p the payoff 3


def test_a_nan_is_in_no_range_and_its_extremes_are_nan():
    nan = float("nan")
    references = [
        ("inrange(0, nv, 10)", float(0 <= nan <= 10)),
        ("inrange(nv, 2, 3)", float(nan <= 2 <= 3)),
        ("inrange(0, 2, nv)", float(0 <= 2 <= nan)),
        ("max(1, nv)", np.max([1, nan])),
        ("max(nv, 1)", np.max([nan, 1])),
        ("max(1, 2, nv, 3)", np.max([1, 2, nan, 3])),
        ("min(1, 2, 3, 4, 5, nv)", np.min([1, 2, 3, 4, 5, nan])),
        ("max(v)", np.max([1.0, nan, 2.0])),
        ("min(v)", np.min([1.0, nan, 2.0])),
        ("clamp(nv, 5, 10)", np.minimum(np.maximum(5, nan), 10)),
        ("clamp(0, nv, 10)", np.minimum(np.maximum(nan, 0), 10)),
        ("sgn(nv)", np.sign(nan)),
        ("sinc(nv)", np.sinc(nan)),
    ]
    cases = ["payoff(%r, p=three, v=[1.0, %s, 2.0])" % (NAN_FROM + text, "float('nan')") for text, _ in references]
    # exprtk's values: 1 (a NaN counted in range), 1 and 1 (max(1, NaN) 1, equal to itself): 0, [0.0], 0 now
    cases += ["s.core_MathExpressionConditionMC(%r, d).check_path(0, 1, reader)" % (NAN_FROM + "inrange(0, nv, 10)"),
              "calculation('inrange(0, log(-x1), 10) + (max(1, log(-x1)) == max(1, log(-x1)))', 1.0)",
              "coupon('var r := log(-notional_); inrange(0, r, 10) + (max(1, r) == max(1, r))', 1.0)",
              "payoff(%r, p=three)" % (NAN_FROM + "trunc(nv)"),
              "payoff('trunc(null)')"]
    setup = SETUP + "\nd = s.MathExpressionLocalDictionary()\nd.add('p', three)\n"
    results = outcomes(cases, setup)
    # a NaN the payoff would hand back it refuses, naming it
    wrong = [(text, result, expected) for (text, expected), result in zip(references, results)
             if nonfinite.settled(result) != (("ok", repr(float(expected))) if math.isfinite(expected)
                                              else nonfinite.refused(expected))]
    condition, calculation, coupon, stopped, refused = results[len(references):]
    assert condition == ("ok", "False"), condition       # a NaN fixing is not in range
    assert calculation == ("ok", "[0.0]"), calculation
    assert coupon[0] == "ok" and not np.any(np.asarray(eval(coupon[1]))), coupon
    outside = "math expression: nan is outside the numbers trunc converts (argument 1)"
    assert stopped == ("RuntimeError", outside), stopped
    assert refused[0] == "RuntimeError" and outside in refused[1], refused
    assert not wrong, wrong
