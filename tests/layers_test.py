"""The layers of src/ as the design has them: the platform calls nothing
above it, its shared headers name no system, no code above it asks which
system it is built for, and the end of a run is written once."""

import os
import re
import unittest

SOURCE_DIR = os.environ.get("VOSKEL_SOURCE_DIR", os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
SRC = os.path.join(SOURCE_DIR, "src")
# What a compiler or our build defines for one system; a CPU's features
# (__SSE2__, __x86_64__) are no system.
SYSTEM_MACROS = re.compile(r"\b(_WIN32|_WIN64|WIN32|__linux__|__unix__|__APPLE__|__MSDOS__|__DJGPP__|"
                           r"VOSKEL_TARGET_\w+)\b")


def sources(folder):
    for root, _, files in os.walk(folder):
        for name in sorted(files):
            if name.endswith((".h", ".cpp")):
                path = os.path.join(root, name)
                with open(path, encoding="utf-8") as f:
                    yield os.path.relpath(path, SRC), f.read()


class Layers(unittest.TestCase):
    def test_the_platform_includes_nothing_above_it(self):
        for name, text in sources(os.path.join(SRC, "platform")):
            with self.subTest(name):
                self.assertEqual(re.findall(r'#include "((?:upgrade|textin)/[^"]+)"', text), [])

    def test_the_seams_headers_have_no_conditional_code(self):
        for name, text in sources(os.path.join(SRC, "platform")):
            if os.path.dirname(name) == "platform":
                with self.subTest(name):
                    self.assertEqual(re.findall(r"^[ \t]*#[ \t]*if.*$", text, re.M), [])

    def test_no_code_above_the_platform_asks_for_a_system(self):
        for name, text in sources(SRC):
            if not name.startswith("platform" + os.sep):
                with self.subTest(name):
                    conditions = re.findall(r"^[ \t]*#[ \t]*(?:if|ifdef|ifndef|elif)\b(.*)$", text, re.M)
                    self.assertEqual([c for c in conditions if SYSTEM_MACROS.search(c)], [])

    def test_the_fatal_stop_and_the_ends_of_the_process_are_defined_once(self):
        for function in ("FatalIoStop", "EndProcess", "ActOnPendingInterrupt"):
            with self.subTest(function):
                defined = [name for name, text in sources(SRC) if name.endswith(".cpp")
                           and re.search(r"^(?:\[\[noreturn\]\] )?void %s\([^;]*\{" % function, text, re.M)]
                self.assertEqual(defined, [os.path.join("platform", "process_end.cpp")])


if __name__ == "__main__":
    unittest.main()
