"""Read failures made for real: strace fails one chosen read of the fixture
file with EIO while the probe reads it with a block size of 1, so the n-th
read is the n-th byte. Only reads of the fixture file are counted (-P), so
whatever the loader or a sanitizer runtime reads first does not matter.
"""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

import harness

PROBE = os.environ.get("VOSKEL_READ_FAULT_PROBE", "")
EIO = harness.EIO_CODE  # what every operation gives once a read has failed


class ReadFaults(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not PROBE:
            raise unittest.SkipTest("VOSKEL_READ_FAULT_PROBE is not set")
        if harness.STRACE is None:
            raise AssertionError("strace is needed for these tests")

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="voskel-readfault-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.count = 0

    def fixture(self, data):
        self.count += 1
        path = os.path.join(self.dir, f"fixture-{self.count}")
        with open(path, "wb") as f:
            f.write(data)
        return path

    def run_probe(self, data, ops, fail_at=None, block_size=1):
        """The probe's result lines and the strace log of the fixture's reads."""
        path = self.fixture(data)
        log = path + ".strace"
        command = [harness.STRACE, "-f", "-o", log, "-P", path, "-e", "trace=read"]
        if fail_at is not None:
            command += ["-e", f"inject=read:error=EIO:when={fail_at}"]
        command += [PROBE, path, str(block_size)] + ops
        env = dict(os.environ, **harness.TRACED_ENV)
        done = subprocess.run(command, capture_output=True, env=env, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr.decode(errors="replace"))
        with open(log, encoding="utf-8", errors="replace") as f:
            reads = [line for line in f if "read(" in line]
        lines = done.stdout.decode().splitlines()
        self.assertEqual(lines[-1], "close 0")
        return lines[:-1], reads

    def check(self, data, fail_at, ops, expected):
        lines, reads = self.run_probe(data, ops, fail_at)
        injected = [r for r in reads if "INJECTED" in r]
        self.assertEqual(len(injected), 1, "".join(reads))
        self.assertEqual(lines, expected)
        return reads

    def test_number_token_cut_short(self):
        # (bytes, read that fails, result): the token read so far is parsed;
        # a number comes with the system's code, anything else gives 106.
        cases = [
            (b"12345\r\n", 3, f"N 12 {EIO}"),
            (b"-5\r\n", 2, "N 0 106"),
            (b"$1f\r\n", 2, "N 0 106"),
            (b"$1f\r\n", 3, f"N 1 {EIO}"),
            (b"+$10\r\n", 3, "N 0 106"),
            (b"-$10\r\n", 4, f"N -1 {EIO}"),
            (b"$0FFFFFFFF\r\n", 10, f"N 268435455 {EIO}"),
            (b"9x\r\n", 3, "N 0 106"),
            # The read that would have shown the end of the token.
            (b"42 \r\n", 3, f"N 42 {EIO}"),
            (b"7", 2, f"N 7 {EIO}"),
            # Before any token: the blanks read so far give 0 and the code.
            (b"   7\r\n", 2, f"N 0 {EIO}"),
            (b"\r\n\r\n7\r\n", 4, f"N 0 {EIO}"),
            (b"7\r\n", 1, f"N 0 {EIO}"),
        ]
        for data, fail_at, expected in cases:
            with self.subTest(data=data, fail_at=fail_at):
                self.check(data, fail_at, ["N"], [expected])

    def test_full_token_needs_no_further_read(self):
        # After 32 bytes the token is complete: the failed 33rd read belongs
        # to the SkipLine that follows.
        token = b"+0000000000000000000000000000042"
        self.assertEqual(len(token), 32)
        self.check(token + b"9\r\n", 33, ["N", "S"], ["N 42 0", f"S {EIO}"])

    def test_text_ends_with_the_bytes_read_so_far(self):
        cases = [
            (b"hello\r\n", 4, ["T255"], [f"T [hel] {EIO}"]),
            (b"hello\r\n", 1, ["T255"], [f"T [] {EIO}"]),
            (b"a b\tc\r\n", 5, ["T255"], [f"T [a\\x20b\\x09] {EIO}"]),
            # A text that reached its maximum does not read on.
            (b"abcdef\r\n", 4, ["T3", "T255"], ["T [abc] 0", f"T [] {EIO}"]),
        ]
        for data, fail_at, ops, expected in cases:
            with self.subTest(data=data, fail_at=fail_at):
                self.check(data, fail_at, ops, expected)

    def test_skip_line_stops_with_the_code(self):
        cases = [
            (b"abc\r\nX\r\n", 2, ["S"], [f"S {EIO}"]),
            (b"", 1, ["S"], [f"S {EIO}"]),
            # The read after the CR, looking for its LF.
            (b"a\r\nb\r\n", 3, ["S"], [f"S {EIO}"]),
        ]
        for data, fail_at, ops, expected in cases:
            with self.subTest(data=data, fail_at=fail_at):
                self.check(data, fail_at, ops, expected)

    def test_items_before_the_failure_are_unaffected(self):
        self.check(b"1\r\n22\r\nxyz\r\n", 5, ["N", "S", "N"], ["N 1 0", "S 0", f"N 2 {EIO}"])
        self.check(b"ab\r\n-3 \r\nxyz\r\n", 11, ["T255", "S", "N", "S", "T255"],
                   ["T [ab] 0", "S 0", "N -3 0", "S 0", f"T [x] {EIO}"])

    def test_no_read_is_tried_after_a_failure(self):
        # A second try would find the rest of the file and return it.
        reads = self.check(b"12345\r\nabc\r\n", 3, ["N", "T255", "S", "N"],
                           [f"N 12 {EIO}", f"T [] {EIO}", f"S {EIO}", f"N 0 {EIO}"])
        self.assertEqual(len(reads), 3, "".join(reads))

    def test_the_reader_reads_each_byte_once_a_block_at_a_time(self):
        # A line of 1 MiB with the default block: every read asks for a
        # whole block, and together they return the file once, from its
        # start to its end, nothing of it twice.
        block = 128 * 1024
        data = b"x" * (1 << 20) + b"\r\n 42 \r\nok\r\n"
        lines, reads = self.run_probe(data, ["S", "N", "S", "T255"], block_size=block)
        self.assertEqual(lines, ["S 0", "N 42 0", "S 0", "T [ok] 0"])
        calls = [re.search(r", (\d+)\) += (-?\d+)", r) for r in reads]
        self.assertTrue(all(calls), "".join(reads))
        self.assertEqual({int(c.group(1)) for c in calls}, {block}, "".join(reads))
        self.assertEqual(sum(int(c.group(2)) for c in calls), len(data), "".join(reads))


if __name__ == "__main__":
    unittest.main()
