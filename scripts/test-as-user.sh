#!/usr/bin/env bash
# CI: builds and runs every test as a plain user, as a newcomer without root
# would, and lists the tests that skipped because they need root. Run as
# root: it copies the source tree (without .git and build trees) to a scratch
# directory of that user's, then runs scripts/test.sh there through setpriv.
# Extra arguments go to cmake's configure step.
#   PLAIN_USER  the user (default nobody)
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(id -u)" -ne 0 ]; then
  echo "test-as-user.sh switches to another user, so it needs root; as a plain user run scripts/test.sh" >&2
  exit 2
fi
bash scripts/deps.sh test

user="${PLAIN_USER:-nobody}"
group=$(id -gn "$user")
work=$(mktemp -d /tmp/voskel-plain-user.XXXXXX)
trap 'rm -rf "$work"' EXIT
tar --exclude=./.git --exclude='./build*' -cf - . | tar -C "$work" -xf -
chown -R "$user:$group" "$work"
chmod 0755 "$work"

echo "tests as $user (uid $(id -u "$user")), in $work"
status=0
setpriv --reuid="$user" --regid="$group" --clear-groups -- \
  env HOME="$work" BUILD_DIR="$work/build" bash "$work/scripts/test.sh" "$@" || status=$?

# ctest shows the output of failed tests only; the skips are in its log.
log="$work/build/Testing/Temporary/LastTest.log"
skipped=$(grep -hE "skipped '?\"?needs root|\[  SKIPPED \]" "$log" 2>/dev/null | sed 's/^ *//' | sort -u || true)
if [ -n "$skipped" ]; then
  echo "skipped as $user, for want of root:"
  echo "$skipped" | sed 's/^/  /'
elif [ "$status" -eq 0 ]; then
  echo "no test reported a skip for want of root; did the tests run as $user?" >&2
  status=1
fi
exit "$status"
