import os
import shutil
import stat
import subprocess
import sys
import tempfile
import zipfile

import numpy as np
import pytest
import QuantLib as ql
import selvarant as s

from isolated import STOP_BOUND, interrupted

SCENARIOS = 40


@pytest.fixture
def grid(ref_date):
    return s.core_TimeDateGrid_Equal(ref_date, 2, 12)


@pytest.fixture
def models(ref_date):
    curve = ql.FlatForward(ref_date, 0.03, ql.Actual365Fixed(), ql.Continuous)
    hw = s.core_HullWhite1FModel("HW", curve, ql.ConstantParameter(0.1, ql.NoConstraint()),
                                 ql.ConstantParameter(0.01, ql.NoConstraint()))
    return [hw, s.core_GBMConstModel("EQ", 100.0, 0.03, 0.0, 0.2)]


def rsg(grid, factors=2, skip=0):
    return s.core_Rsg(SCENARIOS, (len(grid) - 1) * factors, 7, skip, False, "pseudo", "mersennetwister",
                      "invnormal")


CORR = [[1.0, 0.4], [0.4, 1.0]]


def generate(path, grid, models, momentMatch=False, skip=0):
    generator = s.core_ScenarioGenerator2(models, [], CORR, grid, rsg(grid, skip=skip), str(path),
                                          momentMatch, "hash-1", '{"a": 1}')
    generator.generate()
    return s.core_ScenarioResult(str(path))


def test_numpy_reads_what_the_reader_reads(tmp_path, grid, models):
    result = generate(tmp_path / "r.npz", grid, models)
    assert zipfile.ZipFile(tmp_path / "r.npz").testzip() is None
    with np.load(tmp_path / "r.npz") as npz:
        data = npz["data"].reshape(SCENARIOS, 2, len(grid))
        for scenario in (0, SCENARIOS - 1):
            assert np.array_equal(data[scenario], result.multiPath(scenario))
        np.testing.assert_allclose(npz["average_data"], data.mean(axis=0), rtol=0, atol=1e-12)
        assert npz["gen_info"]["version"][0] == b"1.1.0"
        assert npz["gen_info"]["hashcode"][0] == b"hash-1"
        assert npz["input_json"]["contents"][0] == b'{"a": 1}'
        assert npz["correlation"][0, 1] == 0.4
        assert [n for n in npz["models"]["name"]] == [b"HW", b"EQ"]
    assert result.hashCode() == "hash-1"


def test_runs_repeat_and_skip(tmp_path, grid, models):
    first = generate(tmp_path / "a.npz", grid, models).assetPath(1)
    again = generate(tmp_path / "a.npz", grid, models).assetPath(1)
    assert np.array_equal(first, again)
    skipped = generate(tmp_path / "b.npz", grid, models, skip=3)
    assert np.array_equal(skipped.multiPath(0)[1], first[3])


@pytest.mark.parametrize("momentMatch", [False, True])
def test_seed_zero_run_is_repeated_from_its_recorded_seed(tmp_path, grid, models, monkeypatch, momentMatch):
    monkeypatch.chdir(tmp_path)

    def run(path, seed):
        generator = s.core_ScenarioGenerator2(
            models, [], CORR, grid,
            s.core_Rsg(SCENARIOS, (len(grid) - 1) * 2, seed, 0, momentMatch, "pseudo", "mersennetwister",
                       "invnormal"),
            path, momentMatch, "", "")
        generator.generate()
        with np.load(path) as npz:
            return npz["gen_info"]["seed"][0], npz["data"].copy()

    seed, data = run("drawn.npz", 0)
    assert seed > 0
    again_seed, again = run("again.npz", int(seed))
    assert again_seed == seed
    assert np.array_equal(again, data)


def test_moment_matching(tmp_path, grid, models, monkeypatch):
    monkeypatch.chdir(tmp_path)
    result = generate("m.npz", grid, models, momentMatch=True)
    assert result.modelMomentMatch() == 1
    assert zipfile.ZipFile("m.npz").testzip() is None
    with np.load("m.npz") as npz:
        np.testing.assert_allclose(npz["mm_average_data"], npz["analytic_data"], rtol=1e-13, atol=1e-15)
        np.testing.assert_allclose(npz["mm_average_data"], npz["data"].mean(axis=0), rtol=1e-13, atol=1e-15)
        assert npz["average_data"].shape == (2, len(grid))
        # the reader's means: before matching the raw simulation's, the matched ones those of the paths stored
        np.testing.assert_array_equal(result.average_multiPath(), npz["average_data"])
        np.testing.assert_allclose(result.mm_average_multiPath(), npz["data"].mean(axis=0), rtol=1e-13, atol=1e-15)
        assert not np.allclose(result.average_multiPath(), npz["data"].mean(axis=0)[:2], rtol=1e-6, atol=0)
    assert os.listdir(".") == ["m.npz"]


