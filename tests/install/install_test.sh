#!/usr/bin/env bash
# install_test.sh BUILD SOURCE CMAKE CC CXX: what an integrator does with an install.
# Installs BUILD into a fresh prefix, checks the layout and every RUNPATH, builds the
# C host example against the installed header with pkg-config (C11) and with
# find_package(pngfilter), compiles the header as C++, runs them, then moves the
# prefix and runs its pnghost from another working folder.
set -euo pipefail
build=$(cd "$1" && pwd) source=$(cd "$2" && pwd) cmake=$3 cc=$4 cxx=$5
suite=$source/tests/data/pngsuite
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "== $*"; }

prefix=$work/prefix
step "install into $prefix"
"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "install"; }

step "layout"
for f in bin/pnghost lib/libpngfilter.so.1.1.0 lib/pngfilter/libquelmar.so lib/pngfilter/libdostrel.so \
         include/pngfilter/abi.h lib/pkgconfig/pngfilter.pc lib/cmake/pngfilter/pngfilterConfig.cmake \
         lib/cmake/pngfilter/pngfilterConfigVersion.cmake share/man/man1/pnghost.1 share/doc/pngfilter/LICENSE \
         share/doc/pngfilter/host.md share/doc/pngfilter/host.c; do
    [ -f "$prefix/$f" ] || fail "$f is not installed"
done
[ "$(readlink "$prefix/lib/libpngfilter.so.1")" = libpngfilter.so.1.1.0 ] || fail "libpngfilter.so.1 link"
[ "$(readlink "$prefix/lib/libpngfilter.so")" = libpngfilter.so.1 ] || fail "libpngfilter.so development link"
soname=$(readelf -d "$prefix/lib/libpngfilter.so.1.1.0" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = libpngfilter.so.1 ] || fail "SONAME is '$soname'"
for f in libquelmar.so libdostrel.so; do
    [ ! -e "$prefix/lib/$f" ] || fail "$f is in lib/, where it would shadow a host's own"
done
head -1 "$prefix/share/man/man1/pnghost.1" | grep -q '^\.TH PNGHOST 1' || fail "pnghost.1 has no .TH line"

step "RUNPATHs"
while IFS= read -r f; do
    readelf -h "$f" >/dev/null 2>&1 || continue
    paths=$(readelf -d "$f" | sed -n 's/.*(\(RPATH\|RUNPATH\)).*\[\(.*\)\]/\2/p')
    case "$paths" in *"$build"*|*"$source"*) fail "$f: RUNPATH names the build or source folder: $paths" ;; esac
    case ":$paths:" in *::*) [ -z "$paths" ] || fail "$f: RUNPATH has an empty entry: $paths" ;; esac
    echo "$(basename "$f"): ${paths:-(none)}"
done < <(find "$prefix" -type f)
[ "$(readelf -d "$prefix/lib/libpngfilter.so.1.1.0" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')" = '$ORIGIN/pngfilter' ] ||
    fail "the filter's RUNPATH is not \$ORIGIN/pngfilter"

export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
step "pkg-config: $(pkg-config --modversion pngfilter), $(pkg-config --cflags --libs pngfilter)"
[ "$(pkg-config --modversion pngfilter)" = 1.1.0 ] || fail "pkg-config version"

step "C11 host example against the installed header"
# shellcheck disable=SC2046
"$cc" -std=c11 -Wall -Wextra -Werror -pedantic "$source/examples/host.c" $(pkg-config --cflags --libs pngfilter) -lz \
    -o "$work/host" || fail "examples/host.c does not build"
out=$(cd "$work" && LD_LIBRARY_PATH=$prefix/lib ./host "$suite/basn2c08.png") || fail "host example: exit $?"
echo "$out"
[ "$out" = "$suite/basn2c08.png: 32 x 32, 24 bits per pixel, 32 rows" ] || fail "host example printed '$out'"
out=$(LD_LIBRARY_PATH=$prefix/lib "$work/host" "$suite/basi6a08.png") || fail "host example on an interlaced file"
echo "$out"

step "the header as C++"
printf '#include <pngfilter/abi.h>\nstatic_assert(sizeof(SaveRecord) == 48, "");\nusing OpenFn = decltype(&VwStreamOpen);\nint main() { SaveRecord r{}; OpenFn f = VwStreamOpen; return static_cast<int>(r.rowIndex) + (f ? PNGF_STATUS_OK : 1); }\n' \
    >"$work/header.cpp"
# shellcheck disable=SC2046
for std in c++11 c++17 c++20; do
    "$cxx" -std=$std -Wall -Wextra -Werror -pedantic -c "$work/header.cpp" $(pkg-config --cflags pngfilter) \
        -o "$work/header.o" || fail "the header is not valid $std"
done
printf '#include <pngfilter/abi.h>\nint main(void) { return PNGF_STATUS_OK; }\n' >"$work/header.c"
# shellcheck disable=SC2046
"$cc" -std=c11 -Wall -Wextra -Werror -pedantic -c "$work/header.c" $(pkg-config --cflags pngfilter) \
    -o "$work/header_c.o" || fail "the header is not valid C11"

