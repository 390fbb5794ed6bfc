"""A run reads one state of what it is given: a curve's quote moved after its model or generator was built, and a
model object shared by two generators, are read as they stand when the run starts. Each case runs in a child process
(a hang fails the case) and is checked against QuantLib's discount factor, a closed form, or the same run on objects
built afresh, read back with numpy."""
import pytest

from isolated import outcomes

# A five-year monthly grid from 2024-01-15 (61 nodes) and a three-year one of the same node count; `quoted(rate)` a
# flat continuous curve over a SimpleQuote, `run(models, calcs, grid, path, n)` a generator's file as
# [scenario, column, node], `paths(...)` the same run's file from models built afresh by their factories.
SETUP = r"""
import os, tempfile
REF = ql.Date(15, ql.January, 2024)
ql.Settings.instance().evaluationDate = REF
grid = s.core_TimeDateGrid_Equal(REF, 5, 12)
short = s.core_TimeDateGrid_Equal(REF, 3, 20)
assert len(short) == len(grid)
T = grid.times()[-1]
DIR = tempfile.mkdtemp()

def quoted(rate):
    quote = ql.SimpleQuote(rate)
    return quote, ql.FlatForward(REF, ql.QuoteHandle(quote), ql.Actual365Fixed(), ql.Continuous)

def generator(models, calcs=(), on=grid, name="run", n=400, seed=7):
    factors = sum(2 if type(m).__name__ in ("core_GTwoExtModel", "core_HestonModel") else 1 for m in models)
    rsg = s.core_Rsg(n, (len(on) - 1) * factors, seed, 0, False, "pseudo", "mersennetwister", "invnormal")
    path = os.path.join(DIR, name + ".npz")
    return s.core_ScenarioGenerator2(models, list(calcs), np.eye(len(models)).tolist(), on, rsg, path, False, "",
                                     "{}"), path

def read(path, n, columns, nodes=61):
    with np.load(path) as npz:
        return npz["data"].reshape(n, columns, nodes)

def run(models, calcs=(), on=grid, name="run", n=400):
    g, path = generator(models, calcs, on, name, n)
    g.generate()
    return read(path, n, len(models) + len(calcs), len(on))

a, v = ql.ConstantParameter(0.1, ql.NoConstraint()), ql.ConstantParameter(0.01, ql.NoConstraint())
vol = ql.BlackConstantVol(REF, ql.TARGET(), 0.2, ql.Actual365Fixed())
FACTORIES = {
    "HW": lambda c: s.core_HullWhite1FModel("M", c, a, v),
    "BK": lambda c: s.core_BK1FModel("M", c, ql.ConstantParameter(0.1, ql.NoConstraint()),
                                     ql.ConstantParameter(0.2, ql.NoConstraint())),
    "G2": lambda c: s.core_GTwoExtModel("M", c, 0.1, 0.01, 0.3, 0.008, -0.5),
    "GBM": lambda c: s.core_GBMModel("M", 100.0, c, ql.FlatForward(REF, 0.0, ql.Actual365Fixed()), vol),
    "Heston": lambda c: s.core_HestonModel("M", 100.0, c, ql.FlatForward(REF, 0.0, ql.Actual365Fixed()), 0.04, 1.0,
                                           0.04, 0.3, -0.5),
    "Vasicek": lambda c: s.core_Vasicek1FModel("M", 0.03, 0.1, 0.04, 0.01),
    "CIR": lambda c: s.core_CIR1FModel("M", 0.03, 0.2, 0.05, 0.1),
    "GBMConst": lambda c: s.core_GBMConstModel("M", 100.0, 0.03, 0.0, 0.2),
}
"""

CURVE_MODELS = ["HW", "BK", "G2", "GBM", "Heston"]


def run_cases(cases, timeout=600):
    return outcomes(cases, SETUP, timeout=timeout)


