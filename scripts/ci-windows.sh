#!/usr/bin/env bash
# CI for the Windows program: cross-built with mingw-w64, its unit tests and
# end-to-end cases run under Wine, and the ZIP package made and checked.
#   BUILD_DIR=build-windows bash scripts/ci-windows.sh
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD_DIR:-build-windows}"

bash scripts/deps.sh windows

cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release \
  -DVOSKEL_WERROR=ON
cmake --build "$build" -j"$(nproc)"

echo "== unit tests under Wine"
ctest --test-dir "$build" -LE e2e -j2 --output-on-failure
echo "== end-to-end cases under Wine"
ctest --test-dir "$build" -L e2e --output-on-failure

echo "== the ZIP package"
(cd "$build" && cpack -G ZIP)
# The ZIP is named for the project's version, as CMake read it.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "ci-windows: no project version in $build/CMakeCache.txt" >&2; exit 1; }
python3 - "$build/voskel-upgrade-$version-win64.zip" "voskel-upgrade-$version-win64" <<'PY'
import re
import sys
import zipfile

archive = zipfile.ZipFile(sys.argv[1])
folders = {n.split("/", 1)[0] for n in archive.namelist()}
names = sorted(n.split("/", 1)[1] for n in archive.namelist())
want = ["LICENSE.txt", "README.txt", "voskel-upgrade.exe"]
if names != want:
    sys.exit(f"{sys.argv[1]} holds {names}, not {want}")
top = sys.argv[2]
if folders != {top}:
    sys.exit(f"{sys.argv[1]} unpacks into {folders}")
for name in ("README.txt", "LICENSE.txt"):
    text = archive.read(f"{top}/{name}")
    # Every line ends in CR LF, for Notepad: no LF without its CR.
    if text.count(b"\n") == 0 or text.count(b"\n") != text.count(b"\r\n"):
        sys.exit(f"{name}: not every line ends in CR LF")
    # Within 80 columns, for Notepad and a console window.
    for number, line in enumerate(text.decode().split("\r\n"), 1):
        if len(line) > 80:
            sys.exit(f"{name} line {number} is {len(line)} columns wide: {line!r}")
readme = archive.read(f"{top}/README.txt").decode()
# For Windows users alone: nothing of the build, the tests or Linux.
for developer in (r"\bcmake\b", r"\bctest\b", r"scripts/", r"apt-get", r"\bman\b", r"\bchmod\b", r"strace", "@"):
    if re.search(developer, readme):
        sys.exit(f"README.txt mentions {developer!r}")
# The paths it names are the ZIP's.
for folder in re.findall(r"voskel-upgrade-[\d.]+-win64", readme):
    if folder not in folders:
        sys.exit(f"README.txt names the folder {folder}, the ZIP holds {folders}")
print(f"{sys.argv[1]}: {', '.join(names)}; the texts end their lines in CR LF")
PY
