"""The program on a real terminal: what a terminal emulator shows after a run.

Each test runs the program in a pane of a private tmux server (terminal.Pane)
and reads the screen, the cursor and the terminal's modes as the program left
them: after each way a run ends, and after a real Ctrl-C, or none, pressed
while the program is held in its read step or its write step.
"""

import os
import signal
import unittest
from dataclasses import dataclass

import harness
import run_lock
import stop_sites
import terminal
from terminal import (COLUMNS, DEFAULT_STYLE, EARLIER, EARLIER_TEXT, FIRST_CLOSING, NOT_FOUND, ROWS, SECOND_CLOSING,
                      Pane, blank_rows, held_after, is_black_background, is_bright_white_on_black,
                      shown_stop_line, signal_pending, wait_until)

AFTER = "shell prompt after the run"
WAITING = "Waiting for another run of the upgrade in this directory.."
TYPED_AHEAD = "typed ahead"

def setUpModule():
    if not harness.PROGRAM:
        raise RuntimeError("VOSKEL_UPGRADE names no program")
    if terminal.TMUX is None or harness.STRACE is None:
        raise RuntimeError("these tests need tmux and strace (scripts/deps.sh installs them)")


def with_read_only_new(d):
    harness.with_sample(d)
    harness.put(d, harness.NEW, b"an older voskel2.cfg", mode=0o444)


BRIGHT = "bright white on black"
TERMINAL = "the terminal's own colours"

READ_ONLY_STOP = shown_stop_line(5, stop_sites.kNewConfigReadOnly)
FLUSH_STOP = shown_stop_line(harness.EIO_CODE, stop_sites.kTempFlush)


def rows_of(text):
    """`text` as the screen shows it, wrapped at the right edge."""
    return [text[i:i + COLUMNS] for i in range(0, len(text), COLUMNS)]


# The line in words that follows each stop line, on standard error, which is
# the terminal too.
READ_ONLY_WORDS = rows_of("voskel-upgrade: voskel2.cfg is read-only; make it writable (chmod u+w voskel2.cfg), "
                          "then run again")
FLUSH_WORDS = rows_of("voskel-upgrade: voskel2.cfg.tmp could not be flushed to the disk: the disk reported an "
                      "error; check the disk, or copy the directory to a sound one, then run again")


def not_found_rows(d):
    return rows_of(harness.not_found_words(d).decode().rstrip("\n"))


@dataclass
class ScreenCase:
    """One way a run ends, started below EARLIER, and what the screen shows then."""
    name: str
    prepare: object          # puts the files in the scratch directory
    status: int
    lines: object            # the rows with text, from the top (or made from the directory)
    colours: list            # (row, BRIGHT or TERMINAL) for the text of that row
    upgraded: bool           # only voskel2.cfg left, or every file as it was
    inject: tuple = None     # a fault for Pane's `inject`


