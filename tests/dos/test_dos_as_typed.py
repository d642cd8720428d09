"""The DOS program inside DOSBox with a directory as DOS users type it: with
a backslash at its end (which MS-DOS's change of directory refuses, so the
program must never hand it one: the call logger sees what it asks DOS for),
in quotes, and relative; a VOSKEL2.$$$ left by an earlier run with the
read-only, hidden and system attributes on a FAT floppy; the names in the
words as DOS shows them, in capitals; and the refusal to start without
the memory the program needs (DOSBox's LOADFIX takes most of it first).
How much is enough is measured on FreeDOS (kernel_freedos.py), where the
test controls the free memory to the KB."""

import os
import re
import unittest

import dosbox_batch as dosbox
import fat_image
import harness
import v2_record

OLD = "VOSKEL.CFG"
NEW = "VOSKEL2.CFG"
TEMP = "VOSKEL2.$$$"
SAMPLE = harness.sample_bytes()


def setUpModule():
    dosbox.skip_without_dos_program()


def changes_of_directory(log):
    """The names the program asked DOS to make the current directory (3Bh)."""
    return [name for function, _, _, _, name in log if function == 0x3B]


class DirectoryAsTyped(unittest.TestCase):
    # (what is typed, the case directory it names: {case} is its DOS name)
    TYPED = [
        ("C:\\{case}\\", "a backslash at the end"),
        ("{case}\\", "a relative one with a backslash at the end"),
        ("C:/{case}/", "a slash at the end"),
        ('"C:\\{case}"', "in quotes"),
        ('"{case}\\"', "in quotes with a backslash at the end"),
        ('/C "C:\\{case}"', "in quotes, checked"),
    ]

    @classmethod
    def setUpClass(cls):
        if not dosbox.CALL_LOG:
            raise unittest.SkipTest("needs the call logger (VOSKEL_DOS_CALL_LOG)")
        cls.batch = dosbox.Batch()
        cls.cases = []
        for typed, name in cls.TYPED:
            where, path = cls.batch.case({OLD: SAMPLE})
            cls.batch.log_calls()
            run = cls.batch.run("\\", typed.format(case=where), drives="C")
            cls.cases.append((typed, name, where, path, run, cls.batch.write_call_log()))
        cls.batch.go()

    @classmethod
    def tearDownClass(cls):
        cls.batch.close()

    def test_the_directory_is_the_one_typed(self):
        for typed, name, where, path, run, _ in self.cases:
            with self.subTest(name):
                if typed.startswith("/C"):
                    self.assertEqual(self.batch.status(run), 0)
                    self.assertRegex(self.batch.output(run), rb"^VOSKELUP /C: VOSKEL\.CFG reads well")
                    self.assertEqual(dosbox.files_in(path), {OLD: SAMPLE})
                    continue
                self.assertEqual(self.batch.output(run), harness.CLOSING_OUTPUT)
                self.assertEqual(self.batch.status(run), 0)
                left = dosbox.files_in(path)
                self.assertEqual(sorted(left), [NEW])
                self.assertTrue(left[NEW] == v2_record.SAMPLE_RECORD,
                                v2_record.differences(left[NEW], v2_record.SAMPLE_RECORD))
                # And the shell's current directory is given back.
                self.assertEqual(self.batch.places(run), ["C:\\", "C:\\"])

    def test_dos_is_never_asked_for_a_directory_that_ends_in_a_separator(self):
        for typed, name, where, _, _, log in self.cases:
            with self.subTest(name):
                asked = changes_of_directory(self.batch.call_log(log))
                self.assertTrue(asked, "the program changed no directory")
                self.assertTrue(any(a.rstrip("\\/").upper().endswith(where) for a in asked), asked)
                for a in asked:
                    # Only a root keeps its separator ("C:\", "\").
                    self.assertTrue(not a.endswith(("\\", "/")) or re.fullmatch(r"([A-Za-z]:)?[\\/]", a), asked)


