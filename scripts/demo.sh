#!/usr/bin/env bash
# The main job: installs what is missing, builds, decodes the bundled sample through
# the filter and prints what the filter reported about it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh
bash scripts/build.sh build-demo -DPNGF_TESTS=OFF -DPNGF_BENCH=OFF -DPNGF_SANITIZE=OFF
mkdir -p build-demo/out
./build-demo/bin/pnghost decode samples/showcase.png -o build-demo/out/showcase.png
echo "wrote build-demo/out/showcase.png"
./build-demo/bin/pnghost info samples/showcase.png
