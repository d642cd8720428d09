"""A real terminal for the end-to-end tests: a private tmux server with one
80x25 pane that runs the program, and the screen as tmux then shows it.

The pane's command is this file run as a small wrapper: it writes some earlier
output, runs the program as its child on the pane's terminal, records the exit
status and then keeps the pane open without writing anything, so the screen
and the cursor can be read exactly as the program left them. tmux's own
"remain-on-exit" would not do: it writes a notice on the bottom row, which
scrolls the screen up by one and moves the cursor.

The screen is read with `capture-pane -e`, which gives every cell's text and
colours, and the cursor with `display-message`.
"""

import fcntl
import json
import os
import re
import resource
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
from dataclasses import dataclass, field

import harness

TMUX = shutil.which("tmux")

COLUMNS, ROWS = 80, 25
FIRST_CLOSING = "Thankyou for using VOSKEL UPGRADE V1.00 - V2.00. To run type:"
SECOND_CLOSING = "VOSKEL"
NOT_FOUND = "VOSKEL.CFG FILE NOT FOUND.."
# What the pane shows before the program starts.
EARLIER = ["earlier output, line 1", "earlier output, line 2"]
EARLIER_TEXT = "".join(line + "\n" for line in EARLIER)

# How long the pane waits for tmux, the program or the terminal.
WAIT_SECONDS = 60


# ---------------------------------------------------------------------------
# Screen contents as tmux reports them.

@dataclass(frozen=True)
class Style:
    """A cell's attributes. None is the terminal's own colour; otherwise an SGR
    colour number (97 bright white, 40 black ...) or ("256", n)."""
    fg: object = None
    bg: object = None
    bold: bool = False
    other: frozenset = field(default_factory=frozenset)


DEFAULT_STYLE = Style()
SGR = re.compile(r"\x1b\[([0-9;:]*)m")


def apply_sgr(style, parameters):
    codes = [int(p) if p else 0 for p in parameters.replace(":", ";").split(";")]
    fg, bg, bold, other = style.fg, style.bg, style.bold, set(style.other)
    i = 0
    while i < len(codes):
        c = codes[i]
        if c == 0:
            fg, bg, bold, other = None, None, False, set()
        elif c == 1:
            bold = True
        elif c == 22:
            bold = False
            other.discard(2)
        elif 21 <= c <= 29:
            other.discard(c - 20)
        elif 30 <= c <= 37 or 90 <= c <= 97:
            fg = c
        elif c == 39:
            fg = None
        elif 40 <= c <= 47 or 100 <= c <= 107:
            bg = c
        elif c == 49:
            bg = None
        elif c in (38, 48) and i + 2 < len(codes) and codes[i + 1] == 5:
            colour = ("256", codes[i + 2])
            fg, bg = (colour, bg) if c == 38 else (fg, colour)
            i += 2
        elif c in (38, 48) and i + 4 < len(codes) and codes[i + 1] == 2:
            colour = ("rgb",) + tuple(codes[i + 2:i + 5])
            fg, bg = (colour, bg) if c == 38 else (fg, colour)
            i += 4
        else:
            other.add(c)
        i += 1
    return Style(fg, bg, bold, frozenset(other))


def is_bright_white(style):
    return style.fg in (97, ("256", 15)) or (style.fg == 37 and style.bold)


def is_black_background(style):
    return style.bg in (40, ("256", 0))


def is_bright_white_on_black(style):
    return is_bright_white(style) and is_black_background(style) and not style.other


@dataclass
class Screen:
    cells: list      # one list of (character, Style) for each row
    cursor: tuple    # (x, y), both from 0

    def lines(self):
        return ["".join(ch for ch, _ in row) for row in self.cells]

    def styles(self, row, start=0, end=None):
        return [style for _, style in self.cells[row][start:end]]


def parse_capture(text):
    """Cells of `capture-pane -p -e` output. Attributes carry over from one
    row to the next, as tmux only writes changes."""
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    style = DEFAULT_STYLE
    cells = []
    for line in lines:
        row = []
        pos = 0
        while pos < len(line):
            if line[pos] == "\x1b":
                m = SGR.match(line, pos)
                if m is None:
                    raise AssertionError(f"unexpected escape sequence in capture: {line[pos:pos + 12]!r}")
                style = apply_sgr(style, m.group(1))
                pos = m.end()
            else:
                row.append((line[pos], style))
                pos += 1
        cells.append(row)
    return cells


