"""Race windows opened on purpose: one run held at one system call by strace
while the test starts a second run, changes files or kills the held one, and a
watcher that looks at the directory again and again all the while.
"""

import os
import re
import signal
import subprocess
import tempfile
import threading
import time
from dataclasses import dataclass, field

import faults
import harness

TEMP = harness.TEMP
WAIT_SECONDS = harness.WAIT_SECONDS


@dataclass
class Pause:
    """Where the held run stops: `call` (a call of a clean trace of the same
    files, so that its name and count are strace's when=) held for `seconds`
    before it is made ("enter") or after it has been made ("exit")."""
    call: faults.Call
    at: str
    seconds: float
    clean_dir: str

    def inject(self):
        return f"{self.call.name}:delay_{self.at}={int(self.seconds * 1e6)}:when={self.call.occurrence}"


def pause_at(entries, choose, at, seconds):
    """Traces a clean run of `entries` and picks the call to hold: `choose`
    gets the calls and the directory's real path and returns an index."""
    with harness.scratch() as d:
        harness.put_all(d, entries)
        result, trace = faults.traced_run(d, faults.TRACE_ALL)
        if result.status != 0 or result.stdout != harness.CLOSING_OUTPUT:
            raise AssertionError(f"the clean run of the fixture failed: {result}")
        return Pause(trace.calls[choose(trace.calls, os.path.realpath(d))], at, seconds, d)


# Choosers for pause_at.
def first(calls, predicate, after=-1):
    """The index of the first call past `after` that `predicate` takes."""
    for i, c in enumerate(calls):
        if i > after and predicate(c):
            return i
    raise AssertionError("the clean trace has no such call")


def creating_temp(calls, d):
    return first(calls, lambda c: c.name in {"open", "openat"} and TEMP in c.strings() and "O_CREAT" in c.args)


def flushing_temp(calls, d):
    return first(calls, lambda c: c.name in faults.FLUSHES and c.fd_path() == os.path.join(d, TEMP))


def reading_back_temp(calls, d):
    return first(calls, lambda c: c.name == "pread64" and c.fd_path() == os.path.join(d, TEMP))


def renaming_temp(calls, d):
    return first(calls, lambda c: c.name in faults.RENAMES and TEMP in c.strings())


def flushing_dir_after_rename(calls, d):
    return first(calls, lambda c: c.name in faults.FLUSHES and c.fd_path() == d, after=renaming_temp(calls, d))


def removing_old(calls, d):
    return first(calls, lambda c: c.name in faults.UNLINKS and c.strings()[-1:] == [harness.OLD])


@dataclass
class Held:
    """A run under strace, held at its pause."""
    proc: subprocess.Popen
    pause: Pause
    log: str
    out: object
    directory: str
    tracee: int = 0


def start(directory, pause):
    fd, log = tempfile.mkstemp(prefix="voskel-held-", suffix=".txt")
    os.close(fd)
    out = tempfile.TemporaryFile()
    argv = ([harness.STRACE, "-f", "-qq", "-y", "-o", log] + faults.TRACE_ALL
            + ["-e", "inject=" + pause.inject(), harness.PROGRAM])
    env = dict(os.environ)
    env.update(harness.TRACED_ENV)
    proc = subprocess.Popen(argv, cwd=directory, stdin=subprocess.DEVNULL, stdout=out,
                            stderr=subprocess.DEVNULL, start_new_session=True, env=env)
    return Held(proc, pause, log, out, directory)


def trace_text(held):
    with open(held.log, errors="replace") as f:
        return f.read()


def call_lines(text):
    """Every call strace has begun to show, finished or not, as (pid, name,
    line). strace pads the pid column to the widest pid the system may give."""
    found = []
    for line in text.splitlines():
        m = re.match(r"^(\d+)\s+(\w+)\(", line)
        if m:
            found.append((int(m.group(1)), m.group(2), line))
    return found


def held_line(held, text):
    """The index among call_lines of the held call, or None before it."""
    lines = call_lines(text)
    count = 0
    for i, (_, name, _) in enumerate(lines):
        if name == held.pause.call.name:
            count += 1
            if count == held.pause.call.occurrence:
                return i
    return None


def wait_for_window(held):
    """Returns once the held run is inside its pause (strace has shown the
    call it holds), with the tracee's pid noted. Fails if the run ended first."""
    deadline = time.monotonic() + WAIT_SECONDS
    while time.monotonic() < deadline:
        text = trace_text(held)
        i = held_line(held, text)
        if i is not None:
            held.tracee = call_lines(text)[i][0]
            return
        if held.proc.poll() is not None:
            raise AssertionError(f"the held run ended before its pause: {text[-2000:]}")
        time.sleep(0.002)
    raise AssertionError("the held run never reached its pause")


