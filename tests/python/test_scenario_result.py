import functools
import io
import json
import os
import resource
import shutil
import stat
import struct
import subprocess
import sys
import warnings
import zipfile
import zlib

import numpy as np
import pytest
import selvarant as s
from isolated import SANITIZED, child_environment, interrupted, outcomes, system_calls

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


def entries(grid, data, **changes):
    """The entries of a result file, as NumPy arrays."""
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
    arrays = dict(gen_info=info, timegrid=timegrid, models=models, data=data,
                  average_data=data.mean(axis=0), analytic_data=data.mean(axis=0),
                  correlation=np.eye(ASSETS),
                  input_json=np.array([(b"{}",)], dtype=[("contents", "S2")]))
    arrays.update(changes)
    return {k: v for k, v in arrays.items() if v is not None}


@pytest.fixture
def result_file(tmp_path, grid, data):
    """A result file written by NumPy itself, as any npz writer would."""
    path = tmp_path / "result.npz"
    np.savez(path, **entries(grid, data))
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


def test_reads_between_node_dates_by_their_own_times(tmp_path, grid, data):
    # grid times that are not the dates' Actual/Actual (ISDA) times, which the dates interpolate in
    timegrid = entries(grid, data)["timegrid"]
    timegrid["time"] = timegrid["time"] ** 2
    path = str(tmp_path / "squared.npz")
    np.savez(path, **entries(grid, data, timegrid=timegrid))
    r = s.core_ScenarioResult(path)
    dates, dc = grid.dates(), s.ActualActual(s.ActualActual.ISDA)
    for k, days in [(0, 1), (1, 17), (3, 40)]:
        date = dates[k] + days
        below, at, above = (dc.yearFraction(dates[0], d) for d in (dates[k], date, dates[k + 1]))
        expected = data[:, :, k] + (at - below) / (above - below) * (data[:, :, k + 1] - data[:, :, k])
        np.testing.assert_allclose(r.multiPathAllTPosInterpolateDate(date), expected.T, rtol=0, atol=1e-14)
        np.testing.assert_allclose(r.multiPathTPosInterpolateDate(2, date), expected[2], rtol=0, atol=1e-14)


