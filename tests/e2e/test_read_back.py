"""The new record is read back from the disk before it replaces anything, and
a disk that gives back anything but the record stops the run with 101 at the
read-back's own location: the temporary file is removed, and voskel.cfg and
any older voskel2.cfg stay as they were. strace makes the reads give back too
little, other bytes or too much, as a file system that kept only part of a
write would (the full FAT disk of test_fat_disk shows the real thing). While
the run is held at its first read back, fincore shows that none of the new
file's pages are in the page cache, so the read goes to the file system."""

import os
import shutil
import subprocess
import unittest

import checks
import faults
import harness
import race_window as rw
import stop_sites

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
                    self.assertEqual(result.stdout, harness.stop_line(101, stop_sites.kTempReadBackDiffers))
                    self.assertEqual(result.status, 101)
                    # The temporary file came and went, so only the directory's own time moved.
                    self.assertUnchanged(d, before, ignore=["."])
                    # And a plain run afterwards upgrades.
                    self.assertEqual(harness.run(d).stdout, harness.CLOSING_OUTPUT)


def pause_at(choose):
    return rw.pause_at({harness.OLD: (harness.sample_bytes(), 0o644)}, choose, "enter", HOLD_SECONDS)


def advising_temp(calls, d):
    return rw.first(calls, lambda c: c.name == "fadvise64" and c.fd_path() == os.path.join(d, harness.TEMP))


HOLD_SECONDS = 1.0


def file_system_type(path):
    return subprocess.run(["stat", "-f", "-c", "%T", path], capture_output=True, text=True, check=True).stdout.strip()


def resident_pages(path):
    """How many pages of the file the page cache holds, as fincore counts them."""
    out = subprocess.run(["fincore", "-n", "-o", "PAGES", path], capture_output=True, text=True, check=True).stdout
    return int(out.split()[0])


@harness.needs_strace
@unittest.skipIf(shutil.which("fincore") is None, "needs fincore (util-linux)")
class ReadPastTheCache(checks.Checks):
    def test_the_record_is_read_back_from_the_file_system_not_from_the_cache(self):
        # (where the run is held, how many of the new file's two pages the cache holds then)
        for what, choose, cached in (("before the cache is dropped", advising_temp, 2),
                                     ("at the first read back", rw.reading_back_temp, 0)):
            with self.subTest(what), harness.scratch() as d:
                if file_system_type(d) in ("tmpfs", "ramfs"):
                    self.skipTest(f"{d} is on {file_system_type(d)}, whose cache is its store: no cache to pass by")
                harness.with_sample(d)
                held = rw.start(d, pause_at(choose))
                try:
                    rw.wait_for_window(held)
                    resident = resident_pages(os.path.join(d, harness.TEMP))
                finally:
                    result, text = rw.finish(held)
                self.assertIsNone(rw.landed(held, text, killed=False))
                self.assertEqual(resident, cached)
                self.assertUpgraded(d, result)


if __name__ == "__main__":
    unittest.main()
