#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: plain, then under ASan/UBSan,
# the concurrency tests under TSan, then the fuzz smoke and the replay of every
# committed fuzz regression.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

bash scripts/build.sh build -DPNGF_TESTS=ON -DPNGF_BENCH=ON -DPNGF_SANITIZE=OFF
(cd build && ctest --output-on-failure -j"$(nproc)") | tee "$logs/plain.log"
bash scripts/build.sh build-asan -DPNGF_SANITIZE=ON -DPNGF_TESTS=ON -DPNGF_BENCH=OFF
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j"$(nproc)") | tee "$logs/asan.log"
# ThreadSanitizer: the tests that run instances on several threads at once (the only
# ones with threads), in their own build of the filter, host and test support.
cmake -S . -B build-tsan -DPNGF_TSAN=ON -DPNGF_TESTS=ON -DPNGF_BENCH=OFF >/dev/null
cmake --build build-tsan -j"$(nproc)" --target concurrency_tests
(cd build-tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --output-on-failure -R ConcurrentInstances) | tee "$logs/tsan.log"
fuzzed=0
if [ -f scripts/fuzz-smoke.sh ]; then
  bash scripts/fuzz-smoke.sh | tee "$logs/fuzz.log"
  fuzzed=$(grep -c 'smoke from the seeds' "$logs/fuzz.log" || true)
fi

# One closing line for the whole run; any failure has already stopped the script.
count() { sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\).*/\1/p' "$1" | tail -n 1; }
plain=$(count "$logs/plain.log")
asan=$(count "$logs/asan.log")
tsan=$(count "$logs/tsan.log")
echo "all suites: $(( ${plain:-0} + ${asan:-0} + fuzzed )) passed, 0 failed; tsan: ${tsan:-0} passed, 0 failed"
