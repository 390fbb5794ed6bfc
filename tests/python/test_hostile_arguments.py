"""Values that used to hang the module, crash it or turn into NaN paths without a word."""
import math
import os

import numpy as np
import pytest
import QuantLib as ql
import selvarant as s

from isolated import STOP_BOUND, interrupted, outcomes


def flat(ref_date, rate=0.02):
    return ql.FlatForward(ref_date, rate, ql.Actual365Fixed())


def const(value):
    return ql.ConstantParameter(value, ql.NoConstraint())


INF, NAN = math.inf, math.nan

REFUSED = [
    (lambda d: s.core_GBMConstModel("K", 100, 0.03, 0.0, INF), "GBMCONST K: vol must be finite"),
    (lambda d: s.core_GBMConstModel("K", NAN, 0.03, 0.0, 0.2), "GBMCONST K: x0 must be finite"),
    (lambda d: s.core_GBMConstModel("K", 100, -INF, 0.0, 0.2), "GBMCONST K: rf must be finite"),
    (lambda d: s.core_GBMConstModel("K", 100, 0.03, NAN, 0.2), "GBMCONST K: div must be finite"),
    (lambda d: s.core_GBMConstModel("K", 100, -1.0, 0.0, 0.2, ql.Compounded),
     "rf and div must be above -1 with compounded rates"),
    (lambda d: s.core_GBMModel("G", INF, flat(d), flat(d),
                               ql.BlackConstantVol(d, ql.NullCalendar(), 0.2, ql.Actual365Fixed())),
     "GBM G: x0 must be finite"),
    (lambda d: s.core_Vasicek1FModel("V", 0.02, 0.1, 0.03, INF), "Vasicek1F V: sigma must be finite"),
    (lambda d: s.core_Vasicek1FModel("V", INF, 0.1, 0.03, 0.01), "Vasicek1F V: r0 must be finite"),
    (lambda d: s.core_CIR1FModel("C", INF, 0.1, 0.03, 0.01), "CIR1F C: r0 must be finite"),
    (lambda d: s.core_CIR1FModel("C", 0.02, 0.1, INF, 0.01), "CIR1F C: longterm must be finite"),
    (lambda d: s.core_HullWhite1FModel("HW", flat(d), const(INF), const(0.01)), "HullWhite1F HW: alpha must be finite"),
    (lambda d: s.core_HullWhite1FModel("HW", flat(d), const(0.1), const(INF)), "HullWhite1F HW: sigma must be finite"),
    (lambda d: s.core_HestonModel("H", 100, flat(d), flat(d), 0.04, 1.0, 0.04, 0.3, 2.0),
     "rho must be between -1 and 1"),
    (lambda d: s.core_HestonModel("H", INF, flat(d), flat(d), 0.04, 1.0, 0.04, 0.3, 0.5), "Heston H: x0 must be finite"),
    (lambda d: s.core_HestonModel("H", 100, flat(d), flat(d), NAN, 1.0, 0.04, 0.3, 0.5), "Heston H: v0 must be finite"),
    (lambda d: s.core_HestonModel("H", 100, flat(d), flat(d), -0.04, 1.0, 0.04, 0.3, 0.5),
     "v0 must not be negative"),
    (lambda d: s.core_HestonModel("H", 100, flat(d), flat(d), 0.04, 0.0, 0.04, 0.3, 0.5),
     "volRevertingSpeed must be positive"),
    (lambda d: s.core_HestonModel("H", 100, flat(d), flat(d), 0.04, 1.0, -0.04, 0.3, 0.5),
     "longTermVol must not be negative"),
    (lambda d: s.core_HestonModel("H", 100, flat(d), flat(d), 0.04, 1.0, 0.04, 0.0, 0.5),
     "volOfVol must be positive"),
    (lambda d: s.SmithWilsonExtrapolation(INF, NAN), "alpha must be finite"),
    (lambda d: s.SmithWilsonExtrapolation(0.1, NAN), "ufr must be finite"),
    (lambda d: s.SmithWilsonExtrapolation(0.1, -1.0), "ufr must be above -1"),
    (lambda d: s.PiecewiseConstantParameter2([1.0, INF]), "times must be finite"),
    # a piece ends after the one before it, and after the start
    *[(lambda d, times=times: s.PiecewiseConstantParameter2(times), "PiecewiseConstantParameter2 times must be " + text)
      for times, text in [([2.0, 1.0], "strictly increasing: times[0] is 2, times[1] 1"),
                          ([0.5, 1.0, 1.0], "strictly increasing: times[1] is 1, times[2] 1"),
                          ([-1.0, 1.0, 2.0], "positive: times[0] is -1"),
                          ([0.0], "positive: times[0] is 0")]],
    (lambda d: s.core_ZeroYieldCurveExt(d, ["1Y", "2Y"], [0.02, 0.03], s.Interpolator1D_Linear,
                                        s.Extrapolator1D_FlatForward, ql.NullCalendar(), ql.Actual365Fixed(),
                                        ql.Following, 99), "unknown compounding convention (99)"),
    (lambda d: s.core_GBMConstModel("K", 100, 0.03, 0.0, 0.2, -1), "unknown compounding convention (-1)"),
    (lambda d: s.core_Rsg(20, 21201, 1, 0, False, "sobol", "jaeckel", "invnormal"),
     "dimensionality 21201 exceeds the number of available primitive polynomials modulo two (21200)"),
]


