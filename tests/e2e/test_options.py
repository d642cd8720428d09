"""The command line: --help, -h and --version show a plain text and change
nothing; any other argument that looks like an option is refused with the
usage status and changes nothing; a word that is no option is a directory."""

import fcntl
import os
import re
import select
import subprocess
import termios
import unittest

import harness
import stop_sites

with open(os.path.join(harness.SOURCE_DIR, "CMakeLists.txt")) as _f:
    PROJECT_VERSION = re.search(r"project\(voskel-upgrade VERSION (\S+)", _f.read()).group(1)

VERSION_TEXT = f"voskel-upgrade {PROJECT_VERSION}\n".encode()
USAGE_STATUS = 64


def run_on_terminal(cwd, args):
    """The program run in `cwd` with `args` on a new pseudo-terminal that is its
    controlling terminal. Gives the status, every byte it showed there, and the
    terminal's modes before and after."""
    master, slave = os.openpty()
    try:
        before = termios.tcgetattr(slave)

        def take_terminal():
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        proc = subprocess.Popen([harness.PROGRAM] + list(args), cwd=cwd, stdin=slave, stdout=slave,
                                stderr=slave, start_new_session=True, preexec_fn=take_terminal)
        status = proc.wait(timeout=60)
        after = termios.tcgetattr(slave)
        shown = b""
        while select.select([master], [], [], 0.2)[0]:
            chunk = os.read(master, 4096)
            if not chunk:
                break
            shown += chunk
        return status, shown, before, after
    finally:
        os.close(slave)
        os.close(master)


def with_files(d):
    """A directory with something to lose: the settings, an earlier version-2
    file and a leftover temporary file, each of which a run would touch."""
    harness.put(d, harness.OLD, harness.sample_bytes())
    harness.put(d, harness.NEW, b"\x01" * harness.RECORD_SIZE, mode=0o640)
    harness.put(d, harness.TEMP, harness.STALE_TEMP)


class LoneOption(unittest.TestCase):
    def assert_usage(self, text):
        self.assertTrue(text.startswith(b"Usage: voskel-upgrade [--check] [--no-wait] [-j N] [DIR...]\n"), text)
        for needed in (b"voskel.cfg", b"voskel2.cfg", b"--check", b"-h, --help", b"--version",
                       b"Exit status: 0", b"255", b"64", b"error code", b"first that failed",
                       b"man voskel-upgrade", b"man -l doc/voskel-upgrade.1"):
            self.assertIn(needed, text)
        self.assertTrue(text.endswith(b"\n"))
        self.assertEqual(len(text.splitlines()), len(text.split(b"\n")) - 1, "no CR, one LF a line")
        self.assertLess(len(text.splitlines()), 25, "fits one screen")

    def test_shows_its_text_exits_0_and_leaves_the_directory_as_it_was(self):
        # Help and version win over the rest of a line of known options.
        for args in (["--help"], ["-h"], ["--version"], ["--check", "--help"], ["somewhere", "-h"],
                     ["--version", "--check", "."]):
            with self.subTest(args=args), harness.scratch() as d:
                with_files(d)
                before = harness.snapshot(d)
                result = harness.run(d, args=args)
                self.assertEqual(result.status, 0)
                self.assertEqual(result.stderr, b"")
                if "--version" not in args:
                    self.assert_usage(result.stdout)
                else:
                    self.assertEqual(result.stdout, VERSION_TEXT)
                self.assertEqual(harness.snapshot(d), before)

    def test_on_a_terminal_it_writes_plain_text_and_leaves_the_modes(self):
        # The run without arguments shows that the console does take this
        # terminal (colours, modes); the options must not.
        cases = [([], False), (["--help"], True), (["--version"], True)]
        for args, plain in cases:
            with self.subTest(args=args), harness.scratch() as d:
                before_files = harness.snapshot(d)
                status, shown, before, after = run_on_terminal(d, args)
                self.assertEqual(status, 0)
                self.assertEqual(harness.snapshot(d), before_files)
                if plain:
                    self.assertNotIn(b"\x1b", shown)
                    self.assertEqual(after, before)
                    # The terminal turns each LF into CR LF on the way out.
                    expected = VERSION_TEXT if args == ["--version"] else None
                    if expected is not None:
                        self.assertEqual(shown, expected.replace(b"\n", b"\r\n"))
                    else:
                        self.assert_usage(shown.replace(b"\r\n", b"\n"))
                else:
                    self.assertIn(b"\x1b[", shown)
                    self.assertIn(b"VOSKEL.CFG FILE NOT FOUND..", shown)


