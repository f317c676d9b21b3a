#!/usr/bin/env bash
# windows.sh [BUILD_DIR]: cross-builds for Windows x64 with MinGW-w64
# (cmake/x86_64-w64-mingw32.cmake, into build-windows/ by default) and runs its tests
# under wine: the Windows test host over the golden inputs, the kernel tests, the
# example host, and the DLLs' exports and imports (tests/windows/). Needs what
# scripts/install-deps.sh installs. No display is needed; the wine prefix is a scratch
# folder (scripts/wine.sh).
# Exit status: ctest's, or 1 when the build failed or wine does not start.
set -uo pipefail
cd "$(dirname "$0")/.." && root=$PWD
dir=${1:-build-windows}
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))
start=$SECONDS

if ! cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/x86_64-w64-mingw32.cmake" \
    -DPNGF_TESTS=ON >/dev/null || ! cmake --build "$dir" -j"$jobs"; then
  echo "windows: build failed"
  exit 1
fi
# The prefix is made at the first start, before ctest starts programs side by side.
if ! bash scripts/wine.sh "$dir/bin/windows_tests.exe" --gtest_list_tests >/dev/null; then
  echo "windows: wine does not start $dir/bin/windows_tests.exe"
  exit 1
fi
(cd "$dir" && ctest --output-on-failure -j"$jobs")
status=$?
echo "windows: $((SECONDS - start)) s"
exit $status