# The README's snippets as they stand there: block LANG of the README, fences cut off.
readme_block() { awk -v lang="$1" '$0 == "```" lang {on = 1; next} on && $0 == "```" {exit} on' "$source/README.md"; }

step "the README's C core in place of examples/host.c's"
readme_block c >"$work/core.c"
[ -s "$work/core.c" ] || fail "the README has no C snippet"
awk -v core="$work/core.c" '
    /README: the core of a host/ {skip = 1; while ((getline line < core) > 0) print line; next}
    /README: end/ {skip = 0; next}
    !skip' "$source/examples/host.c" >"$work/host.c"
grep -q "VwStreamOpen" "$work/host.c" || fail "the README's core did not replace examples/host.c's"
# shellcheck disable=SC2046
"$cc" -std=c11 -Wall -Wextra -Werror -pedantic "$work/host.c" $(pkg-config --cflags --libs pngfilter) -lz \
    -o "$work/readme-host" || fail "the README's C core does not build"
# RGB, RGBA and interlaced grey with alpha, with the bits per pixel of their rows: every row comes.
for case in basn2c08:24 basn6a08:24 basi4a08:8; do
    f=${case%:*} bits=${case#*:}
    out=$(LD_LIBRARY_PATH=$prefix/lib "$work/readme-host" "$suite/$f.png") || fail "README host on $f: exit $?"
    [ "$out" = "$suite/$f.png: 32 x 32, $bits bits per pixel, 32 rows" ] || fail "README host printed '$out'"
done

step "find_package(pngfilter) with the README's CMakeLists.txt"
mkdir -p "$work/consumer"
readme_block cmake >"$work/consumer/CMakeLists.txt"
grep -q "find_package(ZLIB" "$work/consumer/CMakeLists.txt" || fail "the README's CMake snippet lacks find_package(ZLIB)"
cp "$work/host.c" "$work/consumer/host.c"
CC=$cc "$cmake" -S "$work/consumer" -B "$work/consumer/build" -DCMAKE_PREFIX_PATH="$prefix" >"$work/consumer.log" 2>&1 ||
    { cat "$work/consumer.log"; fail "find_package(pngfilter)"; }
"$cmake" --build "$work/consumer/build" >>"$work/consumer.log" 2>&1 || { cat "$work/consumer.log"; fail "consumer build"; }
out=$("$work/consumer/build/host" "$suite/basn6a08.png") || fail "find_package host: exit $?"
echo "$out"
[ "$out" = "$suite/basn6a08.png: 32 x 32, 24 bits per pixel, 32 rows" ] || fail "find_package host printed '$out'"
paths=$(readelf -d "$work/consumer/build/host" | sed -n 's/.*(\(RPATH\|RUNPATH\)).*\[\(.*\)\]/\2/p')
case ":$paths:" in *"/lib/pngfilter:"*) fail "the consumer's RUNPATH names the stand-ins' folder: $paths" ;; esac
echo "consumer RUNPATH: $paths"

step "a stripped install"
"$cmake" --install "$build" --prefix "$work/stripped" --strip >/dev/null || fail "install --strip"
readelf -S "$work/stripped/lib/libpngfilter.so.1.1.0" | grep -q '\.symtab' && fail "--strip left the symbol table"
"$work/stripped/bin/pnghost" --version >/dev/null || fail "the stripped pnghost"

step "the man page names the configuration's library folder"
"$cmake" -S "$source" -B "$work/usr" -DCMAKE_INSTALL_PREFIX=/usr -DPNGF_TESTS=OFF -DPNGF_BENCH=OFF >/dev/null ||
    fail "configure for /usr"
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$work/usr/CMakeCache.txt")
grep -q "PREFIX/$libdir/libpngfilter.so.1" "$work/usr/pnghost.1" || fail "pnghost.1 does not name $libdir"
echo "library folder for /usr: $libdir"

step "the prefix moved, pnghost run from another working folder"
moved=$work/elsewhere/moved-prefix
mkdir -p "$work/elsewhere" "$work/cwd"
mv "$prefix" "$moved"
cp -a "$moved" "$work/copied-prefix"
cp "$suite/basn2c08.png" "$work/cwd/in.png"
cd "$work/cwd"
for p in "$moved" "$work/copied-prefix"; do
    out=$("$p/bin/pnghost" info in.png) || fail "$p/bin/pnghost info: exit $?"
    grep -q '^result: decoded' <<<"$out" || fail "$p/bin/pnghost info: $out"
    "$p/bin/pnghost" decode in.png -o out.png || fail "$p/bin/pnghost decode: exit $?"
    [ -s out.png ] || fail "no out.png"
    rm -f out.png
    "$p/bin/pnghost" filter-info | grep -q 'info 7: 1574' || fail "$p/bin/pnghost filter-info"
done
PKG_CONFIG_PATH=$moved/lib/pkgconfig pkg-config --cflags pngfilter | grep -q "$moved" || fail "moved pkg-config"
out=$(LD_LIBRARY_PATH=$moved/lib "$work/host" in.png) || fail "host example with the moved prefix"
echo "$out"
echo "install test passed"
