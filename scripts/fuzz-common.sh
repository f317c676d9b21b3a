# Shared by fuzz-smoke.sh and fuzz-soak.sh: paths, the build, libFuzzer flags.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
pngsuite=${PNGSUITE_DIR:-$root/tests/data/pngsuite}
targets=(fuzz_decode fuzz_decode_lean fuzz_host_io fuzz_alloc fuzz_differential)
# fuzz_differential builds its PNG from the input: no control bytes, its own seeds.
is_differential() { [ "$1" = fuzz_differential ]; }
cores=$(nproc)
build_jobs=$(( cores < 8 ? cores : 8 ))
fuzz_flags=(-dict="$root/fuzz/png.dict" -max_len=65536 -timeout=20 -rss_limit_mb=2560 -print_final_stats=1)

# build_fuzz DIR [cmake options...]: the fuzz targets, configured with clang.
build_fuzz() {
    local dir=$1; shift
    CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -DPNGF_FUZZ=ON -DPNGF_TESTS=OFF -DPNGF_BENCH=OFF "$@" >/dev/null
    if ! cmake --build "$dir" -j"$build_jobs" --target "${targets[@]}" >"$dir/build.log" 2>&1; then
        tail -40 "$dir/build.log"
        return 1
    fi
}

# The coverage tools of the soak's report and the kernel reach table (Debian's llvm).
need_llvm_tools() {
    local tool SUDO=""
    for tool in llvm-profdata llvm-cov llvm-symbolizer; do
        command -v "$tool" >/dev/null && continue
        [ "$(id -u)" -ne 0 ] && SUDO=sudo
        $SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq llvm
        return
    done
}

# Regressions whose fault is reported but not yet fixed, one file name a line.
open_list=$root/fuzz/regressions/OPEN
is_open() { [ -f "$open_list" ] && grep -qxF "$(basename "$1")" "$open_list"; }

# Files a replay feeds each target: the committed regressions that must pass and
# PngSuite's broken files.
replay_files() {
    local f
    for f in "$root"/fuzz/regressions/*; do
        [ -f "$f" ] && [[ $f != *.md ]] && [ "$f" != "$open_list" ] && ! is_open "$f" && echo "$f"
    done
    for f in "$pngsuite"/x*.png; do [ -f "$f" ] && echo "$f"; done
}

open_files() {
    local f
    [ -f "$open_list" ] || return 0
    while read -r f; do [ -n "$f" ] && [ -f "$root/fuzz/regressions/$f" ] && echo "$root/fuzz/regressions/$f"; done <"$open_list"
}

# seed_dirs TARGET: where a target's fuzzing starts.
seed_dirs() {
    if is_differential "${1:-}"; then
        echo "$root/fuzz/seeds-differential"
        return 0
    fi
    echo "$root/fuzz/seeds"
    [ -d "$pngsuite" ] && echo "$pngsuite"
    return 0
}
