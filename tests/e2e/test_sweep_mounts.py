"""Root's sweep and real FUSE file systems: one that a user mounted, which
the sweep does not enter, whatever it claims, and one that never answers,
whose stuck run the sweep ends within its bounds. The file system is the
tests' own (claims_fs.c, built here with the system's compiler against
libfuse3): it claims what the test tells it and writes a line for every
request it gets, so that the tests see what reached it.
"""

import fcntl
import os
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest

import harness
import shown
import stop_sites
import users
import v2_record

SAMPLE = harness.sample_bytes()
SAMPLE_RECORD = v2_record.SAMPLE_RECORD
FUSE_CONF = "/etc/fuse.conf"
DAEMON_SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "claims_fs.c")
# Root's run in another's directory is killed after this; the sweep's own
# bounds after a kill and after its Ctrl-C.
RUN_SECONDS = 60
GRACE_SECONDS = 2
INTERRUPTED_SECONDS = 5
# Room for a loaded machine (or a sanitizer build) on top of each bound.
SLACK_SECONDS = 10
SIGKILL_BIT = 1 << (signal.SIGKILL - 1)
# Two runs of this module on one machine would both change /etc/fuse.conf
# and /dev/fuse: they take turns.
TURN_LOCK = os.path.join("/run/lock" if os.path.isdir("/run/lock") else tempfile.gettempdir(),
                         "voskel-e2e-fuse.lock")

daemon_program = None


def missing_tools():
    """What this module lacks to mount a file system of its own: (the
    package that brings it or None, the reason to skip), or (None, None)."""
    if not os.path.exists("/dev/fuse"):
        return None, "no /dev/fuse (the kernel has no FUSE)"
    for tool, package in (("fusermount3", "fuse3"), ("pkg-config", "pkg-config"), ("cc", "g++")):
        if shutil.which(tool) is None:
            return package, f"{tool} is not installed (scripts/deps.sh test installs {package})"
    if subprocess.run(["pkg-config", "--exists", "fuse3"]).returncode != 0:
        return "libfuse3-dev", "libfuse3 is not installed (scripts/deps.sh test installs libfuse3-dev)"
    return None, None


def setUpModule():
    global daemon_program
    if os.geteuid() != 0:
        raise unittest.SkipTest("needs root: makes users, mounts FUSE file systems as root and as a user, "
                                "and runs the program as root over them")
    package, reason = missing_tools()
    if reason is not None:
        # CI installs what scripts/deps.sh names: a package missing there is a fault, not a skip.
        if package is not None and os.environ.get("CI"):
            raise AssertionError(reason)
        raise unittest.SkipTest(reason)
    turn = open(TURN_LOCK, "a")
    unittest.addModuleCleanup(turn.close)
    fcntl.flock(turn, fcntl.LOCK_EX)
    built = tempfile.mkdtemp(prefix="voskel-claims-fs-")
    unittest.addModuleCleanup(shutil.rmtree, built, True)
    os.chmod(built, 0o755)
    daemon_program = os.path.join(built, "claims_fs")
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "fuse3"], check=True, capture_output=True,
                           text=True).stdout.split()
    subprocess.run(["cc", "-O1", "-Wall", "-o", daemon_program, DAEMON_SOURCE] + flags, check=True)
    users.People.make()
    unittest.addModuleCleanup(users.People.remove)


def mount_line(point):
    """The fields of /proc/self/mountinfo's line for the mount at `point`, or None."""
    with open("/proc/self/mountinfo") as f:
        for line in f:
            fields = line.split()
            if fields[4] == point:
                return fields
    return None


def connection_of(point):
    """The FUSE connection's number (its directory in /sys/fs/fuse/connections)."""
    major, minor = (int(n) for n in mount_line(point)[2].split(":"))
    return (major << 20) | minor


