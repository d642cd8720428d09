"""The Windows build under Wine: the outcomes that depend on the Windows
platform code, run against voskel-upgrade.exe through a launcher.

CTest runs this module only for the Windows build (tests/windows), with
VOSKEL_UPGRADE naming a launcher script for the program, VOSKEL_WINE_RUN the
Wine wrapper and VOSKEL_HOLDER_PROBE a small Windows program that holds the
run lock or a file as another program would. The shipped sample and the
reader's edge cases run as their own modules against the same launcher.
"""

import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest
from unittest import mock

import faults
import harness
import stop_sites
import terminal
import v2_record

WINE_RUN = os.environ.get("VOSKEL_WINE_RUN", "")
EXE = os.environ.get("VOSKEL_UPGRADE_EXE", "")
HOLDER = os.environ.get("VOSKEL_HOLDER_PROBE", "")
WINESERVER = "/usr/lib/wine/wineserver"
SAMPLE = harness.sample_bytes()
SAMPLE_RECORD = v2_record.SAMPLE_RECORD


def setUpModule():
    if not (WINE_RUN and EXE and HOLDER):
        raise unittest.SkipTest("runs only against the Windows build (VOSKEL_WINE_RUN, VOSKEL_UPGRADE_EXE, "
                                "VOSKEL_HOLDER_PROBE: see tests/windows/CMakeLists.txt)")


def wine(cwd, *argv):
    """A Windows program of Wine's own (attrib, ...) run in `cwd`."""
    subprocess.run([WINE_RUN, *argv], cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True,
                   check=True, timeout=120)


class Holder:
    """The holder probe, started in `cwd` and holding what `args` say until it
    ends; entering waits until it holds it."""

    def __init__(self, cwd, *args):
        self.proc = subprocess.Popen([WINE_RUN, HOLDER, *args], cwd=cwd, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, start_new_session=True)

    def __enter__(self):
        line = self.proc.stdout.readline()
        if line.strip() != b"ready":
            self.proc.kill()
            raise AssertionError(f"the holder probe did not get hold: {line!r}")
        return self

    def __exit__(self, *exc):
        self.proc.wait(timeout=60)
        self.proc.stdout.close()

    def wait_until_opened(self):
        """Holding the run lock: waits until another process, a run, has
        opened it too and so waits for it; the probe says so."""
        line = self.proc.stdout.readline()
        if line.strip() != b"opened":
            raise AssertionError(f"no run came to the run lock while the probe held it: {line!r}")


class Outcomes(unittest.TestCase):
    def test_not_found_changes_nothing(self):
        cases = [
            ("no voskel.cfg", lambda d: None),
            ("a directory called voskel.cfg", lambda d: os.mkdir(os.path.join(d, harness.OLD))),
        ]
        for name, prepare in cases:
            with self.subTest(name), harness.scratch() as d:
                prepare(d)
                before = harness.snapshot(d)
                result = harness.run(d)
                self.assertEqual(result.stdout, harness.NOT_FOUND_OUTPUT)
                self.assertEqual(result.status, 0)
                self.assertEqual(harness.snapshot(d), before)

    def test_second_run_leaves_the_first_runs_file_alone(self):
        with harness.scratch() as d:
            harness.put(d, harness.OLD, SAMPLE)
            first = harness.run(d)
            self.assertEqual((first.status, first.stdout), (0, harness.CLOSING_OUTPUT))
            before = harness.snapshot(d)
            second = harness.run(d)
            self.assertEqual((second.status, second.stdout), (0, harness.NOT_FOUND_OUTPUT))
            self.assertEqual(harness.snapshot(d), before)
            self.assertEqual(harness.tree(d), {harness.NEW: SAMPLE_RECORD})

    def test_names_in_another_letter_case_keep_their_spelling(self):
        with harness.scratch() as d:
            harness.put(d, "VOSKEL.CFG", SAMPLE)
            harness.put(d, "Voskel2.Cfg", harness.SHORT_OLDER_NEW)
            result = harness.run(d)
            self.assertEqual((result.status, result.stdout), (0, harness.CLOSING_OUTPUT))
            self.assertEqual(harness.tree(d), {"Voskel2.Cfg": SAMPLE_RECORD})

    # NTFS holds one spelling of a name; Wine on a Linux disk can see two.
    def test_two_spellings_of_voskel_cfg_are_refused(self):
        with harness.scratch() as d:
            harness.put(d, "voskel.cfg", SAMPLE)
            harness.put(d, "VOSKEL.CFG", SAMPLE)
            before = harness.snapshot(d)
            result = harness.run(d)
            self.assertEqual((result.status, result.stdout), (5, harness.stop_line(5, stop_sites.kOldConfigTwice)))
            self.assertEqual(harness.snapshot(d), before)

    def test_read_only_attribute_is_refused_before_anything_is_written(self):
        cases = [(harness.OLD, stop_sites.kOldConfigReadOnly), (harness.NEW, stop_sites.kNewConfigReadOnly)]
        for name, location in cases:
            with self.subTest(name), harness.scratch() as d:
                harness.put(d, harness.OLD, SAMPLE)
                harness.put(d, harness.NEW, harness.SHORT_OLDER_NEW)
                wine(d, "attrib", "+r", name)
                before = harness.snapshot(d)
                # Wine keeps the attribute as the file's write bits.
                self.assertEqual(before[name][1] & 0o222, 0, "attrib +r did not make it read-only")
                result = harness.run(d)
                self.assertEqual(result.stdout, harness.stop_line(5, location))
                self.assertEqual(result.status, 5)
                self.assertEqual(harness.snapshot(d), before)

    def test_a_voskel_cfg_with_more_than_one_name_is_refused(self):
        # A hard link, made on the Linux side, is a file of two names to Windows.
        with harness.scratch() as d, harness.scratch() as elsewhere:
            os.link(harness.put(elsewhere, "another name", SAMPLE), os.path.join(d, "VOSKEL.CFG"))
            harness.put(d, harness.NEW, harness.SHORT_OLDER_NEW)
            before, outside = harness.snapshot(d), harness.snapshot(elsewhere)
            result = harness.run(d)
            self.assertEqual((result.status, result.stdout), (5, harness.stop_line(5, stop_sites.kOldConfigSharedFile)))
            self.assertEqual(harness.snapshot(d), before)
            self.assertEqual(harness.snapshot(elsewhere), outside)


