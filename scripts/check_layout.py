#!/usr/bin/env python3
"""check_layout.py [SOURCE_DIR]: the filter's own sources keep their layout.

Looks at filter/ png/ text/ decode/ decode/kernels/ include/ (every .h and .cpp, not
below other folders) and fails (exit 1) on:

 (a) a cycle between units. A unit is a .cpp with its same-named .h in the same folder
     (decode/row_fetch.cpp + decode/row_fetch.h), or a header alone. Unit A depends on
     unit B when a file of A has `#include "B's header"`. Two levels are checked:
       file level      the include graph itself;
       function level  a header with no .cpp of its own (decode/rows.h) hides who
                       serves whom, so each function it declares is attributed to the
                       unit whose .cpp defines it, and a unit that includes the header
                       and names the function depends on that defining unit.
 (b) intrinsics out of place: <immintrin.h> <emmintrin.h> <arm_neon.h> (any <*intrin.h>
     or <arm_*.h>) only in decode/kernels/ files named for an instruction set of
     decode/kernels/sets.txt (<family>_<suffix>.cpp, the scalar reference's excepted),
     or in a decode/kernels/ header of pieces such files share, which only they may
     include, all of one architecture (each compiles it under its own flags);
     <cpuid.h>, __builtin_cpu_supports and __builtin_cpu_init only in
     decode/kernels/cpu.cpp.

Prints every finding, then one summary line. The matching is textual (comments and
string literals are stripped first); it is a guard for the layout, not a parser.
"""
import os
import re
import sys

FOLDERS = ["filter", "png", "text", "decode", "decode/kernels", "include", "include/pngfilter"]
SETS_FILE = "decode/kernels/sets.txt"
PROBE_FILE = "decode/kernels/cpu.cpp"
INTRIN_RE = re.compile(r'^\s*#\s*include\s*[<"]([a-z0-9_]*intrin\.h|arm_[a-z0-9_]+\.h)[>"]', re.M)
CPUID_RE = re.compile(r'^\s*#\s*include\s*[<"](cpuid\.h)[>"]|\b(__builtin_cpu_supports|__builtin_cpu_init|__cpuid(?:_count)?)\b', re.M)
LOCAL_INCLUDE_RE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
KEYWORDS = {"if", "for", "while", "switch", "return", "sizeof", "alignof", "decltype", "static_assert",
            "defined", "noexcept", "operator", "alignas", "static_cast", "reinterpret_cast", "const_cast"}


