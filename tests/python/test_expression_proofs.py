"""Where the engine proves an index inside its vector or counts a loop before it runs, the proof must
hold for the value exprtk computes: texts whose numbers exprtk's parser reads otherwise than the nearest
double (the engine reads the nearest, and so do its proofs), whose sums exprtk regroups, and conversions
exprtk makes unchecked. Each runs in a child
process, where a crash or a hang fails the case."""
from isolated import unexpected_outcomes
from test_expression_budget import SETUP, index

# 10, written in 315 characters: exprtk's parser reads inf
TEN = "1" + "0" * 309 + "e-308"
# a random text over one source x1 that exprtk alone computes as -15.05
SOURCE_IN_INDICES = (
    "var v1[6] := [-0.44]; var v2[4]; var vec3[6]; var s4 := v1[]; if (1.26 > 0) { s4 -= v1[]; "
    "var u5 := 0; repeat s4 -= ((vec3[] > 0 ? v2 [u5 % 4 ] : u5) +  -(v1 [ (u5 + 2) % 6])); u5 += 1; "
    "until (u5 >= 2); } else { vec3[x1 * 5] <=> vec3[4]; s4 := ((4 -  (v1[0 ] * v2[]))  # v[99]\n"
    "- -(v2[])); }; if (v1[x1 * 0] > 0) { if ((-(-(v1[0 /* [x] ; */ ])) + v1 [2]) > 0) { "
    "s4 -= (v1[] - ((s4 - max(v1))  * (8 + 3))); v2[3] += v2 [ 3]; } else { v1[x1 * 4] += v1[x1 * 2]; "
    "v1[x1 * 3] += s4; }; if ((max(v2) - v1 [x1 * 4]) > 0) { v1[x1 * 5] *= 3.92; } else { "
    "s4 += (x1 > 0 ? v2[2] : v1[x1 * 3]); v1[1] += x1; }; } else { if (1) { "
    "var bz[6] := {-2.77, 6, 4.94, 2, 8, 2}; s4 := -(((sum(bz)  - s4) +  x1)); s4 -= v2[1]; }; "
    "if (1) { var bw[6] := {3, 3.56, 2, 0.37, -4.17, 6}; s4 += x1; s4 += 6; }; }; s4")

CASES = [
    # the condition is 0.9999999999999999 < 1, where exprtk's parser reads 1 < 1: the index is 0, not 3e8
    ("payoff('v[(0.9999999999999999 < 1) ? 0 : p * 1e8]', v=[1.0, 2.0, 3.0], p=three)", "ok", "1.0"),
    # the bound is 3, not exprtk's 3.0000000000000004: the loop runs three times, not four (u[3])
    ("payoff('var u[3] := {1, 2, 3}; for (var i := 0; i < 2.99999999999999999999999; i += 1) { u[i] := 7 }; u[0]')",
     "ok", "7.0"),
    # and counting down from there it ends at 1, not at 4.4e-16 (the index -199999.99999999991)
    ("payoff('var u[400001]; for (var i := 2.99999999999999999999999; i > 0; i -= 1) "
     "{ u[(i - 1) * 200000] := 7 }; u[0]')", "ok", "7.0"),
    # the bound is 10, not exprtk's inf: the loop runs ten times
    ("payoff('var s := 0; for (var i := 0; i < %s; i += 1) { s += 1 }; s')" % TEN, "ok", "10.0"),
    # exprtk adds the two numbers first: floor gives i + 1
    ("payoff('var u[200001]; for (var i := 0; i < 3; i += 1) "
     "{ u[floor((i + 0.761925427594386) + 0.2380745724056138) * 100000] := 7 }; 1')", "RuntimeError",
     index(300000, "u", 200001)),
    # a counter written where its tokens do not show it: the loop would run forever, charged as four
    ("payoff('var s := 0; for (var i := 0; i < 4; i += 1) { (i) -= 1; s += 1 }; s')", "RuntimeError",
     "math expression writes the counter 'i' of a counted loop in a form that is not supported"),
    ("payoff('var s := 0; var i := 0; while (i < 4) { -(-i) -= 1; s += 1; i += 1 }; s')", "RuntimeError",
     "math expression writes the counter 'i' of a counted loop in a form that is not supported"),
    # root converts its degree to an integer
    ("payoff('root(8, p * 1e300)', p=three)", "RuntimeError", "3e+300 is outside the numbers root converts"),
    ("payoff('root(8, p / 0 * 0)', p=three)", "RuntimeError", "nan is outside the numbers root converts"),
    ("payoff('root(8, p)', p=three)", "ok", "2.0"),
    # a source read in indices, whose value has no declared range
    ("calculation(%r, 1.0)" % SOURCE_IN_INDICES, "ok", "[-15.05]"),
]


def test_proofs_hold_for_the_values_exprtk_computes():
    assert not unexpected_outcomes(CASES, SETUP, timeout=120)
