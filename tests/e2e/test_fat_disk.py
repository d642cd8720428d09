"""File systems without owners or modes. A FAT disk served by fusefat takes a
first upgrade and a second one over the version-2 file the first left, and
mtools finds the right files on the disk afterwards; on a disk filled to
less than a record's room, every run either upgrades completely or stops
with voskel.cfg intact, as mtools reads the disk. Through strace: the
owner and mode of an older voskel2.cfg are set on the new file only where
they differ, a file system that cannot store them at all does not stop the
run, any other failure to set them does, and the temporary file is never
created wider than the file it becomes."""

import os
import shutil
import stat
import subprocess
import unittest

import checks
import faults
import fat_image
import harness
import stop_sites
import v2_record

NOBODY = harness.UNPRIVILEGED
SAMPLE = harness.sample_bytes()
SAMPLE_RECORD = v2_record.SAMPLE_RECORD

# The second upgrade reads another version-1 file, so that its record shows
# that the first one was really replaced.
SECOND_SAMPLE = v2_record.OTHER_SAMPLE
SECOND_RECORD = v2_record.OTHER_RECORD

FAT_TOOLS = ["fusefat", "fusermount", "mkfs.fat", "fsck.fat", "mcopy", "mdir", "mmd", "mountpoint"]
MISSING_FAT_TOOLS = [tool for tool in FAT_TOOLS if shutil.which(tool) is None]

# Both scripts serve the image at $MNT with fusefat (its messages to the
# file named), $served its pid, and take the mount down however they end.
MOUNT_FAT = r"""
trap 'fusermount -u "$MNT" 2>/dev/null || true' EXIT
mount_fat() {
  fusefat -f -o rw+ "$IMG" "$MNT" 2>"$1" &
  served=$!
  n=0
  until mountpoint -q "$MNT"; do
    n=$((n + 1)); [ "$n" -lt 250 ] || exit 95
    sleep 0.02
  done
}
"""

# Each step runs the program on the mounted disk, writes down what the mount
# shows and keeps a copy of the image as the unmounted disk holds it. Before
# the second step a second voskel.cfg is put on the disk as a DOS machine
# would.
FAT_SCRIPT = MOUNT_FAT + r"""
for k in 0 1; do
  if [ "$k" = 1 ]; then mcopy -i "$IMG" "$SECOND" ::/VOSKEL.CFG; fi
  mount_fat "$OUT/fusefat.$k"
  ls -A "$MNT" >"$OUT/$k.before"
  (cd "$MNT" && exec "$PROGRAM" >"$OUT/$k.stdout" 2>"$OUT/$k.stderr" </dev/null) && echo 0 >"$OUT/$k.status" \
    || echo $? >"$OUT/$k.status"
  ls -A "$MNT" >"$OUT/$k.names"
  fusermount -u "$MNT"
  wait "$served"
  cp "$IMG" "$OUT/$k.img"
done
"""


