"""Runs the DOS program inside Debian's DOSBox, headless, many cases to one start.

A batch is a host directory that DOSBox serves as drive C: the program and
the test tools at its root, one directory per case (C001, C002, ...), and
OUT for what the cases leave: each run's redirected output and its status.
DOSBox's shell reads no status back to us, so after every run RUN.BAT
appends `k` to the run's .RC file for every k that IF ERRORLEVEL k holds;
the last number in the file is the status. (The shell opens a redirection
even when the IF is false, so only appending keeps what was written.)
"""

import os
import pwd
import shutil
import subprocess
import tempfile
import unittest

import dosbox

DOSBOX = dosbox.DOSBOX
PROGRAM = os.environ.get("VOSKEL_DOS_PROGRAM", "")
SCREEN_PROBE = os.environ.get("VOSKEL_DOS_SCREEN_PROBE", "")
BREAK_INJECTOR = os.environ.get("VOSKEL_DOS_BREAK_INJECTOR", "")
CALL_LOG = os.environ.get("VOSKEL_DOS_CALL_LOG", "")
STACK_MARK = os.environ.get("VOSKEL_DOS_STACK_MARK", "")

# The headless configuration that the DOS-name tests start DOSBox with.
CONF = dosbox.CONF


def skip_without_dos_program():
    """For a module's setUpModule: skips it where DOSBox or the DOS build is missing."""
    if not DOSBOX:
        raise unittest.SkipTest("needs dosbox (Debian dosbox)")
    if not (PROGRAM and os.path.exists(PROGRAM)):
        raise unittest.SkipTest("runs against the DOS build (VOSKEL_DOS_PROGRAM: see tests/dos/CMakeLists.txt)")


def dos_text(lines):
    return "".join(line + "\r\n" for line in lines).encode("ascii")


