"""The order in which the upgrade makes its work durable, read from a trace of
one clean run: the new record is written in one piece into a temporary file
and flushed before that file takes the name "voskel2.cfg"; the directory is
flushed after the rename and before "voskel.cfg" is removed, so that a power
cut can never leave the directory without both; and once more after the
removal, so that the finished upgrade is on the disk when the closing lines
say so. Between the flush and the rename, the record is read back past the
page cache."""

import os
import unittest

import faults
import harness

# Every call that names a file or works on a descriptor: the writes, seeks,
# flushes, renames and removals among them are what the order is read from.
TRACED = ["-e", "trace=%file,%desc"]
WRITES = {"write", "pwrite64", "writev", "pwritev", "pwritev2"}


class DurabilityOrder(unittest.TestCase):
    def traced_upgrade(self, entries):
        with harness.scratch() as d:
            harness.put_all(d, entries)
            result, trace = faults.traced_run(d, TRACED)
            self.assertEqual(result.status, 0)
            self.assertEqual(result.stdout, harness.CLOSING_OUTPUT)
            state = faults.state_of(d)
            return trace, os.path.realpath(d), state

    def check_order(self, trace, d, replaced_mode=None):
        calls = trace.calls
        temp_path = os.path.join(d, harness.TEMP)

        def on(path, names):
            return [i for i, c in enumerate(calls) if c.name in names and c.fd_path() == path]

        def naming(names, *strings):
            return [i for i, c in enumerate(calls) if c.name in names and c.strings()[-len(strings):] == list(strings)]

        # The temporary file: created new, never through a link, and written nowhere else.
        created = [i for i, c in enumerate(calls)
                   if c.name == "openat" and harness.TEMP in c.strings() and c.result.endswith(f"<{temp_path}>")]
        self.assertEqual(len(created), 1, "the temporary file is opened once")
        flags = faults.split_args(calls[created[0]].args)[2]
        for flag in ("O_CREAT", "O_EXCL", "O_NOFOLLOW"):
            self.assertIn(flag, flags.split("|"))
        self.assertNotIn("O_APPEND", flags)

        # The record: one write of all its bytes at the start of the new file.
        touching = [i for i, c in enumerate(calls) if c.fd_path() == temp_path and c.name != "close"]
        writes = [i for i in touching if calls[i].name in WRITES]
        self.assertEqual(len(writes), 1, "the record is written in one call")
        write = calls[writes[0]]
        self.assertEqual(write.name, "write", "a plain write, at the position a new file starts at")
        self.assertEqual(faults.split_args(write.args)[-1], str(harness.RECORD_SIZE))
        self.assertEqual(write.result, str(harness.RECORD_SIZE))
        self.assertEqual([calls[i].name for i in touching if calls[i].name in {"lseek", "ftruncate"}], [],
                         "nothing moves the file position or cuts the file")

        flushed = on(temp_path, faults.FLUSHES)
        closed = on(temp_path, {"close"})
        renamed = naming(faults.RENAMES, harness.TEMP, harness.NEW)
        removed = naming(faults.UNLINKS, harness.OLD)
        dir_flushes = on(d, faults.FLUSHES)
        self.assertEqual(len(flushed), 1)
        self.assertEqual(len(renamed), 1)
        self.assertEqual(len(removed), 1)
        self.assertEqual(calls[flushed[0]].result, "0")
        self.assertLess(created[0], writes[0])
        self.assertLess(writes[0], flushed[0], "flushed after the record is written")
        self.assertLess(flushed[0], renamed[0], "the new file is flushed before it takes its name")
        self.assertTrue(any(flushed[0] < i < renamed[0] for i in closed), "and closed before it")

        # Between the flush and the close, the cached pages are dropped and
        # the record is read back from the start to the end of the file.
        close = min(i for i in closed if i > flushed[0])
        advised = on(temp_path, {"fadvise64"})
        self.assertEqual(len(advised), 1, "the cache of the new file is dropped once")
        self.assertEqual(faults.split_args(calls[advised[0]].args)[1:], ["0", "0", "POSIX_FADV_DONTNEED"])
        self.assertEqual(calls[advised[0]].result, "0")
        reads = on(temp_path, {"pread64"})
        self.assertTrue(reads and flushed[0] < advised[0] < reads[0] and reads[-1] < close,
                        "read back after the flush and the drop, before the close")
        position = 0
        for i in reads:
            self.assertEqual(faults.split_args(calls[i].args)[-1], str(position), "read on from where the last ended")
            position += int(calls[i].result)
        self.assertEqual(position, harness.RECORD_SIZE)
        self.assertEqual(calls[reads[-1]].result, "0", "read to the end of the file")

        between = [i for i in dir_flushes if renamed[0] < i < removed[0]]
        after = [i for i in dir_flushes if i > removed[0]]
        self.assertTrue(between, "the directory is flushed between the rename and the removal")
        self.assertTrue(after, "the directory is flushed after the removal")
        # And the closing lines are written only after that last flush.
        console = [i for i, c in enumerate(calls) if c.name in WRITES and c.first_arg().startswith("1<")]
        self.assertTrue(console)
        self.assertLess(after[0], console[0])

        if replaced_mode is not None:
            # Created no wider than the file it replaces, so it needs no change of mode.
            create_args = faults.split_args(calls[created[0]].args)
            self.assertEqual(create_args[-1], "0%o" % replaced_mode, calls[created[0]].args)
            modes = on(temp_path, {"fchmod"})
            self.assertEqual(modes, [], "the temporary file already has the mode")

    def test_a_first_upgrade(self):
        trace, d, state = self.traced_upgrade({harness.OLD: (harness.sample_bytes(), 0o644)})
        self.check_order(trace, d)
        self.assertEqual(len(state.files[harness.NEW]), harness.RECORD_SIZE)

    def test_replacing_an_older_voskel2_cfg(self):
        trace, d, state = self.traced_upgrade({harness.OLD: (harness.sample_bytes(), 0o644),
                                               harness.NEW: (harness.LONG_OLDER_NEW, 0o600)})
        self.check_order(trace, d, replaced_mode=0o600)
        self.assertEqual(len(state.files[harness.NEW]), harness.RECORD_SIZE)
        self.assertEqual(state.modes[harness.NEW], 0o600)


if __name__ == "__main__":
    unittest.main()
