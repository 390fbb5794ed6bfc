"""Payoffs, conditions, expressions, calculations and models given values that used to hang the
module or come back as NaN without a word; each runs in a child process."""
from isolated import outcomes

SETUP = """
import os, tempfile
ref = ql.Date(15, 1, 2021)
ql.Settings.instance().evaluationDate = ref
grid = s.core_TimeDateGrid_Equal(ref, 1, 4)
curve = ql.FlatForward(ref, 0.03, ql.Actual365Fixed(), ql.Continuous)
hw = s.core_HullWhite1FModel("HW", curve, ql.ConstantParameter(0.1, ql.NoConstraint()),
                             ql.ConstantParameter(0.01, ql.NoConstraint()))
eq = s.core_GBMConstModel("EQ", 100.0, 0.03, 0.0, 0.2)
path = os.path.join(tempfile.mkdtemp(), "r.npz")
rsg = s.core_Rsg(12, (len(grid) - 1) * 2, 11, 0, False, "pseudo", "mersennetwister", "invnormal")
s.core_ScenarioGenerator2([hw, eq], [], [[1.0, 0.2], [0.2, 1.0]], grid, rsg, path, False, "", "").generate()
reader = s.core_ScenarioResult(path)
po = s.core_IndexPayoffMC("EQ")
cond = s.core_RelationalConditionMC(po, ">", 100.0)
def const(v):
    return ql.ConstantParameter(v, ql.NoConstraint())
def expression(text):
    return s.core_MathExpressionPayoffMC(text).calculate_path(0, 1, reader)
def calibrated(weights, criteria):
    # the message and the model parameters after a calibration that fails
    handle = ql.YieldTermStructureHandle(curve)
    helpers = [ql.SwaptionHelper(ql.Period(k, ql.Years), ql.Period(5, ql.Years), ql.QuoteHandle(ql.SimpleQuote(0.1)),
                                 ql.Euribor6M(handle), ql.Period(1, ql.Years), ql.Thirty360(ql.Thirty360.BondBasis),
                                 ql.Actual360(), handle) for k in (1, 2, 3)]
    try:
        s.core_ModelCalibrator().calibrate_model(hw, helpers, ql.LevenbergMarquardt(), criteria, ql.NoConstraint(),
                                                 weights)
    except RuntimeError as error:
        return str(error), hw.para_alpha(), hw.para_sigma()
"""

INF, NAN = "float('inf')", "float('nan')"
VECTOR = "math expression vectors exceed 1000000 elements , variables : []"

