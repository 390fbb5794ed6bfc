import gc

import numpy as np
import pytest
import selvarant as s
from selvarant import _selvarant

MT = ("pseudo", "mersennetwister", "invnormal")
# a Latin hypercube's base: numbers placed inside strata of [0, 1)
UNIFORM = ("pseudo", "mersennetwister", "uniform")


def rsg(sampleNum=1000, dimension=10, seed=1, skip=0, mm=False, keys=MT):
    return s.core_Rsg(sampleNum, dimension, seed, skip, mm, *keys)


def test_factory_generator_describes_itself_and_restarts():
    g = rsg()
    assert (g.type(), g.dimension(), g.sampleNum(), g.skip(), g.seed(), g.isMomentMatching()) == \
        ("MersenneTwister", 10, 1000, 0, 1, False)
    first = g.nextSequence()
    assert isinstance(first, tuple) and len(first) == 10
    assert all(isinstance(x, float) for x in first)
    g.nextSequence()
    g.reset()
    assert g.nextSequence() == first
    g.reset()
    third = [g.nextSequence() for _ in range(3)][-1]
    assert rsg(skip=2).nextSequence() == third


def test_moment_matched_generator_from_python():
    g = rsg(sampleNum=50, dimension=4, seed=0, skip=3, mm=True, keys=("sobol", "kuo", "invnormal"))
    assert g.isMomentMatching()
    means = np.array([g.nextSequence() for _ in range(50)]).mean(axis=0)
    assert np.abs(means).max() < 1e-12


@pytest.mark.parametrize("args, error, message", [
    ((10, 10, 1, 0, False) + MT, RuntimeError, "sampleNum must be bigger than 10"),
    ((11, 0, 1, 0, False) + MT, RuntimeError, "dimension must be strict positive"),
    ((11, 1, -1, 0, False) + MT, RuntimeError, "seed must be positive"),
    ((11, 1, 1, 0, False, "faure", "", "invnormal"), RuntimeError, "unknown randomType : 3"),
    ((11, 1, 1, 0, False, "pseudo", "mt", "invnormal"), RuntimeError,
     "unknown psuedo randomtype : mt\navailable - mersennetwister, knuth, ranlux3, ranlux4, lecuyer"),
    ((1000.0, 10, 1, 0, False) + MT, TypeError, "in method 'new_core_Rsg', argument 1 of type 'long'"),
    ((1000, 10, 1, 0, 0) + MT, TypeError, "in method 'new_core_Rsg', argument 5 of type 'bool'"),
    ((2 ** 63, 10, 1, 0, False) + MT, OverflowError, "in method 'new_core_Rsg', argument 1 of type 'long'"),
    ((1000, 10, 1, 0, False, None, "mersennetwister", "invnormal"), ValueError,
     "invalid null reference in method 'new_core_Rsg', argument 6 of type 'std::string const &'"),
    ((1000, 2 ** 40, 1, 0, False) + MT, RuntimeError, "dimension must not exceed 16777216"),
    ((2 ** 31, 10, 1, 0, True) + MT, RuntimeError, "sampleNum must not exceed 2147483647"),
    ((1000, 10, 2 ** 62, 0, False) + MT, RuntimeError, "seed must not exceed 2147483647"),
    ((1000, 10, 1, 2 ** 62, False) + MT, RuntimeError, "skip must not exceed 2147483647"),
])
def test_rsg_refusals(args, error, message):
    with pytest.raises(error) as e:
        s.core_Rsg(*args)
    assert str(e.value) == message


def test_rsg_needs_every_argument():
    with pytest.raises(TypeError):
        s.core_Rsg(1000, 10, 1, 0, False, "pseudo", "mersennetwister")


@pytest.mark.parametrize("rows", [
    [[1, 2.5], [3, 4]],
    ((1, 2.5), (3, 4)),
    np.array([[1, 2.5], [3, 4]]),
    np.array([[1.0, 2.5], [3.0, 4.0]], dtype=np.float32),
    s.DoubleVectorVector([[1, 2.5], [3, 4]]),
])
def test_external_rows_from_lists_and_arrays(rows):
    g = s.core_RsgExternal(2, 2, rows)
    assert (g.type(), g.dimension(), g.sampleNum(), g.skip()) == ("External", 2, 2, 0)
    assert g.nextSequence() == (1.0, 2.5)
    assert g.nextSequence() == (3.0, 4.0)
    with pytest.raises(RuntimeError, match="^not enough external array size - 2$"):
        g.nextSequence()
    g.reset()
    assert g.nextSequence() == (1.0, 2.5)


ARR2D = ("std::vector< std::vector< double,std::allocator< double > >,"
         "std::allocator< std::vector< double,std::allocator< double > > > > const &")


