"""QuantLib steps its lattices back on OpenMP threads: the tests' own QuantLib references are priced on one,
as our calibrator prices its trees."""
import contextlib
import ctypes

from isolated import child_environment

# the runtime QuantLib's library is linked with, already loaded with it
_GOMP = ctypes.CDLL("libgomp.so.1")


@contextlib.contextmanager
def one_thread():
    """QuantLib's OpenMP regions started by this thread run on it alone, as the calibrator runs them."""
    saved = _GOMP.omp_get_max_threads()
    _GOMP.omp_set_num_threads(1)
    try:
        yield
    finally:
        _GOMP.omp_set_num_threads(saved)


def user_environment():
    """The environment without the OpenMP settings a user does not have by default."""
    return {k: v for k, v in child_environment().items() if not k.startswith(("OMP_", "GOMP_"))}
