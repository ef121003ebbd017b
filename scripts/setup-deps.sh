#!/usr/bin/env bash
# Installs the Debian 12 packages Quillery needs to build, run and test, but only those that are
# missing, so a prepared machine pays nothing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config lld
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev
  libplist-dev libzip-dev zipcmp zipmerge ziptool libicu-dev libzstd-dev
  libprotobuf-dev protobuf-compiler libpython3-dev python3-pygments python3-markdown python3-pymdownx
  libgtest-dev libgmock-dev libbenchmark-dev libsqlite3-dev
  libxtst-dev libxcb-keysyms1-dev qt6-webchannel-dev qt6-webengine-dev xdg-utils
  libjavascriptcoregtk-4.1-dev libxml2-dev clang-format python3-bleach
  qtkeychain-qt6-dev gnome-keyring libsecret-1-0 libsecret-tools
  python3 shared-mime-info xvfb xauth dbus fonts-dejavu-core
  xdotool xclip openbox imagemagick python3-pyatspi
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# The build installs the front-end packages of resources/package.json with npm ci; Debian's own
# node and npm serve unless the machine already has an npm.
if ! command -v npm >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing missing packages: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
