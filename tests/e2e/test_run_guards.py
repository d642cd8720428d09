"""What the run does when its surroundings get in the way: a standard output
nobody reads, a failing existence test, limits on file size and stack, a read
held up and an interrupt, a directory that cannot be read, files and
directories that may not change, and a voskel2.cfg that links to someone
else's file. Each either finishes the upgrade or stops before it has changed
anything."""

import os
import pathlib
import resource
import signal
import stat
import subprocess
import tempfile
import unittest

import checks
import faults
import harness
import race_window as rw
import stop_sites
import v2_record

SAMPLE = harness.sample_bytes()
RECORD = v2_record.SAMPLE_RECORD
NOBODY = harness.UNPRIVILEGED
QUIET_INTERRUPT = 255


def run_limited(d, limit, value, env=None):
    """The program with one resource limit (soft and hard) set to `value`."""
    proc = harness.start(d, preexec_fn=lambda: resource.setrlimit(limit, (value, value)), env=env)
    return harness.collect(proc)


def small_environment():
    """The environment a low stack limit is tried with: the kernel puts the
    environment on the stack at a random offset, and our own (a few KiB under
    CI) would then overflow a 16 KiB stack in the loader now and then, before
    the program runs at all. A sanitizer's options are kept."""
    return {k: v for k, v in os.environ.items() if k in ("PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS")}


class ClosedStandardOutput(checks.Checks):
    """As `voskel-upgrade | true`: the reader is gone before anything is written."""

    def run_into_closed_pipe(self, d, wrap=()):
        read_end, write_end = os.pipe()
        os.close(read_end)
        try:
            proc = harness.start(d, wrap=wrap, stdout=write_end)
        finally:
            os.close(write_end)
        return harness.collect(proc)

    def test_nobody_reading_the_output_changes_no_outcome(self):
        # (what, files, status, whether the upgrade is done, standard error)
        refused = (b"voskel-upgrade: voskel.cfg is read-only, and the upgrade would remove it after writing "
                   b"voskel2.cfg, so it did not start; make it writable (chmod u+w voskel.cfg), then run again\n")
        cases = [
            ("an upgrade", {harness.OLD: (SAMPLE, 0o644)}, 0, True, b""),
            ("not found", {}, 0, False, harness.not_found_words),
            ("a refusal: voskel.cfg read-only", {harness.OLD: (SAMPLE, 0o444)}, 5, False, refused),
        ]
        for what, entries, status, upgraded, stderr in cases:
            with self.subTest(what), harness.scratch() as d:
                harness.put_all(d, entries)
                before = harness.snapshot(d)
                result = self.run_into_closed_pipe(d)
                self.assertEqual(result.status, status, "a signal ended it" if result.status < 0 else "")
                self.assertEqual(result.stderr, stderr(d) if callable(stderr) else stderr)
                if upgraded:
                    self.assertEqual(harness.tree(d), {harness.NEW: RECORD})
                else:
                    self.assertEqual(harness.snapshot(d), before)

    @harness.needs_strace
    def test_the_console_writes_really_failed(self):
        with harness.scratch() as d, tempfile.NamedTemporaryFile(prefix="voskel-trace-") as log:
            harness.with_sample(d, mode=0o644)
            result = self.run_into_closed_pipe(d, wrap=[harness.STRACE, "-f", "-o", log.name, "-e", "trace=write"])
            with open(log.name) as f:
                writes = [line for line in f.read().splitlines() if " write(1," in line]
            self.assertTrue(writes)
            self.assertTrue(all("EPIPE" in line for line in writes), writes)
            self.assertEqual(result.status, 0)
            self.assertEqual(harness.tree(d), {harness.NEW: RECORD})


