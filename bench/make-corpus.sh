#!/usr/bin/env bash
# make-corpus.sh [OUT] [ENCODER]: builds the decode benchmark's corpus in OUT
# (default build/bench-corpus) from photographs and screenshots that Debian packages
# ship, re-encoded with libpng by ENCODER (default build/bin/corpus-encode, built when
# missing) into each colour type and bit depth that matters, both interlace methods,
# up to 4000 x 3000. Idempotent: a file is made again only when its recipe or the
# encoder changed. Nothing here goes into git.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(mkdir -p "${1:-$root/build/bench-corpus}" && cd "${1:-$root/build/bench-corpus}" && pwd)
encoder=${2:-$root/build/bin/corpus-encode}
# shellcheck source=bench/fetch-deb.sh
. "$root/bench/fetch-deb.sh"

SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
need_pkg() {
  local missing=()
  for p in "$@"; do dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p"); done
  if [ ${#missing[@]} -gt 0 ]; then
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
  fi
}

if [ ! -x "$encoder" ]; then
  need_pkg build-essential cmake libpng-dev libjpeg-dev zlib1g-dev libexpat1-dev libbenchmark-dev \
    libspng-dev libstb-dev liblodepng-dev libdeflate-dev
  cmake -S "$root" -B "$root/build" >/dev/null
  cmake --build "$root/build" -j8 --target corpus-encode >/dev/null
  encoder=$root/build/bin/corpus-encode
fi

# Source packages, pinned to the versions the corpus was made from; another version
# is taken (and noted in the manifest) only when the pinned one is gone.
# package version: paths inside the package
sources=(
  "mate-backgrounds 1.26.0-1:./usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg ./usr/share/backgrounds/mate/nature/LadyBird.jpg ./usr/share/backgrounds/mate/nature/TwoWings.jpg ./usr/share/backgrounds/mate/nature/Storm.jpg"
  "rust-doc 1.63.0+dfsg1-2:./usr/share/doc/rust-doc/html/rustc/images/llvm-cov-show-01.png ./usr/share/doc/rust-doc/html/book/img/trpl14-04.png ./usr/share/doc/rust-doc/html/book/img/trpl14-01.png ./usr/share/doc/rust-doc/html/embedded-book/assets/nrf52-memory-map.png"
)
src=$out/src
mkdir -p "$src"
for entry in "${sources[@]}"; do
  head=${entry%%:*}; paths=${entry#*:}
  pkg=${head% *}; ver=${head#* }
  stamp=$src/$pkg.stamp
  [ -f "$stamp" ] && [ "$(head -1 "$stamp")" = "$entry" ] && continue
  fetch_deb make-corpus "$pkg" "$ver"
  tmp=$deb_dir got=$deb_version
  mkdir -p "$src/$pkg"
  # shellcheck disable=SC2086
  dpkg-deb --fsys-tarfile "$tmp"/*.deb | tar -x -C "$src/$pkg" $paths
  rm -rf "$tmp"
  printf '%s\n%s %s\n' "$entry" "$pkg" "$got" >"$stamp"
done

mate=$src/mate-backgrounds/usr/share/backgrounds/mate
rdoc=$src/rust-doc/usr/share/doc/rust-doc/html
# name source format width height interlace [crop[:X,Y]]
# paletteD:N: D-bit indices, at most N entries (fewer than 2^D: indices past the
# palette can occur in such files). The crops keep a diagram's own pixels, so its
# flat areas stay flat: small, very compressible files, as documents carry them.
recipes=(
  "photo-rgb8-4000x3000 $mate/abstract/Elephants_5640x3172.jpg rgb8 4000 3000 0"
  "photo-rgb8-4000x3000-adam7 $mate/abstract/Elephants_5640x3172.jpg rgb8 4000 3000 1"
  "photo-rgba8-4000x3000 $mate/nature/LadyBird.jpg rgba8 4000 3000 0"
  "photo-rgba8-4000x3000-adam7 $mate/nature/LadyBird.jpg rgba8 4000 3000 1"
  "photo-grey8-4000x3000 $mate/nature/TwoWings.jpg grey8 4000 3000 0"
  "photo-grey8-4000x3000-adam7 $mate/nature/TwoWings.jpg grey8 4000 3000 1"
  "photo-greya8-2560x1600 $mate/nature/TwoWings.jpg greya8 2560 1600 0"
  "photo-greya8-2560x1600-adam7 $mate/nature/TwoWings.jpg greya8 2560 1600 1"
  "photo-rgb16-2560x1600 $mate/nature/LadyBird.jpg rgb16 2560 1600 0"
  "photo-rgb16-2560x1600-adam7 $mate/nature/LadyBird.jpg rgb16 2560 1600 1"
  "photo-rgb8-1920x1280 $mate/nature/Storm.jpg rgb8 1920 1280 0"
  "photo-rgb8-1920x1280-adam7 $mate/nature/Storm.jpg rgb8 1920 1280 1"
  "screen-palette8-1988x1362 $rdoc/rustc/images/llvm-cov-show-01.png palette8 1988 1362 0"
  "screen-palette8-1988x1362-adam7 $rdoc/rustc/images/llvm-cov-show-01.png palette8 1988 1362 1"
  "screen-rgb8-1988x1362 $rdoc/rustc/images/llvm-cov-show-01.png rgb8 1988 1362 0"
  "screen-rgb8-1988x1362-adam7 $rdoc/rustc/images/llvm-cov-show-01.png rgb8 1988 1362 1"
  "screen-rgba8-1584x1111 $rdoc/book/img/trpl14-04.png rgba8 1584 1111 0"
  "screen-rgba8-1584x1111-adam7 $rdoc/book/img/trpl14-04.png rgba8 1584 1111 1"
  "photo-palette8-1920x1280 $mate/nature/Storm.jpg palette8 1920 1280 0"
  "screen-palette4x15-150x2500 $rdoc/rustc/images/llvm-cov-show-01.png palette4:15 150 2500 0"
  "screen-palette2x3-1584x1111 $rdoc/book/img/trpl14-04.png palette2:3 1584 1111 0"
  "diagram-rgba8-512x512 $rdoc/book/img/trpl14-01.png rgba8 512 512 0 crop:1066,399"
  "diagram-rgb8-512x512 $rdoc/embedded-book/assets/nrf52-memory-map.png rgb8 512 512 0 crop"
)
encoder_sum=$(sha256sum "$encoder" | cut -c1-16)
made=0
for r in "${recipes[@]}"; do
  read -r name file format w h il crop <<<"$r"
  recipe="${r#* } encoder=$encoder_sum"
  recipe=${recipe//$src\//}
  if [ -f "$out/$name.png" ] && [ -f "$out/$name.recipe" ] && [ "$(cat "$out/$name.recipe")" = "$recipe" ]; then
    continue
  fi
  # shellcheck disable=SC2086  # no crop: no argument
  "$encoder" "$file" "$out/$name.png" "$format" "$w" "$h" "$il" $crop
  printf '%s\n' "$recipe" >"$out/$name.recipe"
  made=$((made + 1))
done

# Files no recipe names any more would skew the run.
for f in "$out"/*.png; do
  name=$(basename "$f" .png)
  keep=0
  for r in "${recipes[@]}"; do [ "${r%% *}" = "$name" ] && keep=1; done
  [ $keep = 1 ] || rm -f "$f" "$out/$name.recipe"
done

{
  echo "# sources"
  for entry in "${sources[@]}"; do pkg=${entry%% *}; sed -n 2p "$src/$pkg.stamp"; done
  echo "# files"
  (cd "$out" && sha256sum ./*.png)
} >"$out/MANIFEST"
echo "make-corpus: $out: ${#recipes[@]} images ($made made now)"
