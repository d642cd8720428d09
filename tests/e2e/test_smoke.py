"""The two outcomes every run has: not found, and a finished upgrade."""

import os
import unittest

import harness


class Smoke(unittest.TestCase):
    def test_missing_config_is_reported_and_changes_nothing(self):
        with harness.scratch() as d:
            result = harness.run(d)
            self.assertEqual(result.stdout, harness.NOT_FOUND_OUTPUT)
            self.assertEqual(result.status, 0)
            self.assertEqual(harness.tree(d), {})

    def test_sample_is_upgraded(self):
        with harness.scratch() as d:
            harness.put(d, harness.OLD, harness.sample_bytes())
            result = harness.run(d)
            self.assertEqual(result.stdout, harness.CLOSING_OUTPUT)
            self.assertEqual(result.status, 0)
            files = harness.tree(d)
            self.assertEqual(sorted(files), [harness.NEW])
            self.assertEqual(len(files[harness.NEW]), harness.RECORD_SIZE)
            self.assertEqual(files[harness.NEW][-2:], b"\x01\x01")


if __name__ == "__main__":
    unittest.main()
