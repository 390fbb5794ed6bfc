"""The helpers that run a test's child interpreter import the module under test however PYTHONPATH
names it (`make demo` and a hand-run suite write it relative to the repository), and reach it with Ctrl-C
however the suite was started."""
import json
import os
import subprocess
import sys

import selvarant
from isolated import EXIT_BOUND, SETUP_BOUND, STOP_BOUND, child_environment, interrupted

SLEEPER = "import selvarant, time\nprint('go', flush=True)\ntime.sleep(30)\n"


def test_a_child_in_another_folder_imports_the_module_on_a_relative_pythonpath(monkeypatch):
    monkeypatch.setenv("PYTHONPATH", os.path.relpath(os.path.dirname(os.path.abspath(selvarant.__file__))))
    code, err, stopped = interrupted(SLEEPER, work=0)
    assert code != 0 and err.rstrip().endswith("KeyboardInterrupt"), err
    assert stopped.cpu < STOP_BOUND


def test_ctrl_c_reaches_a_child_of_a_suite_that_ignores_it():
    """A suite run from a background job inherits SIGINT ignored, and a child interpreter installs no handler
    for an ignored signal: the helper's Ctrl-C was lost and the child ran its call to the end."""
    script = ("import json, signal\nsignal.signal(signal.SIGINT, signal.SIG_IGN)\nfrom isolated import interrupted\n"
              "code, err, stopped = interrupted(%r, work=0)\nprint(json.dumps([code, err.rstrip()[-200:], stopped.cpu]))"
              % SLEEPER)
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                          cwd=os.path.dirname(os.path.abspath(__file__)), env=child_environment(),
                          timeout=SETUP_BOUND + EXIT_BOUND)
    assert done.returncode == 0, done.stderr[-2000:]
    code, err, stopped = json.loads(done.stdout.splitlines()[-1])
    assert code != 0 and err.endswith("KeyboardInterrupt"), err
    assert stopped < STOP_BOUND
