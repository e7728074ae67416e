#!/usr/bin/env bash
# Installs every Debian package the game, its tests and its benchmarks need.
# Packages that are already present are left alone; nothing is reinstalled.
set -euo pipefail

PACKAGES=(libogre-1.12-dev libmygui-dev libbullet-dev libbullet-extras-dev libenet-dev
  libsqlite3-dev sqlite3 libboost-dev libboost-filesystem-dev libboost-thread-dev
  libboost-system-dev libjsoncpp-dev liblz4-dev libsquish-dev libtinyobjloader-dev libtbb-dev
  libsdl2-dev libopenal-dev libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth mesa-utils
  libgl1-mesa-dri xdotool imagemagick x11-apps x11-xserver-utils fonts-dejavu-core cmake g++
  pkg-config ccache lld
  clang libclang-rt-14-dev
  libjpeg-dev)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

SUDO=()
if [ "$(id -u)" -ne 0 ]; then
  SUDO=(sudo)
fi

echo "install-deps: installing ${missing[*]}"
"${SUDO[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${SUDO[@]}" apt-get install -y -qq "${missing[@]}"
