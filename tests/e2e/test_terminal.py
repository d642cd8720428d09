"""The program on a real terminal: what a terminal emulator shows after a run.

Each test starts a private tmux server with one 80x25 pane and runs the
program in it. The pane's command is this file run as a small wrapper: it
writes some earlier output, runs the program as its child on the pane's
terminal, records the exit status and then keeps the pane open without writing
anything, so the screen and the cursor can be read exactly as the program left
them. tmux's own "remain-on-exit" would not do: it writes a notice on the
bottom row, which scrolls the screen up by one and moves the cursor.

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
import unittest
from dataclasses import dataclass, field

import harness

TMUX = shutil.which("tmux")
STRACE = shutil.which("strace")

COLUMNS, ROWS = 80, 25
FIRST_CLOSING = "Thankyou for using VOSKEL UPGRADE V1.00 - V2.00. To run type:"
SECOND_CLOSING = "VOSKEL"
NOT_FOUND = "VOSKEL.CFG FILE NOT FOUND.."
WAITING = "Waiting for another run of the upgrade in this directory.."
EARLIER = ["earlier output, line 1", "earlier output, line 2"]
EARLIER_TEXT = "".join(line + "\n" for line in EARLIER)
AFTER = "shell prompt after the run"
TYPED_AHEAD = "typed ahead"

# How long a slowed system call is held. The test sends its keys within this
# time and checks afterwards that the call was still being held.
SLOW_MICROSECONDS = 3_000_000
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

def _children(pid):
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        # The command name is in parentheses and may itself hold any byte.
        fields = stat.rsplit(")", 1)[1].split()
        if int(fields[1]) == pid:
            found.append(int(entry))
    return found


def _descendants(pid):
    order = []
    for child in _children(pid):
        order.extend(_descendants(child))
        order.append(child)
    return order


def _signal_pending(pid, signo):
    bit = 1 << (signo - 1)
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            name, _, value = line.partition(":")
            if name in ("SigPnd", "ShdPnd") and int(value.strip(), 16) & bit:
                return True
    return False


def _wait_until(condition, what, timeout=WAIT_SECONDS):
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.02)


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
        _wait_until(lambda: os.path.exists(self.status_path), "the program to end")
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
        tracers = _children(self.pid)
        if len(tracers) != 1:
            return None
        tracees = _children(tracers[0])
        return tracees[0] if len(tracees) == 1 else None


def traced(trace_path, path, inject):
    """strace before the program: `inject` applies to system calls on `path`
    only. strace must not die of the terminal's interrupt itself, so fatal
    signals stay blocked in it (-I never); the program gets them as usual.
    The path is absolute, or strace tells the terminal what it resolved."""
    return [STRACE, "-o", trace_path, "-I", "never", "-P", path, "-e", f"inject={inject}"]


def in_unfinished_call(trace, name):
    """True while the last system call strace shows is `name` and has not returned."""
    lines = trace.splitlines()
    return bool(lines) and lines[-1].startswith(name + "(") and " = " not in lines[-1]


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


# ---------------------------------------------------------------------------

def setUpModule():
    if not harness.PROGRAM:
        raise RuntimeError("VOSKEL_UPGRADE names no program")
    if TMUX is None or STRACE is None:
        raise RuntimeError("these tests need tmux and strace (scripts/deps.sh installs them)")


def blank_rows(count):
    return [""] * count


def shown_stop_line(code, location):
    """The stop line as the screen shows it, without its line end."""
    return harness.stop_line(code, location).decode("ascii").rstrip("\r\n")


def with_sample(d):
    harness.put(d, harness.OLD, harness.sample_bytes())


def with_read_only_new(d):
    with_sample(d)
    harness.put(d, harness.NEW, b"an older voskel2.cfg", mode=0o444)


BRIGHT = "bright white on black"
TERMINAL = "the terminal's own colours"

READ_ONLY_STOP = shown_stop_line(5, "0002:0012")
FLUSH_STOP = shown_stop_line(harness.EIO_CODE, "0002:0031")


@dataclass
class ScreenCase:
    """One way a run ends, started below EARLIER, and what the screen shows then."""
    name: str
    prepare: object          # puts the files in the scratch directory
    status: int
    lines: list              # the rows with text, from the top
    colours: list            # (row, BRIGHT or TERMINAL) for the text of that row
    upgraded: bool           # only voskel2.cfg left, or every file as it was
    inject: tuple = None     # a fault for Pane's `inject`


SCREEN_CASES = [
    ScreenCase("finished upgrade", with_sample, 0, [FIRST_CLOSING, SECOND_CLOSING],
               [(0, BRIGHT), (1, BRIGHT)], upgraded=True),
    # Not found: an empty line and the message below the earlier output.
    ScreenCase("no voskel.cfg", lambda d: None, 0, EARLIER + ["", NOT_FOUND],
               [(0, TERMINAL), (3, BRIGHT)], upgraded=False),
    ScreenCase("a directory called voskel.cfg", lambda d: os.mkdir(os.path.join(d, harness.OLD)), 0,
               EARLIER + ["", NOT_FOUND], [(0, TERMINAL), (3, BRIGHT)], upgraded=False),
    # Refused before the screen is cleared: the stop line below the earlier output.
    ScreenCase("read-only voskel2.cfg", with_read_only_new, 5, EARLIER + [READ_ONLY_STOP],
               [(len(EARLIER), TERMINAL)], upgraded=False),
    # Failing after the clearing: the stop line at the top of the cleared screen.
    ScreenCase("flushing the new file fails", with_sample, harness.EIO_CODE, [FLUSH_STOP],
               [(0, TERMINAL)], upgraded=False, inject=(harness.TEMP, "fsync:error=EIO")),
]


class ScreenAfterRun(unittest.TestCase):
    def assert_colours(self, screen, row, length, colours):
        styles = screen.styles(row, 0, length)
        self.assertEqual(len(styles), length)
        if colours == BRIGHT:
            self.assertTrue(all(is_bright_white_on_black(s) for s in styles),
                            f"row {row + 1} is not bright white on black: {set(styles)}")
        else:
            self.assertEqual(set(styles), {DEFAULT_STYLE}, f"row {row + 1} is not in the terminal's own colours")

    def test_screen_colours_cursor_and_terminal_modes_after_each_ending(self):
        for case in SCREEN_CASES:
            with self.subTest(case.name), harness.scratch() as d:
                case.prepare(d)
                before = harness.tree(d)
                with Pane(d, before=EARLIER_TEXT, inject=case.inject) as pane:
                    self.assertEqual(pane.wait_status(), case.status)
                    screen = pane.screen()
                    self.assertEqual(screen.lines(), case.lines + blank_rows(ROWS - len(case.lines)))
                    for row, colours in case.colours:
                        self.assert_colours(screen, row, len(case.lines[row]), colours)
                    # The cursor at the start of the row after the last line.
                    self.assertEqual(screen.cursor, (0, len(case.lines)))
                    self.assertEqual(pane.modes(), pane.modes_before)

                    # What the next program writes is in the terminal's own colours.
                    pane.write_tty(AFTER + "\n")
                    after = pane.screen()
                    self.assertEqual(after.lines()[len(case.lines)], AFTER)
                    self.assert_colours(after, len(case.lines), len(AFTER), TERMINAL)
                if case.upgraded:
                    self.assertEqual(sorted(harness.tree(d)), [harness.NEW])
                else:
                    self.assertEqual(harness.tree(d), before)

    def test_finished_upgrade_clears_every_cell_to_black(self):
        with harness.scratch() as d:
            with_sample(d)
            with Pane(d, before=EARLIER_TEXT) as pane:
                self.assertEqual(pane.wait_status(), 0)
                pane.screen()
                # tmux reports no attributes for blank cells at the end of a
                # row; a mark in the last column of every row makes it report
                # all of them, and so shows what the clearing left in each cell.
                pane.write_tty("\x1b[0m" + "".join(f"\x1b[{r};{COLUMNS}H|" for r in range(1, ROWS + 1)))
                marked = pane.screen()
                for row in range(ROWS):
                    styles = marked.styles(row, 0, COLUMNS - 1)
                    self.assertEqual(len(styles), COLUMNS - 1)
                    self.assertTrue(all(is_black_background(s) for s in styles),
                                    f"row {row + 1} was not cleared to black: {set(styles)}")


class CtrlC(unittest.TestCase):
    """A real Ctrl-C through the terminal's line discipline, pressed while the
    program is held inside one system call of its read step or write step,
    and the same run without it; either way a line is typed ahead."""

    # Each step is slowed at a call it makes on its own file: reading
    # "voskel.cfg" (before the screen is cleared), and flushing the new file
    # (after it is cleared).
    STEPS = [("read step", (harness.OLD, f"read:delay_enter={SLOW_MICROSECONDS}"), "read"),
             ("write step", (harness.TEMP, f"fsync:delay_enter={SLOW_MICROSECONDS}"), "fsync")]

    # (step, Ctrl-C pressed, status, the rows shown, whether the program wrote
    # them in its colours, bytes still unread on the terminal, upgraded).
    # Before the screen is cleared nothing has changed, and Ctrl-C ends the
    # run there and then, quietly, below the earlier output. After it, the
    # interrupt is acted on once the upgrade is done, shows "^C" in place of
    # the second closing line and throws away the line typed after it.
    # Without it, the typed line stays for the next program.
    CASES = [("read step", True, 255, EARLIER, False, 0, False),
             ("write step", True, 255, [FIRST_CLOSING, "^C"], True, 0, True),
             ("read step", False, 0, [FIRST_CLOSING, SECOND_CLOSING], True, len(TYPED_AHEAD) + 1, True),
             ("write step", False, 0, [FIRST_CLOSING, SECOND_CLOSING], True, len(TYPED_AHEAD) + 1, True)]

    def run_held(self, d, inject, call, interrupt):
        """Starts the program in a pane, and while it is held in `call`:
        Ctrl-C if `interrupt`, then a line typed ahead. Returns the pane, its
        program's status and the screen."""
        pane = Pane(d, before=EARLIER_TEXT, inject=inject)
        try:
            _wait_until(lambda: in_unfinished_call(pane.trace(), call), f"the program to be held in {call}")
            program = pane.traced_program()
            self.assertIsNotNone(program)
            if interrupt:
                pane.send_keys("C-c")
                # The program itself, not only strace, has the interrupt
                # from the terminal waiting for it.
                _wait_until(lambda: _signal_pending(program, signal.SIGINT), "the program to get SIGINT")
            pane.send_keys(TYPED_AHEAD, literal=True)
            pane.send_keys("Enter")
            typed = len(TYPED_AHEAD) + 1
            _wait_until(lambda: pane.input_pending() >= typed, "the typed line to reach the terminal")
            self.assertTrue(in_unfinished_call(pane.trace(), call),
                            f"{call} returned before the keys were in; SLOW_MICROSECONDS is too short here")
            status = pane.wait_status()
            return pane, status, pane.screen()
        except BaseException:
            pane.close()
            raise

    def test_keys_pressed_while_held_in_the_read_or_write_step(self):
        steps = {step: (inject, call) for step, inject, call in self.STEPS}
        for step, interrupt, expected_status, shown, written, unread, upgraded in self.CASES:
            inject, call = steps[step]
            with self.subTest(step=step, ctrl_c=interrupt), harness.scratch() as d:
                with_sample(d)
                before = harness.tree(d)
                pane, status, screen = self.run_held(d, inject, call, interrupt)
                with pane:
                    self.assertEqual(status, expected_status)
                    # Neither the terminal's echo of the keys nor the line
                    # typed ahead is on the screen.
                    self.assertEqual(screen.lines(), shown + blank_rows(ROWS - len(shown)))
                    for row, text in enumerate(shown):
                        styles = screen.styles(row, 0, len(text))
                        if written:
                            self.assertTrue(all(is_bright_white_on_black(s) for s in styles),
                                            f"row {row + 1}: {set(styles)}")
                        else:
                            self.assertEqual(set(styles), {DEFAULT_STYLE}, f"row {row + 1}")
                    self.assertEqual(screen.cursor, (0, len(shown)))
                    self.assertEqual(pane.input_pending(), unread)
                    self.assertEqual(pane.modes(), pane.modes_before)
                    trace = pane.trace()
                    self.assertEqual("--- SIGINT {si_signo=SIGINT, si_code=SI_KERNEL} ---" in trace, interrupt)
                    self.assertTrue(trace.rstrip().endswith(f"+++ exited with {expected_status} +++"),
                                    trace[-300:])

                    pane.write_tty(AFTER + "\n")
                    after = pane.screen()
                    self.assertEqual(after.lines()[len(shown)], AFTER)
                    self.assertEqual(set(after.styles(len(shown), 0, len(AFTER))), {DEFAULT_STYLE})
                files = harness.tree(d)
                if upgraded:
                    self.assertEqual(sorted(files), [harness.NEW])
                    self.assertEqual(len(files[harness.NEW]), harness.RECORD_SIZE)
                else:
                    self.assertEqual(files, before)


