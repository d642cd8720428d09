"""Measures root's sweep over users' directories: the sweep of N directories
against `find ... -execdir voskel-upgrade \\;` over the same N, and the sweep
with -j 4 against -j 1 over N directories of ten users. A benchmark, not a
test: it prints figures and judges nothing.

Each round makes fresh copies of the directories (owned by their users, the
sample voskel.cfg in each) and times one command over them; the commands
alternate round by round, so that neither the machine's speed nor its mood
of the moment decides the ratio. Needs root: it makes ten users and removes
them again.

    sudo python3 bench/sweep_bench.py build/voskel-upgrade [--dirs 300] [--rounds 7]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

SOURCE_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
SAMPLE = os.path.join(SOURCE_DIR, "samples", "voskel.cfg")
USERS = [f"vskbench{i}" for i in range(10)]


def make_users():
    for name in USERS:
        subprocess.run(["useradd", "--no-create-home", "--shell", "/usr/sbin/nologin", name], check=False,
                       capture_output=True)
    return [int(subprocess.run(["id", "-u", name], capture_output=True, text=True, check=True).stdout)
            for name in USERS]


def remove_users():
    for name in USERS:
        subprocess.run(["userdel", name], check=False, capture_output=True)


def fresh(top, uids, count):
    """`count` directories under a new folder in `top`, dealt to `uids` in turn."""
    base = tempfile.mkdtemp(dir=top)
    os.chmod(base, 0o755)
    with open(SAMPLE, "rb") as f:
        sample = f.read()
    dirs = []
    for i in range(count):
        d = os.path.join(base, f"d{i:04d}")
        os.mkdir(d)
        path = os.path.join(d, "voskel.cfg")
        with open(path, "wb") as f:
            f.write(sample)
        uid = uids[i % len(uids)]
        os.chown(path, uid, uid)
        os.chown(d, uid, uid)
        dirs.append(d)
    return base, dirs


def timed(command, cwd):
    start = time.monotonic()
    subprocess.run(command, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=False)
    return time.monotonic() - start


def compare(name_a, make_a, name_b, make_b, uids, count, rounds, top):
    a, b = [], []
    for r in range(rounds):
        for name, make, into in ((name_a, make_a, a), (name_b, make_b, b))[:: 1 if r % 2 == 0 else -1]:
            base, dirs = fresh(top, uids, count)
            into.append(timed(make(base, dirs), base))
            shutil.rmtree(base)
    ratios = [x / y for x, y in zip(a, b)]
    print(f"{name_a}: median {statistics.median(a):.3f} s; {name_b}: median {statistics.median(b):.3f} s; "
          f"ratio median {statistics.median(ratios):.2f} (single rounds {min(ratios):.2f} to {max(ratios):.2f})")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--dirs", type=int, default=300)
    parser.add_argument("--rounds", type=int, default=7)
    args = parser.parse_args()
    if os.geteuid() != 0:
        sys.exit("sweep_bench: run it as root, as the sweep it measures runs")
    program = os.path.abspath(args.program)
    top = tempfile.mkdtemp(prefix="voskel-sweep-bench-")
    os.chmod(top, 0o755)
    try:
        uids = make_users()
        print(f"{args.dirs} directories, {args.rounds} rounds, {os.cpu_count()} processors")
        find = lambda base, dirs: ["find", base, "-name", "voskel.cfg", "-execdir", program, ";"]
        for jobs in (None, 1):
            sweep = lambda base, dirs, jobs=jobs: [program] + (["-j", str(jobs)] if jobs else []) + dirs
            label = f"sweep -j {jobs}" if jobs else "sweep (default -j)"
            compare(label, sweep, "find -execdir", find, uids[:1], args.dirs, args.rounds, top)
        compare("sweep -j 4", lambda base, dirs: [program, "-j", "4"] + dirs,
                "sweep -j 1", lambda base, dirs: [program, "-j", "1"] + dirs, uids, args.dirs, args.rounds, top)
    finally:
        shutil.rmtree(top, ignore_errors=True)
        remove_users()


if __name__ == "__main__":
    main()
