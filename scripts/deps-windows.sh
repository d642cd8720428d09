#!/usr/bin/env bash
# Installs, with apt-get, whatever a fresh Debian machine lacks for building
# the Windows program with mingw-w64 and testing it under Wine. Does nothing
# when everything is there.
#
# Only the 64-bit compilers with the posix thread model are taken, not the
# mingw-w64 metapackage, which adds the 32-bit and win32-model compilers
# (about 700 MB more). wine64-preloader is only suggested by wine64, but
# without it about one start in several thousand dies before the program runs.
# googletest brings the sources in /usr/src/googletest, which the tests build
# with the cross compilers.
set -euo pipefail

packages=(
  cmake make
  g++-mingw-w64-x86-64-posix
  wine64 wine64-preloader
  googletest
  python3 tmux
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
