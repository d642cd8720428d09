"""The shipped sample "voskel.cfg" upgraded: the whole version-2 file it must
give, which the sample's golden "voskel2.cfg" holds."""

import os
import unittest

import harness
import v2_record


def golden():
    with open(os.path.join(harness.SOURCE_DIR, "samples", "voskel2.cfg"), "rb") as f:
        return f.read()


class Sample(unittest.TestCase):
    def test_sample_upgrades_to_the_golden_record(self):
        v2_record.assert_upgrades_to(self, harness.sample_bytes(), golden())

    def test_the_golden_record_is_the_layouts(self):
        # The other tests derive the sample's record from the layout table;
        # it must be the same bytes.
        self.assertEqual(golden(), v2_record.SAMPLE_RECORD)

    def test_a_few_bytes_of_the_golden_record_by_hand(self):
        # Worked out by hand from the file layout, so that the table in
        # v2_record, the golden file and the program cannot share a slip
        # unnoticed.
        r = golden()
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