def abort_connection(point):
    """Aborts the FUSE connection of the mount at `point` through fusectl,
    mounted for this alone in a mount namespace of its own."""
    n = connection_of(point)
    subprocess.run(["unshare", "-m", "sh", "-ec",
                    "mountpoint -q /sys/fs/fuse/connections || mount -t fusectl fusectl /sys/fs/fuse/connections; "
                    f"echo 1 > /sys/fs/fuse/connections/{n}/abort"], check=True)


def state_of(pid):
    """The process state letter in /proc/PID/stat, or None once it is gone."""
    text = harness.proc_file(pid, "stat")
    return None if text is None else text.rsplit(b")", 1)[1].split()[0].decode()


def sigkill_pending(pid):
    """Whether a SIGKILL waits for the process `pid` (one held in the kernel takes it only on its way out)."""
    text = harness.proc_file(pid, "status") or b""
    for line in text.splitlines():
        if line.startswith((b"SigPnd:", b"ShdPnd:")) and int(line.split()[1], 16) & SIGKILL_BIT:
            return True
    return False


class Daemon:
    """claims_fs mounted at `point` by `user` (None for root), with allow_other."""

    def __init__(self, point, log, mode, owner, target, user=None):
        self.point, self.log, self.user = point, log, user
        uid, gid = users.ids(owner) if owner != "root" else (0, 0)
        settings = os.path.join(os.path.dirname(log), "settings")
        with open(settings, "wb") as f:
            f.write(SAMPLE)
        os.chmod(settings, 0o644)
        open(log, "wb").close()
        if user is not None:
            users.own(log, user)
        argv = [daemon_program, point, log, mode, str(uid), str(gid), settings, target,
                "-o", "allow_other,fsname=claims_fs,subtype=claims_fs"]
        self.proc = subprocess.Popen(users.as_user(user, argv) if user else argv, stdin=subprocess.DEVNULL,
                                     stderr=subprocess.PIPE, start_new_session=True)
        # Mounted, and its first request (the kernel's own) answered.
        try:
            harness.wait_until(lambda: self.proc.poll() is not None or (mount_line(point) and self.said("init")),
                               f"claims_fs to be mounted at {point}")
        except AssertionError:
            self.stop()
            raise
        if self.proc.poll() is not None:
            raise AssertionError(f"claims_fs did not mount: {self.proc.stderr.read().decode(errors='replace')}")

    def lines(self):
        with open(self.log) as f:
            return f.read().splitlines()

    def said(self, op):
        """Whether the log has a request `op` (init, lookup, hang, ...)."""
        return any(line.split(" ")[0] == op for line in self.lines())

    def stop(self):
        """Takes the mount down however things stand: a connection that a
        request still hangs on is aborted first."""
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                if mount_line(self.point):
                    abort_connection(self.point)
                self.proc.kill()
                self.proc.wait(timeout=10)
        if mount_line(self.point):
            subprocess.run(["umount", "-l", self.point], check=False)
        self.proc.stderr.close()


class Mounts(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="voskel-mounts-")
        os.chmod(self.work, 0o755)
        self.daemons = []

    def tearDown(self):
        for daemon in self.daemons:
            daemon.stop()
        if not any(mount_line(d.point) for d in self.daemons):
            subprocess.run(["rm", "-rf", "--one-file-system", self.work], check=False)

    def home(self, name, user, mode=0o755, base=None):
        d = os.path.join(base or self.work, name)
        os.makedirs(d)
        users.own(d, user, None, mode)
        return d

    def settings(self, d, user, name=harness.OLD, data=SAMPLE):
        users.own(harness.put(d, name, data, 0o644), user)

    def mount(self, point, mode, owner, target, user=None):
        logs = tempfile.mkdtemp(dir=self.work)
        os.chmod(logs, 0o755)
        daemon = Daemon(point, os.path.join(logs, "log"), mode, owner, target, user)
        self.daemons.append(daemon)
        return daemon

    def run_root(self, args):
        proc = subprocess.run([harness.PROGRAM] + list(args), cwd=self.work, stdin=subprocess.DEVNULL,
                              capture_output=True, start_new_session=True, timeout=RUN_SECONDS + 30)
        return harness.Result(proc.returncode, proc.stdout, proc.stderr)