@pytest.mark.parametrize("make, message", REFUSED)
def test_parameters_without_a_finite_path_are_refused(ref_date, make, message):
    with pytest.raises(RuntimeError) as info:
        make(ref_date)
    assert str(info.value) == message


def test_bounds_stay_accepted(ref_date, tmp_path):
    grid = s.core_TimeDateGrid_Equal(ref_date, 1, 4)
    models = [
        s.core_GBMConstModel("K", 100, 0.03, 0.0, 0.0),
        s.core_GBMConstModel("C", 1e-300, -0.5, -0.5, 0.2, ql.Compounded),
        s.core_HestonModel("H", 100, flat(ref_date), flat(ref_date), 0.0, 1.0, 0.04, 0.3, -1.0),
        s.core_HestonModel("I", 100, flat(ref_date), flat(ref_date), 0.04, 1.0, 0.04, 0.3, 1.0),
    ]
    path = str(tmp_path / "r.npz")
    rsg = s.core_Rsg(20, 6 * (len(grid) - 1), 1, 0, False, "pseudo", "mersennetwister", "invnormal")
    s.core_ScenarioGenerator(models, np.eye(4).tolist(), grid, rsg, True, path, False)
    result = s.core_ScenarioResult(path)
    assert all(np.isfinite(result.multiPath(i)).all() for i in range(20))
    assert s.SmithWilsonExtrapolation(1, 0).type() == s.Extrapolator1D_SmithWilson
    assert s.core_Rsg(20, 21200, 1, 0, False, "sobol", "unit", "uniform").dimension() == 21200


@pytest.mark.parametrize("make", [
    lambda path, grid, rsg, m: s.core_ScenarioGenerator([m], [[1.0]], grid, rsg, True, path, False),
    lambda path, grid, rsg, m: s.core_ScenarioGenerator2([m], [], [[1.0]], grid, rsg, path, False, "", ""),
    lambda path, grid, rsg, m: s.core_ScenarioResult(path),
])
def test_paths_with_a_nul_are_refused(ref_date, tmp_path, make):
    grid = s.core_TimeDateGrid_Equal(ref_date, 1, 4)
    rsg = s.core_Rsg(20, 4, 1, 0, False, "pseudo", "mersennetwister", "invnormal")
    model = s.core_GBMConstModel("K", 100, 0.03, 0.0, 0.2)
    target = str(tmp_path / "notes.txt") + "\0.npz"
    with pytest.raises(ValueError, match="^embedded null byte$"):
        make(target, grid, rsg, model)
    assert os.listdir(tmp_path) == []


