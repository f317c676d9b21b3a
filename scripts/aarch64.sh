#!/usr/bin/env bash
# aarch64.sh [BUILD_DIR]: cross-builds everything for Linux aarch64 (cmake/aarch64-linux-gnu.cmake,
# into build-aarch64/ by default) and runs the whole suite under qemu-aarch64-static.
# Needs what scripts/install-deps.sh installs. ctest runs each test program through the
# emulator (CMAKE_CROSSCOMPILING_EMULATOR); the tests that start programs of their own
# (pnghost, the install test's host) need the kernel to hand aarch64 programs to qemu,
# so binfmt_misc is mounted if it is not and qemu-aarch64 registered with it. Where
# that cannot be done, the script says so and leaves those tests out, naming them.
# Tests that measure the process itself skip under the emulator (PNGF_EMULATED).
# Exit status: ctest's, or 1 when the build failed.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
dir=${1:-build-aarch64}
jobs=$(nproc)
(( jobs > 8 )) && jobs=8
SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo

# binfmt_misc: mounted, and qemu-aarch64 registered and enabled (binfmt-support keeps
# the entry that qemu-user-static installs).
binfmt=/proc/sys/fs/binfmt_misc
why=""
if [ ! -e "$binfmt/register" ]; then
  $SUDO mount -t binfmt_misc binfmt_misc "$binfmt" 2>/dev/null ||
    why="binfmt_misc is not mounted and cannot be mounted here (mount -t binfmt_misc failed)"
fi
if [ -z "$why" ] && ! grep -qx enabled "$binfmt/qemu-aarch64" 2>/dev/null; then
  if command -v update-binfmts >/dev/null; then
    $SUDO update-binfmts --import qemu-aarch64 >/dev/null 2>&1 || true
    $SUDO update-binfmts --enable qemu-aarch64 >/dev/null 2>&1 || true
  fi
  grep -qx enabled "$binfmt/qemu-aarch64" 2>/dev/null ||
    why="qemu-aarch64 could not be registered with binfmt_misc (update-binfmts --enable qemu-aarch64 failed)"
fi
[ -n "${PNGF_AARCH64_NO_BINFMT:-}" ] && why="PNGF_AARCH64_NO_BINFMT is set"  # to try the fallback

if ! cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/aarch64-linux-gnu.cmake" \
    -DPNGF_TESTS=ON -DPNGF_BENCH=ON -DPNGF_SANITIZE=OFF >/dev/null ||
    ! cmake --build "$dir" -j"$jobs"; then
  echo "aarch64: build failed"
  exit 1
fi

mapfile -t listed < <(cd "$dir" && ctest --show-only=json-v1 | python3 -c '
import json, sys
for t in json.load(sys.stdin)["tests"]:
    print(t["name"], "spawns" if any(p in " ".join(t.get("command", [])) for p in ("tools_tests", "install_test.sh")) else "-")')
if [ -z "$why" ] && ! "$dir/bin/pnghost" --version >/dev/null 2>&1; then
  why="binfmt_misc has qemu-aarch64, yet an aarch64 program does not start by itself"
fi
[ -n "$why" ] && echo "aarch64: $why; the tests that start aarch64 programs of their own are left out"
left=()
for entry in "${listed[@]}"; do
  name=${entry% *}
  reason=""
  [ -n "$why" ] && [[ $entry == *" spawns" ]] && reason="starts aarch64 programs: no binfmt_misc"
  [ -n "$reason" ] || continue
  echo "aarch64: left out: $name ($reason)"
  left+=("$name")
done
exclude=()
if [ ${#left[@]} -gt 0 ]; then
  echo "aarch64: ${#left[@]} tests left out"
  names=$(printf '%s\n' "${left[@]}" | sed 's/[][\.*^$+?(){}|]/\\&/g' | paste -sd'|')
  exclude=(-E "^($names)\$")
fi
cd "$dir" && ctest --output-on-failure -j"$jobs" "${exclude[@]}"
