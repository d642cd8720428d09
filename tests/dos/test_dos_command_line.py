"""The DOS program's command line inside DOSBox: its help as a DOS user
reads it (VOSKELUP, /C and /?, Ctrl-Break, within 23 lines, so that its
first line stays on a 25-line screen below the command), --version, and the
refusals, which change nothing and end with the usage status: several
directories, as DOS runs one program at a time, and an unknown option. The
refusal's words go to standard error, which DOS shows on the screen and
does not redirect, so the screen probe reads them back."""

import os
import re
import subprocess
import unittest

import dosbox_batch as dosbox
import harness

OLD = "VOSKEL.CFG"
SAMPLE = harness.sample_bytes()
USAGE = b"Usage: VOSKELUP [/C] [DIR]"
USAGE_STATUS = 64


def setUpModule():
    dosbox.skip_without_dos_program()


def screen_rows(screen):
    return [screen.text(row).rstrip() for row in range(25)]


class CommandLine(unittest.TestCase):
    HELP = ["/?", "--help", "-h"]
    # (arguments, subdirectories made, what the line in words begins with)
    REFUSED = [
        ("ONE TWO", ["ONE", "TWO"], b"VOSKELUP: only one directory can be named here, as the system runs one "),
        ("/C ONE TWO", ["ONE", "TWO"], b"VOSKELUP: only one directory can be named here, as the system runs one "),
        ("ONE TWO THREE", ["ONE", "TWO", "THREE"], b"VOSKELUP: only one directory can be named here, as the "),
        ("/X", [], b"VOSKELUP: unknown option '/X'; nothing was changed"),
        ("ONE TWO /X", ["ONE", "TWO"], b"VOSKELUP: unknown option '/X'; nothing was changed"),
    ]

    @classmethod
    def setUpClass(cls):
        if not dosbox.SCREEN_PROBE:
            raise unittest.SkipTest("needs the screen probe (VOSKEL_DOS_SCREEN_PROBE)")
        cls.batch = dosbox.Batch()
        cls.helps = []
        for argument in cls.HELP:
            where, path = cls.batch.case({OLD: SAMPLE})
            cls.helps.append((argument, path, cls.batch.run("\\" + where, argument)))
        # The help on the screen itself, typed below a full screen of earlier output.
        where, _ = cls.batch.case()
        for k in range(30):
            cls.batch.command("ECHO earlier output %d" % k)
        cls.batch.run("\\" + where, "/?", redirect=False)
        cls.help_screen = cls.batch.probe_screen()
        where, _ = cls.batch.case()
        cls.version = cls.batch.run("\\" + where, "--version")
        cls.refused = []
        for arguments, subdirectories, words in cls.REFUSED:
            where, path = cls.batch.case({OLD: SAMPLE})
            for sub in subdirectories:
                os.mkdir(os.path.join(path, sub))
                harness.put(os.path.join(path, sub), OLD, SAMPLE)
            cls.batch.command("CLS")
            run = cls.batch.run("\\" + where, arguments)
            cls.refused.append((arguments, subdirectories, words, path, run, cls.batch.probe_screen()))
        cls.batch.go()

    @classmethod
    def tearDownClass(cls):
        cls.batch.close()

    def test_the_help_is_a_dos_users_and_changes_nothing(self):
        for argument, path, run in self.helps:
            with self.subTest(argument):
                text = self.batch.output(run)
                self.assertEqual(self.batch.status(run), 0)
                self.assertEqual(dosbox.files_in(path), {OLD: SAMPLE})
                self.assertTrue(text.endswith(b"\r\n"))
                lines = text[:-2].split(b"\r\n")
                self.assertNotIn(b"\n", b"".join(lines), "every line ends in CR LF")
                self.assertEqual(lines[0], USAGE)
                self.assertLessEqual(len(lines), 23)
                # Within 80 columns, so that no line wraps on the screen.
                self.assertLess(max(len(line) for line in lines), 80)
                for needed in (rb"^  /C ", rb"^  /\? ", rb"Ctrl-Break", rb"README\.TXT", rb"\b255\b", rb"\b64\b",
                               rb"one program at a time", rb"> LOG\.TXT"):
                    self.assertRegex(text, re.compile(needed, re.M))
                # Nothing of the other systems: no program of another name,
                # no several directories, no manual page, no Ctrl-C.
                for foreign in (rb"voskel-upgrade", rb"DIR\.\.\.", rb"\bman\b", rb"Ctrl-C", rb"folder"):
                    self.assertNotRegex(text, foreign)

    def test_the_first_line_of_the_help_stays_on_the_screen(self):
        rows = screen_rows(self.batch.screen(self.help_screen))
        self.assertIn(USAGE, rows, rows)
        self.assertNotIn(b"earlier output 29", rows[rows.index(USAGE):])

    def test_the_version(self):
        self.assertEqual(self.batch.status(self.version), 0)
        self.assertRegex(self.batch.output(self.version), rb"^voskel-upgrade \d+\.\d+\.\d+\r\n$")
        program = os.environ.get("VOSKEL_UPGRADE", "")
        if program and os.path.exists(program):
            linux = subprocess.run([program, "--version"], stdout=subprocess.PIPE, check=True).stdout
            self.assertEqual(self.batch.output(self.version), linux.replace(b"\n", b"\r\n"))

    def test_refused_lines_touch_nothing_and_say_why_on_the_screen(self):
        for arguments, subdirectories, words, path, run, screen in self.refused:
            with self.subTest(arguments):
                self.assertEqual(self.batch.status(run), USAGE_STATUS)
                # Nothing on standard output, and no directory touched.
                self.assertEqual(self.batch.output(run), b"")
                expected = {OLD: SAMPLE}
                expected.update({sub: None for sub in subdirectories})
                self.assertEqual(dosbox.files_in(path), expected)
                for sub in subdirectories:
                    self.assertEqual(dosbox.files_in(os.path.join(path, sub)), {OLD: SAMPLE})
                # The words, the usage line and where to read more, each at
                # the start of a row of the screen.
                rows = screen_rows(self.batch.screen(screen))
                shown = b"\n".join(rows)
                self.assertTrue(any(row.startswith(words[:70]) for row in rows), rows)
                self.assertIn(words.replace(b"\n", b""), shown.replace(b"\n", b""))
                self.assertIn(b"nothing was changed", shown.replace(b"\n", b""))
                self.assertIn(USAGE, rows)
                self.assertIn(b"Try 'VOSKELUP /?' for more information.", rows)


if __name__ == "__main__":
    unittest.main()
