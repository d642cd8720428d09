"""Two runs at once in one directory, and a voskel.cfg that changes during the
run. One run is held by strace at a chosen system call while a second run is
started, the held one is killed, or voskel.cfg is changed; a watcher looks at
the directory all the while. At no moment may the settings be lost: either
voskel.cfg is there as it was, or voskel2.cfg is the complete record. Without
strace, several runs started at once must agree in the same way."""

import os
import time
import unittest

import faults
import harness
import race_window as rw
import stop_sites

SAMPLE = harness.sample_bytes()
HOLD_SECONDS = 0.5

FIRST = {harness.OLD: (SAMPLE, 0o644)}
OVER_OLDER = {harness.OLD: (SAMPLE, 0o644), harness.NEW: (harness.LONG_OLDER_NEW, 0o600)}
FIXTURES = {"first upgrade": FIRST, "over an older voskel2.cfg": OVER_OLDER}

# (where the first run is held, the call, held before or after it, voskel.cfg still there after it)
WINDOWS = [
    ("the temporary file just created", rw.creating_temp, "exit", True),
    ("the flush of the temporary file", rw.flushing_temp, "enter", True),
    ("the read-back of the temporary file", rw.reading_back_temp, "enter", True),
    ("the rename of the temporary file", rw.renaming_temp, "enter", True),
    ("just after the rename", rw.renaming_temp, "exit", True),
    ("the removal of voskel.cfg", rw.removing_old, "enter", True),
    ("just after the removal", rw.removing_old, "exit", False),
]


def setUpModule():
    if harness.STRACE is None:
        raise unittest.SkipTest(harness.STRACE_MISSING)


