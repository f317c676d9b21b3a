#!/usr/bin/env bash
# Builds the fuzz targets, replays the committed regressions and PngSuite's broken
# files through each, then fuzzes each target briefly from the seeds; checks that the
# committed corpus calls every filled kernel table entry; then builds the targets as a
# continuous-fuzzing service does and runs each of those briefly. Exits non-zero on
# any finding or unreached entry; the inputs that found something are left in
# build-fuzz/artifacts.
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

# Fuzzing, here and on the service, starts from the committed corpus, so that corpus
# must call every kernel of every set's table (scripts/fuzz-kernel-reach.sh).
echo "== kernel reach of the seeds, PngSuite and the regressions"
reach_log=$out/artifacts/kernel-reach.log
unreached=0
if ! bash "$root/scripts/fuzz-kernel-reach.sh" --committed >"$reach_log" 2>&1; then
    echo "UNREACHED KERNELS: the committed corpus leaves table entries uncalled; give them seeds" \
        "(fuzz/make_seeds.cpp, AddKernelSeeds) and write them with bash scripts/fuzz-seeds.sh:"
    unreached=1
fi
tail -1 "$reach_log"

# The continuous-fuzzing service's build (.clusterfuzzlite/build.sh) with the variables
# the service sets, into build-fuzz/service/out; then each target it wrote, run as the
# service runs it (from its zipped seeds, with its dictionary) for a few seconds.
# build.sh builds on $(nproc) cores, which OMP_NUM_THREADS bounds here.
service=$out/service
service_seconds=${FUZZ_SERVICE_SECONDS:-3}
rm -rf "$service"
mkdir -p "$service/out" "$service/work"
echo "== service build: .clusterfuzzlite/build.sh"
service_flags="-fsanitize=address,fuzzer-no-link"
if ! env CC=clang CXX=clang++ CFLAGS="$service_flags" CXXFLAGS="$service_flags" \
        LIB_FUZZING_ENGINE=-fsanitize=fuzzer OUT="$service/out" WORK="$service/work" SRC="$root/.." \
        OMP_NUM_THREADS="$build_jobs" bash "$root/.clusterfuzzlite/build.sh" >"$out/artifacts/service-build.log" 2>&1; then
    echo "FINDING in the service build:"; tail -20 "$out/artifacts/service-build.log"
    status=1
else
    for t in "${targets[@]}"; do
        run=$service/run/$t
        mkdir -p "$run/seeds" "$run/corpus"
        if [ ! -x "$service/out/$t" ] || ! unzip -q "$service/out/${t}_seed_corpus.zip" -d "$run/seeds"; then
            echo "FINDING in the service build: no $t or no ${t}_seed_corpus.zip in its output"
            status=1
            continue
        fi
        dict=(); [ -f "$service/out/$t.dict" ] && dict=(-dict="$service/out/$t.dict")
        if ! "$service/out/$t" "${dict[@]}" -max_len=65536 -max_total_time="$service_seconds" \
                -artifact_prefix="$out/artifacts/service-$t-" "$run/corpus" "$run/seeds" >"$out/artifacts/service-$t.log" 2>&1; then
            echo "FINDING while running the service build of $t:"
            grep -E 'INVARIANT|ERROR|SUMMARY|Test unit written' "$out/artifacts/service-$t.log" | head -20
            status=1
        fi
        echo "== service $t: $(ls "$run/seeds" | wc -l) seeds, $(grep -E '^#[0-9]+' "$out/artifacts/service-$t.log" | tail -1)"
    done
fi
if [ $status -ne 0 ]; then
    echo "fuzz smoke: FINDINGS (see $out/artifacts)"
elif [ $unreached -ne 0 ]; then
    echo "fuzz smoke: no findings; kernel table entries unreached by the committed corpus (see $reach_log)"
else
    echo "fuzz smoke: no findings"
fi
exit $(( status | unreached ))