def test_moment_matching_scales_prices_and_shifts_rates(tmp_path, grid, ref_date, monkeypatch):
    monkeypatch.chdir(tmp_path)
    curve = ql.FlatForward(ref_date, 0.03, ql.Actual365Fixed(), ql.Continuous)
    models = [s.core_HullWhite1FModel("HW", curve, ql.ConstantParameter(0.1, ql.NoConstraint()),
                                      ql.ConstantParameter(0.01, ql.NoConstraint())),
              s.core_GBMConstModel("EQ", 100.0, 0.03, 0.0, 0.9)]
    generate("p.npz", grid, models)
    generate("m.npz", grid, models, momentMatch=True)
    with np.load("p.npz") as p, np.load("m.npz") as m:
        raw = p["data"].reshape(SCENARIOS, 2, len(grid))
        matched = m["data"].reshape(SCENARIOS, 2, len(grid))
        average, analytic = p["average_data"], m["analytic_data"]
        np.testing.assert_array_equal(m["average_data"], average)
        # an additive match would take this run's prices below zero
        assert (raw[:, 1] - average[1] + analytic[1]).min() < 0
        assert matched[:, 1].min() > 0
        np.testing.assert_allclose(matched[:, 1], raw[:, 1] * analytic[1] / average[1], rtol=1e-14)
        np.testing.assert_allclose(matched[:, 0], raw[:, 0] - average[0] + analytic[0], rtol=0, atol=1e-15)
        np.testing.assert_allclose(matched.mean(axis=0), analytic, rtol=1e-12)


def test_models_only_form(tmp_path, grid, models):
    path = str(tmp_path / "r.npz")
    generator = s.core_ScenarioGenerator(models, CORR, grid, rsg(grid), False, path, False)
    assert generator and not os.path.exists(path)
    s.core_ScenarioGenerator(models, CORR, grid, rsg(grid), True, path, False)
    assert s.core_ScenarioResult(path).hashCode() == ""


def test_failed_generation_raises(tmp_path, grid, models):
    missing = str(tmp_path / "missing" / "r.npz")
    for momentMatch in (False, True):
        generator = s.core_ScenarioGenerator2(models, [], CORR, grid, rsg(grid), missing, momentMatch, "", "")
        with pytest.raises(RuntimeError, match="^no directory exist - " + str(tmp_path / "missing") + "$"):
            generator.generate()
        with pytest.raises(RuntimeError, match="^no directory exist - " + str(tmp_path / "missing") + "$"):
            s.core_ScenarioGenerator(models, CORR, grid, rsg(grid), True, missing, momentMatch)


