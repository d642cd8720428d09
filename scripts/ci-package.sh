#!/usr/bin/env bash
# Checks voskel-upgrade as users get it: `cmake --install` into a scratch
# prefix, the man page, and the Debian package (built with CPack, listed,
# checked by lintian, installed, run once on a copy of the sample, and
# removed again). dpkg -i makes it root's job; CI runs as root.
# BUILD_DIR picks the build tree (default build-package).
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
build="${BUILD_DIR:-build-package}"
case "$build" in /*) ;; *) build="$source_dir/$build" ;; esac

fail() {
  echo "ci-package: $*" >&2
  exit 1
}

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

echo "== packaging tools"
bash scripts/deps.sh package package-check

scratch=$(mktemp -d /tmp/voskel-package-XXXXXX)
installed=0
cleanup() {
  local status=$?
  if [ "$installed" -eq 1 ]; then
    echo "== removing the package after a failure"
    $sudo dpkg -r voskel-upgrade || true
  fi
  rm -rf "$scratch"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

echo "== Release build in $build"
cmake -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVOSKEL_BUILD_TESTS=OFF
cmake --build "$build" -j "$(nproc)"
project_version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$project_version" ] || fail "no project version in $build/CMakeCache.txt"

echo "== cmake --install into a scratch prefix"
prefix="$scratch/prefix"
cmake --install "$build" --prefix "$prefix"
expected_tree="./bin/voskel-upgrade
./share/doc/voskel-upgrade/README.md
./share/doc/voskel-upgrade/changelog.gz
./share/doc/voskel-upgrade/copyright
./share/man/man1/voskel-upgrade.1.gz"
actual_tree=$(cd "$prefix" && find . -type f -o -type l | LC_ALL=C sort)
[ "$actual_tree" = "$expected_tree" ] || fail "installed tree differs:
$actual_tree
expected:
$expected_tree"
[ -x "$prefix/bin/voskel-upgrade" ] || fail "bin/voskel-upgrade is not executable"
# Both carry the project's version, which the build filled in.
sed 's/@PROJECT_VERSION@/'"$project_version"'/g' doc/voskel-upgrade.1 >"$scratch/voskel-upgrade.1"
maintainer=$(sed -n 's/^VOSKEL_PACKAGE_MAINTAINER:STRING=//p' "$build/CMakeCache.txt")
[ -n "$maintainer" ] || fail "no maintainer in $build/CMakeCache.txt"
sed -e 's/@PROJECT_VERSION@/'"$project_version"'/g' -e 's|@VOSKEL_CHANGELOG_MAINTAINER@|'"$maintainer"'|g' \
  packaging/changelog >"$scratch/changelog"
gzip -dc "$prefix/share/man/man1/voskel-upgrade.1.gz" | cmp - "$scratch/voskel-upgrade.1" ||
  fail "the installed man page is not doc/voskel-upgrade.1 with version $project_version"
gzip -dc "$prefix/share/doc/voskel-upgrade/changelog.gz" | cmp - "$scratch/changelog" ||
  fail "the installed changelog is not packaging/changelog with version $project_version"
# The installed guide is the README up to its part on the source, which
# speaks of files that are not installed.
installed_readme="$prefix/share/doc/voskel-upgrade/README.md"
# (Less the blank lines before the mark.)
sed '/^<!-- The rest is about the source/,$d' README.md | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}' >"$scratch/README.md"
cmp "$installed_readme" "$scratch/README.md" || fail "the installed README is not the first part of README.md"
for source_only in 'scripts/' 'samples/' 'doc/' 'build-' 'cmake '; do
  ! grep -nF "$source_only" "$installed_readme" || fail "the installed README speaks of $source_only"
done
grep -q '^## Running it' "$installed_readme" || fail "the installed README lacks the part on running it"
# Both are read in a terminal: 80 columns at most.
width=$(LC_ALL=C.UTF-8 wc -L <README.md)
[ "$width" -le 80 ] || fail "README.md has a line $width columns wide (80 at most):
$(grep -nE '.{81}' README.md)"
cmp "$prefix/share/doc/voskel-upgrade/copyright" packaging/copyright || fail "the installed copyright differs"

echo "== the uninstall target takes away all that the install put there"
cmake --build "$build" --target uninstall >"$scratch/uninstall.out"
left=$(cd "$prefix" && find . -mindepth 1 \( -type f -o -type l -o -path ./share/doc/voskel-upgrade \) | LC_ALL=C sort)
[ -z "$left" ] || fail "after the uninstall target the prefix still holds: $left"
cmake --install "$build" --prefix "$prefix" >/dev/null

echo "== man page: groff -man -Tutf8 -ww -z"
groff -man -Tutf8 -ww -z "$scratch/voskel-upgrade.1" 2>"$scratch/groff.err" || fail "groff failed"
if [ -s "$scratch/groff.err" ]; then
  cat "$scratch/groff.err" >&2
  fail "groff warned about the man page"
fi

echo "== cpack -G DEB"
rm -rf "$build/deb"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$build/deb"
debs=("$build"/deb/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one .deb in $build/deb"
deb=${debs[0]}

echo "== dpkg-deb -c $(basename "$deb")"
dpkg-deb -c "$deb" | tee "$scratch/contents"
dpkg-deb -I "$deb"
for path in ./usr/bin/voskel-upgrade ./usr/share/man/man1/voskel-upgrade.1.gz \
    ./usr/share/doc/voskel-upgrade/copyright ./usr/share/doc/voskel-upgrade/changelog.gz \
    ./usr/share/doc/voskel-upgrade/README.md; do
  grep -q " $path\$" "$scratch/contents" || fail "the package lacks $path"
done
if awk '$2 != "root/root"' "$scratch/contents" | grep -q .; then
  fail "the package holds files not owned by root/root"
fi
# The package's version is the project's, as the man page and the changelog say it.
version=$(dpkg-deb -f "$deb" Version)
[ "$version" = "$project_version" ] || fail "the package is version $version, the project $project_version"
head -n 1 "$scratch/changelog" | grep -qF "voskel-upgrade ($version)" ||
  fail "the changelog does not start with version $version"

# The maintainer is whoever built it, as the build named them.
[ "$(dpkg-deb -f "$deb" Maintainer)" = "$maintainer" ] ||
  fail "the package's maintainer is $(dpkg-deb -f "$deb" Maintainer), the build named $maintainer"

echo "== lintian --fail-on warning"
lintian --fail-on warning --display-info "$deb"

echo "== dpkg -i"
if dpkg-query -W -f='${Status}' voskel-upgrade 2>/dev/null | grep -q 'install ok installed'; then
  echo "note: voskel-upgrade was already installed; it is replaced and then removed"
fi
installed=1
# Slim images tell dpkg to leave out man pages and documentation; this
# package's own are part of what is checked here.
$sudo dpkg --path-include='/usr/share/man/man1/voskel-upgrade.1.gz' \
  --path-include='/usr/share/doc/voskel-upgrade/*' -i "$deb"

echo "== the installed program on a copy of samples/voskel.cfg"
[ "$(command -v voskel-upgrade)" = /usr/bin/voskel-upgrade ] || fail "voskel-upgrade is not /usr/bin/voskel-upgrade"
mkdir "$scratch/run" "$scratch/reference"
cp samples/voskel.cfg "$scratch/run/voskel.cfg"
cp samples/voskel.cfg "$scratch/reference/voskel.cfg"
# A session of its own has no terminal, so the console writes to stdout.
status=0
(cd "$scratch/run" && setsid -w /usr/bin/voskel-upgrade </dev/null >"$scratch/run.out") || status=$?
[ "$status" -eq 0 ] || fail "the installed voskel-upgrade exited with status $status"
printf 'Thankyou for using VOSKEL UPGRADE V1.00 - V2.00. To run type:\r\nVOSKEL\r\n' |
  cmp - "$scratch/run.out" || fail "unexpected output from the installed program"
[ "$(ls -A "$scratch/run")" = voskel2.cfg ] || fail "after the run the folder holds: $(ls -A "$scratch/run")"
size=$(stat -c %s "$scratch/run/voskel2.cfg")
[ "$size" -eq 5442 ] || fail "voskel2.cfg has $size bytes, not 5442"
# The packaged binary is stripped; it must still write what the build's does.
(cd "$scratch/reference" && setsid -w "$build/voskel-upgrade" </dev/null >/dev/null)
cmp "$scratch/run/voskel2.cfg" "$scratch/reference/voskel2.cfg" ||
  fail "the packaged program wrote another voskel2.cfg than the build tree's"

echo "== man -w voskel-upgrade"
page=$(man -w voskel-upgrade)
[ "$page" = /usr/share/man/man1/voskel-upgrade.1.gz ] || fail "man -w found '$page'"

echo "== dpkg -r"
$sudo dpkg -r voskel-upgrade
installed=0
[ ! -e /usr/bin/voskel-upgrade ] || fail "/usr/bin/voskel-upgrade is still there after dpkg -r"
[ ! -e /usr/share/doc/voskel-upgrade ] || fail "/usr/share/doc/voskel-upgrade is still there after dpkg -r"

echo "package checks passed: $(basename "$deb")"
