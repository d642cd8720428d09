"""FAT disk images for the tests, made and read with mtools and dosfstools as
a DOS machine would leave them, without mounting anything."""

import os
import subprocess

# mtools checks that an image's geometry is one a PC floppy could have; the
# images here are disks of any size.
MTOOLS_ENV = {"MTOOLS_SKIP_CHECK": "1"}


def tool(argv, check=True):
    return subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          env=dict(os.environ, **MTOOLS_ENV), check=check)


def make(path, mkfs, files, folders=(), read_only=()):
    """Formats the image at `path` with the command `mkfs`, where "{}" stands
    for the image, makes `folders` and puts `files` ({"DIR/NAME": bytes}) on
    it, with the R attribute on the names in `read_only`."""
    tool([path if arg == "{}" else arg for arg in mkfs])
    for folder in folders:
        tool(["mmd", "-i", path, "::/" + folder])
    for name, data in files.items():
        source = path + ".put"
        with open(source, "wb") as f:
            f.write(data)
        tool(["mcopy", "-i", path, source, "::/" + name])
        os.unlink(source)
    for name in read_only:
        tool(["mattrib", "-i", path, "+r", "::/" + name])


def files_in(image, folder=""):
    """The files of `folder` on the image: long name -> bytes."""
    listing = tool(["mdir", "-b", "-i", image, "::/" + folder]).stdout.decode()
    files = {}
    for line in listing.splitlines():
        path = line.strip()
        name = path.rstrip("/").rsplit("/", 1)[-1]
        if name in (".", "..") or not name:
            continue
        files[name] = tool(["mcopy", "-n", "-i", image, path, "-"]).stdout
    return files


def free_bytes(image):
    listing = tool(["mdir", "-i", image, "::/"]).stdout.decode()
    line = [x for x in listing.splitlines() if "bytes free" in x][0]
    return int("".join(ch for ch in line if ch.isdigit()))
