"""Hostile calls run in a child interpreter, so a crash fails one test instead of ending the run."""
import collections
import json
import os
import select
import signal
import subprocess
import sys
import tempfile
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
for source in json.loads(sys.stdin.read()):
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
    # the cases go through standard input: a command-line argument holds 128 kB at most
    done = subprocess.run([sys.executable, "-c", script], input=json.dumps(list(cases)), capture_output=True,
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


# Runs a script and stamps the work it had done when its KeyboardInterrupt reached Python: the CPU time of its
# process, and the read calls and bytes it had asked of the system (the file reads of a reader's long work). A
# count of reads is the same on a loaded machine; CPU time is not stretched as the time on a clock is, but shared
# caches and a host's stolen time still lengthen it. A process started from a background job inherits SIGINT
# ignored, and Python then installs no handler: the signal would be lost.
#
# When the script prints "go", a timer on the process's CPU clock is set to stop it (SIGSTOP) once it has taken
# the given CPU seconds more: it stops wherever its work then is, and the helper stamps it stopped before it sends
# Ctrl-C and lets it go on. Where the signal lands and what is counted after it depend on no scheduling of either
# process: a helper stamping a running child and then signalling it counted whatever the child did while the
# helper waited for a core, and a child whose work ended before a late helper looked had no signal to stop at.
_STAMPED = r'''
import ctypes, signal, sys
signal.signal(signal.SIGINT, signal.default_int_handler)
script, work, sys.argv = sys.argv[1], float(sys.argv[2]), sys.argv[:1] + sys.argv[3:]
rt = ctypes.CDLL("librt.so.1", use_errno=True)


class Event(ctypes.Structure):  # struct sigevent, padded to its 64 bytes
    _fields_ = [("value", ctypes.c_void_p), ("signo", ctypes.c_int), ("notify", ctypes.c_int),
                ("padding", ctypes.c_byte * 64)]


class Spec(ctypes.Structure):  # struct itimerspec: no interval, a first expiry after seconds and nanoseconds
    _fields_ = [("interval", ctypes.c_long * 2), ("value", ctypes.c_long * 2)]


def stop_after(seconds):
    timer = ctypes.c_void_p()
    # CLOCK_PROCESS_CPUTIME_ID (2), SIGEV_SIGNAL (0)
    if rt.timer_create(2, ctypes.byref(Event(None, signal.SIGSTOP, 0)), ctypes.byref(timer)) != 0 or \
            rt.timer_settime(timer, 0, ctypes.byref(Spec((0, 0), (int(seconds), int(seconds % 1 * 1e9)))), None) != 0:
        raise OSError(ctypes.get_errno(), "no CPU-time timer")


def go_print(*args, **kwargs):
    print(*args, **kwargs)
    if args == ("go",) and work > 0:
        stop_after(work)


try:
    exec(compile(script, "<interrupted>", "exec"), {"__name__": "__main__", "print": go_print})
except KeyboardInterrupt:
    with open("/proc/self/stat") as stat, open("/proc/self/io") as io:
        ticks = stat.read().rsplit(")", 1)[1].split()[11:13]
        counts = dict(line.split(": ") for line in io.read().splitlines())
        print(" ".join(ticks + [counts["syscr"], counts["rchar"]]), flush=True)
    raise
'''

#: the work a child did between Ctrl-C and its KeyboardInterrupt: CPU seconds, read calls and bytes read
Work = collections.namedtuple("Work", "cpu reads bytes")


def cpu_seconds(pid):
    """The CPU time a process has taken on all its threads: the work it has done."""
    with open("/proc/%d/stat" % pid) as stat:
        return _seconds(stat.read().rsplit(")", 1)[1].split()[11:13])


def _work(pid):
    with open("/proc/%d/io" % pid) as io:
        counts = dict(line.split(": ") for line in io.read().splitlines())
    return Work(cpu_seconds(pid), int(counts["syscr"]), int(counts["rchar"]))


def _seconds(ticks):
    return sum(int(t) for t in ticks) / os.sysconf("SC_CLK_TCK")


def _stopped(pid):
    """True once every thread of the process has stopped, or it has ended."""
    try:
        threads = os.listdir("/proc/%d/task" % pid)
    except FileNotFoundError:
        return True
    for thread in threads:
        try:
            with open("/proc/%d/task/%s/stat" % (pid, thread)) as stat:
                if stat.read().rsplit(")", 1)[1].split()[0] not in ("T", "t", "Z", "X"):
                    return False
        except (FileNotFoundError, ProcessLookupError):  # a thread that ended
            pass
    return True


# Hang bounds, over ten times the slowest case with every core busy: the child's set-up before its long
# call, and its stop and exit after Ctrl-C.
SETUP_BOUND = 600
EXIT_BOUND = 120

# The CPU seconds a child may take from Ctrl-C to its KeyboardInterrupt: 50 times the most measured, 0.06 s (a
# calibration inside a tree of 5,000 steps), with three suites at once on eight busy cores. Every case it bounds
# has more than twice as much work left when the signal comes, or more than EXIT_BOUND: a child that does not stop
# fails. Readers of files are bounded by their reads instead, which no load changes.
STOP_BOUND = 3.0


def interrupted(script, *args, work=0.5, when_started=lambda: None):
    """Runs the script in a child that prints "go" before its long call; when_started runs, and the child,
    once it has taken work CPU seconds more, is stopped, stamped and given Ctrl-C: its return code, its
    standard error and the Work it did between the signal and the KeyboardInterrupt (infinite where none came)."""
    child = subprocess.Popen([sys.executable, "-c", _STAMPED, script, repr(float(work)), *args],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                             cwd=os.path.dirname(os.path.abspath(__file__)), env=child_environment())
    try:
        started = select.select([child.stdout], [], [], SETUP_BOUND)[0] and child.stdout.readline() == "go\n"
        if not started:
            child.kill()
            raise AssertionError("the child stopped or hung before its long call:\n"
                                 + child.communicate()[1][-2000:])
        when_started()
        if work == 0:
            child.send_signal(signal.SIGSTOP)
        for _ in range(100 * SETUP_BOUND):  # sleeps of 10 ms at least
            if child.poll() is not None or _stopped(child.pid):
                break
            time.sleep(0.01)
        sent = _work(child.pid) if child.poll() is None and _stopped(child.pid) else None
        child.send_signal(signal.SIGINT)
        child.send_signal(signal.SIGCONT)
        out, err = child.communicate(timeout=EXIT_BOUND)
        stamp = (out.splitlines() or [""])[-1].split()
        if sent is None or len(stamp) != 4:
            return child.returncode, err, Work(float("inf"), float("inf"), float("inf"))
        return child.returncode, err, Work(_seconds(stamp[:2]) - sent.cpu, int(stamp[2]) - sent.reads,
                                           int(stamp[3]) - sent.bytes)
    finally:
        child.kill()


# Runs a script in a child under strace, tracing the system calls named and getpid, which the script calls around
# the work to count (Python's os.getpid asks the system each time).
_COUNTED = r'''
import os, sys
script, sys.argv = sys.argv[1], sys.argv[:1] + sys.argv[2:]
setup, work = script.split("#COUNT\n")
exec(compile(setup, "<setup>", "exec"))
os.getpid()
exec(compile(work, "<work>", "exec"))
os.getpid()
'''


def system_calls(script, calls, *args, timeout=600):
    """{call: count} of the system calls named that a child makes in the part of script after a line "#COUNT",
    counted by strace; the lines before it run first, uncounted."""
    with tempfile.TemporaryDirectory() as folder:
        log = os.path.join(folder, "calls")
        subprocess.run(["strace", "-f", "-qq", "-e", "trace=getpid," + ",".join(calls), "-o", log,
                        sys.executable, "-c", _COUNTED, script, *args], check=True, timeout=timeout,
                       cwd=os.path.dirname(os.path.abspath(__file__)), env=child_environment(),
                       stdout=subprocess.DEVNULL)
        with open(log) as f:
            names = [line.split(None, 1)[1].split("(", 1)[0] for line in f if "(" in line]
    marks = [k for k, name in enumerate(names) if name == "getpid"]
    assert len(marks) >= 2, "the child marked no counted part"
    return collections.Counter(name for name in names[marks[-2] + 1:marks[-1]])
