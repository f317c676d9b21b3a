#!/usr/bin/env bash
# Installs what is missing, builds, and runs pnghost on the bundled sample.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh
bash scripts/build.sh build -DPNGF_TESTS=OFF -DPNGF_BENCH=OFF
./build/bin/pnghost
