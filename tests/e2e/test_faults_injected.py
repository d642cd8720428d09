"""Every system call of the upgrade, from its first look at "voskel.cfg" to the
process exit, made to fail with EIO, and in a second sweep made the point
where the process is killed. Whatever the call, the settings survive: either
"voskel.cfg" is there as it was, or "voskel2.cfg" is complete and the same as a
clean run makes it; the closing lines and status 0 come only with a finished
upgrade; a failure leaves none of the run's own files behind; and a plain run
afterwards finishes the job.

The calls are found in a trace of one clean run of the same binary (a
sanitizer build makes more calls at start-up), and each fault is checked to
have landed on the very call it was meant for before its outcome counts.
"""

import os
import re
import unittest
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass

import faults
import harness
import stop_sites

KILLED = -9
# Calls a sanitizer build makes on its own on the way out, to look at its
# signal stack; it aborts when they fail. The program makes none of them, so
# they only take part in the kill sweep.
SANITIZER_OWN = {"sigaltstack"}
# Calls for which the kernel has no error to give; an "error" injected there
# is only a strange id or mask, no fault a real system could have.
CANNOT_FAIL = {"getuid", "geteuid", "getgid", "getegid", "getpid", "getppid", "gettid", "getpgrp", "umask"}

# The calls that read the flushed temporary file back from the disk: any
# failure of theirs stops the run at the read-back's own location, before
# anything is replaced.
READ_BACK_CALLS = {"fadvise64", "pread64"}

# Where each call of a clean run stops the run when it fails: the calls in
# the order the run makes them, in steps, each with the location it stops at
# (None: past the upgrade, where a failure stops nothing). A step begins with
# the first call its test accepts and holds the calls up to the next step's
# beginning; an optional step may be missing from a run (a voskel2.cfg with
# nothing to keep), a single one holds one call. The locations are those of
# the code's table, which doc/DESIGN.md shows; the test that every one was met
# pins them all.
def on_old(call):
    return harness.OLD in call.strings() or (call.fd_path() or "").endswith("/" + harness.OLD)


def on_new(call):
    return harness.NEW in call.strings() or (call.fd_path() or "").endswith("/" + harness.NEW)


def on_temp(call):
    return harness.TEMP in call.strings() or (call.fd_path() or "").endswith("/" + harness.TEMP)


def on_directory(call):
    return "." in call.strings() or (call.fd_path() is not None and not call.fd_path().endswith(
        ("/" + harness.OLD, "/" + harness.NEW, "/" + harness.TEMP)) and not call.first_arg().startswith(("0<", "1<",
                                                                                                          "2<")))


@dataclass
class Step:
    location: str
    begins: object
    optional: bool = False
    single: bool = False


def outer_close(call):
    """A close that ends a step: not that of a descriptor opened only to look
    at a name (O_PATH), which belongs to the opening it is part of."""
    return call.name == "close" and not getattr(call, "inner", False)


