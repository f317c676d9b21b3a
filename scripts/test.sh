#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: plain, then under ASan/UBSan.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh
bash scripts/build.sh build -DPNGF_TESTS=ON -DPNGF_BENCH=ON -DPNGF_SANITIZE=OFF
(cd build && ctest --output-on-failure -j"$(nproc)")
bash scripts/build.sh build-asan -DPNGF_SANITIZE=ON -DPNGF_TESTS=ON -DPNGF_BENCH=OFF
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j"$(nproc)")
if [ -f scripts/fuzz-smoke.sh ]; then bash scripts/fuzz-smoke.sh; fi