def flat_snapshot(d):
    """harness.snapshot of a directory that holds no directory, without a
    look through a link (os.walk's would ask the mount a link leads to)."""
    def entry(full):
        st = os.lstat(full)
        if stat.S_ISLNK(st.st_mode):
            return ("link", os.readlink(full), st.st_uid)
        data = None
        if stat.S_ISREG(st.st_mode):
            with open(full, "rb") as f:
                data = f.read()
        return (st.st_mode, st.st_uid, st.st_gid, st.st_ino, st.st_mtime_ns, data)
    return {name: entry(os.path.join(d, name)) for name in os.listdir(d) + ["."]}


def failed(directory, location, code=5):
    """The start of a sweep's line for a directory that stopped at `location`."""
    return shown.shown_name(directory) + f": failed (Runtime error {code:03d} at {location}): ".encode()


class UsersMount(Mounts):
    """Mallory's own FUSE mount, open to others (allow_other), which root's sweep does not enter."""

    @classmethod
    def setUpClass(cls):
        # allow_other for a user's mount, and /dev/fuse for her, only while these cases run.
        conf = open(FUSE_CONF, "rb").read() if os.path.exists(FUSE_CONF) else None
        if conf is None:
            cls.addClassCleanup(os.remove, FUSE_CONF)
        else:
            cls.addClassCleanup(cls.rewrite, FUSE_CONF, conf)
        cls.rewrite(FUSE_CONF, (conf or b"") + b"\nuser_allow_other\n")
        device = os.stat("/dev/fuse")
        cls.addClassCleanup(os.chmod, "/dev/fuse", stat.S_IMODE(device.st_mode))
        cls.addClassCleanup(os.chown, "/dev/fuse", device.st_uid, device.st_gid)
        os.chown("/dev/fuse", device.st_uid, users.ids(users.People.mallory)[1])
        os.chmod("/dev/fuse", 0o660)

    @staticmethod
    def rewrite(path, data):
        # In place: the file keeps its inode, owner and mode.
        with open(path, "r+b" if os.path.exists(path) else "wb") as f:
            f.write(data)
            f.truncate()

    def test_roots_sweep_does_not_enter_a_users_mount_whatever_it_claims(self):
        m, a = users.People.mallory, users.People.alice
        home = self.home("mallory", m)
        # Her mount point beside her home, so that a look at the home asks nothing of the mount.
        point = self.home("mallory-mnt", m)
        # Root's sticky directory, as /tmp: alice's upgraded settings, and
        # mallory's version-1 file beside them.
        public = self.home("public", "root", 0o1777)
        self.settings(public, a, harness.NEW, SAMPLE_RECORD)
        self.settings(public, m)
        nearby = self.home("alice", a)
        self.settings(nearby, a)
        # The mount claims mallory's game directory, and a link that it
        # says is root's, into the sticky directory.
        daemon = self.mount(point, "serve", m, public, user=m)
        fields = mount_line(point)
        self.assertTrue(fields[fields.index("-") + 1].startswith("fuse"), fields)
        self.assertIn(f"user_id={users.ids(m)[0]}", fields[-1])
        self.assertIn("allow_other", fields[-1])
        for name in ("game", "rootlink"):
            os.symlink(os.path.join(point, name), os.path.join(home, name))
            users.own(os.path.join(home, name), m)
        made_by_mount = daemon.lines()
        before = {d: flat_snapshot(d) for d in (home, public)}
        refused = [point, os.path.join(point, "game"), os.path.join(home, "game"),
                   os.path.join(point, "rootlink"), os.path.join(home, "rootlink")]
        closed = stop_sites.kNamedDirectoryClosedMount
        with self.subTest("the sweep"):
            result = self.run_root(refused + [nearby])
            lines = result.stdout.split(b"\n")
            for line, directory in zip(lines, refused):
                self.assertTrue(line.startswith(failed(directory, closed)), (directory, result.stdout))
            self.assertEqual(lines[len(refused)], shown.shown_name(nearby) + b": upgraded")
            self.assertEqual(result.status, 5, result.stdout)
            self.assertEqual(harness.tree(nearby), {harness.NEW: SAMPLE_RECORD})
        for directory in (os.path.join(point, "game"), os.path.join(home, "rootlink")):
            with self.subTest("one directory", directory=directory):
                result = self.run_root([directory])
                self.assertEqual((result.status, result.stdout), (5, harness.stop_line(5, closed)))
        for d, was in before.items():
            self.assertEqual(flat_snapshot(d), was, d)
        with open(os.path.join(public, harness.NEW), "rb") as f:
            self.assertEqual(f.read(), SAMPLE_RECORD)
        self.assertEqual(daemon.lines(), made_by_mount, "root's runs asked mallory's file system")
        # The log is no check that cannot fail: mallory's own look at her
        # mount is entered, and reaches it.
        mine = harness.program_for(m)
        try:
            subprocess.run(users.as_user(m, [mine, "--check", os.path.join(point, "game")]), cwd=home,
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=RUN_SECONDS)
        finally:
            shutil.rmtree(os.path.dirname(mine), ignore_errors=True)
        self.assertIn("lookup 1 game", daemon.lines()[len(made_by_mount):], daemon.lines())


