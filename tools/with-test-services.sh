#!/usr/bin/env bash
# Runs a command with the services that the tests use: an X server (Xvfb) with a small tray host.
set -euo pipefail

cleanup() {
  for pid in ${started_pids:-}; do kill "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT
started_pids=""

if [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null; then
  display=":$(( 90 + RANDOM % 100 ))"
  Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  started_pids="$started_pids $!"
  export DISPLAY="$display"
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
  if command -v wmsystemtray >/dev/null; then
    wmsystemtray >/dev/null 2>&1 &
    started_pids="$started_pids $!"
  fi
fi

"$@"
