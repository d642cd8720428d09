#!/usr/bin/env bash
# Runs a Windows program under Wine, quietly, in a Wine prefix of its own, so
# that the tests and the build never touch the user's ~/.wine. The prefix is
# made on first use (a few seconds) and kept.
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
# The server, and the services Wine starts with it, are started here with
# none of the caller's terminal, pipes or files: started by a run they would
# hold that run's output open until they exit, and a caller reading the
# output to its end would wait for them. They stay a minute after the last
# program, for the next run to start at once. The lock keeps two first runs
# from starting them both.
(
  flock 9
  if /usr/lib/wine/wineserver -p60 </dev/null >/dev/null 2>&1 9>&-; then
    /usr/lib/wine/wine64 cmd /c exit </dev/null >/dev/null 2>&1 9>&- || true
  fi
) 9>"$WINEPREFIX.lock"
exec /usr/lib/wine/wine64 "$@"
