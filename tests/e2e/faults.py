"""Faults for the end-to-end tests: real ones on a small tmpfs in a mount
namespace of its own, and injected ones through strace, with a reader for
strace's output and a record of the files a run leaves behind.
"""

import os
import re
import subprocess
import tempfile
from dataclasses import dataclass

import harness


@dataclass
class State:
    """The files in a directory: bytes and permission bits, by name."""
    files: dict
    modes: dict

    def names(self):
        return set(self.files)


def state_of(path):
    files = harness.tree(path)
    modes = {name: os.stat(os.path.join(path, name)).st_mode & 0o7777 for name in files}
    return State(files, modes)


def clean_upgrade(entries):
    """What a plain run makes of `entries` (name -> (bytes, mode)) on an ordinary disk."""
    with harness.scratch() as d:
        harness.put_all(d, entries)
        result = harness.run(d)
        assert result.status == 0 and result.stdout == harness.CLOSING_OUTPUT, result
        return state_of(d)


# ---------------------------------------------------------------------------
# A tmpfs of its own.

# A tmpfs counts its size in whole pages (size=1 is one page) and gives every
# file whole pages, so room on it is measured in pages.
PAGE = os.sysconf("SC_PAGE_SIZE")


def pages(n):
    return n * PAGE


@dataclass
class MountedRun:
    result: harness.Result
    state: State


def run_on_tmpfs(options, entries, prepare="", between=(), runs=1, env=None, timeout=120):
    """Runs the program `runs` times in the root of a fresh tmpfs mounted with
    `options`, inside a mount namespace of its own (so the mount goes with the
    test, however it ends). The tmpfs starts with `entries`; `prepare` (sh)
    runs in it before the first run, `between[k]` between run k and the
    next; either failing is a failure of the test itself. A tmpfs is gone
    with its namespace, so after each run its files are copied out and come
    back as that run's state."""
    with harness.scratch() as mountpoint, harness.scratch() as seed_dir, harness.scratch() as out:
        harness.put_all(seed_dir, entries)
        lines = [
            'mount -t tmpfs -o "$OPTIONS" voskel-test "$WORK"',
            'cp -a "$SEED"/. "$WORK"/',
            'cd "$WORK"',
            prepare,
            "set +e",
        ]
        for k in range(runs):
            lines += [
                f'"$PROGRAM" >"$OUT/{k}.stdout" 2>"$OUT/{k}.stderr" </dev/null',
                f'echo $? >"$OUT/{k}.status"',
                f'mkdir "$OUT/{k}" && cp -a "$WORK"/. "$OUT/{k}"/ || exit 98',
            ]
            if k + 1 < runs and k < len(between):
                lines.append(f"{{ {between[k]} ; }} || exit 96")
        lines.append("exit 0")
        full_env = dict(os.environ)
        full_env.update(env or {})
        full_env.update({"PROGRAM": harness.PROGRAM, "WORK": mountpoint, "SEED": seed_dir,
                         "OUT": out, "OPTIONS": options})
        proc = subprocess.run(["unshare", "-m", "--propagation", "private", "sh", "-ec", "\n".join(lines)],
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              start_new_session=True, env=full_env, timeout=timeout)
        if proc.returncode != 0:
            raise RuntimeError(f"setting up the tmpfs failed ({proc.returncode}): {proc.stderr!r}")
        found = []
        for k in range(runs):
            with open(os.path.join(out, f"{k}.stdout"), "rb") as f:
                stdout = f.read()
            with open(os.path.join(out, f"{k}.stderr"), "rb") as f:
                stderr = f.read()
            with open(os.path.join(out, f"{k}.status")) as f:
                status = int(f.read())
            found.append(MountedRun(harness.Result(status, stdout, stderr), state_of(os.path.join(out, str(k)))))
        return found


# ---------------------------------------------------------------------------
# strace.

TRACE_ALL = ["-e", "trace=all"]
FLUSHES = {"fsync", "fdatasync"}
RENAMES = {"rename", "renameat", "renameat2"}
UNLINKS = {"unlink", "unlinkat"}

SYSCALL_LINE = re.compile(r"^(\d+)\s+(\w+)\((.*)\)\s+=\s+(.*)$")


@dataclass
class Call:
    name: str
    args: str
    result: str
    # 1 for the first call of this name in the whole trace: the count strace's
    # inject=NAME:when=N goes by (the program has one thread).
    occurrence: int
    line: str

    def first_arg(self):
        return split_args(self.args)[0] if self.args else ""

    def strings(self):
        """The quoted strings among the arguments, unescaped no further."""
        return re.findall(r'"((?:[^"\\]|\\.)*)"', self.args)

    def fd_path(self):
        """The path strace -y shows for a descriptor in the first argument."""
        m = re.match(r"^-?\d+<(.*)>$", self.first_arg())
        return m.group(1) if m else None

    def injected(self):
        return self.result.endswith("(INJECTED)")


def split_args(args):
    """Top-level arguments of a strace call, split at commas outside quotes,
    brackets, braces and the angle brackets -y puts a descriptor's path in."""
    parts, depth, quoted, escaped, start = [], 0, False, False, 0
    for i, c in enumerate(args):
        if quoted:
            if escaped:
                escaped = False
            elif c == "\\":
                escaped = True
            elif c == '"':
                quoted = False
        elif c == '"':
            quoted = True
        elif c in "([{<":
            depth += 1
        elif c in ")]}>":
            depth -= 1
        elif c == "," and depth == 0:
            parts.append(args[start:i].strip())
            start = i + 1
    parts.append(args[start:].strip())
    return parts


@dataclass
class Trace:
    calls: list
    ending: str          # the last "+++ ... +++" line

    def first_naming(self, name):
        """Index of the first call that names `name` as a path."""
        for i, call in enumerate(self.calls):
            if name in call.strings():
                return i
        raise AssertionError(f"no system call names {name!r}")


def parse_trace(text):
    calls, counts, ending = [], {}, ""
    for line in text.splitlines():
        m = SYSCALL_LINE.match(line)
        if m:
            name = m.group(2)
            counts[name] = counts.get(name, 0) + 1
            calls.append(Call(name, m.group(3), m.group(4), counts[name], line))
        elif "+++" in line:
            ending = line.split(None, 1)[1] if line[0].isdigit() else line
    return Trace(calls, ending)


def normalise(text, directory):
    """A call's argument without what differs from run to run: the scratch
    directory, pipe numbers and addresses."""
    text = text.replace(os.path.realpath(directory), "<dir>")
    text = re.sub(r"pipe:\[\d+\]", "pipe", text)
    return re.sub(r"0x[0-9a-f]+", "0x?", text)


def traced_run(cwd, trace_options, inject=None, timeout=120, umask=None, args=()):
    """Runs the program under strace -f -y with `trace_options` (a list), and
    `inject` (strace's inject= argument) if given, and returns its result and
    its trace. `umask` and `args` as for harness.run."""
    fd, path = tempfile.mkstemp(prefix="voskel-trace-", suffix=".txt")
    os.close(fd)
    try:
        wrap = [harness.STRACE, "-f", "-y", "-o", path] + list(trace_options)
        if inject:
            wrap += ["-e", "inject=" + inject]
        result = harness.run(cwd, wrap=wrap, env=harness.TRACED_ENV, timeout=timeout, umask=umask, args=args)
        with open(path, errors="replace") as f:
            return result, parse_trace(f.read())
    finally:
        os.unlink(path)
