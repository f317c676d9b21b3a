#!/usr/bin/env bash
# bench.sh [google benchmark flags...]: builds Release, makes the benchmark corpus
# and the small-file batch, decodes both with this filter and its peers in one
# process pinned to one core (five repetitions each, interleaved with the other
# benchmarks, the fastest counted), times the inflaters a decompressing stream could
# use on the same image data (bench/inflate_bench.cpp, where ISA-L is installed),
# times a one-file pnghost decode as a process against pngtopam, prints the tables and
# draws them (bench/chart.py) into bench/results.svg. The full benchmark output is
# kept in build-release/decode_bench.log and inflate_bench.log. PNGF_BENCH_CPU picks
# the core (default 2).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh
build=$root/build-release
cpu=${PNGF_BENCH_CPU:-2}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DPNGF_TESTS=OFF >/dev/null
targets=(pngfilter pnghost decode_bench corpus-encode)
grep -q '^ISAL_LIBRARY:FILEPATH=/' "$build/CMakeCache.txt" && targets+=(inflate_bench)
cmake --build "$build" -j8 --target "${targets[@]}" >/dev/null
corpus=$root/build/bench-corpus
icons=$root/build/bench-icons
bash bench/make-corpus.sh "$corpus" "$build/bin/corpus-encode"
bash bench/make-icons.sh "$icons"
log=$build/decode_bench.log
summary=$build/bench-summary.tsv
taskset -c "$cpu" "$build/bin/decode_bench" --corpus="$corpus" --icons="$icons" --summary="$summary" \
  --benchmark_min_time=0.2 --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \
  --benchmark_color=false "$@" >"$log"
sed -n '/^machine:/,$p' "$log"

if [ -x "$build/bin/inflate_bench" ]; then
  taskset -c "$cpu" "$build/bin/inflate_bench" --corpus="$corpus" --icons="$icons" \
    --benchmark_min_time=0.05 --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \
    --benchmark_color=false >"$build/inflate_bench.log"
  sed -n '/^damaged/p; /^== Inflate/,$p' "$build/inflate_bench.log"
fi

# One file as a process: start, load, decode, write PAM, exit.
one=$icons/48x48-apps-accessories-calculator.png
process=$build/process-bench.json
taskset -c "$cpu" hyperfine -N --warmup 20 --runs 300 --style none --export-json "$process" \
  -n pnghost "$build/bin/pnghost decode $one -o -" \
  -n pngtopam "pngtopam -alphapam $one" >/dev/null
python3 bench/chart.py "$summary" "$process" bench/results.svg
