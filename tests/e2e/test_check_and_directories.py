"""--check and named directories. A dry run makes the upgrade's own checks,
changes nothing down to inodes and change times, and gives the status and
the stop of the real run that follows it. Named directories are each worked
on in turn: one as the run there would be, several with a line each and a
summary, whatever mix of good, missing and failing ones they are."""

import contextlib
import os
import signal
import subprocess
import unittest

import harness
import run_lock
import stop_sites

SAMPLE = harness.sample_bytes()
NOBODY = harness.UNPRIVILEGED


def run_args(cwd, args, user=None):
    return harness.run(cwd, user=user, args=args)


def exact_state(path):
    return harness.snapshot(path, change_times=True)


# Each case: what to put in the directory, as whom to run (None: the tester),
# and the stop the real run must give (None for status 0).
def good(d):
    harness.put(d, harness.OLD, SAMPLE)


def old_read_only(d):
    harness.put(d, harness.OLD, SAMPLE, mode=0o444)


def new_read_only(d):
    harness.put(d, harness.OLD, SAMPLE)
    harness.put(d, "VOSKEL2.CFG", b"\x01" * harness.RECORD_SIZE, mode=0o444)


def bad_number(d):
    harness.put(d, "VOSKEL.CFG", harness.sample_with_line(16, b"12a"))


def two_spellings(d):
    harness.put(d, harness.OLD, SAMPLE)
    harness.put(d, "VOSKEL.CFG", SAMPLE)


def stale_temp(d):
    harness.put(d, harness.OLD, SAMPLE)
    harness.put(d, harness.TEMP, b"left by a killed run")


def temp_is_directory(d):
    harness.put(d, harness.OLD, SAMPLE)
    os.mkdir(os.path.join(d, harness.TEMP))


def directory_read_only(d):
    harness.put(d, harness.OLD, SAMPLE)


# The one table of the refusals that need no fault injection: each is run
# with --check and then for real, and both must say the same.
CASES = [
    # name, prepare, needs another user for a read-only directory, stop, and
    # its line in words after "voskel-upgrade: " (whole, with its line end, or
    # how it begins where it names the user's own directory)
    ("not found", lambda d: None, False, None, None),
    ("a good file", good, False, None, None),
    ("a read-only voskel.cfg", old_read_only, False, (5, stop_sites.kOldConfigReadOnly),
     b"voskel.cfg is read-only, and the upgrade would remove it after writing voskel2.cfg, so it did not start; "
     b"make it writable (chmod u+w voskel.cfg), then run again\n"),
    ("a read-only VOSKEL2.CFG", new_read_only, False, (5, stop_sites.kNewConfigReadOnly),
     b"VOSKEL2.CFG is read-only; make it writable (chmod u+w VOSKEL2.CFG), then run again\n"),
    ("a directory this user may not write", directory_read_only, True, (5, stop_sites.kDirectoryWritable),
     b"the current directory takes no new files"),
    ("a bad number on line 16", bad_number, False, (106, "0003:0010"),
     b'VOSKEL.CFG line 16: "12a" is not a number; correct line 16, then run again\n'),
    ("two spellings of voskel.cfg", two_spellings, False, (5, stop_sites.kOldConfigTwice),
     b"voskel.cfg is there under two spellings of its name; keep the one with your settings, move the other away, "
     b"then run again\n"),
    ("an immutable directory", good, "sealed", (5, stop_sites.kDirectorySealed),
     b"the current directory is immutable or append-only"),
    ("a temporary file left behind", stale_temp, False, None, None),
    ("a directory where the temporary file goes", temp_is_directory, False, (5, stop_sites.kTempClearStale),
     b"voskel2.cfg.tmp is left from an earlier run and could not be removed: access denied; check that this user "
     b"may read and write there, then run again\n"),
]


