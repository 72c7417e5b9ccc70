#!/usr/bin/env bash
# Installs the Debian packages the engine and its tests need; does nothing when all are present.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  liblua5.1-0-dev libmimalloc-dev libtinyxml-dev libfreetype-dev libvorbis-dev libogg-dev libopenal-dev
  libsdl2-dev libx11-dev libepoxy-dev libpng-dev libjpeg62-turbo-dev
  libgl1-mesa-dri libegl-mesa0 libegl1
  libgtest-dev xvfb xdotool x11-utils x11-xkb-utils openbox imagemagick fonts-dejavu-core python3 locales gdb lua5.1
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
