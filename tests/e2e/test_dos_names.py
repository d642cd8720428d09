"""The two names in any letter case, as DOS programs leave them: DOSBox itself
makes the files and reads the result; on a file system that tells case apart,
one spelling of each name is found and kept, two spellings are refused with
nothing changed, and only ASCII letters count as the same in either case; in a
sticky directory the file in the way is found under any spelling; a directory
that cannot be listed has its names matched exactly."""

import contextlib
import os
import unittest

import checks
import dosbox
import harness
import stop_sites
import v2_record
from harness import SHORT_OLDER_NEW

NOBODY = harness.UNPRIVILEGED
SAMPLE = harness.sample_bytes()
SAMPLE_RECORD = v2_record.SAMPLE_RECORD
OTHER_SAMPLE = v2_record.OTHER_SAMPLE

@unittest.skipUnless(dosbox.DOSBOX, dosbox.MISSING)
class UnderDosBox(unittest.TestCase):
    def test_files_dosbox_made_are_upgraded_and_dosbox_reads_the_new_record(self):
        # (what, DOS commands that make the files, the host names DOSBox
        # leaves, the host name of the new record)
        cases = [
            ("a VOSKEL.CFG only", [r"copy /b D:\SRC.BIN C:\VOSKEL.CFG"],
             ["VOSKEL.CFG"], harness.NEW),
            ("a VOSKEL.CFG and an older VOSKEL2.CFG",
             [r"copy /b D:\SRC.BIN C:\VOSKEL.CFG", r"copy /b D:\OLD2.BIN C:\VOSKEL2.CFG"],
             ["VOSKEL.CFG", "VOSKEL2.CFG"], "VOSKEL2.CFG"),
        ]
        for what, make, made, new_name in cases:
            with self.subTest(what), harness.scratch() as c, harness.scratch() as stage:
                harness.put(stage, "SRC.BIN", SAMPLE)
                harness.put(stage, "OLD2.BIN", SHORT_OLDER_NEW)
                dosbox.run({"c": c, "d": stage}, make)
                # DOS names land upper case on the host.
                self.assertEqual(sorted(os.listdir(c)), made)
                self.assertEqual(harness.read(os.path.join(c, "VOSKEL.CFG")), SAMPLE)

                result = harness.run(c)
                self.assertEqual(result.stdout, harness.CLOSING_OUTPUT)
                self.assertEqual(result.status, 0)
                self.assertEqual(os.listdir(c), [new_name])
                written = harness.read(os.path.join(c, new_name))
                self.assertTrue(written == SAMPLE_RECORD, v2_record.differences(written, SAMPLE_RECORD))

                # The listing and the copy go to the other drive, so that C:
                # holds only what the upgrade left.
                dosbox.run({"c": c, "d": stage}, [r"dir C:\ > D:\LIST.TXT", r"copy /b C:\VOSKEL2.CFG D:\OUT.BIN"])
                self.assertEqual(dosbox.dir_files(harness.read(os.path.join(stage, "LIST.TXT"))),
                                 {"VOSKEL2.CFG": harness.RECORD_SIZE})
                seen = harness.read(os.path.join(stage, "OUT.BIN"))
                self.assertTrue(seen == SAMPLE_RECORD, v2_record.differences(seen, SAMPLE_RECORD))


def names_told_apart():
    """Whether the file system of the scratch directories keeps two names that
    differ only in letter case apart."""
    with harness.scratch() as d:
        harness.put(d, "case", b"")
        harness.put(d, "CASE", b"")
        return len(os.listdir(d)) == 2


CASE_SENSITIVE = names_told_apart()


