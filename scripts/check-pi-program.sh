#!/usr/bin/env bash
# Checks that a program is fit for every 32-bit Raspberry Pi: static, and
# built for no more than ARMv6 with VFPv2, which the Pi 1 and Zero have, as
# readelf -A shows what its code was built for. Used by scripts/ci-cross.sh
# and scripts/ci-release.sh.
#   bash scripts/check-pi-program.sh PROGRAM
set -euo pipefail
program=$1

fail() {
  echo "check-pi-program: $*" >&2
  exit 1
}

file "$program" | grep -q 'statically linked' || fail "$program is not static"
attributes=$(readelf -A "$program")
echo "$attributes" | grep -E 'Tag_CPU_arch|Tag_THUMB_ISA_use|Tag_FP_arch|Tag_Advanced_SIMD_arch' || true
echo "$attributes" | grep -Eq '^ *Tag_CPU_arch: v(4T?|5TEJ?|6|6KZ|6K)$' ||
  fail "$program is not built for ARMv6 or older: $(echo "$attributes" | grep Tag_CPU_arch:)"
if echo "$attributes" | grep -E 'v7|v8|Thumb-2|VFPv3|VFPv4|NEON|FP for ARMv8'; then
  fail "$program holds what an ARMv6 with VFPv2 lacks"
fi
echo "$program: static, built for $(echo "$attributes" | sed -n 's/^ *Tag_CPU_arch: //p')"
