"""Root upgrading in a directory that users other than its owner may write
(group- or world-writable, sticky or not), tried with real users: alice and
mallory, who share a group. There anyone of them may have put voskel.cfg, so
root acts as the owner of voskel.cfg, and replaces no voskel2.cfg but that
user's own. In a directory only its owner may write, nothing of that
changes; nor does a user's own run anywhere.
"""

import os
import pwd
import shutil
import stat
import subprocess
import tempfile
import unittest

import harness
import stop_sites
from users import People, as_user, ids, make_for_module, own, remove_for_module
import v2_record

SAMPLE = harness.sample_bytes()
SAMPLE_RECORD = v2_record.SAMPLE_RECORD
OLDER = b"an older voskel2.cfg"
SETFACL = shutil.which("setfacl")
FAT_TOOLS = ["fusefat", "fusermount", "mkfs.fat", "mountpoint", "unshare"]
MISSING_FAT_TOOLS = [tool for tool in FAT_TOOLS if shutil.which(tool) is None]

# A FAT disk served by fusefat for the user $OWNER, every entry 0777 and
# theirs, in a mount namespace of its own; the program run there as root,
# then what the disk shows, as "name uid mode" lines.
FAT_RUN = r"""
trap 'fusermount -u "$MNT" 2>/dev/null || true' EXIT
fusefat -f -o "rw+,allow_other,uid=$OWNER,gid=$OWNER,umask=0000" "$IMG" "$MNT" 2>"$OUT/fusefat" &
n=0
until mountpoint -q "$MNT"; do
  n=$((n + 1)); [ "$n" -lt 250 ] || exit 95
  sleep 0.02
done
cp "$SAMPLE" "$MNT/voskel.cfg"
printf older >"$MNT/voskel2.cfg"
(cd "$MNT" && exec "$PROGRAM" >"$OUT/stdout" 2>"$OUT/stderr" </dev/null) && echo 0 >"$OUT/status" \
  || echo $? >"$OUT/status"
(cd "$MNT" && stat -c '%n %u %a' *) >"$OUT/after"
cp "$MNT/voskel2.cfg" "$OUT/voskel2.cfg"
"""


setUpModule, tearDownModule = make_for_module, remove_for_module


def unknown_uid():
    """A user id that the user database does not know: a removed account's."""
    uid = 54100
    while True:
        try:
            pwd.getpwuid(uid)
            uid += 1
        except KeyError:
            return uid