STEPS = [
    # Root taking the directory owner's identity looks at the directory first;
    # another user's run does not.
    Step(stop_sites.kRunUser, lambda c: c.name == "newfstatat" and "." in c.strings(), optional=True, single=True),
    # The directory opened, looked at and held; a failure to open it or to
    # look at it is kept and met when it is listed.
    Step(stop_sites.kListDirectory, lambda c: c.name == "openat" and "." in c.strings()),
    # One look at the directory for both names: its size, file system or
    # flags, then the listing or the lookups.
    Step(stop_sites.kListDirectory, lambda c: c.name in ("lseek", "getdents64", "fstatfs", "statfs")
         or (c.name in ("newfstatat", "fstat", "ioctl") and on_directory(c) and "." not in c.strings())),
    # The existence test. The opening looks at the name (O_PATH), then opens
    # it and looks at what it opened, once, for the verdict, the identity and
    # the access (the directory's look is the one taken when it was opened).
    Step(stop_sites.kExistsTest, lambda c: c.name == "openat" and "O_PATH" in c.args and on_old(c)),
    # The run lock: the same file opened again for writing, through what is
    # open, looked at, locked; then its name looked at again.
    Step(stop_sites.kRunLock, lambda c: c.name == "openat" and any(a.startswith("/proc/self/fd/") for a in c.strings())),
    # The reading of every item from the file the existence test opened.
    Step("0003:0001", lambda c: c.name == "read" and on_old(c)),
    Step(stop_sites.kOldConfigClose, lambda c: outer_close(c) and on_old(c)),
    # The checks before writing.
    # The look at the name: with statx its flags too where the file system
    # reports them there, else an opening of its own for them.
    Step(stop_sites.kOldConfigLookUp, lambda c: c.name in ("statx", "newfstatat") and on_old(c)),
    # Each look the checks take fails at a location of its own, apart from
    # the refusal the look may lead to.
    Step(stop_sites.kDirectorySealedLook, lambda c: c.name == "ioctl" and on_directory(c)),
    Step(stop_sites.kDirectoryWritable, lambda c: c.name in ("faccessat", "faccessat2", "access")),
    Step(stop_sites.kOldConfigRemovableLook, lambda c: c.name == "newfstatat" and on_old(c)),
    Step(stop_sites.kNewConfigLookUp, lambda c: c.name == "newfstatat" and on_new(c), single=True),
    Step(stop_sites.kNewConfigRemovableLook, lambda c: c.name == "newfstatat" and on_new(c)),
    # The write step.
    Step(stop_sites.kTempClearStale, lambda c: c.name in faults.UNLINKS and on_temp(c)),
    Step(stop_sites.kTempCreate, lambda c: c.name == "openat" and on_temp(c)),
    Step(stop_sites.kTempTakeOver, lambda c: on_temp(c) and c.name in ("newfstatat", "fchown", "fchmod"),
         optional=True),
    Step(stop_sites.kTempWrite, lambda c: c.name == "write" and on_temp(c)),
    Step(stop_sites.kTempFlush, lambda c: c.name in faults.FLUSHES and on_temp(c)),
    # Read back from the disk after the flush, before the close.
    Step(stop_sites.kTempReadBack, lambda c: is_read_back(c)),
    Step(stop_sites.kTempClose, lambda c: c.name == "close" and on_temp(c)),
    Step(stop_sites.kOldConfigLookBeforeRename, lambda c: c.name == "newfstatat" and on_old(c)),
    Step(stop_sites.kTempRename, lambda c: c.name in faults.RENAMES),
    Step(stop_sites.kRenameFlushDir, lambda c: c.name in faults.FLUSHES),
    Step(stop_sites.kOldConfigLookBeforeRemove, lambda c: c.name == "newfstatat" and on_old(c)),
    Step(stop_sites.kOldConfigRemove, lambda c: c.name in faults.UNLINKS and on_old(c)),
    Step(stop_sites.kRemoveFlushDir, lambda c: c.name in faults.FLUSHES),
    Step(None, lambda c: c.name == "write" and c.first_arg().startswith("1<")),
]


def expected_locations(trace, start):
    """For each call of `trace` from `start` on, the location its failure must
    stop the run at, by STEPS."""
    looking = set()
    for call in trace.calls[start:]:
        m = re.match(r"(\d+)<", call.result)
        if call.name == "openat" and "O_PATH" in call.args and m:
            looking.add(m.group(1))
        elif call.name == "close" and call.first_arg().split("<")[0] in looking:
            looking.discard(call.first_arg().split("<")[0])
            call.inner = True
    found, step, taken = {}, -1, 0
    for i in range(start, len(trace.calls)):
        call = trace.calls[i]
        must_move = step >= 0 and STEPS[step].single and taken >= 1
        chosen, ahead = None, step + 1
        while ahead < len(STEPS):
            if STEPS[ahead].begins(call):
                chosen = ahead
                break
            if not STEPS[ahead].optional:
                if must_move:
                    chosen = ahead
                break
            ahead += 1
        if chosen is not None:
            step, taken = chosen, 0
        if step < 0:
            raise AssertionError(f"the run begins with no step: {call.line}")
        taken += 1
        found[i] = STEPS[step].location
    return found


@dataclass
class StopRow:
    code: int  # the code a stop there always has, or None for the system's
    says: str  # what the line in words says, "line N" for an item's line


def documented_stop_rows():
    """The rows of the design document's stop table, by location; the items
    of lines 1 to 63 stand in one row, at the first."""
    rows = {}
    with open(os.path.join(harness.SOURCE_DIR, "doc", "DESIGN.md")) as f:
        for line in f:
            m = re.match(r"\| (\d{4}:[0-9A-F]{4})(?: to \S+)? \| ([^|]+) \| ([^|]+) \|", line)
            if m:
                code = m.group(2).strip()
                says = m.group(3).strip().replace("`", "")
                rows[m.group(1)] = StopRow(int(code) if code.isdigit() else None, says.split("; with 106")[0])
    return rows


def row_of(rows, location):
    segment, offset = location.split(":")
    if segment == "0003" and 1 <= int(offset, 16) <= 63:
        return rows["0003:0001"]
    return rows[location]


