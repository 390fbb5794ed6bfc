"""The helpers that run a test's child interpreter import the module under test however PYTHONPATH
names it: `make demo` and a hand-run suite write it relative to the repository."""
import os
import selvarant
from isolated import interrupted


def test_a_child_in_another_folder_imports_the_module_on_a_relative_pythonpath(monkeypatch):
    monkeypatch.setenv("PYTHONPATH", os.path.relpath(os.path.dirname(os.path.abspath(selvarant.__file__))))
    code, err, stopped = interrupted("import selvarant, time\nprint('go', flush=True)\ntime.sleep(30)\n", work=0)
    assert code != 0 and err.rstrip().endswith("KeyboardInterrupt"), err
    assert stopped < 5
