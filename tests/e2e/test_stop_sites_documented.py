"""Every location a run can stop at is listed for the user: each one of the
table in src/upgrade/stop_sites.h stands in the README's table of locations
and in the man page's, and neither lists one the program does not have."""

import os
import re
import unittest

import harness


def read(*parts):
    with open(os.path.join(harness.SOURCE_DIR, *parts), encoding="utf-8") as f:
        return f.read()


def program_sites():
    """The fixed locations of stop_sites.h; the item locations, one for each
    of the 63 lines, are listed as one range."""
    text = read("src", "upgrade", "stop_sites.h")
    found = {f"{int(a, 16):04X}:{int(b, 16):04X}"
             for a, b in re.findall(r"StopSite\s+k\w+\{0x([0-9A-Fa-f]+),\s*0x([0-9A-Fa-f]+)\}", text)}
    if "OldConfigItem(int line)" in text:
        found.add("0003:0001")
    return found


def readme_sites():
    text = read("README.md")
    table = text[text.index("## Locations"):text.index("## How an upgrade goes")]
    return set(re.findall(r"^\| (\d{4}:[0-9A-F]{4})\b", table, re.M))


def man_sites():
    text = read("doc", "voskel-upgrade.1")
    table = text[text.index(".SH DIAGNOSTICS"):text.index(".SH ENVIRONMENT")]
    return set(re.findall(r"^\.BR? (\d{4}:[0-9A-F]{4})\b", table, re.M))


class StopSitesDocumented(unittest.TestCase):
    def test_both_tables_list_exactly_the_programs_locations(self):
        sites = program_sites()
        self.assertGreater(len(sites), 30)
        for name, listed in (("README.md", readme_sites()), ("the man page", man_sites())):
            with self.subTest(name):
                self.assertEqual(sorted(sites - listed), [], f"not listed in {name}")
                self.assertEqual(sorted(listed - sites), [], f"listed in {name} but not in the program")


if __name__ == "__main__":
    unittest.main()