class LeftoversAndNames(unittest.TestCase):
    """A VOSKEL2.$$$ of an earlier run with DOS's attributes on it, on a FAT
    floppy (which DOSBox's own FAT code serves, attributes and all), and the
    words of a stop and of a run that finds nothing, on the screen."""

    @classmethod
    def setUpClass(cls):
        if not dosbox.SCREEN_PROBE:
            raise unittest.SkipTest("needs the screen probe (VOSKEL_DOS_SCREEN_PROBE)")
        cls.batch = dosbox.Batch()
        cls.floppies = {}
        for flags in (["+r"], ["+h"], ["+s"], ["+r", "+h", "+s"]):
            image = os.path.join(cls.batch.root, "F%d.IMG" % (len(cls.floppies) + 1))
            fat_image.make(image, ["mkfs.vfat", "-C", "{}", "1440"], {OLD: SAMPLE, TEMP: b"half a record"})
            fat_image.tool(["mattrib", "-i", image] + flags + ["::/" + TEMP])
            cls.batch.floppy(image)
            check = cls.batch.run("A:\\", "/C")
            run = cls.batch.run("A:\\")
            cls.batch.eject()
            cls.floppies[" ".join(flags)] = (image, check, run)
        # A stop whose words name both files: VOSKEL.CFG with the R attribute.
        image = os.path.join(cls.batch.root, "R.IMG")
        fat_image.make(image, ["mkfs.vfat", "-C", "{}", "1440"], {OLD: SAMPLE}, read_only=[OLD])
        cls.batch.floppy(image)
        cls.batch.command("CLS")
        cls.stop = cls.batch.run("A:\\")
        cls.stop_screen = cls.batch.probe_screen()
        cls.batch.eject()
        where, _ = cls.batch.case({NEW: v2_record.SAMPLE_RECORD})
        cls.batch.command("CLS")
        cls.batch.run("\\" + where, redirect=False)
        cls.not_found_screen = cls.batch.probe_screen()
        cls.batch.go()

    @classmethod
    def tearDownClass(cls):
        cls.batch.close()

    def test_a_leftover_with_attributes_is_removed_and_the_upgrade_done(self):
        for flags, (image, check, run) in self.floppies.items():
            with self.subTest(flags):
                self.assertEqual(self.batch.output(run), harness.CLOSING_OUTPUT)
                self.assertEqual(self.batch.status(run), 0)
                self.assertEqual(self.batch.status(check), 0)
                self.assertIn(b"The upgrade would remove VOSKEL2.$$$, left by an earlier run,",
                              self.batch.output(check).replace(b"\r\n", b" "))
                left = fat_image.tool(["mattrib", "-i", image, "::/*"]).stdout.decode()
                self.assertEqual([line.split("::/")[1] for line in left.splitlines() if "::/" in line], [NEW])
                self.assertEqual(fat_image.files_in(image)[NEW], v2_record.SAMPLE_RECORD)
                fsck = fat_image.tool(["fsck.vfat", "-n", image], check=False)
                self.assertEqual(fsck.returncode, 0, fsck.stdout.decode())

    def screen_words(self, probe):
        screen = self.batch.screen(probe)
        return b" ".join(screen.text(row).rstrip() for row in range(25) if screen.text(row).strip())

    def test_the_words_name_the_files_as_dos_shows_them(self):
        self.assertEqual(self.batch.output(self.stop), harness.stop_line(5, "0001:0021"))
        shown = self.screen_words(self.stop_screen)
        self.assertIn(b"VOSKELUP: VOSKEL.CFG is read-only, and the upgrade would remove it after writing "
                      b"VOSKEL2.CFG, so it did not start; make it writable (ATTRIB -R VOSKEL.CFG)", shown)
        found = self.screen_words(self.not_found_screen)
        self.assertIn(b"VOSKELUP: there is no VOSKEL.CFG in the directory C:\\C", found)
        self.assertIn(b"VOSKEL2.CFG is there", found)
        for words in (shown, found):
            self.assertNotRegex(words, rb"voskel2?\.(cfg|\$\$\$)|voskel-upgrade")


class TooLittleMemory(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not dosbox.SCREEN_PROBE:
            raise unittest.SkipTest("needs the screen probe (VOSKEL_DOS_SCREEN_PROBE)")
        cls.batch = dosbox.Batch()
        where, cls.path = cls.batch.case({OLD: SAMPLE})
        cls.batch.command("CLS")
        # Of DOSBox's 632 KB free, all taken but 4 KB more than the
        # program's file: room to load it, far less than it needs to run,
        # so the refusal is the program's own, not DOS's failure to load it.
        # DOSBox's LOADFIX gives no status back (ERRORLEVEL is 0 after it
        # whatever the program ended with), so the status, 8, is shown on
        # FreeDOS only.
        cls.taken = 632 - (-(-os.path.getsize(dosbox.PROGRAM) // 1024) + 4)
        cls.batch.command("CD \\" + where)
        cls.batch.command(f"LOADFIX -{cls.taken} C:\\VOSKELUP.COM > C:\\OUT\\LOADFIX.TXT")
        cls.batch.command("CD \\")
        cls.screen = cls.batch.probe_screen()
        cls.batch.go()

    @classmethod
    def tearDownClass(cls):
        cls.batch.close()

    def test_it_refuses_to_start_and_says_how_much_it_needs(self):
        self.assertEqual(self.batch.output("LOADFIX"),
                         b"%d kb allocated.\r\nNot enough memory\r\n%d kb freed.\r\n" % (self.taken, self.taken))
        self.assertEqual(dosbox.files_in(self.path), {OLD: SAMPLE})
        screen = self.batch.screen(self.screen)
        shown = b"".join(screen.text(row) for row in range(25)).split(b"VOSKELUP: ", 1)
        self.assertEqual(len(shown), 2, "no line in words on the screen")
        self.assertRegex(b"VOSKELUP: " + shown[1].rstrip(),
                         rb"^VOSKELUP: it needs \d\d KB of free memory, its copy of the environment counted: "
                         rb"unload resident programs, or clear variables \(SET\), then run again$")


if __name__ == "__main__":
    unittest.main()