class TwoRunsAtOnce(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.clean = {name: faults.clean_upgrade(entries) for name, entries in FIXTURES.items()}
        cls.pauses = {}
        for fixture, entries in FIXTURES.items():
            for what, choose, at, _ in WINDOWS:
                cls.pauses[fixture, what] = rw.pause_at(entries, choose, at, HOLD_SECONDS)

    def cases(self, kill):
        for fixture, entries in FIXTURES.items():
            for what, _, _, old_kept in WINDOWS:
                yield fixture, entries, what, old_kept

    def race(self, fixture, entries, what, kill):
        """The first run held at `what`, a second run started in the window
        and seen waiting for the first; the first killed there or let go.
        Returns both results and the watch of the directory."""
        pause = self.pauses[fixture, what]
        clean_record = self.clean[fixture].files[harness.NEW]
        records = [clean_record] + ([entries[harness.NEW][0]] if harness.NEW in entries else [])
        with harness.scratch() as d:
            harness.put_all(d, entries)
            watch = rw.watch(d, rw.settings_kept(entries[harness.OLD][0], records))
            held = rw.start(d, pause)
            second = None
            try:
                rw.wait_for_window(held)
                second = harness.start(d)
                harness.wait_until(lambda: rw.waiting_for_lock(second.pid) or second.poll() is not None,
                                   "the second run to wait or end")
                waited = second.poll() is None and rw.in_window(held)
                if kill:
                    time.sleep(0.05)
                    rw.kill(held)
            finally:
                first_result, text = rw.finish(held)
                second_result = harness.collect(second) if second else None
                rw.stop_watch(watch)
            return first_result, text, held, second_result, waited, watch, faults.state_of(d)

    def assertFinalState(self, fixture, state):
        clean = self.clean[fixture]
        self.assertEqual(state.files, clean.files)
        self.assertEqual(state.modes, clean.modes)

    def assertWatched(self, watch):
        self.assertEqual(watch.wrong, [], "the settings were lost for a moment")
        self.assertGreater(watch.looks, 20, "the directory was hardly looked at")

    def test_a_second_run_started_in_the_window_waits_and_then_finds_nothing(self):
        # Once voskel.cfg is gone there is nothing to wait for: the second
        # run finds nothing at once.
        for fixture, entries, what, old_kept in self.cases(kill=False):
            with self.subTest(f"{fixture}, held at {what}"):
                first, text, held, second, waited, watch, state = self.race(fixture, entries, what, kill=False)
                self.assertIsNone(rw.landed(held, text, killed=False))
                self.assertEqual(waited, old_kept, f"the second run waited, or did not, for the first: {second}")
                self.assertWatched(watch)
                # One closing message in all, and no error line from either.
                self.assertEqual((first.status, first.stdout), (0, harness.CLOSING_OUTPUT))
                self.assertEqual((second.status, second.stdout), (0, harness.NOT_FOUND_OUTPUT))
                self.assertFinalState(fixture, state)

    def test_a_kill_in_the_window_loses_nothing_and_the_waiting_run_finishes(self):
        for fixture, entries, what, old_kept in self.cases(kill=True):
            with self.subTest(f"{fixture}, killed at {what}"):
                first, text, held, second, waited, watch, state = self.race(fixture, entries, what, kill=True)
                self.assertIsNone(rw.landed(held, text, killed=True))
                self.assertEqual(waited, old_kept, f"the second run waited, or did not, for the first: {second}")
                self.assertWatched(watch)
                self.assertTrue(harness.CLOSING_OUTPUT.startswith(first.stdout), first.stdout)
                # The waiting run takes over: it does the upgrade if the
                # killed one had not removed voskel.cfg yet.
                want = harness.CLOSING_OUTPUT if old_kept else harness.NOT_FOUND_OUTPUT
                self.assertEqual((second.status, second.stdout), (0, want))
                self.assertFinalState(fixture, state)


class ManyRunsAtOnce(unittest.TestCase):
    RUNS = 6
    ROUNDS = 100

    def test_runs_started_together_upgrade_once_without_false_errors(self):
        clean = {name: faults.clean_upgrade(entries) for name, entries in FIXTURES.items()}
        stale = {harness.TEMP: (harness.STALE_TEMP, 0o644)}
        for k in range(self.ROUNDS):
            fixture = list(FIXTURES)[k % 2]
            # Every third round also has a stale temporary file to clear.
            entries = dict(FIXTURES[fixture], **(stale if k % 3 == 0 else {}))
            with self.subTest(f"round {k}: {fixture}"), harness.scratch() as d:
                harness.put_all(d, entries)
                gate_read, gate_write = os.pipe()
                try:
                    procs = [harness.start(d, gate=gate_read) for _ in range(self.RUNS)]
                    os.write(gate_write, b"go\n" * self.RUNS)
                    results = [harness.collect(p) for p in procs]
                finally:
                    os.close(gate_read)
                    os.close(gate_write)
                outputs = sorted((r.status, r.stdout) for r in results)
                want = sorted([(0, harness.CLOSING_OUTPUT)] + [(0, harness.NOT_FOUND_OUTPUT)] * (self.RUNS - 1))
                self.assertEqual(outputs, want)
                state = faults.state_of(d)
                self.assertEqual(state.files, clean[fixture].files)
                self.assertEqual(state.modes, clean[fixture].modes)


# Changes to voskel.cfg made while the run is held. The partial file is one
# still being copied: the rest is appended in the window. The older save is
# replaced the way an editor saves, by a new file renamed over the name.
PARTIAL = SAMPLE[:200]
OLDER_SAVE = SAMPLE.replace(b"Jane Example", b"Jane Older")


def append_rest(d):
    with open(os.path.join(d, harness.OLD), "ab") as f:
        f.write(SAMPLE[len(PARTIAL):])


def save_over(d):
    harness.put(d, "voskel.cfg.new", SAMPLE)
    os.rename(os.path.join(d, "voskel.cfg.new"), os.path.join(d, harness.OLD))


class ChangedDuringTheRun(unittest.TestCase):
    # (what, files, where the run is held, the change, where it stops)
    CASES = [
        ("an append before the rename", {harness.OLD: (PARTIAL, 0o644)},
         rw.flushing_temp, "enter", append_rest, stop_sites.kOldConfigChangedBeforeRename),
        ("an append before the rename, over an older voskel2.cfg",
         {harness.OLD: (PARTIAL, 0o644), harness.NEW: (harness.LONG_OLDER_NEW, 0o600)},
         rw.flushing_temp, "enter", append_rest, stop_sites.kOldConfigChangedBeforeRename),
        ("a new file renamed over it before the rename", {harness.OLD: (OLDER_SAVE, 0o644)},
         rw.flushing_temp, "enter", save_over, stop_sites.kOldConfigChangedBeforeRename),
        ("an append before the removal", {harness.OLD: (PARTIAL, 0o644)},
         rw.renaming_temp, "exit", append_rest, stop_sites.kOldConfigChangedBeforeRemove),
        ("a new file renamed over it before the removal", {harness.OLD: (OLDER_SAVE, 0o644)},
         rw.renaming_temp, "exit", save_over, stop_sites.kOldConfigChangedBeforeRemove),
    ]

    def test_a_changed_voskel_cfg_is_kept_and_a_rerun_upgrades_it(self):
        for what, entries, choose, at, change, location in self.CASES:
            with self.subTest(what):
                pause = rw.pause_at(entries, choose, at, HOLD_SECONDS)
                # What the old content gives, and what the new content must give.
                read_too_early = faults.clean_upgrade(entries).files[harness.NEW]
                new_entries = dict(entries, **{harness.OLD: (SAMPLE, 0o644)})
                wanted = faults.clean_upgrade(new_entries)
                with harness.scratch() as d:
                    harness.put_all(d, entries)
                    held = rw.start(d, pause)
                    try:
                        rw.wait_for_window(held)
                        change(d)
                        changed_in_window = rw.in_window(held)
                    finally:
                        result, text = rw.finish(held)
                    self.assertIsNone(rw.landed(held, text, killed=False))
                    self.assertTrue(changed_in_window, "the change came after the window")
                    self.assertEqual(result.stdout, harness.stop_line(5, location))
                    self.assertEqual(result.status, 5)
                    after = faults.state_of(d)
                    want = {harness.OLD: SAMPLE}
                    if location == stop_sites.kOldConfigChangedBeforeRemove:
                        # Renamed before the change was seen: complete, from what was read.
                        want[harness.NEW] = read_too_early
                    elif harness.NEW in entries:
                        want[harness.NEW] = entries[harness.NEW][0]
                    self.assertEqual(after.files, want)
                    if harness.NEW in entries and location == stop_sites.kOldConfigChangedBeforeRename:
                        self.assertEqual(after.modes[harness.NEW], entries[harness.NEW][1])

                    rerun = harness.run(d)
                    self.assertEqual((rerun.status, rerun.stdout), (0, harness.CLOSING_OUTPUT))
                    final = faults.state_of(d)
                    self.assertEqual(final.files, wanted.files)
                    self.assertEqual(final.modes, wanted.modes)


if __name__ == "__main__":
    unittest.main()