@harness.needs_root("mounts a FAT image through FUSE in a mount namespace of its own")
@unittest.skipIf(MISSING_FAT_TOOLS, f"needs {', '.join(MISSING_FAT_TOOLS)} (Debian fusefat, mtools, dosfstools)")
@unittest.skipUnless(os.path.exists("/dev/fuse"), "needs /dev/fuse")
class FatDisk(unittest.TestCase):
    def test_a_first_and_a_second_upgrade_on_a_fat_disk(self):
        with harness.scratch() as work, harness.scratch() as out, harness.scratch() as mnt:
            image = os.path.join(work, "disk.img")
            second = harness.put(work, "second.cfg", SECOND_SAMPLE)
            with open(image, "wb") as f:
                f.truncate(8 << 20)
            # The disk as a DOS machine leaves it: an upper-case short name.
            fat_image.make(image, ["mkfs.fat", "{}"], {"VOSKEL.CFG": SAMPLE})

            env = dict(os.environ, PROGRAM=harness.PROGRAM, IMG=image, MNT=mnt, OUT=out, SECOND=second,
                       **fat_image.MTOOLS_ENV)
            proc = subprocess.run(["unshare", "-m", "--propagation", "private", "sh", "-ec", FAT_SCRIPT],
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  env=env, timeout=120)
            self.assertEqual(proc.returncode, 0, f"the FAT steps failed: {proc.stderr!r}")

            # (what the mount showed before the step, the record it must give)
            steps = [(["VOSKEL.CFG"], SAMPLE_RECORD), (["VOSKEL.CFG", harness.NEW], SECOND_RECORD)]
            for k, (served, record) in enumerate(steps):
                with self.subTest(upgrade=k + 1):
                    with open(os.path.join(out, f"{k}.before")) as f:
                        self.assertEqual(f.read().split(), served)
                    with open(os.path.join(out, f"{k}.stdout"), "rb") as f:
                        self.assertEqual(f.read(), harness.CLOSING_OUTPUT)
                    with open(os.path.join(out, f"{k}.status")) as f:
                        self.assertEqual(int(f.read()), 0)
                    with open(os.path.join(out, f"{k}.names")) as f:
                        self.assertEqual(f.read().split(), [harness.NEW])
                    disk = os.path.join(out, f"{k}.img")
                    files = fat_image.files_in(disk)
                    self.assertEqual(sorted(files), [harness.NEW])
                    written = files[harness.NEW]
                    self.assertTrue(written == record, v2_record.differences(written, record))
                    check = fat_image.tool(["fsck.fat", "-n", disk], check=False)
                    self.assertEqual(check.returncode, 0, check.stdout)


# A disk filled up to `FREE` bytes, with VOSKEL.CFG in a folder of it as a DOS
# machine leaves it: the filler is written until the disk is full, then cut
# back to leave exactly that much. The free space is written down before the
# run, so that the test knows it tried what it says.
FULL_FAT_SCRIPT = MOUNT_FAT + r"""
mount_fat "$OUT/fusefat"
dd if=/dev/zero of="$MNT/FILL" bs=64k 2>/dev/null || true
free=$(( $(stat -f -c '%a * %S' "$MNT") ))
truncate -s $(( $(stat -c %s "$MNT/FILL") + free - FREE )) "$MNT/FILL"
echo $(( $(stat -f -c '%a * %S' "$MNT") )) >"$OUT/free"
(cd "$MNT/DIR" && exec "$PROGRAM" >"$OUT/stdout" 2>"$OUT/stderr" </dev/null) && echo 0 >"$OUT/status" \
  || echo $? >"$OUT/status"
fusermount -u "$MNT"
wait "$served"
"""


