"""The program built for another machine, run under its emulator, against the
x86-64 build: on each case both run in a scratch directory of their own, and
their status, standard output, standard error and the files they leave must
be the same bytes.

The cases are the sample, the edge cases and bad numbers of
tests/lib/v1_cases.py (on PYTHONPATH), and files generated from a fixed
seed: texts of every byte, numbers in
every form the reader takes (and some it refuses), long runs of blanks. A
record field stored in the host's byte order shows on a big-endian machine as
a difference in the written voskel2.cfg.

  VOSKEL_UPGRADE       the program built for the other machine
  VOSKEL_HOST_UPGRADE  the x86-64 build
  VOSKEL_EMULATOR      the command put before the first (qemu-s390x -L ...)
"""

import os
import random
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest

import harness
import v1_cases
import v2_record

TARGET = os.environ.get("VOSKEL_UPGRADE", "")
HOST = os.environ.get("VOSKEL_HOST_UPGRADE", "")
EMULATOR = shlex.split(os.environ.get("VOSKEL_EMULATOR", ""))


def blanks_before_numbers(run_length, stop):
    """The base file with a run of blanks of every kind before each number,
    and `stop` (a byte that is no blank) right after one of them."""
    blanks = bytes(b for b in range(33) if b not in (13, 26))
    run = (blanks * (run_length // len(blanks) + 1))[:run_length]
    lines = v1_cases.base_lines()
    for line in (3, 16, 62):
        lines[line - 1] = run + lines[line - 1]
    lines[4 - 1] = run + stop + lines[4 - 1]
    return v1_cases.dos_file(lines)


def cases():
    """(name, voskel.cfg or None, arguments)"""
    yield "the sample", harness.sample_bytes(), ()
    yield "the sample, --check", harness.sample_bytes(), ("--check",)
    yield "no voskel.cfg", None, ()
    yield "--help", None, ("--help",)
    for name, data, _values, _direct in v1_cases.CASES:
        yield name, data, ()
    for name, data, _item in v1_cases.BAD_NUMBERS:
        yield name, data, ()
    rng = random.Random(28)
    for i in range(12):
        yield f"generated file {i}", v1_cases.generated_file(rng, texts=None), ()
    for i in range(4):
        bad_line = rng.choice([3, 16, 29, 62])
        yield f"generated file with a bad number {i}", v1_cases.generated_file(rng, bad_line, texts=None), ()
    for length, stop in ((63, b"x"), (64, b"\x1a"), (65, b"!"), (4095, b"\x7f"), (4096, b"\xff"), (70000, b"7")):
        yield f"{length} blanks before numbers, then {stop!r}", blanks_before_numbers(length, stop), ()


def run_in(directory, argv, data):
    if data is not None:
        with open(os.path.join(directory, harness.OLD), "wb") as f:
            f.write(data)
    proc = subprocess.run(argv, cwd=directory, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, start_new_session=True, timeout=120)
    left = {}
    for name in sorted(os.listdir(directory)):
        with open(os.path.join(directory, name), "rb") as f:
            left[name] = f.read()
    return proc.returncode, proc.stdout, proc.stderr, left


@unittest.skipUnless(TARGET and HOST, "needs VOSKEL_UPGRADE and VOSKEL_HOST_UPGRADE (scripts/ci-cross.sh sets them)")
class SameAsTheHostBuild(unittest.TestCase):
    def test_every_case_gives_the_host_builds_bytes_output_and_status(self):
        scratch = tempfile.mkdtemp(prefix="voskel-cross-")
        self.addCleanup(shutil.rmtree, scratch)
        # Both programs under one name, so that nothing shown depends on the path.
        programs = {}
        for side, path in (("host", HOST), ("target", TARGET)):
            os.mkdir(os.path.join(scratch, side))
            programs[side] = os.path.join(scratch, side, "voskel-upgrade")
            shutil.copy(path, programs[side])
        count = 0
        for name, data, args in cases():
            with self.subTest(name):
                results = {}
                for side, wrap in (("host", []), ("target", EMULATOR)):
                    # One path for both, as the words after a stop name it.
                    directory = os.path.join(scratch, "run")
                    os.mkdir(directory)
                    try:
                        results[side] = run_in(directory, wrap + [programs[side]] + list(args), data)
                    finally:
                        shutil.rmtree(directory)
                host, target = results["host"], results["target"]
                self.assertEqual(target[0], host[0], "status")
                self.assertEqual(target[1], host[1], "standard output")
                self.assertEqual(target[2], host[2], "standard error")
                self.assertEqual(sorted(target[3]), sorted(host[3]), "the files left")
                for file_name, content in host[3].items():
                    if content != target[3].get(file_name):
                        self.fail(f"{file_name} differs: {v2_record.differences(target[3][file_name], content)}"
                                  if file_name == harness.NEW and len(target[3][file_name]) == harness.RECORD_SIZE
                                  else f"{file_name} differs")
                count += 1
        print(f"\n{count} cases gave the host build's bytes, output and status", file=sys.stderr)
        self.assertGreater(count, 0, "no case was compared")


if __name__ == "__main__":
    unittest.main()
