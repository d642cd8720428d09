"""Runs the DOS program on a real DOS kernel: FreeDOS, booted from its floppy
in QEMU, headless, many cases to one boot.

A batch is made as for DOSBox (dosbox_batch.Batch: a host directory with the
program, the tools and one directory per case), then copied with mtools onto
a FAT16 hard disk image, which FreeDOS sees as drive C:. A copy of the boot
floppy gets a CONFIG.SYS and an AUTOEXEC.BAT that run C:\\RUN.BAT at boot.
Each run's status, and the end of the batch, are written to the serial port
(COM1, a file on the host); the runs' redirected output and the screen
probe's files stay on the disk. When the end is in the serial log, QEMU is
quit through its monitor, and only then are the disks read, by mtools, and
judged by fsck.fat -n: nothing is read while DOS may still hold a change.
"""

import os
import shutil
import struct
import subprocess
import tempfile
import time
import unittest

import dosbox_batch
import fat_image

QEMU = shutil.which("qemu-system-i386")
SOURCE = os.environ.get("VOSKEL_SOURCE_DIR", "")
# Beside the clone, as CI and the developers' machines have it.
FLOPPY = os.environ.get("VOSKEL_FREEDOS_FLOPPY") or os.path.join(
    SOURCE, "..", "shared", "dos", "freedos.boot.disk.1.4MB.img")
MEM_LEFT = os.environ.get("VOSKEL_DOS_MEM_LEFT", "")

END = "VOSKEL-BATCH-END"
# The work disk: 32 MiB, one FAT16 partition from sector 63, as a PC's
# fdisk leaves it (16 heads, 63 sectors a track).
DISK_BYTES = 32 * 1024 * 1024
HEADS = 16
SECTORS = 63
PARTITION_START = 63
PARTITION = "@@%d" % (PARTITION_START * 512)


def require_real_dos():
    """For a module's setUpModule. In CI a missing piece fails the stage: the
    FreeDOS tests are the DOS platform's tests of what DOSBox cannot show,
    and a skip there would pass it without them."""
    missing = []
    if not QEMU:
        missing.append("qemu-system-i386 (Debian qemu-system-x86)")
    if not os.path.exists(FLOPPY):
        missing.append("the FreeDOS boot floppy at %s" % FLOPPY)
    if not (dosbox_batch.PROGRAM and os.path.exists(dosbox_batch.PROGRAM)):
        missing.append("the DOS build (VOSKEL_DOS_PROGRAM)")
    for tool in (dosbox_batch.SCREEN_PROBE, dosbox_batch.CALL_LOG, MEM_LEFT):
        if not (tool and os.path.exists(tool)):
            missing.append("the DOS tests' tools (see tests/dos/CMakeLists.txt)")
            break
    if not missing:
        return
    if os.environ.get("CI"):
        raise AssertionError("the FreeDOS stage needs " + ", ".join(missing))
    raise unittest.SkipTest("needs " + ", ".join(missing))


