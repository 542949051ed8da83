#!/usr/bin/env bash
# Configures and builds Kelvix in ./build (RelWithDebInfo, Ninja, ccache). KELVIX_WERROR=ON in the
# environment makes the project's warnings errors (CI sets it); an existing build folder takes it too.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${KELVIX_BUILD_DIR:-build}
if [ ! -f "$build_dir/build.ninja" ]; then
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    ${KELVIX_WERROR:+-DKELVIX_WERROR=$KELVIX_WERROR} "$@"
elif [ -n "${KELVIX_WERROR:-}" ] &&
  [ "$(sed -n 's/^KELVIX_WERROR:BOOL=//p' "$build_dir/CMakeCache.txt" 2>/dev/null)" != "$KELVIX_WERROR" ]; then
  # The cache keeps the value of the first configure; a different one is passed on.
  cmake -S . -B "$build_dir" -DKELVIX_WERROR="$KELVIX_WERROR"
fi
cmake --build "$build_dir" --parallel "${KELVIX_JOBS:-$(nproc)}"
