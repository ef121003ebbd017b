#!/usr/bin/env bash
# Builds Quillery (release with debug info) and starts it. The program opens the library in the
# user's data folder, creating an empty one on first start.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup-deps.sh"
export CCACHE_BASEDIR="$here" CCACHE_NOHASHDIR=1
cmake -S "$here" -B "$here/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$here/build" --target quillery
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found; starting under xvfb-run." >&2
  exec xvfb-run -a "$here/build/app/quillery" "$@"
fi
exec "$here/build/app/quillery" "$@"
