#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test; tests that draw get a virtual X display.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
build_dir=${KELVIX_BUILD_DIR:-build}
jobs=${KELVIX_TEST_JOBS:-$(nproc)}
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s '-screen 0 1280x1024x24' ctest --test-dir "$build_dir" --output-on-failure -j "$jobs" "$@"
fi
exec ctest --test-dir "$build_dir" --output-on-failure -j "$jobs" "$@"
