#!/usr/bin/env bash
# Installs, with apt-get, whatever a fresh Debian machine lacks for building
# and testing voskel-upgrade. Does nothing when everything is there.
set -euo pipefail

packages=(
  g++ clang libclang-rt-14-dev cmake make
  libgtest-dev libbenchmark-dev
  python3 strace util-linux mount tmux time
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
