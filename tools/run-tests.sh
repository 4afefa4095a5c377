#!/usr/bin/env bash
# Installs the dependencies, builds, lints the QML views, starts what the tests need (an X server with a tray
# host) and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
tools/build.sh
# The views against the types of what they show: any qmllint warning fails the run.
cmake --build build --target app_qmllint
exec tools/with-test-services.sh ctest --test-dir build --output-on-failure --parallel "$(nproc)" "$@"
