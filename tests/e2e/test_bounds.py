"""Nothing planted in a directory holds a run for long, with nobody there to
press Ctrl-C (under find, cron or CI): a lock that a reader holds on the
directory, a run lock that another run holds (waited for 30 seconds at most,
and not at all with --no-wait), and a voskel.cfg that is a FIFO or a link to an endless
device. Each run ends by itself within its bound. (A sparse file of a terabyte, which takes no
disk, is passed over at once by the reader itself: reader_scale_test.)"""

import fcntl
import os
import signal
import subprocess
import time
import unittest

import harness
import run_lock
import stop_sites

SAMPLE = harness.sample_bytes()
LOCK_WAIT_SECONDS = 30
# What a run that reads no more than a normal file takes, with a sanitizer
# build's start and a busy machine allowed for.
QUICK_SECONDS = 10


def timed_run(d, **options):
    start = time.monotonic()
    result = harness.run(d, **options)
    return result, time.monotonic() - start


class Bounds(unittest.TestCase):
    def assertStoppedUnchanged(self, d, before, result, location):
        self.assertEqual((result.status, result.stdout), (5, harness.stop_line(5, location)))
        self.assertEqual(harness.snapshot(d), before)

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
                before = harness.snapshot(d)
                result, seconds = timed_run(d)
                self.assertLess(seconds, QUICK_SECONDS)
                self.assertStoppedUnchanged(d, before, result, stop_sites.kOldConfigNotPlain)

    def test_a_lock_on_the_directory_by_one_who_may_only_read_it_holds_no_run(self):
        # As root the lock is another user's; otherwise another process's of ours.
        holder_user = harness.UNPRIVILEGED if os.geteuid() == 0 else None
        with harness.scratch() as d:
            harness.put(d, harness.OLD, SAMPLE, 0o644)
            holder = subprocess.Popen(harness.command_as(holder_user, ["flock", "--shared", d, "sleep", "120"]),
                                      stdin=subprocess.DEVNULL, start_new_session=True)
            try:
                deadline = time.monotonic() + 10
                while not self.flocked(d):
                    self.assertLess(time.monotonic(), deadline, "the holder never took the lock")
                    time.sleep(0.01)
                result, seconds = timed_run(d, timeout=120)
            finally:
                # flock(1) holds the lock in the command it starts: the whole group goes.
                os.killpg(holder.pid, signal.SIGKILL)
                holder.wait()
            self.assertLess(seconds, QUICK_SECONDS)
            self.assertEqual((result.status, result.stdout), (0, harness.CLOSING_OUTPUT))

    def test_a_run_lock_held_by_another_run_is_waited_for_30_seconds_or_not_at_all(self):
        # (the arguments, the stop, the least and the most seconds it takes)
        cases = [([], stop_sites.kRunLockTimedOut, LOCK_WAIT_SECONDS - 1, LOCK_WAIT_SECONDS + QUICK_SECONDS),
                 (["--no-wait"], stop_sites.kRunLockBusy, 0, QUICK_SECONDS)]
        for args, stop, least, most in cases:
            with self.subTest(args=args), harness.scratch() as d:
                harness.put(d, harness.OLD, SAMPLE, 0o644)
                before = harness.snapshot(d)
                held = run_lock.hold(os.path.join(d, harness.OLD))
                try:
                    result, seconds = timed_run(d, timeout=120, args=args)
                finally:
                    run_lock.release(held)
                self.assertGreaterEqual(seconds, least)
                self.assertLess(seconds, most)
                self.assertStoppedUnchanged(d, before, result, stop)
                # Once the holder is gone the same files upgrade.
                self.assertEqual(harness.run(d).stdout, harness.CLOSING_OUTPUT)

    def test_a_lease_on_voskel_cfg_is_told_as_another_program_holding_it(self):
        with harness.scratch() as d:
            path = harness.put(d, harness.OLD, SAMPLE, 0o644)
            before = harness.snapshot(d)
            # The lease's break is told to its holder by SIGIO, whose default ends it.
            previous = signal.signal(signal.SIGIO, signal.SIG_IGN)
            fd = os.open(path, os.O_RDONLY)
            try:
                fcntl.fcntl(fd, fcntl.F_SETLEASE, fcntl.F_RDLCK if os.geteuid() != 0 else fcntl.F_WRLCK)
                result, seconds = timed_run(d, timeout=120)
            finally:
                os.close(fd)
                signal.signal(signal.SIGIO, previous)
            self.assertLess(seconds, QUICK_SECONDS)
            self.assertStoppedUnchanged(d, before, result, stop_sites.kOldConfigLeased)
            self.assertIn(b"held open by another program", result.stderr)

    def flocked(self, d):
        fd = os.open(d, os.O_RDONLY | os.O_DIRECTORY)
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            return True
        finally:
            os.close(fd)
        return False


if __name__ == "__main__":
    unittest.main()
