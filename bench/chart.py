#!/usr/bin/env python3
"""chart.py SUMMARY PROCESS_JSON OUT.svg: the benchmark's three tables as one chart,
and the process table on standard output. SUMMARY is decode_bench --summary (large
images: speed over libpng's as a geometric mean; batches: microseconds per file);
PROCESS_JSON is hyperfine's export of the one-file process runs."""
import json
import sys
from xml.sax.saxutils import escape

COLOURS = {"filter": "#1f6fb4", "filter-stream": "#7fb2e0", "libpng": "#d9822b", "libspng": "#8a8a8a",
           "stb_image": "#3b9c5a", "lodepng": "#b84a62", "wuffs": "#7a4fa8", "pnghost": "#1f6fb4",
           "pngtopam": "#d9822b"}
# A peer with its checksums skipped: its own colour, lighter.
for _peer, _light in (("libpng", "#f0b77a"), ("libspng", "#c4c4c4"), ("lodepng", "#dd95a5"), ("wuffs", "#b79ad6")):
    COLOURS[_peer + "-nocheck"] = _light


def read_summary(path):
    large, batches = {}, {}
    with open(path) as f:
        for line in f:
            kind, group, decoder, value = line.rstrip("\n").split("\t")
            if kind == "large":
                large[decoder] = float(value)
            else:
                batches.setdefault(group, {})[decoder] = float(value)
    return large, batches


def read_process(path):
    with open(path) as f:
        runs = json.load(f)["results"]
    return {r["command"]: (r["mean"] * 1e3, r["stddev"] * 1e3, r["min"] * 1e3) for r in runs}


def panel(x, y, w, h, title, unit, groups, fmt):
    """groups: [(label, [(decoder, value)])]; horizontal bars, one block per group."""
    out = [f'<text x="{x}" y="{y + 16}" font-size="15" font-weight="bold">{escape(title)}</text>',
           f'<text x="{x}" y="{y + 34}" font-size="12" fill="#555">{escape(unit)}</text>']
    top = max((v for _, bars in groups for _, v in bars), default=1) or 1
    row, at = 18, y + 48
    left, room = x + 190, w - 260
    for label, bars in groups:
        if label:
            out.append(f'<text x="{x}" y="{at + 12}" font-size="12" font-style="italic">{escape(label)}</text>')
            at += row
        for decoder, value in bars:
            length = max(1.0, room * value / top)
            colour = COLOURS.get(decoder, "#666")
            out.append(f'<text x="{left - 8}" y="{at + 12}" font-size="12" text-anchor="end">{escape(decoder)}</text>')
            out.append(f'<rect x="{left}" y="{at + 2}" width="{length:.1f}" height="{row - 5}" fill="{colour}"/>')
            out.append(f'<text x="{left + length + 6:.1f}" y="{at + 12}" font-size="12">{fmt(value)}</text>')
            at += row
        at += 6
    return out, at - y


def main():
    summary, process_json, target = sys.argv[1:4]
    large, batches = read_summary(summary)
    process = read_process(process_json)
    width = 720
    parts, y = [], 10
    order = ["filter", "filter-stream", "libpng", "libpng-nocheck", "libspng", "libspng-nocheck", "stb_image",
             "lodepng", "lodepng-nocheck", "wuffs", "wuffs-nocheck"]
    if large:
        bars = [(d, large[d]) for d in order if d in large]
        p, h = panel(10, y, width, 0, "Large images", "speed over libpng's, geometric mean (higher is better)",
                     [("", bars)], lambda v: f"{v:.2f}x")
        parts += p
        y += h + 14
    if batches:
        groups = [(f"{name}", [(d, b[d]) for d in order if d in b]) for name, b in batches.items()]
        p, h = panel(10, y, width, 0, "Small files", "microseconds per file (lower is better)", groups,
                     lambda v: f"{v:.1f} us")
        parts += p
        y += h + 14
    if process:
        bars = [(name, mean) for name, (mean, _, _) in process.items()]
        p, h = panel(10, y, width, 0, "One file as a process", "milliseconds per run, mean (lower is better)",
                     [("", bars)], lambda v: f"{v:.2f} ms")
        parts += p
        y += h + 4
    svg = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{y}" font-family="sans-serif">',
           f'<rect width="{width}" height="{y}" fill="white"/>'] + parts + ["</svg>"]
    with open(target, "w") as f:
        f.write("\n".join(svg) + "\n")
    print("\n== One file as a process: milliseconds per run ==")
    print(f"{'command':<12} {'mean':>8} {'stddev':>8} {'min':>8}")
    for name, (mean, dev, low) in process.items():
        print(f"{name:<12} {mean:8.2f} {dev:8.2f} {low:8.2f}")
    if "pnghost" in process and "pngtopam" in process:
        print(f"pnghost over pngtopam: {process['pnghost'][0] / process['pngtopam'][0]:.2f}")
    print(f"chart: {target}")


if __name__ == "__main__":
    main()
