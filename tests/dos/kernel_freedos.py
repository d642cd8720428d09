"""The DOS program on a real DOS kernel, FreeDOS booted in QEMU: what DOSBox's
DOS cannot show. A real kernel writes a removed file's entry back when a
handle still open on it is closed, so on a nearly full disk a stop must
close the temporary file before it removes it; mtools and fsck.fat judge
the disk after the boot. Also the words of a stop on the screen, a directory
typed with a backslash at its end or in quotes, a VOSKEL2.$$$ left with the
read-only, hidden and system attributes, the memory it needs with the
environment the README names and its refusal with a larger one, and a
directory on another drive, with the drives given back.

All cases run in one boot (freedos_batch.Batch)."""

import os
import re
import unittest

import fat_image
import freedos_batch
import harness
import v2_record

OLD = "VOSKEL.CFG"
NEW = "VOSKEL2.CFG"
TEMP = "VOSKEL2.$$$"
SAMPLE = harness.sample_bytes()
OLDER_NEW = b"an older version-2 file\r\n" * 100
README = os.environ.get("VOSKEL_DOS_README", "")
# FreeCOM's own variables at boot, as SET shows them.
BOOT_ENVIRONMENT = ["PATH=.", "COMSPEC=A:\\COMMAND.COM"]
# A line of a batch file, as FreeCOM reads it, stays well below 128 bytes.
PAD_VALUE = 90


def setUpModule():
    freedos_batch.require_real_dos()


def readme_figures():
    """The README.TXT's figures: the free memory in KB and the environment in bytes it counts."""
    with open(README, "rb") as f:
        text = f.read().decode("ascii").replace("\r\n", " ")
    text = re.sub(r"\s+", " ", text)
    kb = re.search(r"(\d+) KB of free conventional memory", text)
    environment = re.search(r"environment of up to (\d+) bytes", text)
    if not (kb and environment):
        raise AssertionError("README.TXT states no memory figure with its environment")
    return int(kb.group(1)), int(environment.group(1))


def environment_lines(size):
    """SET lines that make the environment hold `size` bytes, as DOS counts
    them (each variable and its zero byte), with FreeCOM's own variables."""
    rest = size - sum(len(v) + 1 for v in BOOT_ENVIRONMENT)
    lines = []
    k = 0
    while rest > 0:
        k += 1
        name = "PAD%d=" % k
        # Each takes its name, its value and a zero byte; what is left for a
        # last one must hold at least its name.
        value = min(PAD_VALUE, rest - len(name) - 1)
        if rest - (len(name) + value + 1) in range(1, len(name) + 2):
            value -= len(name) + 2
        lines.append(name + "x" * value)
        rest -= len(name) + value + 1
    assert rest == 0, rest
    return lines


def environment_size(set_output):
    return sum(len(line) + 1 for line in set_output.decode("ascii").split("\r\n") if line)


