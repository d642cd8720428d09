"""Nothing planted in a directory holds a run for long, with nobody there to
press Ctrl-C (under find, cron or CI): a run lock that someone else holds, a
voskel.cfg that is a FIFO or a link to an endless device, and a sparse file
of 16 TiB that takes no disk. Each run ends by itself within its bound."""

import contextlib
import fcntl
import os
import shutil
import signal
import stat
import subprocess
import tempfile
import time
import unittest

import harness
import v2_record

SAMPLE = harness.sample_bytes()
LOCK_WAIT_SECONDS = 30
LOCK_TIMED_OUT = "0001:0005"
NOT_PLAIN = "0001:0012"
TIB = 1 << 40
# What a run that reads no more than a normal file takes, with a sanitizer
# build's start and a busy machine allowed for.
QUICK_SECONDS = 10


def listing(d):
    """What harness.snapshot gives, but a FIFO is noted without being opened."""
    found = {}
    for name in ["."] + os.listdir(d):
        full = os.path.join(d, name)
        st = os.lstat(full)
        if stat.S_ISFIFO(st.st_mode) or stat.S_ISDIR(st.st_mode):
            found[name] = (st.st_mode, st.st_uid, st.st_ino, st.st_mtime_ns)
        elif stat.S_ISLNK(st.st_mode):
            found[name] = ("link", os.readlink(full))
        else:
            with open(full, "rb") as f:
                found[name] = (st.st_mode, st.st_uid, st.st_ino, st.st_mtime_ns, f.read())
    return found


def timed_run(d, **options):
    start = time.monotonic()
    result = harness.run(d, **options)
    return result, time.monotonic() - start


class Bounds(unittest.TestCase):
    def assertStoppedUnchanged(self, d, before, result, location):
        self.assertEqual((result.status, result.stdout), (5, harness.stop_line(5, location)))
        self.assertEqual(listing(d), before)

    def test_a_fifo_or_an_endless_device_is_refused_at_once(self):
        cases = [
            ("voskel.cfg a FIFO with no writer", lambda d: os.mkfifo(os.path.join(d, harness.OLD))),
            ("voskel.cfg a link to /dev/zero", lambda d: os.symlink("/dev/zero", os.path.join(d, harness.OLD))),
            ("voskel.cfg a link to a FIFO", lambda d: (os.mkfifo(os.path.join(d, "pipe")),
                                                     os.symlink("pipe", os.path.join(d, harness.OLD)))),
        ]
        for what, make in cases:
            with self.subTest(what), harness.scratch() as d:
                make(d)
                harness.put(d, harness.NEW, b"the user's older version-2 file", 0o600)
                before = listing(d)
                result, seconds = timed_run(d)
                self.assertLess(seconds, QUICK_SECONDS)
                self.assertStoppedUnchanged(d, before, result, NOT_PLAIN)

    def test_a_lock_held_by_someone_else_is_waited_for_30_seconds(self):
        # As root the lock is another user's; otherwise another process's of ours.
        holder_user = harness.UNPRIVILEGED if os.geteuid() == 0 else None
        with harness.scratch() as d:
            harness.put(d, harness.OLD, SAMPLE, 0o644)
            before = listing(d)
            holder = subprocess.Popen(harness.command_as(holder_user, ["flock", "--exclusive", d, "sleep", "120"]),
                                      stdin=subprocess.DEVNULL, start_new_session=True)
            try:
                deadline = time.monotonic() + 10
                while not self.locked(d):
                    self.assertLess(time.monotonic(), deadline, "the holder never took the lock")
                    time.sleep(0.01)
                result, seconds = timed_run(d, timeout=120)
            finally:
                # flock(1) holds the lock in the command it starts: the whole group goes.
                os.killpg(holder.pid, signal.SIGKILL)
                holder.wait()
            self.assertGreaterEqual(seconds, LOCK_WAIT_SECONDS - 1)
            self.assertLess(seconds, LOCK_WAIT_SECONDS + QUICK_SECONDS)
            self.assertStoppedUnchanged(d, before, result, LOCK_TIMED_OUT)
            # Once the holder is gone the same files upgrade.
            self.assertEqual(harness.run(d).stdout, harness.CLOSING_OUTPUT)

    def locked(self, d):
        fd = os.open(d, os.O_RDONLY | os.O_DIRECTORY)
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            return True
        finally:
            os.close(fd)
        return False


@contextlib.contextmanager
def on_tmpfs():
    """A scratch directory on a tmpfs, which stores holes and takes files of
    16 TiB (ext4 stops just short of that)."""
    if not os.path.isdir("/dev/shm"):
        raise unittest.SkipTest("no /dev/shm here")
    d = tempfile.mkdtemp(prefix="voskel-sparse-", dir="/dev/shm")
    try:
        yield d
    finally:
        shutil.rmtree(d, ignore_errors=True)


class SparseFile(unittest.TestCase):
    """Holes read as zeros, which are neither a line end nor the end-of-data
    byte, so passing over a hole is passing over its bytes, at once."""

    def sparse(self, d, head, tail):
        path = os.path.join(d, harness.OLD)
        with open(path, "wb") as f:
            f.write(head)
            f.seek(16 * TIB)
            f.write(tail)
            f.truncate()
        st = os.stat(path)
        if st.st_blocks * 512 > 1 << 20:
            self.skipTest("this file system stores no holes")
        return path

    def test_a_sparse_16_tib_file_is_read_at_once(self):
        lines = SAMPLE.split(b"\r\n")
        values = v2_record.SAMPLE_VALUES
        cases = [
            # The first line runs into the hole: its first 255 bytes are
            # kept, and the rest of the line is passed over.
            ("line 1 runs on for 16 TiB", lines[0], b"\r\n" + b"\r\n".join(lines[1:]),
             [(lines[0] + bytes(255))[:255]] + values[1:]),
            # Where a number is due, blanks are passed over, zeros among them.
            ("16 TiB of zeros before the number on line 3", b"\r\n".join(lines[:2]) + b"\r\n",
             b"\r\n".join(lines[2:]), values),
            ("nothing but 16 TiB of zeros", b"", b"",
             [bytes(255)] + v2_record.v1_defaults()[1:]),
        ]
        for what, head, tail, expected in cases:
            with self.subTest(what), on_tmpfs() as d:
                self.sparse(d, head, tail)
                result, seconds = timed_run(d)
                self.assertLess(seconds, QUICK_SECONDS)
                self.assertEqual((result.status, result.stdout), (0, harness.CLOSING_OUTPUT))
                files = harness.tree(d)
                self.assertEqual(sorted(files), [harness.NEW])
                record = v2_record.record_from_v1(expected)
                self.assertTrue(files[harness.NEW] == record, v2_record.differences(files[harness.NEW], record))


if __name__ == "__main__":
    unittest.main()