@harness.needs_root("mounts a FAT image through FUSE in a mount namespace of its own")
@unittest.skipIf(MISSING_FAT_TOOLS, f"needs {', '.join(MISSING_FAT_TOOLS)} (Debian fusefat, mtools, dosfstools)")
@unittest.skipUnless(os.path.exists("/dev/fuse"), "needs /dev/fuse")
class FullFatDisk(unittest.TestCase):
    """A nearly full FAT disk: with 4 KiB free, fusefat takes all 5442 bytes
    of the write, reports the flush as done and keeps only the first 4096.
    Judged with mtools on the unmounted image, every run either upgraded
    completely or stopped with its error line and VOSKEL.CFG intact."""

    def run_on_full_disk(self, free):
        with harness.scratch() as work, harness.scratch() as out, harness.scratch() as mnt:
            image = os.path.join(work, "disk.img")
            with open(image, "wb") as f:
                f.truncate(8 << 20)
            # Clusters of 2 KiB (4 sectors of 512 bytes), so that each room
            # tried is whole clusters, whatever mkfs.fat would choose.
            fat_image.make(image, ["mkfs.fat", "-S", "512", "-s", "4", "{}"], {"DIR/VOSKEL.CFG": SAMPLE},
                           folders=["DIR"])
            env = dict(os.environ, PROGRAM=harness.PROGRAM, IMG=image, MNT=mnt, OUT=out, FREE=str(free),
                       **fat_image.MTOOLS_ENV)
            proc = subprocess.run(["unshare", "-m", "--propagation", "private", "sh", "-ec", FULL_FAT_SCRIPT],
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  env=env, timeout=120)
            self.assertEqual(proc.returncode, 0, f"the FAT steps failed: {proc.stderr!r}")

            def read(name):
                with open(os.path.join(out, name), "rb") as f:
                    return f.read()

            self.assertEqual(int(read("free")), free, "the disk was not filled as meant")
            files = fat_image.files_in(image, "DIR")
            check = fat_image.tool(["fsck.fat", "-n", image], check=False)
            self.assertEqual(check.returncode, 0, check.stdout)
            return harness.Result(int(read("status")), read("stdout"), read("stderr")), files

    def test_every_run_on_a_nearly_full_disk_upgrades_or_stops_with_voskel_cfg_intact(self):
        endings = {}
        for kib in (2, 4, 6):
            with self.subTest(free=f"{kib} KiB"):
                result, files = self.run_on_full_disk(kib * 1024)
                if result.status == 0:
                    self.assertEqual(result.stdout, harness.CLOSING_OUTPUT)
                    self.assertEqual(sorted(files), [harness.NEW])
                    written = files[harness.NEW]
                    self.assertTrue(written == SAMPLE_RECORD, v2_record.differences(written, SAMPLE_RECORD))
                    endings[kib] = "upgraded"
                else:
                    m = harness.STOP_LINE.fullmatch(result.stdout)
                    self.assertIsNotNone(m, result.stdout)
                    self.assertEqual(int(m.group(1)), result.status)
                    self.assertEqual(files, {"VOSKEL.CFG": SAMPLE})
                    endings[kib] = result.stdout.decode().strip()
        # The disk without room for a record stops, the one with room for it
        # upgrades; with 4 KiB it stops when the read-back finds the loss.
        self.assertNotEqual(endings.get(2), "upgraded", endings)
        self.assertEqual(endings.get(6), "upgraded", endings)


CREATES = {"open", "openat", "creat"}
SETS = {"fchmod", "fchown", "fchmodat", "fchownat", "chmod", "chown", "lchown"}


def traced(d, inject=None, umask=None):
    """Runs the program under strace, tracing what creates files and sets
    owners and modes, with `inject` (strace's inject= argument) if given."""
    return faults.traced_run(d, ["-e", "trace=" + ",".join(sorted(CREATES | SETS))], inject=inject, umask=umask)


def temp_creation_modes(trace):
    """The mode argument (in octal) of every call that creates the temporary file."""
    modes = []
    for call in trace.calls:
        if call.name in CREATES and harness.TEMP in call.strings() and ("O_CREAT" in call.args or call.name == "creat"):
            modes.append(oct(int(faults.split_args(call.args)[-1], 8)))
    return modes