class ExistenceTest(checks.Checks):
    """The first open of voskel.cfg failing: only absence and no access count as absent."""

    @harness.needs_strace
    def test_an_open_that_fails_for_other_reasons_stops_the_run(self):
        entries = {harness.OLD: (SAMPLE, 0o644)}
        with harness.scratch() as d:
            harness.put_all(d, entries)
            _, clean = faults.traced_run(d, faults.TRACE_ALL)
            first_open = next(c for c in clean.calls if c.name in {"open", "openat"} and harness.OLD in c.strings())
        # (errno injected, the stop's code, or None for "not found")
        cases = [("EMFILE", 4), ("EIO", harness.EIO_CODE), ("ENOENT", None), ("EACCES", None), ("EPERM", None)]
        for errno_name, code in cases:
            with self.subTest(errno_name), harness.scratch() as d:
                harness.put_all(d, entries)
                before = harness.snapshot(d)
                result, trace = faults.traced_run(
                    d, faults.TRACE_ALL, inject=f"{first_open.name}:error={errno_name}:when={first_open.occurrence}")
                hit = [c for c in trace.calls if c.injected()]
                self.assertEqual(len(hit), 1)
                self.assertEqual(hit[0].strings(), first_open.strings())
                self.assertIn(errno_name, hit[0].result)
                if code is None:
                    self.assertNotFound(d, before, result)
                else:
                    self.assertStopped(d, before, result, code, stop_sites.kExistsTest)


class Limits(checks.Checks):
    def test_a_file_size_limit_stops_with_101_and_removes_the_temporary_file(self):
        # One block, as `ulimit -f 1` sets it: part of the record fits.
        for what, entries in [("first upgrade", {harness.OLD: (SAMPLE, 0o644)}),
                              ("over an older voskel2.cfg", {harness.OLD: (SAMPLE, 0o644),
                                                             harness.NEW: (harness.LONG_OLDER_NEW, 0o600)})]:
            with self.subTest(what), harness.scratch() as d:
                harness.put_all(d, entries)
                result = run_limited(d, resource.RLIMIT_FSIZE, 1024)
                self.assertEqual(result.stdout, harness.stop_line(101, stop_sites.kTempWrite))
                self.assertEqual(result.status, 101)
                self.assertKept(faults.state_of(d), entries)

    def test_a_low_stack_limit_does_not_crash_the_upgrade(self):
        sanitized = b"__asan_init" in pathlib.Path(harness.PROGRAM).read_bytes()
        for kib in (64, 32, 16):
            with self.subTest(f"{kib} KiB"), harness.scratch() as d:
                limit = kib * 1024
                if sanitized and kib < 32:
                    # AddressSanitizer's red zones and its read interceptor
                    # deepen every frame: at 16 KiB about one run in 300
                    # overflows in the sanitizer, which says nothing of the
                    # program's own need. The plain build holds 16 KiB.
                    self.skipTest(f"a sanitized build's frames are the sanitizer's at {kib} KiB")
                # The program's --version loads what the program loads (the C
                # library, and a sanitizer's runtime in such a build) and reads
                # nothing: where that cannot start, no upgrade could.
                alone = subprocess.run([harness.PROGRAM, "--version"], capture_output=True, env=small_environment(),
                                       preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_STACK, (limit, limit)))
                if alone.returncode != 0:
                    self.skipTest(f"the program's libraries themselves do not start with a {kib} KiB stack")
                harness.put(d, harness.OLD, SAMPLE)
                self.assertUpgraded(d, run_limited(d, resource.RLIMIT_STACK, limit, env=small_environment()))