# ---------------------------------------------------------------------------
# The pane.

def _descendants(pid):
    order = []
    for child in harness.children_of(pid):
        order.extend(_descendants(child))
        order.append(child)
    return order


def signal_pending(pid, signo):
    """True while `signo` waits to be taken by process `pid`."""
    bit = 1 << (signo - 1)
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            name, _, value = line.partition(":")
            if name in ("SigPnd", "ShdPnd") and int(value.strip(), 16) & bit:
                return True
    return False


def wait_until(condition, what):
    """harness.wait_until at the pace of a terminal."""
    return harness.wait_until(condition, what, timeout=WAIT_SECONDS, every=0.02)


class Pane:
    """One tmux server with one pane running the program in `cwd` on its
    terminal, after the pane has shown `before`. With `inject` (a file name in
    `cwd` and the argument of an strace inject= option) the program runs under strace, and that
    fault or delay hits the system calls on that file only. Use as a context
    manager."""

    def __init__(self, cwd, before="", inject=None):
        self.rig = tempfile.mkdtemp(prefix="voskel-tty-")
        self.socket = os.path.join(self.rig, "tmux")
        self.status_path = os.path.join(self.rig, "status")
        self.trace_path = os.path.join(self.rig, "trace")
        argv, env = [harness.PROGRAM], {}
        if inject is not None:
            name, injection = inject
            argv = traced(self.trace_path, os.path.join(os.path.realpath(cwd), name), injection) + argv
            env = harness.TRACED_ENV
        config = os.path.join(self.rig, "pane.json")
        with open(config, "w") as f:
            json.dump({"cwd": cwd, "argv": argv, "before": before, "env": env,
                       "status": self.status_path}, f)
        self._env = {k: v for k, v in os.environ.items() if k not in ("TMUX", "TMUX_PANE")}
        self.pid = None
        try:
            self.tmux("start-server", ";", "set-option", "-g", "status", "off", ";",
                      "new-session", "-d", "-s", "run", "-x", str(COLUMNS), "-y", str(ROWS), "-c", cwd,
                      "--", sys.executable, os.path.abspath(__file__), "--pane", config)
            pid, tty, width, height = self.display("#{pane_pid} #{pane_tty} #{pane_width} #{pane_height}").split()
            self.pid = int(pid)
            self.tty = tty
            if (int(width), int(height)) != (COLUMNS, ROWS):
                raise AssertionError(f"pane is {width}x{height}, not {COLUMNS}x{ROWS}")
        except BaseException:
            self.close()
            raise

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        # A traced program outlives the server's hang-up (strace holds off
        # fatal signals), so whatever the pane started is ended first.
        for pid in _descendants(self.pid) if self.pid else []:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        subprocess.run([TMUX, "-S", self.socket, "kill-server"], stdin=subprocess.DEVNULL,
                       capture_output=True, env=self._env, timeout=30)
        shutil.rmtree(self.rig, ignore_errors=True)

    def tmux(self, *args):
        proc = subprocess.run([TMUX, "-S", self.socket, *args], stdin=subprocess.DEVNULL,
                              capture_output=True, env=self._env, timeout=30)
        if proc.returncode != 0:
            raise AssertionError(f"tmux {' '.join(args)} failed: {proc.stderr.decode(errors='replace')}")
        return proc.stdout.decode()

    def display(self, fmt):
        return self.tmux("display-message", "-p", "-t", "run:", fmt).strip()

    def send_keys(self, *keys, literal=False):
        self.tmux("send-keys", "-t", "run:", *(["-l"] if literal else []), *keys)

    def screen(self):
        """The screen once tmux has taken in all output: the same contents
        and cursor seen several times in a row."""
        last, same = None, 0
        deadline = time.monotonic() + WAIT_SECONDS
        while same < 4:
            now = (self.tmux("capture-pane", "-p", "-e", "-t", "run:"), self.display("#{cursor_x} #{cursor_y}"))
            same = same + 1 if now == last else 0
            last = now
            if time.monotonic() > deadline:
                raise AssertionError("the screen did not settle")
            time.sleep(0.03)
        x, y = last[1].split()
        cells = parse_capture(last[0])
        if len(cells) != ROWS:
            raise AssertionError(f"capture has {len(cells)} rows")
        return Screen(cells, (int(x), int(y)))

    def wait_status(self):
        """The program's exit status, or minus the signal that ended it."""
        wait_until(lambda: os.path.exists(self.status_path), "the program to end")
        with open(self.status_path) as f:
            result = json.load(f)
        self.modes_before = result["modes"]
        return result["status"]

    def modes(self):
        """The terminal's input, output, control and local modes now."""
        fd = os.open(self.tty, os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
        try:
            return termios.tcgetattr(fd)[:4]
        finally:
            os.close(fd)

    def write_tty(self, text):
        """Writes to the pane's terminal as any later program would."""
        fd = os.open(self.tty, os.O_WRONLY | os.O_NOCTTY)
        try:
            os.write(fd, text.encode())
        finally:
            os.close(fd)

    def input_pending(self):
        """Bytes typed on the pane's terminal that nobody has read yet."""
        fd = os.open(self.tty, os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
        try:
            return struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0\0\0\0"))[0]
        finally:
            os.close(fd)

    def trace(self):
        try:
            with open(self.trace_path) as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def traced_program(self):
        """The program's pid when the pane runs it under strace."""
        tracers = harness.children_of(self.pid)
        if len(tracers) != 1:
            return None
        return harness.traced_program(tracers[0])


def traced(trace_path, path, inject):
    """strace before the program: `inject` applies to system calls on `path`
    only. strace must not die of the terminal's interrupt itself, so fatal
    signals stay blocked in it (-I never); the program gets them as usual.
    The path is absolute, or strace tells the terminal what it resolved."""
    return [harness.STRACE, "-o", trace_path, "-I", "never", "-P", path, "-e", f"inject={inject}"]


def held_after(trace, pid, name):
    """True while process `pid` is held stopped right after its system call
    `name`, the last that strace shows, and nothing has let it go on."""
    calls = [line for line in trace.splitlines() if not line.startswith(("---", "+++"))]
    if not calls or not calls[-1].startswith(name + "(") or "--- stopped by SIGSTOP ---" not in trace:
        return False
    try:
        with open(f"/proc/{pid}/status") as f:
            state = next(line for line in f if line.startswith("State:"))
    except (OSError, StopIteration):
        return False
    return state.split()[1] in ("t", "T")


def pane_main(config_path):
    """The pane's command: earlier output, then the program as a child, then
    its status in a file, and nothing more on the terminal."""
    with open(config_path) as f:
        config = json.load(f)
    # The keyboard's interrupt reaches the whole foreground group, this
    # wrapper too; it must stay to report the status. A handler rather than
    # SIG_IGN, because an ignored interrupt would stay ignored in the program.
    signal.signal(signal.SIGINT, lambda *_: None)
    if config["before"]:
        os.write(1, config["before"].encode())
    modes = termios.tcgetattr(0)[:4]
    pid = os.fork()
    if pid == 0:
        try:
            os.chdir(config["cwd"])
            signal.signal(signal.SIGPIPE, signal.SIG_DFL)
            signal.signal(signal.SIGXFSZ, signal.SIG_DFL)
            # A program ended by SIGQUIT leaves no core file among the files looked at.
            resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
            env = dict(os.environ)
            env.update(config["env"])
            os.execvpe(config["argv"][0], config["argv"], env)
        finally:
            os._exit(127)
    _, wait_status = os.waitpid(pid, 0)
    partial = config["status"] + ".part"
    with open(partial, "w") as f:
        json.dump({"status": os.waitstatus_to_exitcode(wait_status), "modes": modes}, f)
    os.rename(partial, config["status"])
    while True:
        signal.pause()


def blank_rows(count):
    return [""] * count


def shown_stop_line(code, location):
    """The stop line as the screen shows it, without its line end."""
    return harness.stop_line(code, location).decode("ascii").rstrip("\r\n")


if __name__ == "__main__":
    if sys.argv[1:2] != ["--pane"]:
        sys.exit("this is the pane's command: terminal.py --pane CONFIG; the tests are in test_terminal.py")
    pane_main(sys.argv[2])
