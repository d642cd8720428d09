"""The assertions on what a run left that the end-to-end test modules share:
a test class takes them by deriving from Checks."""

import unittest

import harness
import v2_record


class Checks(unittest.TestCase):
    def assertUpgraded(self, d, result, name=harness.NEW):
        """The upgrade happened: closing lines, status 0, and only the sample's
        record left in `d`, under `name`."""
        self.assertEqual(result.stdout, harness.CLOSING_OUTPUT)
        self.assertEqual(result.status, 0)
        self.assertEqual(harness.tree(d), {name: v2_record.SAMPLE_RECORD})

    def assertUnchanged(self, d, before, ignore=()):
        """`d` as harness.snapshot saw it in `before`, but for the names in `ignore`."""
        after = harness.snapshot(d)
        for name in ignore:
            before.pop(name, None)
            after.pop(name, None)
        # Names first, so that a file left behind is named, not buried in bytes.
        self.assertEqual(sorted(after), sorted(before))
        for name in before:
            self.assertEqual(after[name], before[name], f"{name} changed")

    def assertNotFound(self, d, before, result):
        """The run said "not found" with status 0 and left everything as it was."""
        self.assertEqual(result.stdout, harness.NOT_FOUND_OUTPUT)
        self.assertEqual(result.status, 0)
        self.assertUnchanged(d, before)

    def assertStopped(self, d, before, result, code, location):
        """The run stopped with exactly this error line before it wrote
        anything: not even a temporary name came and went in the directory."""
        self.assertEqual(result.stdout, harness.stop_line(code, location))
        self.assertEqual(result.status, code)
        self.assertUnchanged(d, before)

    def assertKept(self, state, entries, extra=()):
        """A faults.State holds every file of `entries` (name -> (bytes, mode))
        as it was and no other, but for the names in `extra`."""
        got = {name: data for name, data in state.files.items() if name not in extra}
        self.assertEqual(got, {name: data for name, (data, _) in entries.items()})
        for name, (_, mode) in entries.items():
            self.assertEqual(state.modes[name], mode, name)