class OneRunAtATime(unittest.TestCase):
    def test_a_run_waits_while_another_holds_the_folder(self):
        with harness.scratch() as d:
            harness.put(d, harness.OLD, SAMPLE)
            with Holder(d, "lock", "3000") as holder:
                proc = harness.start(d)
                holder.wait_until_opened()
                waiting = proc.poll() is None
                held_state = harness.tree(d)
            out, _ = proc.communicate(timeout=120)
            self.assertTrue(waiting, "the run did not wait for the lock")
            self.assertEqual(held_state, {harness.OLD: SAMPLE})
            self.assertEqual((proc.returncode, out), (0, harness.CLOSING_OUTPUT))
            self.assertEqual(harness.tree(d), {harness.NEW: SAMPLE_RECORD})

    def test_ctrl_c_while_waiting_ends_quietly_and_changes_nothing(self):
        with harness.scratch() as d:
            harness.put(d, harness.OLD, SAMPLE)
            harness.put(d, harness.NEW, harness.SHORT_OLDER_NEW)
            before = harness.snapshot(d)
            with Holder(d, "lock", "4000") as holder:
                proc = harness.start(d)
                holder.wait_until_opened()
                self.assertIsNone(proc.poll(), "the run did not wait for the lock")
                # Wine turns the signal into the console's Ctrl-C event.
                os.kill(proc.pid, signal.SIGINT)
                out, err = proc.communicate(timeout=60)
            self.assertEqual((proc.returncode, out), (255, b""))
            # Nothing was changed, and the words say so.
            self.assertEqual(err, harness.INTERRUPTED_NOTHING_CHANGED.replace(b"\n", b"\r\n"))
            self.assertEqual(harness.snapshot(d), before)


@harness.needs_root("mounts a small tmpfs in a mount namespace of its own (unshare -m)")
class FullDisk(unittest.TestCase):
    """The Wine server opens and renames files for the program, so it must run
    inside the mount namespace: these runs use a prefix of their own (sharing
    the big drive_c of the usual one), whose server is stopped after each run."""

    def setUp(self):
        usual = os.environ.get("VOSKEL_WINEPREFIX", os.path.join(tempfile.gettempdir(), f"voskel-wine-{os.getuid()}"))
        # Any run makes the usual prefix when it is not there yet.
        with harness.scratch() as d:
            harness.run(d)
        self.rig = tempfile.mkdtemp(prefix="voskel-wine-ns-")
        prefix = os.path.join(self.rig, "prefix")
        os.makedirs(os.path.join(prefix, "dosdevices"))
        for name in (".update-timestamp", "system.reg", "user.reg", "userdef.reg"):
            shutil.copy2(os.path.join(usual, name), prefix)
        os.symlink(os.path.join(usual, "drive_c"), os.path.join(prefix, "drive_c"))
        os.symlink(os.path.join(usual, "drive_c"), os.path.join(prefix, "dosdevices", "c:"))
        os.symlink("/", os.path.join(prefix, "dosdevices", "z:"))
        self.launcher = os.path.join(self.rig, "voskel-upgrade")
        with open(self.launcher, "w") as f:
            f.write(f"""#!/bin/sh
VOSKEL_WINEPREFIX='{prefix}' '{WINE_RUN}' '{EXE}'
rc=$?
WINEPREFIX='{prefix}' {WINESERVER} -k 2>/dev/null
WINEPREFIX='{prefix}' {WINESERVER} -w 2>/dev/null
exit $rc
""")
        os.chmod(self.launcher, 0o755)
        self.addCleanup(shutil.rmtree, self.rig, True)

    def test_a_full_disk_stops_with_101_and_keeps_everything(self):
        fresh = {harness.OLD: (SAMPLE, 0o644)}
        replacing = {harness.OLD: (SAMPLE, 0o644), harness.NEW: (harness.SHORT_OLDER_NEW, 0o644)}
        cases = [
            ("no room for the record", f"size={faults.pages(1)}", fresh),
            ("an older voskel2.cfg and no room for the new one", f"size={faults.pages(2)}", replacing),
        ]
        with mock.patch.object(harness, "PROGRAM", self.launcher):
            for what, options, entries in cases:
                with self.subTest(what):
                    run = faults.run_on_tmpfs(options, entries)[0]
                    self.assertEqual(run.result.stdout, harness.stop_line(101, stop_sites.kTempWrite))
                    self.assertEqual(run.result.status, 101)
                    self.assertEqual(run.state.files, {name: data for name, (data, _) in entries.items()})