SCREEN_CASES = [
    ScreenCase("finished upgrade", harness.with_sample, 0, [FIRST_CLOSING, SECOND_CLOSING],
               [(0, BRIGHT), (1, BRIGHT)], upgraded=True),
    # Not found: an empty line and the message below the earlier output.
    # Not found: an empty line and the message below the earlier output,
    # then the words on standard error.
    ScreenCase("no voskel.cfg", lambda d: None, 0, lambda d: EARLIER + ["", NOT_FOUND] + not_found_rows(d),
               [(0, TERMINAL), (3, BRIGHT), (4, TERMINAL)], upgraded=False),
    ScreenCase("a directory called voskel.cfg", lambda d: os.mkdir(os.path.join(d, harness.OLD)), 0,
               lambda d: EARLIER + ["", NOT_FOUND] + not_found_rows(d), [(0, TERMINAL), (3, BRIGHT), (4, TERMINAL)],
               upgraded=False),
    # Refused before the screen is cleared: the stop line below the earlier output.
    ScreenCase("read-only voskel2.cfg", with_read_only_new, 5, EARLIER + [READ_ONLY_STOP] + READ_ONLY_WORDS,
               [(len(EARLIER), TERMINAL), (len(EARLIER) + 1, TERMINAL)], upgraded=False),
    # Failing after the clearing: the stop line at the top of the cleared screen.
    ScreenCase("flushing the new file fails", harness.with_sample, harness.EIO_CODE, [FLUSH_STOP] + FLUSH_WORDS,
               [(0, TERMINAL), (1, TERMINAL)], upgraded=False, inject=(harness.TEMP, "fsync:error=EIO")),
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
                lines = case.lines(d) if callable(case.lines) else case.lines
                with Pane(d, before=EARLIER_TEXT, inject=case.inject) as pane:
                    self.assertEqual(pane.wait_status(), case.status)
                    screen = pane.screen()
                    self.assertEqual(screen.lines(), lines + blank_rows(ROWS - len(lines)))
                    for row, colours in case.colours:
                        self.assert_colours(screen, row, len(lines[row]), colours)
                    # The cursor at the start of the row after the last line.
                    self.assertEqual(screen.cursor, (0, len(lines)))
                    self.assertEqual(pane.modes(), pane.modes_before)

                    # What the next program writes is in the terminal's own colours.
                    pane.write_tty(AFTER + "\n")
                    after = pane.screen()
                    self.assertEqual(after.lines()[len(lines)], AFTER)
                    self.assert_colours(after, len(lines), len(AFTER), TERMINAL)
                if case.upgraded:
                    self.assertEqual(sorted(harness.tree(d)), [harness.NEW])
                else:
                    self.assertEqual(harness.tree(d), before)

    def test_finished_upgrade_clears_every_cell_to_black(self):
        with harness.scratch() as d:
            harness.with_sample(d)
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
    program is held at one system call of its read step or write step, and
    the same run without it; either way a line is typed ahead."""

    # Each step is held at a call it makes on its own file: the first read of
    # "voskel.cfg" (before the screen is cleared), and the flush of the new
    # file (after it is cleared). strace stops the program there with
    # SIGSTOP, and the test lets it go on with SIGCONT once the keys are in:
    # a gate, not a delay that must outlast the keys.
    STEPS = [("read step", (harness.OLD, "read:signal=SIGSTOP:when=1"), "read"),
             ("write step", (harness.TEMP, "fsync:signal=SIGSTOP:when=1"), "fsync")]

    # (step, Ctrl-C pressed, status, the rows shown, whether the program wrote
    # them in its colours, bytes still unread on the terminal, upgraded).
    # Before the screen is cleared nothing has changed, and Ctrl-C ends the
    # run there and then, quietly, below the earlier output. After it, the
    # interrupt is acted on once the upgrade is done, shows "^C" in place of
    # the second closing line and throws away the line typed after it.
    # Without it, the typed line stays for the next program.
    # Either way the line in words on standard error says what is true then,
    # in the terminal's own colours.
    NOTHING = rows_of(harness.INTERRUPTED_NOTHING_CHANGED.decode().rstrip("\n"))
    UPGRADED = rows_of(harness.INTERRUPTED_UPGRADED.decode().rstrip("\n"))
    CASES = [("read step", True, 255, EARLIER + NOTHING, False, 0, False),
             ("write step", True, 255, [FIRST_CLOSING, "^C"] + UPGRADED, True, 0, True),
             ("read step", False, 0, [FIRST_CLOSING, SECOND_CLOSING], True, len(TYPED_AHEAD) + 1, True),
             ("write step", False, 0, [FIRST_CLOSING, SECOND_CLOSING], True, len(TYPED_AHEAD) + 1, True)]

    def run_held(self, d, inject, call, interrupt):
        """Starts the program in a pane, and while it is held in `call`:
        Ctrl-C if `interrupt`, then a line typed ahead. Returns the pane, its
        program's status and the screen."""
        pane = Pane(d, before=EARLIER_TEXT, inject=inject)
        try:
            wait_until(lambda: pane.traced_program() is not None, "the program to start under strace")
            program = pane.traced_program()
            wait_until(lambda: held_after(pane.trace(), program, call), f"the program to be held at {call}")
            if interrupt:
                pane.send_keys("C-c")
                # The program itself, not only strace, has the interrupt
                # from the terminal waiting for it.
                wait_until(lambda: signal_pending(program, signal.SIGINT), "the program to get SIGINT")
            pane.send_keys(TYPED_AHEAD, literal=True)
            pane.send_keys("Enter")
            typed = len(TYPED_AHEAD) + 1
            wait_until(lambda: pane.input_pending() >= typed, "the typed line to reach the terminal")
            self.assertTrue(held_after(pane.trace(), program, call), f"the program went on from {call} unasked")
            os.kill(program, signal.SIGCONT)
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
                harness.with_sample(d)
                before = harness.tree(d)
                pane, status, screen = self.run_held(d, inject, call, interrupt)
                with pane:
                    self.assertEqual(status, expected_status)
                    # Neither the terminal's echo of the keys nor the line
                    # typed ahead is on the screen.
                    self.assertEqual(screen.lines(), shown + blank_rows(ROWS - len(shown)))
                    for row, text in enumerate(shown):
                        styles = screen.styles(row, 0, len(text))
                        if written and text in (FIRST_CLOSING, SECOND_CLOSING, "^C"):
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
            harness.with_sample(d)
            held = run_lock.hold(os.path.join(d, harness.OLD))
            try:
                with Pane(d, before=EARLIER_TEXT) as pane:
                    wait_until(lambda: WAITING in pane.screen().lines(), "the run to say that it waits")
                    self.assertFalse(os.path.exists(pane.status_path), "the run did not wait")
                    screen = pane.screen()
                    row = screen.lines().index(WAITING)
                    self.assertTrue(all(is_bright_white_on_black(s) for s in screen.styles(row, 0, len(WAITING))))
                    run_lock.release(held)
                    held = None
                    self.assertEqual(pane.wait_status(), 0)
                self.assertEqual(os.listdir(d), [harness.NEW])
            finally:
                if held is not None:
                    run_lock.release(held)


if __name__ == "__main__":
    unittest.main()