def strip(text):
    """Comments and string/char literals out, line structure kept (#include paths kept)."""
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("\n" * text.count("\n", i, j))
            i = j
        elif c in "\"'":
            line_start = text.rfind("\n", 0, i) + 1
            if c == '"' and re.match(r"\s*#\s*include\s*$", text[line_start:i]):
                j = text.find('"', i + 1)
                out.append(text[i:j + 1])
                i = j + 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(c + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def kernel_sets(root):
    """{suffix: architecture} of the vector sets in decode/kernels/sets.txt."""
    sets = {}
    with open(os.path.join(root, SETS_FILE), encoding="utf-8") as f:
        for line in f:
            cols = line.split("#", 1)[0].split()
            if not cols:
                continue
            if len(cols) != 5:
                sys.exit(f"{SETS_FILE}: '{line.strip()}' has {len(cols)} columns, not 5")
            name, arch, _flags, _probe, suffix = cols
            if name != "Scalar":
                sets["_" + suffix] = arch
    return sets


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    set_arch = kernel_sets(root)
    suffixes = tuple(set_arch)

    def arch_of(path):
        """The architecture of the set a kernel file is named for, or None."""
        stem = os.path.splitext(os.path.basename(path))[0]
        if not path.endswith(".cpp") or os.path.dirname(path) != "decode/kernels":
            return None
        return next((a for s, a in set_arch.items() if stem.endswith(s)), None)

    files = {}
    for folder in FOLDERS:
        d = os.path.join(root, folder)
        if not os.path.isdir(d):
            continue
        for name in sorted(os.listdir(d)):
            if name.endswith((".h", ".cpp")) and os.path.isfile(os.path.join(d, name)):
                rel = f"{folder}/{name}"
                with open(os.path.join(d, name), encoding="utf-8", errors="replace") as f:
                    files[rel] = strip(f.read())

    def unit(path):
        return os.path.splitext(path)[0]

    def resolve(including, target):
        for cand in (os.path.normpath(os.path.join(os.path.dirname(including), target)), target,
                     "include/" + target):
            if cand in files:
                return cand
        return None

    includes = {f: [r for r in (resolve(f, t) for t in LOCAL_INCLUDE_RE.findall(text)) if r]
                for f, text in files.items()}

    # Unit graph: edges with the reason they exist.
    edges = {}

    def add(a, b, why):
        if a != b:
            edges.setdefault(a, {}).setdefault(b, why)

    for f, targets in includes.items():
        for t in targets:
            add(unit(f), unit(t), f"{f} includes {t}")
    file_edges = {a: dict(bs) for a, bs in edges.items()}

    # Function level: headers without a .cpp of their own.
    decl_re = re.compile(r"^[A-Za-z_][\w:<>,\s\*&]*?\b([A-Za-z_]\w*)\s*\([^;{]*\)\s*(?:const\s*)?(?:noexcept\s*)?;", re.M)
    defn_re_cache = {}
    fn_edges = []
    for h, text in files.items():
        if not h.endswith(".h") or unit(h) + ".cpp" in files:
            continue
        declared = {m.group(1) for m in decl_re.finditer(text) if m.group(1) not in KEYWORDS}
        for fn in sorted(declared):
            rx = defn_re_cache.setdefault(fn, re.compile(
                r"^[A-Za-z_][^;{}\n]*?\b" + re.escape(fn) + r"\s*\([^;{]*\)\s*(?:const\s*)?(?:noexcept\s*)?\{", re.M))
            definers = [c for c, t in files.items() if c.endswith(".cpp") and rx.search(t)]
            if len(definers) != 1:
                continue
            definer = definers[0]
            use = re.compile(r"\b" + re.escape(fn) + r"\s*\(")
            for user, t in files.items():
                if user == definer or h not in includes[user]:
                    continue
                if use.search(t):
                    why = f"{user} calls {fn}() (declared in {h}, defined in {definer})"
                    fn_edges.append((unit(user), unit(definer), why))
                    add(unit(user), unit(definer), why)

    def cycles(graph):
        """Strongly connected components of more than one unit, each with one cycle through it."""
        index, low, stack, on, out, counter = {}, {}, [], set(), [], [0]
        sys.setrecursionlimit(10000)

        def visit(v):
            index[v] = low[v] = counter[0]
            counter[0] += 1
            stack.append(v)
            on.add(v)
            for w in graph.get(v, {}):
                if w not in index:
                    visit(w)
                    low[v] = min(low[v], low[w])
                elif w in on:
                    low[v] = min(low[v], index[w])
            if low[v] == index[v]:
                comp = []
                while True:
                    w = stack.pop()
                    on.discard(w)
                    comp.append(w)
                    if w == v:
                        break
                if len(comp) > 1:
                    out.append(sorted(comp))

        nodes = set(graph) | {b for bs in graph.values() for b in bs}
        for v in sorted(nodes):
            if v not in index:
                visit(v)
        result = []
        for comp in out:
            members = set(comp)
            start = comp[0]
            # Shortest way back to `start` inside the component (breadth first).
            prev, frontier, found = {start: None}, [start], None
            while frontier and not found:
                nxt = []
                for v in frontier:
                    for w in sorted(graph.get(v, {})):
                        if w not in members:
                            continue
                        if w == start:
                            found = v
                            break
                        if w not in prev:
                            prev[w] = v
                            nxt.append(w)
                    if found:
                        break
                frontier = nxt
            path = [start]
            v = found
            while v is not None and v != start:
                path.append(v)
                v = prev[v]
            path = [start] + list(reversed(path[1:]))
            steps = [graph[a][b] for a, b in zip(path, path[1:] + [start])]
            result.append((comp, steps))
        return result

    failures = 0
    file_cycles = cycles(file_edges)
    for comp, steps in file_cycles:
        failures += 1
        print(f"cycle (file level) between {', '.join(comp)}:")
        for s in steps:
            print(f"    {s}")
    file_sets = [set(c) for c, _ in file_cycles]
    for comp, steps in cycles(edges):
        if set(comp) in file_sets:
            continue
        failures += 1
        print(f"cycle (function level) between {', '.join(comp)}:")
        for s in steps:
            print(f"    {s}")

    for f, text in sorted(files.items()):
        in_kernels = os.path.dirname(f) == "decode/kernels"
        for header in INTRIN_RE.findall(text):
            if not in_kernels:
                failures += 1
                print(f"intrinsics outside decode/kernels/: {f} includes <{header}>")
            elif f.endswith(".h"):
                users = [g for g, t in files.items() if re.search(r'#\s*include\s*"' + re.escape(f) + '"', t)]
                strays = [g for g in users if arch_of(g) is None]
                for g in strays:
                    failures += 1
                    print(f"shared intrinsics header {f} included by {g}, not named for an instruction set")
                arches = sorted({arch_of(g) for g in users if arch_of(g)})
                if len(arches) > 1:
                    failures += 1
                    print(f"shared intrinsics header {f} included by files of several architectures: {', '.join(arches)}")
            elif arch_of(f) is None:
                failures += 1
                print(f"intrinsics in a file not named for its instruction set "
                      f"({'/'.join(suffixes)}, decode/kernels/sets.txt): {f} includes <{header}>")
        for m in CPUID_RE.finditer(text):
            what = m.group(1) or m.group(2)
            if f != PROBE_FILE:
                failures += 1
                print(f"CPU probe outside {PROBE_FILE}: {f} uses {what}")

    print(f"check_layout: {len(files)} files, {sum(len(b) for b in file_edges.values())} unit includes, "
          f"{len(fn_edges)} function-level uses through shared headers: "
          + ("OK" if failures == 0 else f"{failures} finding(s)"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