@pytest.mark.parametrize("when", ["after the model is built", "after the generator is built"])
def test_hull_white_on_a_moved_quote_reprices_the_moved_curve(when):
    """HW (0.1, 1%) on a 3% quote moved to 5%: r(0) is the new curve's, the mean rate at 5 years the file's analytic
    path, E[DF(5y)] QuantLib's P(0, 5y) on the moved curve (0.7788; 0.8607 on the old one)."""
    move_then_build = when == "after the model is built"
    code = ("quote, curve = quoted(0.03)\n"
            "hw = s.core_HullWhite1FModel('HW', curve, a, v)\n"
            + ("quote.setValue(0.05)\n" if move_then_build else "")
            + "g, path = generator([hw], [s.core_DiscountFactorCalc('DF', hw)], n=4000)\n"
            + ("" if move_then_build else "quote.setValue(0.05)\n")
            + "g.generate()\n"
            "x = read(path, 4000, 2)\n"
            "analytic = s.core_ScenarioResult(path).analytic_multiPath()[0]\n"
            "r, df = x[:, 0, -1], x[:, 1, -1]\n"
            "checks = [bool(np.allclose(x[:, 0, 0], 0.05, rtol=1e-9, atol=0)),\n"
            " bool(abs(r.mean() - analytic[-1]) < 4 * r.std() / 4000 ** 0.5),\n"
            " bool(abs(analytic[-1] - 0.05) < 0.002),\n"
            " bool(abs(df.mean() - curve.discount(T)) < 4 * df.std() / 4000 ** 0.5 + 2e-4)]\n"
            "checks")
    assert run_cases([code]) == [("ok", "[True, True, True, True]")]


@pytest.mark.parametrize("when", ["after the model is built", "after the generator is built"])
def test_gbm_on_a_moved_risk_free_quote_grows_at_the_moved_rate(when):
    """A GBM at 20% on a 3% risk-free quote moved to 5%: E[S_T] = 100 exp(0.05 T) (128.40 at 5 years, 116.18 on the
    old curve), Var ln S_T = 0.04 T."""
    move_then_build = when == "after the model is built"
    code = ("quote, curve = quoted(0.03)\n"
            "eq = FACTORIES['GBM'](curve)\n"
            + ("quote.setValue(0.05)\n" if move_then_build else "")
            + "g, path = generator([eq], n=4000)\n"
            + ("" if move_then_build else "quote.setValue(0.05)\n")
            + "g.generate()\n"
            "end = read(path, 4000, 1)[:, 0, -1]\n"
            "checks = [bool(abs(end.mean() - 100 * np.exp(0.05 * T)) < 4 * end.std() / 4000 ** 0.5),\n"
            "          bool(abs(np.log(end).var() - 0.04 * T) < 0.02)]\n"
            "checks")
    assert run_cases([code]) == [("ok", "[True, True]")]


@pytest.mark.parametrize("kind", CURVE_MODELS)
def test_every_curve_model_runs_on_its_quote_as_it_stands_at_the_run(kind):
    """Moved after the model and after the generator, then moved again between two runs of one generator: each
    run's file is that of a model built afresh on the curve as it stands then."""
    code = ("quote, curve = quoted(0.02)\n"
            f"m = FACTORIES[{kind!r}](curve)\n"
            "quote.setValue(0.04)\n"
            "g, path = generator([m])\n"
            "quote.setValue(0.05)\n"
            "g.generate()\n"
            "first = read(path, 400, 1)\n"
            "quote.setValue(0.03)\n"
            "g.generate()\n"
            "second = read(path, 400, 1)\n"
            "fresh = []\n"
            "for rate, name in ((0.05, 'f5'), (0.03, 'f3')):\n"
            f"    fresh.append(run([FACTORIES[{kind!r}](quoted(rate)[1])], name=name))\n"
            "[bool(np.array_equal(first, fresh[0])), bool(np.array_equal(second, fresh[1]))]")
    assert run_cases([code]) == [("ok", "[True, True]")]


def test_two_generators_sharing_models_write_each_column_under_its_own_name():
    """A (100, 20%) and B (50, 40%) in g1 = [A, B], then in g2 = [B, A]: g1's file holds A in column "A" from 100
    and B in "B" from 50, with E[S_T] = S0 exp(0.03 T) and Var ln S_T = sigma^2 T."""
    code = ("A = s.core_GBMConstModel('A', 100.0, 0.03, 0.0, 0.2)\n"
            "B = s.core_GBMConstModel('B', 50.0, 0.03, 0.0, 0.4)\n"
            "g1, path = generator([A, B], name='g1', n=4000)\n"
            "g2, _ = generator([B, A], name='g2', n=4000)\n"
            "g1.generate()\n"
            "x = read(path, 4000, 2)\n"
            "reader = s.core_ScenarioResult(path)\n"
            "checks = [[s.core_IndexPayoffMC(name).calculate_path(0, 0, reader) for name in 'AB']]\n"
            "for k, (s0, sigma) in enumerate(((100.0, 0.2), (50.0, 0.4))):\n"
            "    end = x[:, k, -1]\n"
            "    checks += [bool(np.all(x[:, k, 0] == s0)),\n"
            "               bool(abs(end.mean() - s0 * np.exp(0.03 * T)) < 4 * end.std() / 4000 ** 0.5),\n"
            "               bool(abs(np.log(end / s0).var() - sigma ** 2 * T) < 0.05 * sigma ** 2 * T)]\n"
            "checks")
    assert run_cases([code]) == [("ok", "[[100.0, 50.0], True, True, True, True, True, True]")]