def words_of(row, location):
    """What the line in words says first, for a stop at `location`: its
    subject as the current directory names it, and the row's words."""
    says = row.says.replace("line N", "line %d" % int(location.split(":")[1], 16))
    if says.startswith("the directory "):
        says = "the current directory " + says[len("the directory "):]
    return ("voskel-upgrade: " + says).encode()


def fixtures():
    sample = harness.sample_bytes()
    found = {
        "first upgrade": {harness.OLD: (sample, 0o644)},
        # The older file's mode must be carried over, and the stale temporary
        # file cleared, so this run has calls the first one does not.
        "over an older voskel2.cfg, with a stale temporary file": {
            harness.OLD: (sample, 0o644), harness.NEW: (harness.LONG_OLDER_NEW, 0o600),
            harness.TEMP: (harness.STALE_TEMP, 0o644)},
    }
    # A mode the umask takes from the new file, and another owner: the run
    # must give both back, so its calls to do so are swept too. Only root may
    # give a file away, and only to the owner of the settings it holds.
    if os.geteuid() == 0:
        found[OWNED_ELSEWHERE] = {harness.OLD: (sample, 0o666), harness.NEW: (harness.LONG_OLDER_NEW, 0o666)}
    return found


OWNED_ELSEWHERE = "over a voskel2.cfg of another owner, mode 0666"
OWNERS = {OWNED_ELSEWHERE: {harness.OLD: harness.UNPRIVILEGED, harness.NEW: harness.UNPRIVILEGED}}


@dataclass
class Case:
    fixture: str
    index: int           # of the call in the clean trace
    call: faults.Call    # the call in the clean trace
    kind: str            # "error" or "kill"

    def inject(self):
        what = "error=EIO" if self.kind == "error" else "signal=KILL"
        return f"{self.call.name}:{what}:when={self.call.occurrence}"

    def __str__(self):
        return f"{self.fixture}: {self.kind} at {self.call.name} #{self.call.occurrence} ({self.call.line.split(None, 1)[1][:90]})"


@dataclass
class Outcome:
    result: harness.Result
    trace: faults.Trace
    directory: str
    after: faults.State
    rerun: harness.Result
    final: faults.State


def is_read_back(call):
    return call.name in READ_BACK_CALLS and (call.fd_path() or "").endswith("/" + harness.TEMP)


def with_files(entries, work, owners=None):
    with harness.scratch() as d:
        harness.put_all(d, entries)
        for name, user in (owners or {}).items():
            harness.chown(os.path.join(d, name), user)
        return work(d)


def clean_run(entries, owners):
    def work(d):
        result, trace = faults.traced_run(d, faults.TRACE_ALL)
        return result, trace, d, faults.state_of(d)
    return with_files(entries, work, owners)


def run_case(entries, case):
    def work(d):
        result, trace = faults.traced_run(d, faults.TRACE_ALL, inject=case.inject())
        after = faults.state_of(d)
        rerun = harness.run(d)
        return Outcome(result, trace, d, after, rerun, faults.state_of(d))
    return with_files(entries, work, OWNERS.get(case.fixture))