def test_refused_requests(result_file, grid):
    r = s.core_ScenarioResult(result_file)
    last = grid.dates()[-1]
    cases = [
        (lambda: r._multiPath(SCENARIOS), IndexError,
         "scenario %d is past the file's last scenario (%d)" % (SCENARIOS, SCENARIOS - 1)),
        (lambda: r._multiPath(-1), IndexError, "scenario -1 is before the file's first scenario (0)"),
        (lambda: r._assetPath(ASSETS), IndexError, "asset %d is past the file's last asset (%d)" % (ASSETS, ASSETS - 1)),
        (lambda: r._assetPath("0"), TypeError,
         "in method 'core_ScenarioResult__assetPath', argument 2 of type 'Size'"),
        (lambda: r._multiPathAllTPos(len(grid)), IndexError, "node 5 is past the grid's last node (4)"),
        (lambda: r._multiPathTPos(0, -1), IndexError, "node -1 is before the grid's first node (0)"),
        (lambda: r._multiPathTPosInterpolateTime(0, -0.5), IndexError,
         "time -0.5 is before the grid's first time (0)"),
        (lambda: r._multiPathAllTPosInterpolateTime(1.5), IndexError, "time 1.5 is past the grid's last time (1)"),
        (lambda: r._multiPathAllTPosInterpolateTime(None), TypeError,
         "in method 'core_ScenarioResult__multiPathAllTPosInterpolateTime', argument 2 of type 'double'"),
        (lambda: r._multiPathTPosInterpolateDate(0, grid.dates()[0] - 1), IndexError,
         "date %s is before the grid's first date (%s)" % ((grid.dates()[0] - 1).ISO(), grid.dates()[0].ISO())),
        (lambda: r._multiPathAllTPosInterpolateDate(last + 1), IndexError,
         "date %s is past the grid's last date (%s)" % ((last + 1).ISO(), last.ISO())),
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


FIRST_AND_LAST = {"scenario": ("the file's first scenario", "the file's last scenario"),
                  "asset": ("the file's first asset", "the file's last asset"),
                  "node": ("the grid's first node", "the grid's last node")}


@pytest.mark.parametrize("read, what", [
    ("r.multiPath(p)", "scenario"), ("r._multiPath(p)", "scenario"), ("r.multiPathTPos(p, 1)", "scenario"),
    ("r.multiPathTPosInterpolateTime(p, 0.1)", "scenario"),
    ("r.multiPathTPosInterpolateDate(p, r.refDate())", "scenario"),
    ("s.core_IndexPayoffMC('HW').calculate_path(p, 1, r)", "scenario"),
    ("r.assetPath(p)", "asset"), ("r._assetPath(p)", "asset"),
    ("r.multiPathTPos(0, p)", "node"), ("r.multiPathAllTPos(p)", "node"), ("r._multiPathAllTPos(p)", "node"),
    ("s.core_IndexPayoffMC('HW').calculate_path(0, p, r)", "node"),
])
def test_every_read_by_position_off_the_file_names_the_position_and_the_bound(result_file, read, what):
    r = s.core_ScenarioResult(result_file)
    count = {"scenario": r.simulNum(), "asset": r.assetNum(), "node": r.timegridNum()}[what]
    first, last = FIRST_AND_LAST[what]
    for p, message in [(-1, "%s -1 is before %s (0)" % (what, first)),
                       (count, "%s %d is past %s (%d)" % (what, count, last, count - 1)),
                       (count + 1, "%s %d is past %s (%d)" % (what, count + 1, last, count - 1))]:
        with pytest.raises(IndexError) as error:
            eval(read)
        assert str(error.value) == message, p


def test_broken_files_raise(result_file, tmp_path):
    with open(result_file, "rb") as f:
        content = f.read()
    cases = [
        (content[:content.find(b"data.npy") + 300], "npz_load: failed fread: end of central directory not found - "),
        (b"plain text, not an archive at all", "npz_load: failed fread: end of central directory not found - "),
        (b"", "npz_load: failed fread: end of central directory not found - "),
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


def everything(r):
    """All a reader gives, for comparing two readers."""
    return (r.assetNum(), r.calcNum(), r.simulNum(), r.timegridNum(), r.seed(), r.skip(),
            r.randomType(), r.hashCode(), r.timeGrid().times(), r._genInfo(),
            r.average_multiPath(), r.analytic_multiPath(),
            [r._multiPath(k) for k in range(r.simulNum())], r._multiPathAllTPos(r.timegridNum() - 1))


def big_endian(a):
    return a.astype(a.dtype.newbyteorder(">"))


@pytest.mark.parametrize("change, save", [
    (lambda e: dict(data=np.asfortranarray(e["data"]),
                    average_data=np.asfortranarray(e["average_data"])), np.savez),
    (lambda e: {k: big_endian(v) for k, v in e.items() if k != "input_json"}, np.savez),
    (lambda e: dict(data=e["data"].astype(np.float32),
                    analytic_data=e["analytic_data"].astype(">f4")), np.savez),
    (lambda e: {}, np.savez_compressed),
    (lambda e: dict(data=np.asfortranarray(e["data"].astype(">f4"))), np.savez_compressed),
], ids=["fortran", "big-endian", "float32", "compressed", "compressed-fortran-float32"])
def test_reads_every_layout_numpy_writes_exactly(tmp_path, grid, data, change, save):
    arrays = entries(grid, data)
    arrays.update(change(arrays))
    path = tmp_path / "layout.npz"
    save(path, **arrays)
    stored = np.load(path)
    r = s.core_ScenarioResult(str(path))
    expected = stored["data"].astype(float)
    for k in range(SCENARIOS):
        np.testing.assert_array_equal(r.multiPath(k), expected[k])
    np.testing.assert_array_equal(r.multiPathAllTPos(2), expected[:, :, 2].T)
    np.testing.assert_array_equal(r.average_multiPath(), stored["average_data"].astype(float))
    np.testing.assert_array_equal(r.analytic_multiPath(), stored["analytic_data"].astype(float))
    assert (r.seed(), r.hashCode(), r.timeGrid().times()) == (5, "h" * 256, grid.times())
    assert r._genInfo() == ("0,HW,,model,", "1,Equity,,model,")


@pytest.mark.parametrize("change, message", [
    (lambda e: dict(data=e["data"].astype("<i8")), "entry data is stored as descr '<i8', "
     "fortran_order False, shape (4, 2, 5), which this reader cannot read exactly"),
    (lambda e: dict(average_data=e["average_data"].astype(np.float16)), "entry average_data is stored as "
     "descr '<f2', fortran_order False, shape (2, 5), which this reader cannot read exactly"),
    (lambda e: dict(analytic_data=e["analytic_data"][:, :3]), "entry analytic_data is stored as "
     "descr '<f8', fortran_order False, shape (2, 3), which this reader cannot read exactly"),
    (lambda e: dict(average_data=e["average_data"][:1]), "result file error. average_data holds 1 rows, gen_info 2"),
    (lambda e: dict(analytic_data=np.vstack([e["analytic_data"]] * 2)),
     "result file error. analytic_data holds 4 rows, gen_info 2"),
    # one calculation: the moment-matched run's unmatched averages and analytic paths are the model's alone
    (lambda e: dict(gen_info=counts(calc_num=1, model_moment_match=1), analytic_data=e["analytic_data"][:1]),
     "result file error. average_data holds 2 rows, gen_info 1"),
    (lambda e: dict(gen_info=counts(calc_num=1, model_moment_match=1), average_data=e["average_data"][:1],
                    analytic_data=e["analytic_data"][:1], mm_average_data=e["average_data"][:1]),
     "result file error. mm_average_data holds 1 rows, gen_info 2"),
    (lambda e: dict(gen_info=counts(calc_num=1), analytic_data=e["analytic_data"]),
     "result file error. analytic_data holds 2 rows, gen_info 1"),
    (lambda e: dict(models=e["models"][["no", "name"]].copy()), "entry models is stored as descr "
     "[('no', '<i4'), ('name', '|S200'), ('', '|V260')], fortran_order False, shape (2,), which this reader"),
    (lambda e: dict(data=e["data"][0]), "entry data is stored as descr '<f8', fortran_order False, shape (2, 5)"),
    (lambda e: dict(gen_info=np.zeros(2, GEN_INFO)), "gen_info is not valid. check version"),
    (lambda e: dict(timegrid=with_last_time(e["timegrid"], np.inf)),
     "result file error. timegrid time 4 is not finite: inf"),
    (lambda e: dict(timegrid=with_last_time(e["timegrid"], np.nan)),
     "result file error. timegrid time 4 is not finite: nan"),
    (lambda e: dict(timegrid=with_last_time(e["timegrid"], -1.0)),
     "result file error. timegrid time 4 is -1: negative times not allowed"),
    (lambda e: dict(timegrid=with_times_shifted(e["timegrid"], -0.5)),
     "result file error. timegrid time 0 is -0.5: negative times not allowed"),
    (lambda e: dict(timegrid=with_last_time(e["timegrid"], 0.5)),
     "result file error. timegrid times must start at 0 and increase"),
    (lambda e: dict(timegrid=np.zeros(10**4, TIMEGRID)),
     "result file error. entry timegrid claims 320192 bytes; gen_info gives it 5 nodes, at most 65696 bytes"),
    (lambda e: dict(data=None), "result file error. data entry missing"),
    (lambda e: dict(models=None), "result file error. models entry missing"),
    (lambda e: dict(gen_info=None), "npz_load: not a scenario result file - "),
])
def test_refuses_what_it_cannot_read_exactly(tmp_path, grid, data, change, message):
    arrays = entries(grid, data)
    arrays.update(change(arrays))
    path = tmp_path / "refused.npz"
    np.savez(path, **{k: v for k, v in arrays.items() if v is not None})
    with pytest.raises(RuntimeError) as error:
        s.core_ScenarioResult(str(path))
    assert message in str(error.value)


def with_last_time(timegrid, time):
    changed = timegrid.copy()
    changed["time"][-1] = time
    return changed


def with_times_shifted(timegrid, by):
    changed = timegrid.copy()
    changed["time"] += by
    return changed


@pytest.mark.parametrize("node, date", [
    (2, lambda d: d + 2**32), (0, lambda d: d - 2**32), (4, lambda d: 2**63 - 1), (4, lambda d: -2**63),
    (0, lambda d: 366), (4, lambda d: 109575), (0, lambda d: 367), (4, lambda d: 109574),
], ids=["2^32 later", "2^32 earlier", "largest", "smallest", "day before the first", "day after the last",
        "first day", "last day"])
def test_a_node_date_is_read_whole(tmp_path, grid, data, node, date):
    """A node date is its field's 64 bits, as NumPy reads them, and must be one QuantLib holds (1901-01-01,
    serial 367, to 2199-12-31, serial 109574): 2^32 days away, the low 32 bits alone are the node's own date."""
    timegrid = entries(grid, data)["timegrid"]
    timegrid["date"][node] = date(int(timegrid["date"][node]))
    serial = int(timegrid["date"][node])
    path = tmp_path / "dates.npz"
    np.savez(path, **entries(grid, data, timegrid=timegrid))
    if 367 <= serial <= 109574:
        assert s.core_ScenarioResult(str(path)).timeGrid().dates()[node] == s.Date(serial)
        return
    with pytest.raises(RuntimeError) as error:
        s.core_ScenarioResult(str(path))
    assert str(error.value) == ("Date's serial number (%d) outside allowed range [367-109574], i.e. [January 1st, "
                                "1901-December 31st, 2199]" % serial)


@pytest.mark.parametrize("name", ["gen_info", "timegrid", "models", "data", "average_data"])
def test_an_entry_cut_before_its_header_line_feed_is_a_failed_read(tmp_path, grid, data, name):
    """Fewer than the 11 bytes of magic, version, length and first header character (12 for a version 2.0
    header, whose length takes 4 bytes), or an entry that ends inside its header's text, before the line
    feed: the entry ends where its header should be read, though the archive goes on after it."""
    arrays = entries(grid, data)
    whole = npy_bytes(arrays[name])
    version2 = b"\x93NUMPY\x02\x00" + whole[8:10] + b"\x00"
    line_feed = whole.index(b"\n")
    path = tmp_path / "cut.npz"
    for cut in (b"", whole[:5], whole[:10], version2, whole[:11], whole[:line_feed]):
        write_zip(path, arrays, {name: stored(cut)})
        with pytest.raises(RuntimeError) as error:
            s.core_ScenarioResult(str(path))
        assert str(error.value) == "result file error. entry %s: parse_npy_header: failed fread" % name


@pytest.mark.parametrize("name", ["gen_info", "timegrid", "models", "data", "average_data", "analytic_data"])
def test_a_shape_too_large_to_count_names_its_entry(tmp_path, grid, data, name):
    """Dimensions of 2^32 each, whose product no 64-bit count holds, before the entry's values."""
    arrays = entries(grid, data)
    header = io.BytesIO()
    np.lib.format.write_array_header_1_0(header, {"descr": np.lib.format.dtype_to_descr(arrays[name].dtype),
                                                  "fortran_order": False, "shape": (2**32, 2**32, 2**32)})
    path = tmp_path / "huge.npz"
    write_zip(path, arrays, {name: stored(header.getvalue() + arrays[name].tobytes())})
    with pytest.raises(RuntimeError) as error:
        s.core_ScenarioResult(str(path))
    assert str(error.value) == "result file error. entry %s: parse_npy_header: shape too large" % name


def claiming(count, npy):
    """One record's entry whose header claims count records."""
    header = io.BytesIO()
    np.lib.format.write_array_header_1_0(header, {"descr": np.lib.format.dtype_to_descr(GEN_INFO),
                                                  "fortran_order": False, "shape": (count,)})
    return header.getvalue() + npy[-GEN_INFO.itemsize:]


@pytest.mark.parametrize("change", [lambda npy: npy + b"\0", lambda npy: npy[:-1], lambda npy: claiming(10**9, npy)],
                         ids=["longer", "shorter", "claiming more records"])
def test_a_generation_record_of_another_size_is_another_version(tmp_path, grid, data, change):
    path = tmp_path / "version.npz"
    with zipfile.ZipFile(path, "w") as z:
        for name, array in entries(grid, data).items():
            npy = io.BytesIO()
            np.save(npy, array)
            z.writestr(name + ".npy", change(npy.getvalue()) if name == "gen_info" else npy.getvalue())
    with pytest.raises(RuntimeError) as error:
        s.core_ScenarioResult(str(path))
    assert str(error.value).startswith("gen_info is not valid. check version")


def counts(**fields):
    info = np.zeros(1, GEN_INFO)
    info[0] = (ASSETS, ASSETS, 0, 5, SCENARIOS, b"20210115", b"", b"", 0, 0, 5, 1, b"1.1.0", b"")
    for k, v in fields.items():
        info[k] = v
    return info


@pytest.mark.parametrize("info, message", [
    (counts(asset_num=2**24, model_num=2**24), "result file error. models holds 2 assets, gen_info 16777216"),
    (counts(simul_num=2**31 - 1), "result file error. data holds 320 bytes, gen_info counts 171798691760"),
    (counts(timegrid_num=10**6), "result file error. timegrid holds 5 nodes, gen_info 1000000"),
])
def test_counts_are_checked_against_sizes_before_allocating(tmp_path, grid, data, info, message):
    path = tmp_path / "counts.npz"
    np.savez(path, **entries(grid, data, gen_info=info))
    with pytest.raises(RuntimeError) as error:
        s.core_ScenarioResult(str(path))
    assert str(error.value) == message


@pytest.mark.parametrize("names, calcs, refused", [
    ((b"EQ", b"eq"), 0, ("EQ", "eq")),
    ((b"EQ", b"EQ"), 0, ("EQ", "EQ")),
    ((b"Equity", b"eQUITY"), 1, ("Equity", "eQUITY")),  # a calculation named as a model
    ((b"EQ", b"EQ\xff"), 0, None),
    ((b"EQ", b"EQ2"), 1, None),
])
def test_names_alike_but_for_case_are_refused_at_open(tmp_path, grid, data, names, calcs, refused):
    """A read by name ignores case, as the generator's refusal of such names does: a re-saved file naming two
    columns alike is refused on open, naming both and the file, rather than read by the later of them."""
    models = np.zeros(ASSETS, MODELS)
    models["no"] = range(ASSETS)
    models["name"] = names
    info = entries(grid, data)["gen_info"].copy()
    info["calc_num"] = calcs
    info["model_num"] = ASSETS - calcs
    path = str(tmp_path / "names.npz")
    np.savez(path, **entries(grid, data, models=models, gen_info=info, analytic_data=data.mean(axis=0)[:ASSETS - calcs]))
    if refused is None:
        np.testing.assert_array_equal(s.core_ScenarioResult(path).multiPath(1), data[1])
        return
    with pytest.raises(RuntimeError) as error:
        s.core_ScenarioResult(path)
    assert str(error.value) == ("result file error. asset names '%s' and '%s' are one name to a reader, which "
                                "ignores case - %s" % (refused + (path,)))


def test_repeated_entries_are_refused(result_file, grid, data):
    """A second gen_info after data would replace the counts checked against it."""
    huge = io.BytesIO()
    np.save(huge, counts(asset_num=2**24, model_num=2**24))
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        with zipfile.ZipFile(result_file, "a") as z:
            z.writestr("gen_info.npy", huge.getvalue())
    with pytest.raises(RuntimeError) as error:
        s.core_ScenarioResult(result_file)
    assert str(error.value) == "npz_load: entry gen_info.npy appears twice - " + result_file


def test_reads_archives_other_zip_writers_make(result_file, tmp_path, data):
    """Rewritten by Python's zipfile: data descriptors, an archive comment, entries in another order."""
    copy = tmp_path / "copy.npz"
    with zipfile.ZipFile(result_file) as z, open(copy, "wb") as raw:
        with zipfile.ZipFile(_Unseekable(raw), "w") as out:
            for name in reversed(z.namelist()):
                out.writestr(name, z.read(name))
            out.comment = b"made elsewhere"
    r = s.core_ScenarioResult(str(copy))
    assert everything(r) == everything(s.core_ScenarioResult(result_file))
    np.testing.assert_array_equal(r.multiPath(2), data[2])


class _Unseekable:
    """A write-only stream, so zipfile writes data descriptors."""

    def __init__(self, raw):
        self.raw = raw

    def write(self, b):
        return self.raw.write(b)

    def flush(self):
        self.raw.flush()


def test_a_stored_entry_with_two_sizes_is_refused(tmp_path, grid, data):
    """A directory claiming more "data" than is stored would read the next entries as values."""
    path = tmp_path / "sizes.npz"
    np.savez(path, **entries(grid, data, gen_info=counts(simul_num=SCENARIOS + 1)))
    content = bytearray(path.read_bytes())
    with zipfile.ZipFile(path) as z:
        directory = z.start_dir
    shape = b"'shape': (%d, 2" % SCENARIOS
    header = content.find(shape, content.find(b"data.npy"))
    content[header:header + len(shape)] = b"'shape': (%d, 2" % (SCENARIOS + 1)
    record = content.find(b"PK\x01\x02", directory)
    while content[record + 46:record + 54] != b"data.npy":
        record = content.find(b"PK\x01\x02", record + 4)
    size = struct.unpack_from("<I", content, record + 24)[0]
    struct.pack_into("<I", content, record + 24, size + ASSETS * len(grid) * 8)
    path.write_bytes(content)
    with pytest.raises(RuntimeError, match="result file error. stored entry data has two sizes"):
        s.core_ScenarioResult(str(path))


def value_offsets(path):
    """Name and offset of the first value byte of every entry."""
    with zipfile.ZipFile(path) as z:
        for info in z.infolist():
            with open(path, "rb") as f:
                f.seek(info.header_offset + 26)
                name, extra = struct.unpack("<HH", f.read(4))
            start = info.header_offset + 30 + name + extra
            yield info.filename, start + info.file_size - 1


def test_a_flipped_bit_in_an_entry_read_whole_is_refused(result_file):
    """A bit of the top byte of each entry's last but one 8 bytes, which no check before the checksum reads
    (in the grid, the last step length); in the grid's last time, the node is refused as it arrives."""
    content = open(result_file, "rb").read()
    for name, last in value_offsets(result_file):
        if name in ("data.npy", "input_json.npy"):
            continue
        flips = [(last - 8, "npz_load: entry %s fails its CRC-32 check - %s" % (name, result_file))]
        if name == "timegrid.npy":
            flips.append((last, "result file error. timegrid times must start at 0 and increase"))
        for at, message in flips:
            damaged = bytearray(content)
            damaged[at] ^= 0x10
            with open(result_file, "wb") as f:
                f.write(damaged)
            with pytest.raises(RuntimeError) as error:
                s.core_ScenarioResult(result_file)
            assert str(error.value) == message


def test_missing_optional_entries_raise(tmp_path, grid, data):
    path = tmp_path / "partial.npz"
    np.savez(path, **entries(grid, data, average_data=None, analytic_data=None))
    r = s.core_ScenarioResult(str(path))
    for call, name in [(r.average_multiPath, "average_data"), (r.analytic_multiPath, "analytic_data")]:
        with pytest.raises(RuntimeError, match="result file error. %s entry missing" % name):
            call()
    with pytest.raises(RuntimeError, match="result file error. check libarary version"):
        r.multiPath(0)


def test_a_reader_keeps_reading_the_file_it_opened(tmp_path, result_file, grid, data):
    r = s.core_ScenarioResult(result_file)
    before = everything(r)
    other = tmp_path / "other.npz"
    np.savez(other, **entries(grid, data[:1] * 2, gen_info=counts(simul_num=1)))
    os.replace(other, result_file)
    assert everything(r) == before
    np.testing.assert_array_equal(r.multiPath(3), data[3])


READS = {"a scenario": "r.multiPath(3)", "a node across scenarios": "r.multiPathAllTPos(2)",
         "a column": "r.assetPath(1)"}


@pytest.mark.parametrize("change, refused", [
    ("np.savez(path, **arrays)", True),
    ("os.truncate(path, os.path.getsize(path) - 100)", True),
    ("open(path, 'ab').write(b'0' * 100)", True),
    ("np.savez(path + '.new.npz', **arrays)\nos.replace(path + '.new.npz', path)", False),
], ids=["rewritten in place", "truncated", "extended", "renamed over"])
def test_a_file_written_over_in_place_is_refused_by_every_later_read(result_file, change, refused):
    """A reader reads the file as it was opened or refuses: written over in place, the bytes at the places it
    checked are no longer what it checked. Its modification time is set back first, so that a write moves it
    whatever the step of the file system's clock; each read is the reader's first after the change."""
    opened = ("import shutil\npath = shutil.copy(%r, %r + '.COPY.npz')\nos.utime(path, (1e9, 1e9))\n"
              "arrays = dict(np.load(path))\n"
              "r = s.core_ScenarioResult(path)\nbefore = {k: np.asarray(v) for k, v in "
              "{'a scenario': r.multiPath(3), 'a node across scenarios': np.load(path)['data'][:, :, 2].T, "
              "'a column': np.load(path)['data'][:, 1, :]}.items()}\n" % (result_file, result_file))
    # each read on a copy of its own
    cases = [opened.replace("COPY", str(k)) + change + "\nbool(np.array_equal(np.asarray(%s), before[%r]))" % (read, what)
             for k, (what, read) in enumerate(READS.items())]
    results = outcomes(["import os\n" + case for case in cases], timeout=120)
    if refused:
        assert results == [("RuntimeError", "%s.%d.npz changed since it was opened: open it again" % (result_file, k))
                           for k in range(3)]
    else:
        assert results == [("ok", "True")] * 3


OPERATION = """
import QuantLib as ql
import selvarant as s
import couponpaths
from couponpaths import REF, generate
couponpaths.SCENARIOS = {scenarios}
r = generate({path!r})
cal, dc = ql.TARGET(), ql.Actual360()
floating = [s.core_FloatingRateCouponMC(REF + 30 * (k + 1), 1e6, 2, s.core_IndexPayoffMC("HW"), REF + 30 * k,
                                        REF + 30 * (k + 1), cal, dc, 1.0, 0.01) for k in range(1, 20)]
leg = s.core_StructuredLegInfo(floating, ql.USDCurrency())
up = s.core_RelationalConditionMC(s.core_IndexPayoffMC("EQ"), ">=", 100.0)
"""
LEG = 's.core_MCLegEngine().legAmounts(r, leg, "HW", "DF", REF + 600)'
PAYOFF = 's.core_IndexPayoffMC("EQ").calculate_path(3, REF + 45, r)'
CONDITION = "up.check_path(3, 5, r)"
STATUS_CALLS = ("fstat", "newfstatat", "statx")
READ_CALLS = ("read", "pread64", "lseek")


@pytest.mark.skipif(shutil.which("strace") is None or SANITIZED, reason="counted by strace")
@pytest.mark.parametrize("operation", [
    LEG, PAYOFF, CONDITION,
    "r.multiPath(3)",
    "r.multiPathTPosInterpolateDate(3, REF + 45)",
    "r.assetPath(1)",
    "r.multiPathAllTPos(5)",
    "r.multiPathAllTPosInterpolateTime(0.3)",
    "r.assetPath(1); r.multiPathAllTPos(5); r.multiPathAllTPosInterpolateDate(REF + 45)",
])
def test_an_operation_checks_its_file_unchanged_a_few_times_whatever_its_scenarios(tmp_path, operation):
    """The file-unchanged check is made per operation, not per value or per scenario: the calls asking the
    file's status in one operation are the same few on 30 scenarios as on 600, and besides them it makes its
    reads alone, at most one per scenario."""
    counted = {n: system_calls(OPERATION.format(scenarios=n, path=str(tmp_path / ("%d.npz" % n)))
                               + "#COUNT\n" + operation, STATUS_CALLS + READ_CALLS)
               for n in (30, 600)}
    status = {n: sum(calls[c] for c in STATUS_CALLS) for n, calls in counted.items()}
    reads = {n: sum(calls[c] for c in READ_CALLS) for n, calls in counted.items()}
    assert status[30] == status[600] <= 3 * operation.count(";") + 2, counted
    assert reads[600] <= 600 + 3, counted


def test_an_operation_over_a_file_written_over_in_place_is_refused(tmp_path):
    """Checked once per operation, a leg, a payoff or a condition over a file rewritten with its own bytes (its
    modification time moved) is refused by name as a read is."""
    paths = [str(tmp_path / ("%d.npz" % k)) for k in range(4)]
    rewrite = ("os.utime({0!r}, (1e9, 1e9))\nr = s.core_ScenarioResult({0!r})\ncontent = open({0!r}, 'rb').read()\n"
               "open({0!r}, 'r+b').write(content)\n")
    cases = ["import os\n" + OPERATION.format(scenarios=30, path=path) + rewrite.format(path) + operation
             for path, operation in zip(paths, [LEG, PAYOFF, CONDITION, "r.multiPathTPosInterpolateTime(3, 0.3)"])]
    here = "import sys\nsys.path.insert(0, %r)" % os.path.dirname(os.path.abspath(__file__))
    assert outcomes(cases, setup=here, timeout=120) == [
        ("RuntimeError", path + " changed since it was opened: open it again") for path in paths]


def damaged_copies(content, regions):
    """Every byte of the regions flipped, zeroed or cut at; each region repeated."""
    for start, end in regions:
        for i in range(start, end):
            for value in (content[i] ^ 0xFF, 0):
                yield content[:i] + bytes([value]) + content[i + 1:]
            yield content[:i]
        yield content[:end] + content[start:end] + content[end:]


def structure(path):
    """Byte ranges of the local headers with names and .npy headers, the directory and the end records."""
    with zipfile.ZipFile(path) as z:
        infos = z.infolist()
        directory = z.start_dir
    regions = []
    with open(path, "rb") as f:
        for info in infos:
            f.seek(info.header_offset + 26)
            name, extra = struct.unpack("<HH", f.read(4))
            regions.append((info.header_offset, info.header_offset + 30 + name + extra + 128))
    regions.append((directory, os.path.getsize(path)))
    return regions


@pytest.mark.parametrize("save", [np.savez, np.savez_compressed])
def test_damaged_copies_are_refused_or_read_as_the_original(tmp_path, grid, data, save):
    original = tmp_path / "original.npz"
    save(original, **entries(grid, data))
    expected = everything(s.core_ScenarioResult(str(original)))
    content = original.read_bytes()
    damaged = tmp_path / "damaged.npz"
    memory = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    read = refused = 0
    for copy in damaged_copies(content, structure(original)):
        damaged.unlink(missing_ok=True)  # a new file each time: rewriting one in place waits for the disk
        damaged.write_bytes(copy)
        try:
            r = s.core_ScenarioResult(str(damaged))
        except RuntimeError:
            refused += 1
            continue
        assert everything(r) == expected
        read += 1
    assert refused > 0 and read > 0
    # kilobytes: nothing near what damaged counts could claim
    assert resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - memory < 64 * 1024


def npy_header(shape):
    out = io.BytesIO()
    np.lib.format.write_array_header_1_0(out, {"descr": "<f8", "fortran_order": False, "shape": shape})
    return out.getvalue()


@functools.lru_cache(maxsize=4)
def deflated_zeros(head, zeros, crc=True):
    """Raw deflate data of head followed by zeros zero bytes, and its CRC-32 (0 unless crc), made without
    holding the zeros: after a full flush every megabyte of zeros deflates to the same bytes."""
    block = bytes(1 << 20)
    z = zlib.compressobj(9, zlib.DEFLATED, -15)
    pieces, checksum = [z.compress(head) + z.flush(zlib.Z_FULL_FLUSH)], zlib.crc32(head)
    whole, rest = divmod(zeros, len(block))
    if whole:
        pieces.append((z.compress(block) + z.flush(zlib.Z_FULL_FLUSH)) * whole)
        for _ in range(whole if crc else 0):
            checksum = zlib.crc32(block, checksum)
    pieces.append(z.compress(bytes(rest)) + z.flush())
    return b"".join(pieces), zlib.crc32(bytes(rest), checksum) if crc else 0


def npy_bytes(array):
    out = io.BytesIO()
    np.save(out, array)
    return out.getvalue()


def stored(npy):
    return 0, npy, zlib.crc32(npy), len(npy)


def write_zip(path, arrays, replaced, padding=0):
    """A plain zip of the arrays stored, with the members replaced given as (method, bytes, crc, size)."""
    write_members(path, [(name.encode() + b".npy", replaced.get(name, stored(npy_bytes(array))))
                         for name, array in arrays.items()], padding)


LOCAL = [("signature", "<u4"), ("version", "<u2"), ("flags", "<u2"), ("method", "<u2"), ("time", "<u2"),
         ("date", "<u2"), ("crc", "<u4"), ("compressed", "<u4"), ("size", "<u4"), ("name_length", "<u2"),
         ("extra_length", "<u2")]
CENTRAL = LOCAL[:1] + [("made_by", "<u2")] + LOCAL[1:] + [("comment_length", "<u2"), ("disk", "<u2"),
                                                          ("internal", "<u2"), ("external", "<u4"), ("offset", "<u4")]


def empty_entries(count, offset):
    """The local headers and the central records of count empty stored entries named by 8 digits, the first at
    offset; built whole by NumPy, as a million of them would take seconds one by one."""
    names = (np.arange(count)[:, None] // 10 ** np.arange(7, -1, -1) % 10 + ord("0")).astype(np.uint8)
    local = np.zeros(count, np.dtype(LOCAL + [("name", "u1", 8)]))
    central = np.zeros(count, np.dtype(CENTRAL + [("name", "u1", 8)]))
    for records in (local, central):
        records["version"], records["name_length"], records["name"] = 20, 8, names
    local["signature"], central["signature"], central["made_by"] = 0x04034B50, 0x02014B50, 20
    central["offset"] = offset + local.dtype.itemsize * np.arange(count)
    return local.tobytes(), central.tobytes()


def write_members(path, members, padding=0):
    """A zip of the members, given as (name, (method, bytes, crc, size)), followed by padding empty entries; a
    member of 4 GiB or more has its sizes in a zip64 extra field."""
    with open(path, "wb") as f:
        directory = []
        for name, (method, data, crc, size) in members:
            offset = f.tell()
            sizes, extra = (len(data), size), b""
            if max(sizes) >= 0xFFFFFFFF:
                sizes, extra = (0xFFFFFFFF, 0xFFFFFFFF), struct.pack("<HHQQ", 1, 16, size, len(data))
            fields = struct.pack("<HHHHHIIIHH", 20, 0, method, 0, 0, crc, *sizes, len(name), len(extra))
            f.write(b"PK\x03\x04" + fields + name + extra + data)
            directory.append(b"PK\x01\x02" + struct.pack("<H", 20) + fields + struct.pack("<HHHII", 0, 0, 0, 0, offset)
                             + name + extra)
        local, central = empty_entries(padding, f.tell())
        f.write(local)
        start = f.tell()
        f.write(b"".join(directory) + central)
        count, end = len(members) + padding, f.tell()
        if count >= 0xFFFF:
            f.write(b"PK\x06\x06" + struct.pack("<QHHIIQQQQ", 44, 45, 45, 0, 0, count, count, end - start, start))
            f.write(b"PK\x06\x07" + struct.pack("<IQI", 0, end, 1))
        short = min(count, 0xFFFF)
        f.write(b"PK\x05\x06" + struct.pack("<HHHHIIH", 0, 0, short, short, end - start, start, 0))


OPEN_AND_MEASURE = """
import sys
import selvarant as s
def status(field):
    with open("/proc/self/status") as lines:
        return next(int(line.split()[1]) for line in lines if line.startswith(field + ":"))
# the peak so far is the import's: start it again from what is resident now
with open("/proc/self/clear_refs", "w") as refs:
    refs.write("5")
before = status("VmRSS")
try:
    s.core_ScenarioResult(sys.argv[1])
    print("opened")
except RuntimeError as error:
    print(error)
print(status("VmHWM") - before)
"""


def opened_in_child(path, timeout=300):
    """What opening the file gives ("opened" or the error's message) and the kilobytes by which the peak of
    resident memory passed the memory resident before, in a child process."""
    done = subprocess.run([sys.executable, "-c", OPEN_AND_MEASURE, str(path)], capture_output=True, text=True,
                          timeout=timeout)
    assert done.returncode == 0, done.stderr[-2000:]
    outcome, grown = done.stdout.splitlines()
    return outcome, int(grown)


@pytest.mark.parametrize("method", [0, 8], ids=["stored", "deflated"])
def test_opening_holds_a_converted_data_entry_in_its_own_size(tmp_path, ref_date, method):
    """64 MB of values, just over 2^23 of them: a deflated "data" entry is held in memory once (as a vector
    that doubles would not be), a stored one is read in place."""
    grid = s.core_TimeDateGrid_Equal(ref_date, 4, 250)
    scenarios = 4200
    data = np.random.default_rng(11).normal(size=(1, ASSETS, len(grid))) + np.arange(scenarios)[:, None, None]
    image = npy_bytes(data)
    if method == 8:
        z = zlib.compressobj(1, zlib.DEFLATED, -15)
        member = (8, z.compress(image) + z.flush(), zlib.crc32(image), len(image))
    else:
        member = stored(image)
    path = tmp_path / "large.npz"
    write_zip(path, entries(grid, data, gen_info=counts(simul_num=scenarios, timegrid_num=len(grid))),
              {"data": member})
    del image, member
    opened, grown = opened_in_child(path)
    assert opened == "opened"
    if not SANITIZED:
        # kilobytes: the values once (none where read in place) and a few megabytes of buffers
        assert grown <= (data.nbytes >> 10 if method == 8 else 0) + (8 << 10), (grown, data.nbytes >> 10)
    r = s.core_ScenarioResult(str(path))
    for k in (0, 1, scenarios // 2, scenarios - 1):
        np.testing.assert_array_equal(r.multiPath(k), data[k])
    np.testing.assert_array_equal(r.multiPathAllTPos(len(grid) - 1), data[:, :, -1].T)


def models_of(count):
    models = np.zeros(count, MODELS)
    models["no"] = range(count)
    models["name"] = [b"M%d" % i for i in range(count)]
    return models


@pytest.mark.parametrize("name", ["average_data", "mm_average_data", "analytic_data"])
def test_opening_holds_a_table_of_rows_in_its_own_size(tmp_path, ref_date, name):
    """64 MB of rows: 8,192 assets over 1,001 nodes, and no scenario. Each table is held once, as it
    arrives, and read by its rows from there."""
    grid = s.core_TimeDateGrid_Equal(ref_date, 4, 250)
    assets = 8192
    rows = np.random.default_rng(13).normal(size=(assets, len(grid)))
    tables = dict(average_data=None, analytic_data=None, correlation=None)
    tables[name] = rows
    arrays = entries(grid, rows[None], models=models_of(assets), **tables,
                     gen_info=counts(asset_num=assets, model_num=assets, simul_num=0, timegrid_num=len(grid)))
    arrays["data"] = np.zeros((0, assets, len(grid)))
    path = tmp_path / "rows.npz"
    np.savez(path, **arrays)
    opened, grown = opened_in_child(path)
    assert opened == "opened"
    if not SANITIZED:
        # kilobytes: the rows once and a few megabytes of buffers
        assert grown <= (rows.nbytes >> 10) + (8 << 10), (grown, rows.nbytes >> 10)
    # the binding gives no moment-matched averages
    if name != "mm_average_data":
        r = s.core_ScenarioResult(str(path))
        read = r.average_multiPath() if name == "average_data" else r.analytic_multiPath()
        np.testing.assert_array_equal(read, rows)


def test_a_grid_is_read_no_further_than_its_first_refused_node(tmp_path, grid, data):
    """A grid of 2^29 nodes, 24 GiB inflated from 25 MB, whose second node repeats the first time: it is
    refused there, before the rest inflates (a minute's work) and before its checksum (left wrong) is
    reached."""
    nodes = 2**29
    first = np.zeros(1, TIMEGRID)
    first["date"] = grid.dates()[0].serialNumber()
    head = io.BytesIO()
    np.lib.format.write_array_header_1_0(head, {"descr": np.lib.format.dtype_to_descr(TIMEGRID),
                                                "fortran_order": False, "shape": (nodes,)})
    head = head.getvalue() + first.tobytes()
    zeros = (nodes - 1) * TIMEGRID.itemsize
    bomb, crc = deflated_zeros(head, zeros, crc=False)
    arrays = entries(grid, data, gen_info=counts(timegrid_num=nodes, simul_num=0), average_data=None,
                     analytic_data=None, correlation=None)
    arrays["data"] = np.zeros((0, ASSETS, nodes))
    path = tmp_path / "grid.npz"
    write_zip(path, arrays, {"timegrid": (8, bomb, crc, len(head) + zeros)})
    assert path.stat().st_size < 32 << 20
    # a generous bound: the refusal takes a few milliseconds, the child's start seconds on a busy machine
    outcome, _ = opened_in_child(path, timeout=60)
    assert outcome == "result file error. timegrid times must start at 0 and increase"


BOMB = 12000 * 12000 * 8  # the bytes of a 12,000 x 12,000 matrix of doubles


@pytest.mark.parametrize("name, info, shape, message", [
    ("correlation", None, (BOMB // 8,), "result file error. entry correlation claims %d bytes; gen_info gives it "
     "2 x 2 values, at most 65568 bytes"),
    ("correlation_chol", None, (BOMB // 8,), "result file error. entry correlation_chol claims %d bytes; gen_info "
     "gives it 4 x 4 values, at most 65664 bytes"),
    ("gen_info", None, (BOMB // 8,), "gen_info is not valid. check version: the entry claims %d bytes, a record 380"),
    ("timegrid", None, (BOMB // 8,), "result file error. entry timegrid claims %d bytes; gen_info gives it 5 nodes"),
    ("models", None, (BOMB // 8,), "result file error. entry models claims %d bytes; gen_info gives it 2 assets"),
    ("average_data", None, (BOMB // 8,), "result file error. entry average_data claims %d bytes; gen_info gives it "
     "2 x 5 values"),
    ("mm_average_data", None, (BOMB // 8,), "result file error. entry mm_average_data claims %d bytes"),
    ("analytic_data", None, (BOMB // 8,), "result file error. entry analytic_data claims %d bytes"),
    ("data", None, (BOMB // 8,), "result file error. entry data is stored as descr '<f8', fortran_order False, "
     "shape (144000000,)"),
    # counts that agree with the entry: more than a reader converts into memory
    ("data", counts(simul_num=2**24), (2**24, ASSETS, 5), "result file error. entry data, compressed or not stored "
     "as little-endian C-order float64, would be converted into memory: 167772160 values, more than the 134217728 "
     "a reader holds"),
], ids=["correlation", "correlation_chol", "gen_info", "timegrid", "models", "average_data", "mm_average_data",
        "analytic_data", "data", "data beyond memory"])
def test_a_deflated_entry_is_bounded_by_the_generation_record_before_it_inflates(tmp_path, grid, data, name, info,
                                                                                  shape, message):
    """A file of about a megabyte whose entry inflates to gigabytes of zeros."""
    arrays = entries(grid, data, mm_average_data=data.mean(axis=0), correlation_chol=np.eye(ASSETS))
    if info is not None:
        arrays["gen_info"] = info
    head = npy_header(shape)
    zeros = int(np.prod(shape)) * 8
    bomb, crc = deflated_zeros(head, zeros)
    path = tmp_path / "bomb.npz"
    write_zip(path, arrays, {name: (8, bomb, crc, len(head) + zeros)})
    assert path.stat().st_size < 2 << 20
    outcome, grown = opened_in_child(path)
    assert outcome.startswith(message.replace("%d", str(len(head) + zeros))), outcome
    if not SANITIZED:
        assert grown < 32 << 10


MODEL_COUNT = 3000  # a correlation of 72 MB


@pytest.mark.parametrize("method, change, outcome", [
    (8, None, "opened"),
    (0, None, "opened"),
    (8, lambda crc, size: (crc ^ 1, size), "npz_load: entry correlation.npy fails its CRC-32 check - "),
    (0, lambda crc, size: (crc ^ 1, size), "npz_load: entry correlation.npy fails its CRC-32 check - "),
    (8, lambda crc, size: (crc, size + 1), "npz_load: entry correlation.npy: inflate: damaged deflate data - "),
    (8, lambda crc, size: (crc, size - 1), "npz_load: entry correlation.npy: inflate: damaged deflate data - "),
])
def test_an_entry_not_kept_is_checked_through_a_small_buffer(tmp_path, grid, method, change, outcome):
    n = MODEL_COUNT
    data = np.zeros((1, n, len(grid)))
    arrays = entries(grid, data, gen_info=counts(asset_num=n, model_num=n, simul_num=1), models=models_of(n))
    head = npy_header((n, n))
    if method == 8:
        content, crc = deflated_zeros(head, n * n * 8)
    else:
        content = head + bytes(n * n * 8)
        crc = zlib.crc32(content)
    crc, size = (crc, len(head) + n * n * 8) if change is None else change(crc, len(head) + n * n * 8)
    path = tmp_path / "models.npz"
    write_zip(path, arrays, {"correlation": (method, content, crc, size)})
    del content
    opened, grown = opened_in_child(path)
    assert opened == (outcome if outcome == "opened" else outcome + str(path))
    if not SANITIZED:
        assert grown < 32 << 10


def npy_image(array, descr, fortran, pad):
    """A ".npy" image of array whose header is pad bytes longer than NumPy writes it, so that its values
    start at any offset."""
    text = "{'descr': '%s', 'fortran_order': %s, 'shape': %r, }" % (descr, fortran, array.shape) + " " * pad + "\n"
    values = array.astype(descr).tobytes(order="F" if fortran else "C")
    return b"\x93NUMPY\x01\x00" + struct.pack("<H", len(text)) + text.encode() + values


@pytest.mark.parametrize("descr, fortran, method", [
    (">f8", False, 0), ("<f4", True, 8), (">f4", True, 0), ("<f8", True, 8), ("<f8", False, 8),
])
def test_a_converted_data_entry_larger_than_a_read_reads_exactly(tmp_path, ref_date, descr, fortran, method):
    """Half a megabyte of values that start at an odd offset: items fall across the pieces the reader
    converts them in."""
    grid = s.core_TimeDateGrid_Equal(ref_date, 4, 250)
    data = np.random.default_rng(5).normal(size=(30, ASSETS, len(grid)))
    image = npy_image(data, descr, fortran, pad=3)
    stored = image if method == 0 else zlib.compress(image, 1)[2:-4]
    path = tmp_path / "converted.npz"
    write_zip(path, entries(grid, data, gen_info=counts(simul_num=30, timegrid_num=len(grid))),
              {"data": (method, stored, zlib.crc32(image), len(image))})
    r = s.core_ScenarioResult(str(path))
    expected = data.astype(descr).astype(float)
    for k in range(30):
        np.testing.assert_array_equal(r.multiPath(k), expected[k])
    np.testing.assert_array_equal(r.multiPathAllTPos(700), expected[:, :, 700].T)


INTERRUPTED_OPEN = """
import sys
import selvarant as s
print("go", flush=True)
s.core_ScenarioResult(sys.argv[1])
"""


def test_ctrl_c_stops_checking_an_entry(tmp_path, grid):
    """A 22,000-model file of 17 MB whose correlation inflates to 3.9 GB of zeros: seconds of checking."""
    n = 22000
    models = np.zeros(n, MODELS)
    models["name"] = [b"M%d" % i for i in range(n)]
    arrays = entries(grid, np.zeros((1, n, len(grid))), gen_info=counts(asset_num=n, model_num=n, simul_num=1),
                     models=models)
    head = npy_header((n, n))
    # the checksum is never reached: the check stops first
    bomb, _ = deflated_zeros(head, n * n * 8, crc=False)
    path = tmp_path / "long.npz"
    write_zip(path, arrays, {"correlation": (8, bomb, 0, len(head) + n * n * 8)})
    code, err, stopped = interrupted(INTERRUPTED_OPEN, str(path))
    assert code != 0 and err.rstrip().endswith("KeyboardInterrupt"), err
    # bytes read from the signal to the stop: at most a 64 KB piece of input, which inflates to 1 MB of zeros between
    # two looks for the signal (the stamp reads some 300 bytes); unchecked, the rest of the 3.9 MB of deflated zeros
    assert stopped.bytes < 2**20, stopped


# two empty deflate blocks of dynamic codes in 23 bytes: each has its code tables built and inflates to nothing
EMPTY_BLOCKS = bytes.fromhex("04c0810800000000207feb43001c880000000000f2b73e")


def test_the_first_read_across_scenarios_reads_the_file_once_into_its_own_size(tmp_path, ref_date):
    """In a process of its own, the first node read of a stored file reads its values once, and every other
    node and every column then reads nothing from the file; the process's peak grows by the values held and the
    arrays returned, numpy.load's own peak and the result, and the values are numpy's."""
    grid = s.core_TimeDateGrid_Equal(ref_date, 10, 12)
    scenarios = 8000
    values = np.random.default_rng(5).normal(size=(scenarios, ASSETS, len(grid)))
    arrays = entries(grid, values)
    arrays["gen_info"]["simul_num"] = scenarios
    path = tmp_path / "wide.npz"
    np.savez(path, **arrays)
    setup = """
def read_bytes():
    with open("/proc/self/io") as io:
        return int(dict(line.split(": ") for line in io.read().splitlines())["rchar"])
def peak_bytes():
    with open("/proc/self/status") as status:
        return 1024 * next(int(line.split()[1]) for line in status if line.startswith("VmHWM:"))
"""
    (_, counts), (_, same) = outcomes([
        "r = s.core_ScenarioResult(%r)\n"
        "before, peak = read_bytes(), peak_bytes()\n"
        "nodes = [r.multiPathAllTPos(0)]\n"
        "first = read_bytes()\n"
        "nodes += [r.multiPathAllTPos(k) for k in range(1, r.timegridNum())]\n"
        "columns = [r.assetPath(a) for a in range(r.assetNum())]\n"
        "(first - before, read_bytes() - first, peak_bytes() - peak)" % str(path),
        "data = np.load(%r)['data']\n"
        "all((v == data[:, :, k].T).all() for k, v in enumerate(nodes)) and "
        "all((v == data[:, a, :]).all() for a, v in enumerate(columns))" % str(path)], setup)
    first, later, grown = eval(counts)
    held = values.nbytes
    # a read of /proc/self/io counts itself: a hundred bytes
    assert held <= first < held + 2**16 and later < 2**10, (first, later)
    # the arrays returned: every node's and every column's, each the size of the values
    if not SANITIZED:
        assert grown < held + 2 * held + 2**21, grown
    assert same == "True"


def test_a_first_read_of_every_node_faults_its_memory_in_no_more_than_numpy_s_pages(tmp_path, ref_date):
    """In a process of its own, the first read of every node of a stored file (20,000 scenarios over 41 nodes, a
    node 320 kB) takes no more page faults for each megabyte it fills (the values held and the arrays returned) than
    numpy.load takes for its one array: where the system gives huge pages to a program that asks, a fault every 2
    MiB, not one every 4 KiB of each array; where it gives none, both fault every page. The values are numpy's."""
    grid = s.core_TimeDateGrid_Equal(ref_date, 10, 4)
    scenarios = 20000
    values = np.random.default_rng(11).normal(size=(scenarios, ASSETS, len(grid)))
    path = tmp_path / "nodes.npz"
    np.savez(path, **entries(grid, values, gen_info=counts(simul_num=scenarios, timegrid_num=len(grid))))
    setup = """
import resource
def faults():
    return resource.getrusage(resource.RUSAGE_SELF).ru_minflt
"""
    (_, ours), (_, theirs), (_, same) = outcomes([
        "r = s.core_ScenarioResult(%r)\n"
        "before = faults()\n"
        "nodes = [r.multiPathAllTPos(k) for k in range(r.timegridNum())]\n"
        "faults() - before" % str(path),
        "before = faults()\n"
        "data = np.load(%r)['data']\n"
        "faults() - before" % str(path),
        "all((v == data[:, :, k].T).all() for k, v in enumerate(nodes))"], setup)
    assert same == "True"
    if not SANITIZED:
        # the values held and the arrays returned fill twice numpy's array
        assert int(ours) <= 1.2 * 2 * int(theirs), (ours, theirs)


# node reads in every order a caller may take: each a fresh array of numpy's values, whatever read came before
NODE_ORDERS = {
    "forward": lambda n: list(range(n)),
    "backward": lambda n: list(range(n))[::-1],
    "every third": lambda n: list(range(0, n, 3)),
    "each twice": lambda n: [k for k in range(n) for _ in range(2)],
    "from the middle out": lambda n: [k for d in range(n // 2) for k in (n // 2 + d, n // 2 - d - 1)],
    "forth and back": lambda n: [2, 3, 2, 3, 4, 3, n - 1, n - 2, 0, 1],
}


@pytest.mark.parametrize("order", list(NODE_ORDERS))
def test_node_arrays_are_numpy_s_values_each_its_own_and_outlive_the_reader(tmp_path, ref_date, order):
    """Nodes read together in one pass come back as arrays of shared room: each array is handed out once, holds
    numpy's values whatever was written into another, and stays whole after the reader and the arrays read with
    it are deleted and their memory taken again."""
    grid = s.core_TimeDateGrid_Equal(ref_date, 2, 12)
    scenarios = 3000
    data = np.random.default_rng(23).normal(size=(scenarios, ASSETS, len(grid)))
    path = tmp_path / "order.npz"
    np.savez(path, **entries(grid, data, gen_info=counts(simul_num=scenarios, timegrid_num=len(grid))))
    r = s.core_ScenarioResult(str(path))
    nodes = NODE_ORDERS[order](len(grid))
    arrays = []
    for k in nodes:
        values = r.multiPathAllTPos(k)
        np.testing.assert_array_equal(values, data[:, :, k].T, err_msg=f"node {k}")
        assert values.flags.writeable and values.flags.c_contiguous and values.shape == (ASSETS, scenarios)
        # what a caller writes into one array is no other array's value, nor the next read's
        values[:] = -1.0
        arrays.append(values)
    for i, a in enumerate(arrays):
        assert not any(np.may_share_memory(a, b) for b in arrays[i + 1:]), nodes[i]
    kept = {}
    for k in nodes:
        kept.setdefault(k, r.multiPathAllTPos(k))
    del r, arrays, values
    for k in list(kept)[::2]:
        del kept[k]
    taken = [np.full(ASSETS * scenarios, 7.0) for _ in range(2 * len(grid))]
    for k, values in kept.items():
        np.testing.assert_array_equal(values, data[:, :, k].T, err_msg=f"node {k}")
    assert all((t == 7.0).all() for t in taken)


@pytest.mark.parametrize("slow", ["a million entries", "empty deflate blocks"])
def test_ctrl_c_stops_opening_a_file_of_long_work_and_no_values(tmp_path, grid, data, slow):
    """Seconds of work that give no value: a directory of a million empty entries (92 MB), or 46 MB of empty
    deflate blocks before the generation record."""
    arrays = entries(grid, data)
    path = tmp_path / "long.npz"
    if slow == "a million entries":
        write_zip(path, arrays, {}, padding=10**6)
    else:
        record = npy_bytes(arrays["gen_info"])
        z = zlib.compressobj(9, zlib.DEFLATED, -15)
        stream = EMPTY_BLOCKS * (2 * 10**6) + z.compress(record) + z.flush()
        write_zip(path, arrays, {"gen_info": (8, stream, zlib.crc32(record), len(record))})
    code, err, stopped = interrupted(INTERRUPTED_OPEN, str(path))
    assert code != 0 and err.rstrip().endswith("KeyboardInterrupt"), err
    # what was read from the signal to the stop, which no load changes: the directory (54 MB) is read in pieces of
    # 1 MiB and the entries' local headers two calls each, the signal looked for between two pieces and every 1,024
    # entries, at most 1 MiB or 2,048 calls and the stamp's two; the deflate data 64 KB a call and looked at every
    # 16 calls, at most 1 MiB. Unchecked, the reader goes on through the rest of the directory, of the two million
    # calls, or of the 46 MB.
    assert stopped.reads < 10000 and stopped.bytes < 4 * 2**20, stopped


def test_files_of_many_entries_and_empty_deflate_blocks_read_as_the_original(tmp_path, grid, data):
    arrays = entries(grid, data)
    record = npy_bytes(arrays["gen_info"])
    z = zlib.compressobj(9, zlib.DEFLATED, -15)
    stream = EMPTY_BLOCKS * 1000 + z.compress(record) + z.flush()
    path = tmp_path / "padded.npz"
    write_zip(path, arrays, {"gen_info": (8, stream, zlib.crc32(record), len(record))}, padding=70000)
    r = s.core_ScenarioResult(str(path))
    assert (r.assetNum(), r.simulNum(), r.timegridNum()) == (ASSETS, SCENARIOS, len(grid))
    np.testing.assert_array_equal(r.multiPath(3), data[3])


def with_header_bytes(array, old, new):
    """The ".npy" image of array with bytes of its header replaced, of the same length."""
    npy = npy_bytes(array)
    end = npy.index(b"\n") + 1
    assert len(old) == len(new) and old in npy[:end]
    return stored(npy[:end].replace(old, new, 1) + npy[end:])


def undecodable_members(grid, data, case):
    arrays = entries(grid, data)
    members = {name: stored(npy_bytes(array)) for name, array in arrays.items()}
    if case == "entry name":
        return [(name.encode() + b".npy", member) for name, member in members.items()] + \
            [(b"\xff.npy", stored(npy_bytes(data))), (b"\xff.npy", stored(npy_bytes(data)))]
    if case == "field name":
        members["timegrid"] = with_header_bytes(arrays["timegrid"], b"'date'", b"'\xffate'")
    elif case == "type":
        members["data"] = with_header_bytes(arrays["data"], b"'<f8'", b"'<\xff8'")
    else:
        members["models"] = with_header_bytes(arrays["models"], b"False", b"\xe9alse")
    return [(name.encode() + b".npy", member) for name, member in members.items()]


@pytest.mark.parametrize("case, message", [
    ("entry name", "npz_load: entry \\xff.npy appears twice - {path}"),
    ("field name", "result file error. entry timegrid is stored as descr [('\\xffate', '<i8'), ('date_str', '|S8'), "
     "('dt', '<f8'), ('time', '<f8')], fortran_order False, shape (5,), which this reader cannot read exactly"),
    ("type", "result file error. entry data is stored as descr '<\\xff8', fortran_order False, shape (4, 2, 5), "
     "which this reader cannot read exactly"),
    ("header text", "result file error. entry models: parse_npy_header: unexpected character '\\xe9'"),
])
def test_a_refusal_quoting_bytes_that_are_not_text_says_which(tmp_path, grid, data, case, message):
    path = tmp_path / "undecodable.npz"
    write_members(path, undecodable_members(grid, data, case))
    with pytest.raises(RuntimeError) as error:
        s.core_ScenarioResult(str(path))
    assert str(error.value) == message.format(path=path)


@pytest.mark.parametrize("kind", ["named pipe", "link to a named pipe", "directory", "character device"])
def test_only_a_regular_file_is_opened_and_a_pipe_is_not_waited_for(tmp_path, kind):
    """A named pipe with no writer would block opening it: a hang fails the child's timeout."""
    if kind == "character device" and os.geteuid() != 0:
        pytest.skip("only root makes device nodes")
    path = tmp_path / "node"
    if "pipe" in kind:
        os.mkfifo(tmp_path / "pipe")
        os.symlink("pipe", path) if kind.startswith("link") else os.rename(tmp_path / "pipe", path)
    elif kind == "directory":
        path.mkdir()
    else:
        os.mknod(path, 0o600 | stat.S_IFCHR, os.makedev(1, 5))
    shown = "named pipe" if "pipe" in kind else kind
    assert outcomes(["s.core_ScenarioResult(%r)" % str(path)], setup="import selvarant as s", timeout=60) == [
        ("RuntimeError", "npz_load: not a regular file but a %s - %s" % (shown, path))]


DEFLATED_GRID = """
import sys
import resource
import selvarant as s
with open("/proc/self/status") as lines:
    size = next(int(line.split()[1]) for line in lines if line.startswith("VmSize:")) * 1024
# 128 MiB more address space than the process has: far less than the grid claims
resource.setrlimit(resource.RLIMIT_AS, (size + (128 << 20), resource.RLIM_INFINITY))
try:
    s.core_ScenarioResult(sys.argv[1])
    print("opened")
except (RuntimeError, MemoryError) as error:
    print(type(error).__name__, error)
"""


def test_a_claimed_grid_is_not_held_ahead_of_the_nodes_it_really_gives(tmp_path, grid, data):
    """gen_info, the grid's and the data's headers agree on a grid of 2^23 nodes and no scenario: the grid
    inflates to 256 MiB of zeros, a grid refused at its first node's date (serial 0)."""
    nodes = 2**23
    head = io.BytesIO()
    np.lib.format.write_array_header_1_0(head, {"descr": np.lib.format.dtype_to_descr(TIMEGRID),
                                                "fortran_order": False, "shape": (nodes,)})
    head = head.getvalue()
    bomb, crc = deflated_zeros(head, nodes * TIMEGRID.itemsize)
    arrays = entries(grid, data, gen_info=counts(timegrid_num=nodes, simul_num=0), average_data=None,
                     analytic_data=None, correlation=None)
    arrays["data"] = np.zeros((0, ASSETS, nodes))
    path = tmp_path / "grid.npz"
    write_zip(path, arrays, {"timegrid": (8, bomb, crc, len(head) + nodes * TIMEGRID.itemsize)})
    assert path.stat().st_size < 1 << 20
    if SANITIZED:
        pytest.skip("the sanitizer reserves address space of its own")
    done = subprocess.run([sys.executable, "-c", DEFLATED_GRID, str(path)], capture_output=True, text=True,
                          timeout=60, env=child_environment())
    assert done.returncode == 0, done.stderr[-2000:]
    assert done.stdout == ("RuntimeError Date's serial number (0) outside allowed range [367-109574], i.e. "
                           "[January 1st, 1901-December 31st, 2199]\n")


HOLD_SHORT_OF_MEMORY = """
import sys
import resource
import selvarant as s
with open("/proc/self/status") as lines:
    size = next(int(line.split()[1]) for line in lines if line.startswith("VmSize:")) * 1024
# 64 MiB more address space than the process has: half what the file's values take
resource.setrlimit(resource.RLIMIT_AS, (size + (64 << 20), resource.RLIM_INFINITY))
try:
    r = s.core_ScenarioResult(sys.argv[1])
    r.multiPathAllTPos(1)
    print("read")
except (RuntimeError, MemoryError) as error:
    print(type(error).__name__, error)
"""


@pytest.mark.skipif(SANITIZED, reason="the sanitizer reserves address space of its own")
@pytest.mark.parametrize("method", [0, 8], ids=["stored, held by a read across scenarios", "deflated, held on open"])
def test_a_hold_short_of_memory_names_what_it_held_and_its_size(tmp_path, grid, method):
    """128 MiB of values in a process allowed 64 MiB more: the refusal names the entry held and its bytes."""
    scenarios = (1 << 24) // (ASSETS * len(grid)) + 1
    values = scenarios * ASSETS * len(grid)
    head = npy_header((scenarios, ASSETS, len(grid)))
    if method == 0:
        member = stored(head + bytes(values * 8))
    else:
        data, crc = deflated_zeros(head, values * 8)
        member = (8, data, crc, len(head) + values * 8)
    small = np.zeros((1, ASSETS, len(grid)))
    arrays = entries(grid, small, gen_info=counts(simul_num=scenarios, timegrid_num=len(grid)))
    path = tmp_path / "large.npz"
    write_zip(path, arrays, {"data": member})
    del member
    done = subprocess.run([sys.executable, "-c", HOLD_SHORT_OF_MEMORY, str(path)], capture_output=True, text=True,
                          timeout=120, env=child_environment())
    assert done.returncode == 0, done.stderr[-2000:]
    assert done.stdout == "RuntimeError out of memory holding data: %d values, %d bytes - %s\n" % (
        values, values * 8, path)


READ_ACROSS = """
import json, sys
import numpy as np
import selvarant as s
path = sys.argv[1]
with np.load(path) as npz:
    data = npz["data"]
r = s.core_ScenarioResult(path)
times = r.timeGrid().times()
def read(call):
    "the reads and bytes a call costs"
    before = r._fileReads()
    call()
    after = r._fileReads()
    return [after[0] - before[0], after[1] - before[1]]
def check_scenario():
    np.testing.assert_array_equal(r.multiPath(7), data[7])
def check_nodes():
    for k in range(len(times)):
        np.testing.assert_array_equal(r.multiPathAllTPos(k), data[:, :, k].T)
    t = (times[3] + 2 * times[4]) / 3
    between = data[:, :, 3] + (t - times[3]) * (data[:, :, 4] - data[:, :, 3]) / (times[4] - times[3])
    np.testing.assert_allclose(r.multiPathAllTPosInterpolateTime(t), between.T, rtol=0, atol=1e-14)
    np.testing.assert_array_equal(r.multiPathAllTPosInterpolateDate(r.timeGrid().dates()[5]), data[:, :, 5].T)
def check_columns():
    for a in range(data.shape[1]):
        np.testing.assert_array_equal(r.assetPath(a), data[:, a, :])
first = read(check_scenario)
across = read(check_nodes if sys.argv[2] == "nodes" else check_columns)
again = read(lambda: (check_nodes(), check_columns(), check_scenario()))
print(json.dumps([data.nbytes, first, across, again]))
"""


@pytest.mark.parametrize("order", ["nodes", "columns"])
@pytest.mark.parametrize("save", [np.savez, np.savez_compressed], ids=["stored", "deflated"])
def test_reads_across_scenarios_give_numpy_s_values_from_one_pass_over_the_file(tmp_path, ref_date, save, order):
    """Every node, every column and a time and a date between and at nodes, on 3,000 scenarios of 2 assets over 25
    nodes: 150,000 values, more than a piece the reader reads at once. A stored entry is read once, whole and in
    large pieces, by the first read across scenarios, and every read after that takes no more from the file; a
    deflated one is inflated on open and read from memory. One scenario is read on its own before that, with one
    read of its values."""
    grid = s.core_TimeDateGrid_Equal(ref_date, 2, 12)
    scenarios = 3000
    data = np.random.default_rng(17).normal(size=(scenarios, ASSETS, len(grid)))
    path = tmp_path / "across.npz"
    save(path, **entries(grid, data, gen_info=counts(simul_num=scenarios, timegrid_num=len(grid))))
    done = subprocess.run([sys.executable, "-c", READ_ACROSS, str(path), order], capture_output=True, text=True,
                          timeout=300, env=child_environment())
    assert done.returncode == 0, done.stderr[-2000:]
    nbytes, first, across, again = json.loads(done.stdout)
    assert nbytes == data.nbytes
    if save is np.savez:
        assert first == [1, ASSETS * len(grid) * 8]
        assert across[1] == data.nbytes and 1 < across[0] <= data.nbytes // (64 << 10) + 1, across
    else:
        assert first == across == [0, 0]
    assert again == [0, 0]
