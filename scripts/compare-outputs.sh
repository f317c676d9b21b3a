#!/usr/bin/env bash
# compare-outputs.sh OLD_PNGHOST NEW_PNGHOST [PNG...]: decodes every file (default:
# PngSuite) with both pnghost builds to PNG and PAM, into a file and to standard
# output, and lists every output whose bytes differ. Exit 1 when one does.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
old=$1 new=$2
shift 2
files=("$@")
[ ${#files[@]} -gt 0 ] || files=("$root"/tests/data/pngsuite/*.png)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
differ=0 compared=0
for f in "${files[@]}"; do
  for format in png pam; do
    for side in old new; do
      bin=${!side}
      rm -f "$work/$side.$format"
      "$bin" decode "$f" -o "$work/$side.$format" >/dev/null 2>&1
      "$bin" decode "$f" -o - --format "$format" >"$work/$side-stdout.$format" 2>/dev/null
    done
    for kind in "" "-stdout"; do
      a=$work/old$kind.$format b=$work/new$kind.$format
      compared=$((compared + 1))
      [ -e "$a" ] || [ -e "$b" ] || continue  # neither wrote one
      if ! cmp -s "$a" "$b"; then
        echo "differs: $(basename "$f") $format${kind:+ to standard output}"
        differ=1
      fi
    done
  done
done
echo "compare-outputs: $compared outputs of ${#files[@]} files compared"
exit $differ
