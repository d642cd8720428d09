"""Root's sweep over users' directories, attacked by a user it visits: a
link on the way to a named directory, a parent directory swapped for a
link after the listing, a FIFO swapped in while the settings are read,
signals to the run, a voskel.cfg that never ends, and names that a
terminal would act on. Real users (tests/lib/users.py) plant what
they like; every directory the attack reached for is judged by what is
left in it.
"""

import ctypes
import ctypes.util
import os
import shutil
import subprocess
import tempfile
import threading
import time
import unittest

import harness
import run_lock
import shown
import stop_sites
import users
import v2_record

SAMPLE = harness.sample_bytes()
SAMPLE_RECORD = v2_record.SAMPLE_RECORD
# What a run that reads no more than a normal file takes, with a sanitizer
# build's start and a busy machine allowed for.
QUICK_SECONDS = 10
# Root's run in another's directory ends within this, whatever is planted.
BOUND_SECONDS = 60


setUpModule, tearDownModule = users.make_for_module, users.remove_for_module


def failed(directory, location, code=5):
    """The start of a sweep's line for a directory that stopped at `location`."""
    return shown.shown_name(directory) + f": failed (Runtime error {code:03d} at {location}): ".encode()


def sweep_line(shown, outcome):
    return f"{shown}: {outcome}\n".encode()


def held_files(pid):
    """What the process `pid` holds open, by name."""
    held = []
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            held.append(os.readlink(f"/proc/{pid}/fd/{fd}"))
        except OSError:
            pass
    return held


def child_of(parent, path):
    """The pid of `parent`'s child that runs in the directory `path`."""
    runs = set(harness.processes_under(path))
    return next((pid for pid in harness.children_of(parent) if pid in runs), None)


class Sweep(unittest.TestCase):
    """A fresh world for each case under one scratch directory that others may pass through."""

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="voskel-sweep-")
        os.chmod(self.work, 0o755)

    def tearDown(self):
        subprocess.run(["rm", "-rf", self.work], check=False)

    def home(self, name, user, mode=0o755, group=None, base=None):
        d = os.path.join(base or self.work, name)
        os.makedirs(d)
        users.own(d, user, group, mode)
        return d

    def settings(self, d, user, data=SAMPLE):
        users.own(harness.put(d, harness.OLD, data, 0o644), user)

    def run_root(self, args, timeout=BOUND_SECONDS + 30, cwd=None):
        proc = subprocess.run([harness.PROGRAM] + list(args), cwd=cwd or self.work, stdin=subprocess.DEVNULL,
                              capture_output=True, start_new_session=True, timeout=timeout)
        return harness.Result(proc.returncode, proc.stdout, proc.stderr)

    def assertNoneLeft(self, path):
        harness.wait_until(lambda: not harness.processes_under(path), f"the sweep's processes under {path} to end", 5)


