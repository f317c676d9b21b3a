#!/usr/bin/env bash
# bench.sh [google benchmark flags...]: builds Release, makes the benchmark corpus,
# decodes it with this filter and its peers (five repetitions each, interleaved
# with the other benchmarks, the fastest counted), and prints the table. The full
# benchmark output is kept in build-release/decode_bench.log.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh
build=$root/build-release
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DPNGF_TESTS=OFF >/dev/null
cmake --build "$build" -j8 --target pngfilter decode_bench corpus-encode >/dev/null
corpus=$root/build/bench-corpus
bash bench/make-corpus.sh "$corpus" "$build/bin/corpus-encode"
log=$build/decode_bench.log
"$build/bin/decode_bench" --corpus="$corpus" --benchmark_min_time=0.2 --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true --benchmark_color=false "$@" >"$log"
sed -n '/^machine:/,$p' "$log"