class RealKernel(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.batch = freedos_batch.Batch()
        b = cls.batch
        cls.runs = {}

        # A nearly full disk, drive B:, with an older VOSKEL2.CFG: the
        # record does not fit; the run is named from C:, another drive.
        cls.floppy = os.path.join(b.work, "FULL.IMG")
        fat_image.make(cls.floppy, ["mkfs.vfat", "-C", "{}", "1440"], {OLD: SAMPLE, NEW: OLDER_NEW})
        filler = cls.floppy + ".fill"
        with open(filler, "wb") as f:
            f.truncate(fat_image.free_bytes(cls.floppy) - 2048)
        fat_image.tool(["mcopy", "-i", cls.floppy, filler, "::/FILLER.BIN"])
        os.unlink(filler)
        cls.floppy_before = fat_image.files_in(cls.floppy)
        b.floppy(cls.floppy)
        cls.runs["full disk"] = b.run("\\", "B:\\")

        # Another drive, D:, a directory on it upgraded from C:, and the
        # shell's drive and directories as they were.
        cls.second = b.second_disk({"GAME/" + OLD: SAMPLE})
        b.command("D:")
        b.command("CD \\")
        cls.runs["another drive"] = b.run("\\", "D:\\GAME", drives="CD")

        # The words of a stop, on the screen: VOSKEL2.CFG read-only.
        where, cls.read_only = b.case({OLD: SAMPLE, NEW: OLDER_NEW})
        b.attrib(where + "/" + NEW, "+r")
        b.command("CLS")
        cls.runs["read-only"] = b.run("\\" + where)
        cls.read_only_screen = b.probe_screen()

        # A directory as it is typed.
        cls.typed = []
        for typed in ("C:\\{case}\\", "{case}\\", '"C:\\{case}"', '"{case}\\"'):
            where, path = b.case({OLD: SAMPLE})
            cls.typed.append((typed, path, b.run("\\", typed.format(case=where), drives="C")))

        # Leftovers of an earlier run with DOS's attributes on them.
        cls.leftovers = []
        for flags in ("+r", "+h +s", "+r +h +s"):
            where, path = b.case({OLD: SAMPLE, TEMP: b"half a record"})
            b.attrib(where + "/" + TEMP, flags)
            cls.leftovers.append((flags, where, path, b.run("\\" + where)))

        # The memory: with the environment the README counts, the free
        # memory it names is enough; with a larger environment it is not,
        # and the refusal says how much is; that much is enough.
        cls.kb, cls.environment = readme_figures()
        for line in environment_lines(cls.environment):
            b.command("SET " + line)
        b.command("SET > C:\\OUT\\ENV1.TXT")
        where, cls.memory_case = b.case({OLD: SAMPLE})
        cls.runs["memory as the README says"] = b.run("\\" + where, "%d" % cls.kb, program="C:\\MEMLEFT.COM")
        where, cls.short_case = b.case({OLD: SAMPLE})
        cls.runs["memory a KB short"] = b.run("\\" + where, "%d" % (cls.kb - 1), program="C:\\MEMLEFT.COM")
        # The same variables, longer, and more of them.
        for line in environment_lines(cls.environment + 2048):
            b.command("SET " + line)
        b.command("SET > C:\\OUT\\ENV2.TXT")
        where, cls.refused_case = b.case({OLD: SAMPLE})
        b.command("CLS")
        cls.runs["refused"] = b.run("\\" + where, "%d" % cls.kb, program="C:\\MEMLEFT.COM")
        cls.refused_screen = b.probe_screen()
        # And with nothing redirected, DOS's words and ours on the screen.
        where, cls.refused_on_screen_case = b.case({OLD: SAMPLE})
        b.command("CLS")
        cls.runs["refused on the screen"] = b.run("\\" + where, "%d" % cls.kb, redirect=False,
                                                  program="C:\\MEMLEFT.COM")
        cls.refused_on_screen = b.probe_screen()
        # Around what the refusal will say it needs: it is enough, and a KB
        # less is not.
        cls.more = []
        for extra in (1, 2, 3, 4):
            where, path = b.case({OLD: SAMPLE})
            cls.more.append((cls.kb + extra, path, b.run("\\" + where, "%d" % (cls.kb + extra),
                                                        program="C:\\MEMLEFT.COM")))
        b.go(timeout=600)


    @classmethod
    def tearDownClass(cls):
        cls.batch.close()

    def assertUpgraded(self, path, run):
        self.assertEqual(self.batch.output(run), harness.CLOSING_OUTPUT)
        self.assertEqual(self.batch.status(run), 0)
        left = {n: d for n, d in harness_files(path).items()}
        self.assertEqual(sorted(left), [NEW])
        self.assertTrue(left[NEW] == v2_record.SAMPLE_RECORD, v2_record.differences(left[NEW], v2_record.SAMPLE_RECORD))

    def test_the_disk_is_sound_after_the_boot(self):
        status, report = self.batch.check_disk()
        self.assertEqual(status, 0, report)
        status, report = self.batch.check_disk(self.second)
        self.assertEqual(status, 0, report)

    def test_a_full_disk_leaves_nothing_behind(self):
        run = self.runs["full disk"]
        self.assertEqual(self.batch.output(run), harness.stop_line(101, "0002:0030"))
        self.assertEqual(self.batch.status(run), 101)
        # VOSKEL.CFG and the older VOSKEL2.CFG as they were, no VOSKEL2.$$$
        # (hidden or not), and no cluster lost to a file whose entry went.
        listing = fat_image.tool(["mattrib", "-i", self.floppy, "::/*"]).stdout.decode()
        self.assertEqual({line.split("::/")[1] for line in listing.splitlines() if "::/" in line},
                         {"FILLER.BIN", NEW, OLD})
        self.assertEqual(fat_image.files_in(self.floppy), self.floppy_before)
        check = fat_image.tool(["fsck.fat", "-n", self.floppy], check=False)
        self.assertEqual(check.returncode, 0, check.stdout.decode())
        self.assertEqual(fat_image.free_bytes(self.floppy), 2048)

    def test_a_directory_on_another_drive(self):
        run = self.runs["another drive"]
        self.assertEqual(self.batch.output(run), harness.CLOSING_OUTPUT)
        self.assertEqual(self.batch.status(run), 0)
        self.assertEqual(self.batch.listing("GAME", self.second), {NEW: ""})
        data = fat_image.tool(["mcopy", "-n", "-i", self.second + freedos_batch.PARTITION, "::/GAME/" + NEW,
                               "-"]).stdout
        self.assertEqual(data, v2_record.SAMPLE_RECORD)
        # C: current, in its root; D: in its root, as before the run.
        self.assertEqual(self.batch.places(run), ["C:\\", "C:\\", "D:\\"])

    def test_the_words_of_a_stop_on_the_screen(self):
        run = self.runs["read-only"]
        self.assertEqual(self.batch.output(run), harness.stop_line(5, "0002:0012"))
        self.assertEqual(self.batch.status(run), 5)
        self.assertEqual(harness_files(self.read_only), {OLD: SAMPLE, NEW: OLDER_NEW})
        self.assertEqual(screen_words(self.batch.screen(self.read_only_screen)), b"VOSKELUP: VOSKEL2.CFG is read-only; make it writable "
                                          b"(ATTRIB -R VOSKEL2.CFG), then run again")

    def test_a_directory_as_it_is_typed(self):
        for typed, path, run in self.typed:
            with self.subTest(typed):
                self.assertUpgraded(path, run)
                self.assertEqual(self.batch.places(run), ["C:\\", "C:\\"])

    def test_a_leftover_with_attributes_is_removed(self):
        for flags, where, path, run in self.leftovers:
            with self.subTest(flags):
                self.assertEqual(self.batch.output(run), harness.CLOSING_OUTPUT)
                self.assertEqual(self.batch.status(run), 0)
                self.assertEqual(self.batch.listing(where), {NEW: ""})

    def test_the_memory_the_readme_names_is_enough(self):
        self.assertEqual(environment_size(self.batch.output("ENV1")), self.environment)
        self.assertUpgraded(self.memory_case, self.runs["memory as the README says"])

    def test_with_less_memory_or_a_larger_environment_it_refuses_and_says_how_much_it_needs(self):
        self.assertEqual(environment_size(self.batch.output("ENV2")), self.environment + 2048)
        for name, path in (("memory a KB short", self.short_case), ("refused", self.refused_case)):
            with self.subTest(name):
                run = self.runs[name]
                self.assertEqual(self.batch.status(run), 8)
                self.assertEqual(self.batch.output(run), b"Not enough memory\r\n")
                self.assertEqual(harness_files(path), {OLD: SAMPLE})
        words = screen_words(self.batch.screen(self.refused_screen))
        needed = re.search(rb"^VOSKELUP: it needs (\d+) KB of free memory, its copy of the environment counted: "
                           rb"unload resident programs, or clear variables \(SET\), then run again$", words)
        self.assertTrue(needed, words)
        self.assertEqual(self.batch.status(self.runs["refused on the screen"]), 8)
        self.assertEqual(harness_files(self.refused_on_screen_case), {OLD: SAMPLE})
        self.assertEqual(screen_words(self.batch.screen(self.refused_on_screen)), b"Not enough memory " + words)
        needed = int(needed.group(1))
        # 2 KB more of environment: about 2 KB more memory.
        self.assertIn(needed, range(self.kb + 1, self.kb + 4))
        for kb, path, run in self.more:
            with self.subTest(kb=kb, needed=needed):
                if kb >= needed:
                    self.assertUpgraded(path, run)
                else:
                    self.assertEqual(self.batch.status(run), 8)
                    self.assertEqual(harness_files(path), {OLD: SAMPLE})


def screen_words(screen):
    """The text on the screen as lines: a row that fills all 80 columns goes
    on in the next, as the screen wrapped it."""
    text = b""
    for row in range(25):
        cells = screen.text(row)
        text += cells.rstrip() + (b"" if cells[-1:] != b" " else b"\n")
    return b" ".join(line for line in text.split(b"\n") if line)


def harness_files(path):
    """The files of a case directory as the disk holds them, by name."""
    found = {}
    for name in os.listdir(path):
        full = os.path.join(path, name)
        with open(full, "rb") as f:
            found[name.upper()] = f.read()
    return found


if __name__ == "__main__":
    unittest.main()