def test_a_leg_discounted_on_a_generator_sharing_its_models_with_another():
    """[HW, EQ] with DF(HW), then [EQ, HW]: g1's "HW" column is the short rate from 3%, and 100 paid at node 24 is
    valued at 100 E[DF(24)], within a few standard errors of QuantLib's 100 P(0, t24) (91.79)."""
    code = ("curve = ql.FlatForward(REF, 0.03, ql.Actual365Fixed(), ql.Continuous)\n"
            "hw = s.core_HullWhite1FModel('HW', curve, a, v)\n"
            "eq = s.core_GBMConstModel('EQ', 100.0, 0.03, 0.0, 0.2)\n"
            "g1, path = generator([hw, eq], [s.core_DiscountFactorCalc('DF', hw)], name='g1', n=2000)\n"
            "g2, _ = generator([eq, hw], name='g2', n=2000)\n"
            "g1.generate()\n"
            "x = read(path, 2000, 3)\n"
            "d = grid.dates()[24]\n"
            "cal = ql.NullCalendar()\n"
            "leg = s.core_VanillaLegInfo([s.core_SimpleCouponMC(d, d, s.core_ConstantPayoffMC(100.0), cal)], "
            "ql.EURCurrency())\n"
            "values = np.array(s.core_MCLegEngine().legAmounts(s.core_ScenarioResult(path), leg, 'HW', 'DF', d))\n"
            "df = x[:, 2, 24]\n"
            "checks = [bool(np.allclose(x[:, 0, 0], 0.03, rtol=1e-9, atol=0)), bool(np.allclose(values, 100 * df, rtol=1e-12)),\n"
            "          bool(abs(values.mean() - 100 * curve.discount(grid.times()[24])) < 4 * values.std() / 2000 ** 0.5 "
            "+ 0.02)]\n"
            "checks")
    assert run_cases([code]) == [("ok", "[True, True, True]")]


@pytest.mark.parametrize("kind", CURVE_MODELS + ["Vasicek", "CIR", "GBMConst"])
def test_a_model_in_a_second_generator_on_another_grid_runs_on_the_first_generators_grid(kind):
    """The model in g1 (5 years monthly, 61 nodes), then in g2 after another model (61 nodes over 3 years): g1's file
    is that of the model alone, built afresh; g2's too."""
    code = ("curve = ql.FlatForward(REF, 0.03, ql.Actual365Fixed(), ql.Continuous)\n"
            f"m = FACTORIES[{kind!r}](curve)\n"
            "g1, p1 = generator([m], name='g1')\n"
            "g2, p2 = generator([s.core_GBMConstModel('OTHER', 1.0, 0.0, 0.0, 0.1), m], on=short, name='g2')\n"
            "g1.generate()\n"
            "first = read(p1, 400, 1)\n"
            "g2.generate()\n"
            "second = read(p2, 400, 2)[:, 1:]\n"
            f"alone = run([FACTORIES[{kind!r}](curve)], name='alone')\n"
            f"other = run([s.core_GBMConstModel('OTHER', 1.0, 0.0, 0.0, 0.1), FACTORIES[{kind!r}](curve)], on=short, "
            "name='other')[:, 1:]\n"
            "[bool(np.array_equal(first, alone)), bool(np.array_equal(second, other))]")
    assert run_cases([code]) == [("ok", "[True, True]")]


def test_gbm_shared_with_a_shorter_grid_keeps_its_own_steps():
    """A GBM (100, 5%, 20%) in g1 on 5 years, then in g2 on 3 years of as many nodes: g1's mean at 5 years is
    100 exp(0.05 T) (128.40; with g2's steps 116.15) and Var ln S_T is 0.04 T (0.2, not 0.116)."""
    code = ("m = s.core_GBMConstModel('EQ', 100.0, 0.05, 0.0, 0.2)\n"
            "g1, p1 = generator([m], name='g1', n=4000)\n"
            "g2, _ = generator([m], on=short, name='g2', n=4000)\n"
            "g1.generate()\n"
            "end = read(p1, 4000, 1)[:, 0, -1]\n"
            "checks = [bool(abs(end.mean() - 100 * np.exp(0.05 * T)) < 4 * end.std() / 4000 ** 0.5),\n"
            "          bool(abs(np.log(end / 100).var() - 0.04 * T) < 0.02)]\n"
            "checks")
    assert run_cases([code]) == [("ok", "[True, True]")]


