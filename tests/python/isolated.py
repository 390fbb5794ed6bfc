"""Hostile calls run in a child interpreter, so a crash fails one test instead of ending the run."""
import json
import os
import signal
import subprocess
import sys
import textwrap
import time

# under the address sanitizer (its runtime preloaded into the interpreter) memory is reserved and
# kept by the sanitizer's allocator: address-space caps and resident-memory measures do not apply
SANITIZED = "libasan" in os.environ.get("LD_PRELOAD", "")


def child_environment():
    """The environment with PYTHONPATH's entries made absolute: a child that runs in another folder
    still imports the module that this run tests."""
    env = dict(os.environ)
    if env.get("PYTHONPATH"):
        env["PYTHONPATH"] = os.pathsep.join(os.path.abspath(p) for p in env["PYTHONPATH"].split(os.pathsep))
    return env

_CHILD = r'''
import json, sys
import numpy as np
import QuantLib as ql
import selvarant as s
from selvarant import _selvarant
{setup}
for source in json.loads(sys.argv[1]):
    print(json.dumps(["start", source]), flush=True)
    try:
        *statements, last = source.split("\n")
        exec("\n".join(statements))
        value = eval(last)
        outcome = ["ok", repr(value)]
    except BaseException as error:
        outcome = [type(error).__name__, str(error)]
    print(json.dumps(outcome), flush=True)
'''


def outcomes(cases, setup="", timeout=60):
    """[(exception name or "ok", message or repr)] of each case, run in order: its last line is
    evaluated, the lines before it executed."""
    script = _CHILD.format(setup=textwrap.dedent(setup))
    done = subprocess.run([sys.executable, "-c", script, json.dumps(list(cases))], capture_output=True,
                          text=True, timeout=timeout, env=child_environment())
    lines = [json.loads(line) for line in done.stdout.splitlines()]
    results = [tuple(line) for line in lines if line[0] != "start"]
    assert done.returncode == 0, "child died (%d) in %r\n%s" % (done.returncode, lines[-1][1] if lines else None,
                                                                 done.stderr[-2000:])
    return results


def unexpected_outcomes(cases, setup="", timeout=60):
    """The cases (code, exception name or "ok", text the message or repr holds) whose outcome differs,
    each with what it gave."""
    results = outcomes([code for code, _, _ in cases], setup, timeout)
    return [(code[:80], result) for (code, kind, text), result in zip(cases, results)
            if result[0] != kind or text not in result[1]]


# Runs a script and stamps the moment its KeyboardInterrupt reached Python: the stop is timed by the
# machine's monotonic clock, without the interpreter's exit, which a loaded machine may slow.
_STAMPED = r'''
import sys, time
script, sys.argv = sys.argv[1], sys.argv[:1] + sys.argv[2:]
try:
    exec(compile(script, "<interrupted>", "exec"), {"__name__": "__main__"})
except KeyboardInterrupt:
    print(time.monotonic(), flush=True)
    raise
'''


def interrupted(script, *args, when_started=lambda: None):
    """Runs the script in a child that prints "go" before its long call, sends it Ctrl-C half a second
    later (when_started runs in between): its return code, its standard error and the seconds it took
    to stop."""
    child = subprocess.Popen([sys.executable, "-c", _STAMPED, script, *args], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True, cwd=os.path.dirname(os.path.abspath(__file__)),
                             env=child_environment())
    try:
        if child.stdout.readline() != "go\n":
            child.kill()
            raise AssertionError("the child stopped before its long call:\n" + child.communicate()[1][-2000:])
        when_started()
        time.sleep(0.5)
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=10)
        stamp = out.split()
        return child.returncode, err, (float(stamp[-1]) if stamp else float("inf")) - sent
    finally:
        child.kill()