class StuckMount(Mounts):
    """Root's own FUSE mount (allow_other), which the sweep trusts and
    enters, whose server never answers a request about what the directory
    holds: a user's mount would be refused before its server is asked, so
    only a mount the sweep trusts can hold a run."""

    def world(self, mode="hang"):
        """alice's and mallory's directories, and root's mount between them,
        whose server hangs on what /game holds ("hang") or on what / holds
        ("hang-top": the look-up of the named directory itself)."""
        a, m = users.People.alice, users.People.mallory
        base = tempfile.mkdtemp(dir=self.work)
        os.chmod(base, 0o755)
        w = {"alice": self.home("alice", a, base=base), "mallory": self.home("mallory", m, base=base),
             "mnt": self.home("mnt", "root", base=base)}
        self.settings(w["alice"], a)
        self.settings(w["mallory"], m)
        self.daemon = self.mount(w["mnt"], mode, "root", "/nonexistent")
        w["stuck"] = os.path.join(w["mnt"], "game")
        return w

    def start_sweep(self, w):
        return subprocess.Popen([harness.PROGRAM, w["alice"], w["stuck"], w["mallory"]], cwd=self.work,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                start_new_session=True)

    def stuck_run(self, w, sweep):
        """The sweep's run that waits on the file system, once the server has its request."""
        harness.wait_until(lambda: self.daemon.said("hang"),
                           "the stuck run's request to reach the file system")
        run = harness.wait_until(lambda: next((pid for pid in harness.processes_under(w["stuck"])
                                               if pid in harness.children_of(sweep.pid)), None),
                                 "the stuck run among the sweep's children")
        for d in ("alice", "mallory"):
            harness.wait_until(lambda: harness.tree(w[d]) == {harness.NEW: SAMPLE_RECORD},
                               f"{d}'s directory to be upgraded")
        harness.wait_until(lambda: harness.children_of(sweep.pid) == [run], "the other runs to end")
        return run

    def end_sweep(self, w, sweep):
        """After a failure: the sweep killed, and, should it itself be held
        by the server, the connection aborted so that it can go."""
        if sweep.poll() is None:
            sweep.kill()
            try:
                sweep.communicate(timeout=SLACK_SECONDS)
            except subprocess.TimeoutExpired:
                abort_connection(w["mnt"])
                sweep.communicate(timeout=SLACK_SECONDS)

    def sweeps_processes(self):
        """The processes under the scratch directory but the servers."""
        servers = {d.proc.pid for d in self.daemons}
        return [pid for pid in harness.processes_under(self.work) if pid not in servers]

    def assert_left_only_while_it_hangs(self, w, run, sweep):
        """After the sweep: nothing of it that a kill could end, only the
        run held in the kernel, which goes once the connection is aborted."""
        left = self.sweeps_processes()
        self.assertEqual(left, [run] if state_of(run) else [], "processes of the sweep left behind")
        if left:
            self.assertEqual(state_of(run), "D")
            self.assertTrue(sigkill_pending(run))
        self.assertEqual(harness.children_of(sweep.pid), [])
        abort_connection(w["mnt"])
        harness.wait_until(lambda: state_of(run) in (None, "Z"), "the stuck run to go after the abort")
        self.assertEqual(self.sweeps_processes(), [])

    def test_a_run_that_outlives_its_bound_is_killed_reported_and_left(self):
        w = self.world()
        started = time.monotonic()
        sweep = self.start_sweep(w)
        try:
            run = self.stuck_run(w, sweep)
            killed = harness.wait_until(lambda: sigkill_pending(run) and time.monotonic(),
                                        "the stuck run's kill", RUN_SECONDS + SLACK_SECONDS * 3, every=0.005)
            self.assertEqual(state_of(run), "D", "the kill ended what it was meant not to")
            out, err = sweep.communicate(timeout=GRACE_SECONDS + SLACK_SECONDS * 3)
            ended = time.monotonic()
        finally:
            self.end_sweep(w, sweep)
        sys.stderr.write(f"start to kill {killed - started:.2f} s, kill to end {ended - killed:.2f} s\n")
        self.assertGreaterEqual(killed - started, RUN_SECONDS - 1)
        self.assertLessEqual(killed - started, RUN_SECONDS + SLACK_SECONDS)
        self.assertGreaterEqual(ended - killed, GRACE_SECONDS - 0.5)
        self.assertLessEqual(ended - killed, GRACE_SECONDS + SLACK_SECONDS)
        lines = out.split(b"\n")
        self.assertEqual(lines[0], shown.shown_name(w["alice"]) + b": upgraded", out)
        self.assertTrue(lines[1].startswith(failed(w["stuck"], stop_sites.kNamedDirectoryUnended)), out)
        self.assertEqual(lines[2], shown.shown_name(w["mallory"]) + b": upgraded", out)
        self.assertIn(b"; 1 run could not be ended", lines[3])
        self.assertEqual(sweep.returncode, 5, (out, err))
        self.assert_left_only_while_it_hangs(w, run, sweep)

    def test_ctrl_c_ends_the_sweep_within_its_bound(self):
        for mode in ("hang", "hang-top"):
            with self.subTest(mode=mode):
                self.ctrl_c_case(mode)

    def ctrl_c_case(self, mode):
        w = self.world(mode)
        sweep = self.start_sweep(w)
        try:
            run = self.stuck_run(w, sweep)
            interrupted = time.monotonic()
            os.kill(sweep.pid, signal.SIGINT)
            out, err = sweep.communicate(timeout=INTERRUPTED_SECONDS + SLACK_SECONDS)
            ended = time.monotonic()
        finally:
            self.end_sweep(w, sweep)
        sys.stderr.write(f"{mode}: Ctrl-C to end {ended - interrupted:.2f} s\n")
        self.assertLessEqual(ended - interrupted, INTERRUPTED_SECONDS + SLACK_SECONDS)
        # The run had the grace after its kill (the SIGINT passed on is
        # itself fatal to a run that has not taken it over yet, so the
        # kill's moment shows nowhere from outside).
        self.assertGreaterEqual(ended - interrupted, GRACE_SECONDS - 0.5)
        self.assertEqual(sweep.returncode, 255, (out, err))
        lines = out.split(b"\n")
        self.assertEqual(lines[0], shown.shown_name(w["alice"]) + b": upgraded", out)
        self.assertTrue(lines[1].startswith(shown.shown_name(w["stuck"]) + b": "), out)
        self.assertEqual(lines[2], shown.shown_name(w["mallory"]) + b": upgraded", out)
        self.assertIn(b"; 1 run could not be ended", lines[3])
        self.assert_left_only_while_it_hangs(w, run, sweep)


if __name__ == "__main__":
    unittest.main()
