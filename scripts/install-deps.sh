#!/usr/bin/env bash
# Installs the Debian packages the build, tests, benchmarks and fuzzers need, then the
# sanitizer and libFuzzer runtime of the clang that was installed (libclang-rt-N-dev,
# N being that clang's major version; older releases ship it in libclang-common-N-dev,
# which clang already depends on).
set -euo pipefail
pkgs=(build-essential cmake pkg-config zlib1g-dev libpng-dev libexpat1-dev libgtest-dev
      libbenchmark-dev libjpeg-dev libspng-dev libstb-dev liblodepng-dev libdeflate-dev clang
      netpbm hyperfine)  # the last two: the process benchmark of scripts/bench.sh
SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
updated=0
install() {
  local missing=() p
  for p in "$@"; do dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p"); done
  [ ${#missing[@]} -gt 0 ] || return 0
  if [ $updated -eq 0 ]; then $SUDO apt-get update -qq; updated=1; fi
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
}
install "${pkgs[@]}"
clang_major=$(clang -dumpversion | cut -d. -f1)
runtime=libclang-rt-$clang_major-dev
if ! dpkg -s "$runtime" >/dev/null 2>&1; then
  if [ $updated -eq 0 ]; then $SUDO apt-get update -qq; updated=1; fi
  if apt-cache show "$runtime" >/dev/null 2>&1; then install "$runtime"; fi
fi
