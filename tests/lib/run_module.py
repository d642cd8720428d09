"""Runs one unittest module for CTest, as `python3 -m run_module MODULE` in
the module's folder, and says in its status what ran: 0 when every case that
ran passed, 1 when one failed or none was found, and SKIPPED (77, the
SKIP_RETURN_CODE of cmake/python-tests.cmake) when every case skipped, so that
CTest reports the module as skipped rather than passed. A module in which
some cases ran and others skipped passes; its last line names how many
skipped, and each skipped case is listed above with its reason."""

import sys
import unittest

SKIPPED = 77


class CountingResult(unittest.TextTestResult):
    """Counts the cases, and the subtests, that ran and passed."""

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.passed = 0

    def addSuccess(self, test):
        super().addSuccess(test)
        self.passed += 1

    def addSubTest(self, test, subtest, err):
        super().addSubTest(test, subtest, err)
        if err is None:
            self.passed += 1


def main(argv):
    if len(argv) != 2:
        print("usage: python3 -m run_module MODULE", file=sys.stderr)
        return 2
    suite = unittest.defaultTestLoader.loadTestsFromName(argv[1])
    result = unittest.TextTestRunner(verbosity=2, resultclass=CountingResult).run(suite)
    if not result.wasSuccessful():
        return 1
    if result.passed == 0:
        if result.skipped:
            print(f"{argv[1]}: every case skipped ({len(result.skipped)})", file=sys.stderr)
            return SKIPPED
        print(f"{argv[1]}: no case ran", file=sys.stderr)
        return 1
    if result.skipped:
        print(f"{argv[1]}: {result.passed} passed, {len(result.skipped)} skipped (listed above)", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
