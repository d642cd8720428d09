"""An upgrade through a named directory while DOSBox is open on it: the
program runs on the host, in the folder DOSBox mounts, as the README tells a
DOSBox user; the open DOSBox sees the new file once RESCAN has been typed,
and reads the very record the upgrade wrote."""

import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

import harness
import v2_record

DOSBOX = shutil.which("dosbox")
# Nothing but the DOS shell and its drives, the CPU as fast as it goes.
DOSBOX_CONF = """\
[sdl]
output=surface
[cpu]
cycles=max
[mixer]
nosound=true
[speaker]
pcspeaker=false
[sblaster]
sbtype=none
[gus]
gus=false
[midi]
mpu401=none
mididevice=none
[joystick]
joysticktype=none
"""
# A file line of DOSBox's DIR: name, extension, size.
DIR_LINE = re.compile(r"^(\S{1,8}) +(\S{1,3})? +([\d,]+) ")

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


def dir_files(path):
    with open(path, "rb") as f:
        listing = f.read().decode("ascii", "replace")
    return {m.group(1) + ("." + m.group(2) if m.group(2) else ""): int(m.group(3).replace(",", ""))
            for m in map(DIR_LINE.match, listing.splitlines()) if m}


@unittest.skipUnless(DOSBOX, "needs DOSBox (Debian package dosbox)")
class OpenDosBox(unittest.TestCase):
    def test_an_upgrade_of_the_mounted_folder_is_seen_after_rescan(self):
        with harness.scratch() as c, harness.scratch() as stage, \
                tempfile.TemporaryDirectory(prefix="voskel-dosbox-") as home:
            harness.put(c, "VOSKEL.CFG", harness.sample_bytes())
            harness.put(stage, "SESSION.BAT", SESSION.replace("\n", "\r\n").encode())
            conf = os.path.join(home, "dosbox.conf")
            with open(conf, "w") as f:
                f.write(DOSBOX_CONF)
            argv = [DOSBOX, "-conf", conf, "-c", f'mount c "{c}"', "-c", f'mount d "{stage}"', "-c", "c:",
                    "-c", r"call D:\SESSION.BAT", "-c", "exit"]
            env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy", HOME=home)
            dosbox = subprocess.Popen(argv, cwd=home, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                      stderr=subprocess.STDOUT, env=env)
            try:
                end = time.monotonic() + 60
                while not os.path.exists(os.path.join(stage, "READY.TXT")):
                    self.assertIsNone(dosbox.poll(), "DOSBox ended before it was ready")
                    self.assertLess(time.monotonic(), end, "DOSBox did not get ready")
                    time.sleep(0.1)
                # The host's upgrade, through the folder's name, from elsewhere.
                proc = subprocess.run([harness.PROGRAM, c], cwd=home, stdin=subprocess.DEVNULL,
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True,
                                      timeout=120)
                self.assertEqual(proc.returncode, 0, proc.stderr)
                self.assertEqual(proc.stdout, harness.CLOSING_OUTPUT)
                harness.put(stage, "GO.TXT", b"go\r\n")
                output, _ = dosbox.communicate(timeout=60)
            finally:
                if dosbox.poll() is None:
                    dosbox.kill()
                    dosbox.wait()
            self.assertEqual(dosbox.returncode, 0, output[-2000:])
            self.assertEqual(dir_files(os.path.join(stage, "BEFORE.TXT")), {"VOSKEL.CFG": len(harness.sample_bytes())})
            stale = dir_files(os.path.join(stage, "STALE.TXT"))
            self.assertEqual(dir_files(os.path.join(stage, "AFTER.TXT")), {"VOSKEL2.CFG": harness.RECORD_SIZE})
            with open(os.path.join(stage, "OUT.BIN"), "rb") as f:
                seen = f.read()
            self.assertTrue(seen == v2_record.SAMPLE_RECORD, v2_record.differences(seen, v2_record.SAMPLE_RECORD))
            # Why the README says RESCAN: before it, the open DOSBox did not
            # show the new file, which VOSKEL would then not find.
            with open(os.path.join(stage, "STALE.TXT"), "rb") as f:
                self.assertIn(b"Directory of C:\\", f.read())
            self.assertNotIn("VOSKEL2.CFG", stale, "DOSBox saw the new file unasked")


if __name__ == "__main__":
    unittest.main()
