"""Real faults of the disk the upgrade writes to: a tmpfs too small for the
new file, one with no names left, and one remounted read-only. Each stops with
its own error line and leaves every file exactly as it was, and once the
fault is gone a plain second run does the upgrade."""

import unittest

import checks
import faults
import harness
import stop_sites

OLD_MODE = 0o644
# The older voskel2.cfg (harness.SHORT_OLDER_NEW, one page of the tmpfs) has
# tighter permissions than the default, so that any change to its mode shows.
OLDER_NEW_MODE = 0o640


@harness.needs_root("mounts a small tmpfs in a mount namespace of its own (unshare -m)")
class FaultsOfTheDisk(checks.Checks):
    def setUp(self):
        self.sample = harness.sample_bytes()
        # Each small file takes one page of a tmpfs; the sizes below depend on it.
        self.assertLessEqual(len(self.sample), faults.PAGE)
        self.assertLessEqual(len(harness.SHORT_OLDER_NEW), faults.PAGE)

    def test_a_full_disk_stops_with_101_and_keeps_everything(self):
        fresh = {harness.OLD: (self.sample, OLD_MODE)}
        replacing = {harness.OLD: (self.sample, OLD_MODE), harness.NEW: (harness.SHORT_OLDER_NEW, OLDER_NEW_MODE)}
        part = (harness.RECORD_SIZE - 1) // faults.PAGE  # free pages that hold some but not all of the record
        # (what, tmpfs options, files, pages of filler, the stop's location)
        cases = [
            ("no room at all for the record", f"size={faults.pages(1)}", fresh, 0, stop_sites.kTempWrite),
            ("room for part of the record", f"size={faults.pages(1 + part)}", fresh, 0, stop_sites.kTempWrite),
            ("room for part of the record, the rest taken by another file",
             f"size={faults.pages(16)}", fresh, 16 - 1 - part, stop_sites.kTempWrite),
            ("an older voskel2.cfg and room for part of the record",
             f"size={faults.pages(2 + part)}", replacing, 0, stop_sites.kTempWrite),
            ("no file names left for the temporary file", f"size={faults.pages(16)},nr_inodes=2", fresh, 0,
             stop_sites.kTempCreate),
        ]
        for what, options, entries, filler_pages, location in cases:
            with self.subTest(what):
                if "part" in what and part == 0:
                    self.skipTest(f"a page of {faults.PAGE} bytes takes the whole record")
                filler = {"filler"} if filler_pages else set()
                prepare = f"head -c {faults.pages(filler_pages)} /dev/zero >filler" if filler_pages else ""
                # Where another file took the room, the disk with that file
                # removed must take the upgrade.
                runs = faults.run_on_tmpfs(options, entries, prepare=prepare,
                                           between=["rm filler"], runs=2 if filler_pages else 1)
                full = runs[0]
                self.assertEqual(full.result.stdout, harness.stop_line(101, location))
                self.assertEqual(full.result.status, 101)
                self.assertKept(full.state, entries, extra=filler)
                self.assertEqual(full.state.names() - set(entries), filler)
                if filler_pages:
                    freed = runs[1]
                    self.assertEqual(freed.result.status, 0)
                    self.assertEqual(freed.result.stdout, harness.CLOSING_OUTPUT)
                    want = faults.clean_upgrade(entries)
                    self.assertEqual(freed.state.files, want.files)
                    self.assertEqual(freed.state.modes, want.modes)

    def test_a_write_protected_disk_stops_with_150_before_writing(self):
        cases = [
            ("only voskel.cfg", {harness.OLD: (self.sample, OLD_MODE)}),
            ("with an older voskel2.cfg and a stale temporary file",
             {harness.OLD: (self.sample, OLD_MODE), harness.NEW: (harness.SHORT_OLDER_NEW, OLDER_NEW_MODE),
              harness.TEMP: (harness.STALE_TEMP, 0o600)}),
        ]
        for what, entries in cases:
            with self.subTest(what):
                protected, writable = faults.run_on_tmpfs(
                    f"size={faults.pages(64)}", entries, prepare='mount -o remount,ro "$WORK"',
                    between=['mount -o remount,rw "$WORK"'], runs=2)
                # The directory check notices it: nothing was tried on the disk.
                self.assertEqual(protected.result.stdout, harness.stop_line(150, stop_sites.kDirectoryWritable))
                self.assertEqual(protected.result.status, 150)
                self.assertKept(protected.state, entries)
                self.assertEqual(writable.result.status, 0)
                self.assertEqual(writable.result.stdout, harness.CLOSING_OUTPUT)
                want = faults.clean_upgrade(entries)
                self.assertEqual(writable.state.files, want.files)
                self.assertEqual(writable.state.modes, want.modes)


if __name__ == "__main__":
    unittest.main()
