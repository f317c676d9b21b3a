#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: plain, then under ASan/UBSan,
# the concurrency tests under TSan, then the fuzz smoke and the replay of every
# committed fuzz regression, then the whole suite built for Linux aarch64 under qemu,
# then the Windows x64 build's tests under wine.
# Every stage runs even when an earlier one failed; the closing line gives each
# stage's counts and the script exits non-zero when any stage failed.
#
# A stage is a function stage_NAME that runs its tests and calls `report LABEL TEXT`
# once; `stages` lists them in order. To add one, write its function and add its name.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh || exit 1
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
jobs=$(nproc)

stages=(plain asan tsan fuzz aarch64 windows)
summary=()
status=0

# report LABEL TEXT [failed]: one part of the closing line; a third argument marks a failure.
report() {
    summary+=("$1: $2")
    [ $# -ge 3 ] && status=1
    return 0
}

# ctest_counts LOG: "N passed, M failed" from ctest's "...tests passed, M tests failed out of T".
ctest_counts() {
    local line failed total
    line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$1" | tail -n 1)
    [ -n "$line" ] || { echo "no result"; return; }
    failed=$(sed -E 's/.* ([0-9]+) tests? failed out of.*/\1/' <<<"$line")
    total=$(sed -E 's/.*failed out of ([0-9]+).*/\1/' <<<"$line")
    echo "$(( total - failed )) passed, $failed failed"
}

# run_suite LABEL BUILD_DIR [VAR=value...]: ctest in BUILD_DIR, reported under LABEL.
run_suite() {
    local label=$1 dir=$2; shift 2
    local log=$logs/${label//\//-}.log ok=1
    (cd "$dir" && env "$@" ctest --output-on-failure -j"$jobs") 2>&1 | tee "$log" || ok=0
    if [ $ok -eq 1 ]; then report "$label" "$(ctest_counts "$log")"; else report "$label" "$(ctest_counts "$log")" failed; fi
}

stage_plain() {
    if bash scripts/build.sh build -DPNGF_TESTS=ON -DPNGF_BENCH=ON -DPNGF_SANITIZE=OFF; then
        run_suite plain build
    else
        report plain "build failed" failed
    fi
}

stage_asan() {
    if bash scripts/build.sh build-asan -DPNGF_SANITIZE=ON -DPNGF_TESTS=ON -DPNGF_BENCH=OFF; then
        run_suite asan/ubsan build-asan ASAN_OPTIONS=detect_leaks=1
    else
        report asan/ubsan "build failed" failed
    fi
}

# ThreadSanitizer: the tests that run instances on several threads at once, and
# pnghost decoding with several jobs, in their own build of everything they use.
stage_tsan() {
    local log=$logs/tsan.log ok=1
    if cmake -S . -B build-tsan -DPNGF_TSAN=ON -DPNGF_TESTS=ON -DPNGF_BENCH=OFF >/dev/null &&
        cmake --build build-tsan -j"$jobs" --target concurrency_tests tools_tests; then
        (cd build-tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
            ctest --output-on-failure -R 'ConcurrentInstances|Outputs.JobsWriteTheBytesOfOneJob') 2>&1 |
            tee "$log" || ok=0
        if [ $ok -eq 1 ]; then report tsan "$(ctest_counts "$log")"; else report tsan "$(ctest_counts "$log")" failed; fi
    else
        report tsan "build failed" failed
    fi
}

stage_fuzz() {
    [ -f scripts/fuzz-smoke.sh ] || { report "fuzz smoke" "not present"; return; }
    local log=$logs/fuzz.log ok=1 smoked passed t
    bash scripts/fuzz-smoke.sh 2>&1 | tee "$log" || ok=0
    smoked=$(sed -n 's/^== \([a-z_]*\): .*smoke from the seeds$/\1/p' "$log")
    passed=0
    for t in $smoked; do
        grep -qE "^FINDING (in replay of|while fuzzing) $t:" "$log" || passed=$((passed + 1))
    done
    if [ $ok -eq 1 ]; then
        report "fuzz smoke" "$passed targets passed"
    elif grep -q '^UNREACHED KERNELS' "$log"; then
        report "fuzz smoke" "$passed of $(wc -w <<<"$smoked") targets passed, kernel entries unreached by the committed corpus" failed
    else
        report "fuzz smoke" "$passed of $(wc -w <<<"$smoked") targets passed" failed
    fi
}

# Cross-built for Linux aarch64 and run under qemu-aarch64-static (scripts/aarch64.sh),
# NEON kernels and golden records included. Tests the script leaves out (named in its
# output, with the reason) are counted on the closing line.
stage_aarch64() {
    local log=$logs/aarch64.log ok=1 left
    bash scripts/aarch64.sh build-aarch64 2>&1 | tee "$log" || ok=0
    if grep -qx 'aarch64: build failed' "$log"; then
        report aarch64 "build failed" failed
        return
    fi
    left=$(sed -nE 's/^aarch64: ([0-9]+) tests left out$/\1/p' "$log")
    local text
    text="$(ctest_counts "$log")${left:+, $left left out}"
    if [ $ok -eq 1 ]; then report aarch64 "$text"; else report aarch64 "$text" failed; fi
}

# Cross-built for Windows x64 with MinGW-w64 and run under wine (scripts/windows.sh):
# the Windows test host against the golden records, the kernel tests, the example
# host, the DLLs' exports and imports.
stage_windows() {
    local log=$logs/windows.log ok=1
    bash scripts/windows.sh build-windows 2>&1 | tee "$log" || ok=0
    if grep -qE '^windows: (build failed|wine does not start)' "$log"; then
        report windows "$(grep -E '^windows: (build failed|wine does not start)' "$log" | head -n 1 | sed 's/^windows: //')" failed
        return
    fi
    if [ $ok -eq 1 ]; then report windows "$(ctest_counts "$log")"; else report windows "$(ctest_counts "$log")" failed; fi
}

for s in "${stages[@]}"; do "stage_$s"; done

# The closing line, e.g. "plain: 520 passed, 0 failed; asan/ubsan: 519 passed, 0 failed;
# tsan: 5 passed, 0 failed; fuzz smoke: 5 targets passed; aarch64: 520 passed, 0 failed;
# windows: 65 passed, 0 failed".
line=""
for part in "${summary[@]}"; do line+="${line:+; }$part"; done
echo "$line"
exit $status