class InterruptedBeforeWriting(checks.Checks):
    """A read or a wait held up, and Ctrl-C: status 255, no text, nothing changed."""

    @harness.needs_strace
    def test_an_interrupt_while_the_read_is_held_up_ends_quietly(self):
        entries = {harness.OLD: (SAMPLE, 0o644), harness.NEW: (harness.LONG_OLDER_NEW, 0o600)}

        def reading_old(calls, d):
            return rw.first(calls, lambda c: c.name == "read" and c.fd_path() == os.path.join(d, harness.OLD))
        # A slow disk or a hung network mount, as strace holds the first read of voskel.cfg.
        pause = rw.pause_at(entries, reading_old, "enter", 2.0)
        with harness.scratch() as d:
            harness.put_all(d, entries)
            before = harness.snapshot(d)
            held = rw.start(d, pause)
            try:
                rw.wait_for_window(held)
                os.kill(held.tracee, signal.SIGINT)
            finally:
                result, text = rw.finish(held)
            self.assertIsNone(rw.landed(held, text, killed=False))
            self.assertIn("--- SIGINT", text)
            self.assertEqual((result.status, result.stdout), (QUIET_INTERRUPT, b""))
            self.assertEqual(harness.snapshot(d), before)

    @harness.needs_strace
    def test_a_run_waiting_for_another_ends_quietly_on_interrupt(self):
        entries = {harness.OLD: (SAMPLE, 0o644)}

        def reading_old(calls, d):
            return rw.first(calls, lambda c: c.name == "read" and c.fd_path() == os.path.join(d, harness.OLD))
        # The first run is held before it has changed anything, so whatever
        # changes while it is held is the waiting run's doing.
        pause = rw.pause_at(entries, reading_old, "enter", 1.0)
        with harness.scratch() as d:
            harness.put_all(d, entries)
            held = rw.start(d, pause)
            try:
                rw.wait_for_window(held)
                before = harness.snapshot(d)
                second = harness.start(d)
                harness.wait_until(lambda: rw.waiting_for_lock(second.pid) or second.poll() is not None,
                                   "the second run to wait or end")
                self.assertIsNone(second.poll(), "the second run did not wait")
                os.kill(second.pid, signal.SIGINT)
                interrupted = harness.collect(second, timeout=5)
                # It ended on the interrupt, not because the first let go.
                still_held = rw.in_window(held)
                during = harness.snapshot(d)
            finally:
                first, text = rw.finish(held)
            self.assertIsNone(rw.landed(held, text, killed=False))
            self.assertTrue(still_held, "the first run had already gone on")
            self.assertEqual((interrupted.status, interrupted.stdout, interrupted.stderr),
                             (QUIET_INTERRUPT, b"", harness.INTERRUPTED_NOTHING_CHANGED))
            self.assertEqual(during, before)
            self.assertUpgraded(d, first)


@harness.needs_root(harness.AS_ANOTHER_USER)
class UnreadableDirectory(checks.Checks):
    def test_a_directory_that_cannot_be_opened_stops_before_writing(self):
        for what, older in [("first upgrade", None), ("over an older voskel2.cfg", harness.LONG_OLDER_NEW)]:
            with self.subTest(what), harness.scratch(owner=NOBODY) as d:
                harness.chown(harness.put(d, harness.OLD, SAMPLE, 0o644), NOBODY)
                if older is not None:
                    harness.chown(harness.put(d, harness.NEW, older, 0o644), NOBODY)
                os.chmod(d, 0o300)
                before = harness.snapshot(d)
                self.assertStopped(d, before, harness.run(d, user=NOBODY), 5, stop_sites.kDirectoryOpen)


