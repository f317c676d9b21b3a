#!/usr/bin/env bash
# Writes fuzz/seeds and fuzz/seeds-differential afresh with fuzz/make_seeds.cpp (files
# it no longer writes go), then shows whether the committed corpus still calls every
# filled kernel table entry (scripts/fuzz-kernel-reach.sh --committed, its exit status).
set -euo pipefail
source "$(dirname "$0")/fuzz-common.sh"
cd "$root"
out=$root/build-fuzz

build_fuzz "$out"
cmake --build "$out" -j"$build_jobs" --target fuzz_make_seeds >>"$out/build.log" 2>&1
rm -f fuzz/seeds/* fuzz/seeds-differential/*
"$out/bin/fuzz_make_seeds" fuzz/seeds fuzz/seeds-differential
git status --short -- fuzz/seeds fuzz/seeds-differential 2>/dev/null | sed "s/^/changed: /" || true
bash "$root/scripts/fuzz-kernel-reach.sh" --committed | tail -1
