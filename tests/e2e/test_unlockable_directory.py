"""A directory whose file system refuses the run lock (a write lock on the
settings' file) as a matter of what it supports still upgrades, unlocked;
any other refusal of the lock stops the run before anything is read. The
refusals are injected into the lock call with strace, as no NFS server can
be mounted here: a file system that does not support locking answers
EBADF, EINVAL, ENOLCK, EOPNOTSUPP or ENOSYS."""

import unittest

import checks
import faults
import harness
import stop_sites

# The errors that mean "this file system takes no such lock".
NOT_SUPPORTED = ["EBADF", "EINVAL", "ENOLCK", "EOPNOTSUPP", "ENOSYS"]
# Errors that mean something is really wrong: (errno, the code of its stop).
REALLY_WRONG = [("EIO", harness.EIO_CODE), ("EPERM", 5), ("ENOMEM", harness.EIO_CODE),
                ("EDEADLK", harness.EIO_CODE)]
# What fcntl answers when another holds the lock: a run with --no-wait
# does not wait for it.
HELD = ["EAGAIN", "EACCES"]


@harness.needs_strace
class RefusedLock(checks.Checks):
    def locked_run(self, d, error, args=()):
        """Runs the upgrade in `d` with its run lock refused by `error`, and
        checks that the refusal landed on that lock."""
        result, trace = faults.traced_run(d, ["-e", "trace=fcntl"], inject=f"fcntl:error={error}", args=args)
        refused = [c for c in trace.calls if c.injected()]
        self.assertEqual(len(refused), 1, trace.calls)
        self.assertIn(error, refused[0].result)
        self.assertIn("F_OFD_SETLK", refused[0].args)
        self.assertIn("F_WRLCK", refused[0].args)
        return result

    def test_a_file_system_that_takes_no_lock_still_upgrades(self):
        for error in NOT_SUPPORTED:
            for fixture in ("first upgrade", "over an older voskel2.cfg"):
                with self.subTest(error=error, fixture=fixture), harness.scratch() as d:
                    harness.with_sample(d)
                    if fixture != "first upgrade":
                        harness.put(d, harness.NEW, harness.SHORT_OLDER_NEW, 0o640)
                    self.assertUpgraded(d, self.locked_run(d, error))

    def test_any_other_refusal_stops_before_anything_is_read(self):
        for error, code in REALLY_WRONG:
            with self.subTest(error=error), harness.scratch() as d:
                harness.with_sample(d)
                before = harness.snapshot(d)
                self.assertStopped(d, before, self.locked_run(d, error), code, stop_sites.kRunLock)

    def test_a_lock_held_by_another_stops_a_run_that_does_not_wait_at_once(self):
        for error in HELD:
            with self.subTest(error=error), harness.scratch() as d:
                harness.with_sample(d)
                before = harness.snapshot(d)
                self.assertStopped(d, before, self.locked_run(d, error, ["--no-wait"]), 5, "0001:0007")


if __name__ == "__main__":
    unittest.main()
