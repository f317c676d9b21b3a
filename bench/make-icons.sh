#!/usr/bin/env bash
# make-icons.sh [OUT]: the small-file batch of the decode benchmark in OUT (default
# build/bench-icons): every PNG icon that a Debian icon theme ships as a regular file
# (links left out, so no icon counts twice), fetched with apt-get download at a
# pinned version, each as OUT/SIZE-CONTEXT-NAME.png. Idempotent; nothing here goes
# into git.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(mkdir -p "${1:-$root/build/bench-icons}" && cd "${1:-$root/build/bench-icons}" && pwd)

pkg=gnome-icon-theme
ver=3.12.0-5
entry="$pkg $ver"
stamp=$out/SOURCE
if [ -f "$stamp" ] && [ "$(head -1 "$stamp")" = "$entry" ]; then
  echo "make-icons: $out: $(find "$out" -name '*.png' | wc -l) icons (kept)"
  exit 0
fi
# shellcheck source=bench/fetch-deb.sh
. "$root/bench/fetch-deb.sh"
fetch_deb make-icons "$pkg" "$ver"
tmp=$deb_dir got=$deb_version
mkdir -p "$tmp/x"
dpkg-deb --fsys-tarfile "$tmp"/*.deb | tar -x -C "$tmp/x" ./usr/share/icons/gnome
rm -f "$out"/*.png
theme=$tmp/x/usr/share/icons/gnome
# SIZE/CONTEXT/NAME.png becomes SIZE-CONTEXT-NAME.png.
(cd "$theme" && find . -name '*.png' -type f | sed 's|^\./||') | while read -r rel; do
  cp "$theme/$rel" "$out/${rel//\//-}"
done
rm -rf "$tmp"
printf '%s\n%s %s\n' "$entry" "$pkg" "$got" >"$stamp"
(cd "$out" && sha256sum ./*.png) >>"$stamp"
echo "make-icons: $out: $(find "$out" -name '*.png' | wc -l) icons from $pkg $got"
