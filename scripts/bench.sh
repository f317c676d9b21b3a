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

# ---- The command as a user runs it ----------------------------------------------
# pnghost decode as a process against a small libpng program writing the same PAM
# (bench/libpng_pam.cpp, built here), on the same core, the outputs on the disk the
# build folder is on (its file system is printed: not a tmpfs): each large image
# as one process each (the ratio of mean times per image, and their geometric
# mean); the icon batch in one process each (pnghost -j 1); and the hostile files,
# one IDAT that inflates to 1 GiB of zeros behind a header of 100000 x 100000 RGBA
# or none at all, against its 1 x 1 twin. Figures in $build/command-bench.tsv.
# PNGF_BENCH_ONLY=command runs this part alone.
command_bench() {
  local dir=$build/command-bench runs=${PNGF_BENCH_COMMAND_RUNS:-10}
  mkdir -p "$dir/out" "$dir/json"
  c++ -O2 -o "$dir/libpng_pam" "$root/bench/libpng_pam.cpp" -lpng
  echo "command benchmark: outputs on $(stat -f -c %T "$dir") ($dir), core $cpu"
  local pnghost=$build/bin/pnghost lib=$dir/libpng_pam
  local f name
  for f in "$corpus"/*.png; do
    name=$(basename "$f" .png)
    taskset -c "$cpu" hyperfine -N --warmup 2 --runs "$runs" --style none --export-json "$dir/json/large-$name.json" \
      -n pnghost "$pnghost decode $f -o $dir/out/$name.pam" \
      -n libpng "$lib $dir/out $f" >/dev/null
  done
  taskset -c "$cpu" hyperfine --warmup 1 --runs "$runs" --style none --export-json "$dir/json/icons.json" \
    --prepare "rm -rf $dir/icons-a $dir/icons-b; mkdir -p $dir/icons-a $dir/icons-b" \
    -n pnghost "$pnghost decode -j 1 -q $icons/*.png -o $dir/icons-a/ --format pam" \
    -n libpng "$lib $dir/icons-b $icons/*.png" >/dev/null
  # The hostile files and their twin: made once (zlib at level 9, 1 GiB in, about 1 MB out).
  python3 - "$dir" <<'PY'
import os, struct, sys, zlib
d = sys.argv[1]
def chunk(t, data):
    return struct.pack(">I", len(data)) + t + data + struct.pack(">I", zlib.crc32(t + data))
def ihdr(w, h, colour): return chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, colour, 0, 0, 0))
idat_path = os.path.join(d, "bomb-idat.bin")
if not os.path.exists(idat_path):
    z, zeros, parts = zlib.compressobj(9), bytes(1 << 20), []
    for _ in range(1024): parts.append(z.compress(zeros))
    parts.append(z.flush())
    open(idat_path, "wb").write(chunk(b"IDAT", b"".join(parts)))
idat, sig, iend = open(idat_path, "rb").read(), b"\x89PNG\r\n\x1a\n", chunk(b"IEND", b"")
for name, head in (("twin-1x1", ihdr(1, 1, 0)), ("bomb-100000x100000", ihdr(100000, 100000, 6)), ("bomb-no-ihdr", b"")):
    open(os.path.join(d, name + ".png"), "wb").write(sig + head + idat + iend)
PY
  taskset -c "$cpu" hyperfine -N -i --warmup 2 --runs "$runs" --style none --export-json "$dir/json/hostile.json" \
    -n twin "$pnghost decode $dir/twin-1x1.png -o $dir/out/twin.pam" \
    -n header "$pnghost decode $dir/bomb-100000x100000.png -o $dir/out/bomb.pam" \
    -n no-ihdr "$pnghost decode $dir/bomb-no-ihdr.png -o $dir/out/bomb.pam" >/dev/null
  python3 - "$dir" <<'PY'
import glob, json, math, os, sys
d = sys.argv[1]
def means(path): return {r["command"]: r["mean"] for r in json.load(open(path))["results"]}
rows, ratios = [], []
for path in sorted(glob.glob(os.path.join(d, "json", "large-*.json"))):
    m = means(path)
    ratio = m["libpng"] / m["pnghost"]
    ratios.append(ratio)
    rows.append((os.path.basename(path)[6:-5], m["pnghost"] * 1e3, m["libpng"] * 1e3, ratio))
geo = math.exp(sum(map(math.log, ratios)) / len(ratios))
icons, hostile = means(os.path.join(d, "json", "icons.json")), means(os.path.join(d, "json", "hostile.json"))
with open(os.path.join(d, "..", "command-bench.tsv"), "w") as out:
    print("| Large image as a process, ms | pnghost | libpng | pnghost's speed over libpng's |")
    print("|---|---|---|---|")
    for name, a, b, r in rows:
        print(f"| {name} | {a:.1f} | {b:.1f} | {r:.2f}x |")
        out.write(f"large\t{name}\t{a:.3f}\t{b:.3f}\n")
    print(f"| geometric mean ({len(rows)} images) | | | {geo:.2f}x (target: at least 2x) |")
    print()
    print(f"Icon batch to PAM on the disk, one process each: pnghost -j 1 {icons['pnghost'] * 1e3:.0f} ms, "
          f"libpng {icons['libpng'] * 1e3:.0f} ms: {icons['pnghost'] / icons['libpng']:.2f} of libpng's time "
          "(target: at most 1)")
    t = hostile["twin"]
    print(f"Hostile files, decode refused: 1 x 1 twin {t * 1e3:.1f} ms; 100000 x 100000 header "
          f"{hostile['header'] * 1e3:.1f} ms ({hostile['header'] / t:.2f}x); no IHDR {hostile['no-ihdr'] * 1e3:.1f} ms "
          f"({hostile['no-ihdr'] / t:.2f}x) (target: at most 3x)")
    out.write(f"geomean\t{geo:.3f}\nicons\t{icons['pnghost']:.4f}\t{icons['libpng']:.4f}\n")
    out.write(f"hostile\t{t:.4f}\t{hostile['header']:.4f}\t{hostile['no-ihdr']:.4f}\n")
PY
}
if [ "${PNGF_BENCH_ONLY:-}" = command ]; then
  command_bench
  exit 0
fi
# ---------------------------------------------------------------------------------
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
command_bench

# examples/host.c on the interlaced and non-interlaced twins of the corpus, each decode a
# process writing its PAM file (bench/example-host-twins.sh): README, "A host in C".
cmake --build "$build" -j8 --target host_example host_example_restart >/dev/null
PNGF_BENCH_CPU=$cpu bash bench/example-host-twins.sh "$build" "$corpus" | tee "$build/example-host-twins.md"
