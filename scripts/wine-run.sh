#!/usr/bin/env bash
# Runs a Windows program under Wine, quietly, in a Wine prefix of its own, so
# that the tests and the build never touch the user's ~/.wine. The prefix is
# made on first use (a few seconds) and kept; the wine server stays up for a
# few seconds after each run, so the next one starts at once.
#
#   scripts/wine-run.sh program.exe [arguments...]
#
# VOSKEL_WINEPREFIX names another prefix folder.
set -euo pipefail

export WINEDEBUG=-all
export WINEPREFIX="${VOSKEL_WINEPREFIX:-${TMPDIR:-/tmp}/voskel-wine-$(id -u)}"
# No prompts to install Mono or Gecko when the prefix is made: nothing here
# needs them.
export WINEDLLOVERRIDES="mscoree,mshtml="
exec /usr/lib/wine/wine64 "$@"
