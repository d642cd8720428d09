#!/usr/bin/env bash
# Makes every package of a release from the source, into one folder:
#   voskel-upgrade_VERSION_amd64.deb   Debian and Ubuntu on a PC
#   voskel-upgrade_VERSION_arm64.deb   64-bit ARM (Raspberry Pi OS 64-bit)
#   voskel-upgrade_VERSION_armhf.deb   every 32-bit Raspberry Pi (static, ARMv5TE)
#   voskel-upgrade-VERSION-win64.zip   Windows
#   voskel-upgrade-VERSION-dos.zip     DOS
#   SHA256SUMS                         their checksums (sha256sum -c SHA256SUMS)
#
#   bash scripts/release.sh [OUT]      OUT defaults to release/ in the source
#   BUILD_DIR=DIR                      the build trees (default build-release)
#
# It installs with apt-get what it lacks (scripts/deps.sh release). The same
# source gives the same bytes, wherever the tree lies and whenever it runs:
# every time stamp is the source's date, SOURCE_DATE_EPOCH (the last
# commit's in a git clone, or the one set by whoever builds a source
# archive), the compilers leave the trees' paths out, and the archives'
# members are sorted, with fixed owners and modes. In a git clone it takes
# only committed source: a tree with changes is refused.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
out="${1:-$source_dir/release}"
work="${BUILD_DIR:-build-release}"
case "$out" in /*) ;; *) out="$PWD/$out" ;; esac
case "$work" in /*) ;; *) work="$source_dir/$work" ;; esac

fail() {
  echo "release: $*" >&2
  exit 1
}

# Runs a command and shows it first, as the recipe for what it makes.
run() {
  echo "+ $*"
  "$@"
}

if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
  epoch=$SOURCE_DATE_EPOCH
elif git -C "$source_dir" rev-parse --show-toplevel >/dev/null 2>&1 &&
    [ "$(git -C "$source_dir" rev-parse --show-toplevel)" = "$source_dir" ]; then
  changes=$(git -C "$source_dir" status --porcelain)
  [ -z "$changes" ] || fail "the source has changes that are not committed; commit or stash them first:
$changes"
  epoch=$(git -C "$source_dir" log -1 --format=%ct)
else
  fail "not a git clone: set SOURCE_DATE_EPOCH to the source's date (seconds since 1970)"
fi
case "$epoch" in '' | *[!0-9]*) fail "SOURCE_DATE_EPOCH is no number of seconds: '$epoch'" ;; esac
export SOURCE_DATE_EPOCH=$epoch
# Times written in local time (a ZIP's) and file modes are the same for all.
export TZ=UTC
export LC_ALL=C
umask 022

bash scripts/deps.sh release
command -v strip-nondeterminism >/dev/null || fail "strip-nondeterminism is missing (scripts/deps.sh release)"

# Both folders are emptied first: only when they are the script's own, so that
# a folder named by mistake is never emptied.
if [ -e "$work" ] && [ -n "$(ls -A "$work")" ] && [ ! -e "$work/.voskel-release-builds" ]; then
  fail "$work holds files of another kind; name an empty or new folder in BUILD_DIR"
fi
if [ -e "$out" ]; then
  for f in "$out"/* "$out"/.[!.]*; do
    [ -e "$f" ] || continue
    case "$(basename "$f")" in SHA256SUMS | voskel-upgrade[-_]*.deb | voskel-upgrade-*.zip) ;;
      *) fail "$out holds $(basename "$f"), which is no release's; name an empty or new folder" ;;
    esac
  done
fi

echo "== the release of $(date -u -d "@$epoch" '+%Y-%m-%d %H:%M:%S UTC'), built in $work"
rm -rf "$work"
mkdir -p "$work"
: >"$work/.voskel-release-builds"
logs="$work/logs"
mkdir -p "$logs"

common=(-DCMAKE_BUILD_TYPE=Release -DVOSKEL_BUILD_TESTS=OFF -DVOSKEL_REPRODUCIBLE=ON)
# name, toolchain file (none for the PC's own), package kind
builds="amd64:-:DEB arm64:toolchain-aarch64-linux-gnu.cmake:DEB armhf:toolchain-arm-linux-gnueabi.cmake:DEB
win64:toolchain-mingw-w64.cmake:ZIP dos:toolchain-dos.cmake:ZIP"

build_one() {
  local name=$1 toolchain=$2 kind=$3 tree="$work/$1"
  local configure=(cmake -S "$source_dir" -B "$tree" "${common[@]}")
  [ "$toolchain" = - ] || configure+=("-DCMAKE_TOOLCHAIN_FILE=$source_dir/cmake/$toolchain")
  run "${configure[@]}"
  run cmake --build "$tree" -j "$(nproc)"
  run cpack --config "$tree/CPackConfig.cmake" -G "$kind" -B "$tree/package"
}

# The five at once: each is mostly one compile after another.
pids=()
names=()
for entry in $builds; do
  IFS=: read -r name toolchain kind <<<"$entry"
  build_one "$name" "$toolchain" "$kind" >"$logs/$name" 2>&1 &
  pids+=($!)
  names+=("$name")
done
for i in "${!pids[@]}"; do
  if ! wait "${pids[$i]}"; then
    cat "$logs/${names[$i]}"
    fail "the ${names[$i]} build failed"
  fi
  grep '^+ ' "$logs/${names[$i]}"
done

rm -rf "$out"
mkdir -p "$out"
for name in "${names[@]}"; do
  found=("$work/$name"/package/*.deb "$work/$name"/package/*.zip)
  artifacts=()
  for f in "${found[@]}"; do [ -f "$f" ] && artifacts+=("$f"); done
  [ ${#artifacts[@]} -eq 1 ] || fail "the $name build made ${#artifacts[@]} packages, not one"
  cp "${artifacts[0]}" "$out/"
done

# CPack's ZIPs hold each file's time and the builder's owner; set them to
# the source's date, member by member, in sorted order, with fixed modes.
# Its .deb files take SOURCE_DATE_EPOCH already.
for zip in "$out"/*.zip; do
  run strip-nondeterminism --type zip --timestamp "$epoch" "$zip"
done
chmod 644 "$out"/*
touch -d "@$epoch" "$out"/*

(cd "$out" && sha256sum -- *.deb *.zip >SHA256SUMS)
touch -d "@$epoch" "$out/SHA256SUMS"
echo "== in $out:"
(cd "$out" && ls -l --time-style=+ -- * && cat SHA256SUMS)