CASES = [
    # a vector the parser would allocate whole (8 GB) before anything could stop it
    ("expression('var v[1e9] := {0}; v[0]')", "RuntimeError", "var v[1e9] := {0}; v[0] -> " + VECTOR),
    ("expression('VAR v[2^31 - 2]; 1')", "RuntimeError", "VAR v[2^31 - 2]; 1 -> " + VECTOR),
    ("expression('var v[1e6]; v[0] + 1')", "ok", "1.0"),
    # a return statement leaves the expression's value NaN
    ("expression('return [eq]')", "RuntimeError",
     "return [eq] -> math expression return statements are not supported , variables : [eq]"),
    # a time that is not a number positions nowhere
    ("po.calculate_path(0, %s, reader)" % NAN, "RuntimeError", "t must be finite"),
    ("po.calculate_path(0, -%s, reader, ql.TARGET())" % INF, "RuntimeError", "t must be finite"),
    ("cond.check_path(0, %s, reader)" % NAN, "RuntimeError", "t must be finite"),
    ("po.calculate_path(0, 0.0, reader) == po.calculate_path(0, 0, reader)", "ok", "True"),
    # a history value that would be every window's answer
    ("s.core_MaximumBetweenDatesPayoffMC(po, ref, ref + 300, %s)" % NAN, "RuntimeError",
     "hist_minimum must be finite"),
    ("s.core_AverageBetweenDatesPayoffMC(po, ref, ref + 300, %s)" % INF, "RuntimeError",
     "hist_minimum must be finite"),
    ("s.core_MinimumBetweenDatesPayoffMC(po, ref - 10, ref + 300, 5.0).calculate_path(0, 1, reader) <= 5.0",
     "ok", "True"),
    # given where none of the window's days is history, it would stand for nothing
    ("s.core_MinimumBetweenDatesPayoffMC(po, ref, ref + 300, 5.0).calculate_path(0, 1, reader)", "RuntimeError",
     "EQ.minimum(start, end) is given the history value 5, but none of its days, from 2021-01-15, is history on the "
     "evaluation date 2021-01-15"),
    # a spot rate over no time is 0/0 at every node
    ("s.core_SpotRateCalc('sp', hw, 0.0, ql.Continuous)", "RuntimeError", "maturity_t must be positive: 0"),
    ("s.core_SpotRateCalc('sp', hw, ql.Period(0, ql.Months), ql.Continuous)", "RuntimeError",
     "maturity_t must be positive: 0"),
    # a number that is no compounding cannot be held as one
    ("s.core_SpotRateCalc('sp', hw, 1.0, 99)", "RuntimeError", "unknown compounding convention (99)"),
    ("s.core_ForwardRateCalc('fw', hw, ql.Period(1, ql.Years), ql.Period(2, ql.Years), -1)", "RuntimeError",
     "unknown compounding convention (-1)"),
    ("s.core_YieldCurveValueCalc('yc', curve, 'spot', 5)", "RuntimeError", "unknown compounding convention (5)"),
    ("s.core_SpotRateCalc('sp', hw, 1.0, ql.CompoundedThenSimple).outputType()", "ok", "'spotrate'"),
    # a failed calibration used to leave the model at the optimizer's last (NaN) trial
    ("calibrated([%s] * 3, ql.EndCriteria(50, 10, 1e-6, 1e-6, 1e-6))" % NAN, "ok",
     "(\"HW's weights must be finite\", (0.1,), (0.01,))"),
    # an unconstrained start used to stop where the optimiser tried a negative alpha
    ("calibrated([], ql.EndCriteria(100000, 1000, 0, 0, 0)) is None and min(hw.para_alpha() + hw.para_sigma()) > 0",
     "ok", "True"),
    # short-rate models whose parameters or curve cannot give a path
    ("s.core_BK1FModel('BK', curve, const(%s), const(0.1))" % INF, "RuntimeError", "BK1F BK: alpha must be finite"),
    ("s.core_BK1FModel('BK', curve, const(0.1), const(%s))" % INF, "RuntimeError", "BK1F BK: sigma must be finite"),
    ("s.core_BK1FModel('BK', curve, const(%s), const(0.1))" % NAN, "RuntimeError", "BK1F BK: alpha must be finite"),
    ("s.core_HullWhite1FModel('HW', curve, const(%s), const(0.01))" % NAN, "RuntimeError",
     "HullWhite1F HW: alpha must be finite"),
    # a tree of no spacing fits no curve: refused naming sigma, not the curve
    ("s.core_BK1FModel('BK', curve, const(0.1), const(0.0))", "RuntimeError",
     "BK1F BK: sigma must be positive: the tree fitted to the curve spaces its nodes by sigma, here 0"),
    # a Heston variance at 0 with none to revert to stays 0 (the price grows as its forward) instead of failing
    # with "illegal value"; one that reaches 0 on the way does so from there
    *[("import numpy as np\n"
       "h = s.core_HestonModel('H', 100.0, curve, ql.FlatForward(ref, 0.01, ql.Actual365Fixed(), ql.Continuous), "
       "%s, 0.5, 0.0, 1.0, -0.5)\n"
       "s.core_ScenarioGenerator2([h], [], [[1.0]], grid, s.core_Rsg(12, (len(grid) - 1) * 2, 11, 0, False, 'pseudo', "
       "'mersennetwister', 'invnormal'), path + '.h', False, '', '').generate()\n"
       "d = np.load(path + '.h')['data'][:, 0, :]\n"
       "%s" % (v0, check), "ok", "True") for v0, check in [
          ("0.0", "bool(np.allclose(d, 100.0 * np.array([curve.discount(t) ** -1 * np.exp(-0.01 * t) for t in "
                  "grid.times()]), rtol=1e-12, atol=0))"),
          ("1e-4", "bool(np.isfinite(d).all() and (d > 0).all() and (d[:, -1] != d[0, -1]).any())")]],
]


def test_hostile_item_arguments_are_refused():
    cases = [case for case, _, _ in CASES]
    assert outcomes(cases, SETUP) == [(kind, message) for _, kind, message in CASES]
