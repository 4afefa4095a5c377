#!/usr/bin/env bash
# Installs the dependencies, builds and starts the companion from the build's output folder.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
tools/build.sh
program=build/out/quellaborne_desktop
if [ ! -x "$program" ]; then
  echo "The program's host is not built yet; the build succeeded and the tests can run." >&2
  exit 1
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then export QT_QPA_PLATFORM=offscreen; fi
exec "$program" "$@"