@pytest.mark.parametrize("momentMatch", [False, True])
def test_a_path_the_rename_would_refuse_is_refused_before_a_scenario_is_drawn(tmp_path, grid, models, monkeypatch,
                                                                             momentMatch):
    """An empty path, a name longer than its folder takes, a path longer than the system takes (whose folder
    part alone fits): the generator is left where it was, so no scenario was drawn."""
    monkeypatch.chdir(tmp_path)
    (tmp_path / "earlier.npz").write_bytes(b"earlier")
    limit = os.pathconf(tmp_path, "PC_NAME_MAX")
    folder = str(tmp_path) + "/" + "./" * ((4000 - len(str(tmp_path))) // 2)
    cases = [("", "No such file or directory"),
             (str(tmp_path / ("r" * (limit + 1))), "File name too long"),
             (folder + "r" * 150 + ".npz", "File name too long")]
    for path, reason in cases:
        used, untouched = rsg(grid), rsg(grid)
        generator = s.core_ScenarioGenerator2(models, [], CORR, grid, used, path, momentMatch, "", "")
        with pytest.raises(RuntimeError) as error:
            generator.generate()
        assert str(error.value) == 'npz_save: unable to write "%s" - %s' % (path, reason)
        assert used.nextSequence() == untouched.nextSequence()
        assert os.listdir(tmp_path) == ["earlier.npz"]
        assert (tmp_path / "earlier.npz").read_bytes() == b"earlier"


NOT_ROWS = "the correlation must be a QuantLib Matrix, a 2-D NumPy array or a list of rows, each a list of numbers"


def test_refusals(tmp_path, grid, models):
    path = str(tmp_path / "r.npz")
    hw = models[0]
    name = "new_core_ScenarioGenerator2"
    cases = [
        (lambda: s.core_ScenarioGenerator2(models, [], CORR, grid, rsg(grid), path, 1, "", ""), TypeError,
         "in method '%s', argument 7 of type 'bool'" % name),
        (lambda: s.core_ScenarioGenerator2(models, [], [[1.0, 0.2], [0.2]], grid, rsg(grid), path, False, "", ""),
         TypeError, "Matrix must have equal-length rows"),
        (lambda: s.core_ScenarioGenerator2(models, [], [1.0, 0.2], grid, rsg(grid), path, False, "", ""),
         TypeError, NOT_ROWS),
        (lambda: s.core_ScenarioGenerator2(models, [], [[1.0, "a"], [0, 1]], grid, rsg(grid), path, False, "", ""),
         TypeError, "correlation entry (0,1) is a str, not a number"),
        # a NumPy array is read as its rows of Python numbers: one of another shape or kind is refused so
        (lambda: s.core_ScenarioGenerator2(models, [], np.array([1.0, 0.2]), grid, rsg(grid), path, False, "", ""),
         TypeError, NOT_ROWS),
        (lambda: s.core_ScenarioGenerator2(models, [], np.ones((2, 2, 1)), grid, rsg(grid), path, False, "", ""),
         TypeError, "correlation entry (0,0) is a list, not a number"),
        (lambda: s.core_ScenarioGenerator2(models, [], np.array([["1", "0"], ["0", "1"]]), grid, rsg(grid), path,
                                           False, "", ""),
         TypeError, "correlation entry (0,0) is a str, not a number"),
        (lambda: s.core_ScenarioGenerator(models, np.array([1.0, 0.2]), grid, rsg(grid), False, path, False),
         TypeError, NOT_ROWS),
        (lambda: s.core_ScenarioGenerator2(models, [], [np.array([1.0, 0.2]), np.array([0.2, 1.0])], grid,
                                           rsg(grid), path, False, "", ""),
         TypeError, NOT_ROWS),
        (lambda: s.core_ScenarioGenerator2(models, [], None, grid, rsg(grid), path, False, "", ""),
         ValueError, "invalid null reference in method '%s', argument 3 of type 'Matrix'" % name),
        (lambda: s.core_ScenarioGenerator2(models, [hw], CORR, grid, rsg(grid), path, False, "", ""),
         RuntimeError, "additional calc type conv error : HW"),
        (lambda: s.core_ScenarioGenerator2([hw, hw], [], CORR, grid, rsg(grid), path, False, "", ""),
         RuntimeError, "name duplicated : HW use setName method for name change"),
        (lambda: s.core_ScenarioGenerator2(models, [], CORR, grid, rsg(grid, 1), path, False, "", ""),
         RuntimeError, "rsg dimension must be equal to (timegrid size - 1) * total factor_size : 24 != 24*2"),
        (lambda: s.core_ScenarioGenerator2(models, [], CORR, grid, s.IRsgWrapper(), path, False, "", ""),
         RuntimeError, "Boost assertion failed: px != 0"),
        (lambda: s.IEvolverBase().__deref__(), RuntimeError, "Boost assertion failed: px != 0"),
        (lambda: s.core_ScenarioGenerator2(models, [], CORR, None, rsg(grid), path, False, "", ""), ValueError,
         "invalid null reference in method '%s', argument 4 of type 'QuantLib::TimeGrid const &'" % name),
        (lambda: s.core_ScenarioGenerator2([hw, grid], [], CORR, grid, rsg(grid), path, False, "", ""), TypeError,
         "in method '%s', argument 1 of type 'ProcessModelVector const &'" % name),
        (lambda: s.core_ScenarioGenerator2(models, [None], CORR, grid, rsg(grid), path, False, "", ""), TypeError,
         "in method '%s', argument 2 of type 'AdditionalCalcVector const &'" % name),
        (lambda: s.core_ScenarioGenerator2(models, [], CORR, grid, None, path, False, "", ""), ValueError,
         "invalid null reference in method '%s', argument 5 of type "
         "'ext::shared_ptr< QuantLib::IRsgWrapper > const &'" % name),
        (lambda: s.core_ScenarioGenerator2(models, [], CORR, grid, rsg(grid), None, False, "", ""), ValueError,
         "invalid null reference in method '%s', argument 6 of type 'std::string const &'" % name),
        (lambda: s.core_ScenarioGenerator2(models, [], CORR, grid, rsg(grid), path, False, 1, ""), TypeError,
         "in method '%s', argument 8 of type 'std::string const &'" % name),
        (lambda: s.core_ScenarioGenerator(models, CORR, grid, rsg(grid), 0, path, False), TypeError,
         "in method 'new_core_ScenarioGenerator', argument 5 of type 'bool'"),
        (lambda: s.core_ScenarioGenerator(models, CORR, None, rsg(grid), False, path, False), ValueError,
         "invalid null reference in method 'new_core_ScenarioGenerator', argument 3 of type "
         "'QuantLib::TimeGrid const &'"),
        (lambda: s.core_ScenarioGenerator2.generate(grid), TypeError,
         "in method 'core_ScenarioGenerator2_generate', argument 1 of type 'ScenarioGenerator2Ptr const *'"),
        (lambda: s.core_ScenarioGenerator.generate(grid), TypeError,
         "in method 'core_ScenarioGenerator_generate', argument 1 of type 'ScenarioGeneratorPtr const *'"),
        (lambda: s.core_ScenarioGenerator2(models, [], CORR, ql.TimeGrid(2.0, 24), rsg(grid), path, False, "",
                                           "").generate(),
         IndexError, "the scenario result file needs a date per grid node: 0 dates for 25 nodes"),
    ]
    for call, kind, message in cases:
        with pytest.raises(kind) as error:
            call()
        assert str(error.value) == message
    assert not s.IEvolverBase()
    assert s.core_ScenarioGenerator2([hw], [], [[1]], grid, rsg(grid, 1), path, False, "", "")


def test_calculations_rest_on_this_generators_models(tmp_path, grid, models, ref_date):
    path = str(tmp_path / "r.npz")
    hw = models[0]
    # an intermediate calculation is evaluated through the listed one
    doubled = s.core_IdentityWrapperCalc("Doubled", s.core_MultiplicationConstOperCalc(hw, 2.0))
    s.core_ScenarioGenerator2(models, [doubled], CORR, grid, rsg(grid), path, False, "", "").generate()
    with np.load(path) as npz:
        data = npz["data"].reshape(SCENARIOS, 3, len(grid))
    assert np.abs(data[:, 0, 1:]).min() > 0
    np.testing.assert_array_equal(data[:, 2], 2.0 * data[:, 0])
    # the same model built again, as for another generator, is never evolved by this one
    curve = ql.FlatForward(ref_date, 0.03, ql.Actual365Fixed(), ql.Continuous)
    twin = s.core_HullWhite1FModel("HW", curve, ql.ConstantParameter(0.1, ql.NoConstraint()),
                                   ql.ConstantParameter(0.01, ql.NoConstraint()))
    for calc in (s.core_IdentityWrapperCalc("Twin", twin), s.core_AdditionOperCalc(hw, twin),
                 s.core_IdentityWrapperCalc("Twin", s.core_MultiplicationConstOperCalc(twin, 2.0))):
        with pytest.raises(RuntimeError) as error:
            s.core_ScenarioGenerator2(models, [calc], CORR, grid, rsg(grid), path, False, "", "")
        assert str(error.value) == ("source_model(HW) of calc(%s) must be contained in models[HW, EQ] : "
                                    "the listed HW is another model object" % calc.getName())


@pytest.mark.parametrize("build, factors", [
    (lambda c: s.core_HullWhite1FModel("R", c, ql.ConstantParameter(0.1, ql.NoConstraint()),
                                       ql.ConstantParameter(0.01, ql.NoConstraint())), 1),
    (lambda c: s.core_GTwoExtModel("R", c, 0.1, 0.01, 0.3, 0.008, -0.5), 2),
])
def test_deflators_on_a_curve_dated_at_the_grids_start_average_to_its_discount_factors(tmp_path, build, factors):
    """A rising zero curve dated at the grid's first date (2% to 1 year, 3.5% at 3, 5% at 10): the mean deflator
    at every node is QuantLib's discount factor of the curve at the node's time, within 4 standard errors. Weekly
    steps keep the deflator's step bias (the node's rate held over the step) below a standard error."""
    start = ql.Date(15, ql.January, 2025)
    curve = ql.ZeroCurve([start + ql.Period(n, ql.Years) for n in (0, 1, 3, 10)], [0.02, 0.02, 0.035, 0.05],
                         ql.Actual365Fixed())
    grid = s.core_TimeDateGrid_Equal(start, 5, 52)
    model, path, scenarios = build(curve), str(tmp_path / "d.npz"), 2000
    s.core_ScenarioGenerator2([model], [s.core_DiscountFactorCalc("DF", model)], [[1.0]], grid,
                              s.core_Rsg(scenarios, (len(grid) - 1) * factors, 5, 0, False, "pseudo",
                                         "mersennetwister", "invnormal"), path, False, "", "").generate()
    with np.load(path) as npz:
        deflators = npz["data"].reshape(scenarios, -1, len(grid))[:, -1]
    expected = np.array([curve.discount(grid[i]) for i in range(len(grid))])
    # the first step's deflator is certain: its standard error is 0
    standard_errors = deflators.std(axis=0, ddof=1) / np.sqrt(scenarios)
    np.testing.assert_array_less(np.abs(deflators.mean(axis=0) - expected), 4.0 * standard_errors + 1e-12)


@pytest.mark.parametrize("corr, message", [
    ([[1.0, 0.4], [0.3, 1.0]], "correlation matrix is not symmetric: (0,1) = 0.4, (1,0) = 0.3"),
    ([[1.0, 0.3], [0.3 + 1e-11, 1.0]], "correlation matrix is not symmetric: (0,1) = 0.3, (1,0) = 0.30000000001"),
    ([[1.0, 0.3], [0.3, 1.0 + 1e-7]], "correlation matrix diagonal entry (1,1) = 1.0000001 must be 1"),
    ([[1.0, 1 + 1e-10], [1 + 1e-10, 1.0]], "correlation matrix entry (0,1) = 1.0000000001 is outside [-1, 1]"),
    ([[1.0, 0.4], [0.4, 2.0]], "correlation matrix diagonal entry (1,1) = 2 must be 1"),
    ([[1.0, 1.2], [1.2, 1.0]], "correlation matrix entry (0,1) = 1.2 is outside [-1, 1]"),
    ([[1.0, float("nan")], [0.4, 1.0]], "correlation matrix entry (0,1) is not finite: nan"),
    (np.array([[1.0, 0.4], [0.3, 1.0]]), "correlation matrix is not symmetric: (0,1) = 0.4, (1,0) = 0.3"),
])
def test_correlation_is_validated(tmp_path, grid, models, corr, message):
    with pytest.raises(RuntimeError) as error:
        s.core_ScenarioGenerator(models, corr, grid, rsg(grid), False, str(tmp_path / "r.npz"), False)
    assert str(error.value) == message


@pytest.mark.parametrize("rho", [1.0, -1.0])
def test_equities_correlated_at_plus_or_minus_one_draw_equal_or_opposite_shocks(tmp_path, grid, models, rho):
    """two equities of one law at +-1: their log-returns less the drift are equal or opposite at every step, and
    the file's factor reproduces the correlation, a third model correlated with both"""
    twins = [s.core_GBMConstModel(name, 100.0, 0.03, 0.0, 0.2) for name in ("A", "B")]
    corr = [[1.0, rho, 0.4], [rho, 1.0, 0.4 * rho], [0.4, 0.4 * rho, 1.0]]
    path = str(tmp_path / "r.npz")
    s.core_ScenarioGenerator2(twins + models[:1], [], corr, grid, rsg(grid, factors=3), path, False, "", "").generate()
    with np.load(path) as npz:
        data, chol = npz["data"], npz["correlation_chol"]
    np.testing.assert_allclose(chol @ chol.T, corr, rtol=0, atol=1e-15)
    a, b = (np.diff(np.log(data[:, k, :]), axis=1) for k in (0, 1))
    # the same drift on both: equal shocks give a - b = 0, opposite ones a + b = the drift, the same on every path
    combined = a - b if rho > 0 else a + b
    np.testing.assert_allclose(combined, np.broadcast_to(combined[0], combined.shape), rtol=0, atol=1e-14)
    assert np.abs(a - a.mean(axis=0)).max() > 0.1


@pytest.mark.parametrize("corr, message", [
    ([[1.0, 0.9, 0.9], [0.9, 1.0, -0.9], [0.9, -0.9, 1.0]],
     "correlation matrix is not positive semidefinite: the correlations of A (0.9 with HW, -0.9 with EQ) contradict "
     "those among HW and EQ"),
    # EQ follows HW, so A cannot be 0.5 with one and 0.2 with the other
    ([[1.0, 1.0, 0.5], [1.0, 1.0, 0.2], [0.5, 0.2, 1.0]],
     "correlation matrix is not positive semidefinite: the correlations of A (0.5 with HW, 0.2 with EQ) contradict "
     "those among HW and EQ"),
])
def test_a_correlation_no_factor_reproduces_is_refused_naming_the_models(tmp_path, grid, models, corr, message):
    third = s.core_GBMConstModel("A", 100.0, 0.03, 0.0, 0.2)
    with pytest.raises(RuntimeError) as error:
        s.core_ScenarioGenerator2(models + [third], [], corr, grid, rsg(grid, factors=3), str(tmp_path / "r.npz"),
                                  False, "", "")
    assert str(error.value) == message


def test_a_numpy_correlation_gives_the_file_of_its_rows(tmp_path, grid, models):
    def data(corr, name, old=False):
        path = str(tmp_path / name)
        if old:
            s.core_ScenarioGenerator(models, corr, grid, rsg(grid), True, path, False)
        else:
            s.core_ScenarioGenerator2(models, [], corr, grid, rsg(grid), path, False, "", "").generate()
        with np.load(path) as npz:
            return npz["data"]

    for k, corr in enumerate((np.array(CORR), np.array(CORR, dtype=np.float32), np.asfortranarray(CORR),
                              np.array([[1, 0], [0, 1]]))):
        rows = data(corr.tolist(), f"rows{k}.npz")
        assert rows[:, 1].std() > 0
        np.testing.assert_array_equal(data(corr, f"numpy{k}.npz"), rows)
        np.testing.assert_array_equal(data(corr, f"old{k}.npz", old=True), rows)


INTERRUPTED_RUN = """
import sys
import selvarant as s
ref = s.Date(15, s.January, 2021)
grid = s.core_TimeDateGrid_Equal(ref, 1, 50)
model = s.core_GBMConstModel("EQ", 100.0, 0.03, 0.0, 0.2)
def generator(scenarios):
    rsg = s.core_Rsg(scenarios, 50, 7, 0, False, "pseudo", "mersennetwister", "invnormal")
    return s.core_ScenarioGenerator2([model], [], [[1.0]], grid, rsg, sys.argv[1], sys.argv[2] == "1", "", "")
generator(20).generate()
long_run = generator(2 * 10**7)
print("go", flush=True)
long_run.generate()
"""


@pytest.mark.parametrize("momentMatch", [False, True])
def test_ctrl_c_stops_a_generation_and_keeps_the_earlier_file(tmp_path, momentMatch):
    target = tmp_path / "r.npz"
    earlier = []
    code, err, stopped = interrupted(INTERRUPTED_RUN, str(target), "1" if momentMatch else "0",
                                     when_started=lambda: earlier.append(target.read_bytes()))
    assert code != 0 and err.rstrip().endswith("KeyboardInterrupt"), err
    assert stopped.cpu < STOP_BOUND, stopped
    assert os.listdir(tmp_path) == ["r.npz"]
    assert [target.read_bytes()] == earlier


WRITE_AS_OWNER = """
import sys
import selvarant as s
grid = s.core_TimeDateGrid_Equal(s.Date(15, s.January, 2021), 1, 4)
rsg = s.core_Rsg(20, 4, 1, 0, False, "pseudo", "mersennetwister", "invnormal")
model = s.core_GBMConstModel("K", 100, 0.03, 0.0, 0.2)
try:
    s.core_ScenarioGenerator2([model], [], [[1.0]], grid, rsg, sys.argv[1], sys.argv[2] == "1", "", "").generate()
    print("written")
except RuntimeError as error:
    print(error)
"""


@pytest.mark.parametrize("mode, momentMatch, written", [
    (0o444, False, False), (0o444, True, False), (0o400, False, False),
    (0o600, False, True), (0o640, True, True),
])
def test_a_target_is_replaced_only_where_its_owner_could_write_it(mode, momentMatch, written):
    """Run by the file's owner, who is not root (root may write any file in place, so may replace it)."""
    directory = tempfile.mkdtemp()
    try:
        os.chmod(directory, 0o777)
        target = os.path.join(directory, "r.npz")
        with open(target, "wb") as f:
            f.write(b"earlier")
        os.chmod(target, mode)
        owner = {}
        if os.geteuid() == 0:
            os.chown(target, 65534, 65534)
            owner = dict(user=65534, group=65534, extra_groups=[])
        done = subprocess.run([sys.executable, "-c", WRITE_AS_OWNER, target, "1" if momentMatch else "0"],
                              capture_output=True, text=True, timeout=60, **owner)
        assert done.stdout == ("written\n" if written else
                               "npz_save: unable to write \"%s\" - Permission denied\n" % target), done.stderr
        assert os.listdir(directory) == ["r.npz"]
        assert stat.S_IMODE(os.stat(target).st_mode) == mode
        with open(target, "rb") as f:
            assert (f.read() == b"earlier") != written
    finally:
        shutil.rmtree(directory)


def files_under(directory):
    return sorted(os.path.relpath(os.path.join(root, name), directory)
                  for root, dirs, names in os.walk(directory) for name in names)


@pytest.mark.parametrize("links, target, momentMatch", [
    ([("r.npz", "real.npz")], "real.npz", False),
    ([("r.npz", "{dir}/sub/real.npz")], "sub/real.npz", True),
    ([("r.npz", "sub/next.npz"), ("sub/next.npz", "../real.npz")], "real.npz", False),
    # a dangling link: writing in place creates the file it names
    ([("r.npz", "sub/new.npz")], "sub/new.npz", True),
], ids=["relative", "absolute", "chain", "dangling"])
def test_a_link_is_written_through_to_the_file_it_names(tmp_path, grid, models, links, target, momentMatch):
    os.mkdir(tmp_path / "sub")
    existing = os.path.basename(target) == "real.npz"
    if existing:
        (tmp_path / target).write_bytes(b"earlier")
        os.chmod(tmp_path / target, 0o640)
    for link, to in links:
        os.symlink(to.format(dir=tmp_path), tmp_path / link)
    result = generate(tmp_path / "r.npz", grid, models, momentMatch)
    for link, to in links:
        assert os.readlink(tmp_path / link) == to.format(dir=tmp_path)
    assert files_under(tmp_path) == sorted([link for link, _ in links] + [target])
    with np.load(tmp_path / target) as npz:
        np.testing.assert_array_equal(npz["data"][3], result.multiPath(3))
    if existing:
        assert stat.S_IMODE(os.stat(tmp_path / target).st_mode) == 0o640


def test_a_loop_of_links_is_refused(tmp_path, grid, models):
    os.symlink("b.npz", tmp_path / "a.npz")
    os.symlink("a.npz", tmp_path / "b.npz")
    with pytest.raises(RuntimeError) as error:
        generate(tmp_path / "a.npz", grid, models)
    assert str(error.value) == "npz_save: unable to write \"%s\" - Too many levels of symbolic links" % (tmp_path / "a.npz")
    assert [os.readlink(tmp_path / name) for name in ("a.npz", "b.npz")] == ["b.npz", "a.npz"]


def make_node(path, kind):
    if kind == "named pipe":
        os.mkfifo(path)
    elif kind == "directory":
        os.mkdir(path)
    else:
        os.mknod(path, 0o600 | stat.S_IFCHR, os.makedev(1, 3))


@pytest.mark.parametrize("kind, linked, momentMatch", [
    ("named pipe", False, False), ("named pipe", True, True), ("directory", False, True),
    ("directory", True, False), ("character device", True, False), ("character device", False, True),
])
def test_a_target_that_is_not_a_regular_file_is_refused_before_the_run(tmp_path, grid, models, kind, linked,
                                                                        momentMatch):
    """Renaming the result over a pipe, a device or a directory would replace the node itself."""
    if kind == "character device" and os.geteuid() != 0:
        pytest.skip("only root makes device nodes")
    node = tmp_path / "node"
    make_node(node, kind)
    target = tmp_path / "r.npz" if linked else node
    if linked:
        os.symlink("node", target)
    generator = s.core_ScenarioGenerator2(models, [], CORR, grid, rsg(grid), str(target), momentMatch, "", "")
    with pytest.raises(RuntimeError) as error:
        generator.generate()
    named = '"%s", which it names,' % node if linked else "it"
    assert str(error.value) == "npz_save: unable to write \"%s\" - %s is a %s, not a regular file" % (target, named, kind)
    assert sorted(os.listdir(tmp_path)) == sorted(["node"] + (["r.npz"] if linked else []))
    mode = os.stat(node).st_mode
    assert {"named pipe": stat.S_ISFIFO, "directory": stat.S_ISDIR, "character device": stat.S_ISCHR}[kind](mode)


SWAPPED_DURING_THE_RUN = """
import os, signal, sys
import selvarant as s
grid = s.core_TimeDateGrid_Equal(s.Date(15, s.January, 2021), 1, 50)
rsg = s.core_Rsg(40000, 50, 7, 0, False, "pseudo", "mersennetwister", "invnormal")
model = s.core_GBMConstModel("EQ", 100.0, 0.03, 0.0, 0.2)
run = s.core_ScenarioGenerator2([model], [], [[1.0]], grid, rsg, sys.argv[1], False, "", "")
# a named pipe takes the target's name while the run writes its temporary file (the handler runs where the run
# looks for Ctrl-C, between scenarios): after 20 ms of the run's work, which a busy machine does not put off
signal.signal(signal.SIGPROF, lambda *_: os.mkfifo(sys.argv[1]))
signal.setitimer(signal.ITIMER_PROF, 0.02)
try:
    run.generate()
    print("written")
except RuntimeError as error:
    print(error)
"""


def test_a_target_that_becomes_a_named_pipe_during_the_run_is_not_replaced(tmp_path):
    target = tmp_path / "r.npz"
    done = subprocess.run([sys.executable, "-c", SWAPPED_DURING_THE_RUN, str(target)], capture_output=True,
                          text=True, timeout=60)
    assert done.stdout == "npz_save: unable to write \"%s\" - it is a named pipe, not a regular file\n" % target, \
        done.stderr
    assert os.listdir(tmp_path) == ["r.npz"] and stat.S_ISFIFO(os.stat(target).st_mode)


@pytest.mark.parametrize("case, momentMatch", [("directory", False), ("directory", True), ("link", False)])
def test_writing_where_the_user_may_not_says_why(case, momentMatch):
    """A directory the user may not write, or a link to a file they may not write: run as a user who is
    not root (root may write anywhere)."""
    directory = tempfile.mkdtemp()
    try:
        target = os.path.join(directory, "r.npz")
        real = os.path.join(directory, "real.npz")
        owner = dict(user=65534, group=65534, extra_groups=[]) if os.geteuid() == 0 else {}
        if case == "link":
            os.chmod(directory, 0o777)
            with open(real, "wb") as f:
                f.write(b"earlier")
            os.chmod(real, 0o444)
            if owner:
                os.chown(real, 65534, 65534)
            os.symlink("real.npz", target)
        else:
            os.chmod(directory, 0o755 if owner else 0o555)
        done = subprocess.run([sys.executable, "-c", WRITE_AS_OWNER, target, "1" if momentMatch else "0"],
                              capture_output=True, text=True, timeout=60, **owner)
        assert done.stdout == "npz_save: unable to write \"%s\" - Permission denied\n" % target, done.stderr
        if case == "link":
            assert os.readlink(target) == "real.npz"
            with open(real, "rb") as f:
                assert f.read() == b"earlier"
        assert files_under(directory) == (["r.npz", "real.npz"] if case == "link" else [])
    finally:
        os.chmod(directory, 0o755)
        shutil.rmtree(directory)


LONG = "Equity_" + "x" * 236     # 243 bytes: the file's name field holds 200


@pytest.mark.parametrize("names, calcs, hash_code, message", [
    ([LONG], [], "", "asset name %s is 243 bytes long, more than the 200 bytes the scenario result file holds for it"
     % LONG),
    (["EQ"], [LONG], "", "asset name %s is 243 bytes long, more than the 200 bytes the scenario result file holds "
     "for it" % LONG),
    (["x" * 200, "EQ"], [], "h" * 256 + "!", "hash code is 257 bytes long, more than the 256 bytes the scenario "
     "result file holds for it"),
    (["EQ\0one", "EQ\0two"], [], "", "asset name EQ\\0one holds a null character, where the scenario result file "
     "would end it"),
    (["EQ", "eq\0two"], [], "", "asset name eq\\0two holds a null character, where the scenario result file would "
     "end it"),
    (["EQ"], [], "h\0h", "hash code holds a null character, where the scenario result file would end it"),
])
def test_names_and_hash_codes_the_file_would_give_back_cut_are_refused(tmp_path, grid, names, calcs, hash_code,
                                                                       message):
    """Before the run writes anything; a name of the field's 200 bytes and a hash code of 256 are kept whole."""
    models = [s.core_GBMConstModel(name, 100.0, 0.03, 0.0, 0.2) for name in names]
    calcs = [s.core_IdentityWrapperCalc(name, models[0]) for name in calcs]
    corr = np.eye(len(models)).tolist()
    generator = s.core_ScenarioGenerator2(models, calcs, corr, grid, rsg(grid, len(models)), str(tmp_path / "r.npz"),
                                          False, hash_code, "")
    with pytest.raises(RuntimeError) as error:
        generator.generate()
    assert str(error.value) == message
    assert os.listdir(tmp_path) == []


def test_a_name_and_a_hash_code_filling_their_fields_are_kept_whole(tmp_path, grid):
    name, hash_code = "E" * 200, "h" * 256
    path = str(tmp_path / "r.npz")
    s.core_ScenarioGenerator2([s.core_GBMConstModel(name, 100.0, 0.03, 0.0, 0.2)], [], [[1.0]], grid, rsg(grid, 1),
                              path, False, hash_code, "").generate()
    reader = s.core_ScenarioResult(path)
    with np.load(path) as npz:
        assert npz["models"]["name"][0] == name.encode() and npz["gen_info"]["hashcode"][0] == hash_code.encode()
        stored = npz["data"][3, 0, 5]
    assert reader.genInfo()[0][1] == name and reader.hashCode() == hash_code
    # read from the file's first date: a read before the evaluation date (today where none is set) is refused
    ql.Settings.instance().evaluationDate = grid.dates()[0]
    try:
        assert s.core_IndexPayoffMC(name).calculate_path(3, 5, reader) == stored
    finally:
        ql.Settings.instance().evaluationDate = ql.Date()