@unittest.skipUnless(CASE_SENSITIVE, "needs a temporary directory whose file system tells letter case apart")
class Spellings(checks.Checks):
    # Where a second spelling stops the run: of voskel.cfg, of voskel2.cfg.
    OLD_TWICE, NEW_TWICE = stop_sites.kOldConfigTwice, stop_sites.kNewConfigTwice
    # (the files, where the run stops)
    TWO_SPELLINGS = [
        ({"voskel.cfg": SAMPLE, "VOSKEL.CFG": OTHER_SAMPLE}, OLD_TWICE),
        ({"VOSKEL.CFG": SAMPLE, "Voskel.Cfg": OTHER_SAMPLE}, OLD_TWICE),
        ({"voskel.cfg": SAMPLE, "VOSKEL.CFG": SAMPLE, "vOSKEL.cFG": OTHER_SAMPLE}, OLD_TWICE),
        ({"voskel.cfg": SAMPLE, "VOSKEL.CFG": OTHER_SAMPLE, "VOSKEL2.CFG": SHORT_OLDER_NEW}, OLD_TWICE),
        # Both names doubled: the first name is looked at first.
        ({"voskel.cfg": SAMPLE, "VOSKEL.CFG": OTHER_SAMPLE,
          "voskel2.cfg": SHORT_OLDER_NEW, "VOSKEL2.CFG": SHORT_OLDER_NEW}, OLD_TWICE),
        ({"voskel.cfg": SAMPLE, "voskel2.cfg": SHORT_OLDER_NEW, "VOSKEL2.CFG": SAMPLE_RECORD}, NEW_TWICE),
        ({"VOSKEL.CFG": SAMPLE, "VOSKEL2.CFG": SHORT_OLDER_NEW, "Voskel2.cfg": SHORT_OLDER_NEW}, NEW_TWICE),
        ({"Voskel.Cfg": SAMPLE, "voskel2.cfg": SHORT_OLDER_NEW, "VOSKEL2.CFG": SHORT_OLDER_NEW, "voskel2.CFG": b""},
         NEW_TWICE),
    ]

    def test_two_spellings_of_either_name_are_refused(self):
        for entries, location in self.TWO_SPELLINGS:
            with self.subTest(sorted(entries)), harness.scratch() as d:
                harness.put_all(d, entries)
                before = harness.snapshot(d)
                self.assertStopped(d, before, harness.run(d), 5, location)

    def test_one_spelling_of_each_is_found_and_kept(self):
        # The older version-2 file has a mode of its own, which must pass to
        # the new file under the older file's spelling.
        olds = ["voskel.cfg", "VOSKEL.CFG", "Voskel.Cfg", "voskel.CFG", "vOSKEL.cFG"]
        news = [None, "voskel2.cfg", "VOSKEL2.CFG", "Voskel2.Cfg", "VOSKEL2.cfg"]
        for old in olds:
            for new in news:
                with self.subTest(old=old, new=new), harness.scratch() as d:
                    entries = {old: SAMPLE}
                    if new is not None:
                        entries[new] = (SHORT_OLDER_NEW, 0o640)
                    harness.put_all(d, entries)
                    kept = new or harness.NEW
                    self.assertUpgraded(d, harness.run(d), kept)
                    if new is not None:
                        self.assertEqual(harness.mode_of(d, kept), 0o640)

    def test_checks_before_writing_apply_to_the_matched_entry(self):
        def read_only_old(d):
            harness.put_all(d, {"VOSKEL.CFG": (SAMPLE, 0o444)})

        def read_only_new(d):
            harness.put_all(d, {"VOSKEL.CFG": SAMPLE, "VOSKEL2.CFG": (SHORT_OLDER_NEW, 0o444)})

        def directory_new(d):
            harness.put_all(d, {"Voskel.cfg": SAMPLE})
            os.mkdir(os.path.join(d, "VOSKEL2.CFG"))

        for setup, code, location in ((read_only_old, 5, stop_sites.kOldConfigReadOnly),
                                      (read_only_new, 5, stop_sites.kNewConfigReadOnly),
                                      (directory_new, 5, stop_sites.kNewConfigIsDirectory)):
            with self.subTest(setup.__name__), harness.scratch() as d:
                setup(d)
                before = harness.snapshot(d)
                self.assertStopped(d, before, harness.run(d), code, location)

    def test_a_linked_voskel2_cfg_gives_way_to_a_plain_file_under_its_spelling(self):
        with harness.scratch() as d, harness.scratch() as elsewhere:
            target = harness.put(elsewhere, "target", SHORT_OLDER_NEW, 0o600)
            harness.put_all(d, {"Voskel.Cfg": SAMPLE})
            os.symlink(target, os.path.join(d, "VOSKEL2.CFG"))
            self.assertUpgraded(d, harness.run(d, umask=0o022), "VOSKEL2.CFG")
            self.assertFalse(os.path.islink(os.path.join(d, "VOSKEL2.CFG")))
            self.assertEqual(harness.mode_of(d, "VOSKEL2.CFG"), 0o644)
            self.assertEqual(harness.read(target), SHORT_OLDER_NEW)
            self.assertEqual(harness.mode_of(elsewhere, "target"), 0o600)

    def test_a_directory_matching_voskel_cfg_counts_as_absent(self):
        with harness.scratch() as d:
            os.mkdir(os.path.join(d, "VOSKEL.CFG"))
            harness.put_all(d, {"VOSKEL2.CFG": SHORT_OLDER_NEW})
            self.assertNotFound(d, harness.snapshot(d), harness.run(d))

    def test_only_ascii_letters_match_in_either_case(self):
        # Names that a wider folding would take: Latin-1 and UTF-8 letters in
        # place of an ASCII one, Unicode's KELVIN SIGN and LONG S (which
        # Unicode folds to "k" and "s"), and bytes that differ from "." or "2"
        # only in the bit that tells ASCII letters' cases apart.
        old_alikes = [
            b"vosk\xe9l.cfg", b"VOSK\xc9L.CFG", b"vosk\xc3\xa9l.cfg", b"vos\xe2\x84\xaael.cfg",
            b"vo\xc5\xbfkel.cfg", b"\xef\xbd\x96oskel.cfg", b"voskel\x0ecfg", b"VOSKEL\x0eCFG",
            b"voskel.cfg ", b" voskel.cfg", b"voskel.cfg.", b"voskel.cf", b"voskel.cfgx",
        ]
        for name in old_alikes:
            with self.subTest(name=name), harness.scratch() as d:
                harness.put_all(d, {name: SAMPLE})
                self.assertNotFound(d, harness.snapshot(d), harness.run(d))

        # Beside a real voskel2.cfg, look-alikes are no second spelling and
        # are left as they are; so is a temporary name in another case.
        new_alikes = [b"voskel\xb2.cfg", b"voskel\xc2\xb2.cfg", b"voskel\xef\xbc\x92.cfg", b"voskel\x12.cfg",
                      b"VOSKEL\x12.CFG", b"VOSKEL2\x0eCFG", b"VOSKEL2.CFG.TMP"]
        for name in new_alikes:
            with self.subTest(name=name), harness.scratch() as d:
                harness.put_all(d, {"voskel.cfg": SAMPLE, "voskel2.cfg": SHORT_OLDER_NEW, name: SHORT_OLDER_NEW})
                result = harness.run(d)
                self.assertEqual(result.stdout, harness.CLOSING_OUTPUT)
                self.assertEqual(result.status, 0)
                self.assertEqual(harness.tree(d), {harness.NEW: SAMPLE_RECORD,
                                                   os.fsdecode(name): SHORT_OLDER_NEW})


