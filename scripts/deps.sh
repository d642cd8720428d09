#!/usr/bin/env bash
# Installs with apt-get the Debian packages that a job needs, and does nothing
# when they are all there.
#   bash scripts/deps.sh SET...          install what the SETs lack
#   bash scripts/deps.sh --print SET...  list the SETs' packages, one a line
# The sets (each holds what it names, nothing more):
#   build    build the program and run it (scripts/run-sample.sh)
#   test     build, and run every test (scripts/test.sh)
#   clang    the release's default clang and its sanitizer and fuzzer runtime
#   fuzz     build and run the fuzz target
#   bench    build and run the benchmarks
#   package  the install rules and the Debian package
#   package-check  what checks the package: lintian, and groff and man-db
#            for the man page
#   windows  cross-build the Windows program and test it under Wine
#   dos      the DOS program (g++ -m16) and its tests inside DOSBox and on
#            FreeDOS in QEMU
#   cross    the arm64, armhf and s390x builds, the Raspberry Pi one (armel
#            parts, packaged for armhf), their tests under qemu-user and
#            their Debian packages
#   release  every package of a release (scripts/release.sh)
#   release-check  what checks a release: lintian, qemu-user for the Pi
#            program, diffoscope for two releases that differ
#   ci       all of them
# Without a SET it takes `test`. As root it runs apt-get itself, otherwise
# through sudo; with neither it names the command for root and exits 1.
set -euo pipefail

# clang and libclang-rt-dev are Debian's default-version packages, so the
# names hold on every release; libclang-rt-dev pulls in the runtime of the
# clang that `clang` is.
#
# For Windows only the 64-bit compilers with the posix thread model are
# taken, not the mingw-w64 metapackage, which adds the 32-bit and
# win32-model compilers (about 700 MB more). wine64-preloader is only
# suggested by wine64, but without it about one start in several thousand
# dies before the program runs. googletest brings the sources in
# /usr/src/googletest, which the tests build with the cross compilers.
#
# The DOS build takes g++-12-multilib, the 32-bit runtime of the release's
# g++, not the g++-multilib metapackage: that one (and gcc-multilib)
# conflicts with Debian's cross compilers, and installing one set would
# remove the other. The cross compilers' C libraries (libc6-dev-arm64-cross
# and the others) come with them; qemu-user runs their programs with
# -L /usr/TRIPLET, without binfmt.
set_packages() {
  case "$1" in
    build) echo g++ cmake make gzip ;;
    test) set_packages build && echo libgtest-dev python3 strace util-linux util-linux-extra mount e2fsprogs xfsprogs btrfs-progs tmux dosbox fusefat mtools dosfstools acl fuse3 libfuse3-dev pkg-config ;;
    clang) echo clang libclang-rt-dev ;;
    fuzz) set_packages build && set_packages clang ;;
    bench) set_packages build && echo libbenchmark-dev python3 time ;;
    package) set_packages build && echo binutils file dpkg-dev ;;
    package-check) echo lintian groff man-db ;;
    windows) echo cmake make g++-mingw-w64-x86-64-posix wine64 wine64-preloader googletest python3 tmux ;;
    dos) set_packages build && echo g++-12-multilib python3 util-linux dosbox mtools dosfstools qemu-system-x86 ;;
    cross) set_packages build && echo g++-aarch64-linux-gnu g++-arm-linux-gnueabihf g++-arm-linux-gnueabi g++-s390x-linux-gnu qemu-user googletest python3 dpkg-dev file lintian strace ;;
    release) set_packages package && echo g++-aarch64-linux-gnu g++-arm-linux-gnueabi g++-mingw-w64-x86-64-posix g++-12-multilib git strip-nondeterminism ;;
    release-check) echo lintian qemu-user python3 file diffoscope-minimal ;;
    ci) for s in test clang fuzz bench package package-check windows dos cross release release-check; do set_packages "$s" || return 1; done ;;
    *)
      echo "deps.sh: no set '$1' (build, test, clang, fuzz, bench, package, package-check, windows, dos, cross, release, release-check, ci)" >&2
      return 1 ;;
  esac
}

print=0
if [ "${1:-}" = --print ]; then
  print=1
  shift
fi
[ $# -gt 0 ] || set -- test

# Every package once, in the order first named.
packages=()
for set_name in "$@"; do
  names=$(set_packages "$set_name") || exit 2
  for p in $names; do
    case " ${packages[*]} " in *" $p "*) ;; *) packages+=("$p") ;; esac
  done
done

if [ "$print" -eq 1 ]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  echo "voskel-upgrade needs packages that are not installed. As root, run:" >&2
  echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
  exit 1
fi
echo "installing: ${missing[*]}"
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
