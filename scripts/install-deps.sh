#!/usr/bin/env bash
# Installs the Debian packages the build, tests, benchmarks and fuzzers need, then the
# sanitizer and libFuzzer runtime of the clang that was installed (libclang-rt-N-dev,
# N being that clang's major version; older releases ship it in libclang-common-N-dev,
# which clang already depends on), then what the windows stage needs (MinGW-w64 with
# its zlib, GoogleTest's sources, wine64), then what the aarch64 stage needs: the cross
# compiler, qemu-user-static with binfmt-support, and the arm64 foreign architecture
# with the arm64 builds of the libraries above.
set -euo pipefail
pkgs=(build-essential cmake pkg-config zlib1g-dev libpng-dev libexpat1-dev libgtest-dev
      libbenchmark-dev libjpeg-dev libspng-dev libstb-dev liblodepng-dev libdeflate-dev clang
      llvm       # the fuzz smoke's kernel reach: llvm-profdata over the committed corpus
      libisal-dev  # ISA-L's igzip: bench/inflate_bench
      netpbm hyperfine)  # the last two: the process benchmark of scripts/bench.sh
SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
updated=0
update() {
  if [ $updated -eq 0 ]; then $SUDO apt-get update -qq; updated=1; fi
}
apt_install() {
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "$@"
}
install() {
  local missing=() p
  for p in "$@"; do dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p"); done
  [ ${#missing[@]} -gt 0 ] || return 0
  update
  apt_install "${missing[@]}"
}
install "${pkgs[@]}"
clang_major=$(clang -dumpversion | cut -d. -f1)
runtime=libclang-rt-$clang_major-dev
if ! dpkg -s "$runtime" >/dev/null 2>&1; then
  update
  if apt-cache show "$runtime" >/dev/null 2>&1; then install "$runtime"; fi
fi

# Windows x64: amd64 packages only, installed before the arm64 ones below pin their
# versions to the amd64 side.
install g++-mingw-w64-x86-64-posix libz-mingw-w64-dev googletest wine64

cross=(crossbuild-essential-arm64 qemu-user-static binfmt-support)
# The libraries the aarch64 build links: the filter, its tests and its benchmarks.
# (Not libisal-dev: its amd64 and arm64 packages cannot be installed together, so the
# aarch64 build leaves out inflate_bench.)
arm64=(zlib1g-dev libpng-dev libexpat1-dev libgtest-dev libbenchmark-dev libspng-dev libstb-dev
       liblodepng-dev libdeflate-dev)
install "${cross[@]}"
if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  $SUDO dpkg --add-architecture arm64
  updated=0
fi
missing=()
for p in "${arm64[@]}"; do dpkg -s "$p:arm64" >/dev/null 2>&1 || missing+=("$p:arm64"); done
[ ${#missing[@]} -gt 0 ] || exit 0
update
# A Multi-Arch "same" library must have one version on both architectures, so apt
# would upgrade the installed amd64 package to the arm64 candidate. Each arm64
# package that apt would pair that way is asked for at the installed amd64 version
# instead, where the archive still has it; the rest (an amd64 version the archive
# no longer serves) are upgraded on both sides together. Nothing amd64 may go.
pins=()
for _ in 1 2 3 4 5 6 7 8; do
  plan=$(DEBIAN_FRONTEND=noninteractive apt-get install -s -y "${missing[@]}" "${pins[@]}" 2>&1) || {
    echo "$plan" >&2; echo "install-deps: apt cannot install the arm64 packages" >&2; exit 1; }
  added=0
  # "Inst NAME [OLD] (NEW ...)": an installed package upgraded; NAME:arm64 arriving with it.
  while read -r name old; do
    grep -q "^Inst $name:arm64 " <<<"$plan" || continue
    [[ " ${pins[*]} " == *" $name:arm64="* ]] && continue
    if apt-cache madison "$name:arm64" | awk -F'|' '{gsub(/ /, "", $2); print $2}' | grep -qxF "$old"; then
      pins+=("$name:arm64=$old")
      added=1
    fi
  done < <(sed -nE 's/^Inst ([^ :]+)(:amd64)? \[([^]]+)\].*/\1 \3/p' <<<"$plan")
  [ $added -eq 1 ] || break
done
if grep -q '^Remv ' <<<"$plan"; then
  grep '^Remv ' <<<"$plan" >&2
  echo "install-deps: installing the arm64 packages would remove the packages above; not done" >&2
  exit 1
fi
apt_install "${missing[@]}" "${pins[@]}"