class EveryCallFails(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.plans = {}
        for name, entries in fixtures().items():
            result, trace, d, state = clean_run(entries, OWNERS.get(name))
            cls.plans[name] = (entries, result, trace, d, state)
        cls.locations = {name: expected_locations(trace, trace.first_naming("."))
                         for name, (_, _, trace, _, _) in cls.plans.items()}
        cls.stop_rows = documented_stop_rows()

    def test_the_clean_runs_upgrade(self):
        for name, (entries, result, trace, _, state) in self.plans.items():
            with self.subTest(name):
                self.assertEqual(result.status, 0)
                self.assertEqual(result.stdout, harness.CLOSING_OUTPUT)
                self.assertEqual(state.names(), {harness.NEW})
                # Tracing changes nothing: an untraced run of the same files agrees.
                plain = with_files(entries, lambda d: (harness.run(d), faults.state_of(d)), OWNERS.get(name))
                self.assertEqual(plain[0].stdout, harness.CLOSING_OUTPUT)
                self.assertEqual((plain[1].files, plain[1].modes), (state.files, state.modes))
                self.assertEqual(trace.ending, "+++ exited with 0 +++")
        # The sweep reaches the calls that give the new file its owner and mode.
        if OWNED_ELSEWHERE in self.plans:
            owned_trace = self.plans[OWNED_ELSEWHERE][2]
            self.assertTrue({"fchown", "fchmod"} <= {c.name for c in owned_trace.calls})

    def cases(self, kind):
        found = []
        for name, (_, _, trace, _, _) in self.plans.items():
            # From the opening of the directory, which the run holds locked.
            start = trace.first_naming(".")
            found += [Case(name, i, trace.calls[i], kind) for i in range(start, len(trace.calls))
                      if kind == "kill" or trace.calls[i].name not in SANITIZER_OWN | CANNOT_FAIL]
        return found

    def sweep(self, kind):
        cases = self.cases(kind)
        with ThreadPoolExecutor(max_workers=max(2, os.cpu_count() or 2)) as pool:
            outcomes = list(pool.map(lambda c: run_case(self.plans[c.fixture][0], c), cases))
        for case, outcome in zip(cases, outcomes):
            with self.subTest(str(case)):
                self.check_landed(case, outcome)
                self.check_guarantee(case, outcome)
                if kind == "error":
                    self.check_pinned(case, outcome)
                self.check_rerun(case, outcome)
        return cases, outcomes

    def signature(self, call, directory):
        return call.name, faults.normalise(call.first_arg(), directory)

    def check_landed(self, case, outcome):
        """The fault hit the call it was aimed at: the same call, by name, by
        count and by what it worked on, as in the clean run."""
        _, _, _, clean_dir, _ = self.plans[case.fixture]
        calls = outcome.trace.calls
        if case.kind == "error":
            hit = [c for c in calls if c.injected()]
            self.assertEqual(len(hit), 1, "the error did not land")
            self.assertIn("EIO", hit[0].result)
        else:
            self.assertEqual(outcome.trace.ending, "+++ killed by SIGKILL +++")
            hit = calls[-1:]
            self.assertEqual(hit[0].result, "?", "the kill did not come at a call")
        self.assertEqual((hit[0].name, hit[0].occurrence), (case.call.name, case.call.occurrence))
        self.assertEqual(self.signature(hit[0], outcome.directory), self.signature(case.call, clean_dir))

    def check_guarantee(self, case, outcome):
        entries, _, clean_trace, _, clean = self.plans[case.fixture]
        after, result = outcome.after, outcome.result
        killed = case.kind == "kill"
        self.assertEqual(result.status == KILLED, killed)

        def as_found(name):
            return (after.files[name], after.modes[name])

        clean_new = (clean.files[harness.NEW], clean.modes[harness.NEW])
        if harness.OLD in after.files:
            self.assertEqual(as_found(harness.OLD), entries[harness.OLD], "voskel.cfg changed")
        else:
            self.assertIn(harness.NEW, after.files, "both files are gone")
        if harness.NEW in after.files:
            allowed = [clean_new]
            if harness.OLD in after.files and harness.NEW in entries:
                allowed.append(entries[harness.NEW])
            self.assertIn(as_found(harness.NEW), allowed, "voskel2.cfg is neither the old one nor the right one")

        # A killed run may leave its temporary file for the next run to clear;
        # a failure removes its own, and only a stale one it failed to clear stays.
        stray = after.names() - set(entries) - {harness.NEW}
        if killed:
            self.assertLessEqual(stray, {harness.TEMP})
        else:
            self.assertEqual(stray, set())
            if harness.TEMP in after.files:
                self.assertEqual(as_found(harness.TEMP), entries[harness.TEMP])

        upgraded = harness.OLD not in after.files and harness.NEW in after.files
        closing_lines = harness.CLOSING_OUTPUT.split(b"\r\n")[:-1]
        if any(line + b"\r\n" in result.stdout for line in closing_lines):
            self.assertTrue(upgraded, "the closing lines were shown without an upgrade")
        if killed:
            self.assertTrue(harness.CLOSING_OUTPUT.startswith(result.stdout), result.stdout)
            return
        if result.status == 0:
            if upgraded:
                # Only a failure after the last flush may pass unreported: until
                # then the upgrade is not safely on the disk.
                last_flush = max(i for i, c in enumerate(clean_trace.calls) if c.name in {"fsync", "fdatasync"})
                self.assertGreater(case.index, last_flush, "a failure before the upgrade was durable went unreported")
                self.assertEqual(result.stdout, self.console_output_without(case, clean_trace))
            else:
                # The existence test found nothing it could open: "not found",
                # nothing done. That answer is only for a file not yet read from.
                first_read = min(i for i, c in enumerate(clean_trace.calls)
                                 if c.name == "read" and (c.fd_path() or "").endswith("/" + harness.OLD))
                self.assertLess(case.index, first_read, "a failure after the existence test went unreported")
                self.assertEqual(result.stdout, harness.NOT_FOUND_OUTPUT)
                self.assertEqual(after.files, {n: d for n, (d, _) in entries.items()})
        else:
            m = harness.STOP_LINE.fullmatch(result.stdout)
            self.assertIsNotNone(m, result.stdout)
            # The location of that very call, as the table has it.
            location = b"%s:%s" % (m.group(2), m.group(3))
            self.assertEqual(location.decode(), self.locations[case.fixture][case.index], "the stop's location")
            # The row decides: the code it names, or the failed call's own;
            # and the words are the row's, about the file the call was working
            # on, followed by what the code says where the row leaves it to it.
            row = row_of(self.stop_rows, location.decode())
            code = row.code if row.code is not None else harness.EIO_CODE
            self.assertEqual(int(m.group(1)), code)
            self.assertEqual(result.status, code)
            self.assertTrue(result.stderr.startswith(words_of(row, location.decode()) +
                                                     (b";" if row.code is not None else b":")), result.stderr)
            self.assertTrue(result.stderr.endswith(b", then run again\n"), result.stderr)
        # Past the point where the upgrade is done, a failure changes nothing.
        if case.call.name == "exit_group" or case.call.first_arg().startswith("1<"):
            self.assertEqual(result.status, 0)
            self.assertTrue(upgraded)

    def check_pinned(self, case, outcome):
        """A failure of the read-back stops at its own location, with
        voskel.cfg and any older voskel2.cfg as they were and the temporary
        file gone."""
        if not is_read_back(case.call):
            return
        entries = self.plans[case.fixture][0]
        self.assertEqual(outcome.result.stdout, harness.stop_line(harness.EIO_CODE, stop_sites.kTempReadBack))
        self.assertEqual(outcome.result.status, harness.EIO_CODE)
        self.assertEqual(outcome.after.files, {n: d for n, (d, _) in entries.items() if n != harness.TEMP})

    def console_output_without(self, case, clean_trace):
        """The closing lines less the bytes of the console write that failed."""
        out, position = harness.CLOSING_OUTPUT, 0
        for i, call in enumerate(clean_trace.calls):
            if call.name == "write" and call.first_arg().startswith("1<"):
                length = int(call.result)
                if i == case.index:
                    return out[:position] + out[position + length:]
                position += length
        return out

    def check_rerun(self, case, outcome):
        _, _, _, _, clean = self.plans[case.fixture]
        want = harness.CLOSING_OUTPUT if harness.OLD in outcome.after.files else harness.NOT_FOUND_OUTPUT
        self.assertEqual(outcome.rerun.stdout, want, "the second run")
        self.assertEqual(outcome.rerun.status, 0, "the second run")
        self.assertEqual(outcome.final.files, clean.files, "after the second run")
        self.assertEqual(outcome.final.modes, clean.modes, "after the second run")

    def test_an_io_error_in_any_call_loses_nothing(self):
        cases, outcomes = self.sweep("error")
        # The sweep reached the writing of the file, its rename and the removal.
        names = {c.call.name for c in cases}
        self.assertLessEqual({"openat", "read", "write", "fsync", "rename", "unlink", "exit_group"}, names)
        self.assertTrue(any(o.result.status == harness.EIO_CODE for o in outcomes))
        # Every step's location was met by a stop there: each is pinned.
        met = {m.group(2) + b":" + m.group(3) for o in outcomes if (m := harness.STOP_LINE.fullmatch(o.result.stdout))}
        every = {loc.encode() for loc in {s.location for s in STEPS} - {None}}
        if os.geteuid() != 0:
            every.discard(b"0001:0004")  # only root takes another identity
        self.assertEqual(every, met)
        for location in met:
            self.assertIsNotNone(row_of(self.stop_rows, location.decode()), "a location of no row in doc/DESIGN.md")
        # And the read-back of the flushed file, in every fixture.
        for fixture in self.plans:
            swept = {c.call.name for c in cases if c.fixture == fixture and is_read_back(c.call)}
            self.assertEqual(swept, READ_BACK_CALLS, fixture)

    def test_a_kill_at_any_call_loses_nothing_and_a_rerun_finishes(self):
        cases, outcomes = self.sweep("kill")
        # Some kills leave both files, some a stale temporary file; the reruns dealt with each.
        self.assertTrue(any(harness.TEMP in o.after.files and harness.TEMP not in self.plans[c.fixture][0]
                            for c, o in zip(cases, outcomes)))
        self.assertTrue(any({harness.OLD, harness.NEW} <= o.after.names() for o in outcomes))


if __name__ == "__main__":
    unittest.main()
