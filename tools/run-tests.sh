#!/usr/bin/env bash
# Installs the dependencies, builds, starts what the tests need (an X server with a tray host) and runs
# every test.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
tools/build.sh
exec tools/with-test-services.sh ctest --test-dir build --output-on-failure --parallel "$(nproc)" "$@"
