#!/usr/bin/env bash
# CI for the DOS program: VOSKELUP.COM built with g++ -m16, its tests run
# inside DOSBox (headless) against the outcomes of the Linux program, and
# the ZIP package made and checked.
#   BUILD_DIR=build-dos bash scripts/ci-dos.sh
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD_DIR:-build-dos}"
linux="$build-linux"

bash scripts/deps.sh dos

echo "== the Linux program, whose outcomes the DOS program must match"
cmake -S . -B "$linux" -DVOSKEL_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=Release -DVOSKEL_WERROR=ON
cmake --build "$linux" -j"$(nproc)" --target voskel-upgrade

echo "== the DOS program"
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-dos.cmake -DVOSKEL_WERROR=ON \
  -DVOSKEL_LINUX_PROGRAM="$PWD/$linux/voskel-upgrade"
cmake --build "$build" -j"$(nproc)"
# DOS loads a .COM into one 64 KiB segment; the linker script refuses more,
# and less than 12 KiB left free of it.
size=$(stat -c %s "$build/VOSKELUP.COM")
echo "VOSKELUP.COM: $size bytes"

echo "== every build type links, and says how much of the segment it leaves free"
for type in Debug Release RelWithDebInfo MinSizeRel; do
  typed=$(mktemp -d)
  cmake -S . -B "$typed" -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-dos.cmake -DVOSKEL_WERROR=ON \
    -DVOSKEL_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE="$type" >/dev/null
  said=$(cmake --build "$typed" -j"$(nproc)" --target voskelup 2>&1 | grep -E '^VOSKELUP.COM: [0-9]+ bytes free of its 64 KiB segment$' || true)
  rm -rf "$typed"
  free=${said#VOSKELUP.COM: }
  free=${free%% *}
  if [ -z "$said" ] || [ "$free" -lt 12288 ]; then
    echo "the $type build did not say it leaves 12 KiB free: '$said'" >&2
    exit 1
  fi
  echo "$type: $said"
done

echo "== its tests inside DOSBox (those on FreeDOS are a stage of their own, ci-freedos.sh)"
ctest --test-dir "$build" -E '^freedos\.' --output-on-failure

echo "== the ZIP package"
(cd "$build" && cpack -G ZIP)
# The ZIP is named for the project's version, as CMake read it.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "ci-dos: no project version in $build/CMakeCache.txt" >&2; exit 1; }
python3 - "$build/voskel-upgrade-$version-dos.zip" <<'PY'
import re
import sys
import zipfile

archive = zipfile.ZipFile(sys.argv[1])
names = sorted(archive.namelist())
if names != ["README.TXT", "VOSKELUP.COM"]:
    sys.exit(f"{sys.argv[1]} holds {names}, not README.TXT and VOSKELUP.COM")
for name in names:
    if not re.fullmatch(r"[A-Z0-9_]{1,8}(\.[A-Z0-9_]{1,3})?", name):
        sys.exit(f"{name} is no DOS name")
readme = archive.read("README.TXT")
if readme.replace(b"\r\n", b"").count(b"\n") or readme.replace(b"\r\n", b"").count(b"\r"):
    sys.exit("README.TXT has line ends other than CR LF")
if not readme.endswith(b"\r\n") or re.search(rb"@\w+@", readme):
    sys.exit("README.TXT is not filled in")
# Within the 80 columns of a DOS screen (TYPE README.TXT).
for number, line in enumerate(readme.split(b"\r\n"), 1):
    if len(line) > 80:
        sys.exit(f"README.TXT line {number} is {len(line)} columns wide: {line!r}")
print(f"{sys.argv[1]}: {', '.join(names)}")
PY