# What reads the evaluation date or QuantLib's index history (a table): built on the file's first date, read after
# the evaluation date moved to node 13 (2025-02-15), with EQ's history holding 77 on node 6's date and 95 on node
# 12's. Each value is that of the same object built after the move, and an independent reference: numpy on the file
# (a dated list's mean of the two fixings and node 24's value, a payment's discount between nodes 13 and 24), the
# history itself (a condition that held on it, a window wholly past, its given sum over its days), the swap rate's
# closed form on the flat curve.
MOVED = r"""
quote, curve = quoted(0.03)
hw = s.core_HullWhite1FModel('HW', curve, a, v)
eq = s.core_GBMConstModel('EQ', 100.0, 0.03, 0.0, 0.2)
g, path = generator([hw, eq], [s.core_DiscountFactorCalc('DF', hw)], name='moved', n=50)
g.generate()
x = read(path, 50, 3)
reader = s.core_ScenarioResult(path)
D = grid.dates()
EQ = s.core_IndexPayoffMC('EQ')
ql.IndexManager.instance().setHistory('EQ', ql.RealTimeSeries([D[6], D[12]], [77.0, 95.0]))
def par_from(start):
    # the par rate at the first node of a five-year annual 30/360 leg laid out from start, each payment discounted
    # on the flat 3% curve at its Actual/Actual distance from start
    index = ql.EuriborSwapIsdaFixA(ql.Period(5, ql.Years))
    paid = [start] + [index.fixingCalendar().advance(start, ql.Period(k, ql.Years), index.fixedLegConvention())
                      for k in range(1, 6)]
    P = [np.exp(-0.03 * ql.ActualActual(ql.ActualActual.ISDA).yearFraction(start, d)) for d in paid]
    annuity = sum(index.dayCounter().yearFraction(a, b) * p for a, b, p in zip(paid, paid[1:], P[1:]))
    return (1 - P[-1]) / annuity
def moved(build, read):
    ql.Settings.instance().evaluationDate = REF
    early = build()
    ql.Settings.instance().evaluationDate = D[13]
    try:
        return read(early), read(build())
    finally:
        ql.Settings.instance().evaluationDate = REF
"""

MOVED_CASES = {
    "leg engine": ("s.core_MCLegEngine()",
                   "lambda e: np.array(e.legAmounts(reader, s.core_VanillaLegInfo([s.core_SimpleCouponMC(D[24], D[24], "
                   "s.core_ConstantPayoffMC(100.0), ql.NullCalendar())], ql.EURCurrency()), 'HW', 'DF', D[-1]))",
                   "np.allclose(value, 100 * x[:, 2, 24] / x[:, 2, 13], rtol=2e-3, atol=0)"),
    "dated list": ("s.core_AverageDatesPayoffMC(EQ, [D[6], D[12], D[24]])",
                   "lambda p: np.array([p.calculate_path(k, 30, reader) for k in range(50)])",
                   "np.allclose(value, (77 + 95 + x[:, 1, 24]) / 3, rtol=1e-12, atol=0)"),
    "dates condition": ("s.core_DatesConditionMC(s.core_RelationalConditionMC(EQ, '>', 90.0), [D[6], D[12], D[24]], "
                        "'||')",
                        "lambda c: np.array([c.check_path(k, 30, reader) for k in range(50)])", "value.all()"),
    "window wholly past": ("s.core_AverageBetweenDatesPayoffMC(EQ, D[6], D[7], 3200.0)",
                           "lambda p: np.array([p.calculate_path(k, 30, reader) for k in range(50)])",
                           "np.allclose(value, 3200.0 / (D[7] - D[6] + 1), rtol=1e-12, atol=0)"),
    "swap rate": ("s.core_SwapRateCalc('SW', hw, ql.EuriborSwapIsdaFixA(ql.Period(5, ql.Years)))",
                  "lambda c: np.array(c.analyticPath(grid))", "abs(value[0] - par_from(D[13])) < 1e-12"),
}


@pytest.mark.parametrize("place", MOVED_CASES)
def test_a_read_after_the_evaluation_date_moved_reads_it_as_it_stands(place):
    """Built before the move and read after it, the object gives what one built after the move gives, and the
    independent reference; before the mend the engine valued from the first node, the dated list and the condition
    read their fixings as path values, the past window its path, the swap rate its first layout."""
    build, read, reference = MOVED_CASES[place]
    code = (f"early, fresh = moved(lambda: {build}, {read})\n"
            f"value = early\n"
            f"[bool(np.array_equal(early, fresh)), bool({reference})]")
    assert outcomes([code], SETUP + MOVED, timeout=600) == [("ok", "[True, True]")]
