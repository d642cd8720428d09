"""An upgrade through a named directory while DOSBox is open on it: the
program runs on the host, in the folder DOSBox mounts, as the README tells a
DOSBox user; the open DOSBox sees the new file once RESCAN has been typed,
and not before, and reads the very record the upgrade wrote."""

import os
import tempfile
import unittest

import dosbox
import harness
import v2_record

# Lists C: before and after the host's upgrade, with a RESCAN of C: between
# the second and the third listing; D: holds the signals and the listings,
# and is rescanned while DOSBox waits for the host's signal. (This DOSBox's
# RESCAN takes no drive: it clears the current one's cache.)
SESSION = r"""@echo off
dir C:\ > D:\BEFORE.TXT
echo ready > D:\READY.TXT
:wait
d:
rescan > NUL
c:
if not exist D:\GO.TXT goto wait
dir C:\ > D:\STALE.TXT
rescan > NUL
dir C:\ > D:\AFTER.TXT
copy /b C:\VOSKEL2.CFG D:\OUT.BIN > NUL
"""


@unittest.skipUnless(dosbox.DOSBOX, dosbox.MISSING)
class OpenDosBox(unittest.TestCase):
    def test_an_upgrade_of_the_mounted_folder_is_seen_after_rescan(self):
        sample = harness.sample_bytes()
        with harness.scratch() as c, harness.scratch() as stage, \
                tempfile.TemporaryDirectory(prefix="voskel-elsewhere-") as elsewhere:
            harness.put(c, "VOSKEL.CFG", sample)
            harness.put(stage, "SESSION.BAT", SESSION.replace("\n", "\r\n").encode())
            with dosbox.started({"c": c, "d": stage}, [r"call D:\SESSION.BAT"]) as session:
                harness.wait_until(lambda: os.path.exists(os.path.join(stage, "READY.TXT"))
                                   or session.poll() is not None, "DOSBox to get ready", timeout=60)
                self.assertIsNone(session.poll(), "DOSBox ended before it was ready")
                # The host's upgrade, through the folder's name, from elsewhere.
                result = harness.run(elsewhere, args=[c])
                self.assertEqual((result.status, result.stdout, result.stderr), (0, harness.CLOSING_OUTPUT, b""))
                harness.put(stage, "GO.TXT", b"go\r\n")
                output, _ = session.communicate(timeout=60)
                self.assertEqual(session.returncode, 0, output[-2000:])

            def listing(name):
                return dosbox.dir_files(harness.read(os.path.join(stage, name)))

            self.assertEqual(listing("BEFORE.TXT"), {"VOSKEL.CFG": len(sample)})
            # Why the README says RESCAN: before it, the open DOSBox did not
            # show the new file, which VOSKEL would then not find.
            self.assertIn(b"Directory of C:\\", harness.read(os.path.join(stage, "STALE.TXT")))
            self.assertNotIn("VOSKEL2.CFG", listing("STALE.TXT"), "DOSBox saw the new file unasked")
            self.assertEqual(listing("AFTER.TXT"), {"VOSKEL2.CFG": harness.RECORD_SIZE})
            seen = harness.read(os.path.join(stage, "OUT.BIN"))
            self.assertTrue(seen == v2_record.SAMPLE_RECORD, v2_record.differences(seen, v2_record.SAMPLE_RECORD))


if __name__ == "__main__":
    unittest.main()
