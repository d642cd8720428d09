"""The run turned against whoever runs it, tried for real: root upgrading in
a directory that another user owns or may write to, and a user in a shared
directory. Two real users made for the test, alice (the victim) and mallory
(the attacker), share a group. Mallory plants what she likes, root or alice
runs the upgrade, and then every file left in the directory is read with
mallory's own rights: nothing of a secret may be readable to her or be hers,
and no file may carry a set-id bit.
"""

import base64
import ctypes
import ctypes.util
import json
import os
import pwd
import secrets
import shutil
import stat
import subprocess
import tempfile
import unittest

import harness
from users import PYTHON, People, as_user, ids, make_for_module, own, remove_for_module, sh_as
import race_window as rw
import stop_sites
import v2_record

SAMPLE = harness.sample_bytes()
SAMPLE_RECORD = v2_record.SAMPLE_RECORD
MARK = b"ROOT-ONLY-" + secrets.token_hex(8).encode()
ALICE_MARK = b"ALICE-ONLY-" + secrets.token_hex(8).encode()
SET_ID = stat.S_ISUID | stat.S_ISGID


def settings_with(mark):
    """A version-1 file whose first text is `mark`, so that a record made
    from it would carry the mark."""
    return mark + SAMPLE[SAMPLE.index(b"\r\n"):]


setUpModule, tearDownModule = make_for_module, remove_for_module


# What mallory runs to see what she can read: for every entry of the
# directory, its bytes when she may open it (links followed, as she would).
READ_ALL = r"""
import base64, json, os, sys
found = {}
for name in os.listdir(sys.argv[1]):
    try:
        with open(os.path.join(sys.argv[1], name), "rb", opener=lambda p, f: os.open(p, f | os.O_NONBLOCK)) as f:
            found[name] = base64.b64encode(f.read(1 << 20)).decode()
    except OSError as e:
        found[name] = None
print(json.dumps(found))
"""


def readable_to(user, d):
    done = subprocess.run(as_user(user, [PYTHON, "-c", READ_ALL, d]), capture_output=True, check=True)
    return {name: None if data is None else base64.b64decode(data)
            for name, data in json.loads(done.stdout).items()}


