#!/usr/bin/env python3
"""The kernel reach table of scripts/fuzz-kernel-reach.sh: fuzz_kernel_table's entries
(set, entry, function offset) joined with the entry counts of each set's replays.
With --check, exits 1 when a filled entry was not reached."""
import re
import subprocess
import sys
from collections import defaultdict


def main(tool, reach, check=False):
    entries = [line.split() for line in open(f"{reach}/entries.txt")]
    offsets = sorted({e[2] for e in entries if e[2] != "-"})
    out = subprocess.run(["llvm-symbolizer", f"--obj={tool}", "--functions=linkage", "--no-demangle",
                          "--no-inlines"], input="\n".join(offsets) + "\n", capture_output=True, text=True,
                         check=True).stdout
    mangled = dict(zip(offsets, [block.split("\n")[0] for block in out.strip().split("\n\n")]))
    # Kernels live in anonymous namespaces, so one name may be in several files, and the
    # profile keys them by the file that compiled them: the file of the lowest set whose
    # table holds the function (each set fills its entries from its own files).
    first_set = {}
    for s, entry, off in entries:
        first_set.setdefault(off, s)
    group = {"paethStrip": "unfilter", "mixedStrip": "unfilter", "interleave": "place", "copyStepTwo": "place",
             "mapBytes": "place"}

    def key(entry, off):
        head = entry.split(".")[0]
        unit = group.get(head, "unfilter" if head == "unfilter" else "convert")
        return f"{unit}_{first_set[off].lower()}.cpp:{mangled[off]}"

    inputs = defaultdict(int)
    for line in open(f"{reach}/inputs.txt"):
        target, s, n = line.split()
        inputs[s] += int(n)
    sets = [s for s in dict.fromkeys(e[0] for e in entries)]
    counts = {}
    for s in sets:
        counts[s] = {}
        try:
            text = open(f"{reach}/{s}.counts").read()
        except FileNotFoundError:
            continue
        # "  file.cpp:_ZN...:\n    Hash: ...\n    Counters: N\n    Function count: C"
        for name, count in re.findall(r"^  (\S+):\n(?:    .*\n)*?    Function count: (\d+)", text, re.M):
            counts[s][name.replace(";", ":")] = int(count)

    def short(n):
        for unit, div in (("G", 10**9), ("M", 10**6), ("k", 10**3)):
            if n >= 10 * div:
                return f"{n // div}{unit}"
        return str(n)

    rows = list(dict.fromkeys(e[1] for e in entries))
    cell = {(e[0], e[1]): e[2] for e in entries}
    width = max(len(r) for r in rows)
    print(f"{'inputs':<{width}} " + " ".join(f"{short(inputs[s]):>8}" for s in sets))
    print(f"{'entry':<{width}} " + " ".join(f"{s:>8}" for s in sets))
    unreached, filled, own = [], 0, set()
    for s in sets:  # a set's own kernels: those no set below it has
        for r in rows:
            off = cell.get((s, r), "-")
            if off != "-" and first_set[off] == s:
                own.add((s, r))
    for r in rows:
        line = []
        for s in sets:
            off = cell.get((s, r), "-")
            if off == "-":
                line.append(f"{'-':>8}")
                continue
            filled += 1
            n = counts[s].get(key(r, off), counts[s].get(mangled[off], 0))
            if n == 0:
                unreached.append(f"{s} {r}")
            line.append(f"{short(n) + ('*' if (s, r) in own else ' '):>8}")
        print(f"{r:<{width}} " + " ".join(line))
    print(f"* the set's own kernel; other cells are a kernel of a set below, called through this set's table.")
    own_reached = len(own - {tuple(u.split(" ", 1)) for u in unreached})
    print(f"{filled} filled entries, {filled - len(unreached)} reached ({own_reached} of the sets' own {len(own)});"
          f" not reached: {', '.join(unreached) or 'none'}")
    return 1 if check and unreached else 0


if __name__ == "__main__":
    args = [a for a in sys.argv[1:] if a != "--check"]
    sys.exit(main(args[0], args[1], check="--check" in sys.argv[1:]))
