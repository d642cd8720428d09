"""The new record is read back from the disk before it replaces anything, and
a disk that gives back anything but the record stops the run with 101 at the
read-back's own location: the temporary file is removed, and voskel.cfg and
any older voskel2.cfg stay as they were. strace makes the reads give back too
little, other bytes or too much, as a file system that kept only part of a
write would (the full FAT disk of test_fat_disk shows the real thing)."""

import unittest

import checks
import faults
import harness

MISMATCH_STOP = "0002:0034"

# (what the disk gives back, which of the read-back's reads is changed, the
# count it gives). A read made to return a count without being made leaves
# the buffer as it was, so the count stands for bytes that are not the record.
MISMATCHES = [
    ("nothing", 0, 0),
    ("4096 bytes that are not the record", 0, 4096),
    ("a byte more than the record", 1, 1),
]


def read_back_occurrences(entries):
    """Which pread64 calls of a clean run read the temporary file (the
    loader makes some of its own before, more in a sanitizer build), as
    strace's when= counts them."""
    with harness.scratch() as d:
        harness.put_all(d, entries)
        result, trace = faults.traced_run(d, ["-e", "trace=pread64"])
        assert result.stdout == harness.CLOSING_OUTPUT, result
        return [c.occurrence for c in trace.calls if (c.fd_path() or "").endswith("/" + harness.TEMP)]


@harness.needs_strace
class ReadBack(checks.Checks):
    def test_a_disk_that_gives_back_anything_but_the_record_stops_the_run(self):
        for older in (False, True):
            entries = {harness.OLD: (harness.sample_bytes(), 0o644)}
            if older:
                entries[harness.NEW] = (harness.SHORT_OLDER_NEW, 0o640)
            reads = read_back_occurrences(entries)
            # All of the record, then the end of the file.
            self.assertEqual(len(reads), 2, reads)
            for what, which, count in MISMATCHES:
                with self.subTest(what, over_an_older_voskel2_cfg=older), harness.scratch() as d:
                    harness.put_all(d, entries)
                    before = harness.snapshot(d)
                    inject = f"pread64:retval={count}:when={reads[which]}"
                    result, trace = faults.traced_run(d, ["-e", "trace=pread64"], inject=inject)
                    hit = [c for c in trace.calls if c.injected()]
                    self.assertEqual(len(hit), 1, trace.calls)
                    self.assertTrue(hit[0].fd_path().endswith("/" + harness.TEMP), hit[0].line)
                    self.assertEqual(result.stdout, harness.stop_line(101, MISMATCH_STOP))
                    self.assertEqual(result.status, 101)
                    # The temporary file came and went, so only the directory's own time moved.
                    self.assertUnchanged(d, before, ignore=["."])
                    # And a plain run afterwards upgrades.
                    self.assertEqual(harness.run(d).stdout, harness.CLOSING_OUTPUT)


if __name__ == "__main__":
    unittest.main()
