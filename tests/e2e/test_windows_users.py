"""What a Windows user meets, under Wine: /?, --help and -h show the help in
CR LF with no word of man; /x and other unknown options are refused; a
folder named in Windows form, as a folder dropped onto the program arrives,
is upgraded, checked, or one of several; and the console: a run that owns
its console alone waits for a key and says so, a run from cmd does not.

CTest runs this module only for the Windows build (tests/windows)."""

import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

import harness
import stop_sites

WINE_RUN = os.environ.get("VOSKEL_WINE_RUN", "")
EXE = os.environ.get("VOSKEL_UPGRADE_EXE", "")
TMUX = shutil.which("tmux")
SAMPLE = harness.sample_bytes()
PROMPT = "Press any key to close this window."


def setUpModule():
    if not (WINE_RUN and EXE):
        raise unittest.SkipTest("runs only against the Windows build (VOSKEL_WINE_RUN, VOSKEL_UPGRADE_EXE: see "
                                "tests/windows/CMakeLists.txt)")


def windows_path(path):
    """`path` as a Windows program names it: Wine shows the Linux root as Z:."""
    return "Z:" + os.path.realpath(path).replace("/", "\\")


def run_exe(cwd, args):
    proc = subprocess.run([WINE_RUN, EXE] + list(args), cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, start_new_session=True, timeout=120)
    return harness.Result(proc.returncode, proc.stdout, proc.stderr)


def crlf_only(text):
    return text.count(b"\n") > 0 and text.count(b"\n") == text.count(b"\r\n")


class CommandLine(unittest.TestCase):
    def test_slash_question_mark_and_the_long_forms_show_the_help_in_crlf_without_man(self):
        for args in (["/?"], ["--help"], ["-h"]):
            with self.subTest(args=args), harness.scratch() as d:
                harness.put(d, harness.OLD, SAMPLE)
                before = harness.snapshot(d)
                result = run_exe(d, args)
                self.assertEqual(result.status, 0)
                self.assertTrue(result.stdout.startswith(b"Usage: voskel-upgrade [/C] [FOLDER...]\r\n"))
                self.assertTrue(crlf_only(result.stdout), result.stdout)
                self.assertIsNone(re.search(rb"\bman\b", result.stdout), "Windows has no manual pages")
                # A Windows user's words: folders, and the options with a slash first.
                self.assertIsNone(re.search(rb"\b(directory|directories|DIR)\b", result.stdout), result.stdout)
                self.assertIn(b"folder", result.stdout)
                self.assertIn(b"  /C, --check ", result.stdout)
                self.assertIn(b"  /?, -h, --help ", result.stdout)
                self.assertIn(b"README.txt", result.stdout)
                self.assertLess(result.stdout.count(b"\r\n"), 25, "fits one screen")
                self.assertEqual(harness.snapshot(d), before)

    def test_slash_c_is_the_check(self):
        for args in (["/C"], ["/c"], ["--check"]):
            with self.subTest(args=args), harness.scratch() as d:
                harness.put(d, harness.OLD, SAMPLE)
                before = harness.snapshot(d)
                result = run_exe(d, args)
                self.assertEqual(result.status, 0)
                # Labelled as a Windows user types it, whichever form was typed.
                self.assertTrue(result.stdout.startswith(b"voskel-upgrade /C: voskel.cfg reads well"),
                                result.stdout)
                self.assertTrue(crlf_only(result.stdout), result.stdout)
                self.assertEqual(harness.snapshot(d), before)

    def test_unknown_options_are_refused_and_nothing_is_touched(self):
        for args in (["/x"], ["/CHECK"], ["-x"], ["--dry-run"]):
            with self.subTest(args=args), harness.scratch() as d:
                harness.put(d, harness.OLD, SAMPLE)
                before = harness.snapshot(d)
                result = run_exe(d, args)
                self.assertEqual(result.status, 64)
                self.assertEqual(result.stdout, b"")
                self.assertEqual(result.stderr, f"voskel-upgrade: unknown option '{args[0]}'; nothing was "
                                 "changed\r\nUsage: voskel-upgrade [/C] [FOLDER...]\r\nTry 'voskel-upgrade /?' "
                                 "for more information.\r\n".encode())
                self.assertEqual(harness.snapshot(d), before)