@unittest.skipIf(terminal.TMUX is None, "needs tmux (the windows set of scripts/deps.sh installs it)")
class Screen(unittest.TestCase):
    def assert_bright_white(self, screen, row, length):
        styles = screen.styles(row, 0, length)
        self.assertEqual(len(styles), length)
        # Wine's console writes background 0 as the terminal's own background,
        # not as black, so only the foreground can be checked.
        self.assertTrue(all(terminal.is_bright_white(s) for s in styles), f"row {row + 1}: {set(styles)}")

    def test_finished_upgrade_leaves_only_the_closing_lines_at_the_top(self):
        # Typed in cmd: started on a console of its own, the run would end
        # with a prompt for a key (test_windows_users shows that).
        with harness.scratch() as d, tempfile.TemporaryDirectory(prefix="voskel-cmd-") as rig:
            harness.put(d, harness.OLD, SAMPLE)
            through_cmd = os.path.join(rig, "voskel-upgrade")
            with open(through_cmd, "w") as f:
                f.write(f"#!/bin/sh\nexec '{WINE_RUN}' cmd /c '{EXE}' \"$@\"\n")
            os.chmod(through_cmd, 0o755)
            with mock.patch.object(harness, "PROGRAM", through_cmd), \
                    terminal.Pane(d, before=terminal.EARLIER_TEXT) as pane:
                self.assertEqual(pane.wait_status(), 0)
                screen = pane.screen()
                self.assertEqual(screen.lines(), [terminal.FIRST_CLOSING, terminal.SECOND_CLOSING]
                                 + terminal.blank_rows(terminal.ROWS - 2))
                self.assert_bright_white(screen, 0, len(terminal.FIRST_CLOSING))
                self.assert_bright_white(screen, 1, len(terminal.SECOND_CLOSING))
                self.assertEqual(screen.cursor, (0, 2))
            self.assertEqual(harness.tree(d), {harness.NEW: SAMPLE_RECORD})

    def test_ctrl_c_in_the_write_step_shows_the_first_closing_line_then_caret_c(self):
        # The holder keeps a stale temporary file open, so the write step
        # waits to remove it, with the screen cleared, while Ctrl-C comes in.
        with harness.scratch() as d:
            harness.put(d, harness.OLD, SAMPLE)
            with Holder(d, "hold", harness.NEW + ".tmp", "3000"):
                with terminal.Pane(d) as pane:
                    time.sleep(1.0)
                    pane.send_keys("C-c")
                    status = pane.wait_status()
                    screen = pane.screen()
            self.assertEqual(status, 255)
            lines = screen.lines()
            # The terminal echoes the key at the cursor, the top-left corner
            # by then, where Wine's console does not clear it away.
            first = lines[0][2:] if lines[0].startswith("^C") else lines[0]
            self.assertEqual([first, lines[1]], [terminal.FIRST_CLOSING, "^C"])
            # Then the words: the upgrade was done.
            words = harness.INTERRUPTED_UPGRADED.decode().rstrip("\n")
            rows = [words[i:i + terminal.COLUMNS] for i in range(0, len(words), terminal.COLUMNS)]
            self.assertEqual(lines[2:], rows + terminal.blank_rows(terminal.ROWS - 2 - len(rows)))
            self.assert_bright_white(screen, 1, 2)
            # The interrupt is acted on only once the upgrade is done.
            self.assertEqual(harness.tree(d), {harness.NEW: SAMPLE_RECORD})
