#!/usr/bin/env bash
# CI: checks that scripts/run-sample.sh, the first command of the README,
# installs none of what only the tests, clang, fuzzing, the benchmarks, the
# package, the Windows, the DOS or the cross builds need, even on a machine
# that lacks all of it, and that all the sets can be installed together. It
# compares the sets of scripts/deps.sh, and on Debian also what
# apt-get would pull in for the build set; it installs nothing and needs no
# second machine.
set -euo pipefail
cd "$(dirname "$0")/.."

fail=0
verb=holds
problem() {
  echo "check-deps: $*" >&2
  fail=1
}

# The sets a script asks deps.sh for, one a line.
sets_asked_by() {
  sed -n 's/^[[:space:]]*bash scripts\/deps\.sh[[:space:]]*//p' "$1" | tr ' ' '\n' | grep -v '^$' | sort -u
}

# The first command asks for the build set alone.
asked=$(sets_asked_by scripts/run-sample.sh)
[ "$asked" = build ] || problem "scripts/run-sample.sh asks deps.sh for: $(echo $asked) (only build is right)"

build=$(bash scripts/deps.sh --print build | sort -u)
test_set=$(bash scripts/deps.sh --print test | sort -u)
ci=$(bash scripts/deps.sh --print ci | sort -u)

# What the first command must not install: everything the other sets add.
later=$(comm -13 <(echo "$build") <(echo "$ci"))
[ -n "$later" ] || problem "the other sets add nothing to build; the comparison would show nothing"
in_build=$(comm -12 <(echo "$build") <(echo "$later"))
[ -z "$in_build" ] || problem "the build set holds packages of the later sets: $(echo $in_build)"

# scripts/test.sh builds too, so its set holds the build set.
missing=$(comm -23 <(echo "$build") <(echo "$test_set"))
[ -z "$missing" ] || problem "the test set lacks build packages: $(echo $missing)"

if ! command -v apt-cache >/dev/null 2>&1; then
  echo "check-deps: no apt-cache here; only the sets were compared"
elif ! compgen -G '/var/lib/apt/lists/*_Packages*' >/dev/null; then
  echo "check-deps: no package lists (apt-get update); only the sets were compared"
else
  # Every name exists on this release (no pinned versions of another one).
  for p in $ci; do
    apt-cache show --no-all-versions "$p" >/dev/null 2>&1 || problem "no package '$p' on this release"
  done
  # What installing the build set pulls in: its dependencies, recursively,
  # without recommends, as deps.sh installs. Packages of priority required
  # are on every Debian system already, so they install nothing; binutils
  # comes with g++ (the package set names it for its own use).
  closure=$(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks \
    --no-replaces --no-enhances $build | grep -v '^[ <]' | sort -u)
  pulled=()
  for p in $(comm -12 <(echo "$closure") <(echo "$later")); do
    priority=$(apt-cache show --no-all-versions "$p" | sed -n 's/^Priority: //p' | head -n 1)
    [ "$priority" = required ] || [ "$p" = binutils ] || pulled+=("$p")
  done
  [ ${#pulled[@]} -eq 0 ] || problem "installing the build set would pull in: ${pulled[*]}"
  # Every set installs beside every other on a fresh machine: apt-get,
  # simulating on an empty package database, finds no conflict among them
  # (g++-multilib and the cross compilers, for one, cannot both be there).
  empty=$(mktemp -d)
  : >"$empty/status"
  if ! apt-get -s -qq -o Dir::State::status="$empty/status" -o Debug::NoLocking=1 \
      install --no-install-recommends $ci >"$empty/out" 2>&1; then
    grep -E '^E:| : ' "$empty/out" >&2 || true
    problem "the sets cannot all be installed together on a fresh machine"
  fi
  rm -rf "$empty"
  verb="pulls in"
fi

[ "$fail" -eq 0 ] || exit 1
echo "check-deps: the build set names $(echo "$build" | wc -l) packages and $verb none of the $(echo "$later" | wc -l) that only the tests, clang, fuzzing, the benchmarks, the package, the Windows, the DOS and the cross builds need"
