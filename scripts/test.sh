#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: first those that need no display, with none
# (a test that needs one then fails instead of passing by luck), then those labelled "display" under
# one X server. Extra arguments go to both ctest runs (for example -R <pattern>).
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh || exit 1
bash scripts/build.sh || exit 1
build_dir=${KELVIX_BUILD_DIR:-build}
jobs=${KELVIX_TEST_JOBS:-$(nproc)}
ctest_args=(--test-dir "$build_dir" --output-on-failure -j "$jobs")

env -u DISPLAY ctest "${ctest_args[@]}" -LE display "$@"
headless=$?

if [ -n "${DISPLAY:-}" ]; then
  ctest "${ctest_args[@]}" -L display "$@"
else
  # One Xvfb for the whole run; -noreset keeps it up while no client is connected, so a test that
  # starts just as another ends never finds the display gone ("Can't open display" under -j).
  xvfb-run -a -s '-screen 0 1280x1024x24 -noreset' ctest "${ctest_args[@]}" -L display "$@"
fi
display=$?

[ "$headless" -eq 0 ] && [ "$display" -eq 0 ]