@harness.needs_root("makes two users and a group, and runs the program as root and as them")
class SharedDirectories(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="voskel-shared-")
        os.chmod(cls.work, 0o755)
        cls.count = 0

    @classmethod
    def tearDownClass(cls):
        subprocess.run(["rm", "-rf", cls.work], check=False)

    def place(self, kind):
        """A fresh directory:
        - "public": root's, 1777, as /tmp or /srv/voskel;
        - "root's shared": root's, writable by the shared group, not sticky;
        - "alice's shared": alice's, writable by the shared group;
        - "alice's": alice's own, writable to her alone."""
        type(self).count += 1
        d = os.path.join(self.work, f"case{self.count}")
        os.mkdir(d)
        owner, group, mode = {"public": ("root", None, 0o1777),
                              "root's shared": ("root", People.group, 0o2775),
                              "alice's shared": (People.alice, People.group, 0o2775),
                              "alice's": (People.alice, None, 0o755)}[kind]
        own(d, owner, group, mode)
        return d

    def run_program(self, d, user=None):
        program = harness.program_for(user)
        argv = [program] if user is None else as_user(user, [program])
        try:
            proc = subprocess.run(argv, cwd=d, stdin=subprocess.DEVNULL, capture_output=True,
                                  start_new_session=True, timeout=60, umask=0o022)
        finally:
            if program != harness.PROGRAM:
                shutil.rmtree(os.path.dirname(program), ignore_errors=True)
        return harness.Result(proc.returncode, proc.stdout, proc.stderr)

    def put(self, d, name, data, owner, mode=0o644):
        full = harness.put(d, name, data, mode)
        if isinstance(owner, int):
            os.chown(full, owner, owner)
        else:
            own(full, owner)
        return full

    def owner_of_new(self, d):
        st = os.lstat(os.path.join(d, harness.NEW))
        return st.st_uid, stat.S_IMODE(st.st_mode)

    def test_another_users_voskel2_cfg_is_never_replaced(self):
        # (place, owner of voskel.cfg, owner of voskel2.cfg): refused,
        # nothing changes. In the sticky directory the user root acts as
        # could not remove another's file either, but whose it is comes first.
        alice, mallory = People.alice, People.mallory
        cases = [
            ("public", mallory, alice),
            ("public", mallory, "root"),
            ("public", "root", alice),
            ("root's shared", mallory, alice),
            ("root's shared", mallory, "root"),
            ("alice's shared", mallory, alice),
            ("alice's shared", "root", "root"),
        ]
        for place, old_owner, new_owner in cases:
            with self.subTest(place=place, voskel_cfg=old_owner, voskel2_cfg=new_owner):
                d = self.place(place)
                self.put(d, harness.OLD, SAMPLE, old_owner)
                self.put(d, harness.NEW, OLDER, new_owner)
                before = harness.snapshot(d)
                result = self.run_program(d)
                self.assertEqual((result.status, result.stdout),
                                 (5, harness.stop_line(5, stop_sites.kNewConfigAnothers)))
                self.assertEqual(result.stderr, b"voskel-upgrade: voskel2.cfg belongs to another user than the one "
                                 b"the upgrade acts as (in a directory that others may write, root acts as the owner "
                                 b"of voskel.cfg), and is not replaced; let its owner move it away if it is to be "
                                 b"replaced (ls -l shows whose each file is), then run again\n")
                self.assertEqual(harness.snapshot(d), before)

    def test_the_new_file_is_the_settings_owners(self):
        # (place, owner of voskel.cfg, owner of an older voskel2.cfg or None,
        # whose the new file is)
        alice, mallory = People.alice, People.mallory
        cases = [
            ("public", mallory, None, mallory),
            ("public", mallory, mallory, mallory),
            ("root's shared", mallory, None, mallory),
            ("alice's shared", mallory, None, mallory),
            ("alice's shared", alice, alice, alice),
            ("public", "root", None, "root"),
            ("public", "root", "root", "root"),
            # Root's own file in alice's directory: root goes on as alice.
            ("alice's shared", "root", None, alice),
            # Only alice may write her own directory: root acts as her, as ever.
            ("alice's", mallory, alice, alice),
            ("alice's", alice, None, alice),
        ]
        for place, old_owner, new_owner, expected in cases:
            with self.subTest(place=place, voskel_cfg=old_owner, voskel2_cfg=new_owner):
                d = self.place(place)
                self.put(d, harness.OLD, SAMPLE, old_owner)
                if new_owner is not None:
                    self.put(d, harness.NEW, OLDER, new_owner, 0o640)
                result = self.run_program(d)
                self.assertEqual((result.status, result.stdout), (0, harness.CLOSING_OUTPUT))
                self.assertEqual(harness.tree(d), {harness.NEW: SAMPLE_RECORD})
                # The mode as ever: the older file's, or 0666 less the umask,
                # no wider than voskel.cfg's.
                self.assertEqual(self.owner_of_new(d),
                                 (pwd.getpwnam(expected).pw_uid, 0o640 if new_owner is not None else 0o644))

    def test_a_voskel_cfg_of_an_unknown_user_is_left_alone(self):
        # Whose groups to take, nobody can say: root neither guesses them
        # nor writes there as root.
        for place in ("public", "root's shared"):
            with self.subTest(place=place):
                d = self.place(place)
                self.put(d, harness.OLD, SAMPLE, unknown_uid())
                before = harness.snapshot(d)
                result = self.run_program(d)
                self.assertEqual((result.status, result.stdout), (5, harness.stop_line(5, stop_sites.kSettingsOwner)))
                self.assertEqual(harness.snapshot(d), before)

    def test_a_write_granted_by_an_access_list_counts(self):
        # Mode 0755 and an access list that lets mallory write: the group
        # bits show the list's mask, so the directory is one others may write.
        if SETFACL is None:
            self.skipTest("setfacl is not installed (the acl package)")
        d = self.place("alice's")
        done = subprocess.run([SETFACL, "-m", f"u:{People.mallory}:rwx", d], capture_output=True)
        if done.returncode != 0:
            self.skipTest(f"the file system takes no access list: {done.stderr.decode(errors='replace')}")
        self.put(d, harness.OLD, SAMPLE, People.mallory)
        self.put(d, harness.NEW, OLDER, People.alice)
        before = harness.snapshot(d)
        result = self.run_program(d)
        self.assertEqual((result.status, result.stdout), (5, harness.stop_line(5, stop_sites.kNewConfigAnothers)))
        self.assertEqual(harness.snapshot(d), before)

    @unittest.skipIf(MISSING_FAT_TOOLS, f"needs {', '.join(MISSING_FAT_TOOLS)} (Debian fusefat, dosfstools)")
    def test_a_fat_disk_of_a_user_is_upgraded_as_that_user(self):
        # Every directory there is writable to all, and every file is the
        # user's the disk is mounted for: the run is theirs, as ever.
        with harness.scratch() as d:
            image, mnt, out = os.path.join(d, "fat.img"), os.path.join(d, "mnt"), os.path.join(d, "out")
            os.mkdir(mnt)
            os.mkdir(out)
            with open(image, "wb") as f:
                f.truncate(8 << 20)
            subprocess.run(["mkfs.fat", image], check=True, capture_output=True)
            uid = ids(People.alice)[0]
            env = dict(os.environ, IMG=image, MNT=mnt, OUT=out, OWNER=str(uid), PROGRAM=harness.PROGRAM,
                       SAMPLE=harness.SAMPLE)
            done = subprocess.run(["unshare", "-m", "--propagation", "private", "sh", "-ec", FAT_RUN], env=env,
                                  capture_output=True, timeout=120)
            if done.returncode == 95 or not os.path.exists(os.path.join(out, "status")):
                self.skipTest(f"fusefat did not serve the disk: {harness.read(os.path.join(out, 'fusefat'))!r}")
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertEqual(harness.read(os.path.join(out, "status")), b"0\n")
            self.assertEqual(harness.read(os.path.join(out, "stdout")), harness.CLOSING_OUTPUT)
            self.assertEqual(harness.read(os.path.join(out, "after")), f"voskel2.cfg {uid} 777\n".encode())
            self.assertEqual(harness.read(os.path.join(out, "voskel2.cfg")), SAMPLE_RECORD)

    def test_a_users_own_run_is_as_before(self):
        # A user acts as themselves: alice upgrades her own settings in the
        # public directory, and mallory's beside hers in a group's directory.
        alice, mallory = People.alice, People.mallory
        for place, old_owner in (("public", alice), ("root's shared", mallory)):
            with self.subTest(place=place, voskel_cfg=old_owner):
                d = self.place(place)
                self.put(d, harness.OLD, SAMPLE, old_owner)
                result = self.run_program(d, user=alice)
                self.assertEqual((result.status, result.stdout), (0, harness.CLOSING_OUTPUT))
                self.assertEqual(harness.tree(d), {harness.NEW: SAMPLE_RECORD})
                self.assertEqual(self.owner_of_new(d), (ids(alice)[0], 0o644))


if __name__ == "__main__":
    unittest.main()