class WaitingForAnotherRun(unittest.TestCase):
    """On a terminal a run that finds the directory held says why it waits;
    without one it says nothing (test_bounds sees only the stop line)."""

    def test_the_wait_is_shown_on_the_terminal(self):
        with harness.scratch() as d:
            held = os.open(d, os.O_RDONLY | os.O_DIRECTORY)
            try:
                fcntl.flock(held, fcntl.LOCK_EX)
                with Pane(d, before=EARLIER_TEXT) as pane:
                    _wait_until(lambda: WAITING in pane.screen().lines(), "the run to say that it waits")
                    self.assertFalse(os.path.exists(pane.status_path), "the run did not wait")
                    fcntl.flock(held, fcntl.LOCK_UN)
                    self.assertEqual(pane.wait_status(), 0)
                    shown = EARLIER + [WAITING, "", NOT_FOUND]
                    screen = pane.screen()
                    self.assertEqual(screen.lines(), shown + blank_rows(ROWS - len(shown)))
                    self.assertTrue(all(is_bright_white_on_black(s) for s in screen.styles(2, 0, len(WAITING))))
            finally:
                os.close(held)


if __name__ == "__main__":
    if sys.argv[1:2] == ["--pane"]:
        pane_main(sys.argv[2])
    else:
        unittest.main()
