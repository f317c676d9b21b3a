#!/usr/bin/env bash
# dll_test.sh OBJDUMP SOURCE_DIR PNGFILTER_DLL QUELMAR_DLL DOSTREL_DLL: what the Windows
# DLLs export and import, read from their PE tables (objdump -p).
#   pngfilter.dll  exports exactly the names of filter/exports.map, SODummy's other
#                  names at SODummy's own address; imports KERNEL32.dll, the C runtime
#                  (msvcrt.dll), and from quelmar.dll and dostrel.dll, under those
#                  names, UTGetOption and XMPSPutDocPropsImp alone: the C++ runtime,
#                  libgcc and winpthread are linked in
#   quelmar.dll, dostrel.dll  export their one function each; import only Windows'
set -uo pipefail
objdump=$1 source=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# exports DLL: "NAME RVA" per exported name.
exports() {
    "$objdump" -p "$1" | awk '
        /^Export Address Table -- / { eat = 1; next }
        /^\[Ordinal\/Name Pointer\] Table/ { eat = 0; names = 1; next }
        eat && /Export RVA/ { i = $2; gsub(/[]]/, "", i); if ($2 == "[") i = $3; rva[i + 0] = $(NF - 2) }
        names && /^\t\[/ { line = $0; sub(/^\t\[ */, "", line); split(line, f, /\] /); print f[2], rva[f[1] + 0] }
        names && /^$/ { names = 0 }'
}
# imports DLL: "LIBRARY" per imported library, then "LIBRARY FUNCTION" per function.
imports() {
    "$objdump" -p "$1" | awk '
        /^\tDLL Name: / { lib = $3; print lib; next }
        lib && /^\t[0-9a-f]+\t/ { print lib, $NF; next }
        lib && /^$/ { lib = "" }'
}

# The entry table's names, from the version script's global list.
entry_names=$(sed -n '/global:/,/local:/p' "$source/filter/exports.map" | tr ' ;' '\n\n' |
    grep -E '^(SO|Vw)[A-Za-z]+$' | sort)
[ "$(wc -l <<<"$entry_names")" -eq 21 ] || fail "filter/exports.map does not list 21 entry points"

# DLL, expected file name, expected exports (sorted), expected imports (sorted, both forms).
check() {
    local dll=$1 name=$2 want_exports=$3 want_imports=$4 exported imported got
    [ "$(basename "$dll")" = "$name" ] || fail "$dll is not named $name"
    exported=$(exports "$dll") imported=$(imports "$dll")
    got=$(cut -d' ' -f1 <<<"$exported" | sort)
    [ "$got" = "$want_exports" ] || fail "$name exports:"$'\n'"$got"$'\n'"expected:"$'\n'"$want_exports"
    got=$(grep -Ev '^(KERNEL32|msvcrt)\.dll( |$)' <<<"$imported" | sort)
    [ "$got" = "$want_imports" ] || fail "$name imports, besides KERNEL32.dll and msvcrt.dll:"$'\n'"$got"$'\n'"expected:"$'\n'"$want_imports"
    grep -qx 'KERNEL32.dll' <<<"$imported" || fail "$name imports nothing from KERNEL32.dll"
    echo "$name: exports $(grep -c . <<<"$exported"), imports $(grep -v ' ' <<<"$imported" | paste -sd' ')"
}

check "$3" pngfilter.dll "$entry_names" "$(printf '%s\n' dostrel.dll 'dostrel.dll XMPSPutDocPropsImp' quelmar.dll 'quelmar.dll UTGetOption' | sort)"
check "$4" quelmar.dll UTGetOption ""
check "$5" dostrel.dll XMPSPutDocPropsImp ""

# One routine under four names.
dummy=$(exports "$3" | awk '$1 == "SODummy" { print $2 }')
[ -n "$dummy" ] || fail "no address for SODummy"
for alias in VwGetSectionData VwSetSectionData VwStreamReadRecord; do
    at=$(exports "$3" | awk -v n="$alias" '$1 == n { print $2 }')
    [ "$at" = "$dummy" ] || fail "$alias is at ${at:-nowhere}, SODummy at $dummy"
done

[ "$failures" -eq 0 ] || { echo "$failures failures"; exit 1; }
echo "the DLLs export and import as they must"
