#!/usr/bin/env bash
# Installs the dependencies, builds what a run needs (the program, its application library and the phone
# simulator; no tests, no benchmarks) and starts the program from the build's output folder.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
tools/build.sh quellaborne_desktop app phone-sim
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then export QT_QPA_PLATFORM=offscreen; fi
exec build/out/quellaborne_desktop "$@"
