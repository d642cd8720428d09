"""The command line: a lone --help or --version shows a plain text and changes
nothing; any other arguments are ignored and the upgrade runs as without them."""

import fcntl
import os
import re
import select
import subprocess
import termios
import unittest

import harness

with open(os.path.join(harness.SOURCE_DIR, "CMakeLists.txt")) as _f:
    PROJECT_VERSION = re.search(r"project\(voskel-upgrade VERSION (\S+)", _f.read()).group(1)

VERSION_TEXT = f"voskel-upgrade {PROJECT_VERSION}\n".encode()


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
        self.assertTrue(text.startswith(b"Usage: voskel-upgrade\n"), text)
        for needed in (b"current directory", b"voskel.cfg", b"voskel2.cfg", b"--help", b"--version",
                       b"Exit status: 0", b"255", b"error code", b"man voskel-upgrade",
                       b"man -l doc/voskel-upgrade.1"):
            self.assertIn(needed, text)
        self.assertTrue(text.endswith(b"\n"))
        self.assertEqual(len(text.splitlines()), len(text.split(b"\n")) - 1, "no CR, one LF a line")
        self.assertLess(len(text.splitlines()), 25, "fits one screen")

    def test_shows_its_text_exits_0_and_leaves_the_directory_as_it_was(self):
        for option in ("--help", "--version"):
            with self.subTest(option=option), harness.scratch() as d:
                with_files(d)
                before = harness.snapshot(d)
                result = harness.run(d, args=[option])
                self.assertEqual(result.status, 0)
                self.assertEqual(result.stderr, b"")
                if option == "--help":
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


class IgnoredArguments(unittest.TestCase):
    def test_every_other_argument_list_runs_the_upgrade_as_without_arguments(self):
        with harness.scratch() as d:
            harness.put(d, harness.OLD, harness.sample_bytes())
            plain = harness.run(d)
            self.assertEqual(plain.status, 0)
            with open(os.path.join(d, harness.NEW), "rb") as f:
                record = f.read()
        self.assertEqual(len(record), harness.RECORD_SIZE)

        for args in (["--help", "extra"], ["-x"], ["--version", "--help"], ["--HELP"], ["--help="],
                     ["help"], [""]):
            with self.subTest(args=args), harness.scratch() as d:
                harness.put(d, harness.OLD, harness.sample_bytes())
                result = harness.run(d, args=args)
                self.assertEqual(result.status, 0)
                self.assertEqual(result.stdout, plain.stdout)
                self.assertEqual(sorted(os.listdir(d)), [harness.NEW])
                with open(os.path.join(d, harness.NEW), "rb") as f:
                    self.assertEqual(f.read(), record)


if __name__ == "__main__":
    unittest.main()
