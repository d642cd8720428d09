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
python3 - "$build/voskel-upgrade-$version-win64.zip" <<'PY'
import sys
import zipfile

names = sorted(n.split("/", 1)[1] for n in zipfile.ZipFile(sys.argv[1]).namelist())
want = ["LICENSE.txt", "README.md", "voskel-upgrade.exe"]
if names != want:
    sys.exit(f"{sys.argv[1]} holds {names}, not {want}")
print(f"{sys.argv[1]}: {', '.join(names)}")
PY