class OwnerAndMode(checks.Checks):
    def older_new(self, d, mode, owner=None):
        # voskel.cfg, of the same owner, narrows nothing here.
        harness.with_sample(d, owner, 0o777)
        full = harness.put(d, harness.NEW, harness.SHORT_OLDER_NEW, mode)
        if owner is not None:
            harness.chown(full, owner)

    def test_temporary_file_is_created_no_wider_than_the_file_it_becomes(self):
        # The older voskel2.cfg's mode, or 0666 where there is none; the umask
        # only narrows it.
        for mode in (None, 0o600, 0o640, 0o604, 0o700, 0o644):
            with self.subTest(mode=None if mode is None else oct(mode)), harness.scratch() as d:
                if mode is None:
                    harness.with_sample(d, mode=0o777)
                else:
                    self.older_new(d, mode)
                result, trace = traced(d, umask=0o022)
                self.assertUpgraded(d, result)
                self.assertEqual(temp_creation_modes(trace), [oct(0o666 if mode is None else mode)])
                self.assertEqual(harness.mode_of(d, harness.NEW), 0o644 if mode is None else mode)

    def test_mode_is_set_only_where_it_differs(self):
        # (the older file's mode, the umask, whether the created file differs from it)
        for mode, umask, differs in ((0o644, 0o022, False), (0o600, 0o022, False),
                                     (0o666, 0o022, True), (0o640, 0o077, True)):
            with self.subTest(mode=oct(mode), umask=oct(umask)), harness.scratch() as d:
                self.older_new(d, mode)
                result, trace = traced(d, umask=umask)
                self.assertUpgraded(d, result)
                sets = [(c.name, faults.split_args(c.args)[1:]) for c in trace.calls if c.name in SETS]
                self.assertEqual(sets, [("fchmod", ["0%o" % mode])] if differs else [])
                self.assertEqual(harness.mode_of(d, harness.NEW), mode)

    @harness.needs_root("only root may give a file to another user")
    def test_owner_is_set_only_where_it_differs(self):
        for owner in ("root", NOBODY):
            with self.subTest(owner=owner), harness.scratch() as d:
                self.older_new(d, 0o644, owner)
                result, trace = traced(d, umask=0o022)
                self.assertUpgraded(d, result)
                uid, gid = harness.ids_of(owner)
                sets = [(c.name, faults.split_args(c.args)[1:]) for c in trace.calls if c.name in SETS]
                self.assertEqual(sets, [] if owner == "root" else [("fchown", [str(uid), str(gid)])])
                st = os.stat(os.path.join(d, harness.NEW))
                self.assertEqual((st.st_uid, st.st_gid), (uid, gid))

    def fixture_for(self, call):
        """Sets up `d` so that the upgrade must call `call`, and gives the umask
        to run with and the mode the new file keeps when the call fails: a mode
        the umask narrows, or (as root) an owner other than the run's."""
        if call == "fchown" and os.geteuid() != 0:
            self.skipTest("needs root: only root gives a file to another user")
        if call == "fchmod":
            return (lambda d: self.older_new(d, 0o640)), 0o077, 0o600
        return (lambda d: self.older_new(d, 0o644, NOBODY)), 0o022, 0o644

    def test_a_file_system_that_cannot_store_owners_or_modes_does_not_stop_the_run(self):
        for call in ("fchmod", "fchown"):
            for error in ("ENOSYS", "EOPNOTSUPP"):
                with self.subTest(call=call, error=error), harness.scratch() as d:
                    setup, umask, created_mode = self.fixture_for(call)
                    setup(d)
                    result, trace = traced(d, inject=f"{call}:error={error}", umask=umask)
                    self.assertTrue([c for c in trace.calls if c.name == call and c.injected()],
                                    f"no {call} failed with {error}")
                    self.assertUpgraded(d, result)
                    # What the file was created with stays, owner and mode.
                    st = os.stat(os.path.join(d, harness.NEW))
                    self.assertEqual(stat.S_IMODE(st.st_mode), created_mode)
                    self.assertEqual(st.st_uid, os.geteuid())

    def test_any_other_failure_to_set_them_stops_before_anything_is_replaced(self):
        for call, error, code in (("fchmod", "EPERM", 5), ("fchmod", "EIO", harness.EIO_CODE), ("fchown", "EPERM", 5)):
            with self.subTest(call=call, error=error), harness.scratch() as d:
                setup, umask, _ = self.fixture_for(call)
                setup(d)
                before = harness.snapshot(d)
                result, trace = traced(d, inject=f"{call}:error={error}", umask=umask)
                self.assertTrue([c for c in trace.calls if c.name == call and c.injected()],
                                f"no {call} failed with {error}")
                self.assertEqual(result.stdout, harness.stop_line(code, stop_sites.kTempTakeOver))
                self.assertEqual(result.status, code)
                # The temporary file came and went, so only the directory's
                # own time may have moved.
                self.assertUnchanged(d, before, ignore=["."])


if __name__ == "__main__":
    unittest.main()