@harness.needs_root(harness.AS_ANOTHER_USER)
class StickyDirectory(checks.Checks):
    """A directory like /tmp, where the user may create names but not remove
    or replace another user's files: the run stops at the file in the way,
    under whatever spelling it has, before anything changes."""

    def test_sticky_directory_checks_apply_to_the_matched_entry(self):
        # (each file and its owner, where the run stops): root's file is the
        # one in the way, nobody runs the program.
        cases = [
            ({"voskel.cfg": "root"}, stop_sites.kOldConfigRemovable),
            ({"voskel.cfg": NOBODY, "voskel2.cfg": "root"}, stop_sites.kNewConfigRemovable),
            ({"VOSKEL.CFG": "root", "VOSKEL2.CFG": NOBODY}, stop_sites.kOldConfigRemovable),
            ({"VOSKEL.CFG": NOBODY, "VOSKEL2.CFG": "root"}, stop_sites.kNewConfigRemovable),
        ]
        for owners, location in cases:
            with self.subTest(owners), harness.scratch() as d:
                os.chmod(d, 0o1777)
                for name, owner in owners.items():
                    data = SHORT_OLDER_NEW if name.lower() == harness.NEW else SAMPLE
                    harness.chown(harness.put(d, name, data, 0o666), owner)
                before = harness.snapshot(d)
                self.assertStopped(d, before, harness.run(d, user=NOBODY), 5, location)


@harness.needs_root("a directory that only another user may not list (setpriv to nobody)")
class UnlistableDirectory(checks.Checks):
    """Write and search permission but no read permission: the directory
    cannot be listed, so the names are taken exactly as written."""

    @contextlib.contextmanager
    def unlistable(self, entries):
        """A directory of nobody's holding `entries` (all nobody's), mode 0300."""
        with harness.scratch(owner=NOBODY) as d:
            harness.put_all(d, entries)
            for name in entries:
                harness.chown(os.path.join(d, name), NOBODY)
            os.chmod(d, 0o300)
            yield d

    def test_voskel_cfg_as_written_stops_before_writing(self):
        # The run needs the directory open to flush it, which it cannot be.
        cases = [
            {"voskel.cfg": SAMPLE},
            {"voskel.cfg": SAMPLE, "VOSKEL.CFG": OTHER_SAMPLE},
            {"voskel.cfg": SAMPLE, "VOSKEL2.CFG": SHORT_OLDER_NEW, "voskel2.cfg": SHORT_OLDER_NEW},
        ]
        for entries in cases:
            with self.subTest(sorted(entries)), self.unlistable(entries) as d:
                before = harness.snapshot(d)
                self.assertStopped(d, before, harness.run(d, user=NOBODY), 5, stop_sites.kDirectoryOpen)

    def test_other_spellings_are_not_found(self):
        for entries in ({"VOSKEL.CFG": SAMPLE}, {"Voskel.Cfg": SAMPLE, "VOSKEL2.CFG": SHORT_OLDER_NEW}):
            with self.subTest(sorted(entries)), self.unlistable(entries) as d:
                self.assertNotFound(d, harness.snapshot(d), harness.run(d, user=NOBODY))

if __name__ == "__main__":
    unittest.main()
