# Sourced by make-corpus.sh and make-icons.sh. fetch_deb TOOL PKG VERSION: downloads
# the package at VERSION with apt-get download into a new folder, $deb_dir (the
# caller removes it); another version only when that one is gone, named on stderr
# and left in $deb_version.
fetch_deb() {
  local tool=$1 pkg=$2 ver=$3 sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  deb_dir=$(mktemp -d)
  chmod 777 "$deb_dir"  # apt's download user writes here
  deb_version=$ver
  if ! (cd "$deb_dir" && apt-get download -qq "$pkg=$ver" 2>/dev/null); then
    $sudo apt-get update -qq
    if ! (cd "$deb_dir" && apt-get download -qq "$pkg=$ver" 2>/dev/null); then
      (cd "$deb_dir" && apt-get download -qq "$pkg")
      deb_version=$(dpkg-deb -f "$deb_dir"/*.deb Version)
      echo "$tool: $pkg $ver is gone; using $deb_version" >&2
    fi
  fi
}
