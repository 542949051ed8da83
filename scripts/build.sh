#!/usr/bin/env bash
# Configures and builds Kelvix in ./build (RelWithDebInfo, Ninja, ccache). KELVIX_WERROR=ON in the
# environment makes the project's warnings errors (CI sets it).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${KELVIX_BUILD_DIR:-build}
if [ ! -f "$build_dir/build.ninja" ]; then
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    ${KELVIX_WERROR:+-DKELVIX_WERROR=$KELVIX_WERROR} "$@"
fi
cmake --build "$build_dir" --parallel "${KELVIX_JOBS:-$(nproc)}"
