"""Small version-1 files at the edges of the format, each with the record it must give.

Every case starts from a well-formed 63-line file whose lines all hold
different values, changes a little of it, and says what the record must then
hold. Because the values differ from line to line, an item read from the
wrong line shows up as a wrong field.
"""

import unittest

import harness
import v2_record
from v1_cases import BAD_NUMBERS, CASES


def expected_record(values, direct):
    fields = v2_record.fields_from_v1(values)
    for (name, index), stored in direct.items():
        if isinstance(fields[name], list):
            fields[name][index - 1] = stored
        else:
            fields[name] = stored
    return v2_record.build(fields)


class EdgeCases(unittest.TestCase):
    def test_cases_upgrade_to_their_records(self):
        for name, data, values, direct in CASES:
            with self.subTest(name):
                expected = expected_record(values, direct)
                # The directly stated fields must agree with the narrowing of
                # the values read; the check is on both.
                self.assertEqual(expected, v2_record.record_from_v1(values))
                v2_record.assert_upgrades_to(self, data, expected)

    def test_bad_number_stops_with_106_and_changes_nothing(self):
        for name, data, item in BAD_NUMBERS:
            for earlier_new in (None, b"an earlier voskel2.cfg"):
                with self.subTest(name, earlier_new=earlier_new), harness.scratch() as d:
                    harness.put(d, harness.OLD, data)
                    if earlier_new is not None:
                        harness.put(d, harness.NEW, earlier_new)
                    before = harness.snapshot(d)
                    result = harness.run(d)
                    self.assertEqual(result.stdout, harness.stop_line(106, "0003:%04X" % item))
                    self.assertEqual(result.status, 106)
                    self.assertEqual(harness.snapshot(d), before)


if __name__ == "__main__":
    unittest.main()
