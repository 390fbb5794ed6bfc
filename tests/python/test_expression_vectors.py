"""Vector forms exprtk alone computes otherwise than they read, through a payoff, against numpy: a
vector defined from a shorter one (exprtk leaves the rest unwritten, so that an earlier evaluation's
freed memory shows through), a compound assignment from a vector expression, and a statement after
a vector's definition. Each runs in a child process."""
import numpy as np

from isolated import outcomes, unexpected_outcomes
from test_expression_budget import SETUP

V = [1.0, 2.0, 3.0]
# leaves 12345.5 in the memory a later definition of 40 or 60 elements is given
SPOIL = "payoff('var f[60] := [12345.5]; var g[40] := [12345.5]; sum(f) + sum(g)')"


def padded(values, size):
    return np.concatenate([np.asarray(values, dtype=float), np.zeros(size - len(values))])


def test_vector_forms_give_their_meaning():
    v, p = np.array(V), 3.0
    q = padded([p], 40)
    r = padded(q, 40)
    u = padded(r, 60)
    a = np.array([1.0, 2.0, 3.0])
    cases = [
        (SPOIL, 100 * 12345.5),
        ("payoff('var q[40] := v; sum(q) + 1e3 * q[39]', v=%r)" % V, padded(v, 40).sum()),
        (SPOIL, 100 * 12345.5),
        ("payoff('var q[40] := {p}; var r[40] := q; var u[60] := r; sum(u) + 1e3 * u[59]', p=three)",
         u.sum() + 1e3 * u[59]),
        ("payoff('var t := 0; for (var i := 0; i < 3; i += 1) { var q[5] := v; q[4] += 7; t += sum(q) }; t', "
         "v=%r)" % V, 3 * (padded(v, 5) + [0, 0, 0, 0, 7]).sum()),
        ("payoff('var a[3] := {1, 2, 3}; a += v * 2; a[0] + 1e3 * a[1] + 1e6 * a[2]', v=%r)" % V,
         (a + v * 2) @ [1, 1e3, 1e6]),
        ("payoff('var a[3] := {1, 2, 3}; a *= -v; a[0] + 1e3 * a[1] + 1e6 * a[2]', v=%r)" % V,
         (a * -v) @ [1, 1e3, 1e6]),
        ("payoff('var a[3] := {1, 2, 3}; a -= a + p; a[0] + 1e3 * a[1] + 1e6 * a[2]', p=three)",
         (a - (a + p)) @ [1, 1e3, 1e6]),
        ("payoff('var a[2] := {4, 5}; -p', p=three)", -p),
        ("payoff('var a[2] := {4, 5}; p', p=three)", p),
    ]
    results = outcomes([code for code, _ in cases], SETUP)
    wrong = [(code[:90], result, expected) for (code, expected), result in zip(cases, results)
             if result[0] != "ok" or float(result[1]) != expected]
    assert not wrong, wrong


def test_a_vector_assignment_as_an_element_wise_operand_is_refused():
    operand = ("math expression uses a vector's assignment or swap as an operand of an element-by-element "
               "operation")
    cases = [("payoff('var b[3]; sum((b := v) + c)', v=%r, c=[10.0, 20.0, 30.0])" % V, "RuntimeError", operand),
             ("payoff('var b[3]; sum(-(b := v))', v=%r)" % V, "RuntimeError", operand),
             ("payoff('sum(v %% 2)', v=%r)" % V, "RuntimeError",
              "math expression remainder '%' of a vector expression is not supported")]
    assert not unexpected_outcomes(cases, SETUP)