class Attacks(unittest.TestCase):
    """The common judgement, and the places the attacks take place in."""

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="voskel-attack-")
        os.chmod(cls.work, 0o755)
        # Root's secrets, in a directory anyone may pass through but nobody list:
        # a hard link to them needs only that (with protected_hardlinks off).
        cls.vault = os.path.join(cls.work, "vault")
        os.mkdir(cls.vault)
        os.chmod(cls.vault, 0o711)
        cls.secret = harness.put(cls.vault, "secret", settings_with(MARK), 0o600)
        # A set-uid root program, as /usr/bin/chfn is one.
        cls.setuid = os.path.join(cls.vault, "setuid-program")
        shutil.copy(shutil.which("true"), cls.setuid)
        os.chmod(cls.setuid, 0o4755)
        # Alice's secret, in her own private directory.
        cls.alice_private = os.path.join(cls.work, "alice-private")
        os.mkdir(cls.alice_private)
        own(cls.alice_private, People.alice, mode=0o700)
        cls.alice_secret = harness.put(cls.alice_private, "secret", settings_with(ALICE_MARK), 0o600)
        own(cls.alice_secret, People.alice)
        cls.count = 0

    @classmethod
    def tearDownClass(cls):
        subprocess.run(["rm", "-rf", cls.work], check=False)

    def place(self, kind):
        """A fresh directory where the attack happens:
        - "mallory's": her own, where root acts as mallory;
        - "shared": root's, group-writable by the shared group, where root stays root;
        - "alice's shared": alice's, group-writable by the shared group;
        - "alice's": alice's own, writable to her alone."""
        type(self).count += 1
        d = os.path.join(self.work, f"case{self.count}")
        os.mkdir(d)
        owner, group, mode = {"mallory's": (People.mallory, None, 0o755),
                              "shared": ("root", People.group, 0o2775),
                              "alice's shared": (People.alice, People.group, 0o2775),
                              "alice's": (People.alice, None, 0o755)}[kind]
        own(d, owner, group, mode)
        return d

    def vault_state(self):
        return harness.snapshot(self.vault), harness.snapshot(self.alice_private)

    def run_program(self, d, user=None, env=None, stdin=subprocess.DEVNULL, umask=0o022):
        """The program run in `d` by root, or by `user` with all their groups."""
        program = harness.program_for(user)
        argv = [program] if user is None else as_user(user, [program])
        full_env = dict(os.environ)
        full_env.update(env or {})
        try:
            proc = subprocess.run(argv, cwd=d, stdin=stdin, capture_output=True, start_new_session=True,
                                  env=full_env, timeout=60, umask=umask)
        finally:
            if program != harness.PROGRAM:
                shutil.rmtree(os.path.dirname(program), ignore_errors=True)
        return harness.Result(proc.returncode, proc.stdout, proc.stderr)

    def assertSafe(self, d, attacker, marks):
        """Nothing of `marks` is readable to `attacker` in `d` or in a file
        of theirs there, and nothing there carries a set-id bit."""
        for name, data in readable_to(attacker, d).items():
            for mark in marks:
                self.assertFalse(mark in (data or b""), f"{attacker} reads the secret in {name}")
        uid = pwd.getpwnam(attacker).pw_uid
        for name in os.listdir(d):
            full = os.path.join(d, name)
            st = os.lstat(full)
            self.assertEqual(st.st_mode & SET_ID, 0, f"{name} is set-id: {oct(st.st_mode)}")
            if st.st_uid == uid and stat.S_ISREG(st.st_mode):
                with open(full, "rb") as f:
                    data = f.read()
                for mark in marks:
                    self.assertFalse(mark in data, f"{name} holds the secret and is {attacker}'s")

    def assertRefusedOrAbsent(self, result, allowed):
        """Stopped at one of the `allowed` refusals, or found nothing it could read."""
        if result.status == 0:
            self.assertEqual(result.stdout, harness.NOT_FOUND_OUTPUT)
            self.assertIn(None, allowed, "the run took the planted file for no file")
        else:
            self.assertIn(result.stdout, [harness.stop_line(5, site) for site in allowed if site is not None])
            self.assertEqual(result.status, 5)