class RefusedOptions(unittest.TestCase):
    def refused(self, args):
        """The words of a run with `args` over the settings' files, which it
        must refuse with the usage status, nothing on its output, and leave
        the directory as it was."""
        with harness.scratch() as d:
            with_files(d)
            before = harness.snapshot(d)
            result = harness.run(d, args=args)
            self.assertEqual(result.status, USAGE_STATUS)
            self.assertEqual(result.stdout, b"")
            self.assertEqual(harness.snapshot(d), before)
            return result.stderr

    def test_an_unknown_option_anywhere_is_refused_and_nothing_is_touched(self):
        for args in (["-x"], ["--dry-run"], ["-n"], ["--help", "--verbose"], ["--HELP"], ["--help="],
                     ["--check=yes"], ["--chec"], ["--check", "-x"], [".", "--dry-run"], ["--version", "-v"]):
            with self.subTest(args=args):
                bad = next(a for a in args if a.startswith("-") and a not in ("--help", "--check", "--version"))
                self.assertEqual(self.refused(args), f"voskel-upgrade: unknown option '{bad}'; nothing was changed\n"
                                 "Usage: voskel-upgrade [--check] [--no-wait] [-j N] [DIR...]\n"
                                 "Try 'voskel-upgrade --help' for more information.\n".encode())

    def test_a_number_of_jobs_out_of_range_is_refused_and_nothing_is_touched(self):
        for args, bad in ((["-j", "0", "."], "0"), (["-j", "33", "."], "33"), (["--jobs=x", "."], "x"),
                          (["-j4x", "."], "4x"), ([".", "-j"], ""), (["--jobs", "-1", "."], "-1")):
            with self.subTest(args=args):
                words = self.refused(args)
                self.assertTrue(words.startswith(
                    f"voskel-upgrade: --jobs (-j) takes a number of runs at once from 1 to 32, not '{bad}'; "
                    "nothing was changed\n".encode()), words)

    def test_each_spelling_of_jobs_takes_its_number(self):
        # With one directory the number changes nothing: the run is the plain run there.
        for args in (["-j", "2", "."], ["-j2", "."], ["--jobs", "32", "."], ["--jobs=1", "."], [".", "-j", "3"]):
            with self.subTest(args=args), harness.scratch() as d:
                harness.put(d, harness.OLD, harness.sample_bytes())
                result = harness.run(d, args=args)
                self.assertEqual(result.status, 0, result.stderr)
                self.assertFalse(os.path.exists(os.path.join(d, harness.OLD)))

    def test_a_refused_option_reaches_the_terminal_without_its_control_bytes(self):
        with harness.scratch() as d:
            result = harness.run(d, args=["--\x1b]0;title\x07"])
        self.assertEqual(result.status, USAGE_STATUS)
        self.assertTrue(result.stderr.startswith(b"voskel-upgrade: unknown option '--\\x1b]0;title\\x07'"),
                        result.stderr)

    def test_a_word_that_is_no_option_names_a_directory(self):
        # "help" or "" in a directory that holds settings must not upgrade
        # them; a lone "-" is no option, as GNU tools take it, and on Linux
        # "/?" and "/C" are paths.
        for args in (["help"], [""], ["-"], ["--", "-x"], ["/?"], ["/C"]):
            with self.subTest(args=args), harness.scratch() as d:
                with_files(d)
                before = harness.snapshot(d)
                result = harness.run(d, args=args)
                self.assertEqual(result.status, 3)
                self.assertEqual(result.stdout, harness.stop_line(3, stop_sites.kNamedDirectory))
                self.assertIn(b"could not be entered", result.stderr)
                self.assertEqual(harness.snapshot(d), before)
        # After "--" a name that begins with "-" is a directory like any other.
        with harness.scratch() as d:
            os.mkdir(os.path.join(d, "-x"))
            harness.put(os.path.join(d, "-x"), harness.OLD, harness.sample_bytes())
            result = harness.run(d, args=["--", "-x"])
            self.assertEqual(result.status, 0)
            self.assertEqual(sorted(os.listdir(os.path.join(d, "-x"))), [harness.NEW])


if __name__ == "__main__":
    unittest.main()
