#!/usr/bin/env bash
# fuzz-kernel-reach.sh [CORPUS_ROOT | --committed]: how often the fuzz corpus calls each
# entry of each instruction set's kernel table. Each target's inputs (CORPUS_ROOT/TARGET,
# default build-fuzz/corpus as the soak leaves it, with the target's seeds and, for the
# targets that take control bytes, the regressions) are replayed in the coverage build,
# grouped by the set each input chooses; a cell is the entry count of the entry's
# function in the replays of that set, "-" an entry the set leaves empty (the scalar
# reference serves it). The full table is left in build-fuzz-cov/reach/table.txt.
# --committed: the seeds, PngSuite and the regressions alone, where fuzzing starts;
# exits 1 when they leave a filled entry unreached (the fuzz smoke runs it so).
set -euo pipefail
source "$(dirname "$0")/fuzz-common.sh"
cd "$root"
check=()
if [ "${1:-}" = --committed ]; then
    corpus=""
    check=(--check)
else
    corpus=${1:-$root/build-fuzz/corpus}
fi
cov=$root/build-fuzz-cov
reach=$cov/reach

need_llvm_tools
build_fuzz "$cov" -DPNGF_FUZZ_COVERAGE=ON
cmake --build "$cov" -j"$build_jobs" --target fuzz_kernel_table >>"$cov/build.log" 2>&1
# The tool is built with the profile runtime too: its own profile goes nowhere.
tool() { LLVM_PROFILE_FILE=/dev/null "$cov/bin/fuzz_kernel_table" "$@"; }

rm -rf "$reach"
mkdir -p "$reach/prof"
for t in "${targets[@]}"; do
    kind=file
    is_differential "$t" && kind=differential
    dirs=()
    [ -n "$corpus" ] && [ -d "$corpus/$t" ] && dirs+=("$corpus/$t")
    mapfile -t -O ${#dirs[@]} dirs < <(seed_dirs "$t")
    is_differential "$t" || dirs+=("$root/fuzz/regressions")
    # Every file the fuzzer reads from those folders, in a folder per set.
    n=0
    find "${dirs[@]}" -maxdepth 1 -type f | tool sets "$kind" | while read -r set path; do
        mkdir -p "$reach/in/$t/$set"
        n=$((n + 1))
        ln -s "$path" "$reach/in/$t/$set/$n"
    done
    for dir in "$reach/in/$t"/*/; do
        set=$(basename "$dir")
        FUZZ_KEEP_GOING=1 LLVM_PROFILE_FILE="$reach/prof/$set-$t-%p.profraw" "$cov/bin/$t" -runs=0 \
            "${fuzz_flags[@]}" "$dir" >"$reach/replay-$t-$set.log" 2>&1 ||
            echo "(replay of $t, $set stopped early: see $reach/replay-$t-$set.log)"
        echo "$t $set $(ls "$dir" | wc -l)" >>"$reach/inputs.txt"
    done
done
for set in $(awk '{print $2}' "$reach/inputs.txt" | sort -u); do
    llvm-profdata merge -sparse "$reach/prof/$set"-*.profraw -o "$reach/$set.profdata"
    llvm-profdata show --all-functions "$reach/$set.profdata" >"$reach/$set.counts"
done
tool entries >"$reach/entries.txt"
python3 "$root/scripts/fuzz_kernel_reach.py" "${check[@]}" "$cov/bin/fuzz_kernel_table" "$reach" | tee "$reach/table.txt"