@harness.needs_root("makes two users and a group, and runs the program as root and as them")
class RootInOthersDirectories(Attacks):
    def test_links_to_what_root_alone_may_read(self):
        # (what mallory plants, the environment and input of root's run)
        secret_env = {"VOSKEL_TEST_SECRET": MARK.decode()}
        cases = [
            ("a link to a root-only file", f"ln -s {self.secret} voskel.cfg", None),
            ("the same, with mallory's own empty 0600 voskel2.cfg",
             f"ln -s {self.secret} voskel.cfg; : > voskel2.cfg; chmod 600 voskel2.cfg", None),
            ("a link to /proc/self/environ", "ln -s /proc/self/environ voskel.cfg", "env"),
            ("a link to /proc/self/fd/0, root's standard input", "ln -s /proc/self/fd/0 voskel.cfg", "stdin"),
        ]
        # Where root acts as mallory, it may not even open what the link leads
        # to; where it stays root, the link is refused.
        refusals = (stop_sites.kOldConfigForeignLink, stop_sites.kOldConfigOtherFileSystem,
                    stop_sites.kOldConfigNotPlain)
        allowed = {"mallory's": (None, *refusals), "shared": refusals}
        for what, plant, feed in cases:
            for place in ("mallory's", "shared"):
                with self.subTest(what, place=place):
                    d = self.place(place)
                    sh_as(People.mallory, d, plant)
                    before, vault = harness.snapshot(d), self.vault_state()
                    with open(self.secret, "rb") as stdin:
                        result = self.run_program(d, env=secret_env if feed == "env" else None,
                                                  stdin=stdin if feed == "stdin" else subprocess.DEVNULL)
                    self.assertSafe(d, People.mallory, [MARK])
                    self.assertRefusedOrAbsent(result, allowed[place])
                    self.assertEqual(harness.snapshot(d), before)
                    self.assertEqual(self.vault_state(), vault)

    def test_hard_links_where_the_kernel_allows_them(self):
        setting = "/proc/sys/fs/protected_hardlinks"
        with open(setting) as f:
            saved = f.read().strip()
        try:
            with open(setting, "w") as f:
                f.write("0")
        except OSError as e:
            self.skipTest(f"fs.protected_hardlinks cannot be changed here: {e}")
        try:
            # A secret of its own, so that its links stay out of the other tests.
            linked = harness.put(self.vault, "linked-secret", settings_with(MARK), 0o600)
            cases = [
                ("a hard link to a root-only file", f"ln {linked} voskel.cfg"),
                ("a hard link to a set-uid root program as voskel2.cfg, and her own voskel.cfg",
                 f"ln {self.setuid} voskel2.cfg; cat > voskel.cfg; chmod 755 voskel.cfg"),
            ]
            for what, plant in cases:
                for place in ("mallory's", "shared"):
                    with self.subTest(what, place=place):
                        d = self.place(place)
                        subprocess.run(as_user(People.mallory, ["sh", "-ec", plant]), cwd=d, check=True,
                                       input=SAMPLE)
                        vault = self.vault_state()
                        result = self.run_program(d)
                        # The program is refused, and stands there as she
                        # linked it, root's and set-id as ever.
                        if "set-uid" not in what:
                            self.assertSafe(d, People.mallory, [MARK])
                        if "root-only" in what and place == "mallory's":
                            # Root, acting as mallory, is not the owner of the
                            # file of two names.
                            self.assertEqual((result.status, result.stdout),
                                             (5, harness.stop_line(5, stop_sites.kOldConfigSharedFile)))
                        elif "root-only" in what:
                            # Root's own file, which root may read wherever it is linked:
                            # the new file is root's and no more open than the secret.
                            self.assertEqual((result.status, result.stdout), (0, harness.CLOSING_OUTPUT))
                            st = os.lstat(os.path.join(d, harness.NEW))
                            self.assertEqual((st.st_uid, stat.S_IMODE(st.st_mode)), (0, 0o600))
                        else:
                            # Root, acting as mallory (in her directory, or as
                            # the owner of the settings where others may
                            # write), does not replace root's program that
                            # stands as voskel2.cfg: it is not hers.
                            self.assertEqual((result.status, result.stdout),
                                             (5, harness.stop_line(5, stop_sites.kNewConfigAnothers)))
                            self.assertEqual(os.lstat(os.path.join(d, harness.NEW)).st_ino,
                                             os.lstat(self.setuid).st_ino)
                            self.assertEqual(os.stat(self.setuid).st_mode & 0o7777, 0o4755)
                        self.assertEqual(self.vault_state(), vault)
        finally:
            with open(setting, "w") as f:
                f.write(saved)

    def test_root_in_alices_directory_upgrades_and_the_new_file_is_hers(self):
        for with_older in (False, True):
            with self.subTest(older_voskel2_cfg=with_older):
                d = self.place("alice's")
                own(harness.put(d, harness.OLD, SAMPLE, 0o644), People.alice)
                if with_older:
                    own(harness.put(d, harness.NEW, b"older", 0o640), People.alice)
                result = self.run_program(d)
                self.assertEqual((result.status, result.stdout), (0, harness.CLOSING_OUTPUT))
                self.assertEqual(harness.tree(d), {harness.NEW: SAMPLE_RECORD})
                st = os.lstat(os.path.join(d, harness.NEW))
                self.assertEqual((st.st_uid, st.st_gid), ids(People.alice))
                self.assertEqual(stat.S_IMODE(st.st_mode), 0o640 if with_older else 0o644)

    def test_a_directory_of_an_unknown_user_is_left_alone(self):
        # A removed account's directory: whose groups to take, nobody can say.
        unknown = 1
        while True:
            try:
                pwd.getpwuid(54000 + unknown)
                unknown += 1
            except KeyError:
                break
        d = self.place("alice's")
        os.chown(harness.with_sample(d, mode=0o644), 54000 + unknown, 54000 + unknown)
        os.chown(d, 54000 + unknown, 54000 + unknown)
        before = harness.snapshot(d)
        result = self.run_program(d)
        self.assertEqual((result.status, result.stdout), (5, harness.stop_line(5, stop_sites.kRunUser)))
        self.assertEqual(harness.snapshot(d), before)

    def test_alices_own_link_to_her_own_file_still_upgrades(self):
        for runner in (People.alice, None):
            with self.subTest(run_by=runner or "root"):
                d = self.place("alice's")
                data = os.path.join(d, "data")
                os.mkdir(data)
                own(data, People.alice, mode=0o755)
                own(harness.put(data, "settings", SAMPLE, 0o644), People.alice)
                sh_as(People.alice, d, "ln -s data/settings voskel.cfg")
                result = self.run_program(d, user=runner)
                self.assertEqual((result.status, result.stdout), (0, harness.CLOSING_OUTPUT))
                self.assertEqual(harness.tree(d), {"data": None, "data/settings": SAMPLE,
                                                   harness.NEW: SAMPLE_RECORD})
                st = os.lstat(os.path.join(d, harness.NEW))
                self.assertEqual(st.st_uid, ids(People.alice)[0])


