"""The run lock as another run of the upgrade holds it: a write lock of an
open file description (F_OFD_SETLK) on voskel.cfg, opened for writing. Only
those who may write the file can take it."""

import fcntl
import os
import struct


def _whole_file(kind):
    # struct flock: l_type, l_whence, l_start, l_len, l_pid (0 for an OFD lock).
    return struct.pack("hhqqi", kind, os.SEEK_SET, 0, 0, 0)


def hold(path):
    """Takes the lock on the file `path` as a run would; returns the
    descriptor that holds it, for release()."""
    fd = os.open(path, os.O_RDWR | os.O_NONBLOCK)
    try:
        fcntl.fcntl(fd, fcntl.F_OFD_SETLK, _whole_file(fcntl.F_WRLCK))
    except OSError:
        os.close(fd)
        raise
    return fd


def release(fd):
    os.close(fd)


# A process that holds the lock on argv[1] until it is killed, and says so
# on its standard output once it does: run as a user with PYTHON -c.
HOLDER = r"""
import fcntl, os, struct, sys, time
fd = os.open(sys.argv[1], os.O_RDWR)
fcntl.fcntl(fd, fcntl.F_OFD_SETLKW, struct.pack("hhqqi", fcntl.F_WRLCK, os.SEEK_SET, 0, 0, 0))
print("held", flush=True)
time.sleep(600)
"""


def held_sweep(program, strace, seconds, *args):
    """The command of a sweep of `args` in which every run is held `seconds`
    in its lock call, the one fcntl a run makes, by strace: a run that
    nothing a user plants can hold any more, kept alive for a test to act on."""
    return [strace, "-f", "-qq", "-o", "/dev/null", "-e", "trace=fcntl",
            "-e", f"inject=fcntl:delay_enter={int(seconds * 1000000)}", program, *args]


def in_tracing_stop(stat):
    """Whether the /proc/PID/stat text `stat` is of a process its tracer holds (state t)."""
    return stat is not None and stat.rsplit(b")", 1)[1].split()[0] == b"t"


def is_sweeps_run(cmdline):
    """Whether the /proc/PID/cmdline bytes `cmdline` are those of a sweep's
    own run, once started (before its exec a child still has the sweep's)."""
    return cmdline is not None and b"--no-wait" in cmdline.split(b"\0")
