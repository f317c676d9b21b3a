#!/usr/bin/env bash
# example-host-twins.sh BUILD CORPUS: examples/host.c on the corpus's twins (each image
# non-interlaced and Adam7, bench/make-corpus.sh), plus a 1600 x 1600 RGB pair made here
# from one of the corpus's sources. Each decode is one process pinned to one core
# (hyperfine, PNGF_BENCH_CPU, default 2), writing its PAM file to the disk; the
# fastest of the runs counts. Per pair: the example's time plain and interlaced and
# their ratio, the same ratio with no output file, the ratio of the same host built
# to restart its inflate at byte 0 on every backward seek (host_example_restart),
# and pnghost decode's as the reference; then the decompressing stream's reads,
# seeks and inflated bytes (host_example --stats). Needs BUILD/bin/host_example,
# host_example_restart, pnghost and corpus-encode.
set -euo pipefail
build=$(cd "$1" && pwd) corpus=$(cd "$2" && pwd)
cpu=${PNGF_BENCH_CPU:-2}
bin=$build/bin
out=$build/example-host-twins
mkdir -p "$out"
runs=${PNGF_TWIN_RUNS:-10}

# A 1600 x 1600 RGB pair, 7.7 MB of stored rows, Adam7 and not.
storm=$corpus/src/mate-backgrounds/usr/share/backgrounds/mate/nature/Storm.jpg
for il in 0 1; do
  name=photo-rgb8-1600x1600
  if [ $il = 1 ]; then name=$name-adam7; fi
  [ -f "$out/$name.png" ] || "$bin/corpus-encode" "$storm" "$out/$name.png" rgb8 1600 1600 $il
done

pairs=("$out/photo-rgb8-1600x1600")
for f in "$corpus"/*-adam7.png; do pairs+=("${f%-adam7.png}"); done

# Fastest run of each command, in ms, one per line.
fastest() {
  local json=$out/hyperfine.json runs=$1; shift
  taskset -c "$cpu" hyperfine -N --warmup 1 --runs "$runs" --style none --export-json "$json" "$@" >/dev/null 2>&1
  python3 -c 'import json,sys; [print("%.1f" % (1000 * r["min"])) for r in json.load(open(sys.argv[1]))["results"]]' "$json"
}
ratio() { python3 -c "import sys; print('%.2f' % (float(sys.argv[2]) / float(sys.argv[1])))" "$1" "$2"; }

echo "| twins | plain, ms | Adam7, ms | Adam7 / plain | no output | restarting | pnghost |"
echo "|---|---|---|---|---|---|---|"
stats=()
for p in "${pairs[@]}"; do
  name=$(basename "$p")
  plain=$p.png adam7=$p-adam7.png
  mapfile -t t < <(fastest "$runs" \
    "$bin/host_example $plain $out/plain.pam" "$bin/host_example $adam7 $out/adam7.pam" \
    "$bin/host_example $plain" "$bin/host_example $adam7" \
    "$bin/pnghost decode $plain -o $out/plain.pam" "$bin/pnghost decode $adam7 -o $out/adam7.pam")
  # Restarting costs tens of times as much: fewer runs.
  mapfile -t r < <(fastest 2 "$bin/host_example_restart $adam7 $out/adam7.pam")
  echo "| $name | ${t[0]} | ${t[1]} | $(ratio "${t[0]}" "${t[1]}") | $(ratio "${t[2]}" "${t[3]}") |" \
       "$(ratio "${t[0]}" "${r[0]}") | $(ratio "${t[4]}" "${t[5]}") |"
  line=$("$bin/host_example" --stats "$adam7" 2>&1 >/dev/null | grep '^inflate (image data)')
  stats+=("$name: ${line#inflate (image data): }")
done
rm -f "$out/plain.pam" "$out/adam7.pam" "$out/hyperfine.json"
echo
echo "The interlaced image's decompressing stream (host_example --stats):"
printf '%s\n' "${stats[@]}"
