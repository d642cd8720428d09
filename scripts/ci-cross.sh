#!/usr/bin/env bash
# CI: the program for other Linux machines. For arm64, armhf (the Raspberry
# Pi build: static, from Debian's armel parts, run as on a Pi Zero), ARMv7
# against Debian's own armhf C library, and s390x (big-endian) it
# cross-builds by the toolchain file in cmake/, runs under qemu-user the unit
# tests and the end-to-end tests that compare the written record with the
# layout's own bytes, then runs a table of cases beside the x86-64 build and
# compares status, output and files byte for byte
# (tests/cross/compare_builds.py). For arm64 and armhf it also makes the
# Debian package and checks it with lintian.
#   BUILD_DIR         where the builds go (default build-cross)
#   VOSKEL_CROSS      the triplets to take (default all four)
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
build="${BUILD_DIR:-build-cross}"
case "$build" in /*) ;; *) build="$source_dir/$build" ;; esac
triplets=${VOSKEL_CROSS:-"aarch64-linux-gnu arm-linux-gnueabi arm-linux-gnueabihf s390x-linux-gnu"}

fail() {
  echo "ci-cross: $*" >&2
  exit 1
}

logs=$(mktemp -d /tmp/voskel-cross-logs-XXXXXX)
trap 'rm -rf "$logs"' EXIT
# Runs a step with its output kept aside: its last lines when it passes, the
# whole of it when it fails.
step() {
  local keep=$1
  shift
  if "$@" >"$logs/step" 2>&1; then
    [ "$keep" -eq 0 ] || tail -n "$keep" "$logs/step"
  else
    cat "$logs/step"
    fail "failed: $*"
  fi
}

bash scripts/deps.sh cross
jobs=$(nproc)

# The x86-64 program the others are held to, and its Debian package, whose
# lintian findings the others' may not add to.
echo "== the x86-64 program and package to compare with, in $build/host"
step 0 cmake -S "$source_dir" -B "$build/host" -DCMAKE_BUILD_TYPE=Release -DVOSKEL_BUILD_TESTS=OFF
step 0 cmake --build "$build/host" -j "$jobs"
rm -rf "$build/host/deb"
step 0 cpack --config "$build/host/CPackConfig.cmake" -G DEB -B "$build/host/deb"
host="$build/host/voskel-upgrade"
lintian_tags() {
  lintian --display-info "$1" 2>/dev/null | sed -n 's/^\([EWIXP]\): voskel-upgrade[^:]*: \([^ ]*\).*/\1 \2/p' | sort -u
}
host_tags=$(lintian_tags "$build/host"/deb/*.deb)

# The Pi program's users and groups come from /etc/passwd and /etc/group
# alone: as root it acts as the owner of a directory of a user listed there,
# refuses one whose owner has no entry, and never opens a module of the user
# database (libnss_*), which a static program cannot load safely.
check_pi_user_database() {
  local program=$1 emulator=$2 scratch nobody_uid trace
  echo "== armhf: users and groups from the files alone, as root"
  if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: the owner's look-up is made only as root"
    return 0
  fi
  command -v strace >/dev/null || fail "strace is needed for the look-ups' check"
  nobody_uid=$(getent passwd nobody | cut -d: -f3)
  [ -n "$nobody_uid" ] || fail "no user nobody in /etc/passwd"
  scratch=$(mktemp -d /tmp/voskel-cross-users-XXXXXX)
  chmod 755 "$scratch"
  mkdir "$scratch/known" "$scratch/unknown"
  cp samples/voskel.cfg "$scratch/known/"
  cp samples/voskel.cfg "$scratch/unknown/"
  chown -R "$nobody_uid:$(id -g nobody)" "$scratch/known"
  # An owner that no file names.
  local stranger=54321
  while getent passwd "$stranger" >/dev/null; do stranger=$((stranger + 1)); done
  chown -R "$stranger:$stranger" "$scratch/unknown"
  trace="$scratch/trace"
  (cd / && strace -f -e trace=openat -o "$trace" setsid -w $emulator "$program" "$scratch/known" \
    </dev/null >"$scratch/known.out" 2>&1) || { cat "$scratch/known.out"; fail "armhf: the upgrade as root of nobody's folder failed"; }
  [ "$(stat -c %u "$scratch/known/voskel2.cfg")" = "$nobody_uid" ] || fail "armhf: voskel2.cfg is not nobody's"
  cmp "$scratch/known/voskel2.cfg" samples/voskel2.cfg || fail "armhf: nobody's voskel2.cfg is not the sample's"
  grep -q '"/etc/passwd"' "$trace" || fail "armhf: /etc/passwd was not read"
  grep -q '"/etc/group"' "$trace" || fail "armhf: /etc/group was not read"
  ! grep 'libnss_' "$trace" || fail "armhf: a module of the user database was looked for"
  local status=0
  (cd / && setsid -w $emulator "$program" "$scratch/unknown" </dev/null >"$scratch/unknown.out" 2>&1) || status=$?
  [ "$status" -eq 5 ] || { cat "$scratch/unknown.out"; fail "armhf: a folder of an owner with no account gave status $status, not 5"; }
  grep -q '^Runtime error 005 at 0001:0004\.' "$scratch/unknown.out" || fail "armhf: the refusal is not 0001:0004"
  [ "$(ls -A "$scratch/unknown")" = voskel.cfg ] || fail "armhf: the refused folder was changed"
  cmp "$scratch/unknown/voskel.cfg" samples/voskel.cfg || fail "armhf: the refused folder's voskel.cfg changed"
  rm -rf "$scratch"
  echo "armhf: nobody's folder upgraded as nobody, uid $stranger's refused at 0001:0004; no libnss_ module looked for"
}

# The end-to-end modules that need neither strace (which would trace the
# emulator) nor a child run of the program (which the kernel cannot start
# without binfmt): those that tests/e2e/CMakeLists.txt labels qemu.
qemu_modules() {
  ctest --test-dir "$1" -N -L '^qemu$' | sed -n 's/^ *Test *#[0-9]*: e2e\.\(test_[a-z0-9_]*\)$/\1/p' | tr '\n' ' '
}

# The name of each build: its package's architecture, where it makes one.
arch_of() {
  case "$1" in
    aarch64-linux-gnu) echo arm64 ;;
    arm-linux-gnueabi) echo armhf ;;
    arm-linux-gnueabihf) echo armv7 ;;
    s390x-linux-gnu) echo s390x ;;
    *) fail "no toolchain for $1" ;;
  esac
}

# The three builds at once: each is mostly one compile after another.
started=$SECONDS
pids=()
for triplet in $triplets; do
  tree="$build/$(arch_of "$triplet")"
  (cmake -S "$source_dir" -B "$tree" -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/toolchain-$triplet.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOSKEL_WERROR=ON -DVOSKEL_BUILD_BENCHMARKS=ON &&
    cmake --build "$tree" -j "$jobs") \
    >"$logs/build-$triplet" 2>&1 &
  pids+=($!)
done
i=0
for triplet in $triplets; do
  if ! wait "${pids[$i]}"; then
    cat "$logs/build-$triplet"
    fail "the build by cmake/toolchain-$triplet.cmake failed"
  fi
  i=$((i + 1))
done
echo "== built by cmake/toolchain-*.cmake in $((SECONDS - started)) s"

for triplet in $triplets; do
  arch=$(arch_of "$triplet")
  tree="$build/$arch"
  case "$arch" in
    arm64) qemu=qemu-aarch64 ;;
    armhf | armv7) qemu=qemu-arm ;;
    s390x) qemu=qemu-s390x ;;
  esac
  # The Pi build is static and runs alone on the Pi Zero's processor
  # (ARM1176, ARMv6 with VFPv2), as its tests under CTest do; the others with
  # their C library from /usr/TRIPLET.
  if [ "$arch" = armhf ]; then
    emulator="$qemu -cpu arm1176"
  else
    emulator="$qemu -L /usr/$triplet"
  fi
  started=$SECONDS

  echo "== $arch: built by cmake/toolchain-$triplet.cmake in $tree"
  file "$tree/voskel-upgrade"
  if [ "$arch" = armhf ]; then
    bash scripts/check-pi-program.sh "$tree/voskel-upgrade"
  fi

  echo "== $arch: the unit tests under $qemu"
  step 3 ctest --test-dir "$tree" -j "$jobs" --output-on-failure -E '^(e2e\.|textin\.read_faults$)'

  if [ "$arch" = armv7 ]; then
    # A 32-bit ARM without NEON (the Cortex-R5F has VFP alone): the scan
    # must find that out and keep to the ways the processor has, or the
    # tests die of an illegal instruction.
    echo "== armv7: the reader's tests on a processor without NEON (qemu-arm -cpu cortex-r5f)"
    step 2 $qemu -cpu cortex-r5f -L /usr/$triplet "$tree/tests/textin/textin_tests"
    step 0 $qemu -cpu cortex-r5f -L /usr/$triplet "$tree/bench/scan_ways" 1
    ! grep -q '^  neon ' "$logs/step" || fail "armv7: the NEON way was taken on a processor without NEON"
  fi

  echo "== $arch: the ways of the blank scan side by side (under qemu a ratio says only which is not slower)"
  step 9 $emulator "$tree/bench/scan_ways" 5
  # The scan's tests above held every way in the list to the byte classes;
  # on ARM the NEON way must be among them.
  # The Pi build is soft-float, which cannot build NEON: it has none.
  case "$arch" in
    arm64 | armv7) grep -q '^  neon ' "$logs/step" || fail "$arch: the blank scan has no NEON way" ;;
    armhf) ! grep -q '^  neon ' "$logs/step" || fail "armhf: the Pi build has a NEON way" ;;
  esac

  e2e_modules=$(qemu_modules "$tree")
  [ -n "$e2e_modules" ] || fail "$arch: no end-to-end module is labelled qemu in $tree"
  echo "== $arch: end-to-end tests under $qemu ($e2e_modules)"
  wrapper_dir=$(mktemp -d /tmp/voskel-cross-XXXXXX)
  # Runs as other users read it too, and the program beside it: the build
  # tree may lie in a folder that only root can enter.
  chmod 755 "$wrapper_dir"
  install -m 755 "$tree/voskel-upgrade" "$wrapper_dir/voskel-upgrade.$arch"
  printf '#!/bin/sh\nexec %s %s "$@"\n' "$emulator" "$wrapper_dir/voskel-upgrade.$arch" >"$wrapper_dir/voskel-upgrade"
  chmod 755 "$wrapper_dir/voskel-upgrade"
  (cd tests/e2e && step 3 env VOSKEL_UPGRADE="$wrapper_dir/voskel-upgrade" VOSKEL_SOURCE_DIR="$source_dir" \
    PYTHONPATH="$source_dir/tests/lib" PYTHONDONTWRITEBYTECODE=1 python3 -m unittest $e2e_modules) || { rm -rf "$wrapper_dir"; exit 1; }
  rm -rf "$wrapper_dir"

  echo "== $arch: the same bytes, output and status as the x86-64 build"
  step 6 env VOSKEL_UPGRADE="$tree/voskel-upgrade" VOSKEL_HOST_UPGRADE="$host" VOSKEL_EMULATOR="$emulator" \
    VOSKEL_SOURCE_DIR="$source_dir" PYTHONPATH="$source_dir/tests/lib" PYTHONDONTWRITEBYTECODE=1 \
    python3 tests/cross/compare_builds.py

  if [ "$arch" = armhf ]; then
    check_pi_user_database "$tree/voskel-upgrade" "$emulator"
  fi

  if [ "$arch" = arm64 ] || [ "$arch" = armhf ]; then
    echo "== $arch: cpack -G DEB"
    rm -rf "$tree/deb"
    step 0 cpack --config "$tree/CPackConfig.cmake" -G DEB -B "$tree/deb"
    debs=("$tree"/deb/*.deb)
    [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one .deb in $tree/deb"
    deb=${debs[0]}
    dpkg-deb -f "$deb" Package Version Architecture Depends
    [ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "$(basename "$deb") is not for $arch"
    # The static Pi program depends on nothing; arm64's on what the x86-64 one does.
    if [ "$arch" = armhf ]; then
      [ -z "$(dpkg-deb -f "$deb" Depends)" ] || fail "$(basename "$deb") depends on $(dpkg-deb -f "$deb" Depends)"
    else
      [ "$(dpkg-deb -f "$deb" Depends)" = "$(dpkg-deb -f "$build"/host/deb/*.deb Depends)" ] ||
        fail "$(basename "$deb") depends on other packages than the x86-64 one"
    fi
    step 0 lintian --fail-on warning "$deb"
    new_tags=$(comm -13 <(echo "$host_tags") <(lintian_tags "$deb"))
    [ -z "$new_tags" ] || fail "lintian finds in $(basename "$deb") what it does not in the x86-64 package: $new_tags"
    # The packaged program, stripped by the target's strip, still upgrades
    # the sample as the build tree's does.
    unpacked=$(mktemp -d /tmp/voskel-cross-deb-XXXXXX)
    dpkg-deb -x "$deb" "$unpacked/root"
    file "$unpacked/root/usr/bin/voskel-upgrade" | grep -q ', stripped' || fail "the packaged program is not stripped"
    if [ "$arch" = armhf ]; then
      bash scripts/check-pi-program.sh "$unpacked/root/usr/bin/voskel-upgrade"
    fi
    mkdir "$unpacked/run"
    cp samples/voskel.cfg "$unpacked/run/"
    (cd "$unpacked/run" && setsid -w $emulator "$unpacked/root/usr/bin/voskel-upgrade" </dev/null >/dev/null) ||
      fail "the packaged program failed on the sample"
    mkdir "$unpacked/host"
    cp samples/voskel.cfg "$unpacked/host/"
    (cd "$unpacked/host" && setsid -w "$host" </dev/null >/dev/null)
    cmp "$unpacked/run/voskel2.cfg" "$unpacked/host/voskel2.cfg" || fail "the packaged program wrote another record"
    rm -rf "$unpacked"
    echo "$(basename "$deb"): lintian finds nothing the x86-64 package lacks"
  fi

  echo "== $arch: done in $((SECONDS - started)) s"
done
