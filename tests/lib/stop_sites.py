"""Every stop location by the name the code gives it, read from the table of
stop sites itself (src/upgrade/stop_sites.h), so that no test keeps a copy:
`stop_sites.kRunLockTimedOut` is "0001:0005". A name that is not in the
table fails at once, as a site renamed in the code should."""

import os
import re

_SOURCE_DIR = os.environ.get("VOSKEL_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
_SITE = re.compile(r"inline constexpr StopSite (k\w+)\{0x([0-9A-Fa-f]{4}), 0x([0-9A-Fa-f]{4})\};")


def _read():
    with open(os.path.join(_SOURCE_DIR, "src", "upgrade", "stop_sites.h"), encoding="utf-8") as f:
        return {m.group(1): f"{m.group(2).upper()}:{m.group(3).upper()}" for m in _SITE.finditer(f.read())}


LOCATIONS = _read()


def __getattr__(name):
    try:
        return LOCATIONS[name]
    except KeyError:
        raise AttributeError(f"no stop site {name} in src/upgrade/stop_sites.h") from None
