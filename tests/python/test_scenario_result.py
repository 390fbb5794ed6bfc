import numpy as np
import pytest
import selvarant as s

GEN_INFO = np.dtype([("asset_num", "<i4"), ("model_num", "<i4"), ("calc_num", "<i4"),
                     ("timegrid_num", "<i4"), ("simul_num", "<i4"), ("ref_date", "S8"),
                     ("random_type", "S30"), ("random_subtype", "S30"),
                     ("random_moment_match", "<i4"), ("model_moment_match", "<i4"),
                     ("seed", "<i4"), ("skip", "<i4"), ("version", "S20"), ("hashcode", "S256")])
TIMEGRID = np.dtype([("date", "<i8"), ("date_str", "S8"), ("dt", "<f8"), ("time", "<f8")])
MODELS = np.dtype([("no", "<i4"), ("name", "S200"), ("model_type", "S30"),
                   ("output_type", "S30"), ("source", "S200")])

SCENARIOS, ASSETS = 4, 2


@pytest.fixture
def grid(ref_date):
    return s.core_TimeDateGrid_Equal(ref_date, 1, 4)


@pytest.fixture
def data(grid):
    return np.random.default_rng(3).normal(size=(SCENARIOS, ASSETS, len(grid)))


@pytest.fixture
def result_file(tmp_path, grid, data):
    """A result file written by NumPy itself, as any npz writer would."""
    nodes = len(grid)
    info = np.zeros(1, GEN_INFO)
    info[0] = (ASSETS, ASSETS, 0, nodes, SCENARIOS, b"20210115", b"mersennetwister",
               b"invnormal", 0, 0, 5, 1, b"1.1.0", b"h" * 256)
    timegrid = np.zeros(nodes, TIMEGRID)
    timegrid["date"] = [d.serialNumber() for d in grid.dates()]
    timegrid["time"] = grid.times()
    models = np.zeros(ASSETS, MODELS)
    models["no"] = range(ASSETS)
    models["name"] = [b"HW", b"Equity"]
    models["output_type"] = b"model"
    path = tmp_path / "result.npz"
    np.savez(path, gen_info=info, timegrid=timegrid, models=models, data=data,
             average_data=data.mean(axis=0), analytic_data=data.mean(axis=0),
             input_json=np.array([(b"{}",)], dtype=[("contents", "S2")]))
    return str(path)


def test_reads_a_file_numpy_wrote(result_file, grid, data):
    r = s.core_ScenarioResult(result_file)
    assert (r.assetNum(), r.calcNum(), r.simulNum(), r.timegridNum()) == (ASSETS, 0, SCENARIOS, len(grid))
    assert (r.seed(), r.skip(), r.randomType(), r.randomSubtype()) == (5, 1, "mersennetwister", "invnormal")
    assert r.hashCode() == "h" * 256
    assert r.filename() == result_file
    assert r.refDate() == grid.dates()[0] and r.maxDate() == grid.dates()[-1]
    assert r.maxTime() == 1.0
    copy = r.timeGrid()
    assert isinstance(copy, s.TimeGrid) and copy.times() == grid.times()
    assert copy.dates()[0] == r.refDate() and copy.times()[-1] == r.maxTime()
    assert r._genInfo() == ("0,HW,,model,", "1,Equity,,model,")
    assert r.genInfo()[1] == ("1", "Equity", "", "model", "")
    np.testing.assert_array_equal(r.average_multiPath(), data.mean(axis=0))
    assert r._multiPath(3) == tuple(map(tuple, data[3]))
    np.testing.assert_array_equal(r.multiPath(3), data[3])
    np.testing.assert_array_equal(r.assetPath(1), data[:, 1, :])
    np.testing.assert_array_equal(r.multiPathTPos(2, 4), data[2, :, 4])
    np.testing.assert_array_equal(r.multiPathAllTPos(0), data[:, :, 0].T)