@harness.needs_root("makes users and runs the program as root over their directories")
class LinksOnTheWay(Sweep):
    """`voskel-upgrade DIR`, alone and in a sweep, where DIR is a link."""

    def world(self):
        m, a = users.People.mallory, users.People.alice
        base = tempfile.mkdtemp(dir=self.work)
        os.chmod(base, 0o755)

        def home(name, user, mode=0o755):
            return self.home(name, user, mode, base=base)
        w = {"mallory": home("mallory", m), "alice": home("alice", a)}
        w["game"] = os.path.join(w["alice"], "game")
        os.mkdir(w["game"])
        users.own(w["game"], a, mode=0o755)
        self.settings(w["game"], a)
        # Root's own tree, which nobody else may enter.
        w["vault"] = home("vault", "root", mode=0o700)
        w["root-game"] = os.path.join(w["vault"], "game")
        os.mkdir(w["root-game"])
        self.settings(w["root-game"], "root")
        # A root-owned directory that everybody may write to, as /tmp.
        w["public"] = home("public", "root", mode=0o1777)
        self.settings(w["public"], m)
        # The next directory of the sweep: plainly alice's.
        w["next"] = home("next", a)
        self.settings(w["next"], a)
        return w

    def test_a_link_is_followed_only_to_its_owners_own_directory(self):
        m, a = users.People.mallory, users.People.alice
        # (what, who makes the link and where, the key of where it leads, whether it is followed)
        cases = [
            ("mallory's link to alice's directory", m, "mallory", "game", False),
            ("mallory's link into root's own tree", m, "mallory", "root-game", False),
            ("mallory's link to a directory everybody may write to", m, "mallory", "public", False),
            ("root's link to alice's directory", "root", "mallory", "game", True),
            ("alice's link to her own directory", a, "alice", "game", True),
        ]
        for what, maker, where, target, followed in cases:
            for sweep in (False, True):
                with self.subTest(what, sweep=sweep):
                    w = self.world()
                    link = os.path.join(w[where], "x")
                    os.symlink(w[target], link)
                    users.own(link, maker)
                    reached = (w[where], w[target], w["vault"], w["public"])
                    before = {d: harness.snapshot(d) for d in reached}
                    result = self.run_root([link, w["next"]] if sweep else [link])
                    if followed:
                        self.assertEqual(harness.tree(w[target]), {harness.NEW: SAMPLE_RECORD})
                        owner = os.lstat(os.path.join(w[target], harness.NEW)).st_uid
                        self.assertEqual(owner, users.ids(a)[0])
                        if not w[target].startswith(w[where] + "/"):
                            self.assertEqual(harness.snapshot(w[where]), before[w[where]])
                        if sweep:
                            self.assertTrue(result.stdout.startswith(
                                sweep_line(f"{link} (links led to {w[target]})", "upgraded")), result.stdout)
                        else:
                            self.assertEqual((result.status, result.stdout), (0, harness.CLOSING_OUTPUT))
                            self.assertEqual(result.stderr,
                                             f"voskel-upgrade: {link} leads through links to {w[target]}\n".encode())
                    else:
                        for d in reached:
                            self.assertEqual(harness.snapshot(d), before[d], d)
                        words = (f"the directory {link} is reached through another user's link to a directory "
                                 f"that is not theirs, which is not followed: the link {link} is {m}'s; name the "
                                 "directory itself, if it is the one meant, then run again")
                        if sweep:
                            refused = failed(link, stop_sites.kNamedDirectoryLink) + words.encode()
                            self.assertTrue(result.stdout.startswith(refused), result.stdout)
                        else:
                            self.assertEqual((result.status, result.stdout),
                                             (5, harness.stop_line(5, stop_sites.kNamedDirectoryLink)))
                            self.assertEqual(result.stderr, f"voskel-upgrade: {words}\n".encode())
                    if sweep:
                        # The next directory is upgraded all the same.
                        self.assertEqual(harness.tree(w["next"]), {harness.NEW: SAMPLE_RECORD})
                        self.assertEqual(result.status, 0 if followed else 5)
                    self.assertNoneLeft(self.work)

    def test_a_link_tells_nothing_of_what_a_private_directory_holds(self):
        # Mallory's links go through alice's private directory and back to
        # her own: one through a name there, one through a name that is not.
        # Both, and a link through another process's /proc/PID/cwd, must
        # end the same way, before any name in the private directory is
        # looked up.
        m, a = users.People.mallory, users.People.alice
        w = self.world()
        private = os.path.join(w["alice"], "private")
        os.mkdir(private)
        os.mkdir(os.path.join(private, "secretdir"))
        users.own(os.path.join(private, "secretdir"), a, mode=0o755)
        users.own(private, a, mode=0o700)
        mine = os.path.join(w["mallory"], "t1")
        os.mkdir(mine)
        users.own(mine, m)
        self.settings(mine, m)
        back = os.path.relpath(mine, os.path.join(private, "secretdir"))
        # alice's process, sitting in her private directory.
        sitter = subprocess.Popen(users.as_user(a, ["sleep", "60"]), cwd=private, stdin=subprocess.DEVNULL)
        try:
            links = {}
            for name, target in (("p1", os.path.join(private, "secretdir", back)),
                                 ("p2", os.path.join(private, "nosuchdir", back)),
                                 ("p3", f"/proc/{sitter.pid}/cwd/secretdir/{back}"),
                                 ("p4", f"/proc/{sitter.pid}/cwd/nosuchdir/{back}")):
                links[name] = os.path.join(w["mallory"], name)
                os.symlink(target, links[name])
                users.own(links[name], m)
            before = {d: harness.snapshot(d) for d in (mine, w["alice"], w["next"])}
            result = self.run_root([links["p1"], links["p2"], links["p3"], links["p4"], w["next"]])
        finally:
            sitter.kill()
            sitter.wait()
        lines = result.stdout.split(b"\n")
        refused = [line.replace(os.fsencode(links[k]), b"LINK") for line, k in zip(lines, ("p1", "p2"))]
        self.assertTrue(lines[0].startswith(failed(links["p1"], stop_sites.kNamedDirectoryLink)), result.stdout)
        self.assertEqual(refused[0], refused[1], "a name in the private directory showed")
        through_proc = [line.replace(os.fsencode(links[k]), b"LINK") for line, k in zip(lines[2:], ("p3", "p4"))]
        self.assertTrue(lines[2].startswith(failed(links["p3"], stop_sites.kNamedDirectoryClosedMount)), result.stdout)
        self.assertEqual(through_proc[0], through_proc[1], "a name in the private directory showed")
        self.assertEqual(lines[4], f"{w['next']}: upgraded".encode())
        self.assertEqual(harness.snapshot(mine), before[mine])
        self.assertEqual(harness.snapshot(w["alice"]), before[w["alice"]])

    def test_a_parent_swapped_for_a_link_after_the_listing(self):
        m = users.People.mallory
        w = self.world()
        real = os.path.join(w["mallory"], "a", "game")
        os.makedirs(real)
        users.own(os.path.dirname(real), m)
        users.own(real, m)
        self.settings(real, m)
        # What a listing found, then what mallory makes of it before the run.
        listed = subprocess.run(["find", w["mallory"], "-name", harness.OLD, "-type", "f", "-printf", "%h\n"],
                                capture_output=True, check=True, text=True).stdout.split()
        self.assertEqual(listed, [real])
        users.sh_as(m, w["mallory"], f"mv a a.old && ln -s {w['vault']} a")
        reached = (w["mallory"], w["vault"])
        before = {d: harness.snapshot(d) for d in reached}
        result = self.run_root(listed)
        self.assertEqual((result.status, result.stdout), (5, harness.stop_line(5, stop_sites.kNamedDirectoryLink)))
        self.assertIn(f"the link {w['mallory']}/a is {m}'s".encode(), result.stderr)
        for d in reached:
            self.assertEqual(harness.snapshot(d), before[d], d)


