#!/usr/bin/env bash
# Builds the fuzz targets, replays the committed regressions and PngSuite's broken
# files through each, then fuzzes each target briefly from the seeds. Exits non-zero
# on any finding; the inputs that found something are left in build-fuzz/artifacts.
set -euo pipefail
source "$(dirname "$0")/fuzz-common.sh"
cd "$root"
out=$root/build-fuzz
seconds=${FUZZ_SMOKE_SECONDS:-20}   # per target
workers=$(( cores >= 8 ? 2 : 1 ))

build_fuzz "$out"
rm -rf "$out/smoke" "$out/artifacts"
mkdir -p "$out/artifacts"

mapfile -t layout_files < <(replay_files)
mapfile -t differential_files < <(ls -d "$root"/fuzz/seeds-differential/* 2>/dev/null)
status=0
for t in "${targets[@]}"; do
    files=("${layout_files[@]}")
    is_differential "$t" && files=("${differential_files[@]}")
    if [ ${#files[@]} -gt 0 ]; then
        echo "== $t: replaying ${#files[@]} files"
        if ! "$out/bin/$t" -artifact_prefix="$out/artifacts/$t-replay-" "${files[@]}" >"$out/artifacts/$t-replay.log" 2>&1; then
            echo "FINDING in replay of $t:"; grep -E 'INVARIANT|ERROR|SUMMARY|Running:' "$out/artifacts/$t-replay.log" | tail -20
            status=1
        fi
    fi
done
# Open findings are shown, not failed on: they wait for their fix, and a fixed one is
# to be taken off the list so that it guards from then on.
mapfile -t open < <(open_files)
for f in "${open[@]}"; do
    still=""
    for t in "${targets[@]}"; do
        is_differential "$t" && continue
        "$out/bin/$t" "$f" >/dev/null 2>&1 || still="$still $t"
    done
    if [ -n "$still" ]; then
        echo "== open finding $(basename "$f") still reproduces in:$still"
    else
        echo "== open finding $(basename "$f") no longer reproduces: remove it from fuzz/regressions/OPEN"
    fi
done
for t in "${targets[@]}"; do
    echo "== $t: ${seconds}s smoke from the seeds"
    mkdir -p "$out/smoke/$t"
    mapfile -t seeds < <(seed_dirs "$t")
    if ! "$out/bin/$t" -fork="$workers" -max_total_time="$seconds" "${fuzz_flags[@]}" \
            -artifact_prefix="$out/artifacts/$t-" "$out/smoke/$t" "${seeds[@]}" >"$out/artifacts/$t-smoke.log" 2>&1; then
        echo "FINDING while fuzzing $t:"; grep -E 'INVARIANT|ERROR|SUMMARY|Test unit written' "$out/artifacts/$t-smoke.log" | head -20
        status=1
    fi
    grep -E '^#[0-9]+' "$out/artifacts/$t-smoke.log" | tail -1 || true
done
[ $status -eq 0 ] && echo "fuzz smoke: no findings" || echo "fuzz smoke: FINDINGS (see $out/artifacts)"
exit $status
