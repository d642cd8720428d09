"""The line in words on standard error that follows what the run shows, as a
table of cases run on Linux and, against the Windows build, under Wine:
where nothing was found, the directory searched and what to do (or that it
is upgraded already); a file named as the directory; a read-only
voskel.cfg, which stops the upgrade before it starts; and the line of a
failed directory among several. The fixed lines stay as they are. (Ctrl-C's
words are shown where a real Ctrl-C can be pressed: test_terminal on Linux,
test_windows under Wine.)"""

import os
import stat
import unittest

import harness
import stop_sites

WINDOWS = bool(os.environ.get("VOSKEL_WINE_RUN"))
SAMPLE = harness.sample_bytes()


def shown(path):
    """`path` as the program names it: Wine shows the Linux root as Z:."""
    real = os.path.realpath(path)
    return "Z:" + real.replace("/", "\\") if WINDOWS else real


WORD = "folder" if WINDOWS else "directory"
WORDS = "folders" if WINDOWS else "directories"
END = "\r\n" if WINDOWS else "\n"
MAKE_WRITABLE = "attrib -r" if WINDOWS else "chmod u+w"


def not_found(top):
    return (f"there is no voskel.cfg in the {WORD} {shown(top)}, so nothing was changed; run it in the {WORD} that "
            f"holds voskel.cfg, or name that {WORD}")


def beside_voskel2(top):
    harness.put(top, harness.NEW, b"\x01" * harness.RECORD_SIZE)
    return (f"there is no voskel.cfg in the {WORD} {shown(top)}, but voskel2.cfg is there: it is upgraded already, "
            "and nothing was changed")


def read_only_old(top):
    os.chmod(harness.put(top, harness.OLD, SAMPLE), 0o444)
    return (f"voskel.cfg is read-only, and the upgrade would remove it after writing voskel2.cfg, so it did not "
            f"start; make it writable ({MAKE_WRITABLE} voskel.cfg), then run again")


class LineInWords(unittest.TestCase):
    def test_each_case_gives_its_line_and_touches_nothing(self):
        # (case, what to put in the directory, giving the words; the arguments;
        # the status; standard output)
        cases = [
            ("not found", not_found, lambda top: [], 0, harness.NOT_FOUND_OUTPUT),
            ("not found beside voskel2.cfg", beside_voskel2, lambda top: [], 0, harness.NOT_FOUND_OUTPUT),
            ("a read-only voskel.cfg", read_only_old, lambda top: [], 5,
             harness.stop_line(5, stop_sites.kOldConfigReadOnly)),
        ]
        for name, prepare, args, status, stdout in cases:
            with self.subTest(name), harness.scratch() as top:
                words = prepare(top)
                before = harness.snapshot(top)
                result = harness.run(top, args=args(top))
                self.assertEqual((result.status, result.stdout), (status, stdout))
                self.assertEqual(result.stderr, f"voskel-upgrade: {words}{END}".encode())
                self.assertEqual(harness.snapshot(top), before)

    def test_a_file_named_as_the_directory_is_said_to_be_one_and_its_directory_named(self):
        with harness.scratch() as top:
            os.mkdir(os.path.join(top, "VOSKEL"))
            inside = harness.put(os.path.join(top, "VOSKEL"), "VOSKEL.CFG", SAMPLE)
            before = harness.snapshot(top)
            # Named in full, as a file dropped onto the program arrives, and
            # by its name alone in its own directory.
            cases = [(top, shown(inside), f"{shown(inside)} is a file, not a {WORD}; name the {WORD} that holds it, "
                                          f"{shown(os.path.dirname(inside))}, then run again"),
                     (os.path.dirname(inside), "VOSKEL.CFG",
                      f"VOSKEL.CFG is a file, not a {WORD}: it is in the current {WORD}, where the upgrade runs "
                      "when none is named; run it without naming one")]
            for cwd, argument, words in cases:
                with self.subTest(argument):
                    result = harness.run(cwd, args=[argument])
                    self.assertEqual((result.status, result.stdout),
                                     (3, harness.stop_line(3, stop_sites.kNamedDirectory)))
                    self.assertEqual(result.stderr, f"voskel-upgrade: {words}{END}".encode())
            self.assertEqual(harness.snapshot(top), before)

    def test_a_failed_directory_among_several_reads_as_one_sentence(self):
        with harness.scratch() as top:
            good, missing = os.path.join(top, "GOOD"), os.path.join(top, "MISSING")
            os.mkdir(good)
            harness.put(good, harness.OLD, SAMPLE)
            read_only = os.path.join(top, "READONLY")
            os.mkdir(read_only)
            read_only_old(read_only)
            separator = "\\" if WINDOWS else "/"
            result = harness.run(top, args=[shown(good), shown(missing), shown(read_only)])
            self.assertEqual(result.stdout.decode().split(END), [
                f"{shown(good)}: upgraded",
                f"{shown(missing)}: failed (Runtime error 003 at 0004:0001): the {WORD} {shown(missing)} could not "
                f"be entered: there is no {WORD} of that name; check the name of the {WORD}, then run again",
                f"{shown(read_only)}: failed (Runtime error 005 at 0001:0021): {shown(read_only)}{separator}"
                f"voskel.cfg is read-only, and the upgrade would remove it after writing voskel2.cfg, so it did "
                f"not start; make it writable ({MAKE_WRITABLE} {shown(read_only)}{separator}voskel.cfg), then run "
                "again",
                f"3 {WORDS}: 1 upgraded, 0 nothing to upgrade, 2 failed", ""])
            self.assertEqual(result.status, 3)
            self.assertEqual(sorted(os.listdir(good)), [harness.NEW])
            self.assertTrue(stat.S_IMODE(os.stat(os.path.join(read_only, harness.OLD)).st_mode) == 0o444)


if __name__ == "__main__":
    unittest.main()