def test_reads_between_nodes(result_file, grid, data):
    r = s.core_ScenarioResult(result_file)
    t1, t2 = grid.times()[1:3]
    for t, expected in [(0.0, data[1, :, 0]), (t1, data[1, :, 1]), (1.0, data[1, :, 4]),
                        ((t1 + t2) / 2, (data[1, :, 1] + data[1, :, 2]) / 2)]:
        np.testing.assert_allclose(r.multiPathTPosInterpolateTime(1, t), expected, rtol=0, atol=1e-14)
        np.testing.assert_allclose(r.multiPathAllTPosInterpolateTime(t)[:, 1], expected, rtol=0, atol=1e-14)
    for k, date in enumerate(grid.dates()):
        np.testing.assert_array_equal(r.multiPathTPosInterpolateDate(2, date), data[2, :, k])
        np.testing.assert_array_equal(r.multiPathAllTPosInterpolateDate(date), data[:, :, k].T)


def test_refused_requests(result_file, grid):
    r = s.core_ScenarioResult(result_file)
    last = grid.dates()[-1]
    cases = [
        (lambda: r._multiPath(SCENARIOS), RuntimeError,
         "scenario is not exist - scenCount must be smaller than simul_num"),
        (lambda: r._multiPath(-1), OverflowError,
         "in method 'core_ScenarioResult__multiPath', argument 2 of type 'Size'"),
        (lambda: r._assetPath(ASSETS), RuntimeError,
         "asset is not exist - assetCount must be smaller than asset_num"),
        (lambda: r._assetPath("0"), TypeError,
         "in method 'core_ScenarioResult__assetPath', argument 2 of type 'Size'"),
        (lambda: r._multiPathAllTPos(len(grid)), RuntimeError,
         "t_pos is not exist - t_pos must be smaller than timegrid_num"),
        (lambda: r._multiPathTPosInterpolateTime(0, -0.5), RuntimeError, "t must be positive"),
        (lambda: r._multiPathAllTPosInterpolateTime(1.5), RuntimeError,
         "t must be smaller than or equal to scenario maxTime(1)"),
        (lambda: r._multiPathAllTPosInterpolateTime(None), TypeError,
         "in method 'core_ScenarioResult__multiPathAllTPosInterpolateTime', argument 2 of type 'double'"),
        (lambda: r._multiPathTPosInterpolateDate(0, grid.dates()[0] - 1), RuntimeError,
         "date must be greater than or equal to refDate"),
        (lambda: r._multiPathAllTPosInterpolateDate(last + 1), RuntimeError,
         "date must be smaller than or equal to scenario maxDate(%s)" % last.ISO()),
        (lambda: r._multiPathAllTPosInterpolateDate(None), ValueError,
         "invalid null reference in method 'core_ScenarioResult__multiPathAllTPosInterpolateDate', "
         "argument 2 of type 'Date'"),
        (lambda: s.core_ScenarioResult.seed(None), ValueError,
         "invalid null reference in method 'core_ScenarioResult_seed', argument 1 of type "
         "'ScenarioResultReader const *'"),
        (lambda: s.core_ScenarioResult.seed(grid), TypeError,
         "in method 'core_ScenarioResult_seed', argument 1 of type 'ScenarioResultReader const *'"),
    ]
    for call, kind, message in cases:
        with pytest.raises(kind) as error:
            call()
        assert str(error.value) == message


def test_broken_files_raise(result_file, tmp_path):
    with open(result_file, "rb") as f:
        content = f.read()
    cases = [
        (content[:content.find(b"data.npy") + 300], "result file error. entry data is truncated"),
        (b"plain text, not an archive at all", "npz_load: not a scenario result file - "),
        (b"", "npz_load: failed fread"),
    ]
    broken = tmp_path / "broken.npz"
    for damaged, message in cases:
        broken.write_bytes(damaged)
        with pytest.raises(RuntimeError) as error:
            s.core_ScenarioResult(str(broken))
        assert str(error.value).startswith(message)
    with pytest.raises(RuntimeError, match="npz_load: Unable to open file /none.npz"):
        s.core_ScenarioResult("/none.npz")
    for name in (None, 1):
        with pytest.raises(TypeError) as error:
            s.core_ScenarioResult(name)
        assert str(error.value) == "in method 'new_core_ScenarioResult', argument 1 of type 'std::string'"