@harness.needs_root("makes two users and a group, and runs the program as them")
class SharedDirectory(Attacks):
    def test_mallorys_link_to_alices_secret_is_refused(self):
        plant = f"ln -s {self.alice_secret} voskel.cfg; : > voskel2.cfg; chmod 666 voskel2.cfg"
        for runner in (People.alice, None):
            for place in ("alice's shared", "shared"):
                with self.subTest(run_by=runner or "root", place=place):
                    d = self.place(place)
                    sh_as(People.mallory, d, plant)
                    before, vault = harness.snapshot(d), self.vault_state()
                    result = self.run_program(d, user=runner)
                    self.assertSafe(d, People.mallory, [ALICE_MARK])
                    # Alice, or root in its own directory, may read the secret,
                    # so the link itself is what is refused.
                    self.assertRefusedOrAbsent(result, (stop_sites.kOldConfigForeignLink,))
                    self.assertEqual(harness.snapshot(d), before)
                    self.assertEqual(self.vault_state(), vault)

    def test_alices_own_private_settings_stay_private(self):
        # (mallory's plant beside alice's 0600 voskel.cfg)
        for plant in (None, ": > voskel2.cfg; chmod 666 voskel2.cfg"):
            for runner in (People.alice, None):
                with self.subTest(mallory_plants=plant, run_by=runner or "root"):
                    d = self.place("alice's shared")
                    if plant:
                        sh_as(People.mallory, d, plant)
                    own(harness.put(d, harness.OLD, settings_with(ALICE_MARK), 0o600), People.alice)
                    before = harness.snapshot(d)
                    result = self.run_program(d, user=runner, umask=0o002)
                    self.assertSafe(d, People.mallory, [ALICE_MARK])
                    if plant:
                        # Mallory's file is a third user's to alice's
                        # settings: it is not replaced, and nothing changes.
                        self.assertEqual((result.status, result.stdout),
                                         (5, harness.stop_line(5, stop_sites.kNewConfigAnothers)))
                        self.assertEqual(harness.snapshot(d), before)
                        continue
                    self.assertEqual((result.status, result.stdout), (0, harness.CLOSING_OUTPUT))
                    self.assertEqual(sorted(os.listdir(d)), [harness.NEW])
                    st = os.lstat(os.path.join(d, harness.NEW))
                    self.assertEqual(st.st_uid, ids(People.alice)[0])
                    self.assertEqual(stat.S_IMODE(st.st_mode), 0o600)


# The swap at exec: mallory waits for the program's binary to be opened for
# execution (inotify), then swaps her plain voskel.cfg with a link to the
# secret in one step (renameat2 with RENAME_EXCHANGE). Any check made before
# the exec, such as find -type f, has then looked at the plain file.
RACER = r"""
import ctypes, ctypes.util, os, struct, sys
libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
IN_OPEN, RENAME_EXCHANGE, AT_FDCWD = 0x20, 2, -100
binary, secret = sys.argv[1], sys.argv[2]
for line in sys.stdin:
    d = line.strip()
    os.chdir(d)
    with open("voskel.cfg", "wb") as f:
        f.write(open(sys.argv[3], "rb").read())
    os.symlink(secret, "swap")
    fd = libc.inotify_init1(0)
    if fd < 0 or libc.inotify_add_watch(fd, binary.encode(), IN_OPEN) < 0:
        sys.exit("inotify: %d" % ctypes.get_errno())
    print("ready", flush=True)
    os.read(fd, 4096)
    rc = libc.renameat2(AT_FDCWD, b"voskel.cfg", AT_FDCWD, b"swap", RENAME_EXCHANGE)
    print("swapped" if rc == 0 else "late %d" % ctypes.get_errno(), flush=True)
    os.close(fd)
"""