@contextlib.contextmanager
def check_while_held(d):
    """`--check` started in `d` while the run lock on its voskel.cfg is held
    as another run holds it; yields the process, and the lock is let go on
    leaving."""
    held = run_lock.hold(os.path.join(d, harness.OLD))
    try:
        yield subprocess.Popen([harness.PROGRAM, "--check"], cwd=d, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
    finally:
        run_lock.release(held)


class CheckThenRun(unittest.TestCase):
    def prepare(self, d, prepare, read_only_dir):
        prepare(d)
        user = None
        if read_only_dir == "sealed":
            harness.skip_case_unless_root(self, "only root sets the immutable attribute (chattr +i)")
            subprocess.run(["chattr", "+i", d], capture_output=True, check=False)
        elif read_only_dir:
            # Root may write anywhere: the directory is refused to another user.
            if os.geteuid() == 0:
                user = NOBODY
                for name in os.listdir(d):
                    harness.chown(os.path.join(d, name), NOBODY)
                harness.chown(d, NOBODY)
            os.chmod(d, 0o555)
        return user

    def test_check_gives_the_status_of_the_run_that_follows_and_changes_nothing(self):
        for name, prepare, read_only_dir, stop, words in CASES:
            with self.subTest(name), harness.scratch() as d:
                try:
                    self.check_then_run(d, prepare, read_only_dir, stop, words)
                finally:
                    if read_only_dir == "sealed":
                        subprocess.run(["chattr", "-i", d], capture_output=True, check=False)

    def check_then_run(self, d, prepare, read_only_dir, stop, words):
        user = self.prepare(d, prepare, read_only_dir)
        if read_only_dir == "sealed" and subprocess.run(["lsattr", "-d", d], capture_output=True,
                                                        text=True).stdout[4:5] != "i":
            self.skipTest("the file system here takes no immutable attribute")
        before = exact_state(d)
        check = run_args(d, ["--check"], user=user)
        self.assertEqual(exact_state(d), before, "--check changed the directory")
        run = run_args(d, [], user=user)
        self.assertEqual(check.status, run.status)
        if stop is None:
            self.assertEqual(run.status, 0)
            self.assertTrue(check.stdout.startswith(b"voskel-upgrade --check: "), check.stdout)
            self.assertTrue(check.stdout.endswith((b"Nothing was changed.\n", b"change nothing.\n")))
            self.assertEqual(check.stderr, b"")
        else:
            code, location = stop
            self.assertEqual(run.status, code)
            self.assertEqual(check.stdout, harness.stop_line(code, location))
            self.assertEqual(run.stdout, harness.stop_line(code, location))
            self.assertTrue(check.stderr.startswith(b"voskel-upgrade: the upgrade would stop: "), check.stderr)
            # The same words, but for the dry run's opening.
            self.assertEqual(check.stderr.replace(b"the upgrade would stop: ", b""), run.stderr)
            if words.endswith(b"\n"):
                self.assertEqual(run.stderr, b"voskel-upgrade: " + words)
            else:
                self.assertTrue(run.stderr.startswith(b"voskel-upgrade: " + words), run.stderr)

    def test_check_says_what_the_upgrade_would_do(self):
        with harness.scratch() as d:
            stale_temp(d)
            harness.put(d, "Voskel2.Cfg", b"\x01" * harness.RECORD_SIZE)
            check = run_args(d, ["--check"])
        self.assertEqual(check.status, 0)
        self.assertEqual(check.stdout, b"voskel-upgrade --check: voskel.cfg reads well (63 items) and every check "
                         b"passed. The upgrade would remove voskel2.cfg.tmp, left by an earlier run, write "
                         b"Voskel2.Cfg, replacing the one there, then remove voskel.cfg. Nothing was changed.\n")
        with harness.scratch() as d:
            check = run_args(d, ["--check"])
        self.assertEqual(check.stdout, b"voskel-upgrade --check: there is no voskel.cfg here, so there is nothing "
                         b"to upgrade. The upgrade would show VOSKEL.CFG FILE NOT FOUND.. and change nothing.\n")

    def test_check_waits_for_a_run_that_holds_the_directory_as_the_upgrade_does(self):
        with harness.scratch() as d:
            good(d)
            before = exact_state(d)
            with check_while_held(d) as proc:
                harness.wait_until(lambda: harness.waits_for_lock_on(proc.pid, os.path.join(d, harness.OLD)),
                                   "--check waiting for the lock")
                self.assertIsNone(proc.poll(), "--check did not wait for the lock")
            out, err = proc.communicate(timeout=60)
            self.assertEqual(proc.returncode, 0)
            self.assertIn(b"every check passed", out)
            self.assertEqual(exact_state(d), before)

    def test_ctrl_c_while_the_check_waits_ends_it_quietly_with_255(self):
        with harness.scratch() as d:
            good(d)
            before = exact_state(d)
            with check_while_held(d) as proc:
                harness.wait_until(lambda: harness.waits_for_lock_on(proc.pid, os.path.join(d, harness.OLD)),
                                   "--check waiting for the lock")
                os.kill(proc.pid, signal.SIGINT)
                out, err = proc.communicate(timeout=60)
            self.assertEqual((proc.returncode, out, err), (255, b"", harness.INTERRUPTED_NOTHING_CHANGED))
            self.assertEqual(exact_state(d), before)


class BadNumberLine(unittest.TestCase):
    def test_the_words_name_the_line_the_bad_number_stands_on(self):
        lines = SAMPLE.split(b"\r\n")

        def moved(k, blank_lines, token=b"12a"):
            changed = list(lines)
            changed[k - 1] = token
            return b"\r\n".join(changed[:k - 1] + [b" "] * blank_lines + changed[k - 1:])

        cases = [
            ("on its own line", harness.sample_with_line(16, b"12a"), 16, 16),
            ("after two blank lines", moved(16, 2), 18, 16),
            # Far beyond the reader's first block of the file.
            ("after 300000 blank lines", moved(3, 300000), 300003, 3),
            # A hole of a sparse file, passed over unread, holds no line end.
            ("after a blank line and a hole of 1 GiB", moved(3, 1), 4, 3),
        ]
        for name, data, line, item in cases:
            with self.subTest(name), harness.scratch() as d:
                harness.put(d, harness.OLD, data)
                if "hole" in name:
                    cut = data.index(b"12a")
                    with open(os.path.join(d, harness.OLD), "r+b") as f:
                        f.truncate(cut)
                        f.seek(cut + (1 << 30))
                        f.write(data[cut:])
                result = harness.run(d)
                self.assertEqual(result.status, 106)
                self.assertEqual(result.stdout, harness.stop_line(106, "0003:%04X" % item))
                note = b"" if line == item else b" (item %d)" % item
                self.assertEqual(result.stderr, b'voskel-upgrade: voskel.cfg line %d: "12a" is not a number%s; '
                                 b"correct line %d, then run again\n" % (line, note, line))


def summary(total, upgraded, nothing, failed, check=False):
    if check:
        return (f"{total} directories: {upgraded} would be upgraded, {nothing} nothing to upgrade, "
                f"{failed} would fail\n").encode()
    return f"{total} directories: {upgraded} upgraded, {nothing} nothing to upgrade, {failed} failed\n".encode()


class NamedDirectories(unittest.TestCase):
    def mixed(self, top):
        """good, missing, failing, not a directory, empty; in this order."""
        paths = {}
        for name in ("good", "failing", "empty"):
            paths[name] = os.path.join(top, name)
            os.mkdir(paths[name])
        good(paths["good"])
        new_read_only(paths["failing"])
        paths["missing"] = os.path.join(top, "missing")
        paths["file"] = harness.put(top, "plain-file", b"no directory")
        return [paths[n] for n in ("good", "missing", "failing", "file", "empty")], paths

    def test_several_directories_each_get_a_line_and_the_list_a_summary(self):
        with harness.scratch() as top:
            order, paths = self.mixed(top)
            before = exact_state(top)
            check = run_args(top, ["--check"] + order)
            self.assertEqual(exact_state(top), before, "--check changed a directory")
            result = run_args(top, order)
            failing_words = (f"{paths['failing']}/VOSKEL2.CFG is read-only; make it writable (chmod u+w "
                             f"{paths['failing']}/VOSKEL2.CFG), then run again")
            for outcome, verb in ((check, "would "), (result, "")):
                lines = outcome.stdout.decode().split("\n")
                with self.subTest(check=bool(verb)):
                    self.assertEqual(lines[0], f"{paths['good']}: {'would be upgraded' if verb else 'upgraded'}")
                    failed = f"{verb}{'fail' if verb else 'failed'}"
                    self.assertEqual(lines[1], f"{paths['missing']}: {failed} (Runtime error 003 at 0004:0001): the "
                                     f"directory {paths['missing']} could not be entered: there is no directory of "
                                     "that name; check the name of the directory, then run again")
                    self.assertEqual(lines[2], f"{paths['failing']}: {failed} (Runtime error 005 at 0002:0012): "
                                     f"{failing_words}")
                    self.assertEqual(lines[3], f"{paths['file']}: {failed} (Runtime error 003 at 0004:0001): "
                                     f"{paths['file']} is a file, not a directory; name the directory that holds it, "
                                     f"{top}, then run again")
                    self.assertEqual(lines[4], f"{paths['empty']}: nothing to upgrade (no voskel.cfg)")
                    self.assertEqual("\n".join(lines[5:]).encode(), summary(5, 1, 1, 3, check=bool(verb)))
                    # The first that failed gives the status.
                    self.assertEqual(outcome.status, 3)
                    self.assertEqual(outcome.stderr, b"")
            self.assertEqual(sorted(os.listdir(paths["good"])), [harness.NEW])
            self.assertEqual(sorted(os.listdir(paths["failing"])), ["VOSKEL2.CFG", harness.OLD])

    def test_all_good_or_empty_is_status_0_and_the_screen_is_not_cleared(self):
        with harness.scratch() as top:
            a, b = os.path.join(top, "a"), os.path.join(top, "b b")
            os.mkdir(a)
            os.mkdir(b)
            good(a)
            result = run_args(top, [a, b, "--", a])
        self.assertEqual(result.status, 0)
        self.assertEqual(result.stdout, f"{a}: upgraded\n'{b}': nothing to upgrade (no voskel.cfg)\n"
                                        f"{a}: the same directory as {a}, not run again\n".encode()
                         + summary(3, 1, 2, 0))

    def test_a_directory_named_again_under_any_name_is_run_once(self):
        # As find -iname lists a directory once for each spelling it holds.
        with harness.scratch() as top:
            a = os.path.join(top, "a")
            os.mkdir(a)
            good(a)
            os.symlink("a", os.path.join(top, "link"))
            names = [a, os.path.join(top, "link"), a + "/.", os.path.join(top, ".", "a")]
            result = run_args(top, names)
        self.assertEqual(result.status, 0)
        self.assertEqual(result.stdout, f"{a}: upgraded\n".encode()
                         + b"".join(f"{n}: the same directory as {a}, not run again\n".encode() for n in names[1:])
                         + summary(4, 1, 3, 0))

    def test_a_directory_upgraded_already_says_so(self):
        with harness.scratch() as top:
            a, b = os.path.join(top, "a"), os.path.join(top, "b")
            os.mkdir(a)
            os.mkdir(b)
            harness.put(a, harness.NEW, harness.SHORT_OLDER_NEW, 0o644)
            result = run_args(top, [a, b])
        self.assertEqual(result.stdout, f"{a}: upgraded already (voskel2.cfg and no voskel.cfg)\n"
                                        f"{b}: nothing to upgrade (no voskel.cfg)\n".encode() + summary(2, 0, 2, 0))
        self.assertNotIn(b"\x1b", result.stdout)

    def test_the_verdict_is_the_runs_own_whatever_its_words_hold(self):
        # A name is part of the words a run writes for people: here they say
        # "upgraded already" of a directory with nothing in it. The sweep
        # goes by what the run handed back, and shows the name as it is.
        with harness.scratch() as top:
            words = os.path.join(top, "x is there: it is upgraded already, y")
            done, a = os.path.join(top, "done"), os.path.join(top, "a")
            for d in (words, done, a):
                os.mkdir(d)
            harness.put(done, harness.NEW, harness.SHORT_OLDER_NEW, 0o644)
            good(a)
            result = run_args(top, [words, done, a])
        self.assertEqual(result.status, 0)
        self.assertEqual(result.stdout, f"'{words}': nothing to upgrade (no voskel.cfg)\n"
                                        f"{done}: upgraded already (voskel2.cfg and no voskel.cfg)\n"
                                        f"{a}: upgraded\n".encode() + summary(3, 1, 2, 0))

    def test_one_directory_is_the_run_there(self):
        cases = [("a good file", good), ("not found", lambda d: None), ("a bad number", bad_number),
                 ("a read-only VOSKEL2.CFG", new_read_only)]
        for name, prepare in cases:
            with self.subTest(name), harness.scratch() as top:
                here, there = os.path.join(top, "here"), os.path.join(top, "there")
                os.mkdir(here)
                os.mkdir(there)
                prepare(here)
                prepare(there)
                in_place = run_args(here, [])
                named = run_args(top, [there])
                self.assertEqual(named.status, in_place.status)
                self.assertEqual(named.stdout, in_place.stdout)
                self.assertEqual(sorted(os.listdir(there)), sorted(os.listdir(here)))
                if name == "not found":
                    # The directory searched, in full.
                    self.assertEqual((in_place.stderr, named.stderr),
                                     (harness.not_found_words(here), harness.not_found_words(there)))
                    continue
                # The words name the directory as it was given, in the remedy too.
                self.assertEqual(named.stderr, in_place.stderr.replace(b"voskel-upgrade: ",
                                                                       b"voskel-upgrade: " + there.encode() + b"/")
                                 .replace(b"chmod u+w ", b"chmod u+w " + there.encode() + b"/"))

    @harness.needs_strace
    def test_ctrl_c_reaches_the_run_under_way_and_no_other_starts(self):
        # The first run is held in its lock call; one at a time, so that the
        # second has not started.
        with harness.scratch() as top:
            first, second = os.path.join(top, "first"), os.path.join(top, "second")
            os.mkdir(first)
            os.mkdir(second)
            good(first)
            good(second)
            before = exact_state(top)
            tracer = subprocess.Popen(run_lock.held_sweep(harness.PROGRAM, harness.STRACE, 2, "-j", "1", first,
                                                          second),
                                      cwd=top, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                      stderr=subprocess.PIPE, start_new_session=True, env=harness.TRACED_ENV)
            try:
                sweep = harness.wait_until(lambda: harness.traced_program(tracer.pid), "the sweep")
                run = harness.wait_until(
                    lambda: next((c for c in harness.children_of(sweep)
                                  if run_lock.is_sweeps_run(harness.proc_file(c, "cmdline"))), None),
                    "the first run")
                harness.wait_until(lambda: run_lock.in_tracing_stop(harness.proc_file(run, "stat")),
                                   "the first run to be held in its lock call")
                os.kill(sweep, signal.SIGINT)
                out, err = tracer.communicate(timeout=60)
            finally:
                if tracer.poll() is None:
                    tracer.kill()
                    tracer.communicate()
            self.assertEqual(tracer.returncode, 255)
            self.assertEqual(out, f"{first}: interrupted (Ctrl-C); run the upgrade there again\n"
                                  "2 directories: 0 upgraded, 0 nothing to upgrade, 1 failed, 1 not started\n".encode())
            self.assertEqual(exact_state(top), before)

    def test_a_directory_that_is_missing_or_no_directory_stops_with_nothing_touched(self):
        with harness.scratch() as top:
            plain = harness.put(top, "plain", b"x")
            before = exact_state(top)
            missing = os.path.join(top, "missing")
            cases = [
                (missing, f"the directory {missing} could not be entered: there is no directory of that name; "
                          "check the name of the directory, then run again"),
                # A file where its directory was meant: that directory is named.
                (plain, f"{plain} is a file, not a directory; name the directory that holds it, {top}, then run "
                        "again"),
                ("plain", "plain is a file, not a directory: it is in the current directory, where the upgrade "
                          "runs when none is named; run it without naming one"),
            ]
            for target, words in cases:
                with self.subTest(target=target):
                    result = run_args(top, [target])
                    self.assertEqual(result.status, 3)
                    self.assertEqual(result.stdout, harness.stop_line(3, stop_sites.kNamedDirectory))
                    self.assertEqual(result.stderr, f"voskel-upgrade: {words}\n".encode())
            self.assertEqual(exact_state(top), before)

    def test_a_run_that_cannot_be_started_is_a_failure_of_that_directory(self):
        # No pipe for the second run's output (each run takes three: its
        # output, its error and its channel back): it does not start, and
        # its line says so.
        with harness.scratch() as top:
            a, b = os.path.join(top, "a"), os.path.join(top, "b")
            os.mkdir(a)
            os.mkdir(b)
            good(a)
            good(b)
            proc = subprocess.run(["strace", "-o", "/dev/null", "-e", "inject=pipe2:error=EMFILE:when=4",
                                   harness.PROGRAM, a, b], cwd=top, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True,
                                  env=dict(os.environ, **harness.TRACED_ENV), timeout=120)
            lines = proc.stdout.decode().split("\n")
            self.assertEqual(lines[0], f"{a}: upgraded")
            self.assertEqual(lines[1], f"{b}: failed (Runtime error 004 at 0004:0002): the directory {b} could not "
                             "be given a run of its own: too many files are open; close other programs, then run "
                             "again")
            self.assertEqual(proc.returncode, 4)
            self.assertEqual(sorted(os.listdir(b)), [harness.OLD])


if __name__ == "__main__":
    unittest.main()
