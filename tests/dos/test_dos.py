"""The DOS program inside DOSBox: the same outcomes as the Linux program for
the same version-1 files (the record's bytes, the messages, the status, the
stop location), what DOS itself decides (read-only files, a FAT floppy, a
full disk) and what the screen shows afterwards.

Each class prepares all its cases, runs them in one DOSBox start, and then
checks them one by one. The Linux program, run on the same files in scratch
directories, gives the outcomes to match.
"""

import os
import random
import re
import shutil
import subprocess
import sys
import unittest

import dosbox_batch as dosbox
import fat_image
import harness
import v1_cases
import v2_record

LINUX_PROGRAM = harness.PROGRAM
SAMPLE = harness.sample_bytes()
NEW = "VOSKEL2.CFG"
OLD = "VOSKEL.CFG"
TEMP = "VOSKEL2.$$$"
OLDER_NEW = b"an older version-2 file\r\n" * 100

# The DOS program reads 1 KiB at a time, the Linux one 128 KiB.
DOS_READ_SIZE = 1024


def setUpModule():
    dosbox.skip_without_dos_program()


def needs_linux_program(test):
    # The outcomes to match come from it: without it nothing is shown, and
    # that is a failure, not a skip.
    if not (LINUX_PROGRAM and os.path.exists(LINUX_PROGRAM)):
        test.fail(f"the Linux program to compare with is missing: VOSKEL_UPGRADE={LINUX_PROGRAM!r} "
                  "(build it, or name it with -DVOSKEL_LINUX_PROGRAM=)")


# The temporary file's name is each system's own.
LINUX_NAMES = {TEMP: harness.TEMP}
DOS_NAMES = {harness.TEMP.upper(): TEMP}


def linux_outcome(files, user=None, mode=None):
    """What the Linux program does with the directory that `files` ({DOS
    name: bytes}) make: (status, output, files left by DOS name). With
    `user`, the directory and its files are theirs; `mode` gives some of
    the files a mode."""
    with harness.scratch(owner=user) as d:
        for name, data in files.items():
            full = harness.put(d, LINUX_NAMES.get(name, name.lower()), data)
            if user is not None:
                harness.chown(full, user)
            if mode and name in mode:
                os.chmod(full, mode[name])
        result = harness.run(d, user=user)
        left = {DOS_NAMES.get(n, n): data for n, data in dosbox.files_in(d).items()}
        return result.status, result.stdout, left


# The version-1 files of the comparison with the Linux program come from
# v1_cases.generated_file: lines built from pieces that meet the reader's
# rules at their edges, numbers in both bases, bad tokens, blanks before
# numbers, every kind of line end, long and empty texts, byte 0 and the
# end-of-data byte 26.


def with_first_line(first):
    return v2_record.changed({1: first})


def straddling(read_size):
    """Line 3's number starts two bytes before the end of the first read."""
    lines = v2_record.base_lines()
    lines[0] = b"x" * (read_size - 2 - 4 - len(lines[1]))
    data = v2_record.dos_file(lines)
    assert data[read_size - 2:read_size + 2] == b"3003"
    return data


def bad_number_on(line):
    return v2_record.changed({line: b"12apples"})