# Mallory's swap during the read: once the program has read from her
# voskel.cfg (inotify IN_ACCESS), the name is exchanged with what she
# planted as "swap" (renameat2 with RENAME_EXCHANGE).
SWAPPER = r"""
import ctypes, ctypes.util, os, sys
libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
IN_ACCESS, RENAME_EXCHANGE, AT_FDCWD = 0x1, 2, -100
os.chdir(sys.argv[1])
fd = libc.inotify_init1(0)
if fd < 0 or libc.inotify_add_watch(fd, b"voskel.cfg", IN_ACCESS) < 0:
    sys.exit("inotify: %d" % ctypes.get_errno())
print("ready", flush=True)
os.read(fd, 4096)
rc = libc.renameat2(AT_FDCWD, b"voskel.cfg", AT_FDCWD, b"swap", RENAME_EXCHANGE)
print("swapped" if rc == 0 else "late %d" % ctypes.get_errno(), flush=True)
"""


@harness.needs_root("makes users and runs the program as root in their directories")
class SwapDuringTheRead(Sweep):
    def test_what_is_swapped_in_after_a_bad_number_is_never_opened(self):
        libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
        if not hasattr(libc, "renameat2"):
            self.skipTest("the C library has no renameat2")
        m = users.People.mallory
        lines = SAMPLE.split(b"\r\n")
        # Line 3's number after twenty million blank lines, which take long
        # enough to read that the swap lands before the stop.
        blanks = 20000000
        data = b"\r\n".join(lines[:2] + [b" "] * blanks + [b"12a"] + lines[3:])
        # Root's secret, in which a line counted would be another.
        vault = self.home("vault", "root", mode=0o700)
        secret = harness.put(vault, "secret", b"\r\n" * (len(data) // 2 + 1), 0o600)
        # (what she plants, in whose directory: a link is followed only where root stays root)
        for planted, place in (("a FIFO", "hers"), ("a link to a root-only file", "shared")):
            with self.subTest(planted):
                if place == "hers":
                    d = self.home("m-fifo", m)
                else:
                    d = self.home("shared", "root", mode=0o2775, group=users.People.group)
                self.settings(d, m, data)
                users.sh_as(m, d, "mkfifo swap" if planted == "a FIFO" else f"ln -s {secret} swap")
                swapper = subprocess.Popen(users.as_user(m, [users.PYTHON, "-c", SWAPPER, d]), stdout=subprocess.PIPE,
                                           text=True)
                try:
                    self.assertEqual(swapper.stdout.readline(), "ready\n")
                    before = harness.snapshot(vault)
                    result = self.run_root([d], timeout=30)
                    swapped = swapper.stdout.readline().strip()
                finally:
                    swapper.kill()
                    swapper.wait()
                    swapper.stdout.close()
                self.assertEqual(swapped, "swapped")
                self.assertEqual((result.status, result.stdout), (106, harness.stop_line(106, "0003:0003")))
                self.assertEqual(result.stderr, b'voskel-upgrade: %s/voskel.cfg line %d: "12a" is not a number '
                                 b"(item 3); correct line %d, then run again\n"
                                 % (d.encode(), blanks + 3, blanks + 3))
                self.assertEqual(sorted(os.listdir(d)), ["swap", harness.OLD])
                self.assertEqual(harness.read(os.path.join(d, "swap")), data)
                self.assertEqual(harness.snapshot(vault), before)
                self.assertNoneLeft(d)


# Nothing a user plants holds a run any more, so the test holds each run
# itself, as root, in its lock call, long enough for her signal to reach a
# live run.
HELD_SECONDS = 3


@harness.needs_strace
@harness.needs_root("makes users and runs the program as root over their directories")
class SignalsFromTheVisitedUser(Sweep):
    def test_the_user_cannot_stop_interrupt_or_end_roots_run(self):
        m, a = users.People.mallory, users.People.alice
        # (the signal, who sends it): root's own SIGSTOP shows what the
        # sweep does with a run that stops.
        cases = (("STOP", m), ("INT", m), ("TERM", m), ("STOP", "root"))
        worlds = {}
        for sig, sender in cases:
            mine = self.home(f"mallory-{sig}-{sender}", m)
            self.settings(mine, m)
            after = self.home(f"alice-{sig}-{sender}", a)
            self.settings(after, a)
            worlds[sig, sender] = (mine, after)
        sweeps, kills, open_in_run = {}, {}, {}
        # A file the sweep is given open, as a shell or xargs may leave one:
        # none of its runs may hold it.
        given = os.open(harness.put(self.work, "given", b"root's"), os.O_RDONLY)
        try:
            started = time.monotonic()
            for key, (mine, after) in worlds.items():
                # One at a time, so that a run's lock call is held only in its own sweep.
                sweeps[key] = subprocess.Popen(run_lock.held_sweep(harness.PROGRAM, harness.STRACE, HELD_SECONDS,
                                                                   "-j", "1", mine, after), stdin=subprocess.DEVNULL,
                                               stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                               start_new_session=True, pass_fds=(given,), env=harness.TRACED_ENV)
            for (sig, sender), (mine, after) in worlds.items():
                tracer = sweeps[sig, sender]
                sweep = harness.wait_until(lambda: harness.traced_program(tracer.pid), "the sweep")
                child = harness.wait_until(
                    lambda: next((c for c in [child_of(sweep, mine)]
                                  if c and run_lock.is_sweeps_run(harness.proc_file(c, "cmdline"))), None),
                    "the run in mallory's directory")
                harness.wait_until(lambda: run_lock.in_tracing_stop(harness.proc_file(child, "stat")),
                                   "the run to be held in its lock call")
                open_in_run[sig, sender] = (held_files(sweep), held_files(child))
                kill = ["kill", f"-{sig}", str(child)]
                kills[sig, sender] = subprocess.run(kill if sender == "root" else users.as_user(sender, kill),
                                                    capture_output=True)
            results = {}
            for key, proc in sweeps.items():
                out, err = proc.communicate(timeout=BOUND_SECONDS + 30)
                results[key] = (proc.returncode, out, time.monotonic() - started)
        finally:
            for proc in list(sweeps.values()):
                if proc.poll() is None:
                    proc.kill()
                    proc.communicate()
            os.close(given)
        for (sig, sender), (mine, after) in worlds.items():
            with self.subTest(signal=sig, sender=sender):
                status, out, took = results[sig, sender]
                in_sweep, in_run = open_in_run[sig, sender]
                self.assertIn(os.path.join(self.work, "given"), in_sweep)
                self.assertNotIn(os.path.join(self.work, "given"), in_run)
                lines = out.split(b"\n")
                if sender == "root":
                    # Stopped, so killed and reported as failed.
                    self.assertEqual(kills[sig, sender].returncode, 0)
                    self.assertTrue(lines[0].startswith(failed(mine, stop_sites.kNamedDirectoryEnded)), out)
                    self.assertEqual(status, 5, out)
                    self.assertEqual(harness.tree(mine), {harness.OLD: SAMPLE})
                else:
                    self.assertNotEqual(kills[sig, sender].returncode, 0, "the user's kill was let through")
                    self.assertIn(b"Operation not permitted", kills[sig, sender].stderr)
                    # The run went on as if she had done nothing.
                    self.assertEqual(lines[0], f"{mine}: upgraded".encode(), out)
                    self.assertEqual(status, 0, out)
                    self.assertEqual(harness.tree(mine), {harness.NEW: SAMPLE_RECORD})
                self.assertLess(took, BOUND_SECONDS)
                self.assertEqual(lines[1], f"{after}: upgraded".encode())
                self.assertEqual(harness.tree(after), {harness.NEW: SAMPLE_RECORD})
        self.assertNoneLeft(self.work)


# A voskel.cfg that never ends: one byte every 128 KiB written ahead of the
# reader, whose blocks are then all but empty, and the holes punched behind
# so that it takes no disk.
GROWER = r"""
import ctypes, ctypes.util, os, sys, time
libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
fd = os.open(sys.argv[1], os.O_WRONLY)
step, pos, punched = 128 << 10, os.fstat(fd).st_size, 0
end = time.monotonic() + float(sys.argv[2])
ready = False
while time.monotonic() < end:
    for _ in range(2000):
        os.pwrite(fd, b" ", pos)
        pos += step
    if pos - punched > (2 << 30):
        # FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE: all but the last GiB.
        libc.fallocate(fd, 3, ctypes.c_long(punched), ctypes.c_long(pos - (1 << 30) - punched))
        punched = pos - (1 << 30)
        if not ready:
            print("growing", flush=True)
            ready = True
    time.sleep(0.01)
"""


@harness.needs_root("makes users and runs the program as root over their directories")
class NeverEndingSettings(Sweep):
    def test_a_growing_voskel_cfg_stops_the_run_as_it_grows(self):
        m, a = users.People.mallory, users.People.alice
        lines = SAMPLE.split(b"\r\n")
        growers, runs = [], {}
        # (the case, whose directory grows the file): in root's own the run
        # has no bound of its own.
        cases = (("alone", m), ("in a sweep", m), ("root's own, in a sweep", "root"))
        worlds = {}
        for case, owner in cases:
            mine = self.home(f"grows-{case[:5]}", owner)
            # The first two lines; the third item is never reached.
            self.settings(mine, owner, b"\r\n".join(lines[:2]) + b"\r\n")
            after = self.home(f"alice-{case[:5]}", a)
            self.settings(after, a)
            worlds[case] = (mine, after)
        try:
            for case, owner in cases:
                grow = [users.PYTHON, "-c", GROWER, os.path.join(worlds[case][0], harness.OLD), str(BOUND_SECONDS + 40)]
                grower = subprocess.Popen(grow if owner == "root" else users.as_user(owner, grow),
                                          stdout=subprocess.PIPE, text=True)
                growers.append(grower)
                self.assertEqual(grower.stdout.readline(), "growing\n")
            started = time.monotonic()
            for case, (mine, after) in worlds.items():
                args = [mine] if case == "alone" else [mine, after]
                runs[case] = subprocess.Popen([harness.PROGRAM] + args, stdin=subprocess.DEVNULL,
                                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                              start_new_session=True)
            results = {}
            for case, proc in runs.items():
                out, err = proc.communicate(timeout=BOUND_SECONDS + 30)
                results[case] = (proc.returncode, out, err, time.monotonic() - started)
        finally:
            for proc in runs.values():
                if proc.poll() is None:
                    proc.kill()
                    proc.communicate()
            for grower in growers:
                grower.kill()
                grower.wait()
                grower.stdout.close()
        for case, (mine, after) in worlds.items():
            with self.subTest(case):
                status, out, err, took = results[case]
                # Stopped as it grew, not at a bound: in root's own
                # directory too, where no bound of the run's own would.
                self.assertLess(took, QUICK_SECONDS)
                self.assertEqual(status, 5)
                if case == "alone":
                    self.assertEqual(out, harness.stop_line(5, stop_sites.kOldConfigGrew))
                    self.assertIn(b"grew past the size it had when it was opened", err)
                else:
                    self.assertTrue(out.startswith(failed(mine, stop_sites.kOldConfigGrew)), out)
                    self.assertIn(b"\n" + shown.shown_name(after) + b": upgraded\n", out)
                    self.assertEqual(harness.tree(after), {harness.NEW: SAMPLE_RECORD})
                # Nothing but the grown file is there.
                self.assertEqual(os.listdir(mine), [harness.OLD])
        self.assertNoneLeft(self.work)


@harness.needs_root("makes users and runs the program as root over their directories")
class OneUserHoldsHerDirectories(Sweep):
    def test_everyone_elses_directories_go_as_if_she_were_not_there(self):
        # Mallory holds the run lock on every one of her settings, as their
        # owner may; her directories and alice's alternate in the sweep.
        m, a = users.People.mallory, users.People.alice
        hers = [self.home(f"mallory-{i}", m) for i in range(5)]
        theirs = [self.home(f"alice-{i}", a) for i in range(5)]
        for d in hers:
            self.settings(d, m)
        for d in theirs:
            self.settings(d, a)
        holders = []
        try:
            for d in hers:
                holder = subprocess.Popen(users.as_user(m, [users.PYTHON, "-c", run_lock.HOLDER,
                                                             os.path.join(d, harness.OLD)]),
                                          stdout=subprocess.PIPE, text=True)
                holders.append(holder)
                self.assertEqual(holder.stdout.readline(), "held\n")
            order = [d for pair in zip(hers, theirs) for d in pair]
            before = {d: harness.snapshot(d) for d in hers}
            started = time.monotonic()
            result = self.run_root(["-j", "2"] + order)
            took = time.monotonic() - started
        finally:
            for holder in holders:
                holder.kill()
                holder.wait()
                holder.stdout.close()
        self.assertLess(took, QUICK_SECONDS)
        lines = result.stdout.split(b"\n")
        for d, line in zip(order, lines):
            if d in hers:
                self.assertTrue(line.startswith(failed(d, stop_sites.kRunLockBusy)), result.stdout)
                self.assertEqual(harness.snapshot(d), before[d])
            else:
                self.assertEqual(line, f"{d}: upgraded".encode())
                self.assertEqual(harness.tree(d), {harness.NEW: SAMPLE_RECORD})
        self.assertEqual(lines[len(order)], b"10 directories: 5 upgraded, 0 nothing to upgrade, 5 failed")
        self.assertEqual(result.status, 5)
        self.assertNoneLeft(self.work)


@harness.needs_strace
@harness.needs_root("makes users and runs the program as root over their directories")
class RunsSideBySide(Sweep):
    def test_one_owners_runs_never_overlap_and_the_lines_keep_their_order(self):
        m, a = users.People.mallory, users.People.alice
        a1, a2, b1 = self.home("alice-1", a), self.home("alice-2", a), self.home("mallory-1", m)
        for d, owner in ((a1, a), (a2, a), (b1, m)):
            self.settings(d, owner)
        tracer = subprocess.Popen(run_lock.held_sweep(harness.PROGRAM, harness.STRACE, 1.5, "-j", "3", a1, a2, b1),
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  start_new_session=True, env=harness.TRACED_ENV)
        try:
            sweep = harness.wait_until(lambda: harness.traced_program(tracer.pid), "the sweep")

            def held(path):
                run = child_of(sweep, path)
                stat = harness.proc_file(run, "stat") if run else None
                return run if run and run_lock.is_sweeps_run(harness.proc_file(run, "cmdline")) \
                    and run_lock.in_tracing_stop(stat) else None
            # alice's first and mallory's run are held side by side; alice's
            # second has not started while her first is under way.
            harness.wait_until(lambda: held(a1) and held(b1), "alice's first run and mallory's, side by side")
            self.assertIsNone(child_of(sweep, a2), "two of alice's runs at once")
            out, err = tracer.communicate(timeout=60)
        finally:
            if tracer.poll() is None:
                tracer.kill()
                tracer.communicate()
        self.assertEqual(out, f"{a1}: upgraded\n{a2}: upgraded\n{b1}: upgraded\n"
                              "3 directories: 3 upgraded, 0 nothing to upgrade, 0 failed\n".encode())
        self.assertNoneLeft(self.work)


@harness.needs_root("makes users and runs the program as root over their directories")
class SharedStickyDirectory(Sweep):
    def test_one_users_settings_never_replace_anothers_file(self):
        # A root-owned directory everybody may write to, as /tmp: alice's
        # voskel2.cfg, which mallory may not remove, and mallory's voskel.cfg.
        m, a = users.People.mallory, users.People.alice
        d = self.home("public", "root", mode=0o1777)
        users.own(harness.put(d, harness.NEW, b"alice's", 0o644), a)
        self.settings(d, m)
        before = harness.snapshot(d)
        for args in ([d], [d, d + "/."]):
            with self.subTest(args=args):
                result = self.run_root(args)
                self.assertEqual(harness.snapshot(d), before)
                if len(args) == 1:
                    self.assertEqual((result.status, result.stdout),
                                     (5, harness.stop_line(5, stop_sites.kNewConfigAnothers)))
                else:
                    self.assertTrue(result.stdout.startswith(failed(d, stop_sites.kNewConfigAnothers)), result.stdout)
        self.assertEqual(os.lstat(os.path.join(d, harness.NEW)).st_uid, users.ids(a)[0])


class NamesShownSafely(Sweep):
    """Names that a terminal would act on, in every line that shows one."""

    NAME = b"x\x1b]0;owned\x07\x9b2J\xc2\x9b\xc2\x9d\xff\xe2\x82"
    SHOWN = b"x\\x1b]0;owned\\x07\\x9b2J\\xc2\\x9b\\xc2\\x9d\\xff\\xe2\\x82"
    RAW = (b"\x1b", b"\x07", b"\x9b", b"\xc2\x9b", b"\xc2\x9d", b"\xff")

    def test_the_sweeps_lines_and_the_words_escape_them(self):
        base = os.fsencode(self.work)
        bad = os.path.join(base, self.NAME)
        os.mkdir(bad)
        lines = SAMPLE.split(b"\r\n")
        harness.put(bad, os.fsencode(harness.OLD), b"\r\n".join(lines[:2] + [b"12\x9b\xc2\x9dz"] + lines[3:]))
        empty = os.path.join(base, b"e" + self.NAME)
        os.mkdir(empty)
        for args in ([bad, empty], ["--check", bad, empty], [bad]):
            with self.subTest(args=args):
                proc = subprocess.run([harness.PROGRAM] + args, cwd=self.work, stdin=subprocess.DEVNULL,
                                      capture_output=True, timeout=60)
                out = proc.stdout + proc.stderr
                for raw in self.RAW:
                    self.assertNotIn(raw, out, f"{raw!r} reached the terminal: {out!r}")
                self.assertIn(base + b"/" + self.SHOWN, out)
                self.assertIn(b'"12\\x9b\\xc2\\x9dz" is not a number', out)
                if len(args) > 1:
                    self.assertIn(shown.shown_name(empty) + b": nothing to upgrade", out)

    def test_a_name_that_would_read_as_another_line_or_a_note_is_quoted(self):
        # Each directory holds nothing; its line must begin with its whole
        # name, quoted, and nothing of it may pass for a line or a note of
        # the sweep's own.
        names = [b" " * 59 + b"~alice/v2: upgraded", b"x (links led to ~alice/v1)", b"it's",
                 b"a\xe2\x80\xae" + b"gpj.exe", b"b\xe2\x80\xa8" + b"~alice/v3: upgraded", b"c\xe2\x80\x8b"]
        base = os.fsencode(self.work)
        dirs = [os.path.join(base, n) for n in names]
        for d in dirs:
            os.makedirs(d)
        proc = subprocess.run([harness.PROGRAM] + dirs, cwd=self.work, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=60)
        lines = proc.stdout.split(b"\n")
        for d, line in zip(dirs, lines):
            self.assertEqual(line, shown.shown_name(d) + b": nothing to upgrade (no voskel.cfg)")
            self.assertTrue(line.startswith(b"'"), line)
        for raw in (b"\xe2\x80\xae", b"\xe2\x80\xa8", b"\xe2\x80\x8b"):
            self.assertNotIn(raw, proc.stdout + proc.stderr)


if __name__ == "__main__":
    unittest.main()