# the draws of a huge skip or moment-matched sample stop at Ctrl-C within a second, whether the
# sequences are many and short or few and long
@pytest.mark.parametrize("call", [
    "s.core_Rsg(20, 1, 1, 2**31 - 1, False, 'pseudo', 'mersennetwister', 'invnormal')",
    "s.core_Rsg(2**31 - 1, 1, 1, 0, True, 'pseudo', 'mersennetwister', 'invnormal')",
    "s.core_Rsg(2**31 - 1, 1, 1, 0, True, 'sobol', 'jaeckel', 'invnormal')",
    "s.core_Rsg(12, 2**20, 1, 10**6, False, 'pseudo', 'mersennetwister', 'invnormal')",
    "s.core_Rsg(2**20, 2**20, 1, 0, True, 'pseudo', 'knuth', 'boxmullernormal')",
    "s.core_Rsg(2**20, 2**20, 1, 10**6, True, 'halton', '', 'invnormal')",
    "s.core_Rsg(12, 2**21, 1, 0, False, 'halton', '', 'uniform').nextSequence()",
])
def test_long_generator_construction_is_interruptible(call):
    code, err, stopped = interrupted(f"import selvarant as s\nprint('go', flush=True)\n{call}")
    assert code != 0 and err.rstrip().endswith("KeyboardInterrupt"), err[-2000:]
    # unchecked, each of these runs for seconds to hours
    assert stopped.cpu < STOP_BOUND, stopped


PLUMBING_SETUP = """
ref = ql.Date(15, 1, 2021)
def grid():
    return s.core_TimeDateGrid_Equal(ref, 1, 4)
class Destroyer:
    __swig_destroy__ = 5
def looped():
    g = grid()
    g.__dict__["this"] = g
    return g
def pair():
    a, b = grid(), grid()
    a.__dict__["this"], b.__dict__["this"] = b, a
    return a
"""


def test_runtime_plumbing_refuses_damaged_objects():
    cases = [
        "_selvarant.core_TimeDateGrid_Equal_swiginit(grid(), 5)",
        "_selvarant.core_TimeDateGrid_Equal_swigregister(Destroyer)",
        "_selvarant.core_TimeDateGrid_Equal_swigregister(5)",
        "looped().dates()",
        "pair().dates()",
        "s.core_GBMConstModel('K', 100, 0.03, 0.0, 0.2).analyticPath(looped())",
        "g = grid()\ng.this.append(g.this)",
        "g, h = grid(), grid()\ng.this.append(h.this)\nh.this.append(g.this)\nlen(h.dates())",
        "_selvarant.core_TimeDateGrid_Equal_swiginit(looped(), grid().this)",
        "g = grid()\n_selvarant.core_TimeDateGrid_Equal_swiginit(g, g.this)",
        "g = grid()\ng.this.append(grid().this)\nlen(g.dates())",
        "g = grid()\ng.this = g\nNone",
        "g = grid()\ng.this = grid().this\ng.thisown = False\nlen(g.dates())",
    ]
    assert outcomes(cases, PLUMBING_SETUP) == [
        ("TypeError", "Attempt to append a non SwigPyObject"),
        ("TypeError", "__swig_destroy__ must be a function of the module"),
        ("TypeError", "swigregister expects a class"),
        ("TypeError", "in method 'TimeDateGrid_dates', argument 1 of type 'TimeDateGrid const *'"),
        ("TypeError", "in method 'TimeDateGrid_dates', argument 1 of type 'TimeDateGrid const *'"),
        ("TypeError", "in method 'ProcessValue_analyticPath', argument 2 of type 'TimeGrid const &'"),
        ("TypeError", "Attempt to append an object already in the chain"),
        ("ok", "5"),
        ("TypeError", "the object's 'this' chain does not end"),
        ("TypeError", "Attempt to append an object already in the chain"),
        ("ok", "5"),
        ("TypeError", "'this' must be a wrapped object"),
        ("ok", "5"),
    ]
