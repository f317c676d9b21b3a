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
         lib/cmake/pngfilter/pngfilterConfigVersion.cmake share/man/man1/pnghost.1; do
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

step "find_package(pngfilter)"
mkdir -p "$work/consumer"
cat >"$work/consumer/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.20)
project(consumer C)
find_package(pngfilter 1.1 REQUIRED)
find_package(ZLIB REQUIRED)
add_executable(host "$source/examples/host.c")
set_property(TARGET host PROPERTY C_STANDARD 11)
target_link_libraries(host PRIVATE pngfilter::pngfilter ZLIB::ZLIB)
CMAKE
CC=$cc "$cmake" -S "$work/consumer" -B "$work/consumer/build" -DCMAKE_PREFIX_PATH="$prefix" >"$work/consumer.log" 2>&1 ||
    { cat "$work/consumer.log"; fail "find_package(pngfilter)"; }
"$cmake" --build "$work/consumer/build" >>"$work/consumer.log" 2>&1 || { cat "$work/consumer.log"; fail "consumer build"; }
out=$("$work/consumer/build/host" "$suite/basn0g08.png") || fail "find_package host: exit $?"
echo "$out"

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