@pytest.mark.parametrize("args, error, message", [
    ((1, 1, []), RuntimeError, "arr2d size must be positive"),
    ((3, 2, [[1, 2], [3, 4]]), RuntimeError, "array size(2) must be same to sampleNum(3)"),
    ((2, 2, [[1, 2], [3]]), RuntimeError, "arr2d[1] size must be greater than or equal to dimension(2)"),
    ((2, 1, [[1, 2], [3]]), RuntimeError, "array[0] size must be same to dimension(1)"),
    ((2, 2, None), ValueError, "invalid null reference in method 'new_core_RsgExternal', argument 3 of type '%s'" % ARR2D),
    ((2, 2, [[1, "a"], [3, 4]]), TypeError, "in method 'new_core_RsgExternal', argument 3 of type '%s'" % ARR2D),
    ((2, 2, np.zeros(2)), TypeError, "in method 'new_core_RsgExternal', argument 3 of type '%s'" % ARR2D),
    ((2, 2, [[1, 2], [3, float("nan")]]), RuntimeError, "arr2d[1][1] must be finite (nan)"),
    ((2, 3, np.array([[0, 0, 0], [-np.inf, 0, np.inf]])), RuntimeError, "arr2d[1][0] must be finite (-inf)"),
    ((1, 2, np.array([[1, np.inf]], dtype=np.float32)), RuntimeError, "arr2d[0][1] must be finite (inf)"),
])
def test_external_refusals(args, error, message):
    with pytest.raises(error) as e:
        s.core_RsgExternal(*args)
    assert str(e.value) == message


def test_latin_hypercube_keeps_its_base_alive():
    base = rsg(dimension=4, keys=("pseudo", "knuth", "uniform"))
    lhs = s.core_RsgLatinHs(base, 8, "Uniform")
    del base
    gc.collect()
    assert (lhs.type(), lhs.dimension(), lhs.sampleNum()) == ("LatinHS", 8, 1000)
    draws = np.array([lhs.nextSequence() for _ in range(1000)])
    for column in draws.T:
        assert sorted((column * 1000).astype(int)) == list(range(1000))
    lhs.reset()


@pytest.mark.parametrize("args, error, message", [
    ((s.IRsgWrapper(), 10, "uniform"), RuntimeError, "Boost assertion failed: px != 0"),
    ((None, 10, "uniform"), ValueError,
     "invalid null reference in method 'new_core_RsgLatinHs', argument 1 of type "
     "'ext::shared_ptr< QuantLib::IRsgWrapper > const &'"),
    ((rsg(dimension=4, keys=UNIFORM), 3, "uniform"), RuntimeError,
     "LHS dimension must be larger than baseRsg dimension"),
    ((rsg(dimension=4, keys=UNIFORM), 6, "uniform"), RuntimeError,
     "dimension is not valid with baseRsg's dimension - multiple by each other"),
    ((s.core_RsgExternal(1, 0, [[]]), 0, "uniform"), RuntimeError, "baseRsg dimension must be strict positive"),
])
def test_latin_hypercube_refusals(args, error, message):
    with pytest.raises(error) as e:
        s.core_RsgLatinHs(*args)
    assert str(e.value) == message


def test_empty_handle():
    empty = s.IRsgWrapper()
    assert not empty and rsg()
    for call in (empty.type, empty.nextSequence, empty.reset, empty.dimension, empty.sampleNum,
                 empty.skip, empty.__deref__):
        with pytest.raises(RuntimeError, match=r"^Boost assertion failed: px != 0$"):
            call()


@pytest.mark.parametrize("function, message", [
    ("IRsgWrapper_nextSequence", "in method 'IRsgWrapper_nextSequence', argument 1 of type 'ext::shared_ptr< IRsgWrapper > const *'"),
    ("IRsgWrapper_reset", "in method 'IRsgWrapper_reset', argument 1 of type 'ext::shared_ptr< IRsgWrapper > *'"),
    ("core_Rsg_seed", "in method 'core_Rsg_seed', argument 1 of type 'RsgPtr *'"),
])
def test_methods_refuse_other_objects_and_none(function, message):
    others = (None, 3)
    if function == "core_Rsg_seed":
        others += (s.core_RsgExternal(1, 1, [[0.5]]), s.core_RsgLatinHs(rsg(keys=UNIFORM), 10, "uniform"))
    for other in others:
        with pytest.raises(TypeError) as e:
            getattr(_selvarant, function)(other)
        assert str(e.value) == message


def test_every_generator_is_an_irsgwrapper():
    external = s.core_RsgExternal(1, 1, [[0.5]])
    for g in (rsg(), external, s.core_RsgLatinHs(rsg(keys=UNIFORM), 10, "InvNormal")):
        assert isinstance(g, s.IRsgWrapper)
    assert not hasattr(external, "seed") and not hasattr(external, "isMomentMatching")
