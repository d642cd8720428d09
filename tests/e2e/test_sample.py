"""The shipped sample "voskel.cfg" upgraded: the whole version-2 file it must give."""

import unittest

import harness
import v2_record

SAMPLE_RECORD = v2_record.SAMPLE_RECORD


class Sample(unittest.TestCase):
    def test_sample_has_63_lines_with_dos_line_ends(self):
        # The expected values in v2_record are tied to the file's lines; a sample
        # edited without them would make the next test compare the wrong thing.
        data = harness.sample_bytes()
        self.assertTrue(data.endswith(b"\r\n"))
        lines = data[:-2].split(b"\r\n")
        self.assertEqual(len(lines), 63)
        self.assertNotIn(b"\n", b"".join(lines))
        self.assertNotIn(b"\x1a", data)

    def test_sample_upgrades_to_its_record(self):
        v2_record.assert_upgrades_to(self, harness.sample_bytes(), SAMPLE_RECORD)

    def test_a_few_bytes_of_the_sample_record_by_hand(self):
        # Worked out by hand from the file layout, so that the table in
        # v2_record and the program cannot share a slip unnoticed.
        r = SAMPLE_RECORD
        self.assertEqual(r[0:15], b"\x0eC:\\VOSKEL\\DATA")     # line 9 comes first
        self.assertEqual(r[256:258], b"\x60\x09")               # 2400
        self.assertEqual(r[262:264], b"\xff\xff")               # -1
        self.assertEqual(r[264:266], b"\x0f\x01")
        self.assertEqual(r[266:279], b"\x0cJane Example")
        self.assertEqual(r[2314:2330], b"\x0fEnd of settings")
        self.assertEqual(r[2572:2574], b"\xf8\x03")             # $3F8
        self.assertEqual(r[2578], 0)
        self.assertEqual(r[2579:2595], b"\x0fC:\\VOSKEL\\INBOX")
        self.assertEqual(r[3859:3866], b"\x06C:\\DOS")
        self.assertEqual(r[4115:4127], b"\x0bHead office")
        self.assertEqual(r[4627:4642], b"\x0e  Night line  ")
        self.assertEqual(r[4883], 0)
        self.assertEqual(r[5395:5405], b"\x80\x25\x60\x09\xb0\x04\x00\x00\xff\xff")
        self.assertEqual(r[5405:5410], b"\x01\x01\x00\x00\x01")
        self.assertEqual(r[5420:5430], b"\x30\x75\xfe\xff\x00\x00\x00\x00\x00\x80")
        self.assertEqual(r[5430:], b"\x02\x01\x00\x00\xff" b"\x05\x03\x00\x00\x10" b"\x01\x01")


if __name__ == "__main__":
    unittest.main()