def blanks_before_number(count):
    lines = v2_record.base_lines()
    return v2_record.changed({3: b" \t" * (count // 2) + lines[2]})


rng = random.Random(20)
# (name, the files of the directory before the run)
SAME_AS_LINUX = [
    ("no voskel.cfg", {}),
    ("the sample", {OLD: SAMPLE}),
    ("the sample over an older voskel2.cfg", {OLD: SAMPLE, NEW: OLDER_NEW}),
    ("the sample with a temporary file left by a killed run", {OLD: SAMPLE, TEMP: b"half"}),
    ("an empty file", {OLD: b""}),
    ("a file that starts with byte 26", {OLD: b"\x1a" + SAMPLE}),
    ("a line of 3 MiB", {OLD: with_first_line(b"long line " * (3 * 1024 * 1024 // 10))}),
    ("a MiB of blanks before a number", {OLD: blanks_before_number(1024 * 1024)}),
    ("a number across the DOS program's read", {OLD: straddling(DOS_READ_SIZE)}),
    ("a number across the Linux program's read", {OLD: straddling(128 * 1024)}),
] + [("a bad number on line %d" % k, {OLD: bad_number_on(k)}) for k in (3, 7, 16, 29, 62)] + [
    ("generated file %d" % k, {OLD: v1_cases.generated_file(rng)}) for k in range(100)
]


class SameAsLinux(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.batch = dosbox.Batch()
        cls.runs = []
        for name, files in SAME_AS_LINUX:
            where, path = cls.batch.case(files)
            cls.runs.append((name, files, path, cls.batch.run("\\" + where)))
        cls.batch.go()

    @classmethod
    def tearDownClass(cls):
        cls.batch.close()

    def test_every_case_ends_as_on_linux(self):
        needs_linux_program(self)
        for name, files, path, run in self.runs:
            with self.subTest(name):
                status, output, left = linux_outcome(files)
                self.assertEqual(self.batch.output(run), output)
                self.assertEqual(self.batch.status(run), status)
                dos_left = dosbox.files_in(path)
                self.assertEqual(sorted(dos_left), sorted(left))
                if NEW in left:
                    self.assertTrue(dos_left[NEW] == left[NEW], v2_record.differences(dos_left[NEW], left[NEW]))
                self.assertEqual(dos_left.get(OLD), left.get(OLD))

    def test_the_outcomes_themselves(self):
        # Independent of the Linux program: what the main cases must give.
        expected = {
            "no voskel.cfg": (harness.NOT_FOUND_OUTPUT, 0, {}),
            "the sample": (harness.CLOSING_OUTPUT, 0, {NEW: v2_record.SAMPLE_RECORD}),
            "the sample over an older voskel2.cfg": (harness.CLOSING_OUTPUT, 0, {NEW: v2_record.SAMPLE_RECORD}),
            "the sample with a temporary file left by a killed run":
                (harness.CLOSING_OUTPUT, 0, {NEW: v2_record.SAMPLE_RECORD}),
        }
        for k in (3, 7, 16, 29, 62):
            expected["a bad number on line %d" % k] = (harness.stop_line(106, "0003:%04X" % k), 106,
                                                        {OLD: bad_number_on(k)})
        for name, files, path, run in self.runs:
            if name not in expected:
                continue
            with self.subTest(name):
                output, status, left = expected[name]
                self.assertEqual(self.batch.output(run), output)
                self.assertEqual(self.batch.status(run), status)
                self.assertEqual(dosbox.files_in(path), left)


class Directories(unittest.TestCase):
    """A directory called VOSKEL.CFG or VOSKEL2.CFG, and a second run after the first."""

    @classmethod
    def setUpClass(cls):
        cls.batch = dosbox.Batch()
        where, cls.directory_case = cls.batch.case()
        os.mkdir(os.path.join(cls.directory_case, OLD))
        cls.directory_run = cls.batch.run("\\" + where)
        where, cls.new_directory_case = cls.batch.case({OLD: SAMPLE})
        os.mkdir(os.path.join(cls.new_directory_case, NEW))
        cls.new_directory_run = cls.batch.run("\\" + where)
        where, cls.twice_case = cls.batch.case({OLD: SAMPLE})
        cls.first = cls.batch.run("\\" + where)
        cls.second = cls.batch.run("\\" + where)
        cls.batch.go()

    @classmethod
    def tearDownClass(cls):
        cls.batch.close()

    def test_a_directory_called_voskel_cfg_is_no_file(self):
        self.assertEqual(self.batch.output(self.directory_run), harness.NOT_FOUND_OUTPUT)
        self.assertEqual(self.batch.status(self.directory_run), 0)
        self.assertEqual(dosbox.files_in(self.directory_case), {OLD: None})

    def test_a_directory_called_voskel2_cfg_stops_the_run_as_on_linux(self):
        self.assertEqual(self.batch.output(self.new_directory_run), harness.stop_line(5, "0002:0011"))
        self.assertEqual(self.batch.status(self.new_directory_run), 5)
        self.assertEqual(dosbox.files_in(self.new_directory_case), {OLD: SAMPLE, NEW: None})
        needs_linux_program(self)
        with harness.scratch() as d:
            harness.put(d, harness.OLD, SAMPLE)
            os.mkdir(os.path.join(d, harness.NEW))
            result = harness.run(d)
        self.assertEqual((self.batch.output(self.new_directory_run), self.batch.status(self.new_directory_run)),
                         (result.stdout, result.status))

    def test_a_second_run_finds_nothing_and_keeps_the_first_record(self):
        self.assertEqual(self.batch.output(self.first), harness.CLOSING_OUTPUT)
        self.assertEqual(self.batch.status(self.first), 0)
        self.assertEqual(self.batch.output(self.second), harness.NOT_FOUND_OUTPUT)
        self.assertEqual(self.batch.status(self.second), 0)
        self.assertEqual(dosbox.files_in(self.twice_case), {NEW: v2_record.SAMPLE_RECORD})


class HostFilesThatMayNotBeWritten(unittest.TestCase):
    """Files of the host directory that DOSBox may not write: it opens them
    for reading, and would still remove or replace them, as the directory
    allows that. Root may write anything, so DOSBox then runs as a plain user."""

    CASES = {
        "voskel2.cfg": ({OLD: SAMPLE, NEW: OLDER_NEW}, NEW, "0002:0012"),
        "voskel.cfg": ({OLD: SAMPLE}, OLD, "0001:0021"),
    }

    @classmethod
    def setUpClass(cls):
        cls.user = harness.UNPRIVILEGED if os.geteuid() == 0 else None
        cls.batch = dosbox.Batch(owner=cls.user)
        cls.runs = {}
        for name, (files, read_only, _) in cls.CASES.items():
            where, path = cls.batch.case(files)
            os.chmod(os.path.join(path, read_only), 0o444)
            cls.runs[name] = (path, cls.batch.run("\\" + where))
        cls.batch.go()

    @classmethod
    def tearDownClass(cls):
        cls.batch.close()

    def test_such_a_file_stops_the_run_before_anything_changes(self):
        for name, (files, read_only, location) in self.CASES.items():
            with self.subTest(name):
                path, run = self.runs[name]
                self.assertEqual(self.batch.output(run), harness.stop_line(5, location))
                self.assertEqual(self.batch.status(run), 5)
                self.assertEqual(dosbox.files_in(path), files)

    def test_as_on_linux(self):
        needs_linux_program(self)
        for name, (files, read_only, _) in self.CASES.items():
            with self.subTest(name):
                _, run = self.runs[name]
                status, output, left = linux_outcome(files, user=self.user, mode={read_only: 0o444})
                self.assertEqual((self.batch.output(run), self.batch.status(run)), (output, status))
                self.assertEqual(left, files)


class DosVersion(unittest.TestCase):
    """The program needs MS-DOS 3.3 (for committing a file to the disk); on
    an older DOS it says so and touches nothing. DOSBox reports the version
    it is told to (VER SET)."""

    @classmethod
    def setUpClass(cls):
        cls.batch = dosbox.Batch()
        cls.runs = {}
        for version in ("3 20", "3 30"):
            where, path = cls.batch.case({OLD: SAMPLE})
            cls.batch.command("VER SET " + version)
            cls.runs[version] = (path, cls.batch.run("\\" + where))
        cls.batch.command("VER SET 5 0")
        cls.batch.go()

    @classmethod
    def tearDownClass(cls):
        cls.batch.close()

    def test_dos_3_2_is_refused_before_anything_changes(self):
        path, run = self.runs["3 20"]
        self.assertEqual(self.batch.output(run), b"VOSKELUP needs MS-DOS 3.3 or later.\r\n")
        self.assertEqual(self.batch.status(run), 1)
        self.assertEqual(dosbox.files_in(path), {OLD: SAMPLE})

    def test_dos_3_3_runs_the_upgrade(self):
        path, run = self.runs["3 30"]
        self.assertEqual(self.batch.output(run), harness.CLOSING_OUTPUT)
        self.assertEqual(self.batch.status(run), 0)
        self.assertEqual(dosbox.files_in(path), {NEW: v2_record.SAMPLE_RECORD})


def linux_run_in(files, subdirectories, args):
    """What the Linux program does, run in a scratch directory that holds
    `files` ({DOS name: bytes}, under those upper-case names, as DOS leaves
    them in a folder it mounts) and the subdirectories `subdirectories`
    ({name: files}), with `args` (where "{top}" stands for that directory's
    path): (status, output, files left by DOS name, {subdirectory: files
    left})."""
    with harness.scratch() as d:
        for name, data in files.items():
            harness.put(d, name, data)
        for sub, sub_files in subdirectories.items():
            os.mkdir(os.path.join(d, sub))
            for name, data in sub_files.items():
                harness.put(os.path.join(d, sub), name, data)
        result = harness.run(d, args=[a.replace("{top}", d) for a in args])
        left = {n: data for n, data in dosbox.files_in(d).items() if data is not None}
        subs = {sub: dosbox.files_in(os.path.join(d, sub)) for sub in subdirectories}
        return result.status, result.stdout, left, subs


class CheckAndNamedDirectories(unittest.TestCase):
    """/C and --check as a dry run, and a directory named on the command line,
    relative or with its drive, as the Linux program takes them."""

    CHECK_FILES = [("the sample", {OLD: SAMPLE}), ("a bad number on line 16", {OLD: bad_number_on(16)}),
                   ("no voskel.cfg", {})]
    CHECK_OPTIONS = ["/C", "/c", "--check"]

    @classmethod
    def setUpClass(cls):
        cls.batch = dosbox.Batch()
        cls.checks = []
        for name, files in cls.CHECK_FILES:
            for option in cls.CHECK_OPTIONS:
                where, path = cls.batch.case(files)
                cls.checks.append((name, files, option, path, cls.batch.run("\\" + where, option)))
        # A directory below the current one, named as it is, and with its
        # drive from another directory.
        cls.named = []
        where, path = cls.batch.case()
        os.mkdir(os.path.join(path, "SUBDIR"))
        harness.put(os.path.join(path, "SUBDIR"), OLD, SAMPLE)
        cls.named.append(("relative", path, ["SUBDIR"], cls.batch.run("\\" + where, "SUBDIR")))
        elsewhere, _ = cls.batch.case()
        where, path = cls.batch.case()
        os.mkdir(os.path.join(path, "SUBDIR"))
        harness.put(os.path.join(path, "SUBDIR"), OLD, SAMPLE)
        cls.named.append(("with its drive", path, ["{top}/SUBDIR"],
                          cls.batch.run("\\" + elsewhere, "C:\\%s\\SUBDIR" % where)))
        cls.batch.go()

    @classmethod
    def tearDownClass(cls):
        cls.batch.close()

    def test_a_check_changes_nothing_and_ends_as_on_linux(self):
        needs_linux_program(self)
        for name, files, option, path, run in self.checks:
            with self.subTest(name, option=option):
                status, output, left, _ = linux_run_in(files, {}, ["--check"])
                self.assertEqual(left, files, "the Linux check changed nothing")
                # The check's own line ends in LF on Linux, the stop line in
                # CR LF everywhere; DOS makes each LF a CR LF. Its label is
                # the program and the option as each system's user types
                # them, and DOS shows the names in capitals.
                output = output.replace(b"voskel-upgrade --check: ", b"VOSKELUP /C: ")
                output = re.sub(rb"\bvoskel(2?)\.cfg\b", lambda m: m.group(0).upper(), output)
                self.assertEqual(self.batch.output(run), re.sub(rb"(?<!\r)\n", b"\r\n", output))
                self.assertEqual(self.batch.status(run), status)
                self.assertEqual(dosbox.files_in(path), files)

    def test_the_checks_own_statuses(self):
        # Independent of the Linux program.
        expected = {"the sample": 0, "a bad number on line 16": 106, "no voskel.cfg": 0}
        for name, files, option, path, run in self.checks:
            with self.subTest(name, option=option):
                self.assertEqual(self.batch.status(run), expected[name])
                self.assertNotEqual(self.batch.output(run), b"")
        bad = [run for name, _, _, _, run in self.checks if name == "a bad number on line 16"]
        for run in bad:
            self.assertIn(b"0003:0010", self.batch.output(run))

    def test_a_named_directory_is_upgraded_as_on_linux(self):
        for name, path, linux_args, run in self.named:
            with self.subTest(name):
                self.assertEqual(self.batch.output(run), harness.CLOSING_OUTPUT)
                self.assertEqual(self.batch.status(run), 0)
                self.assertEqual(dosbox.files_in(path), {"SUBDIR": None})
                left = dosbox.files_in(os.path.join(path, "SUBDIR"))
                self.assertEqual(sorted(left), [NEW])
                self.assertTrue(left[NEW] == v2_record.SAMPLE_RECORD,
                                v2_record.differences(left[NEW], v2_record.SAMPLE_RECORD))
                needs_linux_program(self)
                status, output, _, subs = linux_run_in({}, {"SUBDIR": {OLD: SAMPLE}}, linux_args)
                self.assertEqual((self.batch.output(run), self.batch.status(run)), (output, status))
                self.assertEqual(left, {n.upper(): data for n, data in subs["SUBDIR"].items()})


class DriveAndDirectoriesGivenBack(unittest.TestCase):
    """The current drive and each drive's current directory belong to the
    shell: DOS keeps them for the whole machine. Whatever directory the run
    is named, on whichever drive, and however it ends, the shell finds them
    as they were. Each run starts in WORK of its case on C:, with D:'s
    current directory D:\\KEEP."""

    # (name, the arguments, where "{c}" is the case on C: and "{d}" its
    # directory on D:; the files of the directory named; the status; the
    # interrupt that the break injector raises, at which DOS function)
    CASES = [
        ("an upgrade", "{c}\\THERE", {OLD: SAMPLE}, 0, None),
        ("/C", "/C {c}\\THERE", {OLD: SAMPLE}, 0, None),
        ("a stop", "{c}\\THERE", {OLD: bad_number_on(16)}, 106, None),
        ("nothing found", "{c}\\THERE", {}, 0, None),
        ("a relative directory", "THERE", {OLD: SAMPLE}, 0, None),
        ("another drive named", "{d}", {OLD: SAMPLE}, 0, None),
        ("a stop on another drive", "{d}", {OLD: bad_number_on(3)}, 106, None),
        ("a directory not there on another drive", "{d}\\NOPE", {}, 3, None),
        ("another drive alone, which runs in its current directory", "D:", {}, 0, None),
        ("DOS's Ctrl-C check in the read step, on another drive", "{d}", {OLD: SAMPLE}, 255, "3F 23"),
        ("Ctrl-Break in the write step, on another drive", "{d}", {OLD: SAMPLE}, 255, "5B 1B"),
    ]

    @classmethod
    def setUpClass(cls):
        cls.batch = dosbox.Batch()
        drive_d = os.path.join(cls.batch.root, "DRIVED")
        os.makedirs(os.path.join(drive_d, "KEEP"))
        cls.batch.command("MOUNT D " + drive_d)
        cls.runs = []
        for number, (name, arguments, files, _, interrupt) in enumerate(cls.CASES):
            where, path = cls.batch.case()
            os.mkdir(os.path.join(path, "WORK"))
            on_d = "{d}" in arguments
            named = os.path.join(drive_d, "D%d" % number) if on_d else os.path.join(path, "WORK", "THERE")
            if not arguments.startswith("D:"):
                os.mkdir(named)
                for file_name, data in files.items():
                    harness.put(named, file_name, data)
            cls.batch.command("D:")
            cls.batch.command("CD \\KEEP")
            if interrupt:
                cls.batch.command("C:\\BRKINJ.COM " + interrupt)
            run = cls.batch.run("\\%s\\WORK" % where,
                                arguments.format(c="C:\\%s\\WORK" % where, d="D:\\D%d" % number), drives="CD")
            cls.runs.append((name, where, named, files, run))
        cls.batch.go()

    @classmethod
    def tearDownClass(cls):
        cls.batch.close()

    def test_the_shell_finds_its_drive_and_directories_as_they_were(self):
        for (name, arguments, _, status, interrupt), (_, where, named, files, run) in zip(self.CASES, self.runs):
            with self.subTest(name):
                if interrupt and not dosbox.BREAK_INJECTOR:
                    self.skipTest("needs the break injector (VOSKEL_DOS_BREAK_INJECTOR)")
                self.assertEqual(self.batch.status(run), status, self.batch.output(run))
                home = "C:\\%s\\WORK" % where
                self.assertEqual(self.batch.places(run), [home, home, "D:\\KEEP"])
                if os.path.isdir(named):
                    # Before the write step an interrupt ends the run with
                    # nothing changed; in it, after the upgrade.
                    upgraded = files and not arguments.startswith("/C") and (status == 0 or interrupt == "5B 1B")
                    self.assertEqual(dosbox.files_in(named), {NEW: v2_record.SAMPLE_RECORD} if upgraded else files)


class StackDepth(unittest.TestCase):
    """How deep into its stack the program goes, measured by the tests' build
    of it (STKMARK.COM), which fills the stack with a pattern at the start
    and says at the end how much of it was overwritten. The stops write the
    most: the stop line and its words, formatted on the stack. What the
    program uses must leave room for what the machine's interrupt handlers
    push onto it meanwhile (a BIOS, a resident program), which DOSBox's
    own, native, handlers hardly do, so that part no DOSBox run can show."""

    # Room kept for the interrupt handlers of a real machine.
    HANDLERS = 1024

    # (name, the files, the arguments)
    CASES = [
        ("an upgrade", {OLD: SAMPLE, NEW: OLDER_NEW}, ""),
        ("a stop in the read step", {OLD: bad_number_on(16)}, ""),
        ("a stop before the write step", {OLD: SAMPLE, "VOSKEL2.CFG/": None}, ""),
        ("a stop at a named directory", {}, "NOPE"),
        ("a check that would stop", {OLD: bad_number_on(29)}, "/C"),
        ("a check", {OLD: SAMPLE}, "/C"),
        ("nothing found", {}, ""),
        ("the help", {}, "/?"),
    ]

    @classmethod
    def setUpClass(cls):
        if not dosbox.STACK_MARK:
            raise unittest.SkipTest("needs the stack-measuring build (VOSKEL_DOS_STACK_MARK)")
        cls.batch = dosbox.Batch()
        cls.runs = []
        for name, files, arguments in cls.CASES:
            where, path = cls.batch.case({n: d for n, d in files.items() if not n.endswith("/")})
            for directory in (n for n in files if n.endswith("/")):
                os.mkdir(os.path.join(path, directory[:-1]))
            cls.runs.append((name, cls.batch.run("\\" + where, arguments, program="C:\\STKMARK.COM")))
        # A stop in the write step, with the temporary file to close and
        # remove: a floppy with room, but not for the record.
        if not MISSING_FAT_TOOLS:
            image = os.path.join(cls.batch.root, "F1.IMG")
            make_floppy(image, {OLD: SAMPLE}, free=2048)
            cls.batch.floppy(image)
            cls.runs.append(("a stop in the write step", cls.batch.run("A:\\", program="C:\\STKMARK.COM")))
            cls.batch.eject()
        cls.batch.go()

    @classmethod
    def tearDownClass(cls):
        cls.batch.close()

    def test_every_run_stays_within_its_stack(self):
        deepest = 0
        for name, run in self.runs:
            with self.subTest(name):
                output = self.batch.output(run)
                found = re.search(rb"Stack: (\d+) of (\d+) bytes used\r\n\Z", output)
                self.assertIsNotNone(found, output)
                used, size = int(found[1]), int(found[2])
                # No run gets anywhere without calls, nor through all the stack.
                self.assertGreater(used, 64)
                self.assertLessEqual(used + self.HANDLERS, size, "%s: %d of %d bytes" % (name, used, size))
                deepest = max(deepest, used)
        print("\nthe deepest run used %d bytes of the stack" % deepest, file=sys.stderr)


CLOSING_LINES = [b"Thankyou for using VOSKEL UPGRADE V1.00 - V2.00. To run type:", b"VOSKEL"]


class Screen(unittest.TestCase):
    """What the screen shows after a run, as the screen probe reads it back
    from video memory: the two closing lines on a cleared screen, in bright
    white on black, and the cursor below them."""

    @classmethod
    def setUpClass(cls):
        if not dosbox.SCREEN_PROBE:
            raise unittest.SkipTest("needs the screen probe (VOSKEL_DOS_SCREEN_PROBE)")
        cls.batch = dosbox.Batch()
        cls.probes = {}
        # Earlier output at the prompt: the screen is full and scrolling.
        where, _ = cls.batch.case({OLD: SAMPLE})
        for k in range(30):
            cls.batch.command("ECHO earlier output %d" % k)
        cls.batch.run("\\" + where, redirect=False)
        cls.probes["text mode"] = cls.batch.probe_screen()
        # A graphics mode set before the run.
        where, _ = cls.batch.case({OLD: SAMPLE})
        cls.batch.command("C:\\SCRPROBE.COM /G")
        cls.probes["graphics mode before"] = cls.batch.probe_screen()
        cls.batch.run("\\" + where, redirect=False)
        cls.probes["graphics mode"] = cls.batch.probe_screen()
        # Not found: an empty line and the message below what was there.
        where, _ = cls.batch.case()
        cls.batch.command("CLS")
        cls.batch.command("ECHO earlier output")
        cls.batch.run("\\" + where, redirect=False)
        cls.probes["not found"] = cls.batch.probe_screen()
        # Standard output on a device that is not the console: the screen
        # is neither cleared nor written.
        where, cls.nul_case = cls.batch.case({OLD: SAMPLE})
        cls.batch.command("CLS")
        cls.batch.command("ECHO earlier output")
        cls.batch.run("\\" + where, "> NUL", redirect=False)
        cls.probes["output to NUL"] = cls.batch.probe_screen()
        cls.batch.go()

    @classmethod
    def tearDownClass(cls):
        cls.batch.close()

    def test_the_closing_lines_on_a_cleared_screen(self):
        self.assertEqual(self.batch.screen(self.probes["graphics mode before"]).mode, 0x13)
        for name in ("text mode", "graphics mode"):
            with self.subTest(name):
                screen = self.batch.screen(self.probes[name])
                self.assertEqual((screen.mode, screen.columns, screen.rows, screen.page), (3, 80, 25, 0))
                for row, line in enumerate(CLOSING_LINES):
                    self.assertEqual(screen.text(row), line.ljust(80))
                    self.assertEqual(screen.attributes(row), {0x0F})
                for row in range(2, 25):
                    self.assertEqual(screen.text(row), b" " * 80, f"row {row + 1}")
                    self.assertEqual(screen.attributes(row), {0x0F}, f"row {row + 1}")
                self.assertEqual((screen.cursor_row, screen.cursor_column), (2, 0))

    def test_output_to_another_device_leaves_the_screen_alone(self):
        screen = self.batch.screen(self.probes["output to NUL"])
        self.assertEqual(screen.text(0).rstrip(), b"earlier output")
        for row in range(1, 25):
            self.assertEqual(screen.text(row), b" " * 80, f"row {row + 1}")
        self.assertEqual((screen.cursor_row, screen.cursor_column), (1, 0))
        self.assertEqual(dosbox.files_in(self.nul_case), {NEW: v2_record.SAMPLE_RECORD})

    def test_not_found_is_written_below_what_was_there(self):
        screen = self.batch.screen(self.probes["not found"])
        self.assertEqual(screen.text(0).rstrip(), b"earlier output")
        self.assertEqual(screen.text(1), b" " * 80)
        self.assertEqual(screen.text(2), b"VOSKEL.CFG FILE NOT FOUND..".ljust(80))
        # The message's own cells are bright white on black; the cells it
        # does not write keep what the screen had.
        self.assertEqual({attr for _, attr in screen.cells[2][:27]}, {0x0F})
        # Then, on standard error, the directory searched and what to do.
        self.assertTrue(screen.text(3).startswith(b"VOSKELUP: there is no VOSKEL.CFG in the directory C:\\C"),
                        screen.text(3))
        words = [screen.text(row) for row in range(3, 25) if screen.text(row).strip()]
        self.assertTrue(b"".join(words).rstrip().endswith(b"from outside DOSBox is seen as it is after RESCAN"),
                        words)
        self.assertEqual((screen.cursor_row, screen.cursor_column), (3 + len(words), 0))


class OwnLinesOnTheScreen(unittest.TestCase):
    """Our own lines (the check's report, the help, the words after a stop)
    on an 80-column screen are broken between words, never in one, as the
    screen probe reads them back; the same run into a file keeps each line
    whole. The closing lines and the not-found message are written as they
    are, wherever the edge falls (Screen above)."""

    # (name, the files, the arguments); each case is run into a file, then
    # onto a cleared screen.
    CASES = [
        ("a check", {OLD: SAMPLE}, "/C"),
        ("a check that would clear a temporary file and replace", {OLD: SAMPLE, NEW: OLDER_NEW, TEMP: b"half"}, "/C"),
        ("a check with nothing there", {}, "/C"),
        ("the help", {}, "/?"),
    ]
    # Stops, whose words go to standard error, which DOS does not redirect:
    # the Linux program gives them whole, for files of the same names, as
    # these stops' words name nothing of either system. (name, the files, a
    # directory among them)
    STOPS = [
        ("a stop with its words", {OLD: bad_number_on(16)}, None),
        ("a stop before the write step", {OLD: SAMPLE}, NEW),
    ]

    @classmethod
    def setUpClass(cls):
        if not dosbox.SCREEN_PROBE:
            raise unittest.SkipTest("needs the screen probe (VOSKEL_DOS_SCREEN_PROBE)")
        cls.batch = dosbox.Batch()
        cls.runs = []
        for name, files, arguments in cls.CASES:
            where, _ = cls.batch.case(files)
            into_file = cls.batch.run("\\" + where, arguments)
            cls.batch.command("CLS")
            cls.batch.run("\\" + where, arguments, redirect=False)
            cls.runs.append((name, into_file, cls.batch.probe_screen()))
        cls.stops = []
        for name, files, directory in cls.STOPS:
            where, path = cls.batch.case(files)
            if directory:
                os.mkdir(os.path.join(path, directory))
            cls.batch.command("CLS")
            cls.batch.run("\\" + where, redirect=False)
            cls.stops.append((name, files, directory, cls.batch.probe_screen()))
        cls.batch.go()

    @classmethod
    def tearDownClass(cls):
        cls.batch.close()

    def assertShownWhole(self, lines, probe):
        """The screen shows `lines` from its top, each broken between words
        into rows that give it back when joined with the blank each break
        replaced; below them, nothing."""
        rows = [self.batch.screen(probe).text(row).decode("ascii").rstrip() for row in range(25)]
        at = 0
        for line in lines:
            shown = rows[at]
            at += 1
            while len(shown) < len(line.rstrip()):
                self.assertTrue(rows[at], "the line ends early on the screen: %r" % line)
                shown += " " + rows[at]
                at += 1
            self.assertEqual(shown, line.rstrip(), "rows %d to %d" % (at - 1, at))
        self.assertEqual(rows[at:], [""] * (25 - at))

    def test_lines_are_broken_between_words(self):
        longest = 0
        for name, into_file, probe in self.runs:
            with self.subTest(name):
                lines = self.batch.output(into_file).decode("ascii").split("\r\n")
                self.assertEqual(lines[-1], "")
                longest = max([longest] + [len(line) for line in lines])
                self.assertShownWhole(lines[:-1], probe)
        self.assertGreater(longest, 160, "no line here is long enough to need breaking twice")

    def test_the_words_after_a_stop_are_on_the_screen_broken_between_words(self):
        needs_linux_program(self)
        for name, files, directory, probe in self.stops:
            with self.subTest(name):
                with harness.scratch() as d:
                    for file_name, data in files.items():
                        harness.put(d, file_name, data)
                    if directory:
                        os.mkdir(os.path.join(d, directory))
                    result = harness.run(d)
                stop = result.stdout.decode("ascii")
                words = result.stderr.decode("ascii")
                self.assertTrue(stop.startswith("Runtime error ") and stop.endswith("\r\n"), stop)
                self.assertTrue(words.endswith("\n") and words.count("\n") == 1, words)
                self.assertGreater(len(words), 80, "the words fit one row")
                # The program's name before them is each system's own.
                shown = self.batch.screen(probe).text(1).decode("ascii")
                program = shown[:shown.index(": ") + 2]
                words = program + words.rstrip("\r\n").split(": ", 1)[1]
                self.assertShownWhole([stop[:-2], words], probe)


FAT_TOOLS = ["mkfs.vfat", "fsck.vfat", "mcopy", "mdir", "mattrib"]
MISSING_FAT_TOOLS = [tool for tool in FAT_TOOLS if shutil.which(tool) is None]


def make_floppy(path, files, read_only=(), free=None):
    """A 1.44 MB floppy image holding `files` as DOS leaves them, with the R
    attribute on the names in `read_only`. With `free`, a filler file takes
    all but that many bytes of the free space."""
    fat_image.make(path, ["mkfs.vfat", "-C", "{}", "1440"], files, read_only=read_only)
    if free is not None:
        filler = path + ".fill"
        with open(filler, "wb") as f:
            f.truncate(fat_image.free_bytes(path) - free)
        fat_image.tool(["mcopy", "-i", path, filler, "::/FILLER.BIN"])
        os.unlink(filler)
        assert fat_image.free_bytes(path) == free, fat_image.free_bytes(path)


def floppy_files(image):
    """The files on the image as mtools reads them: name -> (attributes, bytes)."""
    listing = fat_image.tool(["mattrib", "-i", image, "::/*"], check=False).stdout.decode()
    files = {}
    for line in listing.splitlines():
        if "::/" not in line:
            continue
        attributes, name = line.split("::/")
        data = fat_image.tool(["mcopy", "-n", "-i", image, "::/" + name.strip(), "-"]).stdout
        files[name.strip()] = ("".join(attributes.split()), data)
    return files


@unittest.skipIf(MISSING_FAT_TOOLS, f"needs {', '.join(MISSING_FAT_TOOLS)} (Debian mtools, dosfstools)")
class FloppyImage(unittest.TestCase):
    """On a FAT floppy that DOSBox's own FAT code serves: an upgrade, a
    VOSKEL2.CFG with the R attribute (which DOSBox itself would let a create
    cut), and a full disk. mtools reads the disk afterwards, fsck.vfat judges it."""

    FILLER = "FILLER.BIN"

    @classmethod
    def setUpClass(cls):
        cls.batch = dosbox.Batch()
        cls.cases = {}
        specs = {
            "upgrade": dict(files={OLD: SAMPLE}),
            "read-only voskel2.cfg": dict(files={OLD: SAMPLE, NEW: OLDER_NEW}, read_only=[NEW]),
            "read-only voskel.cfg": dict(files={OLD: SAMPLE}, read_only=[OLD]),
            "full disk": dict(files={OLD: SAMPLE}, free=2048),
            "full disk over an older voskel2.cfg": dict(files={OLD: SAMPLE, NEW: OLDER_NEW}, free=2048),
            "no byte free": dict(files={OLD: SAMPLE, NEW: OLDER_NEW}, free=0),
        }
        for name, spec in specs.items():
            image = os.path.join(cls.batch.root, "F%d.IMG" % (len(cls.cases) + 1))
            make_floppy(image, **spec)
            before = floppy_files(image)
            cls.batch.floppy(image)
            run = cls.batch.run("A:\\")
            cls.batch.eject()
            cls.cases[name] = (image, before, run)
        cls.batch.go()

    @classmethod
    def tearDownClass(cls):
        cls.batch.close()

    def assertClean(self, image):
        check = fat_image.tool(["fsck.vfat", "-n", image], check=False)
        self.assertEqual(check.returncode, 0, check.stdout.decode())

    def test_an_upgrade_on_a_floppy(self):
        image, _, run = self.cases["upgrade"]
        self.assertEqual(self.batch.output(run), harness.CLOSING_OUTPUT)
        self.assertEqual(self.batch.status(run), 0)
        files = floppy_files(image)
        self.assertEqual(sorted(files), [NEW])
        self.assertTrue(files[NEW][1] == v2_record.SAMPLE_RECORD,
                        v2_record.differences(files[NEW][1], v2_record.SAMPLE_RECORD))
        self.assertClean(image)

    # (case, the files it starts with, the read-only one, where it stops)
    READ_ONLY = [("read-only voskel2.cfg", {OLD: SAMPLE, NEW: OLDER_NEW}, NEW, "0002:0012"),
                 ("read-only voskel.cfg", {OLD: SAMPLE}, OLD, "0001:0021")]

    def test_a_read_only_file_stops_the_run_before_anything_changes(self):
        for name, _, _, location in self.READ_ONLY:
            with self.subTest(name):
                image, before, run = self.cases[name]
                self.assertEqual(self.batch.output(run), harness.stop_line(5, location))
                self.assertEqual(self.batch.status(run), 5)
                self.assertEqual(floppy_files(image), before)
                self.assertClean(image)

    def test_a_read_only_file_as_on_linux(self):
        # The R attribute stands for a file without write permission there.
        needs_linux_program(self)
        for name, files, read_only, _ in self.READ_ONLY:
            with self.subTest(name):
                _, _, run = self.cases[name]
                status, output, _ = linux_outcome(files, mode={read_only: 0o444})
                self.assertEqual((self.batch.output(run), self.batch.status(run)), (output, status))

    def test_a_full_disk_stops_cleanly_and_loses_nothing(self):
        for name in ("full disk", "full disk over an older voskel2.cfg", "no byte free"):
            with self.subTest(name):
                image, before, run = self.cases[name]
                self.assertEqual(self.batch.output(run), harness.stop_line(101, "0002:0030"))
                self.assertEqual(self.batch.status(run), 101)
                # VOSKEL.CFG and any older VOSKEL2.CFG as they were; no
                # temporary file left.
                self.assertEqual(floppy_files(image), before)
                self.assertClean(image)


@unittest.skipIf(MISSING_FAT_TOOLS, f"needs {', '.join(MISSING_FAT_TOOLS)} (Debian mtools, dosfstools)")
class TemporaryFileClosedBeforeRemoved(unittest.TestCase):
    """The order of the run's calls on the temporary file, as the call logger
    sees them: a DOS kernel writes a removed file's entry back when a handle
    still open on it is closed (at the latest when the process ends, which
    goes through no INT 21h), so a stop that removed VOSKEL2.$$$ while open
    would leave it on a real DOS, filling the clusters it took. DOSBox's DOS
    drops the entry at the removal either way, so no DOSBox test can show
    the file left behind or its lost clusters; the log shows the order."""

    @classmethod
    def setUpClass(cls):
        if not dosbox.CALL_LOG:
            raise unittest.SkipTest("needs the call logger (VOSKEL_DOS_CALL_LOG)")
        cls.batch = dosbox.Batch()
        cls.cases = {}
        # A stop in the write step: the disk has room, but not for the record.
        image = os.path.join(cls.batch.root, "F1.IMG")
        make_floppy(image, {OLD: SAMPLE, NEW: OLDER_NEW}, free=2048)
        cls.batch.floppy(image)
        cls.batch.log_calls()
        run = cls.batch.run("A:\\")
        cls.cases["a full disk"] = (run, cls.batch.write_call_log())
        cls.batch.eject()
        where, _ = cls.batch.case({OLD: SAMPLE, NEW: OLDER_NEW, TEMP: b"half"})
        cls.batch.log_calls()
        run = cls.batch.run("\\" + where)
        cls.cases["an upgrade"] = (run, cls.batch.write_call_log())
        cls.batch.go()

    @classmethod
    def tearDownClass(cls):
        cls.batch.close()

    def temp_handle_calls(self, log):
        """The calls on the temporary file from its creation on: (function, its name or its handle)."""
        creates = [i for i, call in enumerate(log) if call[0] == 0x5B and call[4].upper() == TEMP]
        self.assertEqual(len(creates), 1, log)
        handle = log[creates[0]][3]
        self.assertFalse(log[creates[0]][1], "the create failed")
        calls = []
        for function, _, bx, _, name in log[creates[0] + 1:]:
            if function == 0x3E and bx == handle:
                calls.append((0x3E, handle))
            elif name.upper() == TEMP:
                calls.append((function, TEMP))
        return handle, calls

    def test_a_stop_closes_the_temporary_file_before_it_removes_it(self):
        run, log_run = self.cases["a full disk"]
        self.assertEqual(self.batch.output(run), harness.stop_line(101, "0002:0030"))
        handle, calls = self.temp_handle_calls(self.batch.call_log(log_run))
        self.assertEqual(calls, [(0x3E, handle), (0x41, TEMP)])

    def test_an_upgrade_closes_the_temporary_file_before_it_renames_it(self):
        run, log_run = self.cases["an upgrade"]
        self.assertEqual(self.batch.output(run), harness.CLOSING_OUTPUT)
        log = self.batch.call_log(log_run)
        # The stale one of a killed run goes first; the new one is closed,
        # then renamed, and never removed.
        self.assertIn((0x41, False, TEMP), [(f, failed, name.upper()) for f, failed, _, _, name in log])
        handle, calls = self.temp_handle_calls(log)
        self.assertEqual(calls, [(0x3E, handle), (0x56, TEMP)])


class InjectedInterrupts(unittest.TestCase):
    """A keyboard interrupt at a chosen DOS call of the run, raised by the
    break injector as the BIOS raises INT 1Bh for Ctrl-Break, or as DOS
    raises INT 23h when its own Ctrl-C check finds one. Before the write
    step the run ends at once, quietly, with nothing changed; in it (at the
    creation of the temporary file) the upgrade completes and the run ends
    after the first closing line, with ^C."""

    # (name, DOS function to raise it at, interrupt)
    CASES = [("Ctrl-Break in the read step", "3F", "1B"), ("Ctrl-Break in the write step", "5B", "1B"),
             ("DOS's Ctrl-C check in the read step", "3F", "23"), ("DOS's Ctrl-C check in the write step", "5B", "23")]

    @classmethod
    def setUpClass(cls):
        if not dosbox.BREAK_INJECTOR:
            raise unittest.SkipTest("needs the break injector (VOSKEL_DOS_BREAK_INJECTOR)")
        cls.batch = dosbox.Batch()
        cls.runs = {}
        for name, function, interrupt in cls.CASES:
            where, path = cls.batch.case({OLD: SAMPLE, NEW: OLDER_NEW})
            cls.batch.command("C:\\BRKINJ.COM %s %s" % (function, interrupt))
            cls.runs[name] = (path, cls.batch.run("\\" + where))
        # On the screen: the first closing line, then ^C below it.
        where, _ = cls.batch.case({OLD: SAMPLE})
        cls.batch.command("C:\\BRKINJ.COM 5B 1B")
        cls.batch.run("\\" + where, redirect=False)
        cls.screen_probe = cls.batch.probe_screen() if dosbox.SCREEN_PROBE else None
        cls.batch.go()

    @classmethod
    def tearDownClass(cls):
        cls.batch.close()

    def test_before_the_write_step_the_run_ends_quietly(self):
        for name in ("Ctrl-Break in the read step", "DOS's Ctrl-C check in the read step"):
            with self.subTest(name):
                path, run = self.runs[name]
                self.assertEqual(self.batch.output(run), b"")
                self.assertEqual(self.batch.status(run), 255)
                self.assertEqual(dosbox.files_in(path), {OLD: SAMPLE, NEW: OLDER_NEW})

    def test_in_the_write_step_the_upgrade_completes_before_the_caret(self):
        for name in ("Ctrl-Break in the write step", "DOS's Ctrl-C check in the write step"):
            with self.subTest(name):
                path, run = self.runs[name]
                self.assertEqual(self.batch.output(run), CLOSING_LINES[0] + b"\r\n^C\r\n")
                self.assertEqual(self.batch.status(run), 255)
                self.assertEqual(dosbox.files_in(path), {NEW: v2_record.SAMPLE_RECORD})

    def test_the_caret_on_the_screen(self):
        if self.screen_probe is None:
            self.skipTest("needs the screen probe (VOSKEL_DOS_SCREEN_PROBE)")
        screen = self.batch.screen(self.screen_probe)
        self.assertEqual(screen.text(0), CLOSING_LINES[0].ljust(80))
        self.assertEqual(screen.text(1), b"^C".ljust(80))
        self.assertEqual({attr for _, attr in screen.cells[1][:2]}, {0x0F})
        # Then, on standard error, that the upgrade was done.
        # The Linux program's words, under the DOS program's name and with
        # the names as DOS shows them.
        words = b"VOSKELUP" + harness.INTERRUPTED_UPGRADED.rstrip(b"\n").removeprefix(b"voskel-upgrade")
        words = re.sub(rb"\bvoskel(2?)\.cfg\b", lambda m: m.group(0).upper(), words)
        rows = [screen.text(row) for row in range(2, 25) if screen.text(row).strip()]
        # However the screen breaks the line: the same words.
        self.assertEqual(b"".join(rows).replace(b" ", b""), words.replace(b" ", b""))
        self.assertTrue(rows[0].startswith(b"VOSKELUP: interrupted after the upgrade was done"), rows)
        self.assertEqual((screen.cursor_row, screen.cursor_column), (2 + len(rows), 0))


if __name__ == "__main__":
    unittest.main()
