#!/bin/bash -eu
# Builds the fuzz targets inside a continuous-fuzzing service's build image, with its
# conventions: the compilers and flags in CC, CXX, CFLAGS, CXXFLAGS (its sanitizer and
# coverage instrumentation), the engine in LIB_FUZZING_ENGINE, the sources under SRC,
# scratch space in WORK, and everything the fuzzers run with in OUT: the targets, the
# libraries they load, <target>_seed_corpus.zip, <target>.dict and <target>.options.
#
# Locally (see fuzz/README.md):
#   CC=clang CXX=clang++ CFLAGS="-fsanitize=address,fuzzer-no-link" \
#   CXXFLAGS="-fsanitize=address,fuzzer-no-link" LIB_FUZZING_ENGINE=-fsanitize=fuzzer \
#   OUT=/tmp/out WORK=/tmp/work bash .clusterfuzzlite/build.sh

# The checkout: the folder above this script, or SRC/pngfilter where the image
# copies the script alone to SRC.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
if [ -f "$here/../fuzz/CMakeLists.txt" ]; then
    root=$(cd "$here/.." && pwd)
else
    root=$SRC/pngfilter
fi
: "${WORK:=$(mktemp -d)}"
targets=(fuzz_decode fuzz_decode_lean fuzz_host_io fuzz_alloc fuzz_differential)
build=$WORK/pngfilter-build

# The project's own fuzz build checks all of -fsanitize=undefined under ASan, and its
# pointer-overflow check found the one kernel fault yet; the service's address build
# gets the same checks, which its undefined build leaves partly out.
case " ${CFLAGS:-} " in
    *" -fsanitize=address"*)
        CFLAGS="$CFLAGS -fsanitize=undefined -fno-sanitize-recover=undefined"
        CXXFLAGS="${CXXFLAGS:-} -fsanitize=undefined -fno-sanitize-recover=undefined"
        export CFLAGS CXXFLAGS ;;
esac

# CMake takes CC, CXX, CFLAGS and CXXFLAGS from the environment when it configures.
cmake -S "$root" -B "$build" -DPNGF_FUZZ=ON -DPNGF_FUZZ_ENGINE="$LIB_FUZZING_ENGINE" \
    -DPNGF_TESTS=OFF -DPNGF_BENCH=OFF
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"

# The stand-in host libraries go where the targets' RUNPATH ($ORIGIN/pngfilter) finds
# them, and with them the libraries a bare runner image may lack (libpng, libdeflate,
# expat), found by the build's own loader; the C and C++ runtimes stay the system's.
mkdir -p "$OUT/pngfilter"
cp "$build"/bin/pngfilter/*.so "$OUT/pngfilter/"
for t in "${targets[@]}"; do
    cp "$build/bin/$t" "$OUT/"
    LD_LIBRARY_PATH="$build/bin/pngfilter" ldd "$build/bin/$t" | awk '$2 == "=>" && $3 ~ /^\// { print $1, $3 }'
done | sort -u | while read -r name path; do
    case $name in
        libc.so* | libm.so* | libdl.so* | librt.so* | libpthread.so* | libstdc++.so* | libc++*.so* | \
        libgcc_s.so* | libquelmar.so | libdostrel.so) ;;
        *) cp -L "$path" "$OUT/pngfilter/$name" ;;
    esac
done

# Seeds: the crafted files, PngSuite and the committed regressions for the targets
# whose input is a file and control bytes; the generator's own seeds for the
# differential target, whose input is not a PNG and gets no dictionary.
seeds=$WORK/pngfilter-seeds
rm -rf "$seeds"
mkdir -p "$seeds/file" "$seeds/differential"
cp "$root"/fuzz/seeds/* "$root"/tests/data/pngsuite/*.png "$seeds/file/"
open=$root/fuzz/regressions/OPEN  # faults reported and not fixed yet: no seeds
for f in "$root"/fuzz/regressions/*; do
    name=$(basename "$f")
    case $name in README.md | OPEN) continue ;; esac
    [ -f "$open" ] && grep -qxF "$name" "$open" && continue
    cp "$f" "$seeds/file/"
done
cp "$root"/fuzz/seeds-differential/* "$seeds/differential/"
for t in "${targets[@]}"; do
    kind=file
    [ "$t" = fuzz_differential ] && kind=differential
    rm -f "$OUT/${t}_seed_corpus.zip"
    (cd "$seeds/$kind" && zip -q -r "$OUT/${t}_seed_corpus.zip" .)
    if [ $kind = file ]; then
        cp "$root/fuzz/png.dict" "$OUT/$t.dict"
    fi
    # As scripts/fuzz-common.sh runs them: inputs up to 64 KiB.
    printf '[libfuzzer]\nmax_len = 65536\n' >"$OUT/$t.options"
done
