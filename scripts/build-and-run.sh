#!/usr/bin/env bash
# Builds Quillery (release with debug info) and starts it. The program opens the library in the
# user's data folder, creating an empty one on first start.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup-deps.sh"
# Precompiled headers are only cacheable with this sloppiness; without it every PCH user recompiles.
export CCACHE_BASEDIR="$here" CCACHE_NOHASHDIR=1
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
cmake -S "$here" -B "$here/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
# The login-item launcher and the build tree's bin/quillery it starts are built with the program:
# "Launch at login" names that launcher.
cmake --build "$here/build" --target quillery quillery-launchd quillery-bin-link
# Registers this build as the handler of quillery: links and of library packages for the user (the
# desktop entry and file type of an installed program do the same system-wide), so links and
# packages open in the running program.
if command -v xdg-mime >/dev/null 2>&1; then
  data="${XDG_DATA_HOME:-$HOME/.local/share}"
  mkdir -p "$data/applications" "$data/mime/packages"
  sed "s|@QUILLERY_EXEC@|$here/build/app/quillery|g" "$here/resources/com.halvorn.Quillery.desktop.in" \
    > "$data/applications/com.halvorn.Quillery.desktop"
  cp "$here/resources/com.halvorn.Quillery.xml" "$data/mime/packages/"
  if command -v update-mime-database >/dev/null 2>&1; then
    update-mime-database "$data/mime" >/dev/null 2>&1 || true
  fi
  xdg-mime default com.halvorn.Quillery.desktop x-scheme-handler/quillery || true
  xdg-mime default com.halvorn.Quillery.desktop application/x-quillery-library || true
fi
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found; starting under xvfb-run." >&2
  exec xvfb-run -a "$here/build/app/quillery" "$@"
fi
exec "$here/build/app/quillery" "$@"