@harness.needs_root("mounts an ext4 loop image in a mount namespace, sets file attributes")
class FileAttributesOnExt4(checks.Checks):
    """chattr flags on a real ext4 disk. The image is mounted inside a mount
    namespace held open by a sleeping process; the test reaches it through
    that process's root (/proc/PID/root), so the mount goes with the process."""

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="voskel-ext4-")
        image, mnt = os.path.join(cls.scratch, "fs.img"), os.path.join(cls.scratch, "mnt")
        os.mkdir(mnt)
        script = ('truncate -s 16M "$1" && mkfs.ext4 -q "$1" && mount -o loop "$1" "$2" '
                  '&& chmod 755 "$2" && echo ready && exec sleep 600')
        cls.holder = subprocess.Popen(["unshare", "-m", "--propagation", "private", "sh", "-c", script, "sh",
                                       image, mnt], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                      stderr=subprocess.PIPE, start_new_session=True)
        line = cls.holder.stdout.readline()
        if line != b"ready\n":
            cls.holder.wait()
            err = cls.holder.stderr.read()
            cls.tearDownClass()
            raise unittest.SkipTest(f"no ext4 loop mount here: {err.decode(errors='replace').strip()}")
        cls.root = f"/proc/{cls.holder.pid}/root{mnt}"
        cls.cases = 0

    @classmethod
    def tearDownClass(cls):
        if cls.holder.poll() is None:
            cls.holder.kill()
            cls.holder.wait()
        cls.holder.stdout.close()
        cls.holder.stderr.close()
        subprocess.run(["rm", "-rf", cls.scratch], check=False)

    def fresh_dir(self):
        FileAttributesOnExt4.cases += 1
        d = os.path.join(self.root, f"case{self.cases}")
        os.mkdir(d)
        os.chmod(d, 0o755)
        return d

    def chattr(self, flag, path):
        subprocess.run(["chattr", flag, path], check=True)

    def test_immutable_or_append_only_stops_before_writing(self):
        # ext4 reports a file's flags with the look at its name (statx). Where
        # the look reports none (the C library's stand-in for a kernel without
        # statx, which the injected ENOSYS calls up, as a file system that
        # keeps flags but does not report them there) or is refused (EPERM, as
        # by a sandbox), they are read through an opening of the file.
        def statx_failing(error):
            return [harness.STRACE, "-qq", "-o", "/dev/null", "-e", "trace=statx", "-e",
                    f"inject=statx:error={error}"]
        # (the flag, on what, where it stops, what the run is wrapped in)
        old_sealed, dir_sealed = stop_sites.kOldConfigSealed, stop_sites.kDirectorySealed
        cases = [("+i", harness.OLD, old_sealed, None), ("+a", harness.OLD, old_sealed, None),
                 ("+i", harness.OLD, old_sealed, "ENOSYS"), ("+a", harness.OLD, old_sealed, "ENOSYS"),
                 ("+i", harness.OLD, old_sealed, "EPERM"),
                 ("+i", ".", dir_sealed, None), ("+a", ".", dir_sealed, None)]
        for flag, on, location, statx_error in cases:
            with self.subTest(f"chattr {flag} {on}" + (f", statx failing with {statx_error}" if statx_error else "")):
                wrap = statx_failing(statx_error) if statx_error else None
                if wrap and harness.STRACE is None:
                    self.skipTest(harness.STRACE_MISSING)
                d = self.fresh_dir()
                harness.put(d, harness.OLD, SAMPLE, 0o644)
                target = os.path.join(d, on)
                self.chattr(flag, target)
                lsattr = subprocess.run(["lsattr", "-d", target], capture_output=True, check=True).stdout
                self.assertIn(flag[1].encode(), lsattr.split()[0])
                before = harness.snapshot(d)
                try:
                    self.assertStopped(d, before, harness.run(d, wrap=wrap, env=harness.TRACED_ENV if wrap else None),
                                       5, location)
                finally:
                    self.chattr(flag.replace("+", "-"), target)
                # Without the flag the same files upgrade.
                self.assertUpgraded(d, harness.run(d))


@harness.needs_root("makes files of another user (chown, setpriv)")
class LinkedVoskel2Cfg(checks.Checks):
    def test_a_link_to_another_users_private_file_gives_way_to_the_runners_own_file(self):
        # (who runs it, whose private file the link points to)
        for runner, owner in [(None, NOBODY), (NOBODY, "root")]:
            with self.subTest(f"run by {runner or 'root'}, the file of {owner}"), \
                    harness.scratch(owner=runner) as d, harness.scratch() as elsewhere:
                target = harness.put(elsewhere, "private", harness.LONG_OLDER_NEW, 0o600)
                harness.chown(target, owner)
                harness.put(d, harness.OLD, SAMPLE, 0o644)
                if runner is not None:
                    harness.chown(os.path.join(d, harness.OLD), runner)
                os.symlink(target, os.path.join(d, harness.NEW))
                target_before = harness.snapshot(elsewhere)
                result = harness.run(d, user=runner, umask=0o027)
                self.assertUpgraded(d, result)
                st = os.lstat(os.path.join(d, harness.NEW))
                self.assertTrue(stat.S_ISREG(st.st_mode))
                self.assertEqual(stat.S_IMODE(st.st_mode), 0o640)
                self.assertEqual((st.st_uid, st.st_gid), harness.ids_of(runner or "root"))
                self.assertEqual(harness.snapshot(elsewhere), target_before)


if __name__ == "__main__":
    unittest.main()