def partition_table():
    total = DISK_BYTES // 512

    def chs(lba):
        cylinder = min(lba // (HEADS * SECTORS), 1023)
        head = lba // SECTORS % HEADS
        sector = lba % SECTORS + 1
        return bytes([head, sector | (cylinder >> 2 & 0xC0), cylinder & 0xFF])

    entry = (b"\x80" + chs(PARTITION_START) + b"\x06" + chs(total - 1)
             + struct.pack("<II", PARTITION_START, total - PARTITION_START))
    mbr = bytearray(512)
    mbr[446:462] = entry
    mbr[510:512] = b"\x55\xaa"
    return bytes(mbr)


def make_disk(path, root):
    """The work disk, holding what `root` holds."""
    with open(path, "wb") as f:
        f.write(partition_table())
        f.truncate(DISK_BYTES)
    fat_image.tool(["mformat", "-i", path + PARTITION, "-T", str(DISK_BYTES // 512 - PARTITION_START),
                    "-h", str(HEADS), "-s", str(SECTORS), "-H", str(PARTITION_START), "-v", "WORK", "::"])
    names = sorted(os.listdir(root))
    fat_image.tool(["mcopy", "-s", "-i", path + PARTITION] + [os.path.join(root, n) for n in names] + ["::/"])


def partition_copy(disk, out):
    """The partition alone, as fsck.fat reads a file system."""
    with open(disk, "rb") as f:
        f.seek(PARTITION_START * 512)
        data = f.read()
    with open(out, "wb") as f:
        f.write(data)


def dos_lines(lines):
    return "".join(line + "\r\n" for line in lines).encode("ascii")


class Batch(dosbox_batch.Batch):
    """Cases as for DOSBox, run by one boot of FreeDOS. A floppy image given
    to floppy() is drive B: for the whole boot (the boot floppy is A:)."""

    def __init__(self):
        super().__init__()
        self.work = tempfile.mkdtemp(prefix="voskel-freedos-")
        self.disk = os.path.join(self.work, "work.img")
        self.floppy_image = None
        self.second = None
        self.attributes = []
        self.serial = ""
        self.seconds = None
        if MEM_LEFT:
            shutil.copy(MEM_LEFT, os.path.join(self.root, "MEMLEFT.COM"))

    def close(self):
        super().close()
        shutil.rmtree(self.work, ignore_errors=True)

    def floppy(self, image):
        self.floppy_image = image

    def eject(self):
        pass

    def second_disk(self, files):
        """A second hard disk, drive D: for the whole boot, holding `files`
        ({"DIR/NAME": bytes}); gives its host path, to judge after the boot."""
        tree = os.path.join(self.work, "second")
        for name, data in files.items():
            full = os.path.join(tree, *name.split("/"))
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "wb") as f:
                f.write(data)
        self.second = os.path.join(self.work, "second.img")
        make_disk(self.second, tree)
        return self.second

    def attrib(self, path, flags):
        """Sets DOS attributes ("+r", "+h", "+s") on `path` (C001/NAME) once
        the batch is on the disk, as ATTRIB would (the floppy has none)."""
        self.attributes.append((path, flags))

    def note_status(self, run):
        """The status goes to the serial port, a line "Rnnn k" for every k
        that IF ERRORLEVEL k holds."""
        for k in range(256):
            self.command("IF ERRORLEVEL %d ECHO %s %d>COM1" % (k, run, k))

    def status(self, run):
        numbers = [line.split()[1] for line in self.serial.splitlines() if line.startswith(run + " ")]
        return int(numbers[-1]) if numbers else None

    def start(self):
        self.command("ECHO %s>COM1" % END)
        with open(os.path.join(self.root, "RUN.BAT"), "wb") as f:
            f.write(dos_lines(self.lines))
        make_disk(self.disk, self.root)
        for path, flags in self.attributes:
            fat_image.tool(["mattrib", "-i", self.disk + PARTITION] + flags.split() + ["::/" + path])
        boot = os.path.join(self.work, "boot.img")
        shutil.copy(FLOPPY, boot)
        os.chmod(boot, 0o644)
        # No prompt for the date, no F5/F8 wait; an environment of 4 KB, so
        # that a test may make it large.
        config = os.path.join(self.work, "CONFIG.SYS")
        with open(config, "wb") as f:
            f.write(dos_lines(["SWITCHES=/N", "FILES=20", "BUFFERS=20", "SHELL=A:\\COMMAND.COM A:\\ /E:4096 /P"]))
        autoexec = os.path.join(self.work, "AUTOEXEC.BAT")
        with open(autoexec, "wb") as f:
            f.write(dos_lines(["@ECHO OFF", "C:", "CD \\", "CALL C:\\RUN.BAT"]))
        fat_image.tool(["mcopy", "-o", "-i", boot, config, autoexec, "::/"])
        self.serial_log = os.path.join(self.work, "serial.log")
        # QEMU's own bound, should this process be killed before it quits it.
        argv = ["timeout", "900", QEMU, "-display", "none", "-accel", "tcg", "-m", "16", "-no-reboot",
                "-vga", "std", "-boot", "a",
                "-drive", "file=%s,format=raw,if=floppy,index=0" % boot,
                "-drive", "file=%s,format=raw,if=ide,index=0" % self.disk,
                "-serial", "file:" + self.serial_log, "-monitor", "stdio"]
        if self.floppy_image:
            argv += ["-drive", "file=%s,format=raw,if=floppy,index=1" % self.floppy_image]
        if self.second:
            argv += ["-drive", "file=%s,format=raw,if=ide,index=1" % self.second]
        self.started_at = time.monotonic()
        return subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                start_new_session=True)

    def finish(self, proc, timeout=300):
        """Waits for the end line in the serial log, then quits QEMU through
        its monitor; a boot that never gets there is killed and fails."""
        deadline = time.monotonic() + timeout
        ended = False
        while time.monotonic() < deadline and proc.poll() is None:
            if os.path.exists(self.serial_log):
                with open(self.serial_log, "rb") as f:
                    self.serial = f.read().decode("ascii", "replace").replace("\r", "")
                if END in self.serial:
                    ended = True
                    break
            time.sleep(0.2)
        self.seconds = time.monotonic() - self.started_at
        if proc.poll() is None:
            try:
                proc.communicate(b"quit\n", timeout=30)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.communicate()
        if not ended:
            raise AssertionError("FreeDOS did not finish the batch in %d s; the serial port had: %r"
                                 % (timeout, self.serial[-2000:]))
        # What the disk holds now replaces what was prepared on the host.
        for name in os.listdir(self.root):
            if name != "HOME":
                full = os.path.join(self.root, name)
                shutil.rmtree(full) if os.path.isdir(full) else os.unlink(full)
        fat_image.tool(["mcopy", "-s", "-n", "-i", self.disk + PARTITION, "::/*", self.root + "/"])

    def check_disk(self, disk=None):
        """fsck.fat -n on the work disk (or another of the hard disks): (status, its report)."""
        part = os.path.join(self.work, "part.img")
        partition_copy(disk or self.disk, part)
        check = fat_image.tool(["fsck.fat", "-n", part], check=False)
        return check.returncode, check.stdout.decode() + check.stderr.decode()

    def listing(self, folder, disk=None):
        """Every file of `folder` on the work disk (or another of the hard
        disks) with its attributes, hidden and system ones too: {NAME: "RHS"},
        without the archive attribute, which DOS sets on what it writes."""
        out = fat_image.tool(["mattrib", "-i", (disk or self.disk) + PARTITION, "::/%s/*" % folder],
                             check=False).stdout
        entries = {}
        for line in out.decode().splitlines():
            if ":" not in line:
                continue
            flags, path = line.split("::/", 1)
            name = path.rsplit("/", 1)[-1].upper()
            if name not in (".", ".."):
                entries[name] = flags.replace(" ", "").replace("A", "")
        return entries