def in_window(held):
    """True while the held call is the last one strace has shown and, held on
    the way in, has not come back."""
    if held.proc.poll() is not None:
        return False
    text = trace_text(held)
    lines = call_lines(text)
    i = held_line(held, text)
    if i is None or i != len(lines) - 1:
        return False
    return held.pause.at == "exit" or " = " not in lines[i][2]


def kill(held):
    os.kill(held.tracee, signal.SIGKILL)


def finish(held):
    """Waits for the held run; its result and its trace. The status is
    strace's, which is the program's own when it exited."""
    try:
        status = held.proc.wait(timeout=WAIT_SECONDS)
    except subprocess.TimeoutExpired:
        os.killpg(held.proc.pid, signal.SIGKILL)
        held.proc.wait()
        raise
    held.out.seek(0)
    stdout = held.out.read()
    held.out.close()
    text = trace_text(held)
    os.unlink(held.log)
    return harness.Result(status, stdout, b""), text


def landed(held, text, killed):
    """None if the pause held the very call it was aimed at (the same name,
    count and first argument as in the clean trace) and, for a kill, the run
    died there; otherwise what went wrong."""
    trace = faults.parse_trace(text)
    lines = call_lines(text)
    i = held_line(held, text)
    if i is None:
        return "the held call never came"
    line = lines[i][2]
    want = faults.normalise(held.pause.call.first_arg(), held.pause.clean_dir)
    shown = faults.SYSCALL_LINE.match(line)
    if not shown:
        return f"the held call never came back: {line}"
    got = faults.normalise(faults.split_args(shown.group(3))[0], held.directory)
    if got != want:
        return f"the held call works on {got}, not {want}: {line}"
    if killed:
        if trace.ending != "+++ killed by SIGKILL +++" or i != len(lines) - 1:
            return f"the run did not die in its pause: {lines[-1][2]} / {trace.ending}"
    elif not line.endswith("(DELAYED)"):
        return f"the call was not held: {line}"
    return None


# ---------------------------------------------------------------------------
# A run that is not traced, waiting for the held one.

def waiting_for_lock(pid):
    """True while `pid` waits for a file lock another process holds: a flock
    or a POSIX lock, which /proc/locks lists with the waiter's pid, or a lock
    of an open file description, which it lists with none, so the waiter's
    place in the kernel tells (fcntl_setlk)."""
    if harness.proc_file(pid, "wchan") == b"fcntl_setlk":
        return True
    with open("/proc/locks") as f:
        for line in f:
            fields = line.split()
            if len(fields) > 5 and fields[1] == "->" and fields[5] == str(pid):
                return True
    return False


# ---------------------------------------------------------------------------
# The watcher.

@dataclass
class Watch:
    """Looks at a directory as often as it can until stopped, and keeps every
    moment at which `check` (given the directory) found something wrong."""
    directory: str
    check: object
    looks: int = 0
    wrong: list = field(default_factory=list)
    stop: threading.Event = field(default_factory=threading.Event)
    thread: threading.Thread = None


def watch(directory, check):
    w = Watch(directory, check)

    def loop():
        while not w.stop.is_set():
            problem = check(directory)
            w.looks += 1
            if problem and len(w.wrong) < 20:
                w.wrong.append(problem)
    w.thread = threading.Thread(target=loop, daemon=True)
    w.thread.start()
    return w


def stop_watch(w):
    w.stop.set()
    w.thread.join()
    return w


def read_or_none(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


def settings_kept(old, records):
    """A check for `watch`: at every moment either voskel.cfg is there with
    the bytes `old`, or voskel2.cfg is there and one of `records` (the
    complete new record first); and a voskel2.cfg that is there is always one
    of `records`, never a part of one."""
    def check(directory):
        old_now = read_or_none(os.path.join(directory, harness.OLD))
        new_now = read_or_none(os.path.join(directory, harness.NEW))
        if old_now is not None and old_now != old:
            return f"voskel.cfg changed ({len(old_now)} bytes)"
        if new_now is not None and new_now not in records:
            return f"voskel2.cfg is {len(new_now)} bytes and not a record it may be"
        # voskel2.cfg was looked at after voskel.cfg: had voskel.cfg gone
        # before the record was complete, this look would show it.
        if old_now is None and new_now != records[0]:
            return "voskel.cfg is gone and voskel2.cfg is not the complete record"
        return None
    return check
