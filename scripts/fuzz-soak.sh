#!/usr/bin/env bash
# fuzz-soak.sh DURATION [TARGET...]: fuzzes (every target by default) for DURATION
# (seconds, or with an m or h suffix) on all cores but four, keeping the corpus in
# build-fuzz/corpus across runs; then reports per target its executions, the lines of
# filter/, png/, text/ and decode/ its corpus reaches and its findings, the lines
# all corpora reach together, and the calls of every kernel of every instruction set.
set -euo pipefail
source "$(dirname "$0")/fuzz-common.sh"
cd "$root"
[ $# -ge 1 ] || { echo "usage: $0 DURATION [TARGET...]" >&2; exit 2; }
case $1 in
    *h) duration=$(( ${1%h} * 3600 )) ;;
    *m) duration=$(( ${1%m} * 60 )) ;;
    *s) duration=${1%s} ;;
    *) duration=$1 ;;
esac
shift
if [ $# -gt 0 ]; then soak_targets=("$@"); else soak_targets=("${targets[@]}"); fi
out=$root/build-fuzz
cov=$root/build-fuzz-cov
workers=${FUZZ_WORKERS:-$(( cores > 5 ? cores - 4 : 1 ))}

need_llvm_tools
build_fuzz "$out"
build_fuzz "$cov" -DPNGF_FUZZ_COVERAGE=ON
# A target's seeds, and the committed regressions for those that take control bytes.
target_seeds() {
    seed_dirs "$1"
    is_differential "$1" || { [ -d "$root/fuzz/regressions" ] && echo "$root/fuzz/regressions"; }
    return 0
}
stamp=$(date +%Y%m%d-%H%M%S)
artifacts=$out/soak-artifacts/$stamp  # this run's findings only
mkdir -p "$artifacts"

# Workers are shared out among the targets, the first taking what does not divide;
# each target keeps its own corpus.
per=$(( workers / ${#soak_targets[@]} )); [ $per -ge 1 ] || per=1
first=$(( per + workers - per * ${#soak_targets[@]} )); [ $first -ge 1 ] || first=1
pids=()
for t in "${soak_targets[@]}"; do
    mkdir -p "$out/corpus/$t"
    n=$per; [ "$t" = "${soak_targets[0]}" ] && n=$first
    mapfile -t seeds < <(target_seeds "$t")
    "$out/bin/$t" -fork="$n" -ignore_crashes=1 -max_total_time="$duration" "${fuzz_flags[@]}" \
        -artifact_prefix="$artifacts/$t-" "$out/corpus/$t" "${seeds[@]}" >"$out/soak-$t-$stamp.log" 2>&1 &
    pids+=($!)
done
echo "soak: ${soak_targets[*]} for ${duration}s on $workers workers (logs build-fuzz/soak-*-$stamp.log)"
for p in "${pids[@]}"; do wait "$p" || true; done

echo
echo "== Executions"
for t in "${soak_targets[@]}"; do
    last=$(grep -E '^#[0-9]+: cov' "$out/soak-$t-$stamp.log" | tail -1 || true)
    n=$per; [ "$t" = "${soak_targets[0]}" ] && n=$first
    execs=$(sed -n 's/^#\([0-9]*\): cov.*/\1/p' <<<"$last")
    echo "$t: ${execs:-0} executions on $n workers, $(( ${execs:-0} / duration / n )) per second per worker;" \
        "corpus $(ls "$out/corpus/$t" | wc -l) files"
    echo "    ${last:-no progress line}"
done

echo
echo "== Coverage of the filter by the corpus"
rm -rf "$cov/prof"; mkdir -p "$cov/prof"
for t in "${soak_targets[@]}"; do
    mapfile -t seeds < <(target_seeds "$t")
    FUZZ_KEEP_GOING=1 LLVM_PROFILE_FILE="$cov/prof/$t-%p.profraw" "$cov/bin/$t" -runs=0 "${fuzz_flags[@]}" \
        "$out/corpus/$t" "${seeds[@]}" >"$cov/replay-$t.log" 2>&1 || echo "(coverage replay of $t stopped early; see $cov/replay-$t.log)"
    llvm-profdata merge -sparse "$cov"/prof/"$t"-*.profraw -o "$cov/$t.profdata"
    # The TOTAL row: regions, missed, cover, functions, missed, executed, lines, missed, cover.
    llvm-cov report "$cov/bin/$t" -instr-profile="$cov/$t.profdata" \
        "$root/filter" "$root/png" "$root/text" "$root/decode" |
        awk -v t="$t" '$1 == "TOTAL" { printf "%-18s %5d of %5d lines (%s)\n", t, $8 - $9, $8, $10 }'
done
echo "-- all targets together, by folder"
llvm-profdata merge -sparse "$cov"/prof/*.profraw -o "$cov/merged.profdata"
objects=()
for t in "${soak_targets[@]}"; do objects+=(-object "$cov/bin/$t"); done
llvm-cov report "${objects[@]:1}" -instr-profile="$cov/merged.profdata" \
    "$root/filter" "$root/png" "$root/text" "$root/decode" >"$cov/report.txt"
# Columns of llvm-cov report: file, regions, missed, cover, functions, missed, executed,
# lines, missed, cover, ...
awk -v root="$root/" '
    $1 ~ /\.(cpp|h)$/ {
        f = $1; sub("^" root, "", f); split(f, parts, "/"); d = parts[1]
        lines[d] += $8; missed[d] += $9; files[d]++
    }
    END {
        for (d in lines) printf "%-8s %5d of %5d lines (%5.1f%%) in %d files\n", d "/", lines[d] - missed[d], lines[d],
            lines[d] ? 100 * (lines[d] - missed[d]) / lines[d] : 0, files[d]
    }' "$cov/report.txt" | sort
echo "(per file: build-fuzz-cov/report.txt; lines: llvm-cov show ${objects[*]:1} -instr-profile=$cov/merged.profdata)"

echo
echo "== Kernels reached: calls of each set's table entries by the corpora (scripts/fuzz-kernel-reach.sh)"
bash "$root/scripts/fuzz-kernel-reach.sh" "$out/corpus" || echo "(kernel reach report failed)"

echo
echo "== Findings"
for t in "${soak_targets[@]}"; do
    echo "$t: $(ls "$artifacts" | grep -c "^$t-\(crash\|leak\|timeout\|oom\|slow\)" || true)"
done
found=0
for f in "$artifacts"/*; do
    [ -f "$f" ] || continue
    found=$((found + 1))
    t=$(basename "$f"); t=${t%%-crash*}; t=${t%%-leak*}; t=${t%%-timeout*}; t=${t%%-oom*}; t=${t%%-slow*}
    echo "-- $f"
    if [ -x "$out/bin/$t" ]; then
        "$out/bin/$t" "$f" 2>&1 | grep -E 'INVARIANT|ERROR:|SUMMARY|^    #[0-9] ' | head -8 || true
    fi
done
[ $found -eq 0 ] && echo "none"
exit 0
