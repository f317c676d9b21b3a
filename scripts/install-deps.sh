#!/usr/bin/env bash
# Installs the Debian packages the build, tests, benchmarks and fuzzers need.
set -euo pipefail
pkgs=(build-essential cmake pkg-config zlib1g-dev libpng-dev libexpat1-dev libgtest-dev
      libbenchmark-dev libjpeg-dev libspng-dev libstb-dev liblodepng-dev libdeflate-dev clang libclang-rt-14-dev)
missing=()
for p in "${pkgs[@]}"; do dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p"); done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
