"""The two names in any letter case in a directory of thousands of other
files, on real file systems mounted for the test. Where the file system
compares names byte for byte (ext4, tmpfs, btrfs) a directory of 64 KiB or
more has each spelling of the two names looked up by itself; a smaller one, a
directory that folds case, and every other file system (XFS, FAT) is listed.
Either way the run must find the same: one spelling of each name, found and
kept, or two spellings, refused with nothing changed. strace shows which way
each run took, so a case cannot pass on the other way by accident."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

import harness
import stop_sites
import v2_record
from harness import SHORT_OLDER_NEW

SAMPLE = harness.sample_bytes()
OTHER_SAMPLE = v2_record.OTHER_SAMPLE
OLD_TWICE, NEW_TWICE = stop_sites.kOldConfigTwice, stop_sites.kNewConfigTwice
# Spellings of the two names: 2 to the power of 9 letters each.
SPELLINGS = 2 * 512
# Enough other files for a directory of well over 64 KiB on each file system
# here (ext4 about 100 KiB, tmpfs 80 KB, FAT 128 KiB).
FILLERS = 4000
LOOK_UP_FROM = 64 * 1024
MTOOLS_ENV = {"MTOOLS_SKIP_CHECK": "1"}

# How each file system is made and mounted inside the holder's mount
# namespace ($1 the image, $2 the mount point), after which the holder says
# "ready" and sleeps until the test ends it. FAT is served by FUSE (this
# kernel has no vfat driver), whose server the holder stops on its way out;
# its other files are put on the image with mtools beforehand, as making
# them through FUSE would take minutes.
HOLD = 'chmod 755 "$2" && echo ready && exec sleep 600'
MOUNTS = {
    "ext4": 'truncate -s 64M "$1" && mkfs.ext4 -q "$1" && mount -o loop "$1" "$2" && ' + HOLD,
    "ext4 casefold": 'truncate -s 64M "$1" && mkfs.ext4 -q -O casefold "$1" && mount -o loop "$1" "$2" && ' + HOLD,
    "tmpfs": 'mount -t tmpfs -o size=64m voskel-test "$2" && ' + HOLD,
    "btrfs": 'truncate -s 128M "$1" && mkfs.btrfs -q "$1" >/dev/null && mount -o loop "$1" "$2" && ' + HOLD,
    "xfs": 'truncate -s 320M "$1" && mkfs.xfs -q "$1" && mount -o loop "$1" "$2" && ' + HOLD,
    "fat": """