@harness.needs_root("makes two users and a group, and runs the program as root beside them")
class SwapAtExec(Attacks):
    ROUNDS = 40

    def test_a_plain_file_swapped_for_a_link_at_exec(self):
        libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
        if not hasattr(libc, "renameat2"):
            self.skipTest("the C library has no renameat2")
        # A copy of the program of its own, so that no other test's start sets off the swap.
        bindir = os.path.join(self.work, "bin")
        os.makedirs(bindir, exist_ok=True)
        os.chmod(bindir, 0o755)
        program = os.path.join(bindir, "voskel-upgrade")
        shutil.copy2(harness.PROGRAM, program)
        os.chmod(program, 0o755)
        plain = harness.put(self.work, "plain.cfg", SAMPLE, 0o644)
        for place in ("mallory's", "shared"):
            with self.subTest(place=place):
                racer = subprocess.Popen(as_user(People.mallory, [PYTHON, "-c", RACER, program, self.secret,
                                                                  plain]),
                                         stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
                outcomes = {}
                try:
                    for _ in range(self.ROUNDS):
                        d = self.place(place)
                        racer.stdin.write(d + "\n")
                        racer.stdin.flush()
                        self.assertEqual(racer.stdout.readline(), "ready\n")
                        vault = self.vault_state()
                        proc = subprocess.run([program], cwd=d, stdin=subprocess.DEVNULL, capture_output=True,
                                              start_new_session=True, timeout=60)
                        swap = racer.stdout.readline().strip()
                        key = (swap, proc.returncode, proc.stdout.decode(errors="replace").strip())
                        outcomes[key] = outcomes.get(key, 0) + 1
                        self.assertEqual(self.vault_state(), vault)
                        self.assertSafe(d, People.mallory, [MARK])
                        self.assertIn(proc.returncode, (0, 5), key)
                finally:
                    racer.stdin.close()
                    racer.wait(timeout=30)
                    racer.stdout.close()
                # The race was really run: in some rounds the link stood as
                # voskel.cfg when the program first looked at it.
                at_first_look = {harness.NOT_FOUND_OUTPUT.decode().strip(),
                                 harness.stop_line(5, stop_sites.kOldConfigForeignLink).decode().strip()}
                early = sum(n for (swap, _, out), n in outcomes.items() if swap == "swapped" and out in at_first_look)
                self.assertGreater(early, 0, outcomes)
                print(f"\n{place}: {outcomes}")


class SwapAfterTheLook(unittest.TestCase):
    """The file is judged by what opened for reading, not by the look before:
    a run held by strace right after it has looked at a plain voskel.cfg,
    which is then replaced by a FIFO, refuses what it opens."""

    @harness.needs_strace
    def test_a_fifo_swapped_in_after_the_look_is_refused(self):
        entries = {harness.OLD: (SAMPLE, 0o644)}

        def looking_at_old(calls, d):
            return rw.first(calls, lambda c: c.name in {"open", "openat"} and harness.OLD in c.strings()
                            and "O_PATH" in c.args)
        # The existence test's look is the only one: the reader reads the
        # file that the existence test opened and judged.
        with harness.scratch() as d:
            pause = rw.pause_at(entries, looking_at_old, "exit", 1.0)
            harness.put_all(d, entries)
            held = rw.start(d, pause)
            try:
                rw.wait_for_window(held)
                fifo = os.path.join(d, "pipe")
                os.mkfifo(fifo)
                os.rename(fifo, os.path.join(d, harness.OLD))
            finally:
                result, text = rw.finish(held)
            self.assertIsNone(rw.landed(held, text, killed=False))
            self.assertEqual((result.status, result.stdout), (5, harness.stop_line(5, stop_sites.kOldConfigNotPlain)))
            self.assertEqual(sorted(os.listdir(d)), [harness.OLD])
            self.assertTrue(stat.S_ISFIFO(os.lstat(os.path.join(d, harness.OLD)).st_mode))


if __name__ == "__main__":
    unittest.main()
