"""Runs the built voskel-upgrade in scratch directories and looks at what it left.

The program is always started in a session of its own with no controlling
terminal, so its console falls back to plain standard output and the tests see
exactly the bytes it writes.
"""

import contextlib
import os
import pwd
import re
import shutil
import stat
import subprocess
import tempfile
import time
import unittest
from dataclasses import dataclass

PROGRAM = os.environ.get("VOSKEL_UPGRADE", "")
SOURCE_DIR = os.environ.get("VOSKEL_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
SAMPLE = os.path.join(SOURCE_DIR, "samples", "voskel.cfg")

OLD = "voskel.cfg"
NEW = "voskel2.cfg"
# The name the new file is written under before it is renamed to NEW.
TEMP = "voskel2.cfg.tmp"
RECORD_SIZE = 5442

# The code a run stops with when the system reports EIO.
EIO_CODE = 162
# The line of any fatal stop; the groups are the code and the two halves
# of the location. stop_line() gives the exact line of one.
STOP_LINE = re.compile(rb"Runtime error (\d{3}) at ([0-9A-F]{4}):([0-9A-F]{4})\.\r\n")

NOT_FOUND_OUTPUT = b"\r\nVOSKEL.CFG FILE NOT FOUND..\r\n"
CLOSING_OUTPUT = b"Thankyou for using VOSKEL UPGRADE V1.00 - V2.00. To run type:\r\nVOSKEL\r\n"

UNPRIVILEGED = "nobody"
# The reason a test that runs the program as UNPRIVILEGED gives when it skips.
AS_ANOTHER_USER = "runs the program as another user (chown, setpriv)"

# Older voskel2.cfg files for a run to replace; the size is what each is for.
# Shorter than a record, so that a listing's size tells it from the new file,
# and within one page, so that it takes a single page of a tmpfs.
SHORT_OLDER_NEW = (b"an older version-2 file " * 200)[:3000]
# Longer than a record, so that a record written over it without cutting it
# would leave its tail behind.
LONG_OLDER_NEW = (b"an older version-2 file, longer than a record " * 200)[:6000]
# A temporary file left by a run that was killed.
STALE_TEMP = b"left by a run that was killed\r\n"

STRACE = shutil.which("strace")
STRACE_MISSING = "strace is not installed (scripts/deps.sh test installs it)"

# How long a test waits for a run, or for a run to reach some point, before it fails.
WAIT_SECONDS = 20

# LeakSanitizer cannot work while the process is traced (strace) and cannot
# stop the world without ptrace rights; keep sanitizer reports otherwise on.
TRACED_ENV = {"ASAN_OPTIONS": "detect_leaks=0:abort_on_error=1"}


def needs_root(reason):
    """Skips a test or a test class, with `reason` as the one-line message,
    unless it runs as root: mounts, namespaces, a second user, file attributes
    and loop devices are open to root alone. As root the test runs."""
    return unittest.skipUnless(os.geteuid() == 0, f"needs root: {reason}")


def skip_case_unless_root(test, reason):
    """The same for one case of a table, called inside its subTest, so that
    the other cases still run."""
    if os.geteuid() != 0:
        test.skipTest(f"needs root: {reason}")


def needs_strace(test):
    """Skips a test or a test class where strace is not installed."""
    return unittest.skipIf(STRACE is None, STRACE_MISSING)(test)


@dataclass
class Result:
    status: int
    stdout: bytes
    stderr: bytes


def sample_bytes():
    with open(SAMPLE, "rb") as f:
        return f.read()


def sample_with_line(k, text):
    """The sample with line `k` (from 1) replaced by `text`."""
    lines = sample_bytes().split(b"\r\n")
    lines[k - 1] = text
    return b"\r\n".join(lines)


@contextlib.contextmanager
def scratch(owner=None):
    """A fresh directory, removed afterwards. With `owner`, it belongs to that user."""
    path = tempfile.mkdtemp(prefix="voskel-e2e-")
    try:
        if owner is not None:
            entry = pwd.getpwnam(owner)
            os.chown(path, entry.pw_uid, entry.pw_gid)
        # Users other than root must reach the directory through /tmp.
        os.chmod(path, 0o755)
        yield path
    finally:
        subprocess.run(["chmod", "-R", "u+rwX", path], check=False)
        shutil.rmtree(path, ignore_errors=True)


def program_for(user):
    """A copy of the program that `user` may execute wherever the build tree is."""
    if user is None:
        return PROGRAM
    home = tempfile.mkdtemp(prefix="voskel-bin-")
    os.chmod(home, 0o755)
    copy = os.path.join(home, "voskel-upgrade")
    shutil.copy2(PROGRAM, copy)
    os.chmod(copy, 0o755)
    return copy


def command_as(user, argv):
    """`argv` run as `user` with that user's own ids and no extra groups."""
    if user is None:
        return argv
    uid, gid = ids_of(user)
    return ["setpriv", f"--reuid={uid}", f"--regid={gid}", "--clear-groups", "--"] + argv


def run(cwd, user=None, wrap=None, env=None, timeout=120, umask=None, args=()):
    """Runs the program in `cwd` with the arguments `args`. `wrap` is a list put
    before the program (strace, ...). `umask`, when given, is the child's file
    creation mask (otherwise it inherits ours)."""
    program = program_for(user)
    argv = [program] + list(args)
    if wrap:
        argv = list(wrap) + argv
    argv = command_as(user, argv)
    full_env = dict(os.environ)
    full_env.update(env or {})
    try:
        proc = subprocess.run(argv, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, start_new_session=True, env=full_env,
                              timeout=timeout, umask=-1 if umask is None else umask)
    finally:
        if program != PROGRAM:
            shutil.rmtree(os.path.dirname(program), ignore_errors=True)
    return Result(proc.returncode, proc.stdout, proc.stderr)


def start(cwd, wrap=(), stdout=subprocess.PIPE, gate=None, preexec_fn=None, env=None):
    """The program started in `cwd` as run() starts it, without waiting for it;
    collect() waits. `wrap` as for run(). With `gate` (the read end of a pipe),
    a shell before it waits for one line on it, so that several runs can be
    let go at once. `preexec_fn` runs in the child before the program. `env`,
    when given, is the program's whole environment instead of ours."""
    argv = list(wrap) + [PROGRAM]
    if gate is not None:
        argv = ["sh", "-c", f'read -r _ <&{gate} && exec "$@"', "sh"] + argv
    return subprocess.Popen(argv, cwd=cwd, stdin=subprocess.DEVNULL, stdout=stdout,
                            stderr=subprocess.PIPE, start_new_session=True,
                            pass_fds=(gate,) if gate is not None else (), preexec_fn=preexec_fn, env=env)


def collect(proc, timeout=WAIT_SECONDS):
    """The result of a started run, once it has ended; killed if it takes longer than `timeout`."""
    try:
        stdout, stderr = proc.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.communicate()
        raise
    return Result(proc.returncode, stdout or b"", stderr or b"")


def wait_until(condition, what, timeout=WAIT_SECONDS, every=0.002):
    """Polls `condition` every `every` seconds and gives its first true value;
    fails naming `what` if none comes within `timeout`."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(every)


def waits_for_lock_on(pid, path):
    """Whether process `pid` waits, blocked in the kernel, for a file lock on
    `path` that another holds: /proc/locks lists a waiter on that file, and
    the process sleeps in a lock call. Evidence that a run has come to its
    run lock and waits there, which no length of sleep could give. (A lock
    of an open file description lists no process, so the process's own
    wait says whose it is.)"""
    st = os.stat(path)
    where = f"{os.major(st.st_dev):02x}:{os.minor(st.st_dev):02x}:{st.st_ino}"
    with open("/proc/locks") as f:
        # "1: -> OFDLCK ADVISORY  WRITE -1 08:01:5678 0 EOF" for a waiter.
        listed = any(len(fields) > 6 and fields[1] == "->" and fields[6] == where
                     for fields in (line.split() for line in f))
    try:
        with open(f"/proc/{pid}/wchan") as f:
            wchan = f.read()
    except OSError:
        return False
    return listed and ("lock" in wchan or "setlk" in wchan)


def tree(path):
    """Every file below `path` with its bytes, directories as None."""
    found = {}
    for root, dirs, files in os.walk(path):
        for d in dirs:
            found[os.path.relpath(os.path.join(root, d), path)] = None
        for name in files:
            full = os.path.join(root, name)
            with open(full, "rb") as f:
                found[os.path.relpath(full, path)] = f.read()
    return found


def snapshot(path, leave_out=None, change_times=False):
    """Everything at and below `path` as it stands, without following links: for
    a file its mode, owner, inode, modification time and bytes, for a directory
    its mode, owner and modification time (which moves whenever a name in it is
    created or removed, even for a moment), for a link its target, for a FIFO,
    a device or a socket its mode, owner and inode, never opened. `path`
    itself is the entry ".". Two equal snapshots mean nothing was created,
    removed, replaced, rewritten or re-permissioned. Names for which
    `leave_out` is true are not looked at. With `change_times`, every entry
    also has its inode and change time, which move when anything at all is
    done to it (a chmod, a link, a rename)."""
    def entry(full):
        st = os.lstat(full)
        extra = (st.st_ino, st.st_ctime_ns) if change_times else ()
        if stat.S_ISLNK(st.st_mode):
            return ("link", os.readlink(full)) + extra
        if stat.S_ISDIR(st.st_mode):
            return ("dir", st.st_mode, st.st_uid, st.st_gid, st.st_mtime_ns) + extra
        if not stat.S_ISREG(st.st_mode):
            return ("special", st.st_mode, st.st_uid, st.st_gid, st.st_ino, st.st_mtime_ns) + extra
        with open(full, "rb") as f:
            return ("file", st.st_mode, st.st_uid, st.st_gid, st.st_ino, st.st_mtime_ns, f.read()) + extra

    found = {".": entry(path)}
    for root, dirs, files in os.walk(path):
        for name in dirs + files:
            full = os.path.join(root, name)
            if leave_out is None or not leave_out(name):
                found[os.path.relpath(full, path)] = entry(full)
    return found


def ids_of(user):
    """The user's id and the id of their own group."""
    entry = pwd.getpwnam(user)
    return entry.pw_uid, entry.pw_gid


def chown(path, user):
    os.chown(path, *ids_of(user), follow_symlinks=False)


def mode_of(d, name):
    """The permission bits of `name` in `d`, not following a link."""
    return stat.S_IMODE(os.lstat(os.path.join(d, name)).st_mode)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def put(path, name, data, mode=None):
    """Writes `data` as `name` (str, or bytes for a name that is no text) in
    `path`, with `mode` if given; gives the file's path."""
    full = os.path.join(os.fsencode(path), name) if isinstance(name, bytes) else os.path.join(path, name)
    with open(full, "wb") as f:
        f.write(data)
    if mode is not None:
        os.chmod(full, mode)
    return full


def put_all(path, entries):
    """Puts `entries` into `path`: name -> bytes, or name -> (bytes, mode)."""
    for name, content in entries.items():
        data, mode = content if isinstance(content, tuple) else (content, None)
        put(path, name, data, mode)


def with_sample(d, owner=None, mode=None):
    """The shipped sample as voskel.cfg in `d`, belonging to `owner` and of `mode` where given."""
    full = put(d, OLD, sample_bytes(), mode)
    if owner is not None:
        chown(full, owner)
    return full


def stop_line(code, location):
    """The exact line of a fatal stop: code as three digits, location as SSSS:OOOO."""
    return b"Runtime error %03d at %s.\r\n" % (code, location.encode())


def not_found_words(d, upgraded=False):
    """The line in words after the not-found message of a run in `d`, as the
    Linux program writes it on standard error."""
    where = f"voskel-upgrade: there is no voskel.cfg in the directory {os.path.realpath(d)}"
    if upgraded:
        return f"{where}, but voskel2.cfg is there: it is upgraded already, and nothing was changed\n".encode()
    return (f"{where}, so nothing was changed; run it in the directory that holds voskel.cfg, or name that "
            "directory\n").encode()


# The line in words after an interrupt's end, on standard error: before the
# upgrade was done, and after.
INTERRUPTED_NOTHING_CHANGED = b"voskel-upgrade: interrupted; nothing was changed\n"
INTERRUPTED_UPGRADED = (b"voskel-upgrade: interrupted after the upgrade was done: voskel2.cfg is written and "
                        b"voskel.cfg removed\n")



def proc_file(pid, name):
    """The bytes of /proc/PID/NAME, or None once the process is gone."""
    try:
        with open(f"/proc/{pid}/{name}", "rb") as f:
            return f.read()
    except OSError:
        return None


def processes():
    """The ids of every process there is now."""
    return [int(entry) for entry in os.listdir("/proc") if entry.isdigit()]


def processes_under(path):
    """The processes whose command line names something under `path`."""
    under = os.fsencode(path)
    return [pid for pid in processes()
            if any(a.startswith(under) for a in (proc_file(pid, "cmdline") or b"").split(b"\0"))]


def children_of(pid):
    """The processes whose parent is `pid`."""
    # The command name is in parentheses and may itself hold any byte.
    stats = ((child, proc_file(child, "stat")) for child in processes())
    return [child for child, stat in stats if stat and int(stat.rsplit(b")", 1)[1].split()[1]) == pid]


def traced_program(tracer, program=None):
    """The pid of the program that strace `tracer` runs, once it runs it, else
    None. strace first forks children of its own, to learn what the kernel
    lets it do, that end at once: the first child is not always the program."""
    program = os.path.realpath(program or PROGRAM)
    for child in children_of(tracer):
        try:
            if os.readlink(f"/proc/{child}/exe") == program:
                return child
        except OSError:
            pass
    return None
