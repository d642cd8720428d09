#!/usr/bin/env bash
# CI: the release command as a user runs it, twice. It runs
# scripts/release.sh in this clone, checks what it made (the five packages
# and SHA256SUMS, each package's architecture, lintian on the Debian ones,
# the Pi program's processor), then runs it again in a second clone at
# another path, later, under another umask, and compares the two SHA256SUMS:
# where they differ, diffoscope shows how.
#   BUILD_DIR   where the release and the second clone go (default build-ci-release)
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
work="${BUILD_DIR:-build-ci-release}"
case "$work" in /*) ;; *) work="$source_dir/$work" ;; esac

fail() {
  echo "ci-release: $*" >&2
  exit 1
}

bash scripts/deps.sh release release-check

rm -rf "$work"
mkdir -p "$work"
first="$work/first"
echo "== scripts/release.sh in $source_dir"
BUILD_DIR="$work/first-build" bash scripts/release.sh "$first" >"$work/first.log" 2>&1 ||
  { cat "$work/first.log"; fail "scripts/release.sh failed"; }
tail -n 8 "$work/first.log"

version=$(sed -n 's/^project(voskel-upgrade VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
[ -n "$version" ] || fail "no version in CMakeLists.txt"
expected="SHA256SUMS
voskel-upgrade-$version-dos.zip
voskel-upgrade-$version-win64.zip
voskel-upgrade_${version}_amd64.deb
voskel-upgrade_${version}_arm64.deb
voskel-upgrade_${version}_armhf.deb"
actual=$(cd "$first" && ls -A | LC_ALL=C sort)
[ "$actual" = "$(echo "$expected" | LC_ALL=C sort)" ] || fail "the release holds:
$actual
expected:
$expected"
(cd "$first" && sha256sum -c SHA256SUMS) || fail "SHA256SUMS does not check"
[ "$(wc -l <"$first/SHA256SUMS")" -eq 5 ] || fail "SHA256SUMS does not list the five packages"

echo "== the Debian packages"
for arch in amd64 arm64 armhf; do
  deb="$first/voskel-upgrade_${version}_$arch.deb"
  [ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "$(basename "$deb") is not for $arch"
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "$(basename "$deb") is not version $version"
  lintian --fail-on warning "$deb" || fail "lintian fails $(basename "$deb")"
  echo "$(basename "$deb"): $(dpkg-deb -f "$deb" Architecture), Depends: $(dpkg-deb -f "$deb" Depends)"
  # The README promises Debian 12 and Ubuntu 22.04: a C library of 2.35 at
  # the most (a range check that links the C++ library's exceptions in, say,
  # brings 2.36's arc4random with it).
  floor=$(dpkg-deb -f "$deb" Depends | sed -n 's/.*libc6 (>= \([0-9.]*\)).*/\1/p')
  if [ -n "$floor" ] && ! dpkg --compare-versions "$floor" le 2.35; then
    fail "$(basename "$deb") needs libc6 $floor, newer than the README's Ubuntu 22.04 (2.35)"
  fi
done
# Every 32-bit Pi: the armhf package's program is static, for ARMv5TE,
# and upgrades the sample on the Pi Zero's processor.
unpacked="$work/armhf"
dpkg-deb -x "$first/voskel-upgrade_${version}_armhf.deb" "$unpacked"
pi="$unpacked/usr/bin/voskel-upgrade"
bash scripts/check-pi-program.sh "$pi"
mkdir "$work/pi-run"
cp samples/voskel.cfg "$work/pi-run/"
(cd "$work/pi-run" && setsid -w qemu-arm -cpu arm1176 "$pi" </dev/null >/dev/null) || fail "the armhf program failed on arm1176"
cmp "$work/pi-run/voskel2.cfg" samples/voskel2.cfg || fail "the armhf program wrote another voskel2.cfg"
echo "the armhf program upgrades the sample on arm1176"

echo "== the ZIPs"
python3 - "$first" "$version" <<'PY'
import sys
import zipfile

folder, version = sys.argv[1], sys.argv[2]
for name, want in ((f"voskel-upgrade-{version}-win64.zip",
                    [f"voskel-upgrade-{version}-win64/{n}" for n in ("LICENSE.txt", "README.txt", "voskel-upgrade.exe")]),
                   (f"voskel-upgrade-{version}-dos.zip", ["README.TXT", "VOSKELUP.COM"])):
    members = zipfile.ZipFile(f"{folder}/{name}").infolist()
    names = [m.filename for m in members]
    # Sorted, as the release sorts them, and each with the same time.
    if names != want:
        sys.exit(f"{name} holds {names}, not {want}")
    if len({m.date_time for m in members}) != 1:
        sys.exit(f"{name}: its members' times differ")
    print(f"{name}: {', '.join(names)}")
PY

echo "== again, in a second clone at another path, later, under umask 077"
second_clone="$work/another/path/voskel-upgrade"
mkdir -p "$(dirname "$second_clone")"
git clone -q "$source_dir" "$second_clone"
# A second later at least, so that any time of the build's own would show.
now=$(date +%s)
while [ "$(date +%s)" -le "$now" ]; do sleep 0.1; done
second="$work/second"
(cd "$second_clone" && umask 077 && BUILD_DIR="$work/second-build" bash scripts/release.sh "$second") \
  >"$work/second.log" 2>&1 || { cat "$work/second.log"; fail "the second scripts/release.sh failed"; }
if ! cmp "$first/SHA256SUMS" "$second/SHA256SUMS"; then
  diff "$first/SHA256SUMS" "$second/SHA256SUMS" || true
  for f in "$first"/*.deb "$first"/*.zip; do
    cmp -s "$f" "$second/$(basename "$f")" || diffoscope --text - "$f" "$second/$(basename "$f")" | head -n 80 || true
  done
  fail "two releases of the same source differ"
fi
echo "the two releases, in $source_dir and $second_clone, have the same SHA256SUMS:"
cat "$first/SHA256SUMS"
rm -rf "$second_clone" "$work/first-build" "$work/second-build"