trap 'fusermount -u "$2"; exit 0' TERM
fusefat -f -o rw+ "$1" "$2" 2>/dev/null &
n=0
until mountpoint -q "$2"; do n=$((n + 1)); [ "$n" -lt 250 ] || exit 95; sleep 0.02; done
echo ready
while :; do sleep 1; done
""",
}
TOOLS = {"ext4": ["mkfs.ext4"], "ext4 casefold": ["mkfs.ext4", "chattr"], "tmpfs": [],
         "btrfs": ["mkfs.btrfs"], "xfs": ["mkfs.xfs"], "fat": ["mkfs.fat", "mcopy", "fusefat", "fusermount"]}


class Mounted:
    """A file system of `kind` mounted in a mount namespace held open by a
    sleeping shell; the test reaches it through that process's root, and the
    mount goes with the process."""

    def __init__(self, kind):
        self.kind = kind
        self.scratch = tempfile.mkdtemp(prefix="voskel-large-")
        self.image = os.path.join(self.scratch, "fs.img")
        mnt = os.path.join(self.scratch, "mnt")
        os.mkdir(mnt)
        if kind == "fat":
            self.prepare_fat()
        self.holder = subprocess.Popen(["unshare", "-m", "--propagation", "private", "sh", "-c", MOUNTS[kind], "sh",
                                        self.image, mnt], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE, start_new_session=True)
        line = self.holder.stdout.readline()
        if line != b"ready\n":
            self.holder.wait()
            error = self.holder.stderr.read().decode(errors="replace").strip()
            self.close()
            raise unittest.SkipTest(f"no {kind} mount here: {error}")
        self.root = f"/proc/{self.holder.pid}/root{mnt}"

    def prepare_fat(self):
        subprocess.run(["truncate", "-s", "16M", self.image], check=True)
        subprocess.run(["mkfs.fat", self.image], check=True, stdout=subprocess.DEVNULL)
        fillers = os.path.join(self.scratch, "large")
        os.mkdir(fillers)
        make_fillers(fillers)
        subprocess.run(["mcopy", "-i", self.image, "-s", fillers, "::/"], check=True,
                       env=dict(os.environ, **MTOOLS_ENV))
        shutil.rmtree(fillers)

    def directory(self, name, fillers):
        """The directory `name` on the mount, with `fillers` other files."""
        path = os.path.join(self.root, name)
        if not os.path.isdir(path):
            os.mkdir(path)
            make_fillers(path, fillers)
        return path

    def close(self):
        if self.holder.poll() is None:
            self.holder.terminate()
            try:
                self.holder.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.holder.kill()
                self.holder.wait()
        self.holder.stdout.close()
        self.holder.stderr.close()
        subprocess.run(["rm", "-rf", self.scratch], check=False)


def make_fillers(path, count=FILLERS):
    """`count` empty files named as DOS names them, so that FAT needs no long names for them."""
    fd = os.open(path, os.O_RDONLY | os.O_DIRECTORY)
    try:
        for i in range(count):
            os.close(os.open(f"F{i:07d}.DAT", os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644, dir_fd=fd))
    finally:
        os.close(fd)


def is_filler(name):
    return re.fullmatch(r"F\d{7}\.DAT", name) is not None


def dangling_link(path, name):
    os.symlink("nowhere", os.path.join(path, name))


# (what, the entries besides the other files, how the run ends, needs names
# told apart by case): an entry is bytes, (bytes, mode) or a function that
# makes it. The end is ("upgraded", the name the new file is kept under),
# ("stopped", location) or ("not found",).
CASES = [
    ("one spelling of each", {"VOSKEL.CFG": SAMPLE, "Voskel2.Cfg": (SHORT_OLDER_NEW, 0o640)},
     ("upgraded", "Voskel2.Cfg"), False),
    ("two spellings of voskel.cfg", {"voskel.cfg": SAMPLE, "VOSKEL.CFG": OTHER_SAMPLE}, ("stopped", OLD_TWICE), True),
    ("two spellings of voskel2.cfg", {"Voskel.Cfg": SAMPLE, "voskel2.cfg": SHORT_OLDER_NEW,
                                      "VOSKEL2.CFG": SHORT_OLDER_NEW}, ("stopped", NEW_TWICE), True),
    # Looked at itself, a link that leads nowhere is still an entry.
    ("a dangling link as a second spelling of voskel2.cfg",
     {"VOSKEL.CFG": SAMPLE, "voskel2.cfg": SHORT_OLDER_NEW, "VOSKEL2.CFG": dangling_link}, ("stopped", NEW_TWICE),
     True),
    ("no voskel.cfg", {"VOSKEL2.CFG": SHORT_OLDER_NEW, "voskel.cf": SAMPLE, "voskel.cfg.bak": SAMPLE},
     ("not found",), False),
]


@harness.needs_root("mounts file systems in a mount namespace of its own (unshare -m, loop devices, FUSE)")
@harness.needs_strace
class LargeDirectories(unittest.TestCase):
    mounts = {}

    @classmethod
    def tearDownClass(cls):
        for mount in cls.mounts.values():
            mount.close()
        cls.mounts = {}

    def mount(self, kind):
        missing = [tool for tool in TOOLS[kind] if shutil.which(tool) is None]
        if missing:
            self.skipTest(f"needs {', '.join(missing)}")
        if kind == "fat" and not os.path.exists("/dev/fuse"):
            self.skipTest("needs /dev/fuse")
        if kind == "ext4 casefold" and not os.path.exists("/sys/fs/ext4/features/casefold"):
            self.skipTest("this kernel's ext4 cannot fold case")
        if kind not in self.mounts:
            self.mounts[kind] = Mounted(kind)
        return self.mounts[kind]

    def traced_run(self, d):
        """Runs the program in `d` under strace; gives the result, how many
        times the directory was listed, and the spellings looked up in it."""
        with tempfile.TemporaryDirectory(prefix="voskel-trace-") as t:
            log = os.path.join(t, "trace")
            result = harness.run(d, wrap=[harness.STRACE, "-f", "-qq", "-o", log, "-e",
                                          "trace=getdents64,newfstatat"], env=harness.TRACED_ENV)
            with open(log) as f:
                trace = f.read()
        listings = len(re.findall(r"\bgetdents64\(", trace))
        # Looked up in the held directory (a descriptor, not AT_FDCWD).
        spellings = set(re.findall(r'\bnewfstatat\(\d+, "([^"]+)"', trace))
        spellings = {s for s in spellings if s.lower() in (harness.OLD, harness.NEW)}
        return result, listings, spellings

    def check_case(self, d, entries, end, way):
        for name, content in entries.items():
            if callable(content):
                content(d, name)
            elif isinstance(content, tuple) and not self.kind_keeps_modes:
                harness.put(d, name, content[0])
            else:
                harness.put_all(d, {name: content})
        # The other files are too many to read for every case; the
        # directory's own time still moves if any name in it came or went.
        before = harness.snapshot(d, leave_out=is_filler)
        result, listings, spellings = self.traced_run(d)
        if way == "look up":
            self.assertEqual(listings, 0, "the directory was listed")
            self.assertEqual(len(spellings), SPELLINGS)
        else:
            self.assertGreater(listings, 0, "the directory was not listed")
            self.assertLess(len(spellings), 10, "spellings were looked up")
        if end[0] == "upgraded":
            self.assertEqual(result.stdout, harness.CLOSING_OUTPUT)
            self.assertEqual(result.status, 0)
            left = {n: harness.read(os.path.join(d, n)) for n in os.listdir(d) if not is_filler(n)}
            self.assertEqual(left, {end[1]: v2_record.SAMPLE_RECORD})
            if self.kind_keeps_modes:
                self.assertEqual(harness.mode_of(d, end[1]), 0o640)
        else:
            expected = harness.stop_line(5, end[1]) if end[0] == "stopped" else harness.NOT_FOUND_OUTPUT
            self.assertEqual(result.stdout, expected)
            self.assertEqual(result.status, 5 if end[0] == "stopped" else 0)
            self.assertEqual(harness.snapshot(d, leave_out=is_filler), before)

    def clear(self, d):
        for name in os.listdir(d):
            if not is_filler(name):
                os.unlink(os.path.join(d, name))

    def run_cases(self, kind, directory, fillers, way, large):
        mount = self.mount(kind)
        d = mount.directory(directory, fillers)
        others = sum(1 for n in os.listdir(d) if is_filler(n))
        self.assertEqual(others, FILLERS if large else fillers)
        # FUSE reports no size of a directory that means anything here.
        if kind != "fat":
            size = os.stat(d).st_size
            if large:
                self.assertGreaterEqual(size, LOOK_UP_FROM, "the directory is not large")
            else:
                self.assertLess(size, LOOK_UP_FROM, "the directory is not small")
        # FAT keeps one spelling of a name, and no modes.
        apart = kind not in ("fat", "ext4 casefold")
        self.kind_keeps_modes = kind != "fat"
        for what, entries, end, needs_apart in CASES:
            if needs_apart and not apart:
                continue
            with self.subTest(f"{kind}: {what}"):
                try:
                    self.check_case(d, entries, end, way)
                finally:
                    self.clear(d)

    def test_large_directories_where_names_compare_byte_for_byte_are_looked_up_spelling_by_spelling(self):
        for kind in ("ext4", "tmpfs", "btrfs"):
            with self.subTest(kind):
                self.run_cases(kind, "large", FILLERS, "look up", large=True)

    def test_small_directories_and_other_file_systems_are_listed(self):
        # (file system, directory, other files, large)
        for kind, directory, fillers, large in [("ext4", "small", 100, False), ("tmpfs", "small", 100, False),
                                                ("xfs", "large", FILLERS, True), ("fat", "large", 0, True)]:
            with self.subTest(kind, directory=directory):
                self.run_cases(kind, directory, fillers, "list", large)

    def test_a_directory_that_folds_case_is_listed(self):
        mount = self.mount("ext4 casefold")
        d = os.path.join(mount.root, "folded")
        os.mkdir(d)
        subprocess.run(["chattr", "+F", d], check=True)
        make_fillers(d)
        self.run_cases("ext4 casefold", "folded", 0, "list", large=True)


if __name__ == "__main__":
    unittest.main()