class Folders(unittest.TestCase):
    def test_a_dropped_folder_is_upgraded(self):
        with harness.scratch() as top:
            folder = os.path.join(top, "VOSKEL")
            os.mkdir(folder)
            harness.put(folder, "VOSKEL.CFG", SAMPLE)
            result = run_exe(top, [windows_path(folder)])
            self.assertEqual(result.status, 0)
            self.assertEqual(result.stdout, harness.CLOSING_OUTPUT)
            self.assertEqual(sorted(os.listdir(folder)), [harness.NEW])
            again = run_exe(top, [windows_path(folder)])
            self.assertEqual(again.stdout, harness.NOT_FOUND_OUTPUT)

    def test_a_read_only_voskel2_cfg_is_named_with_the_attrib_command(self):
        with harness.scratch() as top:
            folder = os.path.join(top, "VOSKEL")
            os.mkdir(folder)
            harness.put(folder, "VOSKEL.CFG", SAMPLE)
            harness.put(folder, "VOSKEL2.CFG", b"\x01" * harness.RECORD_SIZE)
            subprocess.run([WINE_RUN, "attrib", "+r", windows_path(os.path.join(folder, "VOSKEL2.CFG"))],
                           stdin=subprocess.DEVNULL, capture_output=True, check=True, timeout=120)
            before = harness.snapshot(top)
            path = windows_path(folder) + "\\VOSKEL2.CFG"
            for args, opening in ((["--check"], "the upgrade would stop: "), ([], "")):
                with self.subTest(args=args):
                    result = run_exe(top, args + [windows_path(folder)])
                    self.assertEqual(result.status, 5)
                    self.assertEqual(result.stdout, harness.stop_line(5, stop_sites.kNewConfigReadOnly))
                    self.assertEqual(result.stderr, f"voskel-upgrade: {opening}{path} is read-only; make it writable "
                                     f"(attrib -r {path}), then run again\r\n".encode())
                    self.assertEqual(harness.snapshot(top), before)

    def test_several_folders_each_get_a_line_and_the_list_a_summary(self):
        with harness.scratch() as top:
            good, empty = os.path.join(top, "GOOD"), os.path.join(top, "EMPTY")
            os.mkdir(good)
            os.mkdir(empty)
            harness.put(good, "VOSKEL.CFG", SAMPLE)
            missing = windows_path(top) + "\\MISSING"
            result = run_exe(top, [windows_path(good), missing, windows_path(empty)])
            self.assertEqual(result.stdout.decode().split("\r\n"), [
                f"{windows_path(good)}: upgraded",
                f"{missing}: failed (Runtime error 003 at 0004:0001): the folder {missing} could not be entered: "
                "there is no folder of that name; check the name of the folder, then run again",
                f"{windows_path(empty)}: nothing to upgrade (no voskel.cfg)",
                "3 folders: 1 upgraded, 1 nothing to upgrade, 1 failed", ""])
            self.assertEqual(result.status, 3)
            self.assertEqual(sorted(os.listdir(good)), [harness.NEW])


