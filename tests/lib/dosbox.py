"""DOSBox for the tests: one headless DOSBox with host folders mounted as
drives, started for a list of DOS commands, and its DIR listings read back.
Shared by the DOS-name tests and the open-DOSBox test."""

import contextlib
import os
import re
import shutil
import subprocess
import tempfile

DOSBOX = shutil.which("dosbox")
MISSING = "needs DOSBox (Debian package dosbox)"
# Nothing but the DOS shell and its drives: no sound, no MIDI, no joystick,
# and the CPU as fast as it goes, so that a start takes well under a second.
CONF = """\
[sdl]
output=surface
[cpu]
cycles=max
[mixer]
nosound=true
[speaker]
pcspeaker=false
[sblaster]
sbtype=none
[gus]
gus=false
[midi]
mpu401=none
mididevice=none
[joystick]
joysticktype=none
"""
# A file or directory line of DOSBox's DIR: name, extension, size or <DIR>.
DIR_LINE = re.compile(r"^(\S{1,8}) +(\S{1,3})? +([\d,]+|<DIR>) ")


@contextlib.contextmanager
def started(drives, commands):
    """A DOSBox running DOS `commands` with `drives` (letter to host
    directory) mounted and C: current, then exiting; yields the process."""
    with tempfile.TemporaryDirectory(prefix="voskel-dosbox-") as home:
        conf = os.path.join(home, "dosbox.conf")
        with open(conf, "w") as f:
            f.write(CONF)
        argv = [DOSBOX, "-conf", conf]
        for letter, path in drives.items():
            argv += ["-c", f'mount {letter} "{path}"']
        argv += ["-c", "c:"]
        for command in commands:
            argv += ["-c", command]
        argv += ["-c", "exit"]
        # DOSBox keeps a configuration of its own under HOME.
        env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy", HOME=home)
        proc = subprocess.Popen(argv, cwd=home, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, env=env)
        try:
            yield proc
        finally:
            if proc.poll() is None:
                proc.kill()
            proc.communicate()


def run(drives, commands, timeout=60):
    """Runs DOS `commands` in one DOSBox to its end. One start per step: a
    running DOSBox keeps its own picture of a directory and would miss what
    the host did."""
    with started(drives, commands) as proc:
        output, _ = proc.communicate(timeout=timeout)
        if proc.returncode != 0:
            raise AssertionError(f"DOSBox ended with {proc.returncode}: {output[-2000:]!r}")


def dir_files(listing):
    """The files of a DOSBox DIR listing as "NAME.EXT" -> size, directories left out."""
    files = {}
    for line in listing.decode("ascii", "replace").splitlines():
        m = DIR_LINE.match(line)
        if m and m.group(3) != "<DIR>":
            name = m.group(1) + ("." + m.group(2) if m.group(2) else "")
            files[name] = int(m.group(3).replace(",", ""))
    return files
