"""The users that the tests as root make, and their commands: two users
(alice and mallory) and a group they share, made for a test module and
removed after it, and the ways to run a command as one of them and to give
them a file."""

import grp
import os
import pwd
import shutil
import subprocess
import time

# The system's Python, which the test's users may run wherever the test's own is.
PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else shutil.which("python3")


def useradd_retrying(argv):
    """useradd and friends fail while another process holds the user
    database's lock; other test runs on the machine may."""
    for _ in range(50):
        done = subprocess.run(argv, capture_output=True)
        if done.returncode == 0:
            return
        if b"lock" not in done.stderr and done.returncode not in (1, 10):
            break
        time.sleep(0.2)
    raise AssertionError(f"{argv} failed: {done.stderr.decode(errors='replace')}")


class People:
    """The two users and their group, made for this test module and removed
    after it. The names carry the process id, so that two runs of the suite
    on one machine do not meet."""
    group = alice = mallory = None

    @classmethod
    def make(cls):
        tag = str(os.getpid())
        cls.group, cls.alice, cls.mallory = f"vskg{tag}", f"vska{tag}", f"vskm{tag}"
        useradd_retrying(["groupadd", cls.group])
        for user in (cls.alice, cls.mallory):
            useradd_retrying(["useradd", "-M", "-U", "-G", cls.group, "-s", "/usr/sbin/nologin", user])

    @classmethod
    def remove(cls):
        for user in (cls.alice, cls.mallory):
            if user is not None:
                subprocess.run(["userdel", user], capture_output=True)
        if cls.group is not None:
            subprocess.run(["groupdel", cls.group], capture_output=True)


def make_for_module():
    """A test module's setUpModule: as root, the users are made for it."""
    if os.geteuid() == 0:
        People.make()


def remove_for_module():
    """A test module's tearDownModule: the users made for it are removed."""
    if os.geteuid() == 0:
        People.remove()


def as_user(user, argv):
    """`argv` with `user`'s ids and all of that user's groups, as a login gives them."""
    return ["setpriv", f"--reuid={user}", f"--regid={pwd.getpwnam(user).pw_gid}", "--init-groups", "--"] + argv


def sh_as(user, cwd, script):
    subprocess.run(as_user(user, ["sh", "-ec", script]), cwd=cwd, check=True, stdin=subprocess.DEVNULL)


def ids(user):
    entry = pwd.getpwnam(user)
    return entry.pw_uid, entry.pw_gid


def own(path, user, group=None, mode=None):
    uid, gid = ids(user)
    if group is not None:
        gid = grp.getgrnam(group).gr_gid
    os.chown(path, uid, gid, follow_symlinks=False)
    if mode is not None:
        os.chmod(path, mode)