class Batch:
    """Cases prepared on the host, run by one DOSBox start, then read back."""

    def __init__(self, owner=None):
        self.root = tempfile.mkdtemp(prefix="voskel-dosbox-")
        os.chmod(self.root, 0o755)
        self.owner = owner
        self.lines = ["@ECHO OFF"]
        self.cases = 0
        self.runs = 0
        os.mkdir(os.path.join(self.root, "OUT"))
        shutil.copy(PROGRAM, os.path.join(self.root, "VOSKELUP.COM"))
        if SCREEN_PROBE:
            shutil.copy(SCREEN_PROBE, os.path.join(self.root, "SCRPROBE.COM"))
        if BREAK_INJECTOR:
            shutil.copy(BREAK_INJECTOR, os.path.join(self.root, "BRKINJ.COM"))
        if CALL_LOG:
            shutil.copy(CALL_LOG, os.path.join(self.root, "CALLLOG.COM"))
        if STACK_MARK:
            shutil.copy(STACK_MARK, os.path.join(self.root, "STKMARK.COM"))

    def close(self):
        subprocess.run(["chmod", "-R", "u+rwX", self.root], check=False)
        shutil.rmtree(self.root, ignore_errors=True)

    def case(self, files=None):
        """A new case directory with `files` ({name: bytes}); gives (its DOS name, its host path)."""
        self.cases += 1
        name = "C%03d" % self.cases
        path = os.path.join(self.root, name)
        os.mkdir(path)
        for file_name, data in (files or {}).items():
            with open(os.path.join(path, file_name), "wb") as f:
                f.write(data)
        return name, path

    def command(self, line):
        self.lines.append(line)

    def floppy(self, image):
        """Serves the floppy image `image` (a host path) as drive A: until
        eject(). DOSBox 0.74 loses writes to the allocation table of the
        second of two images mounted at once, so there is one at a time."""
        self.command("IMGMOUNT A %s -t floppy" % image)

    def eject(self):
        self.command("C:")
        self.command("IMGMOUNT -u A")

    def run(self, where, arguments="", redirect=True, program="C:\\VOSKELUP.COM", drives=()):
        """Runs the program (or another) in `where` (a DOS path such as
        \\C001 or A:\\); gives the name of the run, for output() and status().
        With `drives` (letters), what the shell has as current afterwards is
        kept for places(): the drive and directory, then each drive's."""
        self.runs += 1
        run = "R%03d" % self.runs
        if where[1:2] == ":":
            self.command(where[:2])
            self.command("CD " + where[2:])
        else:
            self.command("C:")
            self.command("CD " + where)
        line = program + (" " + arguments if arguments else "")
        if redirect:
            line += " > C:\\OUT\\%s.TXT" % run
        self.command(line)
        self.note_status(run)
        if drives:
            # DOSBox's CD prints the current drive's directory only.
            self.command("CD > C:\\OUT\\%s.CD" % run)
            for drive in drives:
                self.command(drive + ":")
                self.command("CD >> C:\\OUT\\%s.CD" % run)
        self.command("C:")
        self.command("CD \\")
        return run

    def note_status(self, run):
        """The lines that keep the status of `run`, which has just ended."""
        for k in range(256):
            self.command("IF ERRORLEVEL %d ECHO %d >> C:\\OUT\\%s.RC" % (k, k, run))

    def probe_screen(self):
        """Has the screen probe write what the screen shows now; gives the name for screen()."""
        self.runs += 1
        run = "S%03d" % self.runs
        self.command("C:\\SCRPROBE.COM C:\\OUT\\%s.SCR" % run)
        return run

    def log_calls(self):
        """Has the call logger log the file calls from here to write_call_log()."""
        self.command("C:\\CALLLOG.COM")

    def write_call_log(self):
        """Writes the call log and takes the logger away; gives the name for call_log()."""
        self.runs += 1
        run = "L%03d" % self.runs
        self.command("C:\\CALLLOG.COM C:\\OUT\\%s.LOG" % run)
        return run

    def call_log(self, run):
        """The logged calls as (function, failed, BX, AX, name)."""
        with open(os.path.join(self.root, "OUT", run + ".LOG"), "rb") as f:
            data = f.read()
        return [(r[0], r[1] != 0, r[2] | r[3] << 8, r[4] | r[5] << 8, r[8:].rstrip(b"\0").decode("ascii", "replace"))
                for r in (data[i:i + 32] for i in range(0, len(data), 32))]

    def marker(self, name):
        """Writes the file OUT\\name when the batch gets here; marked() tells."""
        self.command("ECHO %s> C:\\OUT\\%s.TXT" % (name, name))

    def marked(self, name):
        return os.path.exists(os.path.join(self.root, "OUT", name + ".TXT"))

    def go(self, timeout=300):
        """Runs the whole batch in one DOSBox start."""
        self.finish(self.start(), timeout)

    def start(self):
        """Starts DOSBox on the batch, headless; gives the process for finish()."""
        self.marker("DONE")
        self.command("EXIT")
        with open(os.path.join(self.root, "RUN.BAT"), "wb") as f:
            f.write(dos_text(self.lines))
        home = os.path.join(self.root, "HOME")
        os.mkdir(home)
        conf = os.path.join(home, "dosbox.conf")
        with open(conf, "w") as f:
            f.write(CONF)
        argv = [DOSBOX, "-conf", conf, "-c", "MOUNT C " + self.root]
        argv += ["-c", "C:", "-c", "RUN.BAT"]
        if self.owner is not None:
            entry = pwd.getpwnam(self.owner)
            subprocess.run(["chown", "-R", "%d:%d" % (entry.pw_uid, entry.pw_gid), self.root], check=True)
            argv = ["setpriv", f"--reuid={entry.pw_uid}", f"--regid={entry.pw_gid}", "--clear-groups", "--"] + argv
        env = dict(os.environ, SDL_AUDIODRIVER="dummy", SDL_VIDEODRIVER="dummy", HOME=home)
        return subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                env=env, start_new_session=True)

    def finish(self, proc, timeout=300):
        """Waits for DOSBox to end. The last line of the batch writes DONE, so
        a DOSBox that stopped early is told apart."""
        try:
            output, _ = proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            output, _ = proc.communicate()
        if not self.marked("DONE"):
            raise AssertionError("DOSBox did not finish the batch (status %s): %r"
                                 % (proc.returncode, output[-2000:]))

    def output(self, run):
        with open(os.path.join(self.root, "OUT", run + ".TXT"), "rb") as f:
            return f.read()

    def status(self, run):
        with open(os.path.join(self.root, "OUT", run + ".RC"), "rb") as f:
            numbers = f.read().split()
        return int(numbers[-1]) if numbers else None

    def places(self, run):
        """The current directory after `run`, then each drive's, as the shell's CD shows them."""
        with open(os.path.join(self.root, "OUT", run + ".CD"), "rb") as f:
            return f.read().decode("ascii").split()

    def screen(self, run):
        with open(os.path.join(self.root, "OUT", run + ".SCR"), "rb") as f:
            return Screen(f.read())


class Screen:
    """What the screen probe saw: the video mode, the size, the cursor and the
    80x25 cells of page 0 as (character, attribute)."""

    def __init__(self, data):
        assert len(data) == 6 + 4000, len(data)
        self.mode, self.columns, last_row, self.cursor_row, self.cursor_column, self.page = data[:6]
        self.rows = last_row + 1 if last_row else 25
        cells = data[6:]
        self.cells = [[(cells[2 * (r * 80 + c)], cells[2 * (r * 80 + c) + 1]) for c in range(80)]
                      for r in range(25)]

    def text(self, row):
        return bytes(ch for ch, _ in self.cells[row])

    def attributes(self, row):
        return {attr for _, attr in self.cells[row]}


def files_in(path):
    """The files of a case directory, by upper-case name, with their bytes; directories as None."""
    found = {}
    for name in os.listdir(path):
        full = os.path.join(path, name)
        if os.path.isdir(full):
            found[name.upper()] = None
        else:
            with open(full, "rb") as f:
                found[name.upper()] = f.read()
    return found
