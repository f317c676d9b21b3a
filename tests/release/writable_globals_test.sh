#!/usr/bin/env bash
# writable_globals_test.sh BUILD_DIR: the shipped filter's only writable global state is
# the kernel choice (decode/kernels/cpu.cpp: the table kernels::Active() fills once and
# its state), plus what the compiler's start files and runtime put into every shared
# library.
#
# Every symbol of type OBJECT or TLS in the full symbol table (.symtab: the build is not
# stripped) that lies in a section writable at run time (a W section past the GNU_RELRO
# segment, or .tdata/.tbss; .got.plt is the linker's) must be named below. A new
# global, static member, file-scope static or function-local static that is not const
# fails here with its name.
set -euo pipefail
build=${1:?usage: writable_globals_test.sh BUILD_DIR}

allowed=(
  # The kernel choice: decode/kernels/cpu.cpp, the table kernels::Active() fills and
  # its state.
  _ZN7kernels12_GLOBAL__N_16activeE
  _ZN7kernels12_GLOBAL__N_111activeStateE
  # aarch64: libgcc's choice between LSE and exclusive-pair atomics, set once at load
  # (the atomic state of the kernel choice uses them).
  __aarch64_have_lse_atomics
  # Start files and C++ runtime, in every shared library.
  __dso_handle
  __TMC_END__
  completed.0
  DW.ref.__gxx_personality_v0
)

lib=$(readlink -f "$build/bin/libpngfilter.so")
[[ -f $lib ]] || { echo "FAIL: no $build/bin/libpngfilter.so"; exit 1; }
if ! readelf -SW "$lib" | grep -q ' \.symtab '; then
  echo "FAIL: $lib has no .symtab (stripped): local statics cannot be listed"; exit 1
fi

# End of the RELRO segment (read-only after relocation); 0 when there is none.
relro_end=0
while read -r type _ vaddr _ _ memsz _; do
  [[ $type == GNU_RELRO ]] && relro_end=$(( vaddr + memsz ))
done < <(readelf -lW "$lib")

# Section indices writable at run time: "[NR] NAME TYPE ADDRESS OFF SIZE ES FLAGS LK INF AL".
section_re='^\[ *([0-9]+)\] +([^ ]+) +[^ ]+ +([0-9a-f]+) +[0-9a-f]+ +[0-9a-f]+ +[0-9a-f]+ +([A-Za-z]+) +'
writable=()
while read -r line; do
  [[ $line =~ $section_re ]] || continue
  idx=${BASH_REMATCH[1]} name=${BASH_REMATCH[2]} addr=$(( 16#${BASH_REMATCH[3]} )) flags=${BASH_REMATCH[4]}
  [[ $flags == *W* && $flags == *A* && $name != .got.plt ]] || continue
  if [[ $name == .tdata* || $name == .tbss* ]] || (( addr >= relro_end )); then writable+=("$idx"); fi
done < <(readelf -SW "$lib" | sed 's/^ *//')
[[ ${#writable[@]} -gt 0 ]] || { echo "FAIL: found no writable section in $lib (readelf output not understood)"; exit 1; }
echo "writable sections (index): ${writable[*]}"

mapfile -t found < <(readelf -sW "$lib" | awk -v secs=" ${writable[*]} " '
  /Symbol table .\.symtab./ { on = 1; next }
  /Symbol table/ { on = 0 }
  on && ($4 == "OBJECT" || $4 == "TLS") && index(secs, " " $7 " ") { print $8 }' | sort -u)

status=0
for name in "${found[@]}"; do
  ok=0
  for a in "${allowed[@]}"; do [[ $name == "$a" ]] && ok=1 && break; done
  if [[ $ok == 1 ]]; then
    echo "allowed: $name"
  else
    echo "FAIL: writable global not allowed: $name ($(c++filt "$name" 2>/dev/null || echo "$name"))"
    status=1
  fi
done
# The kernel table must be seen, or the listing itself is broken.
printf '%s\n' "${found[@]}" | grep -qx _ZN7kernels12_GLOBAL__N_16activeE ||
  { echo "FAIL: the kernel table kernels::(anonymous)::active was not found among the writable objects"; status=1; }
[[ $status == 0 ]] && echo "PASS: only the kernel choice and runtime objects are writable in $(basename "$lib")"
exit $status