@unittest.skipIf(TMUX is None, "needs tmux (bash scripts/deps.sh windows installs it)")
class OwnConsole(unittest.TestCase):
    """Wine gives a program started on a Linux terminal a console of its own,
    with no other process on it: what a double-click gives on Windows. Through
    cmd /c, or a batch file, cmd shares the console, as when the user types
    the command. What Wine cannot show here is Explorer itself: a real
    double-click, or a folder dropped with the mouse (which Windows hands
    over as the folder's name, the case of Folders.test_a_dropped_folder)."""

    def pane(self, cwd, argv):
        rig = tempfile.mkdtemp(prefix="voskel-tty-")
        socket = os.path.join(rig, "tmux")
        status = os.path.join(rig, "status")
        script = os.path.join(rig, "run.sh")
        with open(script, "w") as f:
            f.write("cd \"$1\"; shift; \"$@\"; echo $? > " + status + ".new; mv " + status + ".new " + status +
                    "; sleep 600\n")
        env = {k: v for k, v in os.environ.items() if k not in ("TMUX", "TMUX_PANE")}

        def tmux(*args):
            return subprocess.run([TMUX, "-S", socket] + list(args), env=env, capture_output=True, text=True,
                                  check=True, timeout=60).stdout

        tmux("new-session", "-d", "-x", "80", "-y", "25", "sh", script, cwd, *argv)

        def screen():
            return tmux("capture-pane", "-p")

        def wait_status(timeout):
            end = time.monotonic() + timeout
            while time.monotonic() < end:
                if os.path.exists(status):
                    with open(status) as f:
                        return int(f.read())
                time.sleep(0.1)
            return None

        def close():
            subprocess.run([TMUX, "-S", socket, "kill-server"], env=env, capture_output=True, timeout=60)
            shutil.rmtree(rig, ignore_errors=True)

        return tmux, screen, wait_status, close

    def test_a_run_on_a_console_of_its_own_waits_for_a_key_and_says_so(self):
        with harness.scratch() as d:
            harness.put(d, harness.OLD, SAMPLE)
            tmux, screen, wait_status, close = self.pane(d, [WINE_RUN, EXE])
            try:
                end = time.monotonic() + 60
                while PROMPT not in screen() and time.monotonic() < end:
                    time.sleep(0.2)
                shown = screen()
                self.assertIn(PROMPT, shown)
                self.assertIn("Thankyou for using VOSKEL UPGRADE V1.00 - V2.00. To run type:", shown)
                # The upgrade is done; the window waits only for the user.
                self.assertEqual(sorted(os.listdir(d)), [harness.NEW])
                self.assertIsNone(wait_status(1.5), "it did not wait for a key")
                tmux("send-keys", "x")
                self.assertEqual(wait_status(30), 0)
            finally:
                close()

    def test_nothing_found_on_a_console_of_its_own_says_where_the_program_must_be(self):
        # A double-click in the folder the ZIP was unpacked to.
        with harness.scratch() as d:
            tmux, screen, wait_status, close = self.pane(d, [WINE_RUN, EXE])
            try:
                end = time.monotonic() + 60
                while PROMPT not in screen() and time.monotonic() < end:
                    time.sleep(0.2)
                # Joined where the screen wrapped them, the rows with their blanks.
                shown = tmux("capture-pane", "-p", "-J").replace("\n", "")
                self.assertIn("VOSKEL.CFG FILE NOT FOUND..", shown)
                self.assertIn(f"voskel-upgrade: there is no voskel.cfg in the folder {windows_path(d)}, so nothing "
                              "was changed; copy voskel-upgrade.exe into the folder that holds voskel.cfg and open "
                              "it there, or drop that folder onto voskel-upgrade.exe", shown)
                self.assertIn(PROMPT, shown)
                tmux("send-keys", "x")
                self.assertEqual(wait_status(30), 0)
                self.assertEqual(os.listdir(d), [])
            finally:
                close()

    def test_a_run_started_by_another_program_does_not_wait(self):
        with tempfile.TemporaryDirectory(prefix="voskel-bat-") as rig:
            script = harness.put(rig, "UPGRADE.BAT", f"@echo off\r\n\"{windows_path(EXE)}\"\r\n".encode())
            cases = [
                ("from cmd", [WINE_RUN, "cmd", "/c", EXE]),
                ("from a batch file", [WINE_RUN, "cmd", "/c", windows_path(script)]),
                ("with input redirected", ["sh", "-c", "exec \"$0\" \"$1\" </dev/null", WINE_RUN, EXE]),
            ]
            for what, argv in cases:
                with self.subTest(what), harness.scratch() as d:
                    harness.put(d, harness.OLD, SAMPLE)
                    tmux, screen, wait_status, close = self.pane(d, argv)
                    try:
                        self.assertEqual(wait_status(60), 0)
                        self.assertNotIn(PROMPT, screen())
                        self.assertEqual(sorted(os.listdir(d)), [harness.NEW])
                    finally:
                        close()


if __name__ == "__main__":
    unittest.main()
